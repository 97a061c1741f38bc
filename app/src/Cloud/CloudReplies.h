#pragma once
// The readers of the cloud's reply JSON, apart from the transport so they can be
// tested and fuzzed alone. Each reads members in the order the cloud client
// documents and throws ReadError at the first member missing or of the wrong kind;
// what was written before the failure stays written (lists are only appended to).
#include "vsdk/api/ApiCloud.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Cloud {

// "short_token", "short_token_valid_till", "long_token", "long_token_valid_till".
void readLoginReply(const nlohmann::json &reply, VSDK_CLOUD_tokenInfo &out);
// "short_token", "short_token_valid_till".
void readShortToken(const nlohmann::json &reply, VSDK_CLOUD_tokenInfo &out);
// "server_addr", "server_port"; out is written only when both were read.
void readAccessReply(const nlohmann::json &reply, CloudAccessReply &out);
// The nine probe members; out is written only when all were read.
void readProbeReply(const nlohmann::json &reply, VSDK_GeneralDeviceInfo &out);
void readDeviceList(const nlohmann::json &reply, VSDK_CLOUD_userDeviceList &out);
// "data"[]."v", appended.
void readTimeline(const nlohmann::json &reply, std::vector<int32_t> &out);
// "data"[] as fragments, appended.
void readFragments(const nlohmann::json &reply, std::vector<CloudVideoFragment> &out);
// The first entry of the firmware server's array.
void readFirmwareInfo(const nlohmann::json &reply, VSDK_FirmwareVersionInfo &out);

// The version text cut from the firmware file name at the end of a URL.
std::string splitVersion(const std::string &url);

} // namespace Cloud
