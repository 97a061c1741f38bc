// Device bytes into the face records and the subscription pieces. The first input
// byte picks the reader: a compare result message (with work buffers), the Base64
// decoder, face picture pieces, or list answer frames (a run of 20-byte headers from
// the input, each with as many body bytes as it announces or as remain). Every byte
// a callback gets is touched so an overread shows; decoded lengths must fit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/conn/socket_interface.h"
#include "core/proto/frame_header.h"
#include "core/session/dvr_channel.h"
#include "mappings/face_records.h"
#include "streams/subscriptions.h"
#include "streams/wb_list.h"
#include "tests/commands/recording_connection.h"

namespace {

// Lends out four work buffers of kFacePictureWorkBuffer bytes and answers other indexes with null.
// The bytes are not initialized, and the one static instance keeps its buffers from input to
// input.
struct BufferConnection : optrinettest::RecordingConnection {
    std::unique_ptr<char[]> buffers[4];
    BufferConnection() {
        for (auto &b : buffers)
            b.reset(new char[kFacePictureWorkBuffer]);
    }
    char *GetBuffer(int i) override { return i >= 0 && i < 4 ? buffers[i].get() : nullptr; }
};

// Volatile, so the compiler has to keep the store and with it the loop in Touch that reads each
// byte.
volatile uint8_t g_sink = 0;

void Touch(const char *data, int32_t length) {
    if (length < 0 || (length > 0 && !data))
        std::abort();
    uint8_t s = 0;
    for (int32_t i = 0; i < length; ++i)
        s ^= uint8_t(data[i]);
    g_sink = s;
}

// The lengths 256 and 3072 are what a receiver may read from head and extension whatever the image
// length is, so shorter buffers show up here.
int32_t OnImage(int64_t, char *image, int32_t length, char *head, char *extension, void *) {
    Touch(image, length);
    Touch(head, 256);
    Touch(extension, 3072);
    return 0;
}

int32_t OnList(int64_t, char *data, int32_t length, char *record, void *) {
    Touch(data, length);
    Touch(record, 128);
    return 0;
}

int32_t OnManagement(int64_t, char *data, int32_t length, char *record, void *) {
    Touch(data, length);
    Touch(record, 2048);
    return 0;
}

struct Channel : CDvrChannel {
    Channel() : CDvrChannel(nullptr, kChannelWbList, 0) {}
};

// Built on the first call and kept for the whole run. The static pointer keeps it reachable, so it
// does not count as a leak, but anything the handlers store in it is still there for the next
// input.
DealSubscription &Subscription() {
    static DealSubscription *sub = [] {
        auto *s = new DealSubscription;
        static Channel channel;
        s->channel = &channel;
        s->handle = 1;
        s->starting = false;
        s->callbacks.push_back(DealCallback{reinterpret_cast<void *>(&OnList), nullptr});
        s->managementCallbacks.push_back(DealCallback{reinterpret_cast<void *>(&OnManagement), nullptr});
        return s;
    }();
    return *sub;
}

DealSubscription &PictureSubscription() {
    static DealSubscription *sub = [] {
        auto *s = new DealSubscription;
        s->handle = 1;
        s->starting = false;
        s->callbacks.push_back(DealCallback{reinterpret_cast<void *>(&OnImage), nullptr});
        return s;
    }();
    return *sub;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 4;
    const char *in = reinterpret_cast<const char *>(data + 1);
    const size_t n = size - 1;
    switch (mode) {
    case 0: {
        static BufferConnection connection;
        std::unique_ptr<FA_FACECOMPARE_RESULT_ALARM_S> r(new FA_FACECOMPARE_RESULT_ALARM_S());
        r->PicBufferSource = &connection;
        ParseFaceCompareRecord(in, n, reinterpret_cast<char *>(r.get()));
        // A length equal to the buffer size already aborts, so at least one byte of each work
        // buffer must stay unused.
        if (r->CurPicLen < 0 || size_t(r->CurPicLen) >= kFacePictureWorkBuffer || r->LibPicLen < 0 ||
            size_t(r->LibPicLen) >= kFacePictureWorkBuffer)
            std::abort();
        Touch(r->CurPicData, r->CurPicLen);
        Touch(r->LibPicData, r->LibPicLen);
        break;
    }
    case 1: {
        // Four characters decode to three bytes: for n = 10 that is 10 / 4 * 3 = 6, and 7 bytes
        // are allocated. The extra byte may not be counted in length, and the starting value of -1
        // aborts if the decoder never sets it.
        std::vector<char> out(n / 4 * 3 + 1);
        int length = -1;
        Base64Decode(in, int(n), out.data(), &length);
        if (length < 0 || size_t(length) > n / 4 * 3)
            std::abort();
        break;
    }
    case 2: {
        // Pieces behind a 2-byte length each.
        DealSubscription &sub = PictureSubscription();
        size_t at = 0;
        while (at + 2 <= n) {
            // Low byte first: 0x05 0x01 means 5 + 256 = 261. If only 100 bytes remain, the piece
            // is cut to 100, and its exact-size copy exposes a read past the end.
            const size_t want = size_t(uint8_t(in[at])) | size_t(uint8_t(in[at + 1])) << 8;
            at += 2;
            const size_t take = want < n - at ? want : n - at;
            std::vector<char> piece(in + at, in + at + take);
            OnFacePictureData(nullptr, piece.data(), int32_t(piece.size()), nullptr, &sub);
            at += take;
        }
        break;
    }
    default: {
        DealSubscription &sub = Subscription();
        size_t at = 0;
        while (at + OptrinetFrameHeader::kSize <= n) {
            const uint32_t announced = OptrinetFrameHeader::ReadDataLength(data + 1 + at);
            const size_t rest = n - at - OptrinetFrameHeader::kSize;
            const size_t body = announced < rest ? announced : rest;
            // The copied header keeps its announced length even when the body is cut. With n = 50
            // and 100 announced, the frame is 20 + 30 bytes, so OnListData has to go by the length
            // it is passed.
            std::vector<char> frame(in + at, in + at + OptrinetFrameHeader::kSize + body);
            std::vector<char> answer;
            ParseImportAnswerRecord(frame.data() + OptrinetFrameHeader::kSize, body, &answer);
            OnListData(sub.channel, frame.data(), int32_t(frame.size()), answer.data(), &sub);
            at += frame.size();
        }
        break;
    }
    }
    return 0;
}
