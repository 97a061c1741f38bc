#pragma once

#include "DeviceTree/DeviceTree_DeviceSdk.h"
#include "DeviceTree/DeviceTree_Items.h"
#include "DeviceTree/DeviceTree_JobLane.h"
#include "DeviceTree/DeviceTree_TreeModel.h"

#include <QHash>
#include <QPersistentModelIndex>
#include <QVariantList>
#include <QVector>

namespace DeviceTree {

// The item model of a local tree (folders, devices and their channels, views and their
// tiles) for the QML views. Every change it announces is written to the configuration,
// once per operation; the SDK table refreshes recorders. Whatever asks a device runs on
// the model's lane, off the GUI thread; its answer comes back to the GUI thread and finds
// its device again by the place it had, so an answer for a row that went is dropped.
class Model : public TreeModel {
    Q_OBJECT
public:
    // Channel rows a recorder may get: a device's answer is bounded by this.
    static constexpr int maxChannels = 256;

    Model(Manager *manager, Item *root);
    ~Model() override;

    void setDeviceSdk(DeviceSdk sdk) { m_sdk = std::move(sdk); }

    QVariant data(const QModelIndex &index, int role) const override;

    Q_INVOKABLE DeviceTree::Folder itemAsFolder(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::Device itemAsDevice(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::DeviceChannel itemAsDeviceChannel(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::View itemAsView(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::ViewChannel itemAsViewChannel(const QModelIndex &index) const;

    Q_INVOKABLE void setDevice(const DeviceTree::Device &device, const QModelIndex &index);
    Q_INVOKABLE void setFolder(const DeviceTree::Folder &folder, const QModelIndex &index);
    Q_INVOKABLE void setView(const DeviceTree::View &view, const QModelIndex &index);

    Q_INVOKABLE void setChecked(const QModelIndex &index, bool checked, bool force = true);
    Q_INVOKABLE bool isAllChecked(const QModelIndex &baseIndex = QModelIndex()) const;
    Q_INVOKABLE bool isAnyChecked(const QModelIndex &baseIndex = QModelIndex()) const;
    Q_INVOKABLE void setAllChecked(bool checked, const QModelIndex &baseIndex = QModelIndex());

    Q_INVOKABLE QModelIndex indexByNumericPath(const QString &path) const;

    Q_INVOKABLE QModelIndex moveItem(const QModelIndex &sourceIndex, const QModelIndex &targetIndex,
                                     bool moveToFolder, bool moveBefore);
    Q_INVOKABLE void removeItem(const QModelIndex &index);
    Q_INVOKABLE QModelIndex appendItem(const DeviceTree::Item &item,
                                       const QModelIndex &parentIndex = QModelIndex());
    Q_INVOKABLE QModelIndex insertDevice(const DeviceTree::Device &device, const QModelIndex &targetIndex,
                                         bool insertToFolder, bool insertBefore);
    Q_INVOKABLE QModelIndex appendDevice(const DeviceTree::Device &device,
                                         const QModelIndex &parentIndex = QModelIndex());
    Q_INVOKABLE QModelIndex insertFolder(const QString &path);
    Q_INVOKABLE QModelIndex appendView(const DeviceTree::View &view, const QVariantList &viewChannels,
                                       const QModelIndex &parentIndex = QModelIndex());
    // Asks the recorder for its channels off the GUI thread and returns at once; while the
    // answer is on its way the device is loading (isLoadingChannels), and the answer adds
    // the rows and opens the branch. A second ask while one is under way does nothing.
    Q_INVOKABLE void updateDeviceChannels(const QModelIndex &index);
    Q_INVOKABLE bool isLoadingChannels(const QModelIndex &index) const;
    // Asks a recorder for its kind and channel count off the GUI thread and returns at once
    // the count known so far (0 for an index that is no device). The device is loading
    // meanwhile; every call on a device ends with one channelsCountRefreshed, queued, also
    // where nothing was asked (a camera, no SDK): answered tells whether the device's own
    // answer came in.
    Q_INVOKABLE int getDeviceChannelsCount(const QModelIndex &index);
    // Waits for the questions still asking their device; their answers come through the
    // event loop as usual.
    void waitForRefreshes();
    // At the end of a run, before the VSDK layer goes: questions not begun yet ask nothing
    // and are forgotten, the others are waited for. The next run asks afresh.
    virtual void endRefreshes();

    // For the tree manager: replace (or, with merge, add to) the tree between the two.
    void beginReset(bool merge);

signals:
    void channelsCountRefreshed(QModelIndex index, bool answered);

protected:
    const DeviceSdk &deviceSdk() const { return m_sdk; }
    // Where the model's device questions wait their turn.
    JobLane &deviceLane() { return m_lane; }

private slots:
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                       const QVector<int> &roles = QVector<int>());

private:
    CheckBoxState::Enum derivedState(const Item *item) const;
    void applyCheck(Item *item, CheckBoxState::Enum state, bool force, QVector<Item *> &touched);
    void updateAncestors(Item *item);
    // What a recorder answered a refresh.
    struct Refresh {
        bool infoRead = false; // logged in and the kind read
        uint32_t sdkType = 0;
        DeviceInfo info;
        std::vector<VSDK_ChannelInfo> channels;
    };
    static Refresh askDevice(const DeviceSdk &sdk, VSDK_LoginInfo info, bool withChannels);
    Device *refreshable(const QModelIndex &index);
    // Files a question under a new ticket in pending, shows the row loading and asks the
    // device on the lane; the answer comes to finish on the GUI thread.
    void ask(QHash<quint64, QPersistentModelIndex> &pending, const QModelIndex &index, const Device &device,
             bool withChannels, void (Model::*finish)(quint64, const Refresh &));
    // The device a ticket's answer is for, and its place; null when it went meanwhile.
    Device *answered(QHash<quint64, QPersistentModelIndex> &pending, quint64 ticket,
                     QPersistentModelIndex &place);
    void finishRefresh(quint64 ticket, const Refresh &answer);
    void finishCount(quint64 ticket, const Refresh &answer);

    DeviceSdk m_sdk;
    // The questions under way, by ticket: the device's place, which follows moves and
    // goes invalid with the device. GUI thread only.
    QHash<quint64, QPersistentModelIndex> m_refreshing;
    QHash<quint64, QPersistentModelIndex> m_counting;
    quint64 m_lastTicket = 0;
    JobLane m_lane;
};

} // namespace DeviceTree
