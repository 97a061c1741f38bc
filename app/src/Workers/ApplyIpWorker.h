#pragma once
// Gives a device found by LAN search the static address the user entered, then logs in
// at the new address and switches the device's DHCP off. Deletes itself when done.
#include "DeviceTree/DeviceTree_Items.h"

#include <QThread>

class DeviceController;

class ApplyIpWorker : public QThread {
    Q_OBJECT
public:
    // controller: whose applyIpFinished carries the result (the application's by default).
    explicit ApplyIpWorker(const DeviceTree::Device &device, DeviceController *controller = nullptr);
    ~ApplyIpWorker() override;

    // Pause between login attempts at the new address; tests shorten it.
    static void setRetryPauseMs(int ms);

signals:
    void applyIpFinished(bool success, QString messag);

protected:
    void run() override;

private:
    DeviceTree::Device device;
};
