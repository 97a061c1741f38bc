// The ZV backend's readers of configuration pages: IP-channel and found-device
// elements, rights blocks and permission names, on bytes cut from the input.
// Elements are copied to buffers of exactly their page size, so a read past a
// field (a text without its zero byte) shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvsdk_params.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    platform::setTraceSink([](const std::string &) {});
    platform::setDebugSink([](const std::string &) {});
    return 0;
}

namespace {

std::vector<uint8_t> element(const uint8_t *data, size_t size, size_t width) {
    std::vector<uint8_t> e(width, 0);
    std::memcpy(e.data(), data, std::min(size, width));
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const int channels = data[0];
    data += 1;
    size -= 1;

    VSDK_DigitalChannelDecorderConfig config;
    VSDK_DigitalChannelSearch search;
    for (size_t at = 0; at < size && config.channels.size() < 64; at += vsdk::zv::kIpChannelSize) {
        ZvsdkInterface::collectDigitalChannel(element(data + at, size - at, vsdk::zv::kIpChannelSize).data(),
                                              &config);
        ZvsdkInterface::collectFoundDevice(element(data + at, size - at, vsdk::zv::kFoundDeviceSize).data(),
                                           &search);
    }

    const auto rights = element(data, size, 40);
    const std::vector<std::string> names = ZvsdkInterface::rightsToPermissionNames(rights.data(), channels);
    uint8_t block[40];
    ZvsdkInterface::permissionNamesToRights(names, block);

    // The input as newline-separated permission names.
    std::vector<std::string> typed;
    const char *p = reinterpret_cast<const char *>(data);
    size_t start = 0;
    for (size_t i = 0; i <= size && typed.size() < 256; ++i) {
        if (i == size || p[i] == '\n') {
            typed.emplace_back(p + start, i - start);
            start = i + 1;
        }
    }
    ZvsdkInterface::permissionNamesToRights(typed, block);
    return 0;
}
