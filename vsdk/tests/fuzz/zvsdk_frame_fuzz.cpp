// Any bytes as a ZV frame from the wire: the length check, then the conversion of
// the frames it lets through, whose payload is read to its last byte (ASan sees a
// payload that reaches past what came).
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    // The first byte picks the speed step and the play's last rate; the rest is the frame.
    const int step = int(data[0] % 9) - 4;
    uint32_t lastRate = data[0] >> 4;
    uint64_t clock = 0;
    const std::vector<uint8_t> frame(data + 1, data + size);
    const int length = int(frame.size());
    if (!ZvsdkInterface::frameFits(frame.data(), length))
        return 0;
    VSDK_FrameInfo info;
    ZvsdkInterface::fillFrameInfo(frame.data(), info, lastRate, clock, step);
    unsigned sum = 0;
    for (uint32_t i = 0; i < info.size; ++i)
        sum += info.data[i];
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
