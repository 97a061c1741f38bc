// The log page's calls: the query and the file are pool jobs; the save dialog stays on
// the GUI thread, where a dialog must run.
#include "SettingsController/SettingsController.h"

#include <QtConcurrent>

void SettingsController::getLogsInfo(QDateTime start, QDateTime end, bool bAlarms) {
    m_ui.showUncanceledWait(qtTrId(""), QString());
    const VSDK_LoginId loginId = m_loginId;
    m_jobs.addFuture(QtConcurrent::run(
        [this, loginId, start, end, bAlarms] { m_logs.loadLogs(loginId, start, end, bAlarms); }));
}

void SettingsController::exportLogs() {
    const QString path = m_logs.chooseSaveFile();
    if (path.isEmpty())
        return;
    m_jobs.addFuture(QtConcurrent::run([this, path] { m_logs.writeCsv(path); }));
}
