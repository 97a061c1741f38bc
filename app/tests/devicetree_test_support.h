#pragma once

#include <QCoreApplication>
#include <QString>

#include <ostream>

// Script engines need an application object; the test program may not have one yet.
inline void ensureCoreApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "app_tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// A first base class for fixtures whose members need the application object.
struct WithCoreApplication {
    WithCoreApplication() { ensureCoreApplication(); }
};

// Readable texts in test failures.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}
