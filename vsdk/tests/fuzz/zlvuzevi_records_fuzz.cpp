// Any bytes as the zlvuzevi records the backend reads: the record-search entries
// (with the device's own count), the disk state, a channel's record configuration,
// the device information and the frame parameters. The library hands whole
// records; what the device put inside them must never lead a read past the record
// (ASan sees one that does).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/debug_output.h"
#include "vsdk/zlvuzevi/ZlvuzeviInterface.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    platform::setTraceSink([](const std::string &) {});
    platform::setDebugSink([](const std::string &) {});
    return 0;
}

namespace {

// A record of size bytes with the input copied in (what fits).
std::vector<uint8_t> record(size_t size, const uint8_t *data, size_t length) {
    std::vector<uint8_t> r(size, 0);
    if (length)
        std::memcpy(r.data(), data, length < size ? length : size);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t kind = data[0] % 5;
    ++data;
    --size;
    volatile size_t sink = 0;
    switch (kind) {
    case 0: {
        int32_t count = 0;
        if (size >= 4)
            std::memcpy(&count, data, 4);
        const auto entries =
            record(static_cast<size_t>(ZlvuzeviInterface::kMaxRecordEntries) * ZLNET_RECORD_ENTRY_SIZE,
                   data + (size >= 4 ? 4 : size), size >= 4 ? size - 4 : 0);
        sink = ZlvuzeviInterface::recordsOf(entries.data(), count).size();
        break;
    }
    case 1: {
        const auto state = record(ZlvuzeviInterface::kDeviceStateSize, data, size);
        sink = ZlvuzeviInterface::storageEntriesOf(state.data()).size();
        break;
    }
    case 2: {
        auto config = record(1184, data, size);
        VSDK_ChannelRecordSettings settings = ZlvuzeviInterface::recordSettingsOf(config.data());
        ZlvuzeviInterface::putRecordSettings(config.data(), settings);
        sink = settings.weekSchedule.size();
        break;
    }
    case 3: {
        const auto block = record(ZlvuzeviInterface::kDeviceInfoSize, data, size);
        DeviceInfo info;
        ZlvuzeviInterface::fillDeviceInfo(info, block.data());
        sink = info.versionText.size();
        break;
    }
    default: {
        const auto param = record(ZLNET_FRAME_PARAM_SIZE, data, size);
        VSDK_FrameInfo frame;
        uint32_t lastRate = size > 0 ? data[0] : 0;
        uint64_t clock = 0;
        ZlvuzeviInterface::convertVideo(param.data(), frame, lastRate, clock,
                                        size > 1 ? int(data[1] % 9) - 4 : 0);
        ZlvuzeviInterface::convertAudio(param.data(), frame, clock);
        sink = static_cast<size_t>(frame.frameRate);
        break;
    }
    }
    (void)sink;
    return 0;
}
