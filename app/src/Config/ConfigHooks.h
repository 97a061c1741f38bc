#pragma once
// What the configuration file needs of the subsystems whose arrays it carries
// (device tree, cloud accounts, extra video windows) and of its host (the main
// controller). Their owners implement these; until they do, Config keeps the arrays
// unchanged (PassThroughConfigHost), so a save never drops what a load read.
#include <QJsonArray>
#include <QString>

class DeviceTreeHooks {
public:
    virtual ~DeviceTreeHooks() = default;
    // Rebuilds the local tree (keep 0 clears it first); sets the configuration's
    // devicePicker to -1 with devicePickerChanged(-1). True when the array was read.
    virtual bool loadFromJson(const QJsonArray &tree, int keep) = 0;
    // Appends the local tree, one object per top-level item.
    virtual void saveToJson(QJsonArray &out) = 0;
    // The same as loadFromJson for the older program's tree text.
    virtual bool importFromString(const QString &text) = 0;
};

class CloudAccountsHooks {
public:
    virtual ~CloudAccountsHooks() = default;
    virtual bool load(const QJsonArray &accounts) = 0;
    virtual void save(QJsonArray &out) = 0;
    virtual bool initCloudDeviceTree(int accountIndex) = 0;
};

class VideoWindowsHooks {
public:
    virtual ~VideoWindowsHooks() = default;
    virtual bool load(const QJsonArray &windows) = 0;
    virtual QJsonArray save() = 0;
};

// What the pass-through tree needs of the configuration (Config is one).
class DevicePickerHooks {
public:
    virtual ~DevicePickerHooks() = default;
    // devicePicker to -1 with devicePickerChanged(-1): a fresh tree has no device picked.
    virtual void resetDevicePicker() = 0;
};

class ConfigHost {
public:
    virtual ~ConfigHost() = default;
    virtual QString defaultSnapshotsDirPath() const = 0;
    virtual bool isBuild64Bit() const = 0;
    virtual DeviceTreeHooks &deviceTree() = 0;
    virtual CloudAccountsHooks &cloudAccounts() = 0;
    virtual VideoWindowsHooks &videoWindows() = 0;
};
