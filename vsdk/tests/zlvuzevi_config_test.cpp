// The zlvuzevi backend's network, password, channel-name, schedule, motion and
// digital-channel slots against the Python fake recorder, which keeps what is
// written and lays its records out at the device's offsets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "family_device_support.h"
#include "family_services.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/CallbackContextRegistry.h"
#include "vsdk/zlvuzevi/ZlvuzeviInterface.h"
#include "zlvuzevi_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace familytest;
using zlvuzevitest::ZlvuzeviDevice;

// Event types in the fake recorder's log. kSetConfig, kSetNames and kSetDigital pick out bodies
// through bodiesOf, while kUserOp is compared with an entry's "type" field.
enum { kSetConfig = 23, kUserOp = 25, kSetNames = 27, kSetDigital = 29 };

// The last record the device took for a command.
std::vector<uint8_t> lastSet(const std::string &log, int command) {
    std::vector<uint8_t> out;
    // A kSetConfig body opens with two 32-bit integers, the command and then the channel, so the
    // record itself starts at byte 8. Each match overwrites the one before, which leaves the
    // newest. A command that was never written gives an empty vector, so check the size before
    // indexing.
    for (const auto &b : bodiesOf(log, kSetConfig))
        if (i32At(b, 0) == command)
            out.assign(b.begin() + 8, b.end());
    return out;
}

// Reads up to the first zero byte and checks no bounds: the offset must lie inside the record and
// a terminator must follow it.
std::string textAt(const std::vector<uint8_t> &b, size_t at) {
    return std::string(reinterpret_cast<const char *>(b.data() + at));
}

using Ip = std::vector<int>;
// Widens exactly four bytes to int, so that addresses compare with a plain list and a failed check
// prints numbers instead of characters.
Ip ip(const uint8_t *b) {
    return {b[0], b[1], b[2], b[3]};
}

// --------------------------------------------------------------------------- network

TEST_F(ZlvuzeviDevice, NetworkSettingsReadAndWriteEntryZeroAndTheDns) {
    // Entries are split by semicolons: address, mask, gateway, flags, MAC. In the flags, bit 1
    // marks the entry valid and bit 2 means DHCP, so entry 0 (flags 0) is not valid and entry 1
    // (flags 3) is valid with DHCP on.
    start({"--net",
           "192.168.1.10,255.255.255.0,192.168.1.1,0,00:11:22:33:44:55;10.0.0.2,255.0.0.0,10.0.0.1,3,AA",
           "--dns", "8.8.8.8,1.1.1.1"});
    const VSDK_LoginId id = login();
    VSDK_DeviceIpInfo info;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getDeviceIpInfo(id, &info, &r)) << r.code;
    EXPECT_EQ(ip(info.address), (Ip{192, 168, 1, 10})); // entry 0 even when not valid
    EXPECT_EQ(ip(info.mask), (Ip{255, 255, 255, 0}));
    EXPECT_EQ(ip(info.gateway), (Ip{192, 168, 1, 1}));
    EXPECT_EQ(ip(info.dns1), (Ip{8, 8, 8, 8}));
    EXPECT_EQ(ip(info.dns2), (Ip{1, 1, 1, 1}));
    const uint8_t address[4] = {192, 168, 1, 5}, dns[4] = {9, 9, 9, 9};
    std::memcpy(info.address, address, 4);
    std::memcpy(info.dns2, dns, 4);
    ASSERT_TRUE(VSDK_setDeviceIpInfo(id, &info, &r)) << r.code;
    // Command 2 carries the whole network record. Its entries start at byte 32 and are 92 bytes
    // apart, so entry 1 begins at 32 + 92 = 124. Within an entry the address is at 0, the mask at
    // 16 and the flags at 50.
    const auto net = lastSet(log, 2);
    ASSERT_EQ(net.size(), 1928u);
    EXPECT_EQ(textAt(net, 32), "192.168.1.5");
    EXPECT_EQ(textAt(net, 32 + 16), "255.255.255.0");
    EXPECT_EQ(textAt(net, 124), "10.0.0.2"); // entry 1 untouched
    EXPECT_EQ(net[124 + 50], 3);
    // One call to set the address also writes the DNS servers, as a separate record under command
    // 28. The second server's text sits 16 bytes in.
    const auto written = lastSet(log, 28);
    ASSERT_EQ(written.size(), 288u);
    EXPECT_EQ(textAt(written, 16), "9.9.9.9");
    // DHCP follows the first valid entry: entry 1 here.
    bool dhcp = false;
    ASSERT_TRUE(VSDK_getDhcpState(id, &dhcp, &r)) << r.code;
    EXPECT_TRUE(dhcp);
    ASSERT_TRUE(VSDK_setDhcpState(id, false, &r)) << r.code;
    // Turning DHCP off takes 3 to 1: only the DHCP bit goes and the entry stays valid. Entry 0
    // keeps its flags of 0, which shows that the write picks the same entry as the read.
    EXPECT_EQ(lastSet(log, 2)[124 + 50], 1);
    EXPECT_EQ(lastSet(log, 2)[32 + 50], 0);
    // The MAC comes from entry 0, like the address, even though DHCP is taken from entry 1, whose
    // MAC is "AA".
    std::string mac;
    ASSERT_TRUE(VSDK_getAddressMAC(id, &mac, &r)) << r.code;
    EXPECT_EQ(mac, "00:11:22:33:44:55");
}

TEST_F(ZlvuzeviDevice, NetworkFailuresEndInTheirCodes) {
    // Flags 2 is DHCP without the valid bit and flags 0 has neither, so the search for a valid
    // entry finds none.
    start({"--net", "1.2.3.4,255.0.0.0,1.1.1.1,2,M;5.6.7.8,255.0.0.0,1.1.1.1,0,N"});
    const VSDK_LoginId id = login();
    VSDK_Result r{};
    bool dhcp = false;
    EXPECT_FALSE(VSDK_getDhcpState(id, &dhcp, &r)); // neither entry valid
    EXPECT_EQ(r.code, 25);
    // Subcode 0 tells this refusal from a failed device call, which would bring the device's own
    // error number, as in the cases below.
    EXPECT_EQ(r.subcode, 0);
    EXPECT_FALSE(VSDK_setDhcpState(id, true, &r));
    EXPECT_EQ(r.code, 25);
    // In "fail.72 40" the first number names the device call to fail and the second is the error
    // it reports, which must come back as the subcode. The lambdas capture nothing, so they
    // convert to plain function pointers.
    struct Case {
        std::string fail;
        int32_t code;
        bool (*call)(VSDK_LoginId, VSDK_Result *);
    } cases[] = {
        {"fail.72 40", 53,
         [](VSDK_LoginId i, VSDK_Result *rr) {
             VSDK_DeviceIpInfo x;
             return VSDK_getDeviceIpInfo(i, &x, rr);
         }},
        {"fail.73 41", 53,
         [](VSDK_LoginId i, VSDK_Result *rr) {
             VSDK_DeviceIpInfo x;
             return VSDK_setDeviceIpInfo(i, &x, rr);
         }},
        {"fail.72 42", 24,
         [](VSDK_LoginId i, VSDK_Result *rr) {
             bool d;
             return VSDK_getDhcpState(i, &d, rr);
         }},
        {"fail.72 43", 21,
         [](VSDK_LoginId i, VSDK_Result *rr) {
             std::string m;
             return VSDK_getAddressMAC(i, &m, rr);
         }},
    };
    for (const auto &c : cases) {
        // Opening the stream truncates the control file, which drops the previous case's failure.
        // The journal line goes with it and therefore has to be written again each time.
        std::ofstream(control) << "journal " << journal << "\n" << c.fail << "\n";
        // Cleared so that a code left by the previous case cannot satisfy the checks.
        r = VSDK_Result{};
        EXPECT_FALSE(c.call(id, &r)) << c.fail;
        EXPECT_EQ(r.code, c.code) << c.fail;
        EXPECT_EQ(r.subcode, std::stoi(c.fail.substr(c.fail.find(' ') + 1))) << c.fail;
    }
}

// --------------------------------------------------------------------------- password

TEST_F(ZlvuzeviDevice, PasswordChangeSendsTheUsersEntryWithOldAndNewPassword) {
    // The login's user comes second in the list, so the change has to find the entry by name;
    // taking the first would alter guest.
    start({"--users", "guest:guest,admin:secret"});
    auto info = internalInfo(device->port());
    // The backend is driven directly, because the test needs the login info it works on in order
    // to see that the stored password stays as it was.
    ZlvuzeviInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zlvuzevi));
    VSDK_Result r{};
    ASSERT_TRUE(backend.login(info, &r));
    vsdk_test::LogCapture capture;
    ASSERT_TRUE(backend.changePassword(info, "0123456789abcdef", &r)) << r.code; // 16 fit exactly
    EXPECT_TRUE(capture.contains("Password changed: "));
    EXPECT_FALSE(capture.contains("0123456789abcdef"));
    EXPECT_EQ(info->password, "secret"); // the caller logs in again with the new one
    const auto ops = deviceLog(log);
    nlohmann::json op;
    // Entries without a type count as 0 and are passed over. The last user operation wins, and op
    // stays null if there was none.
    for (const auto &e : ops)
        if (e.value("type", 0) == kUserOp)
            op = e;
    ASSERT_FALSE(op.is_null());
    EXPECT_EQ(op.value("kind", 0), 6);
    EXPECT_EQ(op.value("size", 0), 2112);
    EXPECT_EQ(op.value("name", ""), "admin");
    // Hex of the raw 16-byte field: '0' is 30 and 'f' is 66. The new password fills it completely,
    // leaving no room for a terminator.
    EXPECT_EQ(op.value("new", ""), "30313233343536373839616263646566");
    // "secret" takes six bytes, 73 65 63 72 65 74, and the other ten must be zero instead of
    // leftover memory.
    EXPECT_EQ(op.value("old", ""), "73656372657400000000000000000000");
    EXPECT_TRUE(op.value("same", false)); // the rest of the entry as read
    EXPECT_EQ(journalText().find("0123456789abcdef"), std::string::npos);
    // The user list must be asked for with a wait of 10000. The closing newline keeps a longer
    // number from matching.
    EXPECT_TRUE(std::regex_search(journalText(), std::regex("userinfo [0-9]+ wait=10000\n")));
}

TEST_F(ZlvuzeviDevice, PasswordRefusalsGive56) {
    start({"--users", "guest:guest"});
    auto info = internalInfo(device->port());
    ZlvuzeviInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zlvuzevi));
    VSDK_Result r{};
    ASSERT_TRUE(backend.login(info, &r));
    // Too long for its field: refused before anything is sent.
    EXPECT_FALSE(backend.changePassword(info, std::string(17, 'p'), &r));
    EXPECT_EQ(r.code, 56);
    // This has to be checked before the attempts below, which get far enough to ask the device for
    // its users.
    EXPECT_EQ(journalText().find("userinfo"), std::string::npos);
    // The login's user is not among the device's users.
    r = VSDK_Result{};
    EXPECT_FALSE(backend.changePassword(info, "new", &r));
    EXPECT_EQ(r.code, 56);
    EXPECT_EQ(r.subcode, 0);
    // guest is on the device's list, so the lookup now succeeds and the injected failures of the
    // calls themselves are reached.
    info->userName = "guest";
    for (const char *fail : {"fail.124 61", "fail.125 62"}) {
        std::ofstream(control) << "journal " << journal << "\n" << fail << "\n";
        r = VSDK_Result{};
        EXPECT_FALSE(backend.changePassword(info, "new", &r)) << fail;
        EXPECT_EQ(r.code, 56) << fail;
        // Both strings have a three-digit call number, so the error starts at index 9: "fail.124
        // 61" gives 61.
        EXPECT_EQ(r.subcode, std::stoi(std::string(fail).substr(9))) << fail;
    }
}

// --------------------------------------------------------------------------- channel names

TEST_F(ZlvuzeviDevice, ChannelNamesReadAndWriteWithTheirChangeFlags) {
    // Four names for three channels: the extra one shows what happens to a slot that no channel
    // uses.
    start({"--channels", "3", "--analog", "3", "--ip", "0", "--digital", "0", "--names",
           "Door,Yard,Hall,Spare"});
    const VSDK_LoginId id = login();
    std::vector<VSDK_ChannelInfo> names;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getChannelsInfo(id, &names, &r)) << r.code;
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[1].name, "Yard");
    names[0].name = "Gate";
    names[2].name = std::string(80, 'n');
    ASSERT_TRUE(VSDK_setChannelsInfo(id, &names, &r)) << r.code;
    const auto set = bodiesOf(log, kSetNames);
    ASSERT_EQ(set.size(), 1u);
    // The names start at byte 136 with 64 bytes each, so the third is at 136 + 128 and the fourth
    // at 136 + 192.
    ASSERT_EQ(set[0].size(), ZLNET_CHANNEL_NAMES_SIZE);
    EXPECT_EQ(textAt(set[0], 136), "Gate");
    EXPECT_EQ(textAt(set[0], 136 + 128), std::string(63, 'n')); // cut, still terminated
    EXPECT_EQ(textAt(set[0], 136 + 192), "Spare");              // beyond the channel count
    // One change flag per channel from byte 8. The three channels are all flagged, Yard too
    // although its name is the same, while the spare slot stays 0.
    EXPECT_EQ(std::vector<uint8_t>(set[0].begin() + 8, set[0].begin() + 12),
              (std::vector<uint8_t>{1, 1, 1, 0}));
    // Two names for three channels: a list shorter than the channel count is refused.
    names.pop_back();
    EXPECT_FALSE(VSDK_setChannelsInfo(id, &names, &r));
    EXPECT_EQ(r.code, 22);
    addControl("fail.325 5");
    EXPECT_FALSE(VSDK_getChannelsInfo(id, &names, &r));
    EXPECT_EQ(r.code, 22);
    EXPECT_EQ(r.subcode, 5);
}

// --------------------------------------------------------------------------- schedules

TEST_F(ZlvuzeviDevice, RecordSchedulesReadEndOfDayAs2400AndWriteItAs2359) {
    // Each item is channel, day, section, mask, then start and end as hour and minute. In the mask
    // 1 is motion, 2 alarm and 4 regular, so the first item is regular recording from 8:00 to
    // 23:59 on channel 0, day 0.
    start({"--channels", "2", "--analog", "2", "--ip", "0", "--digital", "0", "--sections",
           "0:0:0:4:8:0:23:59,0:0:1:1:1:30:2:0,0:0:4:7:5:5:6:6,1:3:0:2:0:0:12:0"});
    const VSDK_LoginId id = login();
    VSDK_RecordSettings settings;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getRecordSettings(id, &settings, &r)) << r.code;
    ASSERT_EQ(settings.channels.size(), 2u);
    const auto &day0 = settings.channels[0].weekSchedule[0];
    // The device has six sections a day but four are read. The one put in section 4 with mask 7
    // therefore does not show up here.
    ASSERT_EQ(day0.size(), 4u);
    EXPECT_EQ(day0[0].regular, 1);
    EXPECT_EQ(day0[0].motion, 0);
    EXPECT_EQ(day0[0].start.hour, 8);
    EXPECT_EQ(day0[0].end.hour, 24); // 23:59 is the end of the day
    EXPECT_EQ(day0[0].end.minute, 0);
    EXPECT_EQ(day0[1].motion, 1);
    EXPECT_EQ(day0[1].regular, 0);
    EXPECT_EQ(day0[1].alarm, 0);
    EXPECT_EQ(day0[1].start.minute, 30);
    EXPECT_EQ(settings.channels[1].weekSchedule[3][0].alarm, 1);
    EXPECT_EQ(settings.channels[0].weekSchedule.size(), 7u);
    // Back: 24:00 as 23:59, the motion bit kept, sections 4 and 5 cleared, and a
    // day of eight slots fills its six sections only.
    settings.channels[0].redundancy = true;
    // A section is seven 32-bit integers, 28 bytes, and a day is 6 * 28 = 168. Writing all eight
    // slots would run 56 bytes into the following day.
    settings.channels[1].weekSchedule[2] = std::vector<VSDK_ScheduleItem>(8);
    ASSERT_TRUE(VSDK_setRecordSettings(id, &settings, &r)) << r.code;
    std::vector<std::vector<uint8_t>> written;
    // Each channel goes out as a record of its own under command 5, so all of them are gathered
    // here; lastSet would show just the final one.
    for (const auto &b : bodiesOf(log, kSetConfig))
        if (i32At(b, 0) == 5)
            written.push_back(b);
    ASSERT_EQ(written.size(), 2u);
    const std::vector<uint8_t> rec0(written[0].begin() + 8, written[0].end());
    ASSERT_EQ(rec0.size(), 1184u);
    EXPECT_EQ(i32At(written[0], 4), 0);
    EXPECT_EQ(rec0[1181], 1);
    // The week starts at byte 4. A section holds the mask, then hour, minute and second of the
    // start and of the end, which puts the end hour 16 bytes in and the end minute 20.
    EXPECT_EQ(i32At(rec0, 4), 4);
    EXPECT_EQ(i32At(rec0, 4 + 16), 23);
    EXPECT_EQ(i32At(rec0, 4 + 20), 59);
    EXPECT_EQ(i32At(rec0, 4 + 28), 1);     // motion
    EXPECT_EQ(i32At(rec0, 4 + 28 * 4), 0); // section 4 cleared
    // Reading again closes the circle: 24:00 went out as 23:59 and must come back as 24.
    VSDK_RecordSettings back;
    ASSERT_TRUE(VSDK_getRecordSettings(id, &back, &r));
    EXPECT_TRUE(back.channels[0].redundancy);
    EXPECT_EQ(back.channels[0].weekSchedule[0][0].end.hour, 24);
    // A channel missing from the map is no success.
    settings.channels.erase(1);
    EXPECT_FALSE(VSDK_setRecordSettings(id, &settings, &r));
    EXPECT_EQ(r.code, 64);
    addControl("fail.72 19");
    EXPECT_FALSE(VSDK_getRecordSettings(id, &back, &r));
    EXPECT_EQ(r.code, 64);
    EXPECT_EQ(r.subcode, 19);
}

TEST(ZlvuzeviRecords, AMotionOnlySectionRoundTrips) {
    std::vector<uint8_t> record(1184, 0);
    const int32_t section[7] = {1 | 8, 6, 0, 0, 7, 0, 0}; // motion and a bit of the device's own
    // Day 2, section 0: 4 bytes before the week plus two days of 168 bytes.
    std::memcpy(record.data() + 4 + 168 * 2, section, sizeof section);
    VSDK_ChannelRecordSettings s = ZlvuzeviInterface::recordSettingsOf(record.data());
    const VSDK_ScheduleItem slot = s.weekSchedule[2][0];
    EXPECT_EQ(slot.motion, 1);
    EXPECT_EQ(slot.regular, 0);
    EXPECT_EQ(slot.alarm, 0);
    // Writes into the record that was read, not a blank one. The slot has no place for bit 8, so
    // it can survive only if the old mask is kept and its known bits replaced: 9 stays 9.
    ZlvuzeviInterface::putRecordSettings(record.data(), s);
    int32_t mask;
    std::memcpy(&mask, record.data() + 4 + 168 * 2, 4);
    EXPECT_EQ(mask, 1 | 8);
}

// --------------------------------------------------------------------------- motion

TEST_F(ZlvuzeviDevice, MotionSettingsReadAndWriteTheAlarmRecord) {
    // In --motion the first five numbers are channel, enabled, level, rows and columns. --cells
    // lists channel, row and column, so 1:1:2 sets bit 2 of row 1 on channel 1, a mask of 4.
    start({"--channels", "2", "--analog", "2", "--ip", "0", "--digital", "0", "--motion",
           "0:1:6:0:0:4:8,1:0:4:2:3:0:0", "--cells", "0:0:0,0:31:31,1:1:2,1:2:0"});
    const VSDK_LoginId id = login();
    VSDK_MotionSettings settings;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getVideoMotionSettings(id, &settings, &r)) << r.code;
    ASSERT_EQ(settings.channels.size(), 2u);
    const VSDK_ChannelMotionSettings &m0 = settings.channels[0];
    EXPECT_TRUE(m0.motionEnabled);
    EXPECT_EQ(m0.sensitivity, 0); // level 6
    EXPECT_EQ(m0.regionRows, 32); // 0 reads as a full grid
    EXPECT_EQ(m0.regionColumns, 32);
    EXPECT_EQ(m0.regionMasks[0], 1u);
    EXPECT_EQ(m0.regionMasks[31], uint64_t(1) << 31);
    EXPECT_TRUE(m0.activePTZSettings);
    EXPECT_TRUE(m0.sendEmailEnable);
    EXPECT_EQ(m0.schedulePeriods.size(), 7u);
    EXPECT_EQ(m0.ptzLinks.size(), 2u);
    const VSDK_ChannelMotionSettings &m1 = settings.channels[1];
    EXPECT_EQ(m1.sensitivity, 2);
    EXPECT_EQ(m1.regionRows, 2);
    EXPECT_EQ(m1.regionColumns, 3);
    EXPECT_EQ(m1.regionMasks[1], 4u);
    EXPECT_EQ(m1.regionMasks[2], 0u); // outside the channel's grid
    // Back: sensitivity 2 as level 4, cells within the entry's grid, a short PTZ list.
    settings.channels[1].sensitivity = 2;
    // Three bits for three columns. On the device each cell is a byte, so the row goes out as 1,
    // 1, 1 and the next byte stays 0.
    settings.channels[1].regionMasks[0] = 0x7;
    settings.channels[1].activePTZSettings = true;
    settings.channels[1].ptzLinks = {VSDK_MotionPtzLink{1, 7}};
    settings.channels[1].sendEmailEnable = true;
    // Nine periods where a read returns seven: a longer list must be accepted, with the first
    // period still landing in its place.
    settings.channels[1].schedulePeriods.assign(9, VSDK_RecordPeriod{});
    settings.channels[1].schedulePeriods[0].alarm = 1;
    settings.channels[1].schedulePeriods[0].end.hour = 18;
    ASSERT_TRUE(VSDK_setVideoMotionSettings(id, &settings, &r)) << r.code;
    const auto rec = lastSet(log, 7);
    ASSERT_EQ(rec.size(), 309868u);
    // Motion entries begin at byte 108548 and take 2724 bytes each, so this is channel 1. The
    // level is a 16-bit value with its low byte first.
    const size_t e1 = 108548 + 2724;
    EXPECT_EQ(rec[e1 + 2] | (rec[e1 + 3] << 8), 4);
    EXPECT_EQ(std::vector<uint8_t>(rec.begin() + e1 + 8, rec.begin() + e1 + 12),
              (std::vector<uint8_t>{1, 1, 1, 0}));
    // A link is two 32-bit integers, so the second one starts 8 bytes on, at 2344. It must be
    // zeroed, or a link dropped from the list would live on in the device.
    EXPECT_EQ(i32At(rec, e1 + 2336), 1);
    EXPECT_EQ(i32At(rec, e1 + 2340), 7);
    EXPECT_EQ(i32At(rec, e1 + 2344), 0); // the link the list did not reach
    EXPECT_EQ(i32At(rec, e1 + 2212), 8 | 4);
    EXPECT_EQ(i32At(rec, e1 + 1032), 1);
    EXPECT_EQ(i32At(rec, e1 + 1032 + 16), 18);
    // A channel without its settings is no success.
    settings.channels.pop_back();
    EXPECT_FALSE(VSDK_setVideoMotionSettings(id, &settings, &r));
    EXPECT_EQ(r.code, 66);
    for (const char *fail : {"fail.83 3", "fail.72 4", "fail.73 5"}) {
        std::ofstream(control) << "journal " << journal << "\n" << fail << "\n";
        VSDK_MotionSettings again;
        r = VSDK_Result{};
        // Failing the write needs settings that were read successfully first. A failed read would
        // also make ok false, so it is the subcode of 5 that proves the write was reached.
        const bool ok = std::string(fail) == "fail.73 5" ? VSDK_getVideoMotionSettings(id, &again, &r) &&
                                                               VSDK_setVideoMotionSettings(id, &again, &r)
                                                         : VSDK_getVideoMotionSettings(id, &again, &r);
        EXPECT_FALSE(ok) << fail;
        EXPECT_EQ(r.code, 66) << fail;
        EXPECT_EQ(r.subcode, fail[8] - '0') << fail;
    }
}

// --------------------------------------------------------------------------- digital channels

TEST_F(ZlvuzeviDevice, DigitalChannelsReadTheirStatesAndWriteTheRecord) {
    // The first entry's leading number is 3 and reads as enable 1, yet 3 is what must be written
    // back. The second entry has no address, which reads as 0.0.0.0.
    start({"--channels", "8", "--digital-entries", "3:192.168.0.20:80:cam:pw:2:1,0::37777:u:p:3:0",
           "--digital-states", "0,10"});
    const VSDK_LoginId id = login();
    VSDK_DigitalChannelDecorderConfig config;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getDigitalChannelSettings(id, &config, &r)) << r.code;
    EXPECT_EQ(config.channelOffset, 6);
    ASSERT_EQ(config.channels.size(), 2u);
    const VSDK_DigitalChannelEntry &c0 = config.channels[0];
    EXPECT_EQ(c0.enable, 1);
    EXPECT_EQ(c0.userName, "cam");
    EXPECT_EQ(c0.password, "pw");
    EXPECT_EQ(ip(c0.ipAddress), (Ip{192, 168, 0, 20}));
    EXPECT_EQ(c0.protocol, 1);
    EXPECT_EQ(c0.port, 80);
    EXPECT_EQ(c0.channel, 2);
    EXPECT_EQ(c0.status, 0);
    EXPECT_EQ(ip(config.channels[1].ipAddress), (Ip{0, 0, 0, 0}));
    EXPECT_EQ(config.channels[1].protocol, 0);
    EXPECT_EQ(config.channels[1].status, 1);
    ASSERT_TRUE(VSDK_setDigitalChannelSettings(id, &config, &r)) << r.code;
    const auto set = bodiesOf(log, kSetDigital);
    ASSERT_EQ(set.size(), 1u);
    ASSERT_EQ(set[0].size(), ZLNET_DIGITAL_CHANNELS_SIZE);
    // The count comes first and entries follow from byte 4, each 440 bytes long. The second entry
    // therefore starts at 444 with its leading number, and its 256-byte address field at 448.
    EXPECT_EQ(i32At(set[0], 0), 2);
    EXPECT_EQ(i32At(set[0], 4), 3);
    EXPECT_EQ(textAt(set[0], 8), "192.168.0.20");
    EXPECT_EQ(i32At(set[0], 4 + 260), 80);
    EXPECT_EQ(textAt(set[0], 4 + 264), "cam");
    EXPECT_EQ(i32At(set[0], 4 + 392), 0);
    EXPECT_EQ(i32At(set[0], 4 + 396), 1);
    EXPECT_EQ(i32At(set[0], 4 + 404), 1);
    EXPECT_EQ(i32At(set[0], 4 + 440), 0); // type 0 stays 0
    EXPECT_EQ(std::vector<uint8_t>(set[0].begin() + 448, set[0].begin() + 448 + 256),
              std::vector<uint8_t>(256, 0));
    // A name or password that does not fit gives 63 and sends nothing.
    config.channels[1].password = std::string(64, 'p');
    EXPECT_FALSE(VSDK_setDigitalChannelSettings(id, &config, &r));
    EXPECT_EQ(r.code, 63);
    // Still the one body from the successful write above, so the refusal came before anything was
    // sent.
    EXPECT_EQ(bodiesOf(log, kSetDigital).size(), 1u);
    for (const char *fail : {"fail.567 6", "fail.485 7"}) {
        std::ofstream(control) << "journal " << journal << "\n" << fail << "\n";
        r = VSDK_Result{};
        EXPECT_FALSE(VSDK_getDigitalChannelSettings(id, &config, &r)) << fail;
        EXPECT_EQ(r.code, 63) << fail;
        EXPECT_EQ(r.subcode, fail[9] - '0') << fail;
    }
}

TEST_F(ZlvuzeviDevice, IpCameraSearchCollectsResultsAndDropsLateOnes) {
    // Each result is state, address, port and name. States 0 and 3 are taken and become protocols
    // 0 and 1.
    start({"--search", "0:192.168.0.50:80:Front,3:192.168.0.51:8899:Back,5:192.168.0.52:80:Other",
           "--search-late-ms", "400"});
    const VSDK_LoginId id = login();
    // The search window closes at 200 ms, before the late result at 400 ms. The setting is shared
    // by the whole process, so the end of the test puts 5000 back.
    ZlvuzeviInterface::waits().ipSearchMs = 200;
    // The registry is shared too, so the test compares its size before and after instead of
    // expecting it to be empty.
    const size_t before = CallbackContextRegistry::instance().size();
    VSDK_DigitalChannelSearch search;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_digitChannelConfig_SearchDevice(id, &search, &r)) << r.code;
    ASSERT_EQ(search.devices.size(), 2u); // state 5 is not a camera
    EXPECT_EQ(search.devices[0].name, "Front");
    EXPECT_EQ(ip(search.devices[0].ipAddress), (Ip{192, 168, 0, 50}));
    EXPECT_EQ(search.devices[0].port, 80);
    EXPECT_EQ(search.devices[0].deviceType, 2);
    EXPECT_EQ(search.devices[0].protocol, 0);
    EXPECT_EQ(search.devices[1].protocol, 1);
    // The callback is already removed from the library by the time the search returns.
    EXPECT_NE(journalText().find("searchcallback none"), std::string::npos);
    std::this_thread::sleep_for(500ms); // the late result finds no callback: the window is the check
    EXPECT_EQ(search.devices.size(), 2u);
    EXPECT_EQ(CallbackContextRegistry::instance().size(), before);
    addControl("fail.389 8");
    EXPECT_FALSE(VSDK_digitChannelConfig_SearchDevice(id, &search, &r));
    EXPECT_EQ(r.code, 63);
    EXPECT_EQ(r.subcode, 8);
    ZlvuzeviInterface::waits().ipSearchMs = 5000;
}

} // namespace

namespace {

// Whatever the device puts in its entries: no overflow, at most 1440 taken.
TEST(ZlvuzeviRecords, SearchEntriesOfAnyValueStayWithinTheirRecords) {
    // Room for exactly kMaxRecordEntries entries, so reading one more would leave the buffer.
    std::vector<uint8_t> entries(
        static_cast<size_t>(ZlvuzeviInterface::kMaxRecordEntries) * ZLNET_RECORD_ENTRY_SIZE, 0);
    // About 2.11 billion, close to the 32-bit limit of 2147483647: even doubling it overflows a
    // signed 32-bit integer.
    const int32_t wild = 0x7e000000;
    std::memcpy(entries.data() + 148, &wild, 4);
    std::memcpy(entries.data() + 168, &wild, 4);
    for (size_t i = 0; i < static_cast<size_t>(ZlvuzeviInterface::kMaxRecordEntries); ++i)
        entries[i * ZLNET_RECORD_ENTRY_SIZE + 192] = static_cast<uint8_t>(i % 2 + 1);
    // The count claims 5000 entries, far more than the buffer holds, so it must be capped before
    // the loop runs.
    EXPECT_EQ(ZlvuzeviInterface::recordsOf(entries.data(), 5000).size(), 1440u);
    // A negative count has to be caught while still signed; converted to an unsigned size, -3
    // would become enormous.
    EXPECT_TRUE(ZlvuzeviInterface::recordsOf(entries.data(), -3).empty());
}

} // namespace
