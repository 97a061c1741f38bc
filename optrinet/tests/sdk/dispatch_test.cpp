// Received frames through the session's packet callback to its channels: the checks,
// the routing rows in their order, the raw-body ids, the claim replies, the upload
// records, the face-compare reassembly, and the alarm centre's callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/crypto/scrambler.h"
#include "core/proto/frame_header.h"
#include "core/sdk/net_server.h"
#include "core/session/device_dispatch.h"
#include "core/session/dvr_device.h"
#include "core/session/face_compare_assembly.h"
#include "exchange/message_records.h"
#include "null_connection.h"

namespace {

using QuietConnection = optrinettest::NullConnection;

// One handover as a channel received it, copied so that it outlives the frame; extra also tells
// which of the two entry points was used.
struct Call {
    std::string data; // the bytes handed over (none for the end mark)
    int32_t length;
    int32_t extra; // -100 for OnData
};

// A channel without a device that keeps a copy of what the dispatcher hands it. The bytes must be
// copied because they point into the frame string local to Send, which is gone when the test looks
// at them.
struct Recorder : CDvrChannel {
    std::vector<Call> calls;
    Recorder(int32_t type, int32_t n, int32_t seq = 0, int32_t kind = 0)
        : CDvrChannel(nullptr, type, n, seq, kind) {}
    int32_t OnData(char *d, int32_t n) override {
        // The end mark comes with length -1, which as a size_t would ask for a huge string, so the
        // pointer is read only for a positive length.
        calls.push_back({n > 0 ? std::string(d, size_t(n)) : std::string(), n, -100});
        return 0;
    }
    int32_t OnDataEx(char *d, int32_t n, int32_t k) override {
        calls.push_back({std::string(d, size_t(n)), n, k});
        return 0;
    }
};

// Lends the dispatcher the reassembly state of this one channel, so two recorders can each have a
// message open at the same time. The joined text is read from the assembly, as OnData gets a
// record of fixed size.
struct FaceCompareRecorder : Recorder {
    FaceCompareAssembly assembly;
    explicit FaceCompareRecorder(int32_t n) : Recorder(kChannelFaceCompare, n) {}
    FaceCompareAssembly *FaceCompareState() override { return &assembly; }
};

// Turns plain text into a body as it goes on the wire. ScramblePayload gets no length, so the
// terminator must be in place before it runs; it stays in the result, which makes a body one byte
// longer than its text: "{}" gives 3 bytes.
std::string Scrambled(std::string text) {
    text.push_back('\0');
    ScramblePayload(&text[0]);
    return text;
}

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The session starts with the one reference that TearDown gives back.
        device = new CDvrDevice(0, DeviceLoginInfo{}, std::make_unique<QuietConnection>(), "127.0.0.1", "",
                                34567, "admin", "pw", nullptr, nullptr, 0);
    }
    void TearDown() override {
        // Each filed channel is taken out of the session before the test drops its own reference.
        for (CDvrChannel *c : filed) {
            device->CloseChannel(c);
            c->channel_DecRef();
        }
        // Zero means that the reference from SetUp was the last one; a dispatch that kept a
        // reference to the session would show up here.
        EXPECT_EQ(device->device_DecRef(), 0);
    }
    // Files a channel and remembers it for TearDown, keeping the concrete type so that the test
    // can read the recorder's fields.
    template <typename C> C *File(C *c) {
        EXPECT_TRUE(device->FileChannel(c));
        filed.push_back(c);
        return c;
    }
    // Builds one frame and passes it through the packet callback, returning the callback's result.
    // The defaults suit rows that look at neither the sequence, the channel byte, the end flag nor
    // the two parameters.
    int Send(uint16_t id, const std::string &body, uint32_t sequence = 0, uint8_t channel = 0,
             uint8_t end = 0, uint8_t p1 = 0, uint8_t p2 = 0) {
        OptrinetFrameHeader h;
        h.messageId = id;
        h.sequence = sequence;
        h.channel = channel;
        h.endFlag = end;
        h.param1 = p1;
        h.param2 = p2;
        std::string frame = BuildOptrinetFrame(h, body.data(), body.size());
        return DispatchDeviceMessage(0, 1, &frame[0], int(frame.size()), device);
    }
    CDvrDevice *device = nullptr;
    std::vector<CDvrChannel *> filed;
};

TEST_F(DispatchTest, RefusesShortAndUnflaggedFramesAndAMissingSession) {
    Recorder *control = File(new Recorder(kChannelControl, 0));
    std::string frame = BuildOptrinetFrame(OptrinetFrameHeader{}, nullptr, 0);
    // The message id sits in bytes 14 and 15 of the header, low byte first: 1411 is 0x0583, so
    // 0x83 goes to byte 14 and 0x05 to byte 15.
    frame[14] = char(1411 & 0xFF), frame[15] = char(1411 >> 8);
    // A header is 20 bytes, so 19 is one too few, while the 20 bytes used further down are a whole
    // frame with an empty body.
    EXPECT_EQ(DispatchDeviceMessage(0, 1, &frame[0], 19, device), -1);
    EXPECT_EQ(DispatchDeviceMessage(0, 1, &frame[0], 20, nullptr), -1);
    std::string flagless = frame;
    // A frame has to begin with 0xFF; one changed bit is enough for a refusal.
    flagless[0] = char(0xFE);
    EXPECT_EQ(DispatchDeviceMessage(0, 1, &flagless[0], 20, device), -1);
    EXPECT_TRUE(control->calls.empty());
    // The unchanged frame passes, so the refusals above came from the length, the session and the
    // marker and not from the rest of the frame.
    EXPECT_EQ(DispatchDeviceMessage(0, 1, &frame[0], 20, device), 1);
    EXPECT_EQ(control->calls.size(), 1u);
}

TEST_F(DispatchTest, RoutesEachRowToItsChannelWithTheBodyUnscrambledUnlessRaw) {
    struct Case {
        uint16_t id;
        int32_t type, slot, seq, kind; // where the frame must land
        // What is sent, as opposed to the expected keys above: a search or configuration row is
        // found by the sequence, a stream row by the channel byte.
        uint32_t sequence;
        uint8_t channelByte;
        bool raw;
    };
    // The query kind follows from the message id alone: 1441, 1443, 1445, 1641 and 1455 are all
    // sent with sequence 4 and must find kinds 0, 1, 16, 17 and 18.
    const Case cases[] = {
        {1411, kChannelControl, 0, 0, 0, 0, 0, false},    {2301, kChannelControl, 0, 0, 0, 0, 0, true},
        {1412, kChannelMedia, 3, 0, 0, 0, 3, true},       {1433, kChannelTalk, 0, 0, 0, 0, 0, false},
        {1472, kChannelSearch, 0, 9, 5, 9, 0, false},     {1059, kChannelSearch, 0, 9, 5, 9, 0, true},
        {1441, kChannelSearch, 0, 4, 0, 4, 0, false},     {1445, kChannelSearch, 0, 4, 16, 4, 0, false},
        {1641, kChannelSearch, 0, 4, 17, 4, 0, false},    {1443, kChannelSearch, 0, 4, 1, 4, 0, false},
        {1455, kChannelSearch, 0, 4, 18, 4, 0, false},    {1541, kChannelConfigSet, 0, 6, 0, 6, 0, false},
        {1057, kChannelConfigSet, 0, 6, 0, 6, 0, true},   {1504, kChannelAlarm, 0, 0, 0, 0, 0, false},
        {1523, kChannelUpgrade, 0, 0, 0, 0, 0, false},    {1545, kChannelSearch, 0, 2, 5, 2, 0, false},
        {2108, kChannelFacePicture, 7, 0, 0, 0, 7, true}, {2204, kChannelCarPlate, 1, 0, 0, 0, 1, true},
        {1457, kChannelSearch, 0, 8, 20, 8, 0, true},     {1465, kChannelSearch, 0, 8, 21, 8, 0, true},
        {1422, kChannelPlayback, 2, 0, 0, 0, 2, true},    {1426, kChannelDownload, 2, 0, 0, 0, 2, true},
    };
    const std::string text = R"({ "Name" : "X", "Ret" : 100 })";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        Recorder *r = File(new Recorder(c.type, c.slot, c.seq, c.kind));
        // A decoy of the same type one query kind or slot away must stay silent.
        const bool single = c.type == kChannelControl || c.type == kChannelTalk || c.type == kChannelAlarm ||
                            c.type == kChannelUpgrade;
        // The decoy differs in slot, sequence and kind at once. The four single types have 0 for
        // all three keys in the table and get no decoy.
        Recorder *decoy = single ? nullptr : File(new Recorder(c.type, c.slot + 1, c.seq + 1, c.kind + 1));
        const std::string body = c.raw ? text : Scrambled(text);
        EXPECT_EQ(Send(c.id, body, c.sequence, c.channelByte), 1);
        // Stops the test here if nothing arrived, since the next checks index the first call;
        // TearDown still closes what was filed.
        ASSERT_EQ(r->calls.size(), 1u);
        EXPECT_EQ(r->calls[0].extra, -100);
        // An unscrambled body still carries its terminator and a raw one has none, so only the
        // text part is compared; the length check then covers the extra byte.
        EXPECT_EQ(r->calls[0].data.substr(0, text.size()), text);
        EXPECT_EQ(r->calls[0].length, int32_t(body.size()));
        if (decoy) {
            EXPECT_TRUE(decoy->calls.empty());
        }
        // The channels go after each row, because rows share keys: 1472 and 1059 both look for
        // search 9 with kind 5, and a recorder left over could take the next frame.
        for (CDvrChannel *f : filed) {
            device->CloseChannel(f);
            f->channel_DecRef();
        }
        // Without this, TearDown would drop the same references a second time.
        filed.clear();
    }
}

TEST_F(DispatchTest, ConfigurationSetRowComesBeforeTheSearchRowAndStaleRepliesDrop) {
    // Both channels wait on sequence 6, so the sequence cannot decide between them; only the order
    // of the rows does.
    Recorder *search = File(new Recorder(kChannelSearch, 0, 6, 5));
    Recorder *config = File(new Recorder(kChannelConfigSet, 0, 6));
    EXPECT_EQ(Send(1541, Scrambled("{}"), 6), 1);
    EXPECT_EQ(config->calls.size(), 1u);
    EXPECT_TRUE(search->calls.empty());
    // The result 1 says that the frame was accepted, not that a channel got it: sequence 7 matches
    // neither recorder and the call counts stay as they were.
    EXPECT_EQ(Send(1541, Scrambled("{}"), 7), 1); // its channel timed out and closed
    EXPECT_EQ(Send(1001, Scrambled("{}"), 6), 1); // the login reply is never routed
    EXPECT_EQ(config->calls.size(), 1u);
}

TEST_F(DispatchTest, StreamEndFlagHandsTheWholeFrameAsTheEndMark) {
    Recorder *download = File(new Recorder(kChannelDownload, 4));
    // The flagged frame reaches the channel with length -1 in place of its data. The second frame,
    // without the flag, is delivered as usual, so the mark itself does not unfile the channel.
    EXPECT_EQ(Send(1426, "media", 0, 4, 1), 1);
    EXPECT_EQ(Send(1426, "media", 0, 4, 0), 1);
    ASSERT_EQ(download->calls.size(), 2u);
    EXPECT_EQ(download->calls[0].length, -1);
    EXPECT_EQ(download->calls[1].data, "media");
}

TEST_F(DispatchTest, WholeFrameRowsAndTransparentSerialKinds) {
    Recorder *monitor = File(new Recorder(kChannelFaceMonitor, 2));
    Recorder *list = File(new Recorder(kChannelWbList, 2));
    Recorder *serial = File(new Recorder(kChannelTransSerial, 0));
    // These rows pass the header along with the body: 20 bytes plus the 4 of "face" make the 24
    // checked below, and 20 plus the 3 of a terminated "{}" make 23.
    EXPECT_EQ(Send(2142, "face", 0, 2), 1);
    EXPECT_EQ(Send(2131, Scrambled("{}"), 0, 2), 1);
    EXPECT_EQ(Send(1582, Scrambled("a"), 0, 0), 1);
    EXPECT_EQ(Send(1580, Scrambled("b"), 0, 0), 1);
    ASSERT_EQ(monitor->calls.size(), 1u);
    EXPECT_EQ(monitor->calls[0].length, 24);
    EXPECT_EQ(uint8_t(monitor->calls[0].data[0]), 0xFF);
    EXPECT_EQ(monitor->calls[0].data.substr(20), "face");
    ASSERT_EQ(list->calls.size(), 1u);
    // The list channel gets the message id as its extra argument.
    EXPECT_EQ(list->calls[0].extra, 2131);
    EXPECT_EQ(list->calls[0].length, 23);
    ASSERT_EQ(serial->calls.size(), 2u);
    // The two serial messages share one channel and differ in the extra argument, 0 for 1582 and 1
    // for 1580; their bodies come unscrambled and without the header.
    EXPECT_EQ(serial->calls[0].extra, 0);
    EXPECT_EQ(serial->calls[0].data[0], 'a');
    EXPECT_EQ(serial->calls[1].extra, 1);
}

TEST_F(DispatchTest, ClaimRepliesSetTheirResultAndTheEvent) {
    // No channel is filed here: the session itself takes claim replies, storing the Ret and
    // setting the event that a claiming caller can wait on.
    EXPECT_EQ(Send(1414, Scrambled(R"({ "Name" : "", "Ret" : 122, "SessionID" : "0x00000001" })")), 1);
    EXPECT_EQ(device->GetOpenError(), 122);
    EXPECT_TRUE(device->ClaimEvent().isSet());
    // The event stays set until it is reset, so without this the last check would pass on the
    // first reply's signal.
    device->ClaimEvent().reset();
    EXPECT_EQ(Send(1435, Scrambled(R"({ "Ret" : 100 })")), 1);
    EXPECT_EQ(device->TalkClaimResult(), 100);
    // The talk claim has a result of its own, and the 122 of the earlier claim must still be
    // there.
    EXPECT_EQ(device->GetOpenError(), 122);
    EXPECT_TRUE(device->ClaimEvent().isSet());
}

TEST_F(DispatchTest, UploadStateMessagesArriveAsRecords) {
    Recorder *upload = File(new Recorder(kChannelUpload, 0));
    Send(
        1616,
        Scrambled(
            R"({ "Name" : "Status.RecordState", "Ret" : 100, "Status.RecordState" : { "Channel" : 3, "RecordState" : 1 } })"));
    // The name is made longer than its field to show the cut: 300 characters go in and 255 plus a
    // terminator come out.
    Send(1620,
         Scrambled(R"({ "Name" : "Status.TitleName", "Status.TitleName" : { "Channel" : 2, "TitleName" : ")" +
                   std::string(300, 'g') + R"(" } })"));
    Send(1618, Scrambled("not json"));
    ASSERT_EQ(upload->calls.size(), 3u);
    RecordStateInfo state;
    // The JSON becomes a fixed record of two 4-byte numbers; the extra argument names the record,
    // 1 for message 1616, 2 for 1618 and 3 for 1620.
    ASSERT_EQ(upload->calls[0].length, 8);
    std::memcpy(&state, upload->calls[0].data.data(), 8);
    EXPECT_EQ(state.Channel, 3);
    EXPECT_EQ(state.RecordState, 1);
    EXPECT_EQ(upload->calls[0].extra, 1);
    const Call &title = upload->calls[1];
    // A 4-byte channel number followed by 256 bytes of name.
    ASSERT_EQ(title.length, 260);
    EXPECT_EQ(title.extra, 3);
    EXPECT_EQ(title.data[0], 2);
    EXPECT_EQ(std::string(title.data.c_str() + 4), std::string(255, 'g'));
    EXPECT_EQ(upload->calls[2].extra, 2);
    EXPECT_EQ(upload->calls[2].data, std::string(8, '\0')); // an unreadable body: the zeroed record
}

TEST_F(DispatchTest, FaceCompareReassemblesPerChannelAndDropsStrayOrOversizedParts) {
    FaceCompareRecorder *a = File(new FaceCompareRecorder(1));
    FaceCompareRecorder *b = File(new FaceCompareRecorder(2));
    const std::string whole = Scrambled(R"({ "Name" : "PictureCompareData" })");
    // The sequence field of a first part announces the size of the whole message, here 33
    // characters and a terminator, so 34. The text is scrambled before it is cut into 10, 10 and
    // 14 bytes, which leaves the terminator in the last part only.
    const uint32_t total = uint32_t(whole.size());
    const std::string p1 = whole.substr(0, 10), p2 = whole.substr(10, 10), p3 = whole.substr(20);
    Send(2128, p2, 0, 1, 0, 0x56, 0x78); // stray: nothing opened
    Send(2128, p1, total, 1, 0, 0x12, 0x34);
    Send(2128, p1, total, 2, 0, 0x12, 0x34); // the other channel's message does not mix in
    Send(2128, p2, 0, 1, 0, 0x56, 0x78);
    EXPECT_TRUE(a->calls.empty());
    // The two parameter bytes tell first, middle and last parts apart. This one brings channel 1
    // to 10 + 10 + 14 = 34 bytes, the announced total, and only now is the channel called.
    Send(2128, p3, 0, 1, 0, 0x89, 0x01);
    ASSERT_EQ(a->calls.size(), 1u);
    EXPECT_EQ(a->calls[0].length, int32_t(kFaceCompareRecordSize));
    EXPECT_EQ(std::string(a->assembly.Text()), R"({ "Name" : "PictureCompareData" })");
    EXPECT_TRUE(b->calls.empty());
    // A second first part in between restarts; a part past the announced total drops it.
    Send(2128, p1, total, 2, 0, 0x12, 0x34);
    Send(2128, p2, 0, 2, 0, 0x56, 0x78);
    // With two more bytes the sum is 10 + 10 + 16 = 36 against the announced 34, so the whole
    // message is dropped; the proper last part sent next then finds nothing open.
    Send(2128, p3 + "xx", 0, 2, 0, 0x89, 0x01);
    Send(2128, p3, 0, 2, 0, 0x89, 0x01);
    EXPECT_TRUE(b->calls.empty());
    // A total one byte over the limit is refused at the first part, so no assembly is opened for
    // it.
    Send(2128, "x", FaceCompareAssembly::kMaxBytes + 1, 1, 0, 0x12, 0x34);
    EXPECT_FALSE(a->assembly.InProgress());
    EXPECT_EQ(a->calls.size(), 1u);
}

// Stands in for the alarm centre. It lives on the test's stack, so its reference counts are fixed
// numbers and Release does not destroy it.
struct AlarmServer : CNetServer {
    std::vector<std::string> bodies;
    bool Start(int32_t) override { return true; }
    void SetCallback(void *, void *) override {}
    int32_t AddRef() override { return 2; }
    int32_t Release() override { return 1; }
    void HeartbeatTick() override {}
    void OnMessage(int32_t, int32_t, const char *body, int32_t length) override {
        // Copied by length, not as a C string, so that the test can see whether the terminator was
        // handed over too.
        bodies.emplace_back(body, size_t(length));
    }
};

TEST(AlarmCenterDispatchTest, OnlyAlarmReportsReachTheServerUnscrambled) {
    AlarmServer server;
    auto send = [&](uint16_t id) {
        OptrinetFrameHeader h;
        h.messageId = id;
        const std::string body = Scrambled(R"({ "Event" : "x" })");
        std::string frame = BuildOptrinetFrame(h, body.data(), body.size());
        return DispatchAlarmCenterMessage(0, 1, &frame[0], int(frame.size()), &server);
    };
    // Another message id is accepted with 1 as well but does not reach the server; the single body
    // counted below belongs to 1504.
    EXPECT_EQ(send(1508), 1);
    EXPECT_EQ(send(1504), 1);
    ASSERT_EQ(server.bodies.size(), 1u);
    EXPECT_EQ(server.bodies[0], std::string(R"({ "Event" : "x" })") + '\0');
    // The marker byte is right, so only the missing twentieth byte can be the cause of the
    // refusal.
    char shortFrame[19] = {char(0xFF)};
    EXPECT_EQ(DispatchAlarmCenterMessage(0, 1, shortFrame, 19, &server), -1);
}

} // namespace
