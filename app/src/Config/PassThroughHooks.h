#pragma once
// Stand-ins for the array owners that are not built yet: they keep the arrays as
// they were read, so they reach the next save unchanged.
#include "Config/ConfigHooks.h"

class PassThroughDeviceTree : public DeviceTreeHooks {
public:
    explicit PassThroughDeviceTree(DevicePickerHooks &config) : config(config) {}
    bool loadFromJson(const QJsonArray &tree, int keep) override;
    void saveToJson(QJsonArray &out) override;
    bool importFromString(const QString &text) override;
    const QJsonArray &items() const { return tree; }

private:
    DevicePickerHooks &config;
    QJsonArray tree;
};

class PassThroughCloudAccounts : public CloudAccountsHooks {
public:
    bool load(const QJsonArray &accounts) override;
    void save(QJsonArray &out) override;
    bool initCloudDeviceTree(int) override { return false; }

private:
    QJsonArray accounts;
};

class PassThroughVideoWindows : public VideoWindowsHooks {
public:
    bool load(const QJsonArray &windows) override {
        this->windows = windows;
        return true;
    }
    QJsonArray save() override { return windows; }

private:
    QJsonArray windows;
};

class PassThroughConfigHost : public ConfigHost {
public:
    // config: the configuration whose device picker a fresh tree resets (Config).
    explicit PassThroughConfigHost(DevicePickerHooks &config) : tree(config) {}
    QString defaultSnapshotsDirPath() const override;
    bool isBuild64Bit() const override;
    DeviceTreeHooks &deviceTree() override { return tree; }
    CloudAccountsHooks &cloudAccounts() override { return accounts; }
    VideoWindowsHooks &videoWindows() override { return windows; }

private:
    PassThroughDeviceTree tree;
    PassThroughCloudAccounts accounts;
    PassThroughVideoWindows windows;
};
