/*
 * Builds the VSDK login record from a tree device, joining address and port into one connection
 * string.
 */
#include "DeviceController/DeviceLogin.h"

QString connectionText(const QString &address, int mediaPort) {
    return mediaPort < 1 ? address : address + QLatin1Char(':') + QString::number(mediaPort);
}

VSDK_LoginInfo deviceLoginInfo(const DeviceTree::Device &device, uint8_t extraConnection) {
    VSDK_LoginInfo info;
    info.loginId = 0;
    info.sdkType = static_cast<uint32_t>(device.udid());
    info.connectStr = connectionText(device.address(), device.mediaPort()).toStdString();
    info.userName = device.login().toStdString();
    info.password = device.password().toStdString();
    info.extraConnection = extraConnection;
    return info;
}
