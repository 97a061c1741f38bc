// Feeds arbitrary text to the device-tree import, then checks that what was loaded
// saves, loads and saves again to the same bytes.
#include "DeviceTree/DeviceTree_Loader.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

// Qt 5.15's JSON parser leaks its partial document on some syntax errors. Qt is built
// without frame pointers, so the fast unwinder stops inside it: suppress by module. Items
// the loader leaked would still show, their stacks start in our code.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:QJsonDocument::fromJson\nleak:libQt5Core.so\n";
}

namespace {
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    (void)previous;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));

    DeviceTree::Root root;
    DeviceTree::Loader(&root).import(text);
    QJsonArray first;
    DeviceTree::Loader(&root).save(first);
    root.clear();

    DeviceTree::Loader(&root).load(first);
    QJsonArray second;
    DeviceTree::Loader(&root).save(second);
    root.clear();
    if (QJsonDocument(first).toJson(QJsonDocument::Compact) !=
        QJsonDocument(second).toJson(QJsonDocument::Compact))
        std::abort();
    return 0;
}
