// The search and control requests as frames: ids, header fields and bodies (JSON read
// back with the library's own reader only for members; the bytes of the binary forms
// compared to their offsets).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/request_senders.h"
#include "core/crypto/scrambler.h"
#include "core/proto/frame_header.h"
#include "core/sdk/login.h"
#include "core/session/dvr_device.h"
#include "exchange/json_reader.h"
#include "exchange/json_value.h"
#include "exchange/message_records.h"
#include "recording_connection.h"

namespace {

using optrinettest::RecordingConnection;

// Copies the bytes in host order, so it gives the frame's value on a little-endian machine.
uint32_t U32(const std::string &f, size_t at) {
    uint32_t v;
    std::memcpy(&v, f.data() + at, 4);
    return v;
}
// The message id at offset 14, low byte first. The casts keep a char of 0x80 or more from being
// sign-extended.
uint16_t IdOf(const std::string &f) {
    return uint16_t(uint8_t(f[14]) | uint8_t(f[15]) << 8);
}

// The JSON body of a frame, unscrambled and read.
Json::Value JsonOf(const std::string &f) {
    std::string body = f.substr(20);
    // The header's length field must match the bytes that follow, the terminating zero included.
    EXPECT_EQ(U32(f, 16), body.size());
    EXPECT_FALSE(body.empty());
    // EXPECT only records a failure and goes on, and ASSERT can't be used in a function that
    // returns a value, so this return is what keeps an empty body from being indexed below.
    if (body.empty())
        return Json::Value();
    ScramblePayload(&body[0]);
    EXPECT_EQ(body.back(), '\0') << "the zero byte travels";
    Json::Value root;
    Json::Reader().parse(std::string(body.c_str()), root, true);
    return root;
}

// The weekday comes last here because most callers leave it out, although the structure holds it
// between day and hour. Fields not named stay zero.
SDK_SYSTEM_TIME Time(int y, int mo, int d, int h, int mi, int s, int weekday = 0) {
    SDK_SYSTEM_TIME t{};
    t.year = y;
    t.month = mo;
    t.day = d;
    t.weekday = weekday;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return t;
}

TEST(SearchSenders, FileTypeAndByTimeRules) {
    struct Case {
        uint32_t fileType;
        const char *type;
        const char *event;
        const char *byTimeEvent;
    };
    // Below 0xFF00 the number is a plain code. From 0xFF00 on, the low byte is a set of bits: 0x0A
    // has bits 1 and 3 and gives RA, 0x1E has bits 1 to 4 and gives RMAH, and no bit gives the
    // star.
    const Case cases[] = {
        {0, "h264", "*", "*"},      {1, "h264", "A", "A"},        {3, "h264", "R", "R"},
        {4, "h264", "H", "H"},      {5, "h264", "", ""},          {10, "jpg", "*", "*"},
        {12, "jpg", "M", "M"},      {14, "jpg", "H", "H"},        {20, "jpg", "F", ""},
        {21, "jpg", "N", ""},       {22, "jpg", "W", ""},         {23, "jpg", "", ""},
        {0xFF0A, "h264", "RA", ""}, {0xFF1E, "h264", "RMAH", ""}, {0xFF00, "h264", "*", ""},
    };
    for (const Case &c : cases) {
        std::string type, event;
        FileTypeWords(c.fileType, &type, &event);
        EXPECT_EQ(type, c.type) << c.fileType;
        EXPECT_EQ(event, c.event) << c.fileType;
        // The bit forms are not tried as by-time searches, so their last column is not used. For
        // types 20 to 22 the by-time event is empty although the file search has a letter.
        if (c.fileType < 0xFF00) {
            ByTimeTypeWords(c.fileType, &type, &event);
            EXPECT_EQ(type, c.fileType < 10 ? "h264" : "jpg") << c.fileType;
            EXPECT_EQ(event, c.byTimeEvent) << c.fileType;
        }
    }
}

TEST(SearchSenders, FileQueryFrames) {
    RecordingConnection c;
    const SDK_SYSTEM_TIME begin = Time(2026, 1, 2, 3, 4, 5, 6), end = Time(2026, 1, 2, 23, 0, 0, 6);
    // Type 21 picks both the message, 1454, and the words jpg and N. The license has 17
    // characters, of which 15 remain beside the terminator.
    ASSERT_TRUE(SendFileQuery(&c, 0x12, 7, 3, 21, begin, end, "AB123456789012345"));
    EXPECT_EQ(IdOf(c.sent), 1454) << "picture file types of 20 and more";
    EXPECT_EQ(U32(c.sent, 8), 7u) << "the request number";
    Json::Value q = JsonOf(c.sent)["OPFileQuery"];
    EXPECT_EQ(q["Type"].asString(), "jpg");
    EXPECT_EQ(q["Event"].asString(), "N");
    EXPECT_EQ(q["DriverTypeMask"].asString(), "0x0000FFFF");
    EXPECT_EQ(q["Channel"].asInt(), 3);
    EXPECT_EQ(q["BeginTime"].asString(), "2026-01-02 03:04:05");
    EXPECT_EQ(q["License"].asString(), "AB1234567890123") << "16 bytes with their terminator";

    // 0xFF0A is also above 20, so the bit form has to be told apart before the picture rule
    // applies. A null license is accepted.
    ASSERT_TRUE(SendFileQuery(&c, 0x12, 8, 0, 0xFF0A, begin, end, nullptr));
    EXPECT_EQ(IdOf(c.sent), 1440) << "the bit form is a video search";
    EXPECT_EQ(JsonOf(c.sent)["OPFileQuery"]["Event"].asString(), "RA");

    // The 64-bit channel mask is split into two 32-bit halves: bit 32 becomes HighChannel 1 and
    // bit 31 becomes LowChannel 0x80000000.
    ASSERT_TRUE(SendByTimeQuery(&c, 0x12, 9, 1444, (uint64_t(1) << 32) | 0x80000000u, 20, 1, begin, end));
    q = JsonOf(c.sent)["OPFileQuery"];
    EXPECT_EQ(q["HighChannel"].asInt(), 1);
    // The low half is read as a signed number and comes back negative when bit 31 is set; the cast
    // restores the mask.
    EXPECT_EQ(uint32_t(q["LowChannel"].asInt()), 0x80000000u);
    EXPECT_EQ(q["Event"].asString(), "") << "a by-time search with type 20";
    EXPECT_EQ(q["Sync"].asInt(), 1);

    c.answer = 0;
    EXPECT_FALSE(SendLogQuery(&c, 0x12, 1, 0, 0, begin, end)) << "a send that failed";
    EXPECT_FALSE(SendFileQuery(nullptr, 0x12, 1, 0, 0, begin, end, nullptr));
}

TEST(SearchSenders, LibPhotoBodyIsPlain) {
    RecordingConnection c;
    const std::string data("\x01\x02\x00\x7f", 4);
    ASSERT_TRUE(SendLibPhotoQuery(&c, 0x12, 4, 9, 0.5f, data.data(), int32_t(data.size())));
    EXPECT_EQ(IdOf(c.sent), 1464);
    // The body is 16 bytes: the number 9, the float and the data length at four bytes each, then
    // the four data bytes. They start at offsets 20, 24, 28 and 32 of the frame.
    EXPECT_EQ(U32(c.sent, 16), 16u);
    EXPECT_EQ(U32(c.sent, 20), 9u);
    float f;
    std::memcpy(&f, c.sent.data() + 24, 4);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(U32(c.sent, 28), 4u);
    EXPECT_EQ(c.sent.substr(32), data);
}

// The device owns the recording connection. The fixture keeps a plain pointer to it, valid while
// the device lives, and a list of the frames sent.
class ControlSenders : public ::testing::Test {
protected:
    ControlSenders() {
        auto connection = std::make_unique<RecordingConnection>();
        connection->frames = &frames;
        // The pointer must be taken before the connection is moved into the device, as the
        // unique_ptr is empty afterwards.
        main = connection.get();
        DeviceLoginInfo login;
        login.ChannelNum = 4;
        device =
            new CDvrDevice(0, login, std::move(connection), "127.0.0.1", "", 1, "", "", nullptr, nullptr, 0);
    }
    // Gives up the device while frames still exists, since members are destroyed only after this
    // body; the connection holds a pointer to that list.
    ~ControlSenders() override { device->device_DecRef(); }
    bool Send(const ControlOpenInfo &info) { return SendControlRequest(device, info, 0x12); }

    std::vector<std::string> frames;
    RecordingConnection *main;
    CDvrDevice *device;
};

TEST_F(ControlSenders, PTZRuleByCommand) {
    ControlOpenInfo info;
    info.kind = 3;
    info.channel = 2;
    info.param = 0; // DirectionUp
    info.value1 = 5;
    info.flag = 1;
    ASSERT_TRUE(Send(info));
    Json::Value p = JsonOf(main->sent)["OPPTZControl"];
    EXPECT_EQ(IdOf(main->sent), 1400);
    EXPECT_EQ(p["Command"].asString(), "DirectionUp");
    EXPECT_EQ(p["Parameter"]["Step"].asInt(), 5);
    // The flag shows up in Preset: 1 gives -1 and 0 gives 65535. The step comes from value1 in
    // this command.
    EXPECT_EQ(p["Parameter"]["Preset"].asInt(), -1) << "stop flag";
    info.flag = 0;
    ASSERT_TRUE(Send(info));
    EXPECT_EQ(JsonOf(main->sent)["OPPTZControl"]["Parameter"]["Preset"].asInt(), 65535);

    info.param = 26; // AddTour
    // The same values mean other things here: value1 is the tour, value2 the preset and value3 the
    // step, where a direction took its step from value1.
    info.value1 = 1;
    info.value2 = 7;
    info.value3 = 3;
    ASSERT_TRUE(Send(info));
    p = JsonOf(main->sent)["OPPTZControl"]["Parameter"];
    EXPECT_EQ(p["Tour"].asInt(), 1);
    EXPECT_EQ(p["Preset"].asInt(), 7);
    EXPECT_EQ(p["Step"].asInt(), 3);

    info.param = 31; // Position
    // Value1 to value3 are still 1, 7 and 3 from the tour. Only the ends are checked: left takes
    // value1 and bottom takes the new value4.
    info.value4 = 9;
    ASSERT_TRUE(Send(info));
    p = JsonOf(main->sent)["OPPTZControl"]["Parameter"]["POINT"];
    EXPECT_EQ(p["left"].asInt(), 1);
    EXPECT_EQ(p["bottom"].asInt(), 9);
}

TEST_F(ControlSenders, BinaryAndRawKinds) {
    ControlOpenInfo info;
    info.kind = 8; // serial read
    info.value1 = 0x1234;
    ASSERT_TRUE(Send(info));
    EXPECT_EQ(IdOf(main->sent), 1570);
    // Only one byte is available at offset 2, so 0x1234 loses its upper part. The request has no
    // body, just the 20-byte header.
    EXPECT_EQ(uint8_t(main->sent[2]), 0x34) << "the read length travels as its low byte";
    EXPECT_EQ(main->sent.size(), 20u);

    const std::string bytes("AT\x00\x05", 4);
    info.kind = 7; // serial write, scrambled up to its first zero byte
    // The entry field is a non-const pointer, hence the cast. Its meaning depends on the kind:
    // here the bytes themselves with their length in value2, for kind 25 a ControlRawData.
    info.entry = const_cast<char *>(bytes.data());
    info.value2 = int32_t(bytes.size());
    ASSERT_TRUE(Send(info));
    EXPECT_EQ(IdOf(main->sent), 1576);
    std::string body = main->sent.substr(20);
    // Both passes stop at the zero byte, so A and T are scrambled and restored, while the zero and
    // the 5 behind it were not touched.
    ScramblePayload(&body[0]);
    EXPECT_EQ(body, bytes);
    info.value2 = 0;
    EXPECT_FALSE(Send(info)) << "no data, nothing sent";

    ControlRawData raw{bytes.data(), int32_t(bytes.size())};
    info.kind = 25;
    info.entry = &raw;
    ASSERT_TRUE(Send(info));
    EXPECT_EQ(IdOf(main->sent), 2300);
    EXPECT_EQ(main->sent.substr(20), bytes) << "unchanged and unscrambled";

    // The session id is a parameter of this call, so the frame carries 0 although the fixture's
    // requests use 0x12.
    ASSERT_TRUE(SendRawPacket(main, 0, 2136, bytes.data(), int32_t(bytes.size())));
    EXPECT_EQ(IdOf(main->sent), 2136);
    EXPECT_EQ(U32(main->sent, 4), 0u) << "the session id the caller gives";
    EXPECT_EQ(main->sent.substr(20), bytes);
    EXPECT_FALSE(SendRawPacket(main, 0, 2122, bytes.data(), 0)) << "no list data";

    info.kind = 10;
    // Value1 and value2 travel in the header itself, at offsets 12 and 13.
    info.value1 = 3;
    info.value2 = 1;
    ASSERT_TRUE(Send(info));
    EXPECT_EQ(IdOf(main->sent), 1562);
    EXPECT_EQ(uint8_t(main->sent[12]), 3);
    EXPECT_EQ(uint8_t(main->sent[13]), 1);
}

TEST_F(ControlSenders, JsonKinds) {
    ControlOpenInfo info;
    info.kind = 11;
    // Value1 selects the port name and value2 the action, 1 for Start and 0 for Stop.
    info.value1 = 1;
    info.value2 = 1;
    ASSERT_TRUE(Send(info));
    EXPECT_EQ(IdOf(main->sent), 1578);
    Json::Value t = JsonOf(main->sent)["OPTrans"];
    EXPECT_EQ(t["CommName"].asString(), "RS485");
    EXPECT_EQ(t["Action"].asString(), "Start");
    info.value2 = 0;
    ASSERT_TRUE(Send(info));
    EXPECT_EQ(JsonOf(main->sent)["OPTrans"]["Action"].asString(), "Stop");

    info.kind = 12;
    info.value1 = 4;
    info.value2 = 1;
    ASSERT_TRUE(Send(info));
    EXPECT_EQ(IdOf(main->sent), 1610);
    EXPECT_EQ(JsonOf(main->sent)["OPTUpData"]["UpLoadDataType"].asInt(), 4);
    // For this kind value2 changes the message id, 1610 to 1612, where kind 11 keeps its id and
    // changes a word in the body.
    info.value2 = 0;
    ASSERT_TRUE(Send(info));
    EXPECT_EQ(IdOf(main->sent), 1612);

    info.kind = 5; // snapshot without a record: types 1 and 2 only
    // Without a record, channel is read as a snapshot type: 2 is sent as message 1600, and 3 is
    // refused before a frame is built, as the unchanged frame count shows.
    info.channel = 2;
    ASSERT_TRUE(Send(info));
    EXPECT_EQ(IdOf(main->sent), 1600);
    EXPECT_EQ(JsonOf(main->sent)["Name"].asString(), "Active");
    info.channel = 3;
    const size_t before = frames.size();
    EXPECT_FALSE(Send(info));
    EXPECT_EQ(frames.size(), before);
    NetSnap snap{6};
    // The record's address travels as an integer in param. Once it is set the request becomes 1560
    // with the record's channel 6, and the 3 in info.channel no longer matters.
    info.param = int64_t(reinterpret_cast<intptr_t>(&snap));
    ASSERT_TRUE(Send(info));
    EXPECT_EQ(IdOf(main->sent), 1560);
    EXPECT_EQ(JsonOf(main->sent)["OPSNAP"]["Channel"].asInt(), 6);

    // Starts over from the defaults, so the address of snap and the older values can't leak into
    // the next kind.
    info = ControlOpenInfo();
    info.kind = 21;
    info.value1 = 3;
    ASSERT_TRUE(Send(info));
    EXPECT_EQ(IdOf(main->sent), 1510);
    EXPECT_EQ(JsonOf(main->sent)["OPGPIO"]["GPIOSec"].asInt(), 3);

    // The info is the one that has just been sent with success, so only the connection's answer
    // can cause the failure.
    main->answer = 0;
    EXPECT_FALSE(Send(info)) << "a send that failed";
}

TEST(ActiveRigResponse, NameByRequestAndFailedSend) {
    RecordingConnection c;
    ASSERT_TRUE(sendActiveRigResponse(&c, 0x12, false, 2201));
    EXPECT_EQ(IdOf(c.sent), 2201);
    std::string body = c.sent.substr(20);
    ASSERT_FALSE(body.empty());
    EXPECT_NE(body.back(), '\0') << "no zero byte";
    // The answer has no terminator, so one is added before unscrambling; ScramblePayload goes on
    // until it meets a zero byte.
    body.push_back('\0');
    ScramblePayload(&body[0]);
    Json::Value root;
    Json::Reader().parse(std::string(body.c_str()), root, true);
    EXPECT_EQ(root["Name"].asString(), "");
    // The flag false becomes Ret 101, and this request number, 2201, gets an empty name.
    EXPECT_EQ(root["Ret"].asInt(), 101);
    c.answer = 0;
    EXPECT_FALSE(sendActiveRigResponse(&c, 0x12, true, 1414)) << "a send of nothing is no success";
}

} // namespace
