// Record schedules, record settings and motion settings between the device's
// pages (519, 520, 516) and the VSDK records. Every access is bounded by the
// collected records, the 64 entries of the VSDK masks and the 1600 region cells.
#include <algorithm>
#include <cstring>

#include "vsdk/util/vsdk_log.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"

using vsdk::zv::readU32;
using vsdk::zv::writeU32;

namespace {

// Page 520: 7 days of 48 half-hour slots, each a mask of record kinds.
constexpr size_t kSlotsAt = 348;
// The slot table takes 7 x 48 = 336 bytes from offset 348, so a schedule record shorter than 684
// bytes is refused in both directions.
constexpr int kDays = 7;
constexpr int kSlotsPerDay = 48;
// The limit is checked once all runs of a day are collected, so a fifth period fails the
// conversion of the whole week.
constexpr int kMaxPeriodsPerDay = 4;
constexpr uint8_t kRegular = 1, kMotion = 2, kAlarm = 4;
// Page 519 channel record.
constexpr size_t kChannelModeAt = 8;
constexpr size_t kPreRecordAt = 10;
// Page 516 channel record.
constexpr size_t kSensitivityAt = 8;
constexpr size_t kMotionEnabledAt = 9;
constexpr size_t kSendEmailAt = 10;
constexpr size_t kRecordMaskAt = 12; // u32, channels 0-31
constexpr size_t kRecordFlagAt = 17; // IP cameras
constexpr size_t kRegionRowsAt = 52;
constexpr size_t kRegionColumnsAt = 53;
constexpr size_t kRegionAt = 72; // 200 bytes, 1600 cells
constexpr size_t kRegionBytes = 200;
constexpr int64_t kRegionCells = 1600;
constexpr size_t kRecordMasksHighAt = 312; // u32 words, channels 32 and up
constexpr int kMaskChannels = 64;          // what a VSDK record holds per channel and row

void stdoutLine(const std::string &text) {
    vsdk::vsdkTrace("\n" + text + "\n");
}

// The byte of channel c's record-trigger bit and the bit's mask.
void recordMaskBit(int c, size_t &at, uint32_t &bit) {
    // The result is the offset of a whole u32 word, which callers read and write through readU32
    // and writeU32. Channel 5 gives offset 12 and bit 5; channel 40 gives offset 312 and bit 8;
    // channel 63 is bit 31 of that same word.
    if (c < 32) {
        at = kRecordMaskAt;
        bit = 1u << c;
    } else {
        at = kRecordMasksHighAt + 4 * size_t((c - 32) / 32);
        bit = 1u << ((c - 32) % 32);
    }
}

// Slot 17 becomes 08:30. Slot 48 is accepted as well and gives 24:00, which the end of a period
// needs because ends are exclusive.
VSDK_DateTime slotTime(int slot) {
    VSDK_DateTime t;
    t.hour = static_cast<uint8_t>(slot / 2);
    t.minute = static_cast<uint8_t>(slot % 2 ? 30 : 0);
    return t;
}

// The inverse of slotTime for full and half hours. Any other nonzero minute counts as the half
// hour: 08:10 gives slot 17, the same as 08:30.
int slotOf(const VSDK_DateTime &t) {
    return t.hour * 2 + (t.minute != 0 ? 1 : 0);
}

} // namespace

// Each day is scanned once per mask value, and every unbroken run of slots equal to that mask
// becomes one period. Days are stored as they are finished, so a day with too many periods returns
// false with the earlier days already in the week.
bool ZvsdkInterface::convertRecordSchedule(const std::vector<uint8_t> &record, WeekSchedule &week) {
    if (record.size() < kSlotsAt + kDays * kSlotsPerDay)
        return false;
    // These are the seven nonzero combinations of the three kinds. Their order sets the order of
    // the periods, which is by mask and not by time: with mask 1 until 08:00 and mask 3
    // afterwards, the 08:00 to 24:00 period comes first. Slots of 0 match no entry and yield no
    // period.
    static const uint8_t masks[] = {7, 3, 5, 6, 2, 4, 1};
    for (int d = 0; d < kDays; ++d) {
        const uint8_t *day = record.data() + kSlotsAt + size_t(d) * kSlotsPerDay;
        std::vector<VSDK_ScheduleItem> items;
        for (uint8_t mask : masks) {
            int k = 0;
            while (k < kSlotsPerDay) {
                if (day[k] != mask) {
                    ++k;
                    continue;
                }
                // Slots are compared for equality with the whole mask, so a change of any kind bit
                // ends the run. Slots 16 to 19 with mask 5 give 08:00 to 10:00, regular and alarm,
                // and k is left at 20 for the next search.
                const int start = k;
                while (k < kSlotsPerDay && day[k] == mask)
                    ++k;
                // The 00:00 half hour alone is a period like any other: dropping it
                // would erase it from the device on the next write.
                VSDK_ScheduleItem item;
                item.start = slotTime(start);
                item.end = slotTime(k); // slot 48 is 24:00
                item.regular = (mask & kRegular) ? 1 : 0;
                item.motion = (mask & kMotion) ? 1 : 0;
                item.alarm = (mask & kAlarm) ? 1 : 0;
                items.push_back(item);
            }
        }
        if (items.size() > kMaxPeriodsPerDay) {
            stdoutLine("Error totalSize " + std::to_string(items.size()));
            return false;
        }
        if (items.empty())
            stdoutLine("Zero elements");
        stdoutLine("day " + std::to_string(d) + " daySchedule " + std::to_string(items.size()));
        // A day without periods is stored too, because fillDeviceRecordSchedule refuses a week
        // that lacks one of the seven keys. emplace keeps an entry that is already there for the
        // day, so the week is expected to arrive empty.
        week.emplace(d, std::move(items));
    }
    stdoutLine(" weekSchedule " + std::to_string(week.size()));
    return true;
}

bool ZvsdkInterface::fillDeviceRecordSchedule(std::vector<uint8_t> *record, const WeekSchedule &week) {
    if (!record || record->size() < kSlotsAt + kDays * kSlotsPerDay)
        return false;
    // Built apart and copied in only when every day converts.
    uint8_t slots[kDays][kSlotsPerDay] = {};
    // All seven days have to be present in the week. A day with an empty list is valid and clears
    // its 48 slots.
    for (int d = 0; d < kDays; ++d) {
        const auto it = week.find(d);
        if (it == week.end())
            return false;
        for (const VSDK_ScheduleItem &item : it->second) {
            const int end = slotOf(item.end);
            // Slot 48 is the largest exclusive end, so 24:30, which gives 49, is refused. The slot
            // loop below relies on this bound to stay inside the day's row.
            if (end > kSlotsPerDay)
                return false;
            uint8_t bits = 0;
            if (item.alarm)
                bits |= kAlarm;
            if (item.motion)
                bits |= kMotion;
            if (item.regular)
                bits |= kRegular;
            // Bits are merged, so overlapping periods add up: regular 00:00 to 12:00 with motion
            // 10:00 to 14:00 leaves 3 in slots 20 to 23. A period whose start slot is not below
            // its end slot sets nothing.
            for (int slot = slotOf(item.start); slot < end; ++slot)
                slots[d][slot] |= bits;
        }
    }
    std::memcpy(record->data() + kSlotsAt, slots, sizeof slots);
    return true;
}

// The channels are rewritten in place one after the other. When a later channel fails, the earlier
// ones and possibly its own config bytes have already changed, so the vectors form a complete set
// only after true is returned.
bool ZvsdkInterface::fillDeviceRecordSettings(const DeviceInfo &info, const VSDK_RecordSettings &settings,
                                              std::vector<std::vector<uint8_t>> &configRecords,
                                              std::vector<std::vector<uint8_t>> &scheduleRecords) {
    for (int ch = 0; ch < info.channelCount; ++ch) {
        const auto it = settings.channels.find(ch);
        if (it == settings.channels.end())
            return false;
        // A channel the device sent no record for cannot be written.
        if (size_t(ch) >= configRecords.size() || size_t(ch) >= scheduleRecords.size() ||
            configRecords[size_t(ch)].size() <= kPreRecordAt)
            return false;
        std::vector<uint8_t> &config = configRecords[size_t(ch)];
        const VSDK_ChannelRecordSettings &channel = it->second;
        // Modes 0 and 1 share the device value 0, which convertRecordSettings reads back as 0. A
        // mode outside 0 to 2 leaves the device's byte as it was read.
        if (channel.recordMode == 0 || channel.recordMode == 1)
            config[kChannelModeAt] = 0;
        else if (channel.recordMode == 2)
            config[kChannelModeAt] = 1;
        config[kPreRecordAt] = channel.preRecord ? 1 : 0;
        if (!fillDeviceRecordSchedule(&scheduleRecords[size_t(ch)], channel.weekSchedule))
            return false;
    }
    return true;
}

bool ZvsdkInterface::fillDeviceMotionSettings(const DeviceInfo &info, const VSDK_MotionSettings &settings,
                                              std::vector<std::vector<uint8_t>> &motionRecords) {
    // A negative channel count is raised to 0 before the cast, since size_t would turn it into a
    // huge number. The smallest of the three counts keeps each index valid.
    const size_t count =
        std::min({size_t(std::max(info.channelCount, 0)), settings.channels.size(), motionRecords.size()});
    for (size_t ch = 0; ch < count; ++ch) {
        std::vector<uint8_t> &record = motionRecords[ch];
        // Skipping one short record is harmless to the others here, because records and settings
        // are paired by index.
        if (record.size() < vsdk::zv::kMotionRecordSize)
            continue;
        const VSDK_ChannelMotionSettings &m = settings.channels[ch];
        record[kMotionEnabledAt] = m.motionEnabled ? 1 : 0;
        // The two scales run in opposite directions: 5 is written as 1, 1 as 5 and 0 as 6.
        // convertMotionSettings turns these back into the same values.
        record[kSensitivityAt] = static_cast<uint8_t>(6 - m.sensitivity);
        // With the region disabled the device's cells stay as read. Otherwise they are cleared
        // first, because the loop below only sets bits.
        if (m.regionEnabled) {
            std::memset(record.data() + kRegionAt, 0, kRegionBytes);
            const int rows = std::min(m.regionRows, kMaskChannels);
            const int columns = std::min(m.regionColumns, kMaskChannels);
            // Cells run row by row: past the record's last cell the rest of the row has none.
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) {
                    // The stride is the full column count even when only 64 columns are visited,
                    // or the rows would shift. With 22 columns, row 3 column 5 is cell 71, which
                    // is byte 8, bit 7. The 64-bit product cannot overflow for large counts.
                    const int64_t cell = int64_t(r) * m.regionColumns + c;
                    if (cell >= kRegionCells)
                        break;
                    if ((m.regionMasks[r] >> c) & 1u)
                        record[kRegionAt + size_t(cell / 8)] |= uint8_t(1u << (cell % 8));
                }
        }
        // This kind keeps one flag byte for its single channel instead of a bit mask over
        // channels.
        if (info.kind == 2) {
            record[kRecordFlagAt] = m.recordChannels[0];
        } else {
            // The VSDK record names 64 channels: masks of higher channels stay as read.
            const int channels = std::min(info.channelCount, kMaskChannels);
            for (int j = 0; j < channels; ++j) {
                size_t at;
                uint32_t bit;
                recordMaskBit(j, at, bit);
                // Read, change and write back one bit at a time, so that the bits of channels
                // outside the loop survive.
                uint32_t word = readU32(record.data() + at);
                word = m.recordChannels[j] ? (word | bit) : (word & ~bit);
                writeU32(record.data() + at, word);
            }
        }
        record[kSendEmailAt] = m.sendEmailEnable ? 1 : 0;
    }
    return true;
}

// Channels are appended in device order, so the position in settings.channels equals the channel
// number only if the list was empty before the call.
bool ZvsdkInterface::convertMotionSettings(const DeviceInfo &info, VSDK_MotionSettings &settings,
                                           const std::vector<std::vector<uint8_t>> &motionRecords) {
    const size_t count = std::min(size_t(std::max(info.channelCount, 0)), motionRecords.size());
    for (size_t ch = 0; ch < count; ++ch) {
        const std::vector<uint8_t> &record = motionRecords[ch];
        // Reading stops at a short record instead of skipping it: a skipped channel would move all
        // later ones down by one position in the list.
        if (record.size() < vsdk::zv::kMotionRecordSize)
            break;
        VSDK_ChannelMotionSettings m;
        m.motionEnabled = record[kMotionEnabledAt] != 0;
        const int s = record[kSensitivityAt];
        // Device values 0 and 1 both give 5, 2 to 5 give 4 down to 1, and anything above 5 gives
        // 0.
        m.sensitivity = s <= 1 ? 5 : (s <= 5 ? 6 - s : 0);
        m.regionRows = record[kRegionRowsAt];
        m.regionColumns = record[kRegionColumnsAt];
        // The region counts as enabled when the device reports a grid at all, even if none of its
        // cells is set.
        m.regionEnabled = m.regionRows != 0 && m.regionColumns != 0;
        const int rows = std::min(m.regionRows, kMaskChannels);
        const int columns = std::min(m.regionColumns, kMaskChannels);
        for (int j = 0; j < rows; ++j)
            for (int k = 0; k < columns; ++k) {
                const int64_t cell = int64_t(m.regionColumns) * j + k;
                if (cell >= kRegionCells)
                    break;
                // Bit k of row mask j stands for column k. The shifted 1 has to be 64 bits wide
                // because k goes up to 63.
                if ((record[kRegionAt + size_t(cell / 8)] >> (cell % 8)) & 1u)
                    m.regionMasks[j] |= uint64_t(1) << k;
            }
        if (info.kind == 2) {
            m.recordChannels[0] = record[kRecordFlagAt];
        } else {
            const int channels = std::min(info.channelCount, kMaskChannels);
            for (int c = 0; c < channels; ++c) {
                size_t at;
                uint32_t bit;
                recordMaskBit(c, at, bit);
                m.recordChannels[c] = (readU32(record.data() + at) & bit) ? 1 : 0;
            }
        }
        m.sendEmailEnable = record[kSendEmailAt] != 0;
        settings.channels.push_back(std::move(m));
    }
    return true;
}

bool ZvsdkInterface::convertRecordSettings(const DeviceInfo &info, VSDK_RecordSettings &settings,
                                           const std::vector<uint8_t> &configHead,
                                           const std::vector<std::vector<uint8_t>> &configRecords,
                                           const std::vector<std::vector<uint8_t>> &scheduleRecords) {
    // Bytes past the end of the head read as 0, so an empty head gives head mode 0, record option
    // 0 and no redundancy instead of a failure.
    const auto headByte = [&configHead](size_t at) -> int {
        return at < configHead.size() ? configHead[at] : 0;
    };
    const int headMode = headByte(4);
    const int headOption = headByte(5);
    const bool redundancy = headByte(7) != 0;
    // Only channels with both a record and a schedule are converted.
    const size_t count =
        std::min({size_t(std::max(info.channelCount, 0)), configRecords.size(), scheduleRecords.size()});
    for (size_t ch = 0; ch < count; ++ch) {
        const std::vector<uint8_t> &config = configRecords[ch];
        // A short record ends the conversion without an error: the channels before it are kept,
        // and this one and the later ones are absent from the map.
        if (config.size() <= kPreRecordAt)
            break;
        VSDK_ChannelRecordSettings entry;
        entry.redundancy = redundancy;
        entry.preRecord = config[kPreRecordAt] != 0;
        // The head's mode is the fallback: 0 gives 2, 1 gives 0, 2 gives 1, and other values give
        // 0. The channel's own byte overrides it when it is 0 or 1, so the fallback lasts only for
        // other channel values.
        entry.recordMode = headMode == 0 ? 2 : (headMode == 1 ? 0 : (headMode == 2 ? 1 : 0));
        if (config[kChannelModeAt] == 0)
            entry.recordMode = 0;
        else if (config[kChannelModeAt] == 1)
            entry.recordMode = 2;
        entry.recordOption = headOption <= 3 ? headOption : 0;
        // One schedule that does not convert fails the whole call, while the channels before it
        // remain in the settings.
        if (!convertRecordSchedule(scheduleRecords[ch], entry.weekSchedule))
            return false;
        settings.channels.emplace(static_cast<int>(ch), std::move(entry));
    }
    return true;
}
