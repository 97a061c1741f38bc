/*
 * Declares the items of a cloud account's tree and the camera record that a device carries.
 * Folders, devices, views and tiles derive from Item, which holds the children, name and state
 * flags, while each class adds its own fields and overrides clone() so that a deep copy keeps the
 * class. Devices and views can be built straight from VSDK records. The gadget properties and
 * metatype declarations let the values travel through QVariant and be read from QML.
 */
#pragma once

#include "DeviceTree/DeviceTree_Items.h"
#include "vsdk/api/vsdk_cloud_types.h"

#include <vector>

namespace DeviceTree {

// One camera of a cloud device; an entry of the device's list, not a tree item.
class CloudCamera {
    // A gadget has properties but no signals, so a change to a member notifies nobody.
    Q_GADGET
    Q_PROPERTY(quint64 cameraId MEMBER cameraId)
    Q_PROPERTY(quint32 cameraChannel MEMBER cameraChannel)
    Q_PROPERTY(QString cameraName MEMBER cameraName)
    Q_PROPERTY(bool isActive MEMBER isActive)
    Q_PROPERTY(bool isArmed MEMBER isArmed)
    Q_PROPERTY(bool hasCloudRecording MEMBER hasCloudRecording)
    Q_PROPERTY(bool hasCloudStreaming MEMBER hasCloudStreaming)
    Q_PROPERTY(bool hasCloudSnapshots MEMBER hasCloudSnapshots)
    Q_PROPERTY(bool usesHLS MEMBER usesHLS)
public:
    CloudCamera() = default;
    explicit CloudCamera(const VSDK_CLOUD_camera &camera);

    // Holds the signed 32-bit cloud id widened to 64 bits, so a negative id shows as a very large
    // number.
    quint64 cameraId = 0;
    quint32 cameraChannel = 0;
    QString cameraName;
    bool isActive = false;
    bool isArmed = false;
    bool hasCloudRecording = false;
    bool hasCloudStreaming = false;
    bool hasCloudSnapshots = false;
    bool usesHLS = false;
};

// Root of a cloud account's tree. Copies are deep, like Root's.
class CloudRoot : public Item {
public:
    CloudRoot();
    CloudRoot(const CloudRoot &other) = default;
    // The default is enough here, since the class adds no fields. Item's assignment clones each
    // child through clone(), so every child keeps its class.
    CloudRoot &operator=(const CloudRoot &other) = default;
    Item *clone() const override { return new CloudRoot(*this); }
};

// A camera group of the account.
class CloudFolder : public Item {
    Q_GADGET
public:
    CloudFolder();
    CloudFolder(const CloudFolder &other);
    // Replaces fields and children and leaves the folder collapsed, whatever the state of other.
    // CloudDevice differs: its assignment takes over the expanded flag.
    CloudFolder &operator=(const CloudFolder &other);
    Item *clone() const override { return new CloudFolder(*this); }

    qint64 id() const { return m_id; }
    void setId(qint64 id) { m_id = id; }

private:
    // Not part of the Item fields, so the copy constructor and the assignment each have to copy it
    // themselves.
    qint64 m_id = 0;
};

// A device registered with the cloud account. It appears in the tree as an item and also inside a
// CloudViewChannel as a plain value, which is why it has both a full assignment and copyFrom().
class CloudDevice : public Item {
    Q_GADGET
    Q_PROPERTY(DeviceTree::UDID::Enum udid READ udid WRITE setUdid)
    Q_PROPERTY(DeviceTree::DeviceType::Enum deviceType READ deviceType WRITE setDeviceType)
    Q_PROPERTY(QString connectionString READ connectionString WRITE setConnectionString)
    Q_PROPERTY(QString login READ login WRITE setLogin)
    Q_PROPERTY(QString password READ password WRITE setPassword)
    Q_PROPERTY(QString deviceTZname READ deviceTZname WRITE setDeviceTZname)
    Q_PROPERTY(int deviceTimezone READ deviceTimezone WRITE setDeviceTimezone)
    Q_PROPERTY(bool isOnline READ isOnline WRITE setIsOnline)
    Q_PROPERTY(bool isCredentialsValid READ isCredentialsValid WRITE setIsCredentialsValid)
    Q_PROPERTY(int channelCount READ channelCount WRITE setChannelCount)
public:
    CloudDevice();
    CloudDevice(const CloudDevice &other);
    explicit CloudDevice(const VSDK_CLOUD_userDevice &record);
    // Every field, expanded included, and copies of other's children in place of ours.
    CloudDevice &operator=(const CloudDevice &other);
    Item *clone() const override { return new CloudDevice(*this); }

    // The Item fields but expanded and the children, then every cloud device field.
    void copyFrom(const CloudDevice &other);
    // Tells whether two entries mean the same device, not whether all their fields are equal.
    Q_INVOKABLE bool isSame(const DeviceTree::CloudDevice &other) const;

    UDID::Enum udid() const { return m_udid; }
    void setUdid(UDID::Enum v) { m_udid = v; }
    DeviceType::Enum deviceType() const { return m_deviceType; }
    void setDeviceType(DeviceType::Enum v) { m_deviceType = v; }
    QString connectionString() const { return m_connectionString; }
    void setConnectionString(const QString &v) { m_connectionString = v; }
    QString login() const { return m_login; }
    void setLogin(const QString &v) { m_login = v; }
    QString password() const { return m_password; }
    void setPassword(const QString &v) { m_password = v; }
    QString deviceTZname() const { return m_deviceTZname; }
    void setDeviceTZname(const QString &v) { m_deviceTZname = v; }
    int deviceTimezone() const { return m_deviceTimezone; }
    void setDeviceTimezone(int v) { m_deviceTimezone = v; }
    bool isOnline() const { return m_isOnline; }
    void setIsOnline(bool v) { m_isOnline = v; }
    bool isCredentialsValid() const { return m_isCredentialsValid; }
    void setIsCredentialsValid(bool v) { m_isCredentialsValid = v; }
    int channelCount() const { return m_channelCount; }
    void setChannelCount(int v) { m_channelCount = v; }
    // The reference points into this device and holds only until the device is destroyed;
    // setCameras() or an assignment changes the list behind it.
    const std::vector<CloudCamera> &cameras() const { return m_cameras; }
    void setCameras(const std::vector<CloudCamera> &cameras) { m_cameras = cameras; }

private:
    // The one list of fields shared by the copy constructor, the assignment and copyFrom(). A new
    // field must be added there, or copies silently keep their old or default value.
    void copyCloudDeviceFields(const CloudDevice &other);

    UDID::Enum m_udid = UDID::UNDEFINED;
    DeviceType::Enum m_deviceType = DeviceType::Unknown;
    // For a device built from a cloud record this is the MAC text of its hardware number.
    QString m_connectionString;
    QString m_login;
    QString m_password;
    QString m_deviceTZname;
    int m_deviceTimezone = 0;
    bool m_isOnline = false;
    bool m_isCredentialsValid = false;
    // Set on its own, with no tie to the size of m_cameras.
    int m_channelCount = 0;
    std::vector<CloudCamera> m_cameras;
};

// A view preset of the account; its children are CloudViewChannel tiles.
class CloudView : public Item {
    Q_GADGET
public:
    CloudView();
    CloudView(const CloudView &other);
    explicit CloudView(const VSDK_CLOUD_viewPreset &preset);
    // Like a folder, the view ends up collapsed and with copies of the tiles of other.
    CloudView &operator=(const CloudView &other);
    Item *clone() const override { return new CloudView(*this); }

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }

private:
    int m_id = 0;
};

// One tile of a cloud view, the device held by value.
class CloudViewChannel : public Item {
    Q_GADGET
public:
    CloudViewChannel();
    CloudViewChannel(const CloudViewChannel &other);
    CloudViewChannel &operator=(const CloudViewChannel &other);
    Item *clone() const override { return new CloudViewChannel(*this); }

    int position() const { return m_position; }
    void setPosition(int v) { m_position = v; }
    const CloudDevice &device() const { return m_device; }
    // Gives the held device itself, so changes through it alter the tile without any model signal.
    CloudDevice &device() { return m_device; }
    // Goes through copyFrom(), so children of d are not taken along.
    void setDevice(const CloudDevice &d) { m_device.copyFrom(d); }

private:
    int m_position = 0;
    // Belongs to the tile but is not one of its children, so walking the tree does not reach it.
    CloudDevice m_device;
};

// A new copy of a cloud item by its type; null for any other type.
Item *copyCloudItem(const Item *item);

} // namespace DeviceTree

// The macro has to stand outside the namespace, and the types need a public default constructor,
// copy constructor and destructor.
Q_DECLARE_METATYPE(DeviceTree::CloudCamera)
Q_DECLARE_METATYPE(DeviceTree::CloudFolder)
Q_DECLARE_METATYPE(DeviceTree::CloudDevice)
Q_DECLARE_METATYPE(DeviceTree::CloudView)
Q_DECLARE_METATYPE(DeviceTree::CloudViewChannel)
