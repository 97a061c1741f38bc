// Random frames into the session's packet callback. The input is a run of frames:
// each a 20-byte header from the input and as many body bytes as it announces (or
// as remain). Sequences outside face-compare results are folded onto the few open
// search and configuration channels so the routes by sequence are reached. Every
// delivery must lie within the frame (or be the end mark or a whole record), and
// every byte handed over is touched so an overread shows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/proto/frame_header.h"
#include "core/session/device_dispatch.h"
#include "core/session/dvr_device.h"
#include "core/session/face_compare_assembly.h"

#include "../support/null_connection.h"

namespace {

using optrinettest::NullConnection;

const char *g_frame = nullptr;
int g_length = 0;
volatile uint8_t g_sink = 0;

void Touch(const char *data, int32_t length) {
    if (length == -1 && data == g_frame)
        return;
    if (length < 0)
        std::abort();
    const bool inFrame = data >= g_frame && data + length <= g_frame + g_length;
    if (!inFrame && size_t(length) != kFaceCompareRecordSize && length != 8 && length != 260)
        std::abort();
    uint8_t s = 0;
    for (int32_t i = 0; i < length; ++i)
        s ^= uint8_t(data[i]);
    g_sink = s;
}

struct Sink : CDvrChannel {
    FaceCompareAssembly assembly;
    Sink(int32_t type, int32_t n, int32_t seq, int32_t kind) : CDvrChannel(nullptr, type, n, seq, kind) {}
    int32_t OnData(char *d, int32_t n) override {
        Touch(d, n);
        return 0;
    }
    int32_t OnDataEx(char *d, int32_t n, int32_t) override {
        Touch(d, n);
        return 0;
    }
    FaceCompareAssembly *FaceCompareState() override {
        return GetType() == kChannelFaceCompare ? &assembly : nullptr;
    }
};

CDvrDevice *Session() {
    static CDvrDevice *device = [] {
        auto *d = new CDvrDevice(0, DeviceLoginInfo{}, std::make_unique<NullConnection>(), "127.0.0.1", "",
                                 34567, "admin", "pw", nullptr, nullptr, 0);
        const int32_t perSlot[] = {kChannelMedia,       kChannelDownload,    kChannelPlayback,
                                   kChannelFacePicture, kChannelFaceCompare, kChannelWbList,
                                   kChannelCarPlate,    kChannelFaceMonitor};
        for (int32_t type : perSlot)
            for (int32_t n = 0; n < 4; ++n)
                d->FileChannel(new Sink(type, n, 0, 0));
        for (int32_t type : {kChannelUpgrade, kChannelAlarm, kChannelControl, kChannelTransSerial,
                             kChannelTalk, kChannelUpload})
            d->FileChannel(new Sink(type, 0, 0, 0));
        for (int32_t seq = 0; seq < 4; ++seq) {
            d->FileChannel(new Sink(kChannelConfigSet, 0, seq, 0));
            for (int32_t kind : {0, 1, 5, 16, 17, 18, 20, 21})
                d->FileChannel(new Sink(kChannelSearch, 0, seq, kind));
        }
        return d;
    }();
    return device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CDvrDevice *device = Session();
    size_t at = 0;
    while (size - at >= OptrinetFrameHeader::kSize) {
        OptrinetFrameHeader h = OptrinetFrameHeader::Read(data + at);
        at += OptrinetFrameHeader::kSize;
        const size_t body = h.dataLength < size - at ? h.dataLength : size - at;
        h.dataLength = uint32_t(body);
        h.channel &= 3;
        if (h.messageId != 2128)
            h.sequence &= 3;
        // An exact-size copy: a read past the frame is caught.
        std::vector<char> frame(OptrinetFrameHeader::kSize + body);
        h.Write(reinterpret_cast<uint8_t *>(frame.data()));
        frame[0] = char(data[at - OptrinetFrameHeader::kSize]); // the flag byte as given
        if (body)
            std::memcpy(frame.data() + OptrinetFrameHeader::kSize, data + at, body);
        at += body;
        g_frame = frame.data();
        g_length = int(frame.size());
        const int r = DispatchDeviceMessage(0, 1, frame.data(), g_length, device);
        if (r != 1 && !(r == -1 && uint8_t(frame[0]) != 0xFF))
            std::abort();
    }
    return 0;
}
