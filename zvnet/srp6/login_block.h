#pragma once
// The media-port login request and the login main codes.
#include <cstdint>
#include <string>

namespace zvnet {

constexpr uint32_t kLoginBlockShort = 96;
constexpr uint32_t kLoginBlockLong = 368;
constexpr uint16_t kAckSrpDemanded = 10000;
// The two capital letters at bytes 6-7 of the device information block by which a
// device of our family is recognised.
constexpr char kMakerMark[2] = {'Z', 'V'};
constexpr uint32_t kDeviceInfoMax = 2048;

uint16_t LoginMainForOemType(int oem_type);
bool IsLoginMain(uint16_t main);

// Whole message (header and payload) of 96 bytes, or 368 with the login extension.
// seq is left 0: the packer fills it.
std::string BuildLoginBlock(uint32_t login_value, int oem_type, uint8_t option_byte, const std::string &user,
                            const std::string &password, bool long_form);

} // namespace zvnet
