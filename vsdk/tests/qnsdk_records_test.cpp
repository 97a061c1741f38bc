// The Optrinet-family backend's records: login outcomes, device information, the
// capability table, frame conversion, alarm and face-monitor records (truncated and
// lying ones too), the password record and the network write rules.
#include "vsdk/qnsdk/qnsdk_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace vsdk::qnsdk;

namespace {

// Copies the bytes instead of casting, because record offsets need not suit the alignment of T.
// There is no bounds check: `at + sizeof v` must stay within the vector. Callers name T explicitly
// so that the field width doesn't depend on the argument's type.
template <class T> void put(std::vector<uint8_t> &b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

// Several device errors share one code: -11301 and -11302 both become 17, and the plain -1 ends in
// 15 just as -11306 does. A login counts as successful only with a nonzero handle and an error of
// 0 or 1, so handle 0 fails even when the error is 0.
TEST(QnsdkRecords, LoginOutcomesAndCodes) {
    const struct {
        int32_t error;
        int32_t code;
    } codes[] = {{-11301, 17}, {-11302, 17}, {-11307, 16}, {-11203, 16},
                 {-11306, 15}, {-10005, 18}, {-1, 15}};
    for (const auto &c : codes)
        EXPECT_EQ(loginErrorCode(c.error), c.code) << c.error;
    EXPECT_TRUE(loginSucceeded(7, 0));
    EXPECT_TRUE(loginSucceeded(7, 1)) << "error 1 is a login the device accepted";
    EXPECT_FALSE(loginSucceeded(7, 2));
    EXPECT_FALSE(loginSucceeded(7, -11301));
    EXPECT_FALSE(loginSucceeded(0, 0));
}

TEST(QnsdkRecords, DeviceInformationVersionKindAndChannels) {
    const struct {
        const char *software;
        int32_t type;
        const char *version;
        uint32_t kind;
    } rows[] = {
        {"V1.2.3.4.5.6", 2, "U.4.B.3.4.5.6", 2},
        {"V4.02.R11", 0, "U.4.B.V4.02.R11", 1},
        {"a.b.c.d", 5, "U.4.B.a.b.c.d", 1},
        {"", 9, "U.4.B.", 2},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.software);
        std::vector<uint8_t> info(kDeviceInfoSize, 0);
        std::memcpy(info.data(), r.software, std::strlen(r.software));
        // Offset 288 holds the analog channels and 324 the IP channels. The total is derived as
        // their sum, 4 + 8 = 12, and isn't read from the record.
        put<int32_t>(info, 288, 4);
        put<int32_t>(info, 324, 8);
        put<int32_t>(info, 332, r.type);
        const DeviceInfo d = deviceInfoOf(info.data());
        EXPECT_EQ(d.versionText, r.version);
        EXPECT_EQ(d.kind, r.kind);
        EXPECT_EQ(d.channelCount, 12);
        EXPECT_EQ(d.analogChannelCount, 4u);
        EXPECT_EQ(d.ipChannelCount, 8);
    }
    // A version text that fills its whole field has no terminator.
    std::vector<uint8_t> info(kDeviceInfoSize, 0);
    // Exactly 64 characters, the whole field, so the reader must stop at the field's width.
    std::memset(info.data(), 'x', 64);
    EXPECT_EQ(deviceInfoOf(info.data()).versionText, "U.4.B." + std::string(64, 'x'));
}

TEST(QnsdkRecords, Capabilities) {
    // The loop starts below zero and runs past 22, the highest supported number, so both ends of
    // the table and its gaps are covered.
    for (int c = -1; c < 30; ++c) {
        const bool yes = c == 1 || c == 3 || (c >= 12 && c <= 16) || c == 22;
        EXPECT_EQ(supportedCapability(c), yes) << c;
    }
}

// Builds a raw frame record. It stores the payload's address, not its bytes, so `data` must stay
// alive as long as the record is read. The six values from offset 20 are the date and time, and
// width and height are 16-bit fields.
std::vector<uint8_t> frameRecord(int32_t type, int32_t rate, int32_t encode, const uint8_t *data,
                                 int32_t size) {
    std::vector<uint8_t> f(kFrameInfoSize, 0);
    put<int32_t>(f, 0, type);
    put<const uint8_t *>(f, 8, data);
    put<int32_t>(f, 16, size);
    put<int32_t>(f, 20, 2026);
    put<int32_t>(f, 24, 12);
    put<int32_t>(f, 28, 16);
    put<int32_t>(f, 32, 4);
    put<int32_t>(f, 36, 5);
    put<int32_t>(f, 40, 6);
    put<uint32_t>(f, 52, 77);
    put<int32_t>(f, 56, rate);
    put<uint16_t>(f, 60, 1920);
    put<uint16_t>(f, 62, 1080);
    put<int32_t>(f, 64, encode);
    return f;
}

TEST(QnsdkRecords, FramesAreStampedByTheirRateAndAudioKeepsTheVideoTime) {
    const uint8_t payload[4] = {0, 0, 0, 1};
    // Both values are carried from one step to the next by fillFrameInfo, so the rows below depend
    // on their order and can't be run singly.
    int32_t lastRate = 0;
    uint64_t clock = 0;
    VSDK_FrameInfo f;
    // With no rate seen yet, rate 0 counts as 25 and each video frame adds 1000 / 25 = 40 ms: 40,
    // then 80. The audio record of type 10 stays at 80, and the next video frame gives 120. Rate
    // 30 adds 1000 / 30 = 33 in whole milliseconds, giving 153. The last row has rate 0 again but
    // keeps 30, giving 186. Encodings 2 and 3 map to codecs 27 and 7, and the others here to 0.
    const struct {
        int32_t type, rate, encode;
        uint64_t time;
        int32_t codec, fps;
    } steps[] = {
        {1, 0, 2, 40, 27, 25}, {2, 0, 2, 80, 27, 25},  {10, 0, 2, 80, 0, 0},
        {2, 0, 3, 120, 7, 25}, {2, 30, 5, 153, 0, 30}, {3, 0, 4, 186, 0, 30},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.time);
        const auto rec = frameRecord(s.type, s.rate, s.encode, payload, 4);
        fillFrameInfo(rec.data(), f, lastRate, clock);
        EXPECT_EQ(f.timestampMs, s.time);
        EXPECT_EQ(f.codecId, s.codec);
        EXPECT_EQ(f.frameRate, s.fps);
        EXPECT_EQ(f.isAudio, s.type == 10);
        // Audio is marked by its own flag, so its frame type and width are reported as 0 even
        // though the record carries 10 and 1920.
        EXPECT_EQ(f.frameType, s.type == 10 ? 0 : s.type);
        EXPECT_EQ(f.data, payload) << "the frame is pointed at, not copied";
        EXPECT_EQ(f.size, 4u);
        EXPECT_EQ(f.frameNumber, 77u);
        EXPECT_EQ(f.dateTime.year, 2026);
        EXPECT_EQ(f.dateTime.second, 6);
        EXPECT_EQ(f.width, s.type == 10 ? 0 : 1920);
    }
}

TEST(QnsdkRecords, AlarmRecordsAreReadWithinTheirLength) {
    // The buffer is longer than the record, as only a minimum length is needed.
    std::vector<uint8_t> rec(kAlarmInfoSize + 16, 0);
    put<int32_t>(rec, 0, 3);
    put<int32_t>(rec, 4, kMotionDetectEvent);
    const AlarmRecord a = alarmRecordOf(rec.data(), rec.size());
    EXPECT_EQ(a.channel, 3);
    EXPECT_EQ(a.event, 4);
    // The event is still in the buffer at offset 4, but the stated length of 4 covers just the
    // channel. The reader must go by the length it is told.
    const AlarmRecord shorter = alarmRecordOf(rec.data(), 4);
    EXPECT_EQ(shorter.channel, 3);
    EXPECT_EQ(shorter.event, 0) << "bytes past the record read as zero";
    // A null record of length zero is a valid input and gives zeros.
    EXPECT_EQ(alarmRecordOf(nullptr, 0).event, 0);
}

// Builds a face record of three parts in a row: a 256-byte header, the attribute part and the
// comparison part. The header states the sizes of the two parts at 168 and 172. Tests pass odd
// sizes here, or overwrite the sizes afterwards, to get records that don't match their own header.
std::vector<uint8_t> faceRecord(float set, float body, uint8_t mask, const std::string &name,
                                uint32_t attribute = 3072, uint32_t comparison = 256) {
    std::vector<uint8_t> r(256 + attribute + comparison, 0);
    put<uint32_t>(r, 168, attribute);
    put<uint32_t>(r, 172, comparison);
    // The last float sits at 2748 and ends at 2752, so a smaller attribute part gets none of these
    // fields.
    if (attribute >= 2752) {
        r[256 + 32] = 41;
        r[256 + 35] = mask;
        put<float>(r, 256 + 2740, set);
        put<float>(r, 256 + 2744, body);
        put<float>(r, 256 + 2748, 21.5f);
    }
    // The name starts at 140 in the comparison part, so at least 141 bytes are needed to hold one
    // character. The check also keeps the unsigned `comparison - 140` from wrapping. The copy is
    // limited by the part and not by the 64-byte name field, which lets a test overrun that field
    // on purpose.
    if (comparison >= 141)
        std::memcpy(r.data() + 256 + attribute + 140, name.data(),
                    std::min<size_t>(name.size(), comparison - 140));
    return r;
}

TEST(QnsdkRecords, TemperatureEventsAndTheirThreshold) {
    // The high event needs a body temperature strictly above the set one: 37.3 against 37.3 stays
    // type 10, while 37.31 becomes type 11. Any nonzero mask value here, 1 or 2, counts as worn.
    // The text is compared whole, so key order and the two decimals are part of the contract.
    const struct {
        float set, body;
        uint8_t mask;
        int type;
        const char *text;
    } rows[] = {
        {37.3f, 37.3f, 0, 10,
         R"({"source":"STD_TEMPERATURE_EVENT","data":{"name":"Ann","temperature":"37.30","wore_mask":false}})"},
        {37.3f, 37.31f, 1, 11,
         R"({"source":"STD_HIGH_TEMPERATURE_EVENT","data":{"name":"Ann","temperature":"37.31","wore_mask":true}})"},
        {37.3f, 36.6f, 2, 10,
         R"({"source":"STD_TEMPERATURE_EVENT","data":{"name":"Ann","temperature":"36.60","wore_mask":true}})"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        const auto rec = faceRecord(r.set, r.body, r.mask, "Ann");
        const auto reading = faceMonitorReadingOf(rec.data(), rec.size());
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->age, 41);
        EXPECT_FLOAT_EQ(reading->tempEnvir, 21.5f);
        const AlarmEvent e = temperatureEventOf(*reading);
        EXPECT_EQ(e.alarmType, r.type);
        EXPECT_EQ(e.text, r.text);
    }
}

// A record is read only if its header is complete, both parts are present and they fit within the
// stated length. Otherwise the result is empty and no event can be made from it.
TEST(QnsdkRecords, TruncatedOrLyingFaceRecordsRaiseNothing) {
    const auto whole = faceRecord(37.0f, 36.0f, 0, "Bo");
    EXPECT_FALSE(faceMonitorReadingOf(nullptr, 0));
    EXPECT_FALSE(faceMonitorReadingOf(whole.data(), 255)) << "shorter than its header";
    EXPECT_FALSE(faceMonitorReadingOf(whole.data(), whole.size() - 1)) << "the parts reach past the record";
    // Each part is left out in turn while the record's length still agrees with its header, so the
    // refusal comes from the missing part alone.
    const auto noAttribute = faceRecord(37.0f, 36.0f, 0, "Bo", 0, 256);
    EXPECT_FALSE(faceMonitorReadingOf(noAttribute.data(), noAttribute.size()));
    const auto noComparison = faceRecord(37.0f, 36.0f, 0, "Bo", 3072, 0);
    EXPECT_FALSE(faceMonitorReadingOf(noComparison.data(), noComparison.size()));
    auto huge = whole;
    // Added in 32 bits, 256 + 0xFFFFFFFF + 0xFFFFFFFF wraps to 254, which would seem to fit in
    // this 3584-byte record. The sizes must be checked in a way that can't wrap.
    put<uint32_t>(huge, 168, 0xFFFFFFFFu);
    put<uint32_t>(huge, 172, 0xFFFFFFFFu);
    EXPECT_FALSE(faceMonitorReadingOf(huge.data(), huge.size())) << "sizes that wrap";
    // A name that fills its 64 bytes without a terminator stays within them.
    auto longName = faceRecord(37.0f, 36.0f, 0, std::string(100, 'n'));
    const auto reading = faceMonitorReadingOf(longName.data(), longName.size());
    ASSERT_TRUE(reading);
    // The builder wrote 100 characters, so the byte after the field is another 'n' and only the
    // 64-byte limit ends the name.
    EXPECT_EQ(reading->name, std::string(64, 'n'));
    // A comparison part that ends inside the name keeps the name within the part.
    auto shortPart = faceRecord(37.0f, 36.0f, 0, std::string(100, 'm'), 3072, 150);
    // The part has 150 bytes and the name begins at 140, which leaves 10 characters although the
    // name field could hold 64.
    const auto inPart = faceMonitorReadingOf(shortPart.data(), shortPart.size());
    ASSERT_TRUE(inPart);
    EXPECT_EQ(inPart->name, std::string(10, 'm'));
}

// The record is three 32-byte fields in a row: user, old password, new password. Each needs room
// for a terminator, so 31 characters fit and 32 are refused for whichever field is too long.
TEST(QnsdkRecords, PasswordRecordRefusesTextsThatDoNotFit) {
    const auto r = passwordRecordOf("admin", "old", std::string(31, 'p'));
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r->data())), "admin");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r->data() + 32)), "old");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r->data() + 64), 31), std::string(31, 'p'));
    // The last byte of the third field, 64 + 31 = 95, must be the terminator that the 31-character
    // password leaves room for.
    EXPECT_EQ((*r)[95], 0);
    EXPECT_FALSE(passwordRecordOf("admin", "old", std::string(32, 'p')));
    EXPECT_FALSE(passwordRecordOf(std::string(32, 'u'), "old", "new"));
    EXPECT_FALSE(passwordRecordOf("admin", std::string(40, 'o'), "new"));
}

TEST(QnsdkRecords, NetworkAddressesAndWriteRules) {
    // Filled with 0xEE and not zeros, so a write outside the address fields would show up in the
    // two byte checks below.
    std::vector<uint8_t> common(kNetCommonSize, 0xEE), dns(kNetDnsSize, 0);
    VSDK_DeviceIpInfo in;
    const uint8_t ip[4] = {192, 168, 1, 20};
    std::memcpy(in.address, ip, 4);
    in.mask[0] = 255;
    in.gateway[3] = 1;
    in.dns1[0] = 8;
    in.dns2[0] = 9;
    writeAddresses(in, common.data(), dns.data());
    EXPECT_EQ(common[63], 0xEE) << "fields around the addresses are kept";
    EXPECT_EQ(common[76], 0xEE);
    VSDK_DeviceIpInfo out;
    readAddresses(common.data(), dns.data(), out);
    // Comparing the whole structures catches any address that is lost or swapped on the way
    // through the two records. This is why each address above has a different byte set.
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    // 17 characters and the terminator make the 18 bytes copied.
    std::memcpy(common.data() + 109, "00:11:22:33:44:55", 18);
    EXPECT_EQ(macOf(common.data()), "00:11:22:33:44:55");

    // The DNS step comes first and its outcome feeds the address step through the second argument.
    // Results 1 and -10005 count as done, -11401 asks for a reboot, and other values fail. A
    // reboot asked for earlier turns a later success into a reboot, but it doesn't hide a failure:
    // 0 with true is still fail.
    EXPECT_EQ(dnsWriteStep(1), WriteStep::done);
    EXPECT_EQ(dnsWriteStep(-10005), WriteStep::done);
    EXPECT_EQ(dnsWriteStep(-11401), WriteStep::reboot);
    EXPECT_EQ(dnsWriteStep(0), WriteStep::fail);
    EXPECT_EQ(addressWriteStep(1, false), WriteStep::done);
    EXPECT_EQ(addressWriteStep(1, true), WriteStep::reboot) << "the DNS step asked for a reboot";
    EXPECT_EQ(addressWriteStep(-10005, false), WriteStep::done);
    EXPECT_EQ(addressWriteStep(-11401, false), WriteStep::reboot);
    EXPECT_EQ(addressWriteStep(0, true), WriteStep::fail);
    EXPECT_EQ(addressWriteStep(-3, false), WriteStep::fail);
}

} // namespace
