// Untrusted "videoWindows" arrays of config.dat through the windows' reader, their
// writer and the reader again (views by the tree loader, every key of any JSON type);
// a written array reads back to itself.
#include "Video/VideoWindowsController.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

// Qt's JSON parser leaks its partial document on some syntax errors (see the tree
// loader's target); our items would still show, their stacks start in our code.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:QJsonDocument::fromJson\nleak:libQt5Core.so\n";
}

namespace {
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    (void)previous;
    static VideoWindowsController *controller = [] {
        VideoWindowsController *c = VideoWindowsController::instance();
        VideoWindowsController::Services nothing;
        nothing.saveConfig = [] {};
        nothing.connectView = [](const DeviceTree::View &, int) {};
        nothing.disconnectItem = [](int) {};
        c->setServices(nothing);
        return c;
    }();
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)));
    const QJsonArray windows = doc.isArray() ? doc.array() : QJsonArray{doc.object()};
    controller->load(windows);
    for (int i = 0; i < controller->getWindowCount(); ++i)
        if (WindowItem *item = controller->getWindowItem(controller->indexToID(i)))
            for (int tile = -1; tile <= item->size(); ++tile)
                item->setChannelCoord(tile, item->getChannelCoord(tile));
    // Once written, the array reads back to itself.
    controller->load(controller->save());
    const QJsonArray once = controller->save();
    controller->load(once);
    if (controller->save() != once)
        std::abort();
    controller->load(QJsonArray());
    return 0;
}
