#pragma once
// The log page: the device's event log of a time range, shown newest first and saved as
// a ";"-separated file. The query and the file run on pool threads; the model belongs
// to the GUI thread.
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QVector>

#include <functional>

class QQmlContext;

class LogsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int InfoRole = Qt::UserRole + 1;
    static constexpr int UserNameRole = Qt::UserRole + 2;
    static constexpr int TimeRole = Qt::UserRole + 3;
    static constexpr int TypeRole = Qt::UserRole + 4;

    LogsTableModel() = default;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(QVector<VSDK_LogRecord> rows);
    // The locale's own date and time text of a local time; empty when it is no time.
    static QString timeText(const VSDK_DateTime &time);

private:
    QVector<VSDK_LogRecord> m_rows;
};

class LogsManager : public QObject {
    Q_OBJECT
public:
    explicit LogsManager(UiChannel &ui = UiChannel::program()) : ui(ui) {}

    void registerContext(QQmlContext *context);
    // Pool thread: asks the device, keeps the answer newest first, ends the wait.
    void loadLogs(VSDK_LoginId loginId, QDateTime start, QDateTime end, bool alarmsOnly);
    // Pool thread: the kept answer as "time;type;source;description" lines.
    void writeCsv(QString path);
    Q_INVOKABLE void onLogsLoadingDone();

    LogsTableModel &model() { return m_model; }
    QVector<VSDK_LogRecord> logs() const;

    // The save dialog (GUI thread); an empty text is a cancel. Tests give a path.
    using SaveFileChooser = std::function<QString()>;
    void setSaveFileChooser(SaveFileChooser chooser) { m_chooser = std::move(chooser); }
    QString chooseSaveFile() const;

private:
    UiChannel &ui; // the main window's waits and messages
    LogsTableModel m_model;
    QVector<VSDK_LogRecord> m_logs; // guarded by m_lock
    mutable QMutex m_lock;
    SaveFileChooser m_chooser;
};
