#include "SettingsController/SettingsController.h"

#include <QtConcurrent>

// The read closes the wait it opens here.
void SettingsController::FillUserManager() {
    m_ui.showUncanceledWait(qtTrId(""), QString());
    m_jobs.addFuture(QtConcurrent::run([this, id = m_loginId] { m_userManager.fill(id); }));
}
