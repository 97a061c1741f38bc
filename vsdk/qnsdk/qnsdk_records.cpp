/*
 * Turns the Optrinet library's raw byte records into typed values and back, and sorts its answer
 * codes into VSDK errors or next steps. Nothing here keeps state: the frame rate and clock that
 * run on between frames belong to the caller and are passed by reference. Alarm and face-monitor
 * records come with a length and are read within it, while the other records are read at fixed
 * offsets, so the caller must supply them at full size. A face-monitor record goes through
 * faceMonitorReadingOf, which checks its sizes, before temperatureEventOf turns the reading into
 * an event.
 */
#include "vsdk/qnsdk/qnsdk_records.h"

#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "vsdk/backend/sdk_factory.h"
#include "vsdk/util/vsdk_utils.h"

namespace vsdk {
namespace qnsdk {
namespace {

// A number of the library's records, in the host's order.
template <class T> T readAt(const uint8_t *p) {
    // Copied bytewise because a field may sit at an address not aligned for its type, as a part
    // that follows one of device-given size can.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
int32_t readI32(const uint8_t *p) {
    return readAt<int32_t>(p);
}

// A field's text: up to its first zero, or the whole field when it has none.
std::string fieldText(const uint8_t *p, size_t width) {
    // The search stops at the field's width, so a field filled to its last byte is not read past
    // its end.
    const void *zero = std::memchr(p, 0, width);
    const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t *>(zero) - p) : width;
    return std::string(reinterpret_cast<const char *>(p), n);
}

// Accepts at most 31 bytes and writes no terminator itself: the field must already be zeroed, and
// the untouched bytes after the text end it.
bool putText(uint8_t *field, const std::string &text) {
    if (text.size() >= 32)
        return false;
    std::memcpy(field, text.data(), text.size());
    return true;
}

// Face-monitor record layout.
constexpr size_t kFaceHeadSize = 256;
constexpr size_t kAttributeSizeAt = 168;
constexpr size_t kComparisonSizeAt = 172;
constexpr size_t kTempSetAt = 2740; // within the attribute part; body and ambient follow
// Three 4-byte floats start at 2740, so the attribute part needs at least 2752 bytes.
constexpr size_t kAttributeNeeded = kTempSetAt + 12;
constexpr size_t kNameAt = 140; // within the comparison part
constexpr size_t kNameWidth = 64;

} // namespace

int32_t loginErrorCode(int32_t optrinetError) {
    switch (optrinetError) {
    case -11301:
    case -11302:
        return VSDK_ERR_LOGIN_CREDENTIALS;
    case -11307:
    case -11203:
        return VSDK_ERR_LOGIN_REFUSED;
    case kNoAnswerInTime:
        return VSDK_ERR_LOGIN_CONNECT;
    default:
        return VSDK_ERR_LOGIN;
    }
}

bool loginSucceeded(int64_t handle, int32_t optrinetError) {
    // The unsigned cast turns negative errors into very large numbers, so one comparison admits
    // just 0 and 1; -11301, for example, fails.
    return handle != 0 && static_cast<uint32_t>(optrinetError) <= 1;
}

DeviceInfo deviceInfoOf(const uint8_t *info) {
    DeviceInfo out;
    std::vector<std::string> parts = splitString(fieldText(info, 64), ".");
    const size_t drop = parts.size() > 4 ? parts.size() - 4 : 0;
    std::string version;
    for (size_t i = drop; i < parts.size(); ++i)
        version += (i > drop ? "." : "") + parts[i];
    out.versionText = "U." + std::to_string(VSDK_SDK_QNSDK) + ".B." + version;
    const int32_t type = readI32(info + 332);
    out.kind = (type == 0 || type == 1 || type == 3 || type == 4 || type == 5) ? 1 : 2;
    out.kindName = deviceKindName(static_cast<int>(out.kind));
    const int32_t analog = readI32(info + 288), digital = readI32(info + 324);
    // Added as unsigned because the counts come from the device and a signed overflow would be
    // undefined.
    out.channelCount = static_cast<int32_t>(static_cast<uint32_t>(analog) + static_cast<uint32_t>(digital));
    out.analogChannelCount = static_cast<uint32_t>(analog);
    out.ipChannelCount = digital;
    return out;
}

bool supportedCapability(int capability) {
    switch (capability) {
    case 1:
    case 3:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 22:
        return true;
    default:
        return false;
    }
}

void fillFrameInfo(const uint8_t *frame, VSDK_FrameInfo &out, int32_t &lastRate, uint64_t &clockMs) {
    out = VSDK_FrameInfo();
    const int32_t type = readI32(frame);
    const uint8_t *data;
    // The record holds a pointer at offset 8; this copies the pointer, not the bytes it leads to.
    std::memcpy(&data, frame + 8, sizeof data);
    out.data = data;
    out.size = static_cast<uint32_t>(readI32(frame + 16));
    out.frameNumber = readAt<uint32_t>(frame + 52);
    out.dateTime.year = static_cast<uint16_t>(readI32(frame + 20));
    out.dateTime.month = static_cast<uint8_t>(readI32(frame + 24));
    out.dateTime.day = static_cast<uint8_t>(readI32(frame + 28));
    out.dateTime.hour = static_cast<uint8_t>(readI32(frame + 32));
    out.dateTime.minute = static_cast<uint8_t>(readI32(frame + 36));
    out.dateTime.second = static_cast<uint8_t>(readI32(frame + 40));
    // Audio takes the clock as the last video frame left it and returns before the rate is
    // touched, so sound never advances the play's time.
    if (type == 10) {
        out.isAudio = true;
        out.timestampMs = clockMs;
        return;
    }
    const int32_t encode = readI32(frame + 64);
    out.codecId = encode == 2 ? 27 : (encode == 3 ? 7 : 0);
    out.frameType = type;
    // A missing rate falls back to the play's last one, then to 25. The result is stored in
    // lastRate for the next frame.
    int32_t fps = readI32(frame + 56);
    if (fps == 0)
        fps = lastRate;
    if (fps == 0)
        fps = 25;
    out.frameRate = fps;
    out.width = readAt<uint16_t>(frame + 60);
    out.height = readAt<uint16_t>(frame + 62);
    lastRate = fps;
    // A rate the device got wrong (negative) must not move the clock backwards.
    const double interval = fps > 0 ? 1000.0 / fps : 0.0;
    // Whole milliseconds are added before the stamp is taken: at 25 frames a second a clock of 0
    // gives 40, then 80; at 30 each frame adds 33.
    clockMs += static_cast<uint64_t>(interval);
    out.timestampMs = clockMs;
}

AlarmRecord alarmRecordOf(const uint8_t *record, size_t length) {
    // The zeroed copy makes short or null input harmless to read: four bytes give a channel and
    // event 0, and anything beyond kAlarmInfoSize is ignored.
    uint8_t info[kAlarmInfoSize] = {};
    if (record)
        std::memcpy(info, record, length < kAlarmInfoSize ? length : kAlarmInfoSize);
    return AlarmRecord{readI32(info), readI32(info + 4)};
}

std::optional<FaceMonitorReading> faceMonitorReadingOf(const uint8_t *record, size_t length) {
    if (!record || length < kFaceHeadSize)
        return std::nullopt;
    // Widened to 64 bits so that the sum of head and parts cannot wrap. The smallest record
    // accepted is 256 + 2752 + 141 = 3149 bytes, which leaves one byte for the name.
    const uint64_t attribute = readAt<uint32_t>(record + kAttributeSizeAt);
    const uint64_t comparison = readAt<uint32_t>(record + kComparisonSizeAt);
    // Both sizes come from the device: they are held against the record before any
    // part is read.
    if (attribute < kAttributeNeeded || comparison < kNameAt + 1 ||
        kFaceHeadSize + attribute + comparison > length)
        return std::nullopt;
    const uint8_t *att = record + kFaceHeadSize;
    // The comparison part begins where the attribute part ends, so its place depends on the size
    // the device gave: with 2752 it starts at byte 3008.
    const uint8_t *cmp = att + attribute;
    FaceMonitorReading r;
    r.age = att[32];
    r.gender = att[33];
    r.mask = att[35];
    r.beard = att[39];
    r.emotion = att[40];
    r.upperColor = att[46];
    r.upperStyle = att[47];
    r.tempSet = readAt<float>(att + kTempSetAt);
    r.tempBody = readAt<float>(att + kTempSetAt + 4);
    r.tempEnvir = readAt<float>(att + kTempSetAt + 8);
    // The name may use what is left of its part, up to 64 bytes: a comparison size of 150 leaves
    // 10, and 204 or more gives the full width.
    const size_t nameRoom = comparison - kNameAt < kNameWidth ? size_t(comparison - kNameAt) : kNameWidth;
    r.name = fieldText(cmp + kNameAt, nameRoom);
    return r;
}

AlarmEvent temperatureEventOf(const FaceMonitorReading &reading) {
    // An equal temperature is not high: with a threshold of 37.5, a body at 37.5 raises the
    // ordinary event.
    const bool high = reading.tempBody > reading.tempSet;
    char temperature[64];
    std::snprintf(temperature, sizeof temperature, "%.2f", static_cast<double>(reading.tempBody));
    // The ordered form writes the keys as they are inserted, so source comes before data in the
    // text.
    nlohmann::ordered_json event;
    event["source"] = high ? "STD_HIGH_TEMPERATURE_EVENT" : "STD_TEMPERATURE_EVENT";
    event["data"]["name"] = reading.name;
    event["data"]["temperature"] = temperature;
    event["data"]["wore_mask"] = reading.mask != 0;
    // A name from the device need not be UTF-8: replaced, never an exception.
    return AlarmEvent{high ? kHighTemperatureAlarmType : kTemperatureAlarmType,
                      event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

std::optional<std::array<uint8_t, 96>> passwordRecordOf(const std::string &user, const std::string &current,
                                                        const std::string &next) {
    // Starts as zeros, which putText relies on to terminate each text.
    std::array<uint8_t, 96> r{};
    if (!putText(r.data(), user) || !putText(r.data() + 32, current) || !putText(r.data() + 64, next))
        return std::nullopt;
    return r;
}

// Each address is four bytes copied as they stand, with no change of byte order; writeAddresses
// uses the same offsets.
void readAddresses(const uint8_t *common, const uint8_t *dns, VSDK_DeviceIpInfo &out) {
    std::memcpy(out.address, common + 64, 4);
    std::memcpy(out.mask, common + 68, 4);
    std::memcpy(out.gateway, common + 72, 4);
    std::memcpy(out.dns1, dns, 4);
    std::memcpy(out.dns2, dns + 4, 4);
}

void writeAddresses(const VSDK_DeviceIpInfo &in, uint8_t *common, uint8_t *dns) {
    // Either record may be null and is then skipped, so one can be changed alone. Bytes outside
    // the addresses keep their values.
    if (common) {
        std::memcpy(common + 64, in.address, 4);
        std::memcpy(common + 68, in.mask, 4);
        std::memcpy(common + 72, in.gateway, 4);
    }
    if (dns) {
        std::memcpy(dns, in.dns1, 4);
        std::memcpy(dns + 4, in.dns2, 4);
    }
}

std::string macOf(const uint8_t *common) {
    return fieldText(common + 109, 32);
}

WriteStep dnsWriteStep(int32_t result) {
    // Tested first because this code is negative and would otherwise count as a failure below. An
    // answer of 0 fails.
    if (result == kRebootToApply)
        return WriteStep::reboot;
    return result > 0 || result == kNoAnswerInTime ? WriteStep::done : WriteStep::fail;
}

WriteStep addressWriteStep(int32_t result, bool rebootMarked) {
    if (result == kRebootToApply)
        return WriteStep::reboot;
    if (result < 1 && result != kNoAnswerInTime)
        return WriteStep::fail;
    // The mark matters only once the write went through: 1 with the mark gives reboot, -10005
    // without it gives done, and 0 has already failed either way.
    return rebootMarked ? WriteStep::reboot : WriteStep::done;
}

} // namespace qnsdk
} // namespace vsdk
