#pragma once

#include "DeviceTree/DeviceTree_Enums.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

namespace DeviceTree {

// Base of every node of a device tree. Items are values (gadgets): models hand copies to
// QML and queued signals carry them between threads.
//
// Ownership has one rule: an item owns every child in its list, and a child sits in one
// list only. Every copy and every assignment makes children of its own (deep), so no
// value anywhere shares a child with another: a copy outlives its source, and its source
// outlives it, whatever order they go in. clear() and the destructor delete the children
// with their subtrees.
class Item {
    Q_GADGET
    Q_PROPERTY(DeviceTree::ItemType::Enum type READ type)
    Q_PROPERTY(bool highlighted READ highlighted WRITE setHighlighted)
    Q_PROPERTY(bool altHighlighted READ altHighlighted)
    Q_PROPERTY(bool expanded READ expanded)
    Q_PROPERTY(DeviceTree::CheckBoxState::Enum checked READ checked)
    Q_PROPERTY(bool enabled READ enabled)
    Q_PROPERTY(QString name READ name WRITE setName)
public:
    Item();
    // Deep: copies of every child, of whatever class.
    Item(const Item &other);
    Item &operator=(const Item &other);
    virtual ~Item();

    // A new copy of this item as its own class (deep, as its copy constructor).
    virtual Item *clone() const { return new Item(*this); }

    // Deletes the whole subtree below the item.
    virtual void clear();
    virtual bool fromString(const QString &text, const QString &separator);
    virtual QString toString(const QString &separator) const;

    void appendChild(Item *child);
    void insertChild(Item *child, int row);
    Item *child(int row) const;
    int childCount() const { return m_children.size(); }
    bool hasChildren() const { return !m_children.isEmpty(); }
    // The caller owns the taken child.
    Item *takeChild(int row);
    void removeChild(int row);
    void updateRows(int from);
    const QList<Item *> &children() const { return m_children; }

    // The item whose child list holds this one; for a copy, its source's parent while
    // that item lives (null once it is gone), so a copy names its source's place.
    Item *parent() const;
    int row() const { return m_row; }
    bool isDescendantOf(const Item *other) const;
    bool owns(const Item *child) const { return child && child->m_parent == this; }

    ItemType::Enum type() const { return m_type; }
    Q_INVOKABLE bool isValid() const { return m_type != ItemType::Unknown; }
    QString name() const { return m_name; }
    void setName(const QString &name) {
        if (m_name != name)
            m_name = name;
    }
    bool highlighted() const { return m_highlighted; }
    void setHighlighted(bool value) { m_highlighted = value; }
    bool altHighlighted() const { return m_altHighlighted; }
    void setAltHighlighted(bool value) { m_altHighlighted = value; }
    bool expanded() const { return hasChildren() && m_expanded; }
    void setExpanded(bool value) { m_expanded = hasChildren() && value; }
    CheckBoxState::Enum checked() const { return m_checked; }
    void setChecked(CheckBoxState::Enum value) { m_checked = value; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool value) { m_enabled = value; }

    Q_INVOKABLE QString getPath() const;
    Q_INVOKABLE QString getNumericPath() const;

    // A plain Item with this item's type, name, marks, check state and enabled flag, and no
    // place in a tree.
    Item plainCopy() const;
    // Name, highlight marks, check state and enabled flag of other.
    void copyBaseValues(const Item &other);
    // Marks a stand-in value (type Unknown), so that QML can test isValid().
    void markInvalid() { m_type = ItemType::Unknown; }

protected:
    explicit Item(ItemType::Enum type);
    // The Item fields but expanded and the child list; the type only from an item of the
    // same class (a copy into another class keeps its own); the place (parent and row)
    // only when other has a parent, and never onto an item that sits in a tree.
    void copyItemFields(const Item &other);
    // Appends a copy of every child of other that copyChild can copy.
    void copyChildren(const Item &other, Item *(*copyChild)(const Item *));
    // Every Item field of other, expanded and the place included (a node of a tree keeps
    // its own place), and in place of this item's children copies of other's made by
    // copyChild. The copies are made first: other may live inside the children replaced.
    void assignItem(const Item &other, Item *(*copyChild)(const Item *));

private:
    // Takes other's place as a copy's place: its row, and its parent as a guarded
    // reference. An item inside a tree keeps its own place.
    void copyPlace(const Item &other, bool onlyWhenPlaced);
    const std::shared_ptr<Item *> &anchor() const;

    ItemType::Enum m_type = ItemType::Unknown;
    Item *m_parent = nullptr; // the tree link: set only by the parent's child handling
    // A copy's parent: the source's parent, expired when that item is destroyed.
    std::weak_ptr<Item *> m_placeParent;
    // Made on first use, for copies to guard their reference; never copied.
    mutable std::shared_ptr<Item *> m_anchor;
    QList<Item *> m_children; // owned
    int m_row = -1;
    bool m_highlighted = false;
    bool m_altHighlighted = false;
    bool m_expanded = false;
    CheckBoxState::Enum m_checked = CheckBoxState::UNSELECTED;
    bool m_enabled = true;
    QString m_name;
};

class Root : public Item {
    Q_GADGET
public:
    Root();
    Root(const Root &other) = default;
    Root &operator=(const Root &other) = default;
    Item *clone() const override { return new Root(*this); }
};

class Folder : public Item {
    Q_GADGET
public:
    Folder();
    Folder(const Folder &other);
    Folder &operator=(const Folder &other);
    Item *clone() const override { return new Folder(*this); }
};

class Device : public Item {
    Q_GADGET
    Q_PROPERTY(DeviceTree::UDID::Enum udid READ udid WRITE setUdid)
    Q_PROPERTY(DeviceTree::DeviceType::Enum deviceType READ deviceType WRITE setDeviceType)
    Q_PROPERTY(DeviceTree::ConnectionType::Enum connectionType READ connectionType WRITE setConnectionType)
    Q_PROPERTY(QString address READ address WRITE setAddress)
    Q_PROPERTY(QString velmoranID READ velmoranID WRITE setVelmoranID)
    Q_PROPERTY(int mediaPort READ mediaPort WRITE setMediaPort)
    Q_PROPERTY(QString login READ login WRITE setLogin)
    Q_PROPERTY(QString password READ password WRITE setPassword)
    Q_PROPERTY(bool modified READ modified WRITE setModified)
    Q_PROPERTY(QString mask READ mask WRITE setMask)
    Q_PROPERTY(QString gateway READ gateway WRITE setGateway)
    Q_PROPERTY(QString dns1 READ dns1 WRITE setDns1)
    Q_PROPERTY(QString dns2 READ dns2 WRITE setDns2)
    Q_PROPERTY(bool isVelmoranDevice READ isVelmoranDevice WRITE setIsVelmoranDevice)
    Q_PROPERTY(bool connValid READ connValid WRITE setConnValid)
    Q_PROPERTY(bool loginValid READ loginValid WRITE setLoginValid)
    Q_PROPERTY(int channelCount READ channelCount WRITE setChannelCount)
    Q_PROPERTY(QString hwid READ hwid WRITE setHwid)
public:
    Device();
    Device(const Device &other);
    // Every field, expanded included, and copies of other's channels in place of ours.
    Device &operator=(const Device &other);
    Item *clone() const override { return new Device(*this); }

    // The Item fields but expanded and the children, then every Device field.
    void copyFrom(const Device &other);
    Q_INVOKABLE bool isSame(const DeviceTree::Device &other) const;
    // Every Device field of other, none of the Item fields.
    void copyDeviceFields(const Device &other);

    // The password part is always left empty: the text form goes to logs.
    QString toString(const QString &separator) const override;
    bool fromString(const QString &text, const QString &separator) override;

    UDID::Enum udid() const { return m_udid; }
    void setUdid(UDID::Enum v) { m_udid = v; }
    DeviceType::Enum deviceType() const { return m_deviceType; }
    void setDeviceType(DeviceType::Enum v) { m_deviceType = v; }
    ConnectionType::Enum connectionType() const { return m_connectionType; }
    void setConnectionType(ConnectionType::Enum v) { m_connectionType = v; }
    QString address() const { return m_address; }
    void setAddress(const QString &v) { assignIfDiffers(m_address, v); }
    QString velmoranID() const { return m_velmoranID; }
    void setVelmoranID(const QString &v) { assignIfDiffers(m_velmoranID, v); }
    int mediaPort() const { return m_mediaPort; }
    void setMediaPort(int v) { m_mediaPort = v; }
    QString login() const { return m_login; }
    void setLogin(const QString &v) { assignIfDiffers(m_login, v); }
    QString password() const { return m_password; }
    void setPassword(const QString &v) { assignIfDiffers(m_password, v); }
    bool modified() const { return m_modified; }
    void setModified(bool v) { m_modified = v; }
    QString mask() const { return m_mask; }
    void setMask(const QString &v) { assignIfDiffers(m_mask, v); }
    QString gateway() const { return m_gateway; }
    void setGateway(const QString &v) { assignIfDiffers(m_gateway, v); }
    QString dns1() const { return m_dns1; }
    void setDns1(const QString &v) { assignIfDiffers(m_dns1, v); }
    QString dns2() const { return m_dns2; }
    void setDns2(const QString &v) { assignIfDiffers(m_dns2, v); }
    QString hwid() const { return m_hwid; }
    void setHwid(const QString &v) { assignIfDiffers(m_hwid, v); }
    bool isVelmoranDevice() const { return m_isVelmoranDevice; }
    void setIsVelmoranDevice(bool v) { m_isVelmoranDevice = v; }
    bool connValid() const { return m_connValid; }
    void setConnValid(bool v) { m_connValid = v; }
    bool loginValid() const { return m_loginValid; }
    void setLoginValid(bool v) { m_loginValid = v; }
    int channelCount() const { return m_channelCount; }
    void setChannelCount(int v) { m_channelCount = v; }

private:
    static void assignIfDiffers(QString &field, const QString &value) {
        if (field != value)
            field = value;
    }

    UDID::Enum m_udid = UDID::UNDEFINED;
    DeviceType::Enum m_deviceType = DeviceType::Unknown;
    ConnectionType::Enum m_connectionType = ConnectionType::Unknown;
    QString m_address;
    QString m_velmoranID;
    int m_mediaPort = 0;
    QString m_login;
    QString m_password;
    bool m_modified = false;
    QString m_mask;
    QString m_gateway;
    QString m_dns1;
    QString m_dns2;
    QString m_hwid;
    bool m_isVelmoranDevice = true;
    bool m_connValid = true;
    bool m_loginValid = true;
    int m_channelCount = 1;
};

class DeviceChannel : public Item {
    Q_GADGET
    Q_PROPERTY(int channelID READ channelID WRITE setChannelID)
public:
    DeviceChannel();
    DeviceChannel(const DeviceChannel &other);
    DeviceChannel &operator=(const DeviceChannel &other);
    Item *clone() const override { return new DeviceChannel(*this); }

    int channelID() const { return m_channelID; }
    void setChannelID(int v) { m_channelID = v; }

protected:
    explicit DeviceChannel(ItemType::Enum type);

private:
    int m_channelID = 0;
};

class View : public Item {
    Q_GADGET
    Q_PROPERTY(int viewType READ viewType WRITE setViewType)
public:
    View();
    View(const View &other);
    View &operator=(const View &other);
    Item *clone() const override { return new View(*this); }

    int viewType() const { return m_viewType; }
    void setViewType(int v) { m_viewType = v; }

private:
    int m_viewType = 0;
};

// One tile of a view: a channel of a device, the device held by value.
class ViewChannel : public DeviceChannel {
    Q_GADGET
    Q_PROPERTY(int position READ position WRITE setPosition)
    Q_PROPERTY(DeviceTree::Device device READ device WRITE setDevice)
public:
    ViewChannel();
    ViewChannel(const ViewChannel &other);
    ViewChannel &operator=(const ViewChannel &other);
    Item *clone() const override { return new ViewChannel(*this); }

    int position() const { return m_position; }
    void setPosition(int v) { m_position = v; }
    const Device &device() const { return m_device; }
    Device &device() { return m_device; }
    void setDevice(const Device &d) { m_device.copyFrom(d); }
    Q_INVOKABLE bool isSame(const DeviceTree::ViewChannel &other) const;

protected:
    explicit ViewChannel(ItemType::Enum type);

private:
    int m_position = 0;
    Device m_device;
};

// A tile of a map view: a marker on the map picture and its floating preview window.
class ViewChannelExt : public ViewChannel {
    Q_GADGET
    Q_PROPERTY(float x READ x WRITE setX)
    Q_PROPERTY(float y READ y WRITE setY)
    Q_PROPERTY(float videoWindowX READ videoWindowX WRITE setVideoWindowX)
    Q_PROPERTY(float videoWindowY READ videoWindowY WRITE setVideoWindowY)
    Q_PROPERTY(float videoWindowW READ videoWindowW WRITE setVideoWindowW)
    Q_PROPERTY(float videoWindowH READ videoWindowH WRITE setVideoWindowH)
    Q_PROPERTY(bool videoWindowVisible READ videoWindowVisible WRITE setVideoWindowVisible)
public:
    ViewChannelExt();
    ViewChannelExt(const ViewChannelExt &other);
    // Takes the tile and places it as a new one (random marker, no preview window).
    explicit ViewChannelExt(const ViewChannel &other);
    ViewChannelExt &operator=(const ViewChannelExt &other);
    Item *clone() const override { return new ViewChannelExt(*this); }

    float x() const { return m_x; }
    void setX(float v) { m_x = v; }
    float y() const { return m_y; }
    void setY(float v) { m_y = v; }
    float videoWindowX() const { return m_videoWindowX; }
    void setVideoWindowX(float v) { m_videoWindowX = v; }
    float videoWindowY() const { return m_videoWindowY; }
    void setVideoWindowY(float v) { m_videoWindowY = v; }
    float videoWindowW() const { return m_videoWindowW; }
    void setVideoWindowW(float v) { m_videoWindowW = v; }
    float videoWindowH() const { return m_videoWindowH; }
    void setVideoWindowH(float v) { m_videoWindowH = v; }
    bool videoWindowVisible() const { return m_videoWindowVisible; }
    void setVideoWindowVisible(bool v) { m_videoWindowVisible = v; }

private:
    void placeAtRandom();

    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_videoWindowX = -1.0f;
    float m_videoWindowY = -1.0f;
    float m_videoWindowW = -1.0f;
    float m_videoWindowH = -1.0f;
    bool m_videoWindowVisible = false;
};

// A new copy of a local item by its type; null for any other type.
Item *copyLocalItem(const Item *item);

// A new copy of item as class T, or null when item is no T.
template <typename T> Item *copyAs(const Item *item) {
    const T *typed = dynamic_cast<const T *>(item);
    return typed ? new T(*typed) : nullptr;
}

} // namespace DeviceTree

Q_DECLARE_METATYPE(DeviceTree::Item)
Q_DECLARE_METATYPE(DeviceTree::Folder)
Q_DECLARE_METATYPE(DeviceTree::Device)
Q_DECLARE_METATYPE(DeviceTree::View)
Q_DECLARE_METATYPE(DeviceTree::DeviceChannel)
Q_DECLARE_METATYPE(DeviceTree::ViewChannel)
