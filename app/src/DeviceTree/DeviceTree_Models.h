#pragma once

#include "DeviceTree/DeviceTree_DeviceSdk.h"
#include "DeviceTree/DeviceTree_Items.h"

#include <QAbstractItemModel>
#include <QJSValue>
#include <QVariantList>
#include <QVector>

#include <functional>

class QJSEngine;

namespace DeviceTree {

class Manager;

// The item model of a local tree for the QML views: one column, no data roles. Delegates
// read and change items only through the invokables; the invalid index stands for the
// root. The model does not own the tree.
//
// What the model needs of the application comes in through hooks, so that it depends on
// Qt alone: saveConfig writes the configuration file (every announced change is saved at
// once, one write per operation), connectItem opens an item in a video window, the engine
// wraps indexes for script callbacks, the SDK table refreshes recorders.
class Model : public QAbstractItemModel {
    Q_OBJECT
public:
    using SaveConfig = std::function<void()>;
    using ConnectItem =
        std::function<void(QAbstractItemModel *model, const QModelIndex &index, int windowID)>;

    // Channel rows a recorder may get: a device's answer is bounded by this.
    static constexpr int maxChannels = 256;

    Model(Manager *manager, Item *root);

    void setSaveConfig(SaveConfig save) { m_saveConfig = std::move(save); }
    void setConnectItem(ConnectItem connect) { m_connectItem = std::move(connect); }
    void setScriptEngine(QJSEngine *engine) { m_engine = engine; }
    void setDeviceSdk(DeviceSdk sdk) { m_sdk = std::move(sdk); }
    Manager *manager() const { return m_manager; }
    Item *root() const { return m_root; }

    // The item behind an index: the root for the invalid index, null for an index of
    // another model.
    Item *itemFromIndex(const QModelIndex &index) const;
    QModelIndex indexOfItem(const Item *item) const;

    Q_INVOKABLE QModelIndex index(int row, int column,
                                  const QModelIndex &parent = QModelIndex()) const override;
    Q_INVOKABLE QModelIndex parent(const QModelIndex &index) const override;
    Q_INVOKABLE int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    Q_INVOKABLE DeviceTree::Item item(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::Folder itemAsFolder(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::Device itemAsDevice(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::DeviceChannel itemAsDeviceChannel(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::View itemAsView(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::ViewChannel itemAsViewChannel(const QModelIndex &index) const;

    Q_INVOKABLE void setDevice(const DeviceTree::Device &device, const QModelIndex &index);
    Q_INVOKABLE void setFolder(const DeviceTree::Folder &folder, const QModelIndex &index);
    Q_INVOKABLE void setView(const DeviceTree::View &view, const QModelIndex &index);

    Q_INVOKABLE void setHighlighted(const QModelIndex &index);
    Q_INVOKABLE void clearHighlighted(const QModelIndex &baseIndex = QModelIndex());
    Q_INVOKABLE QModelIndex getHighlighted(const QModelIndex &baseIndex = QModelIndex()) const;
    Q_INVOKABLE void setAltHighlighted(const QModelIndex &index);
    Q_INVOKABLE void clearAltHighlighted(const QModelIndex &baseIndex = QModelIndex());
    Q_INVOKABLE void setExpanded(const QModelIndex &index, bool expanded);
    Q_INVOKABLE void setChecked(const QModelIndex &index, bool checked, bool force = true);
    Q_INVOKABLE bool isAllChecked(const QModelIndex &baseIndex = QModelIndex()) const;
    Q_INVOKABLE bool isAnyChecked(const QModelIndex &baseIndex = QModelIndex()) const;
    Q_INVOKABLE void setAllChecked(bool checked, const QModelIndex &baseIndex = QModelIndex());
    Q_INVOKABLE void setEnabled(const QModelIndex &index, bool enabled);

    Q_INVOKABLE QModelIndex indexByPath(const QString &path) const;
    Q_INVOKABLE QModelIndex indexByNumericPath(const QString &path) const;

    Q_INVOKABLE QModelIndex moveItem(const QModelIndex &sourceIndex, const QModelIndex &targetIndex,
                                     bool moveToFolder, bool moveBefore);
    Q_INVOKABLE void removeItem(const QModelIndex &index);
    Q_INVOKABLE QModelIndex appendItem(const DeviceTree::Item &item,
                                       const QModelIndex &parentIndex = QModelIndex());
    Q_INVOKABLE void connectItem(const QModelIndex &index, int windowID);
    Q_INVOKABLE QModelIndex insertDevice(const DeviceTree::Device &device, const QModelIndex &targetIndex,
                                         bool insertToFolder, bool insertBefore);
    Q_INVOKABLE QModelIndex appendDevice(const DeviceTree::Device &device,
                                         const QModelIndex &parentIndex = QModelIndex());
    Q_INVOKABLE QModelIndex insertFolder(const QString &path);
    Q_INVOKABLE QModelIndex appendView(const DeviceTree::View &view, const QVariantList &viewChannels,
                                       const QModelIndex &parentIndex = QModelIndex());
    Q_INVOKABLE void clearChildren(const QModelIndex &index);
    Q_INVOKABLE bool qmlForEach(const QJSValue &func, const QModelIndex &baseIndex = QModelIndex());
    Q_INVOKABLE void updateDeviceChannels(const QModelIndex &index);
    Q_INVOKABLE int getDeviceChannelsCount(const QModelIndex &index);

    // For the tree manager: replace (or, with merge, add to) the tree between the two.
    void beginReset(bool merge);
    void endReset();

    // Walks the subtree below base in pre-order; f returns false to stop. For the proxies.
    bool forEachBelow(const QModelIndex &base, const std::function<bool(const QModelIndex &)> &f) const;
    QJSEngine *scriptEngine() const;

private slots:
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                       const QVector<int> &roles = QVector<int>());

private:
    // Holds the configuration write back until the outermost operation ends.
    class SaveBatch {
    public:
        explicit SaveBatch(Model &model);
        ~SaveBatch();

    private:
        Model &m_model;
    };

    void requestSave();
    void changed(const Item *item);
    void changedChildren(const Item *parent);
    CheckBoxState::Enum derivedState(const Item *item) const;
    void applyCheck(Item *item, CheckBoxState::Enum state, bool force, QVector<Item *> &touched);
    void updateAncestors(Item *item);
    void clearMark(Item *item, bool alt);
    void setMark(const QModelIndex &index, bool alt);
    bool loginToDevice(const Device &device, VSDK_LoginInfo &info);
    bool refreshDevice(const QModelIndex &index, Device *&device, VSDK_LoginInfo &info,
                       DeviceInfo &deviceInfo);
    bool qmlForEachBelow(const QJSValue &func, const QModelIndex &base, QJSEngine *engine);

    Manager *m_manager;
    Item *m_root;
    SaveConfig m_saveConfig;
    ConnectItem m_connectItem;
    QJSEngine *m_engine = nullptr;
    DeviceSdk m_sdk;
    int m_batchDepth = 0;
    bool m_savePending = false;
};

} // namespace DeviceTree
