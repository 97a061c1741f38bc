/*
 * Fetches a device's event log for a time range and keeps it twice: a mutex-guarded list for the
 * worker threads, and the table model's own rows for the GUI thread. A query stores its records
 * under the lock, then queues onLogsLoadingDone, which copies the list into the model. The CSV
 * export works from a copy of the same list, not from the table's rows.
 */
#include "Settings/LogsManager.h"

#include "Utils/Dialog.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/util/vsdk_utils.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlContext>
#include <QUrl>

#include <ctime>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>

namespace {

// Takes the fields as the QDateTime shows them, with no time zone conversion; milliseconds are
// dropped.
VSDK_DateTime toDateTime(const QDateTime &value) {
    VSDK_DateTime out;
    const QDate d = value.date();
    const QTime t = value.time();
    out.year = uint16_t(d.year());
    out.month = uint8_t(d.month());
    out.day = uint8_t(d.day());
    out.hour = uint8_t(t.hour());
    out.minute = uint8_t(t.minute());
    out.second = uint8_t(t.second());
    return out;
}

} // namespace

// --- table --------------------------------------------------------------------------

int LogsTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_rows.size();
}

// One column per role, but data() looks at the role alone, so for a given role every cell of a row
// gives the same text.
int LogsTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant LogsTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const VSDK_LogRecord &r = m_rows.at(index.row());
    switch (role) {
    case InfoRole:
        return QString::fromStdString(r.info);
    case UserNameRole:
        return QString::fromStdString(r.userName);
    case TimeRole:
        return timeText(r.time);
    case TypeRole:
        return QString::fromStdString(r.type);
    default:
        return {};
    }
}

QHash<int, QByteArray> LogsTableModel::roleNames() const {
    return {{InfoRole, "info"}, {UserNameRole, "userName"}, {TimeRole, "time"}, {TypeRole, "type"}};
}

void LogsTableModel::setRows(QVector<VSDK_LogRecord> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QString LogsTableModel::timeText(const VSDK_DateTime &time) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0: March 2024 goes in as 124 and 2.
    tm.tm_year = int(time.year) - 1900;
    tm.tm_mon = int(time.month) - 1;
    tm.tm_mday = time.day;
    tm.tm_hour = time.hour;
    tm.tm_min = time.minute;
    tm.tm_sec = time.second;
    // A negative value lets mktime find out whether daylight saving applies on that date; a fixed
    // 0 would shift summer times.
    tm.tm_isdst = -1;
    const std::time_t calendar = std::mktime(&tm);
    if (calendar == std::time_t(-1))
        return QString();
    std::tm local{};
    if (!localtime_r(&calendar, &local))
        return QString();
    std::ostringstream out;
    try {
        out.imbue(std::locale(""));
    } catch (const std::exception &) {
        // An unknown locale name in the environment: the classic one serves.
    }
    out << std::put_time(&local, "%c");
    return QString::fromLocal8Bit(out.str().c_str());
}

// --- manager ------------------------------------------------------------------------

void LogsManager::registerContext(QQmlContext *context) {
    if (!context)
        return;
    context->setContextProperty(QStringLiteral("logsTableModel"), &m_model);
    context->setContextProperty(QStringLiteral("logsManager"), this);
}

// The copy is taken under the lock. QVector shares its data until a write, so this is cheap, and a
// later loadLogs detaches instead of changing the caller's copy.
QVector<VSDK_LogRecord> LogsManager::logs() const {
    QMutexLocker l(&m_lock);
    return m_logs;
}

void LogsManager::loadLogs(VSDK_LoginId loginId, QDateTime start, QDateTime end, bool alarmsOnly) {
    if (!loginId) {
        ui.showMessageId("devices.settings.config.read_config_error");
        ui.closeWait();
        return;
    }
    VSDK_LogQuery query;
    query.alarmsOnly = alarmsOnly ? 1 : 0;
    query.start = toDateTime(start);
    query.end = toDateTime(end);
    VSDK_LogList records;
    VSDK_Result result;
    // When the call fails, m_logs keeps the earlier answer, and the refresh queued below shows
    // that one again.
    if (VSDK_getLogs(loginId, &query, &records, &result)) {
        QMutexLocker l(&m_lock);
        m_logs.clear();
        m_logs.reserve(int(records.size()));
        // Reversed on the way in: newest first holds as long as the device answers oldest first.
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            m_logs.append(*it);
    }
    if (result.code != 0) {
        qDebug() << "VSDK_getLogs() error:" << result.code << result.subcode;
        ui.showMessageId("devices.settings.config.read_config_error");
    }
    ui.closeWait();
    // Queued, since this runs on a pool thread and the model may change only on the manager's own
    // thread.
    QMetaObject::invokeMethod(this, "onLogsLoadingDone", Qt::QueuedConnection);
}

void LogsManager::onLogsLoadingDone() {
    m_model.setRows(logs());
}

QString LogsManager::chooseSaveFile() const {
    if (m_chooser)
        return m_chooser();
    return ui.chooseFile(QStringLiteral("Save CSV File"), QDir::homePath(),
                         QStringLiteral("CSV Files (*.csv)"), true);
}

void LogsManager::writeCsv(QString path) {
    // One copy for the whole file: the lock is not held during the writing, and a query that ends
    // meanwhile cannot mix two answers.
    const QVector<VSDK_LogRecord> copy = logs();
    std::ofstream file(QFile::encodeName(path).toStdString(), std::ios::out | std::ios::trunc);
    if (copy.isEmpty())
        return;
    if (!file.is_open()) {
        ui.showMessageId("devices.settings.config.read_config_error");
        return;
    }
    // No quoting: the device texts go out as they came, ";" and line breaks included.
    for (const VSDK_LogRecord &r : copy)
        file << vsdk::formatDateTime(r.time) << ';' << r.type << ';' << r.userName << ';' << r.info
             << std::endl;
    file.close();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}
