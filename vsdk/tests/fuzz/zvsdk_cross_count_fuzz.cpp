// The counting report of the ZV backend's smart reports: the first-record offset,
// the count and every record's size as the device gives them.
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
    std::vector<char> report(data, data + size);
    ZvsdkInterface::parseCrossCountReport(0, report.empty() ? nullptr : report.data(), int(report.size()), 0);
    return 0;
}
