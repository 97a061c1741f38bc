/*
 * Keeps the local and the cloud device tree behind their item models and proxies, publishes these
 * to QML, and moves data between the trees, the configuration, export files and the device
 * controller. New local content is first built under a scratch root and then moved into the live
 * tree within one model reset; cloud content is deep-copied within a reset of its own. A connect
 * request is resolved in the model that sent it, makes that tree the current one and hands a copy
 * of the item to a hook. For devices the place is kept as a persistent index, through which later
 * updates are written back until disconnectItem drops it.
 */
#include "DeviceTree/DeviceTree_Manager.h"

#include "Config/Config.h"
#include "DeviceTree/DeviceTree_Loader.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QtDebug>
#include <QtQml>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DeviceTree {

namespace {

// Makes an enum usable from QML without letting QML create its holder. With the name "ItemType",
// an attempt to create one reports "Cannot create an instance of DeviceTree.ItemType".
template <typename E> void registerUncreatable(const char *name) {
    qRegisterMetaType<typename E::Enum>();
    qmlRegisterUncreatableMetaObject(
        E::staticMetaObject, "DeviceTree", 1, 0, name,
        QStringLiteral("Cannot create an instance of DeviceTree.%1").arg(QLatin1String(name)));
}

// The debug form of an export: the same document with every password left out.
QJsonValue withoutPasswords(const QJsonValue &value) {
    if (value.isArray()) {
        QJsonArray out;
        for (const auto &v : value.toArray())
            out.append(withoutPasswords(v));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        // The key is compared exactly and at every depth, because each kept value goes through
        // this function again: {"name":"A","password":"x"} inside an array comes out as
        // {"name":"A"}. Plain values fall through to the last return unchanged.
        for (auto it = in.begin(); it != in.end(); ++it)
            if (it.key() != QLatin1String("password"))
                out.insert(it.key(), withoutPasswords(it.value()));
        return out;
    }
    return value;
}

} // namespace

// The roots are declared before the models that point at them, and the models before their
// proxies. Members are built in declaration order and destroyed in reverse, so keep that order in
// the header: a model must not outlive its root, nor a proxy its source model.
Manager::Manager(Config *config, QObject *parent)
    : QObject(parent), m_config(config), m_model(this, &m_configRoot), m_searchModel(this, &m_searchRoot),
      m_wizardSearchModel(this, &m_wizardSearchRoot), m_deviceTreeModel(&m_model), m_folderModel(&m_model),
      m_viewModel(&m_model), m_importExportModel(&m_model), m_searchProxyModel(&m_searchModel),
      m_wizardSearchProxyModel(&m_wizardSearchModel), m_cloudModel(this, &m_cloudRoot),
      m_cloudTreeModel(&m_cloudModel), m_cloudFolderModel(&m_cloudModel), m_cloudViewModel(&m_cloudModel) {
    // One callback serves both trees, and connectItem tells them apart by the model pointer. The
    // search models get no callback here.
    auto connect = [this](QAbstractItemModel *model, const QModelIndex &index, int windowID) {
        connectItem(model, index, windowID);
    };
    m_model.setConnectItem(connect);
    m_cloudModel.setConnectItem(connect);
    // The casts give the braced list a single element type, which the range loop needs. Only these
    // three models ask devices anything, so waitForJobs ends the refreshes of the same three; a
    // further model given the SDK here must be added there too.
    for (Model *model :
         {&m_model, static_cast<Model *>(&m_searchModel), static_cast<Model *>(&m_wizardSearchModel)})
        model->setDeviceSdk(DeviceSdk::vsdk());
    m_wizardSearchProxyModel.setObjectName(QStringLiteral("deviceTreeWizardSearchModel"));
}

// Refreshes end before the items are cleared, because an answer would fill one of those items. The
// members themselves are destroyed only after this body, so models and roots all still exist here.
Manager::~Manager() {
    waitForJobs();
    m_configRoot.clear();
    m_searchRoot.clear();
    m_wizardSearchRoot.clear();
    m_cloudRoot.clear();
}

void Manager::waitForJobs() {
    m_model.endRefreshes();
    m_searchModel.endRefreshes();
    m_wizardSearchModel.endRefreshes();
}

void Manager::registerQmlTypes(QQmlContext *context) {
    qRegisterMetaType<CheckBoxState::Enum>();
    registerUncreatable<ItemType>("ItemType");
    registerUncreatable<UDID>("UDID");
    registerUncreatable<DeviceType>("DeviceType");
    registerUncreatable<ConnectionType>("ConnectionType");
    qRegisterMetaType<Item>("DeviceTree::Item");
    qRegisterMetaType<Folder>("DeviceTree::Folder");
    qRegisterMetaType<Device>("DeviceTree::Device");
    qRegisterMetaType<View>("DeviceTree::View");
    qRegisterMetaType<DeviceChannel>("DeviceTree::DeviceChannel");
    qRegisterMetaType<ViewChannel>("DeviceTree::ViewChannel");
    qRegisterMetaType<CloudFolder>("DeviceTree::CloudFolder");
    qRegisterMetaType<CloudDevice>("DeviceTree::CloudDevice");
    qRegisterMetaType<CloudView>("DeviceTree::CloudView");
    qRegisterMetaType<CloudViewChannel>("DeviceTree::CloudViewChannel");
    // Without a context the types are still registered, but nothing is published.
    if (!context)
        return;
    // The context properties below are plain pointers to members. QML does not take ownership of
    // them, so this manager has to outlive the QML that reads them.
    m_model.setScriptEngine(context->engine());
    m_cloudModel.setScriptEngine(context->engine());
    context->setContextProperty(QStringLiteral("deviceTreeModel"), &m_deviceTreeModel);
    context->setContextProperty(QStringLiteral("deviceTreeFolderModel"), &m_folderModel);
    context->setContextProperty(QStringLiteral("deviceTreeViewModel"), &m_viewModel);
    context->setContextProperty(QStringLiteral("importExportDeviceTreeViewModel"), &m_importExportModel);
    context->setContextProperty(QStringLiteral("deviceTreeSearchModel"), &m_searchProxyModel);
    context->setContextProperty(QStringLiteral("deviceTreeWizardSearchModel"), &m_wizardSearchProxyModel);
    context->setContextProperty(QStringLiteral("cloudTreeModel"), &m_cloudTreeModel);
    context->setContextProperty(QStringLiteral("cloudTreeFolderModel"), &m_cloudFolderModel);
    context->setContextProperty(QStringLiteral("cloudTreeViewModel"), &m_cloudViewModel);
}

// Doubled slashes are collapsed first, so that a single one at most is left at the end for the
// second pattern to remove. "group//sub/" becomes "group/sub/", then "group/sub", then
// "/group/sub". Both "" and "/" end as "/", because the leading slash is put back last.
QString Manager::normalizePath(QString path) const {
    static const QRegularExpression doubled(QStringLiteral("/{2,}"));
    static const QRegularExpression trailing(QStringLiteral("/$"));
    path.replace(doubled, QStringLiteral("/"));
    path.remove(trailing);
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return path;
}

bool Manager::areViewChannelsSame(const ViewChannel &channel1, const ViewChannel &channel2) const {
    return channel1.isSame(channel2);
}

// Emits the change signal even when the type is the same as before; useRootOf compares first for
// callers that want no such repeat.
void Manager::setRootType(ItemType::Enum type) {
    qDebug().noquote() << "setRootType" << enumKey(type);
    m_currentRootType = type;
    emit currentRootTypeChanged();
}

// Only switches which tree is current and reports it. The local items stay as they are, nothing is
// loaded again.
bool Manager::initConfigRoot() {
    setRootType(ItemType::Root);
    emit rootChanged(ItemType::Root);
    return true;
}

bool Manager::initCloudRoot(uint modelIndex) {
    // The opening asks the cloud off the GUI thread: true when it was started. Its answer
    // loads the account's list (load below), which makes the cloud root current and
    // reports it; a refused opening leaves the current root as it was.
    return m_initCloudTree && m_initCloudTree(modelIndex);
}

// The value -1 goes to the configuration before the signal is sent, so a slot that reads the
// configuration back finds the new state. A manager built without a configuration has nothing to
// reset.
void Manager::resetPicker() {
    if (!m_config)
        return;
    m_config->storeDevicePicker(-1);
    emit m_config->devicePickerChanged(-1);
}

// Taking child 0 until none is left moves the items without copying them and keeps their order: A,
// B under the scratch root are appended as A, then B. The root type is set inside the reset, so
// slots run by the end of the reset already see it, and rootChanged comes last, when the new rows
// are in place.
void Manager::adoptLocalTree(Root &loaded, bool keep) {
    m_model.beginReset(keep);
    setRootType(ItemType::Root);
    while (loaded.childCount() > 0)
        m_configRoot.appendChild(loaded.takeChild(0));
    m_model.endReset();
    resetPicker();
    emit rootChanged(ItemType::Root);
}

// The loader's result is passed on but does not decide the adoption: whatever was loaded goes into
// the tree even when the result is false. Any keep other than 0 leaves the present items in place
// and adds the new ones after them.
bool Manager::loadFromJson(const QJsonArray &items, int keep) {
    Root loaded;
    const bool ok = Loader(&loaded).load(items);
    adoptLocalTree(loaded, keep != 0);
    loaded.clear();
    return ok;
}

// A text that does not parse returns before the reset, so the present tree survives it. A text
// that parses always replaces the tree, since keep is passed as false.
bool Manager::importFromString(const QString &text) {
    QJsonArray items;
    if (!Loader::parseImport(text, items))
        return false;
    Root loaded;
    const bool ok = Loader(&loaded).importItems(items);
    adoptLocalTree(loaded, false);
    loaded.clear();
    return ok;
}

void Manager::saveToJson(QJsonArray &items) {
    Loader(&m_configRoot).save(items);
}

// The argument is the caller's tree by value and is deep-copied once more into the member root, so
// the tree shown shares no node with it. Clearing and filling both happen between beginReset and
// endReset, where views hold no row as current; rootChanged follows once the rows can be read.
bool Manager::load(CloudRoot root) {
    m_cloudModel.beginReset();
    m_cloudRoot.clear();
    copyTree(&m_cloudRoot, &root);
    setRootType(ItemType::CloudRoot);
    m_cloudModel.endReset();
    qDebug() << "_cloudDeviceTree.childCount" << m_cloudRoot.childCount();
    qDebug() << "_cloudModel.rowCount" << m_cloudModel.rowCount();
    qDebug() << "_filterProxyCloudModel.rowCount" << m_cloudTreeModel.rowCount();
    emit rootChanged(ItemType::CloudRoot);
    return true;
}

// Appends copies of the source's children to the target, depth first; the two top items themselves
// are not copied. Folders and views, local or cloud, are followed downwards, while devices and
// tiles are taken over by a single copy call.
void Manager::copyTree(Item *target, const Item *source) {
    for (const Item *child : source->children()) {
        Item *copy = nullptr;
        switch (child->type()) {
        case ItemType::Folder:
        case ItemType::View:
        case ItemType::CloudFolder:
        case ItemType::CloudView:
            copy = child->type() == ItemType::Folder || child->type() == ItemType::View
                       ? copyLocalItem(child)
                       : copyCloudItem(child);
            if (copy && child->hasChildren()) {
                // Children the copy may have brought along are dropped first, because the
                // recursion adds them again and they would otherwise appear twice.
                copy->clear();
                copyTree(copy, child);
            }
            break;
        case ItemType::Device:
        case ItemType::ViewChannel:
            copy = copyLocalItem(child);
            break;
        case ItemType::CloudDevice:
        case ItemType::CloudViewChannel:
            copy = copyCloudItem(child);
            break;
        default:
            break;
        }
        if (!copy) {
            // An item of another type ends the copying at this level: the siblings before it are
            // already in the target, those after it are not added. Levels above carry on.
            qWarning() << "Invalid item type.";
            return;
        }
        target->appendChild(copy);
    }
}

void Manager::connectItem(QAbstractItemModel *model, const QModelIndex &index, int windowID) {
    // The tree of the model that asks decides, whichever tree was opened last: a local
    // device connects while a cloud account is open, and the other way round.
    TreeModel *treeModel = model == &m_model        ? static_cast<TreeModel *>(&m_model)
                           : model == &m_cloudModel ? static_cast<TreeModel *>(&m_cloudModel)
                                                    : nullptr;
    Item *item = treeModel ? treeModel->itemFromIndex(index) : nullptr;
    if (!item) {
        qDebug() << "Invalid item. type:" << enumKey(ItemType::Unknown) << "index:" << index;
        refuseConnect(windowID);
        return;
    }
    switch (item->type()) {
    case ItemType::Device:
        useRootOf(ItemType::Root);
        // The place is noted before the hook runs, so an updateConnectedDevice call made from
        // inside the hook already finds it. A persistent index follows the row when it moves and
        // turns invalid when the row is removed or the model reset. The hook gets its own copy of
        // the device and does not depend on the tree node.
        m_connectedModel = model;
        m_connectedIndex = index;
        if (m_controller.connectDevice)
            m_controller.connectDevice(Device(*static_cast<Device *>(item)), windowID);
        break;
    case ItemType::View:
        useRootOf(ItemType::Root);
        if (m_controller.connectView)
            m_controller.connectView(View(*static_cast<View *>(item)), windowID);
        break;
    case ItemType::CloudDevice:
        useRootOf(ItemType::CloudRoot);
        m_connectedModel = model;
        m_connectedIndex = index;
        if (m_controller.connectCloudDevice)
            m_controller.connectCloudDevice(CloudDevice(*static_cast<CloudDevice *>(item)));
        break;
    case ItemType::CloudView:
        useRootOf(ItemType::CloudRoot);
        if (m_controller.connectCloudView)
            m_controller.connectCloudView(CloudView(*static_cast<CloudView *>(item)), 0);
        break;
    default:
        qDebug() << "Invalid item. type:" << enumKey(item->type()) << "index:" << index;
        refuseConnect(windowID);
        break;
    }
}

// What is connected now is of this tree: the settings pages read its device from it.
void Manager::useRootOf(ItemType::Enum rootType) {
    if (m_currentRootType != rootType)
        setRootType(rootType);
}

// Nothing was handed to the device controller: the user is told, and no wait stays open.
void Manager::refuseConnect(int windowID) {
    if (m_controller.connectRefused)
        m_controller.connectRefused(windowID);
}

// The hook runs while the place is still known, so a last update sent during the disconnect can
// reach its row. Afterwards updateConnectedDevice finds no valid index and returns.
void Manager::disconnectItem(int windowID) {
    if (m_controller.disconnectItem)
        m_controller.disconnectItem(windowID);
    if (m_connectedIndex.isValid()) {
        m_connectedIndex = QPersistentModelIndex();
        m_connectedModel = nullptr;
    }
}

// The model is compared as well as the index, since an index of the cloud tree must not be looked
// up in the local one. The empty role list in the signal means that all roles may have changed,
// and the signal also makes the local model request a save.
void Manager::updateConnectedDevice(const Device &device) {
    if (!m_connectedIndex.isValid() || m_connectedModel != &m_model) {
        qDebug() << "Invalid index." << QModelIndex(m_connectedIndex);
        return;
    }
    const QModelIndex index = m_connectedIndex;
    auto *target = dynamic_cast<Device *>(m_model.itemFromIndex(index));
    if (!target) {
        qDebug() << "Invalid device." << index;
        return;
    }
    target->copyFrom(device);
    emit m_model.dataChanged(index, index, {});
}

// Same steps for the cloud tree; the argument's type picks the overload, and a place noted in the
// local model is refused.
void Manager::updateConnectedDevice(const CloudDevice &device) {
    if (!m_connectedIndex.isValid() || m_connectedModel != &m_cloudModel) {
        qDebug() << "Invalid index." << QModelIndex(m_connectedIndex);
        return;
    }
    const QModelIndex index = m_connectedIndex;
    auto *target = dynamic_cast<CloudDevice *>(m_cloudModel.itemFromIndex(index));
    if (!target) {
        qDebug() << "Invalid device." << index;
        return;
    }
    target->copyFrom(device);
    emit m_cloudModel.dataChanged(index, index, {});
}

// By the proxy the index is of, not by the tree opened last: a local connect while the
// cloud tree is shown must not turn its indexes into the local proxy's.
QModelIndex Manager::sourceIndex(const QModelIndex &proxyIndex) const {
    if (proxyIndex.model() == &m_deviceTreeModel)
        return m_deviceTreeModel.mapToSource(proxyIndex);
    if (proxyIndex.model() == &m_cloudTreeModel)
        return m_cloudTreeModel.mapToSource(proxyIndex);
    return {};
}

bool Manager::saveSelectedDevices(const QString &path) {
    Root copy;
    // The two lists run in parallel: the item at position n of one is the source of the copy at
    // position n of the other, so they must be appended to and taken from together. The walk goes
    // level by level. A folder holding one checked and one unchecked device comes out as that
    // folder with just the checked device; views are not exported.
    QList<const Item *> sources{&m_configRoot};
    QList<Item *> targets{&copy};
    while (!sources.isEmpty()) {
        const Item *source = sources.takeFirst();
        Item *target = targets.takeFirst();
        for (const Item *child : source->children()) {
            // An unselected folder is skipped with its whole branch. This relies on the model
            // marking a folder as partly selected as soon as something below it is checked.
            if (child->checked() == CheckBoxState::UNSELECTED)
                continue;
            if (child->type() == ItemType::Folder) {
                auto *folder = new Folder();
                folder->copyBaseValues(*child);
                target->appendChild(folder);
                sources.append(child);
                targets.append(folder);
            } else if (child->type() == ItemType::Device) {
                auto *device = new Device();
                device->copyFrom(*static_cast<const Device *>(child));
                target->appendChild(device);
            }
        }
    }
    QJsonArray items;
    Loader(&copy).save(items);
    copy.clear();
    // With nothing chosen the method returns before the file is opened, so a file already at that
    // path is not truncated.
    if (items.isEmpty())
        return false;

    // The file carries passwords under a keyless scramble: owner-only, also when it
    // replaces an older file.
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QFile file;
    // The mode given to open applies only to a file it creates, so fchmod sets it for an existing
    // file too, before any content is written. Once the QFile has opened the descriptor it closes
    // it; only when that did not happen is it closed by hand.
    if (fd < 0 || ::fchmod(fd, 0600) != 0 ||
        !file.open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0 && !file.isOpen())
            ::close(fd);
        qWarning() << "Save file error." << path;
        return false;
    }
    const QJsonDocument doc(items);
    qDebug().noquote() << QJsonDocument(withoutPasswords(items).toArray()).toJson(QJsonDocument::Indented);
    const QByteArray text = Config::scramble(doc.toJson(QJsonDocument::Indented));
    // Writes are buffered, so a full disk may show up only at the flush; both results have to be
    // checked before success is reported.
    if (file.write(text) != text.size() || !file.flush()) {
        qWarning() << "Save file error." << path;
        return false;
    }
    return true;
}

bool Manager::loadDeviceFromFile(const QString &path, bool merge) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "Load file error." << path;
        return false;
    }
    QByteArray bytes = file.readAll();
    // A file wrapped in Base64 is unwrapped first, any other is taken as it is; both then go
    // through descramble. Latin-1 maps each byte to one character, so the test sees the file's
    // exact bytes.
    if (Config::isBase64(QString::fromLatin1(bytes)))
        bytes = QByteArray::fromBase64(bytes);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(Config::descramble(bytes), &error);
    // The whole file is read before the tree is touched: a bad file leaves it as it was.
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        qWarning() << "Load file error: no device list in" << path;
        return false;
    }
    Root loaded;
    Loader(&loaded).load(doc.array());
    // The flag is turned round on purpose of the two meanings: merge true passes keep false, which
    // empties the tree before the new items are added.
    adoptLocalTree(loaded, !merge);
    loaded.clear();
    return true;
}

} // namespace DeviceTree
