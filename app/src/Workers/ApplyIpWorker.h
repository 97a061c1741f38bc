#pragma once
// Gives a device found by LAN search the static address the user entered, then logs in
// at the new address and switches the device's DHCP off. Deletes itself when done.
#include "DeviceTree/DeviceTree_Items.h"

#include <QThread>

class ApplyIpWorker : public QThread {
    Q_OBJECT
public:
    explicit ApplyIpWorker(const DeviceTree::Device &device);
    ~ApplyIpWorker() override;

    // Pause between login attempts at the new address; tests shorten it.
    static void setRetryPauseMs(int ms);

signals:
    // Emitted on the job's thread: a receiver of another thread gets it queued.
    void applyIpFinished(bool success, QString messag);

protected:
    void run() override;

private:
    DeviceTree::Device device;
};
