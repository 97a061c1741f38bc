#pragma once

#include "vsdk/api/VSDK_types.h"

#include <functional>
#include <vector>

namespace DeviceTree {

// The VSDK calls the tree model makes to refresh a recorder's channels. A table of
// functions, so the model can be driven without a device; vsdk() gives the real ones.
struct DeviceSdk {
    std::function<bool(VSDK_LoginInfo *, VSDK_Result *)> login;
    std::function<bool(VSDK_LoginId, VSDK_Result *)> logout;
    std::function<bool(VSDK_LoginId, DeviceInfo *, VSDK_Result *)> getDeviceInfo;
    std::function<bool(VSDK_LoginId, std::vector<VSDK_ChannelInfo> *, VSDK_Result *)> getChannelsInfo;

    bool isComplete() const { return login && logout && getDeviceInfo && getChannelsInfo; }
    static DeviceSdk vsdk();
};

} // namespace DeviceTree
