/*
 * Serves the device list to QML, building each row's QR text on request from the device's type,
 * login, password and MAC address.
 */
#include "Controllers/swadddevicetotree.h"

int SwShowDeviceQrCode::rowCount(const QModelIndex &) const {
    return devices.size();
}

QVariant SwShowDeviceQrCode::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= devices.size())
        return {};
    if (role == QrCodeRole)
        return initQRCode(devices.at(index.row()));
    return QString();
}

QHash<int, QByteArray> SwShowDeviceQrCode::roleNames() const {
    return {{QrCodeRole, "qrCode"}};
}

QString SwShowDeviceQrCode::initQRCode(const SmartWizardDeviceModelItem &item) const {
    QString mac = item.mac;
    mac.remove(QLatin1Char(':'));
    // Type 2 with login u, password p and MAC aa:bb:cc gives 1;1;1;u;p;aabbcc; any other type
    // starts with 2;1;1; instead.
    return QLatin1String(item.deviceType == 2 ? "1;1;1;" : "2;1;1;") + item.login + QLatin1Char(';') +
           item.password + QLatin1Char(';') + mac;
}
