/*
 * Loads a firmware file into memory, sends it to a device over a link of its own and reports
 * progress and outcome through the caller's callback. The mode picks the road: device_road sends
 * just the sections the device asks for, camera_road sends the whole file and follows a status per
 * camera, and raw_road streams bare bytes. Each opens the link, makes a first request, sends the
 * data and then reads the verdict. Sequence numbers, the running CRC and the percent state live in
 * the worker and carry over between these steps. Reports stop once the task is cancelled.
 */
#include "tasks/upgrade_task.h"

#include "base/log.h"
#include "proto/media_msg.h"
#include "session/connection.h"
#include "tasks/task_interface.h"
#include "tasks/tasks.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace zvnet {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr uint16_t kDeviceMain = 5139;
constexpr uint16_t kDeviceFlashMain = 729;
constexpr uint16_t kCameraMain = 5140;
constexpr uint16_t kRawMain = 730;
constexpr uint16_t kDataSub = 761;
constexpr uint16_t kCrcSub = 762;
constexpr uint16_t kEndSub = 763;
constexpr uint16_t kFlashSub = 764;
constexpr uint16_t kFlashDoneSub = 765;
constexpr size_t kChunk = 4096;
constexpr size_t kNameField = 256;
constexpr size_t kRawRequestLen = 328;
constexpr size_t kCameraRequestLen = 304;
constexpr size_t kCameraRecordMin = 10;
constexpr int kKillUpgradeWorker = 139;

std::mutex g_settings_mutex;
upgrade_settings g_settings; // guarded by g_settings_mutex

// Lookup table of the bit-reversed CRC-32 polynomial, built on first use; C++ makes that
// initialisation happen once even when several threads arrive together. Entry 128 shifts down to 1
// in seven steps, and the eighth turns it into 0xEDB88320.
const std::array<uint32_t, 256> &crc_table() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Expects a field of kNameField bytes already zeroed: at most 255 are copied, so the last byte
// stays the terminator.
void put_name(uint8_t *field, const std::string &name) {
    std::memcpy(field, name.data(), std::min(name.size(), kNameField - 1));
}

// Holds the state of one upgrade. The task and the connection are references and must outlive it,
// while the settings are copied at construction, so a later set_upgrade_settings affects only
// upgrades started afterwards.
class upgrade_worker {
public:
    explicit upgrade_worker(ZVNetUpgradeTask &t)
        : task_(t), conn_(t.connection()), settings_(get_upgrade_settings()),
          mode_(int(t.param.base.option1)), pause_ms_(int(t.param.option3)) {
        camera_first_ = t.param.base.option2;
        std::memcpy(camera_words_, t.param.camera_mask, sizeof camera_words_);
    }
    void run();

private:
    void device_road(uint16_t main);
    void camera_road();
    void raw_road();
    bool open_link(uint32_t send_ms, uint32_t recv_ms, uint32_t connect_ms);
    // The first request (sequence 0); false after the report of a failure.
    bool first_request(uint16_t main, const std::vector<uint8_t> &payload, MediaMsgBuffer &reply, bool raw);
    // One sealed follow-up message; its sequence number, or 0 when it could not be sent.
    uint32_t send_follow_up(uint16_t main, uint16_t sub, const uint8_t *payload, uint32_t size);
    // 762 with the running CRC, and its reply; true when the flashing reports follow.
    bool check_end(uint16_t main, bool with_end_mark, MediaMsgBuffer &reply);
    int SendSection(uint16_t main, const uint8_t *data, size_t length);
    void report(uint16_t code, uintptr_t param = 0);
    void log_line(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // SendSection limits reports by time, so the last step may have gone unreported. If 81 was the
    // last percent sent, this adds the 100; if 100 was sent already, it adds nothing.
    void hundred_percent() {
        if (last_percent_ != 100)
            report(upgrade_percent, 100);
    }
    bool cameras_left() const {
        if (camera_first_)
            return true;
        // Starts at 1 because channels 0 to 31 are tracked in camera_first_, not in word 0.
        for (int k = 1; k < 8; ++k)
            if (camera_words_[k])
                return true;
        return false;
    }
    MediaMsgHead head(uint16_t main, uint16_t sub, uint32_t size, uint32_t seq) const {
        MediaMsgHead h;
        // The low two bits of the connection's protection value go into the flags; data chunks do
        // not use this head.
        h.flags = uint8_t(conn_.protection() & 3);
        h.main = main;
        h.sub = sub;
        h.size = size;
        h.seq = seq;
        return h;
    }

    ZVNetUpgradeTask &task_;
    ZVNetConnection &conn_;
    const upgrade_settings settings_;
    const int mode_;
    // Pause after each chunk; zero or a negative value means none.
    const int pause_ms_;
    // Channels still awaited: 0 to 31 here, 32 to 255 in words 1 to 7 below. Word 0 is sent to the
    // device but not consulted afterwards.
    uint32_t camera_first_ = 0;
    uint32_t camera_words_[8] = {};
    std::string name_;
    std::vector<uint8_t> image_;
    // The base of the percentage: the file size at first, then on the device road the amount the
    // device asks for.
    uint64_t total_ = 0;
    uint64_t sent_ = 0;
    int last_percent_ = 0;
    clock_type::time_point last_report_;
    // Runs over the data chunks in the order they are sent, across section borders.
    uint32_t crc_ = 0;
    // The next number to use. The first request takes 0, so follow-ups start at 1 and 0 is free to
    // mean a failed send.
    uint32_t seq_ = 0;
};

void upgrade_worker::log_line(const char *format, ...) {
    if (!log_enabled(gEnableRemoteUpgradeStatus))
        return;
    char text[256];
    va_list ap;
    va_start(ap, format);
    // Text beyond 255 characters is cut, and vsnprintf still terminates it.
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // Passed as an argument, so a percent sign in the finished text is not read as a format again.
    LogPrintTimestamped("%s", text);
}

void upgrade_worker::report(uint16_t code, uintptr_t param) {
    if (task_.cancel.load())
        return;
    if (log_enabled(gEnableRemoteUpgradeStatus))
        LogPrintTimestamped("%s DownloadRecord=%p %s param=%u\n", conn_.login_info().log_dev.c_str(),
                            static_cast<void *>(&task_), upgrade_code_name(code), unsigned(param));
    const ZVNetRemoteUpgradeParam &b = task_.param.base;
    task_.gate.pass([&] {
        // Cancel is read again inside the gate, because it may have been set since the test at the
        // top.
        if (b.progress_cb && !task_.cancel.load())
            b.progress_cb(code, param, b.user_data);
    });
}

void upgrade_worker::run() {
    const std::string path = task_.path;
    FILE *f = std::fopen(path.c_str(), "rb");
    bool read = false;
    if (f) {
        if (std::fseek(f, 0, SEEK_END) == 0) {
            const long size = std::ftell(f);
            // ftell gives -1 on failure; read then stays false and the failure is reported below.
            if (size >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
                try {
                    image_.resize(size_t(size));
                    size_t got = 0;
                    while (got < image_.size()) {
                        const size_t n =
                            std::fread(image_.data() + got, 1, std::min(kChunk, image_.size() - got), f);
                        // Zero means an error or a file that became shorter since it was measured;
                        // the length comparison below then fails.
                        if (n == 0)
                            break;
                        got += n;
                    }
                    // An empty file counts as read here; device_road rejects it afterwards because
                    // it lacks a firmware head.
                    read = got == image_.size();
                } catch (const std::bad_alloc &) {
                    // An image too large for memory is reported as a read failure instead of
                    // letting the exception leave the worker.
                    read = false;
                }
            }
        }
        std::fclose(f);
    }
    if (!read) {
        report(upgrade_read_file_fail);
        return;
    }
    name_ = firmware_file_name(path);
    total_ = image_.size();
    sent_ = 0;
    last_percent_ = 0;
    // Starting from now makes the first percent report wait a full interval.
    last_report_ = clock_type::now();
    crc_ = 0;
    switch (mode_) {
    case 3:
        device_road(kDeviceMain);
        break;
    case 6:
        device_road(kDeviceFlashMain);
        break;
    case 4:
    case 5:
        camera_road();
        break;
    case 7:
        raw_road();
        break;
    default:
        report(upgrade_closed);
        break; // no road for the mode
    }
    // The roads return here on success and failure alike, so the link is closed in one place.
    task_.kill_socket(kKillUpgradeWorker);
}

bool upgrade_worker::open_link(uint32_t send_ms, uint32_t recv_ms, uint32_t connect_ms) {
    ZVSyncSocketWrapper &s = task_.socket();
    bool made = false;
    {
        // The stop takes the same guard to kill the socket: it either finds this one or
        // is seen here before one is made.
        std::lock_guard<std::mutex> l(task_.lock());
        if (task_.cancel.load())
            return false;
        // A change of login shuts the links it finds under the socket lock.
        std::lock_guard<std::mutex> sl(task_.socket_lock());
        // The address, the generation and the socket are taken under the same locks, so the
        // recorded generation belongs to the login the socket was made for. The task lock comes
        // first and the socket lock second; other code needing both must keep that order to avoid
        // a deadlock.
        const ZVNetConnection::login_snapshot login = conn_.snapshot_login();
        task_.set_link_generation(login.generation);
        const conn_desc &d = login.desc;
        made = login.logged_in && s.Socket(d.ip.c_str(), uint16_t(d.port), d.log_dev.c_str(), 1);
    }
    // Reported with the guard released: the caller may stop the upgrade from its callback.
    if (!made) {
        report(upgrade_closed);
        return false;
    }
    // The timeouts are set before connecting, and the first step that fails skips the rest.
    if (!s.SetSendTimeout(int(send_ms)) || !s.SetRecvTimeout(int(recv_ms)) || !s.Connect_(int(connect_ms))) {
        log_line("SendReq fail\n");
        report(upgrade_closed);
        return false;
    }
    return true;
}

bool upgrade_worker::first_request(uint16_t main, const std::vector<uint8_t> &payload, MediaMsgBuffer &reply,
                                   bool raw) {
    uint8_t h[kMediaHeadLen];
    const MediaMsgHead request = head(main, 0, uint32_t(payload.size()), 0);
    request.Write(h);
    // Set before the request goes out, whatever its outcome; the head above has already taken
    // number 0.
    seq_ = 1;
    if (!task_.socket().Request(h, payload.data(), reply, false, nullptr, nullptr)) {
        log_line("SendReq fail\n");
        report(upgrade_closed);
        return false;
    }
    const MediaMsgHead r = reply.header();
    // The reply must echo the command, the subcommand and the sequence number; otherwise it is not
    // taken as the answer to this request.
    if (r.main != request.main || r.sub != request.sub || r.seq != request.seq) {
        report(upgrade_closed);
        return false;
    }
    if (r.ack != 0) {
        // The two tables differ: result 2 is an invalid file on the raw road but upgrade_closed on
        // the others.
        report(raw ? raw_upgrade_result_code(r.ack) : upgrade_result_code(r.ack));
        return false;
    }
    return true;
}

uint32_t upgrade_worker::send_follow_up(uint16_t main, uint16_t sub, const uint8_t *payload, uint32_t size) {
    // The number is used up even when the send fails.
    const uint32_t seq = seq_++;
    uint8_t h[kMediaHeadLen];
    head(main, sub, size, seq).Write(h);
    return task_.socket().SendMsg(h, payload, false) ? seq : 0;
}

// Sends length bytes in pieces of at most kChunk and returns 1, or 0 after reporting a failed
// send. 10000 bytes go out as 4096, 4096 and 1808; a length of zero sends nothing and returns 1.
int upgrade_worker::SendSection(uint16_t main, const uint8_t *data, size_t length) {
    ZVSyncSocketWrapper &s = task_.socket();
    size_t done = 0;
    while (done < length) {
        const size_t n = std::min(length - done, kChunk);
        const uint8_t *chunk = data + done;
        bool ok;
        // The raw road has neither heads nor sequence numbers, and leaves the CRC untouched.
        if (mode_ == 7) {
            ok = s.Send(chunk, n) != 0;
        } else {
            // Data chunks travel plain, whatever the link's sealing.
            MediaMsgHead h;
            h.main = main;
            h.sub = kDataSub;
            h.size = uint32_t(n);
            h.seq = seq_++;
            uint8_t hb[kMediaHeadLen];
            h.Write(hb);
            ok = s.SendRaw(hb, chunk, n) != 0;
            // Covers the payload and not the head, so check_end sends a CRC of exactly the data
            // bytes.
            crc_ = firmware_crc32(crc_, chunk, n);
        }
        if (!ok) {
            report(upgrade_closed);
            return 0;
        }
        done += n;
        sent_ += n;
        // sent_ is 64 bits wide, so the product does not overflow for real files, and the zero
        // test avoids a division by zero. With 10000 bytes in all, the three chunks give 40, 81
        // and 100.
        const int percent = total_ ? int(sent_ * 100 / total_) : 0;
        const auto now = clock_type::now();
        // Needs both a new value and a passed interval. last_percent_ changes only with a report,
        // so a skipped value stays due and the next chunk tries again.
        if (percent != last_percent_ &&
            now - last_report_ > std::chrono::milliseconds(settings_.percent_interval_ms)) {
            report(upgrade_percent, uintptr_t(percent));
            last_percent_ = percent;
            last_report_ = now;
        }
        // Waiting on stop_event paces the sending and lets that event cut the pause short.
        if (pause_ms_ > 0)
            task_.stop_event.wait(uint32_t(pause_ms_));
    }
    return 1;
}

bool upgrade_worker::check_end(uint16_t main, bool with_end_mark, MediaMsgBuffer &reply) {
    ZVSyncSocketWrapper &s = task_.socket();
    // The end mark takes its own sequence number: after three data chunks numbered 1 to 3 it is 4,
    // and the CRC message is 5.
    if (with_end_mark && !send_follow_up(main, kEndSub, nullptr, 0)) {
        report(upgrade_closed);
        return false;
    }
    uint8_t crc[4];
    wr32(crc, crc_);
    const uint32_t seq = send_follow_up(main, kCrcSub, crc, sizeof crc);
    // This timeout stays in force after the reply, so it also governs the reads of the flashing or
    // camera reports that follow.
    if (!seq || !s.SetRecvTimeout(int(settings_.check_recv_timeout_ms)) || !s.RecvMsg(reply)) {
        report(upgrade_closed);
        return false;
    }
    const MediaMsgHead r = reply.header();
    if (r.main != main || r.sub != kCrcSub || r.seq != seq) {
        report(upgrade_closed);
        return false;
    }
    if (r.ack != 0) {
        log_line("check end rsp ack = %u\n", unsigned(r.ack));
        report(upgrade_closed);
        return false;
    }
    // An empty reply means the upgrade is finished; false tells the caller that there is nothing
    // more to read, not that it failed.
    if (r.size == 0) {
        report(upgrade_ok);
        return false;
    }
    // A nonempty reply goes on to flashing only when its first byte is not zero.
    if (reply.payload()[0] == 0) {
        report(upgrade_closed);
        return false;
    }
    report(upgrade_write_flash, 0);
    return true;
}

// Checks the image before opening a link, so a bad file costs no connection. The device then
// answers with a mask of sections and a byte count, gets those sections and reports its flashing.
void upgrade_worker::device_road(uint16_t main) {
    firmware_image layout;
    if (check_firmware_image(image_.data(), image_.size(), layout) != image_check::ok) {
        report(upgrade_invalid_file);
        return;
    }
    if (!open_link(settings_.link_timeout_ms, settings_.link_timeout_ms, settings_.link_timeout_ms))
        return;
    const size_t n = layout.sections.size();
    // Layout: one word from the login, the firmware head, the section table and the name field.
    // The image check has shown that the head and table lie inside the file, so the copy below
    // stays in bounds.
    std::vector<uint8_t> payload(4 + kFirmwareHeadLen + n * kFirmwareSectionLen + kNameField, 0);
    wr32(payload.data(), conn_.login_info().reply_word160);
    std::memcpy(payload.data() + 4, image_.data(), kFirmwareHeadLen + n * kFirmwareSectionLen);
    put_name(payload.data() + 4 + kFirmwareHeadLen + n * kFirmwareSectionLen, name_);
    auto reply = std::make_unique<MediaMsgBuffer>();
    if (!first_request(main, payload, *reply, false))
        return;
    // The two words read next need eight bytes.
    if (reply->header().size < 8) {
        report(upgrade_closed); // no section mask: an answer we do not know
        return;
    }
    const uint32_t mask = rd32(reply->payload());
    const uint32_t wanted = rd32(reply->payload() + 4);
    log_line("Rsp want %llu data\n", static_cast<unsigned long long>(wanted));
    total_ = wanted;
    // When the device wants nothing, the data step is skipped, but the 100 percent report and the
    // end check still follow.
    if (wanted != 0) {
        task_.socket().SetSendTimeout(int(settings_.data_send_timeout_ms));
        for (const firmware_section &sec : layout.sections) {
            // The section's bit number is folded into 32 bits: a mask of 5 selects bits 0 and 2,
            // and a section numbered 34 falls on bit 2 as well.
            if (!(mask & (1u << (sec.bit % 32))))
                continue;
            if (!SendSection(main, image_.data() + sec.offset, sec.length)) {
                report(upgrade_read_file_fail);
                return;
            }
        }
    }
    hundred_percent();
    if (!check_end(main, true, *reply))
        return;
    ZVSyncSocketWrapper &s = task_.socket();
    // Reads until the done message, an unknown subcommand or a failed receive; the last counts as
    // success on this road, unlike on the camera road.
    for (;;) {
        if (!s.RecvMsg(*reply)) {
            report(upgrade_ok); // the device restarts when it has flashed
            return;
        }
        const MediaMsgHead r = reply->header();
        if (r.sub == kFlashSub) {
            // A flash report without a body is passed on as 0 percent.
            report(upgrade_percent, r.size ? reply->payload()[0] : 0);
        } else if (r.sub == kFlashDoneSub) {
            report(upgrade_ok);
            return;
        } else {
            log_line("check end rsp ack = %u\n", unsigned(r.ack));
            report(upgrade_closed);
            return;
        }
    }
}

// Sends the image as it is, without check_firmware_image or a choice of sections, then follows the
// cameras until each one asked for has finished.
void upgrade_worker::camera_road() {
    if (!open_link(settings_.link_timeout_ms, settings_.link_timeout_ms, settings_.link_timeout_ms))
        return;
    // The 304 bytes are 16 of leading words, the 256-byte name and eight mask words from offset
    // 272; bytes 12 to 15 stay zero.
    std::vector<uint8_t> payload(kCameraRequestLen, 0);
    wr32(payload.data(), conn_.login_info().reply_word160);
    wr32(payload.data() + 4, uint32_t(image_.size()));
    wr32(payload.data() + 8, camera_first_);
    put_name(payload.data() + 16, name_);
    for (int k = 0; k < 8; ++k)
        wr32(payload.data() + 16 + kNameField + 4 * size_t(k), camera_words_[k]);
    auto reply = std::make_unique<MediaMsgBuffer>();
    if (!first_request(kCameraMain, payload, *reply, false))
        return;
    total_ = image_.size();
    task_.socket().SetSendTimeout(int(settings_.data_send_timeout_ms));
    if (!SendSection(kCameraMain, image_.data(), image_.size())) {
        report(upgrade_read_file_fail);
        return;
    }
    hundred_percent();
    if (!check_end(kCameraMain, false, *reply))
        return;
    ZVSyncSocketWrapper &s = task_.socket();
    // Returns at once when no camera was selected. No closing code follows the last camera, so its
    // record is the final report.
    while (cameras_left()) {
        if (!s.RecvMsg(*reply)) {
            log_line("check end rsp ack = %u\n", unsigned(reply->header().ack));
            report(upgrade_closed);
            return;
        }
        const bool whole =
            camera_status_records(reply->payload(), reply->header().size, [&](const uint8_t *rec) {
                // The parameter is a pointer into the reply buffer, which the next receive reuses,
                // so the callback must copy what it wants to keep.
                report(upgrade_camera_percent, reinterpret_cast<uintptr_t>(rec));
                // A nonzero byte at offset 8 takes the camera, whose channel is the word at offset
                // 4, off the waiting list.
                if (rec[8] != 0)
                    clear_camera_bit(camera_first_, camera_words_, int32_t(rd32(rec + 4)));
            });
        // Without a usable record no bit would be cleared, and the loop would go on waiting for
        // cameras it cannot account for.
        if (!whole) {
            report(upgrade_closed); // records of no usable size
            return;
        }
    }
}

void upgrade_worker::raw_road() {
    // The receive timeout is a setting of its own from the start, since this road does not go
    // through check_end, which sets a new one on the others.
    if (!open_link(settings_.link_timeout_ms, settings_.raw_recv_timeout_ms, settings_.link_timeout_ms))
        return;
    // The first word is the request's own length, 328. The name sits at 40 and the file size at
    // 296; the bytes not written stay zero.
    std::vector<uint8_t> payload(kRawRequestLen, 0);
    wr32(payload.data(), uint32_t(kRawRequestLen));
    wr32(payload.data() + 4, conn_.login_info().reply_word160);
    put_name(payload.data() + 40, name_);
    wr32(payload.data() + 40 + kNameField, uint32_t(image_.size()));
    auto reply = std::make_unique<MediaMsgBuffer>();
    if (!first_request(kRawMain, payload, *reply, true))
        return;
    total_ = image_.size();
    // No head separates the chunks, so the size in the request is the only length sent to the
    // device.
    if (!SendSection(kRawMain, image_.data(), image_.size())) {
        report(upgrade_read_file_fail);
        return;
    }
    hundred_percent();
    if (!task_.socket().RecvMsg(*reply)) {
        log_line("RecvRsp fail\n");
        report(upgrade_closed);
        return;
    }
    const uint16_t ack = reply->header().ack;
    // The switch only words the log; the code for the caller comes from raw_upgrade_result_code at
    // the end.
    switch (ack) {
    case 0:
        log_line("Upgrade success\n");
        break;
    case 1:
        log_line("Upgrade fail\n");
        break;
    case 2:
        log_line("Upgrade file name error\n");
        break;
    case 3:
        log_line("Upgrade version same error\n");
        break;
    case 60:
        log_line("Upgrading\n");
        break;
    case 67:
        log_line("Upgrade In User Interface\n");
        break;
    default:
        log_line("Upgrade file unknown error, ack:%d\n", int(ack));
        break;
    }
    report(raw_upgrade_result_code(ack));
}

} // namespace

// Returns string literals for the log, so the result needs no freeing and is not null even for an
// unlisted code.
const char *upgrade_code_name(uint16_t code) {
    switch (code) {
    case upgrade_closed:
        return "ZVNetMsgRemoteUpgradeClosed";
    case upgrade_ok:
        return "ZVNetMsgRemoteUpgradeOK";
    case upgrade_read_file_fail:
        return "ZVNetMsgRemoteUpgradeReadFileFail";
    case upgrade_invalid_file:
        return "ZVNetMsgRemoteUpgradeInvalidFile";
    case upgrade_percent:
        return "ZVNetMsgRemoteUpgradePercent";
    case upgrade_version_error:
        return "ZVNetMsgRemoteUpgradeVerError";
    case upgrade_upgrading:
        return "ZVNetMsgRemoteUpgrading";
    case upgrade_version_same:
        return "ZVNetMsgRemoteUpgradeVerSame";
    case upgrade_language_error:
        return "ZVNetMsgRemoteUpgradeLanguageError";
    case upgrade_in_user_interface:
        return "ZVNetMsgRemoteInUserInterface";
    case upgrade_camera_percent:
        return "ZVNetMsgRemoteUpgradeIPCPercent";
    case upgrade_write_flash:
        return "MsgRemoteUpgradeWriteFlashInProgress";
    default:
        return "unknown";
    }
}

// Zero maps to 0 and not to upgrade_ok, because an accepted request is only the start;
// first_request calls this for nonzero results alone.
uint16_t upgrade_result_code(uint16_t device_result) {
    switch (device_result) {
    case 0:
        return 0;
    case 60:
        return upgrade_upgrading;
    case 61:
        return upgrade_version_error;
    case 63:
        return upgrade_version_same;
    case 64:
        return upgrade_language_error;
    case 67:
        return upgrade_in_user_interface;
    default:
        return upgrade_closed;
    }
}

// On the raw road 0 is the final success. Results 61 and 64, which have codes of their own in the
// other table, fall to upgrade_closed here.
uint16_t raw_upgrade_result_code(uint16_t device_result) {
    switch (device_result) {
    case 0:
        return upgrade_ok;
    case 2:
        return upgrade_invalid_file;
    case 3:
        return upgrade_version_same;
    case 60:
        return upgrade_upgrading;
    case 67:
        return upgrade_in_user_interface;
    default:
        return upgrade_closed;
    }
}

// Starts from the given value and inverts nothing at either end, so from 0 it differs from the
// common CRC-32. In return it can be chained: feeding a block in two parts, with the first result
// passed in, equals feeding it whole.
uint32_t firmware_crc32(uint32_t crc, const uint8_t *data, size_t n) {
    const auto &t = crc_table();
    for (size_t i = 0; i < n; ++i)
        crc = t[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

image_check check_firmware_image(const uint8_t *image, size_t size, firmware_image &out) {
    out = firmware_image();
    if (!image || size < kFirmwareHeadLen)
        return image_check::malformed;
    const uint32_t count = rd32(image + 12);
    // Worked out in 64 bits so that a huge count cannot wrap round to a small table end.
    const uint64_t table_end = uint64_t(kFirmwareHeadLen) + uint64_t(count) * kFirmwareSectionLen;
    // Comes before the reserve, so the count is limited by what the file can hold.
    if (table_end > size)
        return image_check::malformed;
    out.sections.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        firmware_section s;
        // Points into the caller's image, so the sections may be used only while that memory stays
        // in place.
        s.entry = image + kFirmwareHeadLen + size_t(i) * kFirmwareSectionLen;
        s.offset = rd32(s.entry + 8);
        s.length = rd32(s.entry + 12);
        s.bit = rd32(s.entry + 16);
        // The sum is 64 bits wide: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32
        // bits and pass.
        if (uint64_t(s.offset) + s.length > size)
            return image_check::malformed;
        out.sections.push_back(s);
    }
    out.stored_crc = rd32(image + 4);
    // Bytes 4 to 7 hold the stored CRC itself and are left out: the first call covers bytes 0 to
    // 3, the second goes on from byte 8.
    const uint32_t crc = firmware_crc32(firmware_crc32(0, image, 4), image + 8, size - 8);
    return crc == out.stored_crc ? image_check::ok : image_check::bad_crc;
}

bool camera_status_records(const uint8_t *payload, size_t length,
                           const std::function<void(const uint8_t *)> &each) {
    if (!payload || length < 4)
        return false;
    const uint32_t size = rd32(payload);
    // The first record's size serves for all of them. The minimum covers the offsets camera_road
    // reads and keeps the step below from being zero.
    if (size < kCameraRecordMin || size > length)
        return false;
    // With length 50 and size 20, records are taken at 0 and 20, and the last 10 bytes are
    // ignored.
    for (size_t at = 0; at + size <= length; at += size)
        each(payload + at);
    return true;
}

// Channel 3 clears bit 3 of first, and channel 37 clears bit 5 of words[1]. Numbers outside 0 to
// 255 change nothing, which keeps the index within the eight words.
void clear_camera_bit(uint32_t &first, uint32_t words[8], int32_t channel) {
    if (channel < 0 || channel > 255)
        return;
    if (channel < 32)
        first &= ~(1u << channel);
    else
        words[channel / 32] &= ~(1u << (channel % 32));
}

std::string firmware_file_name(const std::string &path) {
    size_t cut = path.rfind('/');
    // A backslash separates only when the path has no "/": "dir/a\b.bin" gives "a\b.bin", while
    // "fw\a.bin" gives "a.bin".
    if (cut == std::string::npos)
        cut = path.rfind('\\');
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    // Cut to 255 bytes, the most that put_name copies into the field.
    if (name.size() > kNameField - 1)
        name.resize(kNameField - 1);
    return name;
}

void set_upgrade_settings(const upgrade_settings &s) {
    std::lock_guard<std::mutex> l(g_settings_mutex);
    g_settings = s;
}

// Returns a copy made under the lock, so a reader does not see a half-changed set of values.
upgrade_settings get_upgrade_settings() {
    std::lock_guard<std::mutex> l(g_settings_mutex);
    return g_settings;
}

void install_upgrade_task() {
    auto impl = std::make_shared<task_impl>();
    // The worker lives on the stack of this call and the lambda captures nothing, so one
    // registered implementation serves several upgrades. The cast relies on tasks of kind upgrade
    // being ZVNetUpgradeTask objects.
    impl->workers[0] = [](task_base &t) {
        upgrade_worker w(static_cast<ZVNetUpgradeTask &>(t));
        w.run();
    };
    register_task_impl(task_kind::upgrade, std::move(impl));
}

} // namespace zvnet
