/*
 * Implements the tree's nodes: ownership of children, rows, paths, text form and copying. A parent
 * owns its children and keeps each one's row equal to its index in the list. A copy is not put
 * into the tree, but remembers the row and parent of its source, so parent() and the paths still
 * work on values handed out by a model. Subclasses copy in three parts, the Item fields, their own
 * fields and the children, and copyLocalItem picks the class for each child of a local item.
 */
#include "DeviceTree/DeviceTree_Items.h"

#include <QRandomGenerator64>
#include <QStringList>

#include <typeinfo>
#include <utility>

namespace DeviceTree {

// ---- Item -----------------------------------------------------------------------------

Item::Item() = default;

Item::Item(ItemType::Enum type) : m_type(type) {}

// Children are cloned through the virtual clone(), so each copy keeps its class. The new item is a
// child of nobody, but it remembers where other stood.
Item::Item(const Item &other)
    : m_type(other.m_type), m_highlighted(other.m_highlighted), m_altHighlighted(other.m_altHighlighted),
      m_expanded(other.m_expanded), m_checked(other.m_checked), m_enabled(other.m_enabled),
      m_name(other.m_name) {
    copyPlace(other, false);
    for (const Item *child : other.m_children)
        appendChild(child->clone());
}

// A real parent wins over a remembered one. The remembered one is held weakly, so once that item
// is gone the result is null and not a dangling pointer.
Item *Item::parent() const {
    if (m_parent)
        return m_parent;
    const std::shared_ptr<Item *> source = m_placeParent.lock();
    return source ? *source : nullptr;
}

// Made on first use, so items that are never copied from pay nothing. It holds a pointer to this
// item but does not own the item; its end is what tells the copies that the item is gone.
const std::shared_ptr<Item *> &Item::anchor() const {
    if (!m_anchor)
        m_anchor = std::make_shared<Item *>(const_cast<Item *>(this));
    return m_anchor;
}

// Makes a loose item remember the place of other. With onlyWhenPlaced set, a source without a
// parent changes nothing; otherwise it wipes the remembered parent and its row is taken over.
void Item::copyPlace(const Item &other, bool onlyWhenPlaced) {
    if (m_parent)
        return; // a node of a tree keeps its place whatever the value says
    Item *const source = other.parent();
    if (onlyWhenPlaced && !source)
        return;
    m_row = other.m_row;
    m_placeParent.reset();
    // Points at the parent of other, not at other itself, so the copy acts like a sibling in the
    // same row.
    if (source)
        m_placeParent = source->anchor();
}

Item &Item::operator=(const Item &other) {
    if (this != &other)
        assignItem(other, [](const Item *child) { return child->clone(); });
    return *this;
}

// Replaces everything but the item's own place in a tree. The children of other are copied first,
// because other may sit below this item and be deleted by clear(). A child for which copyChild
// gives null is left out.
void Item::assignItem(const Item &other, Item *(*copyChild)(const Item *)) {
    QList<Item *> copies;
    for (const Item *child : other.m_children)
        if (Item *copy = copyChild(child))
            copies.append(copy);
    // A plain Item carries any type; an item of a subclass only takes the type of an item
    // of its own class (an invalid stand-in stays invalid).
    if (typeid(*this) == typeid(Item) || typeid(*this) == typeid(other))
        m_type = other.m_type;
    copyPlace(other, false);
    m_highlighted = other.m_highlighted;
    m_altHighlighted = other.m_altHighlighted;
    m_expanded = other.m_expanded;
    m_checked = other.m_checked;
    m_enabled = other.m_enabled;
    m_name = other.m_name;
    // From here on other may be gone (it lived below this item).
    clear();
    for (Item *copy : copies)
        appendChild(copy);
}

Item::~Item() {
    clear();
}

void Item::clear() {
    // The list is emptied before any child is deleted, so nobody can reach a half-deleted child
    // through this item.
    const QList<Item *> children = std::exchange(m_children, {});
    for (Item *child : children) {
        child->clear();
        delete child;
    }
}

// Leaves out the type, the expanded flag, the place and the children.
void Item::copyBaseValues(const Item &other) {
    m_name = other.m_name;
    m_highlighted = other.m_highlighted;
    m_altHighlighted = other.m_altHighlighted;
    m_checked = other.m_checked;
    m_enabled = other.m_enabled;
}

// The result is a plain Item with the type value of its source but not its class, and with no
// children or place. Its type alone is therefore no ground for a static cast.
Item Item::plainCopy() const {
    Item copy(m_type);
    copy.copyBaseValues(*this);
    return copy;
}

// The shared part of copying in the subclasses. The expanded flag and the children are left out,
// and an item of another class does not pass on its type. A source without a parent leaves the
// remembered place alone.
void Item::copyItemFields(const Item &other) {
    if (typeid(*this) == typeid(other))
        m_type = other.m_type;
    m_highlighted = other.m_highlighted;
    m_altHighlighted = other.m_altHighlighted;
    m_checked = other.m_checked;
    m_enabled = other.m_enabled;
    m_name = other.m_name;
    copyPlace(other, true);
}

// Adds to the children already here, so a caller that wants to replace them must clear first.
void Item::copyChildren(const Item &other, Item *(*copyChild)(const Item *)) {
    for (const Item *child : other.m_children) {
        if (Item *copy = copyChild(child))
            appendChild(copy);
    }
}

// Reads the name and the type key, which are the first two parts. With "|" as separator,
// "Lobby|Folder" makes a plain Item the folder Lobby, while a Device refuses it and stays
// unchanged. An unknown key counts as Unknown.
bool Item::fromString(const QString &text, const QString &separator) {
    const QStringList parts = text.split(separator, Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return false;
    const ItemType::Enum type = enumFromKey<ItemType::Enum>(parts.at(1));
    // The type of a subclass is its class: code that casts by type relies on it.
    if (typeid(*this) != typeid(Item) && type != m_type)
        return false;
    m_name = parts.at(0);
    m_type = type;
    return true;
}

// Nothing is escaped, so the separator must be a text that does not occur in the name.
QString Item::toString(const QString &separator) const {
    return m_name + separator + enumKey(m_type);
}

// Takes ownership. The child is not removed from an earlier parent, so it must be taken out there
// first, or two parents would delete it.
void Item::appendChild(Item *child) {
    if (!child)
        return;
    m_children.append(child);
    child->m_row = m_children.size() - 1;
    child->m_parent = this;
    // With a real parent, the remembered place has no more use.
    child->m_placeParent.reset();
}

void Item::insertChild(Item *child, int row) {
    if (!child)
        return;
    // A row outside the list means the end: with 3 children, both -1 and 3 append.
    if (row < 0 || row >= m_children.size()) {
        appendChild(child);
        return;
    }
    m_children.insert(row, child);
    // Renumbers the new child and those after it. Inserting at row 1 of 3 children moves the old
    // rows 1 and 2 to 2 and 3.
    updateRows(row);
    child->m_parent = this;
    child->m_placeParent.reset();
}

Item *Item::child(int row) const {
    if (row < 0 || row >= m_children.size())
        return nullptr;
    return m_children.at(row);
}

// Hands ownership to the caller, who must delete the item or give it to another parent. Row -1
// marks it as being in no list.
Item *Item::takeChild(int row) {
    if (row < 0 || row >= m_children.size())
        return nullptr;
    Item *taken = m_children.takeAt(row);
    updateRows(row);
    taken->m_row = -1;
    taken->m_parent = nullptr;
    return taken;
}

void Item::removeChild(int row) {
    if (row < 0 || row >= m_children.size())
        return;
    // Taken out first, so the list and the rows are right again before the item is deleted.
    Item *removed = takeChild(row);
    removed->clear();
    delete removed;
}

// Rows before from are still correct after a change at from, so they are not touched.
void Item::updateRows(int from) {
    for (int i = qMax(from, 0); i < m_children.size(); ++i)
        m_children.at(i)->m_row = i;
}

// An item is not its own descendant. The walk uses parent(), so a copy counts as being below the
// ancestors of its source.
bool Item::isDescendantOf(const Item *other) const {
    if (!other)
        return false;
    for (const Item *p = parent(); p; p = p->parent()) {
        if (p == other)
            return true;
    }
    return false;
}

// Each item hands its segment to its parent; the root's own name never shows.
QString Item::getPath() const {
    // A lone slash stands for an empty path. For Gate inside Site below the root, the text grows
    // from "/" to "/Gate" and then to "/Site/Gate". The root itself gives "/".
    QString tail = QStringLiteral("/");
    const Item *item = this;
    while (const Item *up = item->parent()) {
        QString segment = QLatin1Char('/') + item->m_name;
        if (tail != QLatin1String("/"))
            segment += tail;
        tail = segment;
        item = up;
    }
    return tail;
}

// Works like getPath(), with rows in place of names: row 0 below row 2 of the root gives "/2/0".
// Such a path is only right until a row before one of its steps is added or removed.
QString Item::getNumericPath() const {
    QString tail = QStringLiteral("/");
    const Item *item = this;
    while (const Item *up = item->parent()) {
        QString segment = QLatin1Char('/') + QString::number(item->m_row);
        if (tail != QLatin1String("/"))
            segment += tail;
        tail = segment;
        item = up;
    }
    return tail;
}

// ---- Root, Folder -----------------------------------------------------------------------

Root::Root() : Item(ItemType::Root) {}

Folder::Folder() : Item(ItemType::Folder) {}

Folder::Folder(const Folder &other) : Item(ItemType::Folder) {
    copyItemFields(other);
    copyChildren(other, copyLocalItem);
}

Folder &Folder::operator=(const Folder &other) {
    if (this != &other) {
        // Copied before clear(), as other may lie below this folder and would be deleted with the
        // children.
        Folder copy(other);
        clear();
        copyItemFields(copy);
        setExpanded(false);
        // Each take from the front hands over one child in order, and the emptied copy then has
        // nothing left to delete.
        while (copy.hasChildren())
            appendChild(copy.takeChild(0));
    }
    return *this;
}

// ---- Device -----------------------------------------------------------------------------

Device::Device() : Item(ItemType::Device) {}

Device::Device(const Device &other) : Item(ItemType::Device) {
    copyItemFields(other);
    copyDeviceFields(other);
    copyChildren(other, copyLocalItem);
}

// The fields first: other may be one of the children the assignment replaces.
Device &Device::operator=(const Device &other) {
    if (this != &other) {
        copyDeviceFields(other);
        assignItem(other, copyLocalItem);
    }
    return *this;
}

// Keeps this device's children and expanded flag, so it can refresh a device in place or fill one
// held by a tile.
void Device::copyFrom(const Device &other) {
    if (this == &other)
        return;
    copyItemFields(other);
    copyDeviceFields(other);
}

// The one field list behind the copy constructor, the assignment and copyFrom(). A new field has
// to be added here to survive a copy.
void Device::copyDeviceFields(const Device &other) {
    m_udid = other.m_udid;
    m_deviceType = other.m_deviceType;
    m_connectionType = other.m_connectionType;
    m_address = other.m_address;
    m_velmoranID = other.m_velmoranID;
    m_mediaPort = other.m_mediaPort;
    m_login = other.m_login;
    m_password = other.m_password;
    m_modified = other.m_modified;
    m_mask = other.m_mask;
    m_gateway = other.m_gateway;
    m_dns1 = other.m_dns1;
    m_dns2 = other.m_dns2;
    m_hwid = other.m_hwid;
    m_isVelmoranDevice = other.m_isVelmoranDevice;
    m_connValid = other.m_connValid;
    m_loginValid = other.m_loginValid;
    m_channelCount = other.m_channelCount;
}

// Compares how the devices are reached, not their names or logins. An undefined SDK type on either
// side matches any other, but device type and connection type must be equal.
bool Device::isSame(const Device &other) const {
    if (m_udid != UDID::UNDEFINED && other.m_udid != UDID::UNDEFINED && m_udid != other.m_udid)
        return false;
    if (m_deviceType != other.m_deviceType || m_connectionType != other.m_connectionType)
        return false;
    switch (m_connectionType) {
    case ConnectionType::IP:
    case ConnectionType::MAC:
        // Case and outer blanks do not count, so " CAM.local " equals "cam.local".
        if (m_address.toLower().trimmed() != other.m_address.toLower().trimmed())
            return false;
        // The port matters for IP only: the same address with ports 80 and 81 is two devices,
        // while for MAC the ports are ignored.
        return m_connectionType != ConnectionType::IP || m_mediaPort == other.m_mediaPort;
    case ConnectionType::PID:
        return m_velmoranID == other.m_velmoranID;
    // With an unknown connection type there is nothing to compare, so such a device does not even
    // match itself.
    default:
        return false;
    }
}

// The order of the parts is the format, and fromString() reads them by number. The hardware id is
// not written, and the password keeps its place as an empty part so that the later numbers stay
// the same.
QString Device::toString(const QString &separator) const {
    const auto flag = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    const QStringList parts{name(),
                            enumKey(type()),
                            enumKey(m_udid),
                            enumKey(m_deviceType),
                            enumKey(m_connectionType),
                            m_address,
                            m_velmoranID,
                            QString::number(m_mediaPort),
                            m_login,
                            QString(), // password: never written
                            flag(m_modified),
                            m_mask,
                            m_gateway,
                            m_dns1,
                            m_dns2,
                            flag(m_isVelmoranDevice),
                            flag(m_connValid),
                            flag(m_loginValid),
                            QString::number(m_channelCount)};
    return parts.join(separator);
}

// Reads the layout toString writes (19 parts), so the two agree.
bool Device::fromString(const QString &text, const QString &separator) {
    if (!Item::fromString(text, separator) || type() != ItemType::Device)
        return false;
    const QStringList parts = text.split(separator, Qt::KeepEmptyParts);
    if (parts.size() < 19)
        return false;
    // A part that is no number reads as 0, so a bad flag becomes false and a bad port 0.
    const auto number = [&parts](int i) { return parts.at(i).toInt(); };
    // From here on a key that is not known gives the value 0 and does not fail the read.
    m_udid = enumFromKey<UDID::Enum>(parts.at(2));
    m_deviceType = enumFromKey<DeviceType::Enum>(parts.at(3));
    m_connectionType = enumFromKey<ConnectionType::Enum>(parts.at(4));
    m_address = parts.at(5);
    m_velmoranID = parts.at(6);
    m_mediaPort = number(7);
    m_login = parts.at(8);
    // Text from toString() has this part empty, so reading it clears any password the device had.
    m_password = parts.at(9);
    m_modified = number(10) != 0;
    m_mask = parts.at(11);
    m_gateway = parts.at(12);
    m_dns1 = parts.at(13);
    m_dns2 = parts.at(14);
    m_isVelmoranDevice = number(15) != 0;
    m_connValid = number(16) != 0;
    m_loginValid = number(17) != 0;
    m_channelCount = number(18);
    return true;
}

// ---- DeviceChannel, View ----------------------------------------------------------------

DeviceChannel::DeviceChannel() : Item(ItemType::DeviceChannel) {}

// Lets ViewChannel and ViewChannelExt pass their own type up.
DeviceChannel::DeviceChannel(ItemType::Enum type) : Item(type) {}

// Only the fields are copied; children of a channel, if there are any, are not.
DeviceChannel::DeviceChannel(const DeviceChannel &other) : Item(ItemType::DeviceChannel) {
    copyItemFields(other);
    m_channelID = other.m_channelID;
}

DeviceChannel &DeviceChannel::operator=(const DeviceChannel &other) {
    if (this != &other) {
        copyItemFields(other);
        m_channelID = other.m_channelID;
    }
    return *this;
}

View::View() : Item(ItemType::View) {}

View::View(const View &other) : Item(ItemType::View) {
    copyItemFields(other);
    m_viewType = other.m_viewType;
    copyChildren(other, copyLocalItem);
}

View &View::operator=(const View &other) {
    if (this != &other) {
        // The same order as for folders: copy first, then clear, as other may be inside this view.
        View copy(other);
        clear();
        copyItemFields(copy);
        setExpanded(false);
        m_viewType = copy.m_viewType;
        while (copy.hasChildren())
            appendChild(copy.takeChild(0));
    }
    return *this;
}

// ---- ViewChannel, ViewChannelExt --------------------------------------------------------

ViewChannel::ViewChannel() : DeviceChannel(ItemType::ViewChannel) {}

ViewChannel::ViewChannel(ItemType::Enum type) : DeviceChannel(type) {}

ViewChannel::ViewChannel(const ViewChannel &other) : DeviceChannel(ItemType::ViewChannel) {
    // Reuses the base assignment for the Item fields and the channel id. If other is really a
    // subclass object, the type still stays ViewChannel, because the classes differ.
    DeviceChannel::operator=(other);
    m_position = other.m_position;
    m_device.copyFrom(other.m_device);
}

ViewChannel &ViewChannel::operator=(const ViewChannel &other) {
    if (this != &other) {
        DeviceChannel::operator=(other);
        m_position = other.m_position;
        m_device.copyFrom(other.m_device);
    }
    return *this;
}

// Two tiles match when they show the same channel of the same device; their position in the view
// does not count.
bool ViewChannel::isSame(const ViewChannel &other) const {
    return channelID() == other.channelID() && m_device.isSame(other.m_device);
}

ViewChannelExt::ViewChannelExt() : ViewChannel(ItemType::ViewChannelExt) {
    placeAtRandom();
}

// Takes over the place of other through the assignment, so no new random one is drawn.
ViewChannelExt::ViewChannelExt(const ViewChannelExt &other) : ViewChannel(ItemType::ViewChannelExt) {
    *this = other;
}

// Extends a plain tile. The type stays ViewChannelExt, since copyItemFields() takes a type only
// from an item of the same class.
ViewChannelExt::ViewChannelExt(const ViewChannel &other) : ViewChannel(ItemType::ViewChannelExt) {
    ViewChannel::operator=(other);
    placeAtRandom();
    // A new tile has no video window yet, so the rectangle is set to -1 and hidden instead of
    // being left at a size that looks real.
    m_videoWindowX = m_videoWindowY = m_videoWindowW = m_videoWindowH = -1.0f;
    m_videoWindowVisible = false;
}

ViewChannelExt &ViewChannelExt::operator=(const ViewChannelExt &other) {
    if (this != &other) {
        ViewChannel::operator=(other);
        m_x = other.m_x;
        m_y = other.m_y;
        m_videoWindowX = other.m_videoWindowX;
        m_videoWindowY = other.m_videoWindowY;
        m_videoWindowW = other.m_videoWindowW;
        m_videoWindowH = other.m_videoWindowH;
        m_videoWindowVisible = other.m_videoWindowVisible;
    }
    return *this;
}

// One 32-bit draw each of the global 64-bit generator, scaled by 2^-32.
void ViewChannelExt::placeAtRandom() {
    // Brings a draw into the range 0 to 1: 2147483648 gives 0.5. The highest draws round up to 1
    // as floats, so 1 itself can occur.
    constexpr float scale = 1.0f / 4294967296.0f;
    // The base pointer type matters: generate() is not virtual, and the one of QRandomGenerator
    // returns 32 bits. Through a QRandomGenerator64 pointer it would return 64 bits, and the scale
    // would no longer fit.
    QRandomGenerator *generator = QRandomGenerator64::global();
    m_x = static_cast<float>(generator->generate()) * scale;
    m_y = static_cast<float>(generator->generate()) * scale;
}

// ---- copies by type ---------------------------------------------------------------------

Item *copyLocalItem(const Item *item) {
    if (!item)
        return nullptr;
    // Checked casts: a plain Item may carry any type value.
    switch (item->type()) {
    case ItemType::Folder:
        return copyAs<Folder>(item);
    case ItemType::Device:
        return copyAs<Device>(item);
    case ItemType::View:
        return copyAs<View>(item);
    case ItemType::DeviceChannel:
        return copyAs<DeviceChannel>(item);
    case ItemType::ViewChannel:
        return copyAs<ViewChannel>(item);
    case ItemType::ViewChannelExt:
        return copyAs<ViewChannelExt>(item);
    // Roots and cloud items end here; copyChildren() and assignItem() skip the null, so such a
    // child is missing from the copy.
    default:
        return nullptr;
    }
}

} // namespace DeviceTree
