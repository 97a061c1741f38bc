// The layer's parsers of outside text: face-terminal person replies, connection
// strings, hardware ids, IPv4 texts, Base64, and the Optrinet family's alarm and
// face-monitor records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/debug_output.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/qnsdk/qnsdk_records.h"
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
    // The Optrinet family's device records, as the library hands them over.
    if (const auto reading = vsdk::qnsdk::faceMonitorReadingOf(data, size))
        vsdk::qnsdk::temperatureEventOf(*reading);
    vsdk::qnsdk::alarmRecordOf(data, size);
    return 0;
}
