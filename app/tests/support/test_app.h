#pragma once
// One application object per test process (ctest runs each case in its own).
#include <QGuiApplication>

#include <QString>

// Test inputs: the environment when set, else the paths of this build.
inline QString testPath(const char *variable, const char *fallback) {
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}
inline QString appTestDir() {
    return testPath("APP_TEST_DIR", VELMORAN_APP_TEST_DIR);
}
inline QString velmoranBin() {
    return testPath("VELMORAN_BIN", VELMORAN_BIN_PATH);
}
inline QString rigsmithBin() {
    return testPath("VELMORAN_RIGSMITH", VELMORAN_RIGSMITH_PATH);
}

// Sanitizer builds run the client several times slower: waits and bounds on elapsed
// time are multiplied by this factor (1 in other builds).
inline int testTimeFactor() {
    bool ok = false;
    const int factor = qEnvironmentVariableIntValue("VELMORAN_TEST_TIME_FACTOR", &ok);
    return ok && factor > 1 ? factor : 1;
}
inline qint64 scaledMs(qint64 ms) {
    return ms * testTimeFactor();
}

inline QGuiApplication &testApp() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "app_tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QGuiApplication(argc, argv);
    return *static_cast<QGuiApplication *>(QCoreApplication::instance());
}
