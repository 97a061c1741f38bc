// The layer's parsers of outside text: face-terminal person replies, connection
// strings, hardware ids, IPv4 texts and Base64.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/debug_output.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/util/person_json.h"
#include "vsdk/util/vsdk_utils.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    platform::setTraceSink([](const std::string &) {});
    platform::setDebugSink([](const std::string &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    vsdk::personFromJson(text);
    VSDK_LoginInfo info;
    info.connectStr = text;
    SdkIntegrator::prepareLoginInfo(info);
    if (vsdk::isHardwareId(text)) {
        try {
            vsdk::hwidToNumber(text);
        } catch (const std::exception &) {
        }
    }
    uint8_t ip[4] = {};
    vsdk::parseIpv4Bytes(ip, text.c_str());
    vsdk::base64Decode(text);
    vsdk::splitMacText(text);
    vsdk::isEarlierDateTime(text, text);
    return 0;
}
