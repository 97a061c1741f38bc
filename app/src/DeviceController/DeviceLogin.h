#pragma once
// The VSDK login record of a tree device, shared by every code that logs in to one (the
// device worker, the address job, the camera managers, the video maps).
#include "DeviceTree/DeviceTree_Items.h"
#include "vsdk/api/VSDK_types.h"

#include <QString>

#include <cstdint>

// The login record's connection text: the bare address for a port below 1.
QString connectionText(const QString &address, int mediaPort);
// The login record of a tree device: its SDK type, address and port, credentials.
VSDK_LoginInfo deviceLoginInfo(const DeviceTree::Device &device, uint8_t extraConnection);
