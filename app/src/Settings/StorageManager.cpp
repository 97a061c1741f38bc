/*
 * Shows a device's disks as table rows and formats the one that is ticked. A read fills a
 * VSDK_StorageList, showStorage turns it into rows and keeps a copy of it, and formatStorage later
 * passes that copy and the ticked row number to a FormatThread. Row numbers therefore have to
 * match positions in the list. The thread reports through the UiChannel and, after an accepted
 * format, through storageFormated, which the manager passes on. Destroying the manager interrupts
 * the threads and then waits for them.
 */
#include "Settings/StorageManager.h"

#include "Utils/DeviceSettings.h"
#include "Utils/Dialog.h"
#include "vsdk/api/VSDK.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QQmlContext>

#include <algorithm>

// --- the table -------------------------------------------------------------------------

int StorageTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_rows.size();
}

int StorageTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : 5;
}

QVariant StorageTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const StorageItem &r = m_rows[index.row()];
    switch (role) {
    case CheckedRole:
        return r.checked;
    case DiskNumberRole:
        return r.diskNumber;
    case PartitionRole:
        return r.partition;
    case StatusRole:
        // Codes 0 and 2 have texts of their own; another value, 1 for example, reads as an error.
        return qtTrId(r.status == 0   ? "devices.settings.storage.status.ok"
                      : r.status == 2 ? "devices.settings.storage.status.full"
                                      : "devices.settings.storage.status.error");
    case TotalSizeRole:
        return r.totalSize;
    case FreeSizeRole:
        return r.freeSize;
    default:
        return {};
    }
}

bool StorageTableModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!index.isValid() || index.row() >= m_rows.size() || role != CheckedRole)
        return false;
    m_rows[index.row()].checked = value.toBool();
    // An empty role list tells views that any role may have changed.
    emit dataChanged(index, index, {});
    return true;
}

QHash<int, QByteArray> StorageTableModel::roleNames() const {
    return {{CheckedRole, "checked"}, {DiskNumberRole, "diskNumber"}, {PartitionRole, "partition"},
            {StatusRole, "status"},   {TotalSizeRole, "totalSize"},   {FreeSizeRole, "freeSize"}};
}

void StorageTableModel::selectStorage(int index, bool value) {
    if (index < 0 || index >= m_rows.size())
        return;
    // Clearing first makes the tick exclusive. It also emits anySelected(false), so ticking a row
    // sends false and then true.
    cleanAllSelected();
    m_rows[index].checked = value;
    const bool any =
        std::any_of(m_rows.cbegin(), m_rows.cend(), [](const StorageItem &r) { return r.checked; });
    emit anySelected(any);
}

void StorageTableModel::cleanAllSelected() {
    for (StorageItem &r : m_rows)
        r.checked = false;
    // An empty table has no last row to name in the range, so only anySelected goes out.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(m_rows.size() - 1, 0), {});
    emit anySelected(false);
}

int StorageTableModel::getSelectedStorageIndex() const {
    int found = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!m_rows[i].checked)
            continue;
        // setData can tick several rows, and more than one tick counts as no selection: rows 1 and
        // 3 together give -1, row 3 alone gives 3.
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

void StorageTableModel::setRows(QVector<StorageItem> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// --- the format thread -------------------------------------------------------------------

FormatThread::FormatThread(void *loginId, VSDK_StorageList *list, unsigned short index, UiChannel &ui)
    : m_loginId(loginId), m_list(list), m_index(index), ui(ui) {
    qDebug() << "format of entry" << index;
}

FormatThread::~FormatThread() = default;

void FormatThread::run() {
    qDebug() << "started";
    ui.showUncanceledWait(qtTrId("devices.settings.storage.formatting"), QString());
    VSDK_Result result;
    // A refused format closes the overlay, shows the error and returns without storageFormated.
    if (!VSDK_formatStorage(reinterpret_cast<VSDK_LoginId>(m_loginId), m_list.get(), m_index, &result)) {
        ui.closeWait();
        ui.showMessageId("devices.settings.storage.status.error");
        qDebug() << "VSDK_formatStorage() error:" << result.code << result.subcode;
        return;
    }
    // The device needs a moment before it lists the new disk; an ending client cuts it short.
    const QDeadlineTimer settle(Utils::formatSettleWaitMs());
    // Sleeps in slices of at most 50 ms so that an interruption is noticed soon: 120 ms left means
    // about 50, 50 and 20. The lower bound of 1 keeps the loop from spinning when the remaining
    // time rounds to 0.
    while (!settle.hasExpired() && !isInterruptionRequested())
        QThread::msleep(std::min<qint64>(50, std::max<qint64>(1, settle.remainingTime())));
    qDebug() << "finished";
    // An interrupted wait arrives here too, so storageFormated follows each accepted format.
    ui.closeWait();
    emit storageFormated();
}

// --- the manager -------------------------------------------------------------------------

StorageManager::StorageManager(UiChannel &ui) : ui(ui) {}

StorageManager::~StorageManager() {
    // All threads are interrupted before the first wait, so their settle times end side by side.
    // The format call itself is not cut short, because run() looks at the flag only after it.
    for (const QPointer<QThread> &t : m_threads)
        if (t)
            t->requestInterruption();
    waitForFormats();
}

void StorageManager::waitForFormats() {
    // The limit of 30000 ms holds for each thread, not for the whole list.
    for (const QPointer<QThread> &t : m_threads)
        if (t)
            t->wait(30000);
}

void StorageManager::registerContext(QQmlContext *context) {
    context->setContextProperty(QStringLiteral("storageTableModel"), &m_model);
    context->setContextProperty(QStringLiteral("storageManager"), this);
}

bool StorageManager::getStorageInfo(VSDK_LoginId loginId) {
    VSDK_StorageList list;
    if (!readStorage(loginId, list))
        return false;
    showStorage(loginId, list);
    return true;
}

bool StorageManager::readStorage(VSDK_LoginId loginId, VSDK_StorageList &list) {
    // Emptied first, so a reused list carries nothing over from an earlier read.
    list = VSDK_StorageList();
    VSDK_Result result;
    if (!VSDK_getStorageInfo(loginId, &list, &result)) {
        // Silent: the table keeps the rows of the last read.
        qDebug() << "VSDK_getStorageInfo() error:" << result.code << result.subcode;
        return false;
    }
    return true;
}

void StorageManager::showStorage(VSDK_LoginId loginId, const VSDK_StorageList &list) {
    QVector<StorageItem> rows;
    rows.reserve(int(list.disks.size()));
    for (const VSDK_StorageDisk &d : list.disks) {
        StorageItem item;
        // An entry with a negative number or kind still gets a row with default values. Leaving it
        // out would shift the rows behind it: if entry 1 of three were dropped, ticking entry 2
        // would format with index 1.
        if (d.diskNumber >= 0 && d.kind >= 0) {
            item.diskNumber = d.diskNumber;
            item.partition = d.kind;
            item.partitionId = d.reserved;
            item.status = d.state;
            item.totalSize = d.totalSize;
            item.freeSize = d.freeSize;
        }
        rows.append(item);
    }
    // Login id, list and rows change together, because formatStorage combines all three.
    m_loginId = loginId;
    m_list = std::make_unique<VSDK_StorageList>(list);
    m_model.setRows(std::move(rows));
}

bool StorageManager::formatStorage() {
    const int index = m_model.getSelectedStorageIndex();
    if (index < 0 || !m_list)
        return false;
    // The thread owns its own copy of the list, so a later showStorage can replace m_list while
    // the format runs.
    auto *thread = new FormatThread(reinterpret_cast<void *>(m_loginId), new VSDK_StorageList(*m_list),
                                    static_cast<unsigned short>(index), ui);
    // Emitted on the worker but received by an object of the creating thread, so the signal
    // arrives queued there.
    connect(thread, &FormatThread::storageFormated, this, &StorageManager::storageFormated);
    connect(thread, &QThread::finished, thread, &QThread::quit);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Finished threads delete themselves and leave null pointers behind; they are dropped here so
    // that the list does not grow with each format.
    m_threads.erase(std::remove_if(m_threads.begin(), m_threads.end(),
                                   [](const QPointer<QThread> &p) { return p.isNull(); }),
                    m_threads.end());
    m_threads.append(thread);
    thread->start(QThread::InheritPriority);
    return true;
}
