#pragma once

#include "DeviceTree/DeviceTree_CloudItems.h"
#include "DeviceTree/DeviceTree_TreeModel.h"

#include <QVector>

namespace DeviceTree {

// The item model of the cloud tree of the chosen account: camera groups, cloud devices,
// view presets and their tiles. It is never written to the configuration.
class CloudModel : public TreeModel {
    Q_OBJECT
public:
    CloudModel(Manager *manager, Item *root);

    Q_INVOKABLE DeviceTree::CloudFolder itemAsFolder(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::CloudDevice itemAsDevice(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::CloudView itemAsView(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::CloudViewChannel itemAsViewChannel(const QModelIndex &index) const;
    Q_INVOKABLE QModelIndex insertFolder(const QString &path);
    Q_INVOKABLE QModelIndex insertDevice(const DeviceTree::CloudDevice &device,
                                         const QModelIndex &targetIndex, bool insertToFolder,
                                         bool insertBefore);

    // For the tree manager: empties the cloud root; endReset() ends it.
    void beginReset();

private slots:
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                       const QVector<int> &roles = QVector<int>());
};

} // namespace DeviceTree
