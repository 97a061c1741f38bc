#pragma once
// The storage page: the disks of the device ("storageTableModel"), one of them ticked, and
// its format on a thread of its own behind the wait overlay ("storageManager").
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <QAbstractTableModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QVector>

#include <memory>

class QQmlContext;

struct StorageItem {
    bool checked = false;
    int diskNumber = 0;
    int partition = 0;
    int partitionId = 0;
    int status = 0;
    double totalSize = 0;
    double freeSize = 0;
};

class StorageTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles { CheckedRole = 257, DiskNumberRole, PartitionRole, StatusRole, TotalSizeRole, FreeSizeRole };
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void selectStorage(int index, bool value);
    Q_INVOKABLE void cleanAllSelected();
    Q_INVOKABLE int getSelectedStorageIndex() const;

    void setRows(QVector<StorageItem> rows);

signals:
    void anySelected(bool storageSelected);

private:
    QVector<StorageItem> m_rows;
};

class FormatThread : public QThread {
    Q_OBJECT
public:
    FormatThread(void *loginId, VSDK_StorageList *list, unsigned short index, UiChannel &ui);
    ~FormatThread() override;

signals:
    void storageFormated();

protected:
    void run() override;

private:
    void *m_loginId;
    std::unique_ptr<VSDK_StorageList> m_list;
    unsigned short m_index;
    UiChannel &ui;
};

class StorageManager : public QObject {
    Q_OBJECT
public:
    explicit StorageManager(UiChannel &ui = UiChannel::program());
    ~StorageManager() override;

    void registerContext(QQmlContext *context);
    // Reads the disk list and shows it, on the calling thread (it waits for the device).
    bool getStorageInfo(VSDK_LoginId loginId);
    // The two halves: the read, on any thread (false, and a debug line, when refused),
    // and the rows of a read list, on the GUI thread.
    static bool readStorage(VSDK_LoginId loginId, VSDK_StorageList &list);
    void showStorage(VSDK_LoginId loginId, const VSDK_StorageList &list);
    Q_INVOKABLE bool formatStorage();

    StorageTableModel &model() { return m_model; }
    // Blocks until the format threads still running have ended (tests, shutdown).
    void waitForFormats();

signals:
    void storageFormated();

private:
    UiChannel &ui; // the main window's waits and messages
    StorageTableModel m_model;
    VSDK_LoginId m_loginId = 0;
    std::unique_ptr<VSDK_StorageList> m_list;
    QList<QPointer<QThread>> m_threads;
};
