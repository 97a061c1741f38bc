#pragma once
// The text by which the firmware server knows a device's firmware line.
#include <string>

#include "vsdk/api/VSDK_types.h"

namespace vsdk::firmware {

inline std::string firmwareCode(const VSDK_GeneralDeviceInfo &info) {
    if (!info.firmwareBoard.empty() && info.firmwareBoard[0] == 'U')
        return info.firmwareBoard;
    return "U." + std::to_string(info.udid) + ".B." + info.firmwareBoard + ".C." + info.cloudModuleName +
           ".S." + info.firmwareStamp;
}

} // namespace vsdk::firmware
