#pragma once

#include "DeviceTree/DeviceTree_Items.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace DeviceTree {

// Reads the JSON form of the local tree under a root and writes it back. The same form
// is the configuration's "deviceTree" array, the content of export files and the text
// migrated from the older program.
class Loader {
public:
    // A view of more tiles than this is neither loaded nor saved.
    static constexpr int maxViewTiles = 1024;

    explicit Loader(Item *root);

    // Parses the older program's text and loads it; false on a parse error or a root
    // that is no array (then nothing under the root has changed).
    bool import(const QString &text);
    // The parse step of import alone, so a caller can refuse a bad text before it
    // empties its tree.
    static bool parseImport(const QString &text, QJsonArray &items);
    // Loads already parsed items the way import does (no "udid" needed).
    bool importItems(const QJsonArray &items);

    // Adds every element under the root; bad items are left out.
    bool load(const QJsonArray &items);
    // Appends one item object per child of the root.
    void save(QJsonArray &items);

private:
    bool loadItem(const QJsonObject &object, Item *parent);
    bool loadFolder(const QJsonObject &body, Folder *folder);
    bool loadDevice(const QJsonObject &body, Device *device);
    bool loadView(const QJsonObject &body, View *view);
    bool loadViewChannel(const QJsonObject &body, ViewChannel *tile);
    bool loadViewChannelExt(const QJsonObject &body, ViewChannelExt *tile);
    void loadChildren(const QJsonObject &body, Item *item);

    bool saveItem(QJsonObject &object, Item *item);
    void saveChildren(QJsonObject &object, Item *item);
    static QJsonObject saveDevice(const Device &device);
    static QJsonObject saveViewChannel(const ViewChannel &tile);
    static QJsonObject saveViewChannelExt(const ViewChannelExt &tile);

    Item *m_root;
    bool m_importMode = false;
};

} // namespace DeviceTree
