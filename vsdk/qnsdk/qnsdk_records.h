#pragma once
// The Optrinet-family backend's records, as OptrinetAPI hands them over and takes
// them: login outcome, device information, capabilities, live frames, alarm and
// face-monitor records, and the configuration records the settings slots change.
// Byte offsets of the library's records; numbers in the host's order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "vsdk/api/VSDK_types.h"

namespace vsdk {
namespace qnsdk {

constexpr int kDefaultPort = 36123;
constexpr size_t kDeviceInfoSize = 496;
constexpr size_t kAlarmInfoSize = 184;
constexpr size_t kFrameInfoSize = 88;
constexpr int32_t kMotionDetectEvent = 4;
constexpr int kMotionAlarmType = 8;
constexpr int kTemperatureAlarmType = 10;
constexpr int kHighTemperatureAlarmType = 11;
// Device answers to a configuration write.
constexpr int32_t kRebootToApply = -11401;
constexpr int32_t kNoAnswerInTime = -10005;

// The face-monitor start record of a login: StreamId 0, then the parts wanted.
constexpr std::array<int32_t, 10> kFaceMonitorStart = {0, 0, 0, 1, 1, 1, 1, 1, 0, 1};

// A refused login's Optrinet error -> VSDK code.
int32_t loginErrorCode(int32_t optrinetError);
// A login succeeded: a handle, and error 0 or 1.
bool loginSucceeded(int64_t handle, int32_t optrinetError);
// The cached facts from a device information record of kDeviceInfoSize bytes.
DeviceInfo deviceInfoOf(const uint8_t *info);
bool supportedCapability(int capability);

// One frame record (kFrameInfoSize bytes) as a VSDK frame; lastRate and clockMs are
// the play's running state. The frame's data is pointed at, not copied.
void fillFrameInfo(const uint8_t *frame, VSDK_FrameInfo &out, int32_t &lastRate, uint64_t &clockMs);

// A message-callback record: its channel, when it is a motion alarm (the only event
// passed on); empty for any other event. The record is read within its length.
struct AlarmRecord {
    int32_t channel = 0;
    int32_t event = 0;
};
AlarmRecord alarmRecordOf(const uint8_t *record, size_t length);

// What a face-monitor record carries.
struct FaceMonitorReading {
    float tempSet = 0, tempBody = 0, tempEnvir = 0;
    uint8_t age = 0, gender = 0, mask = 0, beard = 0, emotion = 0, upperColor = 0, upperStyle = 0;
    std::string name;
};
// Empty for a record too short for its header, one whose part sizes reach past its
// length, or one without the attribute or the comparison part (no temperature or
// name to report).
std::optional<FaceMonitorReading> faceMonitorReadingOf(const uint8_t *record, size_t length);
struct AlarmEvent {
    int alarmType = 0;
    std::string text;
};
// The temperature event of a reading: high when the body is strictly above the threshold.
AlarmEvent temperatureEventOf(const FaceMonitorReading &reading);

// The 96-byte password record (user, current, new password, 32 bytes each); empty
// when a text does not fit its field with its terminator (refused, never cut).
std::optional<std::array<uint8_t, 96>> passwordRecordOf(const std::string &user, const std::string &current,
                                                        const std::string &next);

// Network record fields (NetCommonConfig 276 bytes, NetDNSConfig 8 bytes).
constexpr size_t kNetCommonSize = 276;
constexpr size_t kNetDnsSize = 8;
constexpr size_t kNetDhcpSize = 132;
constexpr size_t kDefaultConfigSize = 10;
void readAddresses(const uint8_t *common, const uint8_t *dns, VSDK_DeviceIpInfo &out);
void writeAddresses(const VSDK_DeviceIpInfo &in, uint8_t *common, uint8_t *dns);
// The MAC text of a NetCommonConfig record (32 bytes at 109).
std::string macOf(const uint8_t *common);

// How a network write's answer goes on: its DNS step, then its address step.
enum class WriteStep { fail, done, reboot };
// DNS write: -11401 needs a reboot, above 0 and -10005 are done.
WriteStep dnsWriteStep(int32_t result);
// Address write: -11401 reboots; below 1 other than -10005 fails; else a reboot only
// when the DNS step asked for one.
WriteStep addressWriteStep(int32_t result, bool rebootMarked);

} // namespace qnsdk
} // namespace vsdk
