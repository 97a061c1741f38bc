// Any discovery answer a device may send, through the comma repair and the reader.
#include "platform/debug_output.h"
#include "vsdk/search/SdkSearchWorker.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = [] {
        platform::setDebugSink([](const std::string &) {});
        return true;
    }();
    (void)quiet;
    VSDK_Search_DeviceInfo device;
    VSDK_Result result;
    SdkSearchWorker::parseDeviceJSON(std::string(reinterpret_cast<const char *>(data), size), device,
                                     &result);
    return 0;
}
