#pragma once
// The message popup of the settings pages: a message id, translated, with an empty context.
// Emitted from any thread; MainController delivers it queued.
#include "MainController/Dialog.h"
#include "MainController/MainController.h"

namespace SettingsPages {

inline void showMessageId(const char *id) {
    emit MainController::instance()->showMessage(qtTrId(id), Dialog::Context(Dialog::ContextId::Undefined, QVariant()));
}

} // namespace SettingsPages
