// Untrusted reply bodies of the cloud and the firmware server through every reader:
// the error code, the braced cut, the depth-limited parse and each member reader.
#include "Cloud/ApiInteraction.h"
#include "Cloud/CloudJson.h"
#include "Cloud/CloudReplies.h"

#include <cstdint>
#include <string>

// Only ReadError counts as a refusal of the input. Any other exception leaves the function and
// ends the fuzz run as a finding, and the calls outside a try block may not throw at all.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string body(reinterpret_cast<const char *>(data), size);
    (void)Cloud::ApiInteraction::getErrorCode(body);
    (void)Cloud::splitVersion(body);
    (void)Cloud::ApiInteraction::isPlainPath(body);
    nlohmann::json reply;
    try {
        // The braced part is tried first and the whole body second; when neither parses there is
        // nothing for the member readers, and the input ends here.
        reply = Cloud::parseJson(Cloud::ApiInteraction::extractJson(body));
    } catch (const Cloud::ReadError &) {
        try {
            reply = Cloud::parseJson(body);
        } catch (const Cloud::ReadError &) {
            return 0;
        }
    }
    (void)Cloud::ApiInteraction::readErrorCode(reply);
    // Each reader gets its own try, so a reply refused by one, say for a missing login member,
    // still reaches the others.
    const auto attempt = [&](auto read) {
        try {
            read();
        } catch (const Cloud::ReadError &) {
        }
    };
    VSDK_CLOUD_tokenInfo token;
    attempt([&] { Cloud::readLoginReply(reply, token); });
    CloudAccessReply access;
    attempt([&] { Cloud::readAccessReply(reply, access); });
    VSDK_GeneralDeviceInfo probe;
    attempt([&] { Cloud::readProbeReply(reply, probe); });
    VSDK_CLOUD_userDeviceList list;
    attempt([&] { Cloud::readDeviceList(reply, list); });
    std::vector<int32_t> timeline;
    attempt([&] { Cloud::readTimeline(reply, timeline); });
    std::vector<CloudVideoFragment> fragments;
    attempt([&] { Cloud::readFragments(reply, fragments); });
    VSDK_FirmwareVersionInfo firmware;
    attempt([&] { Cloud::readFirmwareInfo(reply, firmware); });
    return 0;
}
