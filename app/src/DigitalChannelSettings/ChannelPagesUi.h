#pragma once
// The UI channel of the IP-channel pages: the uncancelable wait overlay and the message
// popup of the application controller. Callable from pool threads (QML gets them queued).
#include "MainController/Dialog.h"
#include "MainController/MainController.h"

namespace ChannelPagesUi {

inline void showWait() { emit MainController::instance()->showUncanceledWait(QString(), QString()); }
inline void closeWait() { emit MainController::instance()->closeWait(); }
inline void showMessageId(const char *id) {
    emit MainController::instance()->showMessage(qtTrId(id), Dialog::Context(Dialog::ContextId::Undefined, QVariant()));
}

} // namespace ChannelPagesUi
