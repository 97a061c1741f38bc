// The ZV backend's pure pieces on byte fixtures laid out by the page offsets:
// schedules, record and motion settings both ways, device information, query
// callbacks, the name tables and the calendar conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvsdk_names.h"
#include "zvnet/tests/net_fake_device.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Week = ZvsdkInterface::WeekSchedule;

// The slots take 7 x 48 = 336 bytes, 348 to 683, one byte for each half hour. Day 1 at 08:00 is
// slot 16, so byte 348 + 48 + 16 = 412.
constexpr size_t kSlots = 348; // day d, slot k at kSlots + 48 d + k

Bytes scheduleRecord() {
    return Bytes(2268, 0);
}

// Both ends are inclusive: slots 16 to 23 cover 08:00 to 12:00, since slot 23 starts at 11:30.
void setSlots(Bytes &rec, int day, int from, int to, uint8_t mask) {
    for (int k = from; k <= to; ++k)
        rec[kSlots + 48 * size_t(day) + size_t(k)] = mask;
}

VSDK_ScheduleItem item(int h1, int m1, int h2, int m2, bool regular, bool motion, bool alarm) {
    VSDK_ScheduleItem i;
    i.start.hour = uint8_t(h1);
    i.start.minute = uint8_t(m1);
    i.end.hour = uint8_t(h2);
    i.end.minute = uint8_t(m2);
    i.regular = regular;
    i.motion = motion;
    i.alarm = alarm;
    return i;
}

// The casts are needed because a uint8_t would be printed as a character. Numbers are not padded,
// so half past midnight reads 0:30 and one o'clock 1:0.
std::string text(const VSDK_ScheduleItem &i) {
    std::ostringstream o;
    o << int(i.start.hour) << ":" << int(i.start.minute) << "-" << int(i.end.hour) << ":" << int(i.end.minute)
      << (i.regular ? " R" : "") << (i.motion ? " M" : "") << (i.alarm ? " A" : "");
    return o.str();
}

std::vector<std::string> texts(const std::vector<VSDK_ScheduleItem> &items) {
    std::vector<std::string> out;
    for (const auto &i : items)
        out.push_back(text(i));
    return out;
}

// Naming a day inserts it with no periods. The write fails when a day is missing, so an empty day
// must still be present as a key.
Week emptyWeek() {
    Week w;
    for (int d = 0; d < 7; ++d)
        w[d];
    return w;
}

// The kinds used here are those fillDeviceInfo sets: 1 for a DVR, 2 for an IP camera. The two keep
// their motion record flags in different places.
DeviceInfo device(uint32_t kind, int channels) {
    DeviceInfo info;
    info.kind = kind;
    info.channelCount = channels;
    return info;
}

// ------------------------------------------------------------------ schedules

TEST(ZvSchedule, ReadsRunsInMaskOrderWithTheirFlags) {
    // The slot byte is a mask: 1 regular, 2 motion, 4 alarm, so 5 reads back as R A. Neighbouring
    // slots with the same value form one period.
    Bytes rec = scheduleRecord();
    setSlots(rec, 0, 0, 47, 7);  // whole day, all kinds
    setSlots(rec, 1, 16, 23, 1); // 08:00-12:00 regular
    setSlots(rec, 2, 0, 3, 1);   // mask 2 comes before mask 1
    setSlots(rec, 2, 20, 25, 2);
    setSlots(rec, 3, 0, 0, 3);   // the 00:00 half hour alone is a period too
    setSlots(rec, 4, 5, 9, 8);   // values above 7: no period
    setSlots(rec, 5, 46, 47, 5); // a run to the end of the day ends at 24:00
    setSlots(rec, 5, 1, 1, 6);   // a single half hour elsewhere counts
    Week week;
    vsdk_test::LogCapture out;
    ASSERT_TRUE(ZvsdkInterface::convertRecordSchedule(rec, week));
    // The result holds an entry for each day, including days 4 and 6, which have no period.
    ASSERT_EQ(week.size(), 7u);
    EXPECT_EQ(texts(week[0]), std::vector<std::string>{"0:0-24:0 R M A"});
    EXPECT_EQ(texts(week[1]), std::vector<std::string>{"8:0-12:0 R"});
    // Periods are grouped by mask and not sorted by time: here 10:00 comes before 00:00, and on
    // day 5 23:00 comes before 00:30.
    EXPECT_EQ(texts(week[2]), (std::vector<std::string>{"10:0-13:0 M", "0:0-2:0 R"}));
    EXPECT_EQ(texts(week[3]), std::vector<std::string>{"0:0-0:30 R M"});
    EXPECT_TRUE(week[4].empty());
    EXPECT_EQ(texts(week[5]), (std::vector<std::string>{"23:0-24:0 R A", "0:30-1:0 M A"}));
    EXPECT_TRUE(week[6].empty());
    const std::string printed = out.trace();
    EXPECT_NE(printed.find("Zero elements"), std::string::npos);
    EXPECT_NE(printed.find("day 2 daySchedule 2"), std::string::npos);
    EXPECT_NE(printed.find(" weekSchedule 7"), std::string::npos);
}

TEST(ZvSchedule, FivePeriodsOnOneDayFailTheRead) {
    Bytes rec = scheduleRecord();
    setSlots(rec, 0, 2, 3, 1);
    // Five runs of two slots, each followed by a gap of two, so they cannot join: 01:00-02:00,
    // 03:00-04:00 and so on up to 09:00-10:00.
    for (int run = 0; run < 5; ++run)
        setSlots(rec, 1, 4 * run + 2, 4 * run + 3, 1);
    Week week;
    week[1].push_back(item(1, 0, 2, 0, true, false, false)); // kept: a day already present stays
    vsdk_test::LogCapture out;
    EXPECT_FALSE(ZvsdkInterface::convertRecordSchedule(rec, week));
    EXPECT_NE(out.trace().find("Error totalSize 5"), std::string::npos);
    EXPECT_EQ(texts(week[0]), std::vector<std::string>{"1:0-2:0 R"}); // converted before the failure
    EXPECT_EQ(texts(week[1]), std::vector<std::string>{"1:0-2:0 R"});
    // One byte less than the slots need: the last of them is byte 683, so a record must have at
    // least 684.
    EXPECT_FALSE(ZvsdkInterface::convertRecordSchedule(Bytes(348 + 335, 0), week)); // too short to read
}

TEST(ZvSchedule, WritesHalfHourSlotsAndRefusesPastMidnight) {
    Bytes rec = scheduleRecord();
    // Marks in the first and last byte, outside the slots, show that the write leaves the rest of
    // the record alone.
    rec[0] = 0x55;
    rec[2267] = 0x66;
    setSlots(rec, 6, 0, 47, 7); // cleared first
    Week week = emptyWeek();
    // Slot 20 is 10:00 and slot 21 is 10:30; the end, 11:00, is slot 22 and not included. So a
    // start at 10:15 leaves slot 21 alone to be set.
    week[0].push_back(item(10, 15, 11, 0, false, true, false)); // 10:15 counts as the 10:30 slot
    week[1].push_back(item(23, 0, 24, 0, true, false, false));
    week[2].push_back(item(1, 0, 3, 0, true, false, false));
    week[2].push_back(item(2, 0, 4, 0, false, false, true)); // overlaps add their bits
    week[3].push_back(item(5, 0, 5, 0, true, true, true));   // empty span writes nothing
    ASSERT_TRUE(ZvsdkInterface::fillDeviceRecordSchedule(&rec, week));
    Bytes want = scheduleRecord();
    want[0] = 0x55;
    want[2267] = 0x66;
    setSlots(want, 0, 21, 21, 2);
    setSlots(want, 1, 46, 47, 1);
    // 01:00-03:00 covers slots 2 to 5 with bit 1, 02:00-04:00 slots 4 to 7 with bit 4. Where they
    // overlap, in slots 4 and 5, the byte is 1 + 4 = 5.
    setSlots(want, 2, 2, 3, 1);
    setSlots(want, 2, 4, 5, 5);
    setSlots(want, 2, 6, 7, 4);
    EXPECT_EQ(rec, want);

    // Ending at 24:30, or a missing day, fails and leaves the record as it was.
    Week late = emptyWeek();
    // rec still holds the result of the write above, so comparing it with want afterwards shows
    // that neither failing call changed it.
    late[4].push_back(item(23, 0, 24, 30, true, false, false));
    EXPECT_FALSE(ZvsdkInterface::fillDeviceRecordSchedule(&rec, late));
    Week sixDays = emptyWeek();
    sixDays.erase(6);
    EXPECT_FALSE(ZvsdkInterface::fillDeviceRecordSchedule(&rec, sixDays));
    EXPECT_EQ(rec, want);
    EXPECT_FALSE(ZvsdkInterface::fillDeviceRecordSchedule(nullptr, week));
}

TEST(ZvSchedule, ReadThenWriteGivesTheSameSlots) {
    Bytes rec = scheduleRecord();
    // The masks stay between 1 and 7, as larger values are not read as periods, and each day has
    // fewer than five runs. On day 6 two runs touch at slot 22 but differ in mask, so they must
    // stay two periods.
    setSlots(rec, 0, 2, 9, 3);
    setSlots(rec, 0, 30, 47, 4);
    setSlots(rec, 3, 1, 4, 6);
    setSlots(rec, 6, 20, 21, 1);
    setSlots(rec, 6, 22, 23, 2);
    setSlots(rec, 5, 0, 0, 1); // the 00:00 half hour alone survives the round trip
    Week week;
    ASSERT_TRUE(ZvsdkInterface::convertRecordSchedule(rec, week));
    Bytes back = scheduleRecord();
    ASSERT_TRUE(ZvsdkInterface::fillDeviceRecordSchedule(&back, week));
    EXPECT_EQ(back, rec);
}

// ------------------------------------------------------------------ record settings

TEST(ZvRecordSettings, WritesModeAndPreRecordOfEveryChannel) {
    const DeviceInfo info = device(1, 4);
    VSDK_RecordSettings settings;
    const int modes[] = {0, 1, 2, 7};
    for (int ch = 0; ch < 4; ++ch) {
        auto &c = settings.channels[ch];
        c.recordMode = modes[ch];
        c.preRecord = ch % 2 == 0;
        c.weekSchedule = emptyWeek();
    }
    // One half hour on day 5 must appear in the first slot of that day, byte 348 + 48 * 5 = 588 of
    // the schedule.
    settings.channels[2].weekSchedule[5].push_back(item(0, 0, 0, 30, true, false, false));
    // The filler 0x09 tells a byte the write skipped from one it set, such as byte 9 between the
    // two settings. Modes 0 and 1 write 0 to byte 8, mode 2 writes 1.
    std::vector<Bytes> config(4, Bytes(116, 0x09)), schedules(4, scheduleRecord());
    ASSERT_TRUE(ZvsdkInterface::fillDeviceRecordSettings(info, settings, config, schedules));
    const uint8_t byte8[] = {0, 0, 1, 0x09}; // mode 7 leaves the device's byte
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(config[size_t(ch)][8], byte8[ch]) << ch;
        EXPECT_EQ(config[size_t(ch)][10], ch % 2 == 0 ? 1 : 0) << ch;
        EXPECT_EQ(config[size_t(ch)][9], 0x09);
    }
    EXPECT_EQ(schedules[2][kSlots + 48 * 5], 1);

    // A channel without settings, or without a device record, fails the write.
    settings.channels.erase(3);
    EXPECT_FALSE(ZvsdkInterface::fillDeviceRecordSettings(info, settings, config, schedules));
    // Channel 3 gets its settings back, so the second failure comes from the schedule list, which
    // is now one record short.
    settings.channels[3].weekSchedule = emptyWeek();
    schedules.pop_back();
    EXPECT_FALSE(ZvsdkInterface::fillDeviceRecordSettings(info, settings, config, schedules));
}

TEST(ZvRecordSettings, ReadsModesFromHeadAndChannelBytes) {
    struct Case {
        uint8_t head4, byte8;
        int mode;
    };
    // Byte 8 equal to 1 gives mode 2, also when the head says 2; 0 under a head of 0 gives mode 0.
    // With 5 the head decides: 0 gives 2, 1 gives 0, 2 gives 1, and 9 falls back to 0.
    const Case cases[] = {{0, 5, 2}, {0, 1, 2}, {0, 0, 0}, {1, 5, 0}, {2, 5, 1}, {9, 5, 0}, {2, 1, 2}};
    for (const Case &c : cases) {
        Bytes head(8, 0);
        head[4] = c.head4;
        // Head bytes 5 and 7 carry the record option and the redundancy flag, byte 10 of the
        // channel's record the pre-record flag. They must read the same in each of the mode cases.
        head[5] = 2;
        head[7] = 1;
        Bytes config(116, 0);
        config[8] = c.byte8;
        config[10] = 1;
        VSDK_RecordSettings settings;
        ASSERT_TRUE(ZvsdkInterface::convertRecordSettings(device(1, 1), settings, head, {config},
                                                          {scheduleRecord()}));
        ASSERT_EQ(settings.channels.count(0), 1u);
        const auto &e = settings.channels[0];
        EXPECT_EQ(e.recordMode, c.mode) << int(c.head4) << "/" << int(c.byte8);
        EXPECT_EQ(e.recordOption, 2);
        EXPECT_TRUE(e.redundancy);
        EXPECT_TRUE(e.preRecord);
        EXPECT_EQ(e.weekSchedule.size(), 7u);
    }
    Bytes head(8, 0);
    head[5] = 4; // options above 3 read as 0
    VSDK_RecordSettings settings;
    ASSERT_TRUE(ZvsdkInterface::convertRecordSettings(device(1, 1), settings, head, {Bytes(116, 0)},
                                                      {scheduleRecord()}));
    EXPECT_EQ(settings.channels[0].recordOption, 0);
    EXPECT_FALSE(settings.channels[0].redundancy);
}

TEST(ZvRecordSettings, StopsAtTheShorterListAndKeepsEntries) {
    VSDK_RecordSettings settings;
    settings.channels[0].recordOption = 99; // kept
    // Three config records but two schedules, with eight channels on the device: the shortest list
    // sets the count, so two entries come out.
    const std::vector<Bytes> config(3, Bytes(116, 0));
    const std::vector<Bytes> schedules(2, scheduleRecord());
    ASSERT_TRUE(
        ZvsdkInterface::convertRecordSettings(device(1, 8), settings, Bytes(8, 0), config, schedules));
    EXPECT_EQ(settings.channels.size(), 2u);
    EXPECT_EQ(settings.channels[0].recordOption, 99);

    // The first schedule that does not convert ends the read; earlier entries stay.
    std::vector<Bytes> bad(3, scheduleRecord());
    // Five single slots, 2, 6, 10, 14 and 18, make five periods on day 0 of the second record. The
    // third record would convert but is not reached, so channel 0 alone is stored.
    for (int run = 0; run < 5; ++run)
        setSlots(bad[1], 0, 4 * run + 2, 4 * run + 2, 1);
    VSDK_RecordSettings partial;
    EXPECT_FALSE(ZvsdkInterface::convertRecordSettings(device(1, 3), partial, Bytes(8, 0), config, bad));
    EXPECT_EQ(partial.channels.size(), 1u);
}

// ------------------------------------------------------------------ motion settings

Bytes motionRecord() {
    return Bytes(440, 0);
}

TEST(ZvMotion, ReadsSensitivityRegionAndRecordChannels) {
    std::vector<Bytes> records;
    // The two scales run against each other: device value 1 is the setting 5, 3 stays 3, and 5
    // becomes 1. Device value 0 reads like 1, and 6 and 7 both read as 0.
    const uint8_t sens[] = {0, 1, 3, 5, 7, 6};
    for (uint8_t s : sens) {
        Bytes r = motionRecord();
        r[8] = s;
        records.push_back(r);
    }
    // Channel 0: a 22 x 18 region with every cell set, mask word 0x5, e-mail.
    Bytes &r0 = records[0];
    r0[9] = 1;
    r0[10] = 1;
    r0[52] = 18;
    r0[53] = 22;
    // The bitmap starts at byte 72 with no padding between rows: cell = row * columns + column,
    // lowest bit first. Byte 52 gives the rows and byte 53 the columns. Each of the 18 rows reads
    // back as 22 ones, 0x3FFFFF.
    for (int cell = 0; cell < 22 * 18; ++cell)
        r0[72 + size_t(cell / 8)] |= uint8_t(1 << (cell % 8));
    // Two mask words: the one at 12 serves channels 0 to 31, the one at 312 channels 32 to 63. 0x5
    // selects channels 0 and 2, and bit 3 of the second word is channel 35.
    vsdk::zv::writeU32(r0.data() + 12, 0x5);
    vsdk::zv::writeU32(r0.data() + 312, 1u << 3); // channel 35
    VSDK_MotionSettings settings;
    ASSERT_TRUE(ZvsdkInterface::convertMotionSettings(device(1, 40), settings, records));
    ASSERT_EQ(settings.channels.size(), records.size());
    const int want[] = {5, 5, 3, 1, 0, 0};
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(settings.channels[i].sensitivity, want[i]) << i;
    const auto &m = settings.channels[0];
    EXPECT_TRUE(m.motionEnabled);
    EXPECT_TRUE(m.sendEmailEnable);
    EXPECT_TRUE(m.regionEnabled);
    EXPECT_EQ(m.regionRows, 18);
    EXPECT_EQ(m.regionColumns, 22);
    for (int row = 0; row < 64; ++row)
        EXPECT_EQ(m.regionMasks[row], row < 18 ? 0x3FFFFFu : 0u) << row;
    EXPECT_EQ(std::vector<uint8_t>(m.recordChannels, m.recordChannels + 5), (Bytes{1, 0, 1, 0, 0}));
    EXPECT_EQ(m.recordChannels[35], 1);
    EXPECT_EQ(m.recordChannels[40], 0);
    EXPECT_FALSE(settings.channels[1].regionEnabled);
    EXPECT_FALSE(m.alarmSchedule);
    EXPECT_TRUE(m.schedulePeriods.empty());
    EXPECT_TRUE(m.ptzLinks.empty());
}

TEST(ZvMotion, CameraRecordsByItsFlagAndChannelsStopAtTheRecords) {
    Bytes r = motionRecord();
    // On a camera byte 17 is the record flag, and it fills channel 0. The mask word at 12 is set
    // in full to show that it is ignored for this kind.
    r[17] = 1;
    vsdk::zv::writeU32(r.data() + 12, 0xFFFFFFFFu);
    VSDK_MotionSettings settings;
    ASSERT_TRUE(ZvsdkInterface::convertMotionSettings(device(2, 4), settings, {r}));
    ASSERT_EQ(settings.channels.size(), 1u);
    EXPECT_EQ(settings.channels[0].recordChannels[0], 1);
    EXPECT_EQ(settings.channels[0].recordChannels[1], 0);
    // Region rows and columns past the bitmap read no further than its 1600 cells.
    Bytes big = motionRecord();
    big[52] = 255;
    big[53] = 99; // row 16 holds cells 1584 to 1647: 16 of them inside the bitmap
    std::memset(big.data() + 72, 0xFF, 200);
    VSDK_MotionSettings wide;
    ASSERT_TRUE(ZvsdkInterface::convertMotionSettings(device(1, 1), wide, {big}));
    // Rows still start 99 cells apart although a row mask keeps just 64 columns. Row 15 begins at
    // cell 1485, so its 64 cells end inside the bitmap; row 17 would begin at 1683, past the end.
    EXPECT_EQ(wide.channels[0].regionMasks[15], ~uint64_t(0));
    EXPECT_EQ(wide.channels[0].regionMasks[16], 0xFFFFu);
    EXPECT_EQ(wide.channels[0].regionMasks[17], 0u);
    EXPECT_EQ(wide.channels[0].regionMasks[63], 0u);
}

TEST(ZvMotion, WritesTheChannelRecords) {
    DeviceInfo info = device(1, 40);
    VSDK_MotionSettings settings;
    settings.channels.resize(2);
    auto &m = settings.channels[0];
    m.motionEnabled = true;
    m.sensitivity = 0;
    m.regionEnabled = true;
    m.regionRows = 2;
    m.regionColumns = 3;
    // Row 0 sets columns 0 and 2, which are cells 0 and 2. Row 1 sets column 1, which is cell 1 *
    // 3 + 1 = 4. Together they make 1 + 4 + 16 = 0x15 in byte 72.
    m.regionMasks[0] = 0x5;
    m.regionMasks[1] = 0x2 | (uint64_t(1) << 40); // columns past regionColumns are not read
    m.recordChannels[0] = 1;
    m.recordChannels[35] = 1;
    m.sendEmailEnable = true;
    settings.channels[1].sensitivity = 5;
    // One record more than there are settings. Each starts with its bitmap and most mask bits set,
    // so that both clearing and leaving alone can be seen.
    std::vector<Bytes> records(3, motionRecord());
    for (auto &r : records) {
        std::memset(r.data() + 72, 0xFF, 200);
        vsdk::zv::writeU32(r.data() + 12, 0xFFFFFFF0u);
        r[17] = 0x77;
    }
    ASSERT_TRUE(ZvsdkInterface::fillDeviceMotionSettings(info, settings, records));
    const Bytes &r = records[0];
    EXPECT_EQ(r[9], 1);
    // Sensitivity 0 is written as 6 and 5 as 1, values that read back to the same settings.
    EXPECT_EQ(r[8], 6);
    EXPECT_EQ(r[10], 1);
    EXPECT_EQ(r[72], 0x15); // cells 0, 2 and 4
    for (size_t b = 73; b < 272; ++b)
        ASSERT_EQ(r[b], 0) << b;
    EXPECT_EQ(vsdk::zv::readU32(r.data() + 12), 0x1u);
    EXPECT_EQ(vsdk::zv::readU32(r.data() + 312), 1u << 3);
    // Byte 17 is the camera's flag, so writing a recorder leaves it as it was.
    EXPECT_EQ(r[17], 0x77);
    EXPECT_EQ(records[1][8], 1);
    EXPECT_EQ(records[1][72], 0xFF); // region off: the bitmap stays
    EXPECT_EQ(records[2], [] {
        Bytes b = motionRecord();
        std::memset(b.data() + 72, 0xFF, 200);
        vsdk::zv::writeU32(b.data() + 12, 0xFFFFFFF0u);
        b[17] = 0x77;
        return b;
    }()); // beyond the settings list: untouched
}

TEST(ZvMotion, WritesNoMoreThan64ChannelsAndRowsOfTheRecord) {
    DeviceInfo info = device(1, 100);
    VSDK_MotionSettings settings;
    settings.channels.resize(1);
    auto &m = settings.channels[0];
    m.regionEnabled = true;
    // The write stops at 64 rows. The width of 20 keeps the grid within the bitmap, 64 * 20 = 1280
    // cells, so the row limit is what is tested here.
    m.regionRows = 80;
    m.regionColumns = 20;
    for (auto &row : m.regionMasks)
        row = ~uint64_t(0);
    m.recordChannels[63] = 1;
    std::vector<Bytes> records(1, motionRecord());
    for (int w = 0; w < 8; ++w)
        vsdk::zv::writeU32(records[0].data() + 312 + 4 * size_t(w), 0xA5A5A5A5u);
    ASSERT_TRUE(ZvsdkInterface::fillDeviceMotionSettings(info, settings, records));
    const Bytes &r = records[0];
    // 64 rows of 20 cells: 1280 cells set, the rest of the 1600 clear.
    for (int cell = 0; cell < 1600; ++cell)
        ASSERT_EQ((r[72 + size_t(cell / 8)] >> (cell % 8)) & 1, cell < 1280 ? 1 : 0) << cell;
    // Channel 63 is bit 31 of this word. The word is rebuilt from the settings, so its old pattern
    // 0xA5A5A5A5 is gone.
    EXPECT_EQ(vsdk::zv::readU32(r.data() + 312), 0x80000000u); // channels 32-63 from the record
    for (int w = 1; w < 8; ++w)
        EXPECT_EQ(vsdk::zv::readU32(r.data() + 312 + 4 * size_t(w)), 0xA5A5A5A5u) << w; // 64 and up as read
    EXPECT_EQ(vsdk::zv::readU32(r.data() + 12), 0u);

    // A grid larger than the record's 1600 cells (64 x 41): written up to the last cell,
    // read back as 39 whole rows and 1 of the fortieth.
    m.regionRows = 64;
    m.regionColumns = 41;
    std::vector<Bytes> large(1, motionRecord());
    // Reading takes the grid size from the record, writing takes it from the settings, so the test
    // sets both alike.
    large[0][52] = 64;
    large[0][53] = 41;
    ASSERT_TRUE(ZvsdkInterface::fillDeviceMotionSettings(info, settings, large));
    for (int cell = 0; cell < 1600; ++cell)
        ASSERT_EQ((large[0][72 + size_t(cell / 8)] >> (cell % 8)) & 1, 1) << cell;
    VSDK_MotionSettings back;
    ASSERT_TRUE(ZvsdkInterface::convertMotionSettings(info, back, large));
    ASSERT_EQ(back.channels.size(), 1u);
    // 39 rows of 41 cells are 1599 cells, so the last bit of the bitmap is column 0 of row 39.
    for (int row = 0; row < 64; ++row)
        EXPECT_EQ(back.channels[0].regionMasks[row], row < 39    ? (uint64_t(1) << 41) - 1
                                                     : row == 39 ? 1u
                                                                 : 0u)
            << row;

    // A camera writes its single flag only.
    std::vector<Bytes> camera(1, motionRecord());
    // The value is copied as it is, not reduced to 0 or 1: 3 arrives as 3.
    m.recordChannels[0] = 3;
    ASSERT_TRUE(ZvsdkInterface::fillDeviceMotionSettings(device(2, 1), settings, camera));
    EXPECT_EQ(camera[0][17], 3);
    EXPECT_EQ(vsdk::zv::readU32(camera[0].data() + 12), 0u);
}

// ------------------------------------------------------------------ device information

TEST(ZvDeviceInfo, KindVersionAndChannelCounts) {
    struct Case {
        uint8_t classByte;
        const char *camera, *recorder;
        bool type14;
        uint32_t kind;
        const char *version;
    };
    const Case cases[] = {
        {0x04, "V1.2.3-build7", "V9.9", false, 2, "U.7.B.V1.2.3"},
        {0x04, "-abc", "", false, 2, "U.7.B."},
        {0x04, "V5.0", "", true, 2, "U.14.B.V5.0"},
        {0xF4, "V6-x-y", "", false, 2, "U.7.B.V6"}, // only the low nibble names the class
        {0x01, "cam", "V8.1.3.5", false, 1, "U.7.B.V8.1"},
        {0x00, "cam", "V8", true, 1, "U.14.B.V8"},
        {0x05, "", "", false, 1, "U.7.B."},
    };
    for (const Case &c : cases) {
        Bytes dev(1232, 0);
        dev[5] = c.classByte;
        std::memcpy(dev.data() + 8, c.camera, std::strlen(c.camera));
        std::memcpy(dev.data() + 588, c.recorder, std::strlen(c.recorder));
        // Byte 166 is the total and byte 245 the analog share; the IP channels are the difference,
        // 24 - 8 = 16.
        dev[166] = 24;
        dev[245] = 8;
        DeviceInfo info;
        ZvsdkInterface::fillDeviceInfo(info, dev.data(), c.type14);
        EXPECT_EQ(info.kind, c.kind) << c.camera;
        EXPECT_EQ(info.kindName, c.kind == 2 ? "IP Camera" : "DVR");
        EXPECT_EQ(info.versionText, c.version);
        EXPECT_EQ(info.channelCount, 24);
        EXPECT_EQ(info.analogChannelCount, 8u);
        EXPECT_EQ(info.ipChannelCount, 16);
    }
    // A camera text without its terminator stops where its field ends.
    Bytes dev(1232, 'A');
    // Without this the filler 'A', 0x41, has the low nibble 1 and would select the recorder text.
    // The filler holds neither a dash nor a zero, so the end of the 72-byte field, bytes 8 to 79,
    // is what stops the text.
    dev[5] = 4;
    DeviceInfo info;
    ZvsdkInterface::fillDeviceInfo(info, dev.data(), false);
    EXPECT_EQ(info.versionText, "U.7.B." + std::string(72, 'A'));
}

// ------------------------------------------------------------------ query callbacks

Bytes foundEntry(int h1, int m1, int h2, int m2, uint32_t type) {
    Bytes e(28, 0);
    vsdk::zv::writeU32(e.data(), 28);
    e[8] = uint8_t(h1);
    e[9] = uint8_t(m1);
    e[16] = uint8_t(h2);
    e[17] = uint8_t(m2);
    vsdk::zv::writeU32(e.data() + 20, type);
    return e;
}

TEST(ZvQueries, RecordSearchMergesContiguousRecordsOfOneType) {
    VSDK_ArchiveSearchInfo search;
    const Bytes entries[] = {foundEntry(8, 0, 9, 30, 1),  foundEntry(9, 30, 10, 0, 7), // merged: both type 2
                             foundEntry(10, 0, 11, 0, 2), foundEntry(11, 1, 12, 0, 2), // a gap: appended
                             foundEntry(12, 0, 13, 0, 4), foundEntry(13, 0, 14, 0, 4)};
    for (const Bytes &e : entries)
        ZvsdkInterface::recordSearchCallback(e.data(), &search, 28);
    ZvsdkInterface::recordSearchCallback(nullptr, &search, 28); // the list's end
    ASSERT_EQ(search.records.size(), 4u);
    // Times are minutes of the day: 08:00 is 480. Device types 1 and 7 both become 2, type 2
    // becomes 3, and 4 stays 4. A record joins the one before it when it starts at that one's end
    // with the same type: at 600 the type changes, at 661 a minute is missing, so both begin a new
    // entry.
    const int want[][3] = {{480, 600, 2}, {600, 660, 3}, {661, 720, 3}, {720, 840, 4}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(search.records[i].beginMinute, want[i][0]) << i;
        EXPECT_EQ(search.records[i].endMinute, want[i][1]) << i;
        EXPECT_EQ(search.records[i].recordType, want[i][2]) << i;
    }
}

TEST(ZvQueries, RebootResultPrintsOneLineWithoutEnd) {
    vsdk_test::LogCapture out;
    int user = 0;
    const char data[] = "abc";
    ZvsdkInterface::rebootResultCallback(303, data, 3, &user);
    // The cast makes the stream print the address; a const char pointer would print "abc". The
    // callback reports addresses too, not the data itself.
    std::ostringstream want;
    want << "type: 303 data: " << static_cast<const void *>(data)
         << " size: 3 userParam: " << static_cast<void *>(&user);
    EXPECT_EQ(out.trace(), want.str());
}

TEST(ZvQueries, DiskCallbacksKeepTheHeadAndEveryDisk) {
    vsdk::zv::ZvDiskCollection disks;
    // 912 bytes are offered but 904 are kept, so the last 8 bytes of the stored head stay zero.
    Bytes head(912, 0xC3);
    ZvsdkInterface::diskListHeaderCallback(head.data(), &disks);
    // Each disk is filled with its own number, so the last byte of the third one shows both the
    // order and that all 48 bytes were copied.
    for (uint8_t i = 1; i <= 3; ++i) {
        Bytes entry(48, i);
        ZvsdkInterface::diskListItemCallback(entry.data(), &disks);
    }
    for (size_t b = 0; b < 912; ++b)
        ASSERT_EQ(disks.head[b], b < 904 ? 0xC3 : 0) << b;
    ASSERT_EQ(disks.disks.size(), 3u);
    EXPECT_EQ(disks.disks[2][47], 3);
}

// ------------------------------------------------------------------ name tables

TEST(ZvNames, TablesAsTheDevicesNameThem) {
    // The names are compared letter for letter, spelling as it stands. Numbers without a name,
    // such as -1 or 113, give an empty string.
    EXPECT_EQ(zvsdkLogSubTypeNames().size(), 113u);
    EXPECT_EQ(vsdk::zv::logSubTypeName(0), "SYSTEM_SETUP");
    EXPECT_EQ(vsdk::zv::logSubTypeName(54), "REC_SCHEDULE_MODIDY");
    EXPECT_EQ(vsdk::zv::logSubTypeName(112), "ZEROCHN_SET");
    EXPECT_EQ(vsdk::zv::logSubTypeName(113), "");
    EXPECT_EQ(vsdk::zv::logSubTypeName(-1), "");
    EXPECT_EQ(zvsdkLogMainTypeNames().size(), 10u);
    EXPECT_EQ(vsdk::zv::logMainTypeName(255), "ALL");
    EXPECT_EQ(vsdk::zv::logMainTypeName(8), "MAINTYPE_MAX");
    EXPECT_FALSE(vsdk::zv::logMainTypeName(7).empty());
    EXPECT_EQ(vsdk::zv::logMainTypeName(9), "");
    EXPECT_EQ(zvsdkPermissionNames().size(), 23u);
    EXPECT_EQ(vsdk::zv::permissionName(6), "Manual videoo recording");
    EXPECT_EQ(vsdk::zv::permissionName(22), "Video user");
    EXPECT_EQ(vsdk::zv::permissionName(23), ""); // bit 23 of a rights mask has no name
    // Counted again after the failed lookup: asking for a missing number must not insert an empty
    // entry.
    EXPECT_EQ(zvsdkPermissionNames().size(), 23u);
}

// ------------------------------------------------------------------ calendar

TEST(ZvCalendar, FixedDates) {
    EXPECT_EQ(calendarToEpochSeconds(1970, 1, 1, 0, 0, 0), 0);
    // 10957 days to 2000-01-01 and 31 + 29 more to March 1 make 11017 days; times 86400 that is
    // 951868800. The century year 2000 has its leap day.
    EXPECT_EQ(calendarToEpochSeconds(2000, 3, 1, 0, 0, 0), 951868800);
    EXPECT_EQ(calendarToEpochSeconds(2024, 2, 29, 12, 0, 0), 1709208000);
}

// Python prints each date with the seconds timegm gives, and the loop below computes them again.
// The seed is fixed, so the 300 random dates do not change from run to run.
TEST(ZvCalendar, AgreesWithPythonsTimegm) {
    // Month ends, leap days and century years on both sides of 1970.
    const std::string script = R"(
import calendar, random
random.seed(28)
rows = []
for y in (1900, 1969, 1970, 1999, 2000, 2001, 2038, 2100, 2400):
    for m in range(1, 13):
        d = calendar.monthrange(y, m)[1]
        rows.append((y, m, d, 23, 59, 59))
        rows.append((y, m, 1, 0, 0, 0))
for _ in range(300):
    y = random.randint(1601, 2999); m = random.randint(1, 12)
    rows.append((y, m, random.randint(1, calendar.monthrange(y, m)[1]),
                 random.randint(0, 23), random.randint(0, 59), random.randint(0, 59)))
for r in rows:
    print(*r, calendar.timegm(r + (0, 0, 0)))
)";
    std::string out;
    ASSERT_TRUE(zvtest::RunPython({"-c", script}, "", out));
    std::istringstream lines(out);
    int y, mo, d, h, mi, s;
    long long want;
    int rows = 0;
    while (lines >> y >> mo >> d >> h >> mi >> s >> want) {
        ASSERT_EQ(calendarToEpochSeconds(y, mo, d, h, mi, s), want) << y << "-" << mo << "-" << d;
        ++rows;
    }
    // 9 years with 12 months and 2 rows each are 216 rows, plus 300 random ones. The loop ends at
    // the first line it cannot read, so this count shows that the whole output was compared.
    EXPECT_EQ(rows, 9 * 24 + 300);
}

} // namespace
