#pragma once
// The one owner of the client's device trees: the local tree of the configuration and
// the cloud tree of the chosen account, their item models and the proxies QML shows.
// GUI thread only. What it needs of the device controller and the cloud accounts
// comes in through hooks, so that it can be built and tested without them.
#include "Config/ConfigHooks.h"
#include "DeviceTree/DeviceTree_CloudItems.h"
#include "DeviceTree/DeviceTree_CloudModel.h"
#include "DeviceTree/DeviceTree_Items.h"
#include "DeviceTree/DeviceTree_Models.h"
#include "DeviceTree/DeviceTree_ProxyCloudModel.h"
#include "DeviceTree/DeviceTree_ProxyModels.h"
#include "DeviceTree/DeviceTree_SearchModel.h"
#include "DeviceTree/DeviceTree_SearchProxyModel.h"

#include <QJsonArray>
#include <QObject>
#include <QPersistentModelIndex>

#include <functional>

class Config;
class QQmlContext;

namespace DeviceTree {

class Manager : public QObject, public DeviceTreeHooks {
    Q_OBJECT
    Q_PROPERTY(DeviceTree::ItemType::Enum currentRootType READ currentRootType WRITE setRootType NOTIFY
                   currentRootTypeChanged)
public:
    // The device controller's side of a connection; unset hooks connect nothing.
    struct Controller {
        std::function<void(const Device &, int windowID)> connectDevice;
        std::function<void(const View &, int windowID)> connectView;
        std::function<void(const CloudDevice &)> connectCloudDevice;
        std::function<void(const CloudView &, int windowID)> connectCloudView;
        std::function<void(int windowID)> disconnectItem;
        // A connect that handed nothing over (no such item, or one that cannot connect).
        std::function<void(int windowID)> connectRefused;
    };
    // Builds the cloud tree of an account (it calls load(CloudRoot)); false when refused.
    using InitCloudTree = std::function<bool(uint accountIndex)>;

    explicit Manager(Config *config, QObject *parent = nullptr);
    ~Manager() override;

    void setController(Controller controller) { m_controller = std::move(controller); }
    void setInitCloudTree(InitCloudTree init) { m_initCloudTree = std::move(init); }
    void registerQmlTypes(QQmlContext *context);

    Q_INVOKABLE DeviceTree::Item createItem() const { return Item(); }
    Q_INVOKABLE DeviceTree::Device createDevice() const { return Device(); }
    Q_INVOKABLE DeviceTree::Folder createFolder() const { return Folder(); }
    Q_INVOKABLE DeviceTree::View createView() const { return View(); }
    Q_INVOKABLE DeviceTree::ViewChannel createViewChannel() const { return ViewChannel(); }
    Q_INVOKABLE QString normalizePath(QString path) const;
    Q_INVOKABLE bool areViewChannelsSame(const DeviceTree::ViewChannel &channel1,
                                         const DeviceTree::ViewChannel &channel2) const;
    Q_INVOKABLE void disconnectItem(int windowID);
    Q_INVOKABLE bool initCloudRoot(uint modelIndex);
    Q_INVOKABLE bool initConfigRoot();

    ItemType::Enum currentRootType() const { return m_currentRootType; }
    void setRootType(DeviceTree::ItemType::Enum type);

    // The configuration's side (DeviceTreeHooks): keep 0 empties the tree first.
    bool loadFromJson(const QJsonArray &items, int keep) override;
    void saveToJson(QJsonArray &items) override;
    bool importFromString(const QString &text) override;

    bool load(DeviceTree::CloudRoot root);
    void copyTree(Item *target, const Item *source);

    // Hands the item to the device controller; its tree becomes the current one.
    void connectItem(QAbstractItemModel *model, const QModelIndex &index, int windowID);
    // Ends the tree models' device questions (shutdown, before the VSDK layer goes).
    void waitForJobs();
    void updateConnectedDevice(const DeviceTree::Device &device);
    void updateConnectedDevice(const DeviceTree::CloudDevice &device);

    // The cloud or local tree item behind an index of the "cloudTreeModel" or
    // "deviceTreeModel" proxy; invalid for any other index.
    QModelIndex sourceIndex(const QModelIndex &proxyIndex) const;
    FilterProxyModel *getDeviceTreeModel() { return &m_deviceTreeModel; }

    // Export of the checked folders and devices to a scrambled file (owner-only), and
    // its import; merge true replaces the tree, false adds to it.
    bool saveSelectedDevices(const QString &path);
    bool loadDeviceFromFile(const QString &path, bool merge);

    Root &configRoot() { return m_configRoot; }
    CloudRoot &cloudRoot() { return m_cloudRoot; }
    Model &model() { return m_model; }
    CloudModel &cloudModel() { return m_cloudModel; }
    SearchModel &searchModel() { return m_searchModel; }
    SearchModel &wizardSearchModel() { return m_wizardSearchModel; }
    SearchProxyModel &searchProxyModel() { return m_searchProxyModel; }
    FilterProxyCloudModel &cloudTreeModel() { return m_cloudTreeModel; }

signals:
    void rootChanged(DeviceTree::ItemType::Enum rootType);
    void currentRootTypeChanged();

private:
    // Replaces (or adds to) the local tree with the items loaded into a scratch root,
    // so that the tree is reset only after the new content is known.
    void adoptLocalTree(Root &loaded, bool keep);
    void resetPicker();
    void useRootOf(ItemType::Enum rootType);
    void refuseConnect(int windowID);

    Config *m_config;
    Root m_configRoot;
    Root m_searchRoot;
    Root m_wizardSearchRoot;
    Model m_model;
    SearchModel m_searchModel;
    SearchModel m_wizardSearchModel;
    FilterProxyModel m_deviceTreeModel;
    FolderProxyModel m_folderModel;
    ViewProxyModel m_viewModel;
    ExportImportProxyModel m_importExportModel;
    SearchProxyModel m_searchProxyModel;
    SearchProxyModel m_wizardSearchProxyModel;
    QAbstractItemModel *m_connectedModel = nullptr;
    QPersistentModelIndex m_connectedIndex;
    CloudRoot m_cloudRoot;
    CloudModel m_cloudModel;
    FilterProxyCloudModel m_cloudTreeModel;
    CloudFolderProxyCloudModel m_cloudFolderModel;
    CloudViewProxyCloudModel m_cloudViewModel;
    ItemType::Enum m_currentRootType = ItemType::Unknown;
    Controller m_controller;
    InitCloudTree m_initCloudTree;
};

} // namespace DeviceTree
