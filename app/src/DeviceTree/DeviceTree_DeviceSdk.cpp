/*
 * Fills the function table with the real VSDK calls, so that a table from vsdk() is complete.
 */
#include "DeviceTree/DeviceTree_DeviceSdk.h"

#include "vsdk/api/VSDK.h"

namespace DeviceTree {

DeviceSdk DeviceSdk::vsdk() {
    DeviceSdk sdk;
    sdk.login = &VSDK_login;
    sdk.logout = &VSDK_logout;
    sdk.getDeviceInfo = &VSDK_getDeviceInfo;
    sdk.getChannelsInfo = &VSDK_getChannelsInfo;
    return sdk;
}

} // namespace DeviceTree
