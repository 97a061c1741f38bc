/*
 * Builds cloud tree items from VSDK records and copies them. A device or view made from its record
 * gets its texts decoded from UTF-8 and its cameras or tiles filled in. Copying carries the shared
 * Item part and the class's own fields, and for folders, devices and views also the children, with
 * copyCloudItem choosing the class of each child by its type. A parent owns the copies appended to
 * it.
 */
#include "DeviceTree/DeviceTree_CloudItems.h"

#include "Utils/Utils.h"

namespace DeviceTree {

namespace {
// The length is passed along, so the text does not depend on a closing zero byte.
QString utf8(const std::string &text) {
    return QString::fromUtf8(text.data(), int(text.size()));
}
} // namespace

// With the sign kept, an id of -1 becomes 18446744073709551615 and not 4294967295. Code that
// compares ids must widen its own in the same way.
CloudCamera::CloudCamera(const VSDK_CLOUD_camera &camera)
    // The cloud's id is a 32-bit signed number: widen it with its sign.
    : cameraId(static_cast<quint64>(static_cast<qint64>(static_cast<qint32>(camera.id)))),
      cameraChannel(static_cast<quint32>(camera.channel)), cameraName(utf8(camera.name)),
      isActive(camera.isActive), isArmed(camera.isArmed), hasCloudRecording(camera.hasCloudRecording),
      hasCloudStreaming(camera.hasCloudStreaming), hasCloudSnapshots(camera.hasCloudSnapshots),
      usesHLS(camera.usesHlsStorage) {}

CloudRoot::CloudRoot() : Item(ItemType::CloudRoot) {}

// ---- CloudFolder ------------------------------------------------------------------------

CloudFolder::CloudFolder() : Item(ItemType::CloudFolder) {}

// The expanded flag is left out, as copyItemFields does not carry it. Children for which
// copyCloudItem gives null are skipped.
CloudFolder::CloudFolder(const CloudFolder &other) : Item(ItemType::CloudFolder) {
    copyItemFields(other);
    m_id = other.m_id;
    copyChildren(other, copyCloudItem);
}

CloudFolder &CloudFolder::operator=(const CloudFolder &other) {
    if (this != &other) {
        // The copy comes before clear() because other may be a descendant of this folder, and
        // clear() would delete it. After this line only the copy is read.
        CloudFolder copy(other);
        clear();
        copyItemFields(copy);
        setExpanded(false);
        m_id = copy.m_id;
        // Moves the children over without cloning them again. The copy ends up empty, so its
        // destructor deletes none of them.
        while (copy.hasChildren())
            appendChild(copy.takeChild(0));
    }
    return *this;
}

// ---- CloudDevice ------------------------------------------------------------------------

CloudDevice::CloudDevice() : Item(ItemType::CloudDevice) {}

CloudDevice::CloudDevice(const CloudDevice &other) : Item(ItemType::CloudDevice) {
    copyItemFields(other);
    copyCloudDeviceFields(other);
    copyChildren(other, copyCloudItem);
}

CloudDevice::CloudDevice(const VSDK_CLOUD_userDevice &record) : Item(ItemType::CloudDevice) {
    setName(utf8(record.name));
    m_udid = static_cast<UDID::Enum>(record.udid);
    m_deviceType = static_cast<DeviceType::Enum>(record.type);
    // The hardware number is kept as text, and isSame() compares that text, so devices to be
    // compared need it in the same form.
    m_connectionString = Utils::numberToMac(static_cast<quint64>(record.hwid));
    m_login = utf8(record.login);
    m_password = utf8(record.password);
    m_deviceTZname = utf8(record.timezoneName);
    m_deviceTimezone = record.timezone;
    m_isOnline = record.isOnline;
    m_isCredentialsValid = record.isCredentialsValid;
    // Taken from the record as it stands, not counted from the cameras, so the two can differ.
    m_channelCount = record.channelCount;
    m_cameras.reserve(record.cameras.size());
    for (const VSDK_CLOUD_camera &camera : record.cameras)
        m_cameras.emplace_back(camera);
}

// The fields first: other may be one of the children the assignment replaces.
CloudDevice &CloudDevice::operator=(const CloudDevice &other) {
    if (this != &other) {
        copyCloudDeviceFields(other);
        assignItem(other, copyCloudItem);
    }
    return *this;
}

// Used where a device is held or inserted by value: the target keeps its own children and expanded
// flag.
void CloudDevice::copyFrom(const CloudDevice &other) {
    if (this == &other)
        return;
    copyItemFields(other);
    copyCloudDeviceFields(other);
}

void CloudDevice::copyCloudDeviceFields(const CloudDevice &other) {
    m_udid = other.m_udid;
    m_deviceType = other.m_deviceType;
    m_connectionString = other.m_connectionString;
    m_login = other.m_login;
    m_password = other.m_password;
    m_deviceTZname = other.m_deviceTZname;
    m_deviceTimezone = other.m_deviceTimezone;
    m_isOnline = other.m_isOnline;
    m_isCredentialsValid = other.m_isCredentialsValid;
    m_channelCount = other.m_channelCount;
    m_cameras = other.m_cameras;
}

// An undefined SDK type on either side matches any other, so only two known, different ones rule a
// match out. Type, connection string and time zone name must then be equal, with case counting.
// Name, login and password play no part.
bool CloudDevice::isSame(const CloudDevice &other) const {
    if (m_udid != UDID::UNDEFINED && other.m_udid != UDID::UNDEFINED && m_udid != other.m_udid)
        return false;
    return m_deviceType == other.m_deviceType && m_connectionString == other.m_connectionString &&
           m_deviceTZname == other.m_deviceTZname;
}

// ---- CloudView, CloudViewChannel --------------------------------------------------------

CloudView::CloudView() : Item(ItemType::CloudView) {}

CloudView::CloudView(const CloudView &other) : Item(ItemType::CloudView) {
    copyItemFields(other);
    m_id = other.m_id;
    copyChildren(other, copyCloudItem);
}

CloudView::CloudView(const VSDK_CLOUD_viewPreset &preset) : Item(ItemType::CloudView) {
    m_id = preset.id;
    setName(utf8(preset.name));
    for (const VSDK_CLOUD_viewPresetDevice &entry : preset.devices) {
        auto *tile = new CloudViewChannel;
        tile->setPosition(entry.cameraPosition);
        // The temporary device lives only for this call; the tile keeps its own copy of the
        // fields, the camera list included.
        tile->setDevice(CloudDevice(entry.device));
        appendChild(tile);
    }
}

CloudView &CloudView::operator=(const CloudView &other) {
    if (this != &other) {
        // As with folders, other may lie below this view, so it is copied before the children go.
        CloudView copy(other);
        clear();
        copyItemFields(copy);
        setExpanded(false);
        m_id = copy.m_id;
        while (copy.hasChildren())
            appendChild(copy.takeChild(0));
    }
    return *this;
}

CloudViewChannel::CloudViewChannel() : Item(ItemType::CloudViewChannel) {}

CloudViewChannel::CloudViewChannel(const CloudViewChannel &other) : Item(ItemType::CloudViewChannel) {
    copyItemFields(other);
    m_position = other.m_position;
    // Brings the device's fields but not its children.
    m_device.copyFrom(other.m_device);
}

CloudViewChannel &CloudViewChannel::operator=(const CloudViewChannel &other) {
    if (this != &other) {
        copyItemFields(other);
        m_position = other.m_position;
        m_device.copyFrom(other.m_device);
    }
    return *this;
}

Item *copyCloudItem(const Item *item) {
    if (!item)
        return nullptr;
    switch (item->type()) {
    case ItemType::CloudFolder:
        return copyAs<CloudFolder>(item);
    case ItemType::CloudDevice:
        return copyAs<CloudDevice>(item);
    case ItemType::CloudView:
        return copyAs<CloudView>(item);
    case ItemType::CloudViewChannel:
        return copyAs<CloudViewChannel>(item);
    // CloudRoot ends here too, so a root found among the children is dropped from a copy.
    default:
        return nullptr;
    }
}

} // namespace DeviceTree
