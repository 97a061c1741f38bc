// The wizard's last step: the checked devices added to the device tree, and the final
// page's QR codes.
#include "Controllers/smartwizardcontroller.h"

#include "Controllers/swadddevicetotree.h"
#include "DeviceTree/DeviceTree_Manager.h"

#include <QtDebug>

void SmartWizardController::addDeviceToTree() {
    QVector<SmartWizardDeviceModelItem> devices;
    for (int row = 0; row < model->rowCount(); ++row) {
        const SmartWizardDeviceModelItem item = model->item(row);
        if (!item.checked)
            continue;
        // A recorder is added alone: with its cameras behind it.
        if (item.deviceType == 1) {
            devices = {item};
            break;
        }
        devices.append(item);
    }
    startJob([this, devices] { addDeviceToTreeThread(devices); });
    if (stages.qrCodes)
        stages.qrCodes->setDevices(devices);
}

void SmartWizardController::addDeviceToTreeThread(QVector<SmartWizardDeviceModelItem> devices) {
    // The tree is a GUI-thread object: each append is posted there, in list order, and
    // its addNewDevice follows it at once.
    for (const SmartWizardDeviceModelItem &record : devices) {
        QMetaObject::invokeMethod(
            this,
            [this, record] {
                if (!stages.tree) {
                    qWarning() << "No device tree to add the wizard's devices to";
                    return;
                }
                DeviceTree::Manager &tree = *stages.tree;
                DeviceTree::Device device = tree.createDevice();
                device.setUdid(DeviceTree::UDID::Enum(record.udid));
                device.setDeviceType(record.deviceType == 1 ? DeviceTree::DeviceType::DVR
                                     : (record.deviceType >= 2 && record.deviceType <= 4)
                                         ? DeviceTree::DeviceType::IPC
                                         : DeviceTree::DeviceType::Unknown);
                device.setConnectionType(DeviceTree::ConnectionType::IP);
                device.setAddress(record.ip);
                device.setMediaPort(record.port);
                device.setLogin(record.login);
                device.setPassword(record.password);
                device.setModified(false);
                const QModelIndex index = tree.getDeviceTreeModel()->appendDevice(device, QModelIndex());
                emit addNewDevice(index);
            },
            Qt::QueuedConnection);
    }
}
