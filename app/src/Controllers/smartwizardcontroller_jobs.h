#pragma once
// What the controller's pool jobs share beyond the row helpers: the queued posts to the
// controller and the reboot wait. For the controller's own files only.
#include "Controllers/smartwizardcontroller.h"
#include "Controllers/smartwizardrows.h"

#include <QMetaObject>

#include <functional>

namespace SmartWizardJobs {

// Runs fn on the GUI thread of the controller; dropped when the controller is gone.
template <class Fn> void post(SmartWizardController *controller, Fn fn) {
    QMetaObject::invokeMethod(controller, std::move(fn), Qt::QueuedConnection);
}

// The result of one wait, or -1 when the controller is going away.
int rebootWait(SmartWizardDeviceModelItem &item, const std::function<bool(qint64)> &pause,
               const SmartWizardController::Credentials &attempts);

} // namespace SmartWizardJobs
