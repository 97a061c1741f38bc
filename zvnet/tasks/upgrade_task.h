#pragma once
// The firmware upgrade task's worker: one attempt on a media link of its own, in one of
// five modes: a device image checked and sent by the sections the device asks for
// (main 5139 or 729), camera firmware sent whole through a recorder (main 5140), or a
// raw transfer (main 730). Reports go to the caller's progress callback, never once
// the stop has begun.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zvnet {

enum upgrade_code : uint16_t {
    upgrade_closed = 390,         // ZVNetMsgRemoteUpgradeClosed
    upgrade_ok = 391,             // ZVNetMsgRemoteUpgradeOK
    upgrade_read_file_fail = 392, // ZVNetMsgRemoteUpgradeReadFileFail
    upgrade_invalid_file = 393,   // ZVNetMsgRemoteUpgradeInvalidFile
    upgrade_percent = 394,        // ZVNetMsgRemoteUpgradePercent
    upgrade_version_error = 395,  // ZVNetMsgRemoteUpgradeVerError
    upgrade_upgrading = 396,      // ZVNetMsgRemoteUpgrading
    upgrade_version_same = 397,   // ZVNetMsgRemoteUpgradeVerSame
    upgrade_language_error = 398, // ZVNetMsgRemoteUpgradeLanguageError
    upgrade_in_user_interface = 399,
    upgrade_camera_percent = 402, // ZVNetMsgRemoteUpgradeIPCPercent
    upgrade_write_flash = 764,    // MsgRemoteUpgradeWriteFlashInProgress
};
// The code's name as the log lines give it.
const char *upgrade_code_name(uint16_t code);
// The report of a device result to the first request (modes 3 to 6), 0 for success.
uint16_t upgrade_result_code(uint16_t device_result);
// The report of a raw transfer's device result (mode 7), both replies.
uint16_t raw_upgrade_result_code(uint16_t device_result);

// CRC-32 over the reflected polynomial 0xEDB88320, table-driven, continuing from crc;
// no final inversion (firmware images start at 0).
uint32_t firmware_crc32(uint32_t crc, const uint8_t *data, size_t n);

constexpr size_t kFirmwareHeadLen = 276;
constexpr size_t kFirmwareSectionLen = 92;

struct firmware_section {
    const uint8_t *entry = nullptr; // its 92-byte table entry
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t bit = 0;
};

struct firmware_image {
    uint32_t stored_crc = 0;
    std::vector<firmware_section> sections;
};

enum class image_check { ok, malformed, bad_crc };
// Reads the header and section table of a device image and checks its CRC (over the
// whole image but bytes 4 to 7). Malformed: shorter than its header, or a section table
// or a section reaching past the end.
image_check check_firmware_image(const uint8_t *image, size_t size, firmware_image &out);

// The camera status records of one recorder message, each of the first record's size.
// False (nothing handed out) when that size is under 10 or beyond the message.
bool camera_status_records(const uint8_t *payload, size_t length,
                           const std::function<void(const uint8_t *)> &each);
// Clears a camera's bit: channels 0 to 31 in first, 32 to 255 in words[channel / 32].
// Channels outside 0 to 255 clear nothing.
void clear_camera_bit(uint32_t &first, uint32_t words[8], int32_t channel);

// The firmware path's file name as the requests carry it: after its last '/', else after
// its last '\', at most 255 bytes.
std::string firmware_file_name(const std::string &path);

// Timings of the upgrade task; the defaults are the device's. Tests shorten them.
struct upgrade_settings {
    uint32_t link_timeout_ms = 15000;       // send, receive and connect of modes 3 to 6
    uint32_t data_send_timeout_ms = 30000;  // send time-out while the sections go out
    uint32_t check_recv_timeout_ms = 30000; // receive time-out from the end of the data on
    uint32_t raw_recv_timeout_ms = 35000;   // receive time-out of mode 7
    uint32_t percent_interval_ms = 300;
};
void set_upgrade_settings(const upgrade_settings &s);
upgrade_settings get_upgrade_settings();

// Puts the upgrade task's worker into the task interface; done at library start.
void install_upgrade_task();

} // namespace zvnet
