// The ZV backend's smart reports as the alarm subscription delivers them: the
// binary face and object report (type 0) first of all, the JSON faces and objects
// (types 1 and 2) and the counting report (type 5), chosen by the first byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    platform::setTraceSink([](const std::string &) {});
    platform::setDebugSink([](const std::string &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    static const uint8_t types[] = {0, 0, 0, 0, 0, 1, 2, 5};
    const uint8_t head[8] = {types[data[0] & 7], uint8_t(data[0] >> 3), 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> report(data + 1, data + size);
    ZvsdkInterface::alarmRequestInfoDataCallback(report.empty() ? nullptr : report.data(),
                                                 unsigned(report.size()), head, nullptr);
    ZvsdkInterface::parseSmartReport(report.data(), report.size(), nullptr);
    return 0;
}
