// The real channel classes' data paths on device bytes: the face monitor channel
// reassembling frames (0xF1 opens a record, 0xFD continues it) and the upgrade
// channel reading its replies. The input is a run of frames, each a 20-byte header
// from the input and as many body bytes as it announces (or as remain); the first
// byte picks the channel. Every record handed on is read through.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/proto/frame_header.h"
#include "core/session/channels.h"

namespace {

volatile uint8_t g_sink = 0;

int32_t OnRecord(CDvrChannel *, char *data, int32_t length, void *, void *) {
    if (length < 0 || uint32_t(length) > CDvrFaceMonitorChannel::kBufferSize)
        std::abort();
    uint8_t s = 0;
    for (int32_t i = 0; i < length; ++i)
        s ^= uint8_t(data[i]);
    g_sink = s;
    return 1;
}

int32_t OnProgress(CDvrChannel *, int32_t total, int32_t done, int32_t state, void *) {
    g_sink = uint8_t(total ^ done ^ state);
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const bool monitor = data[0] % 2 == 0;
    // One channel of each for the run: the monitor's 2 MB buffer is made once, as a
    // session makes it once per channel. A frame marked 0xF1 starts afresh.
    static CDvrFaceMonitorChannel &faces = *[] {
        ShortOpenInfo info;
        info.callback = &OnRecord;
        return new CDvrFaceMonitorChannel(nullptr, kChannelFaceMonitor, info);
    }();
    static CDvrUpgradeChannel &firmware = *[] {
        UpgradeOpenInfo upgrade;
        upgrade.upgradeCallback = &OnProgress;
        return new CDvrUpgradeChannel(nullptr, kChannelUpgrade, upgrade);
    }();
    size_t at = 1;
    while (at < size) {
        const size_t head = std::min(size - at, size_t(OptrinetFrameHeader::kSize));
        std::vector<char> frame(OptrinetFrameHeader::kSize, '\0');
        std::memcpy(frame.data(), data + at, head);
        at += head;
        uint32_t announced;
        std::memcpy(&announced, frame.data() + 16, 4);
        const size_t body = std::min(size - at, size_t(announced));
        frame.insert(frame.end(), data + at, data + at + body);
        at += body;
        if (monitor) {
            faces.OnData(frame.data(), int32_t(frame.size()));
        } else {
            frame.push_back('\0');
            firmware.OnData(frame.data() + OptrinetFrameHeader::kSize, int32_t(body));
        }
    }
    return 0;
}
