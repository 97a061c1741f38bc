// The face records beyond the checker's tables: their rows in the reply handler, and
// the real texts under a decimal-comma locale, which must neither reach the device
// nor misread its "36.5".
#include "commands/search_reply.h"
#include "commands/set_config.h"
#include "mappings/face_capture_records.h"
#include "mappings/face_door_records.h"
#include "mappings/network_service_records.h"
#include "mappings/record_readers.h"
#include "mappings/record_writers.h"

#include "../exchange/json_test_support.h"
#include "made_locale.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Holds a copy of each record the reply handler passes to Keep. The tests clear it before feeding
// a reply, so its size tells how many records that one reply handed over.
std::vector<std::vector<uint8_t>> g_handed;

// Copies the bytes, because the callback gets a pointer and a length and the tests look at the
// record after the handler has returned. A null record is stored as an empty vector: the length is
// then taken as 0, so nothing is read through the pointer, and the call still counts as one
// record.
int32_t Keep(CDvrChannel *, char *record, int32_t length, void *, void *) {
    g_handed.emplace_back(record, record + (record ? length : 0));
    return 1;
}

// Runs a whole reply text through ParseSearchReply as the answer to a named query, with Keep as
// the receiver, and returns the handler's result. The length counts the terminating zero, so a
// 20-character body is passed as 21. Channel -1 goes with the rows that ask for all channels; the
// device type matters only to rows that choose their member by it.
int32_t Feed(const std::string &name, int64_t channel, const std::string &body, int32_t deviceType = 0) {
    SearchChannelView v;
    v.deviceType = deviceType;
    v.callback = Keep;
    v.queryKind = 5;
    v.messageId = 1042;
    v.name = name;
    v.channelNo = channel;
    return ParseSearchReply(v, body.c_str(), int32_t(body.size() + 1));
}

// The one record a reply hands over, of the given size: its int32 at offset.
int32_t HandedInt(const std::string &name, int64_t channel, const std::string &body, size_t size,
                  size_t offset, int32_t deviceType = 0) {
    // Without this, records of an earlier row would still be counted and the check for exactly one
    // would fail.
    g_handed.clear();
    EXPECT_EQ(Feed(name, channel, body, deviceType), 1) << name;
    // The size is checked before the bytes are read: with a shorter record the copy below would
    // run past its end. The check also pins the record's length, which the caller of the library
    // relies on.
    if (g_handed.size() != 1 || g_handed[0].size() != size) {
        ADD_FAILURE() << name << ": " << g_handed.size() << " records handed, the first of "
                      << (g_handed.empty() ? 0 : g_handed[0].size()) << " bytes, not " << size;
        // ADD_FAILURE does not leave the function, so a value is still needed. INT32_MIN is none
        // of the values the rows expect (7 or 0), so the caller's comparison fails as well and
        // names the row.
        return INT32_MIN;
    }
    int32_t value = 0;
    // Copied rather than read through an int32 pointer, as an offset need not be aligned: the
    // "Naming.GetInfo" row reads at byte 3.
    std::memcpy(&value, g_handed[0].data() + offset, 4);
    return value;
}

TEST(FaceCaptureReaders, RowsReadTheirMemberIntoTheirSize) {
    // Each test that feeds replies registers the readers itself, so it also works when run alone
    // under a filter. In a full run the call is therefore repeated in one process and has to stand
    // that.
    RegisterConfigurationReaders();
    struct Row {
        const char *name;
        int64_t channel;
        const char *body;
        size_t size;
        size_t offset; // of the int32 the body sets to 7
    };
    // The sizes and offsets are the byte layout callers see, so a change here means a changed
    // record. 50176 is 32 channels of 1568 bytes; the null in the first row still takes up channel
    // 0, so the 7 lies in channel 1 at 1568 + 1564. The "Naming.GetInfo" text is the single
    // character 7, and the zero bytes after it make the int32 at offset 3 read as 7 on a
    // little-endian host. "QuanTu.Memory.[ff]" is asked for by that name but read from the member
    // "QuanTu.Memory.[-1]".
    const Row rows[] = {
        {"SmartFace.AlarmNVR.[ff]", -1, "\"SmartFace.AlarmNVR.[ff]\":[null,{\"SendMsgToIPCDelaySec\":7}]",
         50176, 1568 + 1564},
        {"SmartFace.AlarmNVR.[3]", 3, "\"SmartFace.AlarmNVR.[3]\":{\"SendMsgToIPCDelaySec\":7}", 1568, 1564},
        {"SmartFace.Temperature", 0, "\"SmartFace.Temperature\":{\"LaserEnable\":7}", 56, 8},
        {"SmartFace.FaceMode", 0, "\"SmartFace.FaceMode\":{\"CaptureMode\":7}", 16, 0},
        {"NetWork.PersonAttrConfig", 0, "\"NetWork.PersonAttrConfig\":{\"TypeUseNum\":7}", 456, 324},
        {"FaceFrame.Track", 0, "\"FaceFrame.Track\":{\"Color1\":7}", 204, 8},
        {"NetWork.SmartFaceDoor", 0, "\"NetWork.SmartFaceDoor\":{\"PublicCardNumE\":7}", 588, 584},
        {"PointFollow.GetResult", 0, "\"PointFollow.GetResult\":{\"OutNumber\":7}", 12300, 6152},
        {"AreaLinkage.SetInfo", 0, "\"AreaLinkage.SetInfo\":{\"Struct\":[{\"Port\":1},{\"Port\":7}]}", 196,
         88},
        {"Naming.GetInfo", 0, "\"Naming.GetInfo\":{\"ArrayRes\":\"\\u0007\"}", 131, 3},
        {"QuanTu.Memory.[ff]", -1, "\"QuanTu.Memory.[-1]\":{\"len\":7}", 32776, 4},
        {"QuanTu.Memory.[2]", 2, "\"QuanTu.Memory.[2]\":{\"type\":7}", 32776, 0},
        {"Storage.format", 0, "\"Storage.format\":{\"DiskNum\":1,\"AllInfo\":[{\"FreeCapability\":7}]}", 260,
         12},
        {"NetWork.BasicInfo", 0, "\"NetWork.BasicInfo\":{\"DeviceId\":7}", 88, 16},
        // The caller's 404 bytes: only the 396 the record carries are handed.
        {"SmartDetection.HumanMotionDetect", 0, "\"SmartDetection.HumanMotionDetect\":{\"VoiceIndex\":7}",
         396, 392},
        {"SmartDetection.FaceCrossLine", 0, "\"SmartDetection.FaceCrossLine\":{\"VoiceIndex\":7}", 380, 372},
        {"NetWork.WIFI", 0, "\"NetWork.WIFI\":{\"ScanListNum\":7}", 4560, 156},
    };
    // The body carries just the status and the row's member, without "Name" or "SessionID", so
    // these rows also show that the record is handed over when both are absent.
    for (const Row &row : rows)
        EXPECT_EQ(HandedInt(row.name, row.channel, std::string("{\"Ret\":100,") + row.body + "}", row.size,
                            row.offset),
                  7)
            << row.name;
}

// Rows whose member depends on the channel and, for the face capture, on the
// device's type: an IPC answers one channel under the bare name.
TEST(FaceCaptureReaders, ChannelRowsReadTheMemberOfTheirForm) {
    RegisterConfigurationReaders();
    // The member name and its value are kept apart, so that the loop below can change the name and
    // leave the value as it is.
    struct Row {
        const char *name;
        int64_t channel;
        int32_t deviceType;
        const char *member;
        const char *value; // sets the int32 at offset to 7
        size_t size;
        size_t offset;
    };
    // The all-channel forms differ: "SmartFace.Common.[ff]" is read under its full name, while
    // "Uart.PTZ.[ff]" and "Uart.Comm.[ff]" are read under the bare name. Their records hold one
    // entry per channel, 32 x 576 = 18432 and 32 x 60 = 1920 bytes, and since the value is the
    // array's first element, the offset is the same as in the single-channel record.
    const Row rows[] = {
        {"SmartFace.Common", 0, 2, "SmartFace.Common", "{\"Sensitivity\":7}", 576, 340},
        {"SmartFace.Common.[1]", 1, 0, "SmartFace.Common.[1]", "{\"Sensitivity\":7}", 576, 340},
        {"SmartFace.Common.[ff]", -1, 0, "SmartFace.Common.[ff]", "[{\"Sensitivity\":7}]", 18432, 340},
        {"Uart.PTZ.[3]", 3, 0, "Uart.PTZ.[3]", "{\"DeviceNo\":7}", 60, 32},
        {"Uart.PTZ.[ff]", -1, 0, "Uart.PTZ", "[{\"DeviceNo\":7}]", 1920, 32},
        {"Uart.Comm.[ff]", -1, 0, "Uart.Comm", "[{\"PortNo\":7}]", 104, 32},
    };
    for (const Row &row : rows) {
        // Each row runs twice. With an "x" added, as in "Uart.PTZx", the value must not be found:
        // the handler still returns 1 and hands over a record of the full size, but its int32 is
        // 0. This shows that the name is matched whole, not by its beginning.
        for (const bool wrongMember : {false, true}) {
            const std::string member = wrongMember ? std::string(row.member) + "x" : row.member;
            const std::string body = "{\"Ret\":100,\"" + member + "\":" + row.value + "}";
            EXPECT_EQ(HandedInt(row.name, row.channel, body, row.size, row.offset, row.deviceType),
                      wrongMember ? 0 : 7)
                << row.name << " read under " << member;
        }
    }
}

// The body of a named set (message 1040) of the caller's bytes.
Json::Value SetBody(const std::string &name, int32_t channel, const std::vector<uint8_t> &bytes,
                    int32_t channelCount = 4) {
    // Registered here, so that a test can call this helper first without any preparation of its
    // own.
    RegisterConfigurationWriters();
    ConfigSetOpenInfo info;
    info.messageId = 1040;
    info.name = name;
    info.channel = channel;
    // The pointer refers to the vector's own bytes, which are const here; they have to live until
    // NamedSetText has built the text, and do, as the call is made before this function returns.
    info.data = bytes.data();
    info.dataLength = int32_t(bytes.size());
    // The text is parsed back, so the tests compare members and counts instead of spelling. The
    // channel count is handed in beside the record, because the record itself has room for 32
    // channels whatever the device has.
    return jsontest::Parse(NamedSetText(info, 0x1A2B, channelCount));
}

TEST(RecordWriters, RowsOfTheNewRecordsBuildTheirForms) {
    jsontest::TraceCapture quiet;
    // 1920 bytes are 32 entries of 60. The channel count of 3 decides how many are sent, not the
    // size of the record, so the body has three entries.
    std::vector<uint8_t> ptz(1920, 0);
    EXPECT_EQ(SetBody("Uart.PTZ.[ff]", -1, ptz, 3).size(), 3u) << "a bare array of the channel count";
    EXPECT_TRUE(SetBody("Uart.PTZ.[1]", 1, std::vector<uint8_t>(60, 0))["Uart.PTZ.[1]"].type() ==
                Json::objectValue);

    // The first int32 of the 52 bytes is the count, and "SdNumber" gets that many entries: 2 here.
    std::vector<uint8_t> format(52, 0);
    const int32_t two = 2;
    std::memcpy(format.data(), &two, 4);
    EXPECT_EQ(SetBody("Storage.format", -1, format)["Storage.format"]["SdNumber"].size(), 2u);
    // The list has a fixed length: a record of zeros still sends all seven entries.
    EXPECT_EQ(
        SetBody("NetWork.CheckInfo", -1, std::vector<uint8_t>(344, 0))["NetWork.CheckInfo"]["CheckTimeList"]
            .size(),
        7u);
    // A zeroed door record still sends its three time periods, and its temperature goes out as a
    // text with one decimal, "0.0", not as a number.
    const Json::Value door = SetBody("NetWork.SmartFaceDoor", -1, std::vector<uint8_t>(588, 0));
    EXPECT_EQ(door["NetWork.SmartFaceDoor"]["SmartTimePeriod"].size(), 3u);
    EXPECT_EQ(door["NetWork.SmartFaceDoor"]["Tempeuture"].asString(), "0.0");

    // The rebuilt layouts: mobile data, remote devices V2 and V3, the cloud record.
    std::vector<uint8_t> mobile(268, 0);
    // Eight characters are copied without a terminator; the zero bytes of the vector end the text.
    std::memcpy(mobile.data() + 8, "internet", 8);
    EXPECT_EQ(SetBody("NetWork.Net3G", -1, mobile)["NetWork.Net3G"]["APN"].asString(), "internet");
    // 217216 is 32 channels of 6788 bytes, each an int32 count followed by 32 devices of 212 bytes
    // (4 + 32 x 212 = 6788). Offset 6788 is thus the count of channel 1, while channel 0 keeps a
    // count of 0.
    std::vector<uint8_t> v2(217216, 0);
    const int32_t devices = 40; // more than a channel holds
    std::memcpy(v2.data() + 6788, &devices, 4);
    const Json::Value second = SetBody("NetWork.RemoteDeviceV2", -1, v2)["NetWork.RemoteDeviceV2"];
    // The array ends at the last channel with devices. Channel 0 has none and is sent as null to
    // keep channel 1 at its index, and the count of 40 is cut to the 32 devices there is room for.
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(second[0].isNull());
    EXPECT_EQ(second[1].size(), 32u);
    // 619264 is 32 channels of 19352 bytes: 20 bytes of the channel's own fields, 32 devices of
    // 604 bytes and an int32 count at 19348. The port lies at 264 within a device.
    std::vector<uint8_t> v3(619264, 0);
    const int32_t port = 34567;
    std::memcpy(v3.data() + 20 + 264, &port, 4);           // channel 0, device 0
    std::memcpy(v3.data() + 20 + 604 + 264, &port, 4);     // device 1
    std::memcpy(v3.data() + 20 + 3 * 604 + 264, &port, 4); // device 3, after one without a port
    // The counts at 19348 are left at 0, yet two devices are expected for channel 0: the writer
    // goes by the ports and stops at the first device without one. Devices 0 and 1 are sent,
    // device 2 ends the list, and device 3 is not reached. Channel 1 has no port at all, so its
    // "Decoder" is null.
    const Json::Value third = SetBody("NetWork.RemoteDeviceV3.[ff]", -1, v3, 2);
    EXPECT_EQ(third["Ret"].asInt(), 100);
    ASSERT_EQ(third["NetWork.RemoteDeviceV3.[ff]"].size(), 2u);
    EXPECT_EQ(third["NetWork.RemoteDeviceV3.[ff]"][0]["Decoder"].size(), 2u);
    EXPECT_TRUE(third["NetWork.RemoteDeviceV3.[ff]"][1]["Decoder"].isNull());
    // The single-channel form takes one channel's 19352 bytes, here those of channel 0, and must
    // arrive at the same two devices as the all-channel form.
    const Json::Value one =
        SetBody("NetWork.RemoteDeviceV3.[0]", 0, std::vector<uint8_t>(v3.begin(), v3.begin() + 19352));
    EXPECT_EQ(one["NetWork.RemoteDeviceV3.[0]"]["Decoder"].size(), 2u);
    EXPECT_EQ(
        SetBody("NetWork.BaiduCloud", -1, std::vector<uint8_t>(1716, 0))["NetWork.BaiduCloud"]["channelMain"]
            .size(),
        32u);
}

// A German locale compiled into a scratch folder: the build hosts carry only C.
class DecimalCommaLocale : public ::testing::Test {
protected:
    // Virtual so that a derived fixture changes only the code page. SetUp runs after construction,
    // so the override is already in force when it asks.
    virtual const char *charset() const { return "UTF-8"; }
    void SetUp() override {
        locale_ = std::make_unique<optrinettest::MadeLocale>("de_DE", charset());
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a host that
        // cannot make the locale reports a skip and not a failure.
        if (!locale_->ok())
            GTEST_SKIP() << "no de_DE locale could be made";
        // Guards against an empty pass: if the locale were in place but still wrote "1.5", the
        // tests below would hold without testing anything. A failed ASSERT here stops the body
        // from running.
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5") << "the locale does not write a decimal comma";
    }
    // Runs after a failed or skipped SetUp too, so the made locale does not outlive the test that
    // asked for it.
    void TearDown() override { locale_.reset(); }
    std::unique_ptr<optrinettest::MadeLocale> locale_;
};

// A Latin-1 code page: the rows that hand their texts over in the local code page.
class Latin1Locale : public DecimalCommaLocale {
protected:
    const char *charset() const override { return "ISO-8859-1"; }
};

TEST_F(Latin1Locale, SetsSendTheirTextsInUtf8AndLeaveTheCallersRecord) {
    jsontest::TraceCapture quiet;
    SDK_NetNTPConfig ntp{};
    // 0xFC is the u with umlaut in Latin-1. It takes the two bytes C3 BC in UTF-8, so the text
    // sent is one byte longer than the caller's.
    std::strcpy(ntp.Server.Name, "M\xFCnchen");
    std::vector<uint8_t> bytes(sizeof ntp);
    std::memcpy(bytes.data(), &ntp, sizeof ntp);
    // Compared byte for byte after the set: the longer UTF-8 text must not be written back into
    // the memory the caller passed in.
    const std::vector<uint8_t> before = bytes;
    const Json::Value body = SetBody("NetWork.NetNTP", -1, bytes);
    EXPECT_EQ(body["NetWork.NetNTP"]["Server"]["Name"].asString(), "M\xC3\xBCnchen");
    EXPECT_EQ(bytes, before);

    std::vector<uint8_t> godEye(140, 0);
    // The text starts at byte 1 of this record. Its three bytes become five in UTF-8, as each 0xE9
    // turns into C3 A9.
    std::memcpy(godEye.data() + 1, "\xE9t\xE9", 3);
    const Json::Value eye = SetBody("NetWork.GodEye", -1, godEye);
    EXPECT_EQ(eye["NetWork.GodEye"]["MainServerName"].asString(), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(godEye[1], 0xE9) << "converted in a work copy, not in the caller's record";
}

TEST_F(Latin1Locale, TextRowsAreHandedInTheLocalCodePage) {
    RegisterConfigurationReaders();
    struct Row {
        const char *name;
        const char *body;
        size_t offset;
        const char *want;
    };
    // The status matters row by row: with 607 the "NetWork.NetCommon" text stays in UTF-8, while
    // the "NetWork.NetNTP" text is converted all the same. The summed offsets lead to later
    // entries: 336 + 66 is in the second DDNS entry, 160 + 44 + 8 in the second Wi-Fi entry after
    // a 160-byte head, and 2 * 214 is the third channel's name, which stays empty because the
    // second channel has none. A channel's "Status" is not converted even where its name is.
    const Row rows[] = {
        // Converted only when the reply's status is 100.
        {"NetWork.NetCommon", "{\"Ret\":100,\"NetWork.NetCommon\":{\"HostName\":\"M\xC3\xBCller\"}}", 0,
         "M\xFCller"},
        {"NetWork.NetCommon", "{\"Ret\":607,\"NetWork.NetCommon\":{\"HostName\":\"M\xC3\xBCller\"}}", 0,
         "M\xC3\xBCller"},
        {"NetWork.NetNTP", "{\"Ret\":607,\"NetWork.NetNTP\":{\"Server\":{\"Name\":\"\xC3\xA4\"}}}", 4,
         "\xE4"},
        {"NetWork.NetDDNS", "{\"Ret\":100,\"NetWork.NetDDNS\":[{},{\"HostName\":\"\xC3\xB6\"}]}", 336 + 66,
         "\xF6"},
        {"NetWork.WIFI",
         "{\"Ret\":100,\"NetWork.WIFI\":{\"ScanListNum\":2,\"ScanList\":[{},{\"Ssid\":\"Caf\xC3\xA9\"}]}}",
         160 + 44 + 8, "Caf\xE9"},
        {"NetPlat.KaiNeng", "{\"Ret\":100,\"NetPlat.KaiNeng\":{\"UserInfo\":{\"EMail\":\"\xC3\x9F@x\"}}}",
         608, "\xDF@x"},
        {"NetWork.PersonAttrConfig",
         "{\"Ret\":100,\"NetWork.PersonAttrConfig\":{\"UseNum\":1,\"PersonattrList\":[{\"Personattr\":"
         "\"\xC3\xBC\"}]}}",
         4, "\xFC"},
        // Channel states: only the channels before the first without a name.
        {"NetWork.ChnStatus",
         "{\"Ret\":100,\"NetWork.ChnStatus\":[{\"ChnName\":\"K\xC3\xBC\",\"Status\":\"\xC3\xBC\"},{},{"
         "\"ChnName\":\"c\"}]}",
         0, "K\xFC"},
        {"NetWork.ChnStatus",
         "{\"Ret\":100,\"NetWork.ChnStatus\":[{\"ChnName\":\"K\",\"Status\":\"\xC3\xBC\"},{},{\"ChnName\":"
         "\"c\"}]}",
         164, "\xC3\xBC"},
        {"NetWork.ChnStatus",
         "{\"Ret\":100,\"NetWork.ChnStatus\":[{\"ChnName\":\"K\"},{},{\"ChnName\":\"c\"}]}", 2 * 214, ""},
        // No Latin-1 form: the text is handed over empty.
        {"NetWork.NetCommon", "{\"Ret\":100,\"NetWork.NetCommon\":{\"HostName\":\"\xE6\x97\xA5\"}}", 0, ""},
    };
    for (const Row &row : rows) {
        g_handed.clear();
        EXPECT_EQ(Feed(row.name, 0, row.body), 1) << row.name;
        // Ends the test at once, because the next line takes the first record without looking
        // whether there is one.
        ASSERT_EQ(g_handed.size(), 1u) << row.name;
        const char *text = reinterpret_cast<const char *>(g_handed[0].data() + row.offset);
        // The search for the terminator is bounded by the end of the record, so a text without one
        // gives a failed comparison and not a read past the buffer.
        EXPECT_EQ(std::string(text, strnlen(text, g_handed[0].size() - row.offset)), row.want)
            << row.name << " " << row.body;
    }
}

TEST_F(DecimalCommaLocale, RealTextsStayDecimalPoints) {
    jsontest::TraceCapture quiet; // the members the reply lacks
    SmartFaceTemperature t{};
    // 36.5 has an exact float form, so the six decimals are known to be zeros. A text formatted by
    // the locale would read "36,500000".
    t.Temperature = 36.5f;
    std::string text;
    TExchangeAL<SmartFaceTemperature>::toJson(&t, &text);
    EXPECT_EQ(jsontest::Parse(text)["Temperature"].asString(), "36.500000") << text;

    // A parse by the locale would stop at the point, giving 37 for "37.3" and 0 for "-0.5"; both
    // values have a fraction so that this shows.
    SmartFaceAlarm alarm{};
    uint32_t session = 0;
    int32_t ret = 0;
    TExchangeAL<SmartFaceAlarm>::parseReply("{\"Name\":\"SmartFace.Alarm\",\"Ret\":100,\"SmartFace.Alarm\":{"
                                            "\"Tempeuture\":\"37.3\",\"OffsetTemp\":\"-0.5\"}}",
                                            "SmartFace.Alarm", &session, &ret, &alarm);
    EXPECT_FLOAT_EQ(alarm.Tempeuture, 37.3f);
    EXPECT_FLOAT_EQ(alarm.OffsetTemp, -0.5f);

    // The door's "%.1f" texts, within their 8-byte buffers.
    SmartFaceDoorConfig door{};
    door.Tempeuture = 36.5f;
    door.OffsetTemp = -12345.5f; // "-12345.5" is cut to its buffer
    text.clear();
    TExchangeAL<SmartFaceDoorConfig>::toJson(&door, &text);
    EXPECT_EQ(jsontest::Parse(text)["Tempeuture"].asString(), "36.5") << text;
    // "-12345.5" has eight characters and would need nine bytes with its terminator. Seven are
    // kept, so the text ends in its point.
    EXPECT_EQ(jsontest::Parse(text)["OffsetTemp"].asString(), "-12345.") << text;
    // The reader takes more decimals than the writer sends: 37.25 arrives whole, although "%.1f"
    // could not write it.
    TExchangeAL<SmartFaceDoorConfig>::parseReply("{\"Name\":\"NetWork.SmartFaceDoor\",\"Ret\":100,\"NetWork."
                                                 "SmartFaceDoor\":{\"Tempeuture\":\"37.25\"}}",
                                                 "NetWork.SmartFaceDoor", &session, &ret, &door);
    EXPECT_FLOAT_EQ(door.Tempeuture, 37.25f);
}

} // namespace
