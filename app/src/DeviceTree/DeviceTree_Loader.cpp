/*
 * Turns JSON arrays into items below m_root, and the tree back into JSON. Each element is an
 * object whose key gives the item type and whose value holds the fields; loadItem() picks the
 * reader for it, and loadChildren() calls loadItem() again for nested items, as saveItem() and
 * saveChildren() do in the other direction. The entry points set m_importMode before any item is
 * read, because loadDevice() depends on it. An item whose reader fails is logged and left out,
 * while its siblings are still loaded.
 */
#include "DeviceTree/DeviceTree_Loader.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace DeviceTree {

namespace {

const QString kName = QStringLiteral("name");
const QString kChildren = QStringLiteral("children");
const QString kDevice = QStringLiteral("device");
const QString kPassword = QStringLiteral("password");

// A copy fit for the log: no "password" member at any depth.
QJsonValue withoutPasswords(const QJsonValue &value) {
    // Containers are rebuilt level by level, so a device inside a tile or folder is covered too:
    // {"device":{"login":"a","password":"b"}} becomes {"device":{"login":"a"}}. The key is
    // compared exactly, so a new field that must stay out of the log needs a test of its own here.
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it) {
            if (it.key() != kPassword)
                out.insert(it.key(), withoutPasswords(it.value()));
        }
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &element : value.toArray())
            out.append(withoutPasswords(element));
        return out;
    }
    return value;
}

// Device bodies carry a password, so the object goes through withoutPasswords() before it is
// printed; noquote() keeps the JSON free of escaped quotes.
void warn(const char *message, const QJsonObject &object) {
    qWarning().noquote() << message
                         << QString::fromUtf8(QJsonDocument(withoutPasswords(object).toObject())
                                                  .toJson(QJsonDocument::Compact));
}

// An integer member: 0 unless the value is a number with an integral value in range.
int toInt(const QJsonValue &value) {
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // The range test must come before the cast, which is undefined for a double that does not fit
    // an int. For a 32-bit int, 2147483647 passes and 2147483648 gives 0; 80.5 gives 0 because its
    // floor is 80.
    if (std::floor(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(d);
}

// Tests presence only. A member that is null or of the wrong type still passes, and the conversion
// in the reader then yields an empty string, an empty array or 0.
bool hasAll(const QJsonObject &body, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        if (!body.contains(QLatin1String(key)))
            return false;
    }
    return true;
}

} // namespace

Loader::Loader(Item *root) : m_root(root) {}

// ---- reading ----------------------------------------------------------------------------

bool Loader::parseImport(const QString &text, QJsonArray &items) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "JSON parsing error:" << error.errorString();
        return false;
    }
    if (!document.isArray()) {
        qWarning() << "Invalid root object";
        return false;
    }
    // Written only on success, so the caller's array keeps its content after a parse error or when
    // the top level is not an array.
    items = document.array();
    return true;
}

bool Loader::import(const QString &text) {
    m_importMode = true;
    QJsonArray items;
    if (!parseImport(text, items))
        return false;
    return importItems(items);
}

bool Loader::importItems(const QJsonArray &items) {
    // Set here too, so the mode is right without going through import(). The result is true even
    // when elements were rejected or there is no root.
    m_importMode = true;
    if (m_root) {
        for (const QJsonValue &element : items)
            loadItem(element.toObject(), m_root);
    }
    return true;
}

bool Loader::load(const QJsonArray &items) {
    // With import mode off, a device without a udid is rejected. The items are added after those
    // the root already holds, since nothing is cleared first.
    m_importMode = false;
    if (m_root) {
        for (const QJsonValue &element : items)
            loadItem(element.toObject(), m_root);
    }
    return true;
}

// The first member names the item (QJsonObject keeps its members in key order).
bool Loader::loadItem(const QJsonObject &object, Item *parent) {
    // The empty test has to come first, because begin() of an empty object must not be
    // dereferenced. An element or body that is not an object converts to an empty one and is
    // rejected here as well.
    if (object.isEmpty() || object.begin().value().toObject().isEmpty()) {
        warn("Invalid item.", object);
        return false;
    }
    const QString key = object.begin().key();
    const QJsonObject body = object.begin().value().toObject();
    bool ok = false;
    Item *item = nullptr;
    switch (enumFromKey<ItemType::Enum>(key)) {
    case ItemType::Folder: {
        auto *folder = new Folder;
        item = folder;
        ok = loadFolder(body, folder);
        break;
    }
    case ItemType::Device: {
        auto *device = new Device;
        item = device;
        ok = loadDevice(body, device);
        break;
    }
    case ItemType::View: {
        // Counted on the raw array before anything is allocated, so entries that would be rejected
        // count too, and a view with exactly maxViewTiles is still read. A larger one is left out
        // without a warning, so true does not prove that an item was appended.
        if (body.value(kChildren).toArray().size() > maxViewTiles)
            return true;
        auto *view = new View;
        item = view;
        ok = loadView(body, view);
        break;
    }
    case ItemType::ViewChannel: {
        auto *tile = new ViewChannel;
        item = tile;
        ok = loadViewChannel(body, tile);
        break;
    }
    case ItemType::ViewChannelExt: {
        auto *tile = new ViewChannelExt;
        item = tile;
        ok = loadViewChannelExt(body, tile);
        break;
    }
    // Nothing has been allocated on this path, so it can return directly. Cases that allocate must
    // go on to the test of ok below, which frees the item on failure.
    default:
        warn("Invalid item type.", object);
        return false;
    }
    // The item has no parent yet, so it is still owned here, together with any children already
    // read into it.
    if (!ok) {
        item->clear();
        delete item;
        return false;
    }
    // Appended only after its reader has succeeded, so a rejected item leaves the parent
    // unchanged. From here on the parent owns it.
    parent->appendChild(item);
    return true;
}

bool Loader::loadFolder(const QJsonObject &body, Folder *folder) {
    if (!hasAll(body, {"name", "children"})) {
        warn("Invalid folder item.", body);
        return false;
    }
    folder->setName(body.value(kName).toString());
    // The results of the children are not passed up: a bad child is skipped, and the folder still
    // loads with the others.
    loadChildren(body, folder);
    return true;
}

bool Loader::loadDevice(const QJsonObject &body, Device *device) {
    // An import may lack the udid, while a normal load requires it. channelCount is not in the
    // list, so a body without it is still accepted.
    const bool complete = body.contains(kName) && (m_importMode || body.contains(QLatin1String("udid"))) &&
                          hasAll(body, {"deviceType", "connectionType", "address", "velmoranID", "mediaPort",
                                        "login", "password"});
    if (!complete) {
        warn("Invalid device item.", body);
        return false;
    }
    device->setName(body.value(kName).toString());
    // An imported device keeps the udid its constructor gave it, even when the body holds one.
    if (!m_importMode)
        device->setUdid(static_cast<UDID::Enum>(toInt(body.value(QLatin1String("udid")))));
    device->setDeviceType(enumFromKey<DeviceType::Enum>(body.value(QLatin1String("deviceType")).toString()));
    device->setConnectionType(
        enumFromKey<ConnectionType::Enum>(body.value(QLatin1String("connectionType")).toString()));
    device->setAddress(body.value(QLatin1String("address")).toString());
    device->setVelmoranID(body.value(QLatin1String("velmoranID")).toString());
    device->setLogin(body.value(QLatin1String("login")).toString());
    device->setPassword(body.value(kPassword).toString());
    device->setMediaPort(toInt(body.value(QLatin1String("mediaPort"))));
    // Files of older versions have no channel count: 0, not the default.
    device->setChannelCount(toInt(body.value(QLatin1String("channelCount"))));
    return true;
}

bool Loader::loadView(const QJsonObject &body, View *view) {
    if (!hasAll(body, {"name", "viewType", "children"})) {
        warn("Invalid view item.", body);
        return false;
    }
    view->setName(body.value(kName).toString());
    view->setViewType(toInt(body.value(QLatin1String("viewType"))));
    loadChildren(body, view);
    return true;
}

bool Loader::loadViewChannel(const QJsonObject &body, ViewChannel *tile) {
    if (!hasAll(body, {"name", "channelID", "position", "device"})) {
        warn("Invalid view item.", body);
        return false;
    }
    tile->setName(body.value(kName).toString());
    tile->setChannelID(toInt(body.value(QLatin1String("channelID"))));
    tile->setPosition(toInt(body.value(QLatin1String("position"))));
    // Reads straight into the tile's own device. Its result is the tile's result, so a tile with
    // an incomplete device is rejected as a whole, and the import rule for udid applies here too.
    return loadDevice(body.value(kDevice).toObject(), &tile->device());
}

bool Loader::loadViewChannelExt(const QJsonObject &body, ViewChannelExt *tile) {
    if (!loadViewChannel(body, tile))
        return false;
    // These members are optional, unlike those of the base tile. A missing or non-numeric one
    // becomes 0 and replaces the value from construction, so a preview window without coordinates
    // gets 0 and not the field default of -1.
    const auto real = [&body](const char *key) {
        return static_cast<float>(body.value(QLatin1String(key)).toDouble(0.0));
    };
    tile->setX(real("x"));
    tile->setY(real("y"));
    tile->setVideoWindowX(real("videoWindowX"));
    tile->setVideoWindowY(real("videoWindowY"));
    tile->setVideoWindowW(real("videoWindowW"));
    tile->setVideoWindowH(real("videoWindowH"));
    // The file's key has always been spelt this way.
    tile->setVideoWindowVisible(body.value(QLatin1String("videoWindowVisisble")).toBool(false));
    return true;
}

void Loader::loadChildren(const QJsonObject &body, Item *item) {
    const QJsonArray children = body.value(kChildren).toArray();
    for (const QJsonValue &element : children)
        loadItem(element.toObject(), item);
}

// ---- writing ----------------------------------------------------------------------------

void Loader::save(QJsonArray &items) {
    m_importMode = false;
    if (!m_root)
        return;
    // The root itself is not written, only its children, which matches load() appending to an
    // existing root. An item that saveItem() refuses is left out and the rest are still saved.
    for (Item *child : m_root->children()) {
        QJsonObject object;
        if (saveItem(object, child))
            items.append(object);
    }
}

bool Loader::saveItem(QJsonObject &object, Item *item) {
    const QString key = enumKey(item->type());
    // An item's type and its C++ class can differ: plainCopy() gives a plain Item that keeps the
    // type of a device. The casts catch this, and a mismatch falls through to the warning below. A
    // folder needs no cast, as it is written from Item members alone.
    switch (item->type()) {
    case ItemType::Folder: {
        QJsonObject body{{kName, item->name()}};
        saveChildren(body, item);
        object.insert(key, body);
        return true;
    }
    case ItemType::Device:
        if (auto *device = dynamic_cast<Device *>(item)) {
            object.insert(key, saveDevice(*device));
            return true;
        }
        break;
    case ItemType::View:
        if (auto *view = dynamic_cast<View *>(item)) {
            // Too many tiles: an empty object stands in, which a later load skips.
            if (view->childCount() > maxViewTiles)
                return true;
            QJsonObject body{{kName, view->name()}, {QStringLiteral("viewType"), view->viewType()}};
            saveChildren(body, view);
            object.insert(key, body);
            return true;
        }
        break;
    case ItemType::ViewChannel:
        if (auto *tile = dynamic_cast<ViewChannel *>(item)) {
            object.insert(key, saveViewChannel(*tile));
            return true;
        }
        break;
    case ItemType::ViewChannelExt:
        if (auto *tile = dynamic_cast<ViewChannelExt *>(item)) {
            object.insert(key, saveViewChannelExt(*tile));
            return true;
        }
        break;
    default:
        break;
    }
    qWarning() << "Invalid item type:" << key;
    return false;
}

void Loader::saveChildren(QJsonObject &object, Item *item) {
    QJsonArray children;
    for (Item *child : item->children()) {
        QJsonObject childObject;
        if (saveItem(childObject, child))
            children.append(childObject);
    }
    // Inserted even when empty, because loadFolder() and loadView() reject a body without this
    // key.
    object.insert(kChildren, children);
}

// Writes every key that loadDevice() requires, with udid included, so load() can read the result
// back. The two type fields go out as key names but udid as a number, matching how each is read.
// Children of the device are not written, just its channel count.
QJsonObject Loader::saveDevice(const Device &device) {
    return QJsonObject{
        {kName, device.name()},
        {QStringLiteral("udid"), static_cast<int>(device.udid())},
        {QStringLiteral("deviceType"), enumKey(device.deviceType())},
        {QStringLiteral("connectionType"), enumKey(device.connectionType())},
        {QStringLiteral("address"), device.address()},
        {QStringLiteral("velmoranID"), device.velmoranID()},
        {QStringLiteral("mediaPort"), device.mediaPort()},
        {QStringLiteral("login"), device.login()},
        {kPassword, device.password()},
        {QStringLiteral("channelCount"), device.channelCount()},
    };
}

QJsonObject Loader::saveViewChannel(const ViewChannel &tile) {
    return QJsonObject{
        {kName, tile.name()},
        {QStringLiteral("channelID"), tile.channelID()},
        {QStringLiteral("position"), tile.position()},
        {kDevice, saveDevice(tile.device())},
    };
}

QJsonObject Loader::saveViewChannelExt(const ViewChannelExt &tile) {
    // Starts from the base tile's members, as loadViewChannelExt() starts with loadViewChannel(),
    // so a field added to the base pair is carried by both kinds of tile. Widening float to double
    // loses nothing.
    QJsonObject body = saveViewChannel(tile);
    body.insert(QStringLiteral("x"), static_cast<double>(tile.x()));
    body.insert(QStringLiteral("y"), static_cast<double>(tile.y()));
    body.insert(QStringLiteral("videoWindowX"), static_cast<double>(tile.videoWindowX()));
    body.insert(QStringLiteral("videoWindowY"), static_cast<double>(tile.videoWindowY()));
    body.insert(QStringLiteral("videoWindowW"), static_cast<double>(tile.videoWindowW()));
    body.insert(QStringLiteral("videoWindowH"), static_cast<double>(tile.videoWindowH()));
    body.insert(QStringLiteral("videoWindowVisisble"), tile.videoWindowVisible());
    return body;
}

} // namespace DeviceTree
