/*
 * Downloads recordings into record files, either one time span or a list of recorded items. A
 * worker repeats attempts until the download ends, is stopped or runs out of tries. On the media
 * port it receives the frames, asks the caller's filter and writes the files itself; on the other
 * road a stream client does the receiving and writing, and calls back on the I/O thread. What must
 * survive a lost link, such as the item index and the time to resume from, is kept in the worker,
 * and the stream client's outcomes reach it through atomic flags.
 */
#include "tasks/download_task.h"

#include "base/log.h"
#include "base_record_file.h"
#include "net/frame_assembler.h"
#include "session/connection.h"
#include "stream/download_client.h"
#include "tasks/task_frame.h"
#include "tasks/task_interface.h"
#include "tasks/tasks.h"

#include <openssl/crypto.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Counts whole days since 1970 and then adds the time of day, without any time zone. 2000-03-01
// 00:00:00 has 10957 days for the years, 31 and 29 for the months and 0 for the day, so 11017 days
// or 951868800 seconds. The fields are not checked; a year before 1970 counts as 1970.
int64_t ZVNetDateTimeToSeconds(const ZVNetDateTime &t) {
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    int64_t days = 0;
    for (int y = 1970; y < int(t.year); ++y)
        days += leap(y) ? 366 : 365;
    for (int m = 1; m < int(t.month) && m <= 12; ++m)
        days += kMonthDays[m - 1] + (m == 2 && leap(t.year) ? 1 : 0);
    days += int64_t(t.day) - 1;
    return days * 86400 + int64_t(t.hour) * 3600 + int64_t(t.minute) * 60 + int64_t(t.second);
}

namespace zvnet {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr uint16_t kDownloadMain = 131;
constexpr uint32_t kRequestHeadLen = 24;
constexpr size_t kItemSize = 28;
constexpr size_t kItemV1Size = 48;
constexpr uint8_t kEndOfRecording = 3;
// Tries of one download. An orderly close by the device uses one up; failed openings and time-outs
// do not.
constexpr int kOrderlyCloses = 6;
constexpr int kRequestFrameCount = 200;
constexpr int kKillDownloadWorker = 131;

std::mutex g_settings_mutex;
download_settings g_settings; // guarded by g_settings_mutex

// The UTC fields of whole seconds since 1970.
ZVNetDateTime date_time_of(int64_t seconds) {
    // Times before 1970 become 1970, so the unsigned fields cannot wrap.
    const std::time_t s = std::time_t(seconds < 0 ? 0 : seconds);
    std::tm tm{};
    // The reentrant form, as several downloads may convert times at once.
    gmtime_r(&s, &tm);
    ZVNetDateTime t{};
    t.year = uint16_t(tm.tm_year + 1900);
    t.month = uint8_t(tm.tm_mon + 1);
    t.day = uint8_t(tm.tm_mday);
    t.hour = uint8_t(tm.tm_hour);
    t.minute = uint8_t(tm.tm_min);
    t.second = uint8_t(tm.tm_sec);
    return t;
}

// Any type other than 0 and 2 is named as the sub stream.
const char *stream_type_text(int type) {
    return type == 0 ? "main stream" : type == 2 ? "mobile stream" : "sub stream";
}

// One download: what the start copied, and the state the attempts carry over.
class download_worker {
public:
    explicit download_worker(ZVNetDownloadTask &t);
    void run();

private:
    // ---- the two roads ----
    void media_attempt();
    void stream_attempt();
    void receive_frames(bool whole_frames);
    void on_end_mark();
    void on_frame(uint8_t *frame, uint32_t size);
    // Ends the receiving and the task after 290 or an output failure.
    void finish(int code, int index);
    void storage_error();
    bool open_file(const uint8_t *frame);
    // False when the file could not be finished (its writer's Close failed): what is
    // on disk then is no whole recording, and goes.
    bool close_file();
    // Ends the open file after a failure and removes it.
    void drop_file();
    void reset_percent();
    void report_percent(uint64_t frame_us);
    void retry_pause();

    // ---- the caller's callbacks, behind the task's gate ----
    void report(int code, int param, int index);
    // 0 means that the caller refuses the frame.
    int filter(const uint8_t *frame, int size);
    void json_status(const char *text);

    // ---- the stream client's callbacks (I/O thread) ----
    static void on_stream_status(const char *json, void *self);
    static int on_stream_data(const uint8_t *frame, int length, void *self);
    static void on_stream_failure(void *self);
    std::string start_document(const http_api_session::start_data &sd);
    std::string reset_document(const http_api_session::start_data &sd);

    // Points into items_, so i must be below count_.
    uint8_t *item(size_t i) { return items_.data() + i * item_size_; }
    // The word at offset 24 is the item's size in bytes, in the 28-byte and the 48-byte layout
    // alike.
    uint32_t item_bytes(size_t i) { return rd32(item(i) + 24); }

    ZVNetDownloadTask &task_;
    ZVNetConnection &conn_;
    // A copy made at the start; settings changed later apply to later downloads only.
    const download_settings settings_;

    bool by_time_ = false;
    int channel_ = 0;
    int stream_type_ = 0;
    uint32_t option_ = 0;
    bool v1_items_ = false;
    size_t item_size_ = kItemSize;
    size_t count_ = 0;
    std::vector<uint8_t> items_;
    std::vector<std::string> names_;
    ZVNetDownloadProgressCallback progress_cb_ = nullptr;
    ZVNetJsonStatusCallback json_cb_ = nullptr;
    ZVNetFrameCallback frame_cb_ = nullptr;
    void *user_ = nullptr;
    int64_t duration_ = 0;
    // End marks still to come in a download by time.
    int segments_ = 1;
    uint64_t total_size_ = 0;
    // All bits set stands for no limit.
    uint64_t max_file_bytes_ = ~uint64_t(0);
    const uint8_t *back_info_ = nullptr;
    // Only set for a download by time: its end plus five seconds.
    uint64_t end_time_us_ = 0;

    // Carried across attempts (worker thread only).
    int retries_ = kOrderlyCloses;
    // The item being received, and also the index given to the caller with most reports.
    size_t index_ = 0;
    std::unique_ptr<CBaseRecordFile> file_;
    std::string file_name_;               // of the open file
    std::vector<std::string> item_files_; // the files of the item not yet complete
    // Stays true until a file has been opened for the item, so it also tells whether the item has
    // one.
    bool first_file_of_item_ = true;
    bool vetoed_ = false; // the filter refused a frame of the current item
    // Time of the last key frame written, from which the next attempt goes on; 0 means the item's
    // own beginning.
    uint64_t resume_us_ = 0;
    // Counts refused frames as well, so the percent follows what was received, not what was
    // written.
    uint64_t item_bytes_done_ = 0;
    uint64_t file_bytes_ = 0;
    uint64_t percent_size_ = 0;
    int last_percent_ = 0;
    clock_type::time_point last_report_;
    uint64_t first_frame_us_ = 0;
    bool first_frame_pending_ = true;
    // Set for each new link: frames are dropped until a key frame newer than resume_us_.
    bool key_wait_ = false;
    bool storage_reported_ = false; // 294 was reported
    bool stop_receiving_ = false;
    FrameAssembler assembler_;
    std::unique_ptr<MediaMsgBuffer> reply_;
    std::unique_ptr<MediaPackRecord> pack_;

    // The stream-client road.
    std::unique_ptr<zv::zv_download_client_wrapper> stream_;
    // Set on the I/O thread and read by the worker once the session has ended.
    std::atomic<bool> stream_finished_{false};
    std::atomic<int> stream_refusal_{0};             // progress code of the device's refusal
    std::atomic<bool> stream_storage_failed_{false}; // the wrapper's record file failed
};

download_worker::download_worker(ZVNetDownloadTask &t)
    : task_(t), conn_(t.connection()), settings_(get_download_settings()), last_report_(clock_type::now()) {
    by_time_ = t.by_time;
    // A span is turned into a list of one 48-byte item, so both kinds of download share the code
    // for requests and resuming.
    if (by_time_) {
        const ZVNetDownloadByTimeParam &p = t.by_time_param;
        channel_ = p.channel;
        stream_type_ = p.stream_type;
        option_ = p.option;
        v1_items_ = true;
        item_size_ = kItemV1Size;
        count_ = 1;
        items_.assign(kItemV1Size, 0);
        uint8_t *it = items_.data();
        wr32(it, uint32_t(kItemV1Size));
        // Begin goes to offset 4 and end to offset 12, the places that the resume and the stream
        // document use.
        std::memcpy(it + 4, &p.begin, 8);
        std::memcpy(it + 12, &p.end, 8);
        wr32(it + 20, uint32_t(p.record_type));
        wr32(it + 28, 0xFFFFFFFFu); // record id -1
        wr32(it + 32, 0xFFFFFFFFu); // disk event id -1
        // The length is bounded by the array, so a name that fills it without a zero is read
        // correctly.
        names_.emplace_back(p.file_name, strnlen(p.file_name, sizeof p.file_name));
        progress_cb_ = p.progress_cb;
        json_cb_ = p.json_status_cb;
        frame_cb_ = p.frame_cb;
        user_ = p.user_data;
        // Zero or less if the end is not after the begin; the percent is then not taken from the
        // time.
        duration_ = ZVNetDateTimeToSeconds(p.end) - ZVNetDateTimeToSeconds(p.begin);
        segments_ = int(p.value1);
        total_size_ = p.value2;
        if (p.max_file_mib > 0)
            max_file_bytes_ = uint64_t(uint32_t(p.max_file_mib)) << 20;
        // Only the pointer is kept, so what it points at must last as long as the worker.
        back_info_ = p.back_info;
        // Key frames after this time end a segment even without an end mark. An end at second 1000
        // gives 1005000000 microseconds.
        end_time_us_ = uint64_t(std::max<int64_t>(ZVNetDateTimeToSeconds(p.end) + 5, 0)) * 1000000;
    } else {
        const ZVNetDownloadByFileParam &p = t.by_file_param;
        channel_ = p.channel;
        stream_type_ = p.stream_type;
        option_ = p.option;
        v1_items_ = p.item_kind == 2;
        item_size_ = v1_items_ ? kItemV1Size : kItemSize;
        count_ = size_t(p.count);
        // A copy, because a resumed attempt writes a new begin time into the current item.
        items_ = t.items;
        for (size_t i = 0; i < count_; ++i) {
            // The names lie in one block in steps of download_name_len, each ending at its zero or
            // at the full step.
            const char *n = t.names.data() + i * download_name_len;
            names_.emplace_back(n, strnlen(n, download_name_len));
        }
        progress_cb_ = p.progress_cb;
        json_cb_ = p.json_status_cb;
        frame_cb_ = p.frame_cb;
        user_ = p.user_data;
        if (p.max_file_mib > 0)
            max_file_bytes_ = uint64_t(uint32_t(p.max_file_mib)) << 20;
        back_info_ = p.back_info;
    }
}

// ---- callbacks -------------------------------------------------------------------------

void download_worker::report(int code, int param, int index) {
    // Remembered so that run() does not report the same storage failure a second time at the end.
    if (code == download_storage_error)
        storage_reported_ = true;
    if (log_enabled(gEnableDownloadRecordStatus))
        LogPrintTimestamped("%s ch:%d download=%p code:%d param:%d index:%d\n",
                            conn_.login_info().log_dev.c_str(), channel_, static_cast<void *>(&task_), code,
                            param, index);
    task_.gate.pass([&] {
        if (progress_cb_)
            progress_cb_(code, param, index, user_);
    });
}

int download_worker::filter(const uint8_t *frame, int size) {
    // Frames are kept by default: this stands when there is no filter callback or the gate does
    // not run it.
    int result = 1;
    if (frame_cb_ && frame)
        task_.gate.pass([&] { result = frame_cb_(frame, size, user_); });
    return result;
}

void download_worker::json_status(const char *text) {
    task_.gate.pass([&] {
        if (json_cb_)
            json_cb_(text, user_);
    });
}

// ---- the worker ------------------------------------------------------------------------

void download_worker::run() {
    // The attempts end the loop in one of two ways: they clear running on a refusal, or set
    // retries_ to 0 when the download is through.
    while (task_.running.load() && retries_ > 0) {
        task_.kill_socket(kKillDownloadWorker);
        if (!wait_for_login(task_, nullptr))
            break;
        if (!conn_.logged_in() || !task_.running.load())
            break;
        // Asked before each attempt, because a new login may call for the other road.
        if (session_road(conn_) == task_road::media_port)
            media_attempt();
        else
            stream_attempt();
    }
    bool unfinished = false;
    if (stream_) {
        // The stop comes before the flags are read, so that a failure while the stream's file is
        // being ended can still be seen.
        stream_->stop("zv_net_stop_download");
        unfinished = stream_->storage_failed();
        // Stopped by its caller before the device sent the whole file: half a file.
        if (task_.gate.closed() && !stream_finished_.load() && stream_->file_made())
            recordfile::RemoveRecordFile(names_[0].c_str());
        stream_.reset();
    }
    // A given-up download keeps what it wrote, as long as that is whole; one its caller
    // stopped (the gate is closed first) takes the unfinished item's files with it.
    if (!close_file())
        unfinished = true;
    // The list holds just the files of the item in progress. Items that were completed emptied it,
    // so their files stay.
    if (task_.gate.closed())
        for (const std::string &name : item_files_)
            recordfile::RemoveRecordFile(name.c_str());
    // Reports a file that failed only while the worker was ending, unless the caller already knows
    // of a storage failure.
    if (unfinished && !storage_reported_)
        report(download_storage_error, 0, int(index_));
    assembler_.Release();
}

void download_worker::retry_pause() {
    // Waits on the stop event instead of sleeping, so a stop cuts the pause short.
    if (task_.running.load())
        task_.stop_event.wait(settings_.retry_wait_ms);
}

// One media-port link: asks for the current item and those after it, then receives until the link
// or the download ends. A link that fails to open costs a pause but no try.
void download_worker::media_attempt() {
    uint8_t *current = item(index_);
    // The new begin replaces the one in the item itself. If the last key frame was at 7500000
    // microseconds, the request starts at second 6, and on_frame drops what then arrives twice.
    if (resume_us_ != 0) {
        // The device starts again one second before the last key frame written.
        const ZVNetDateTime from = date_time_of(int64_t(resume_us_ / 1000000) - 1);
        std::memcpy(current + 4, &from, 8);
    }
    // Completed items are left out. With 3 items of 28 bytes and index 1, the payload is 24 + 2 *
    // 28 = 80 bytes.
    const size_t n = count_ - index_;
    std::vector<uint8_t> payload(kRequestHeadLen + n * item_size_, 0);
    wr32(payload.data(), kRequestHeadLen);
    wr32(payload.data() + 8, uint32_t(channel_));
    payload[12] = uint8_t(stream_type_);
    // Tells the device that the items are of the 48-byte kind. A download by time leaves it 0
    // although its item has that size; the head's reserved field marks it instead.
    payload[13] = !by_time_ && v1_items_ ? 1 : 0;
    wr32(payload.data() + 20, option_);
    std::memcpy(payload.data() + kRequestHeadLen, current, n * item_size_);
    // The session word goes in with the login the link is opened on.
    auto build = [&](const ZVNetConnection::login_snapshot &login) {
        media_request req;
        // Each call works on its own copy, so building the request again for another login starts
        // from the same payload.
        req.payload = payload;
        wr32(req.payload.data() + 4, login.desc.reply_word160);
        req.head = task_request_head(login.protection, kDownloadMain, 0, uint32_t(req.payload.size()));
        req.head.reserved = by_time_ ? 1 : 0;
        return req;
    };

    media_open_options o;
    o.send_timeout_ms = int(settings_.send_timeout_ms);
    o.recv_timeout_ms = int(settings_.recv_timeout_ms);
    o.recv_buffer = int(settings_.recv_buffer);
    o.connect_timeout_ms = int(settings_.connect_timeout_ms);
    o.log_tag = "[normal]download_ch_" + std::to_string(channel_);
    // Lets the opening give up as soon as the task is stopped.
    o.still_wanted = [this] { return task_.running.load(); };
    if (!reply_)
        reply_ = std::make_unique<MediaMsgBuffer>();
    const media_open_result r = open_media_stream(task_, build, *reply_, o);
    if (!r.accepted) {
        retry_pause();
        return;
    }
    if (r.result != 0) {
        // A result with a progress code is final: the caller is told and the task ends, since
        // asking again would bring the same answer.
        if (const int code = download_refusal_code(r.result)) {
            report(code, 0, int(index_));
            task_.running.store(false);
            return;
        }
        retry_pause(); // 51 and the other results: the device may take it later
        return;
    }
    // Each link starts by waiting for a key frame, as a file or its continuation must not begin
    // with a frame that depends on earlier ones.
    key_wait_ = true;
    // A download by time has no item size; its percent comes from the total size or the duration.
    percent_size_ = by_time_ ? 0 : item_bytes(index_);
    receive_frames(r.login.desc.protect_mode == kProtectGcm);
}

// Reads from the link until it fails, the download ends, the task is stopped or the login is lost.
// The same end mark and frame handlers serve both framings.
void download_worker::receive_frames(bool whole_frames) {
    if (!whole_frames && !pack_)
        pack_ = std::make_unique<MediaPackRecord>();
    bool first_sealed = true;
    stop_receiving_ = false;
    ZVSyncSocketWrapper &s = task_.socket();
    for (;;) {
        // Cleared before each receive, so that 0 after a failure really means that the device
        // closed the link.
        errno = 0;
        bool got;
        uint16_t marker = 0;
        uint32_t encrypted = 0;
        if (whole_frames)
            got = s.RecvFrame(assembler_, &marker, &encrypted) != 0;
        else
            got = s.RecvPackedMsg(*pack_) != 0;
        if (!got) {
            // An orderly close by the device counts against the task; a time-out does not.
            if (errno == 0)
                --retries_;
            break;
        }
        if (whole_frames) {
            if (marker == kEndOfRecording) {
                on_end_mark();
            } else if (marker == 0 && assembler_.frame_length() >= kFrameHeadLen) {
                uint8_t *f = assembler_.frame();
                // The log line about encryption is written once per link, at its first whole
                // frame.
                if (first_sealed) {
                    first_sealed = false;
                    DebugPrint("[%s ch:%d this:%p] [normal]download_ch_%d, recv encrypt_frame:%d\n",
                               conn_.login_info().log_dev.c_str(), channel_, static_cast<void *>(&task_),
                               channel_, encrypted != 0 ? 1 : 0);
                }
                // The size comes from the frame's own head: its payload length plus the 40 bytes
                // of the head.
                on_frame(f, frame_payload(f) + uint32_t(kFrameHeadLen));
            }
        } else if (pack_->head().pack_type == kEndOfRecording) {
            on_end_mark();
        } else if (assembler_.AddPacket(*pack_) == 1) {
            on_frame(assembler_.frame(), uint32_t(assembler_.frame_length()));
        }
        // Tested after every message, because the handlers just called may have ended the download
        // and the caller may have stopped it from a callback.
        if (stop_receiving_ || !task_.running.load() || !conn_.logged_in())
            break;
    }
    task_.kill_socket(kKillDownloadWorker);
}

// Starts the progress of a new segment or item. The interval starts again as well, so the next
// percent is held back for that long.
void download_worker::reset_percent() {
    percent_size_ = 0;
    last_percent_ = 0;
    last_report_ = clock_type::now();
    first_frame_us_ = 0;
    first_frame_pending_ = true;
}

// Ends a download by time. The file is closed first, so the caller hears of the end only when the
// recording is complete on disk.
void download_worker::finish(int code, int index) {
    if (!close_file())
        return storage_error(); // a download whose file could not be finished is no download
    // The files are now the caller's: a stop that comes after this must not let run() remove them.
    item_files_.clear();
    // No file was opened because the filter refused the frames; this is told before the closing
    // code.
    if (first_file_of_item_ && vetoed_)
        report(download_no_file, 0, int(index_));
    report(code, 0, index);
    // Both are needed: the count ends the loop in run(), and the flag ends the receiving on this
    // link.
    retries_ = 0;
    stop_receiving_ = true;
}

void download_worker::storage_error() {
    // The open file is removed here and the earlier parts of a split item after it. Items
    // completed before keep their files.
    drop_file();
    // The item failed: the files it has so far are not it.
    for (const std::string &name : item_files_)
        recordfile::RemoveRecordFile(name.c_str());
    item_files_.clear();
    report(download_storage_error, 0, int(index_));
    retries_ = 0;
    stop_receiving_ = true;
}

// The device has sent everything for one segment or one item. For a list, the next item follows on
// the same link without a new request.
void download_worker::on_end_mark() {
    reset_percent();
    if (by_time_) {
        // With 2 segments, the first mark leaves 1 and the receiving goes on into the same file;
        // the second mark ends the download.
        if (--segments_ <= 0)
            finish(download_close, 0);
        return;
    }
    // Closed before the item is reported as completed, since a failure here turns the item into a
    // storage error.
    if (!close_file())
        return storage_error();
    item_files_.clear();
    // Frames came and the filter refused them all: no file is no completed item.
    report(first_file_of_item_ && vetoed_ ? download_no_file : download_ok, 0, int(index_));
    vetoed_ = false;
    // From here a lost link asks for the next item, from its own beginning, so the resume time is
    // cleared with the step.
    ++index_;
    resume_us_ = 0;
    assembler_.Release();
    // Tested before the next item's size is read, as there is no item at index count_.
    if (index_ >= count_) {
        report(download_close, 0, 0);
        retries_ = 0;
        stop_receiving_ = true;
        return;
    }
    item_bytes_done_ = 0;
    file_bytes_ = 0;
    first_file_of_item_ = true;
    percent_size_ = item_bytes(index_);
}

// Takes one frame through the resume check, the filter, the file and the progress. The file work
// may end the download; the progress is then not touched any more.
void download_worker::on_frame(uint8_t *frame, uint32_t size) {
    const char kind = char(frame[4]);
    const bool key = kind == 'I' || kind == 'V';
    const uint64_t t = frame_time_us(frame);
    if (key_wait_) {
        // What the device repeats after a resume is dropped up to the next key frame.
        if (!key || t <= resume_us_)
            return;
        // From here on frames of every kind pass, until the next link sets the wait again.
        key_wait_ = false;
    }
    if (filter(frame, int(size)) == 0) {
        // A refused frame is not written and does not move the resume time, but it still counts
        // for the progress.
        vetoed_ = true;
    } else {
        // A split within the second of the current file's name would open that very
        // file again and lose what it holds: the frames stay in the current file.
        if (file_ && kind == 'I' && file_bytes_ > max_file_bytes_ &&
            download_split_name(names_[index_], t) != file_name_ && !close_file())
            return storage_error();
        // No file is open at an item's first accepted frame and just after a split. Splits happen
        // on an 'I' frame only, so a part can grow past the limit until the next one arrives.
        if (!file_ && !open_file(frame))
            return storage_error();
        uint32_t n = size;
        const int rc = file_->InputFrame(frame, n);
        // A new UTC day is a written frame: the download goes on in the same file.
        if (rc != recordfile::kOk && rc != recordfile::kSplit)
            return storage_error();
        // Moves only after the write succeeded, so a resume does not skip a key frame that is
        // missing from the file.
        if (key)
            resume_us_ = t;
    }
    // The first frame sets the zero point for a percent taken from the time.
    if (first_frame_pending_) {
        first_frame_us_ = t;
        first_frame_pending_ = false;
    }
    item_bytes_done_ += size;
    file_bytes_ += size;
    report_percent(t);
    // Stands in for an end mark when the device sends on beyond the wanted span. The margin in
    // end_time_us_ keeps a frame slightly past the end from closing the segment.
    if (by_time_ && key && t > end_time_us_) {
        reset_percent();
        if (--segments_ <= 0)
            finish(download_close, 0);
    }
}

void download_worker::report_percent(uint64_t frame_us) {
    // A size or duration of 0 gives no percent to divide by: it stays 0.
    uint64_t percent = 0;
    // An item is measured by its bytes, a span by its bytes if a total size was given, and
    // otherwise by the time covered. For example, frames 30 seconds apart in a span of 120 seconds
    // give 30 * 100 / 120 = 25.
    if (!by_time_) {
        if (percent_size_)
            percent = item_bytes_done_ * 100 / percent_size_;
    } else if (total_size_) {
        percent = item_bytes_done_ * 100 / total_size_;
    } else if (duration_ > 0 && frame_us > first_frame_us_) {
        percent = (frame_us - first_frame_us_) / 1000000 * 100 / uint64_t(duration_);
    }
    // Capped, because the bytes received can exceed the announced size, for instance when a resume
    // repeats some.
    const int p = int(std::min<uint64_t>(percent, 100));
    const auto now = clock_type::now();
    // An unchanged value or one that comes too soon is not sent, so 100 may not be seen; the end
    // has codes of its own.
    if (p == last_percent_ || now - last_report_ <= std::chrono::milliseconds(settings_.percent_interval_ms))
        return;
    last_percent_ = p;
    last_report_ = now;
    report(download_percent, p, int(index_));
}

// Opens the item's next file and makes it the current one only when that succeeded. On false
// nothing is open, and the caller treats it as a storage error.
bool download_worker::open_file(const uint8_t *frame) {
    const std::string &given = names_[index_];
    // The first file has the caller's name as given; later parts add the time of their first frame
    // to it.
    const std::string name = first_file_of_item_ ? given : download_split_name(given, frame_time_us(frame));
    std::unique_ptr<CBaseRecordFile> f = recordfile::CreateRecordFile(name.c_str());
    if (!f || name.empty())
        return false; // a name without '.' names no record file
    struct stat st {};
    // Looked up before the opening, so a failed open removes only a file that was not there
    // before. lstat also counts a dangling link as present.
    const bool created = ::lstat(name.c_str(), &st) != 0;
    if (f->Open(name.c_str(), 0, nullptr, false, back_info_, false) != recordfile::kOk) {
        // An open that failed half-way (a full disk) may leave the empty file it made.
        if (created)
            recordfile::RemoveRecordFile(name.c_str());
        return false;
    }
    file_ = std::move(f);
    // Kept apart from names_, because a split part has another name and removal must hit the right
    // file.
    file_name_ = name;
    item_files_.push_back(name);
    if (first_file_of_item_) {
        first_file_of_item_ = false;
        // Tells the caller that the item's first file exists, outside the usual percent interval.
        report(download_percent, 1, int(index_));
    } else {
        // The count starts again for each part. For the first file it is already 0, from the start
        // or from the previous item's end mark.
        file_bytes_ = 0;
    }
    return true;
}

bool download_worker::close_file() {
    if (!file_)
        return true;
    // Closing is what completes the file, so its result decides whether the recording is whole.
    // With no file open the answer is true, which makes a second call harmless.
    const bool finished = file_->Close() == recordfile::kOk;
    file_.reset();
    if (!finished) {
        DebugPrint("[%s ch:%d this:%p] [normal]download_ch_%d, file not finished: %s\n",
                   conn_.login_info().log_dev.c_str(), channel_, static_cast<void *>(&task_), channel_,
                   file_name_.c_str());
        recordfile::RemoveRecordFile(file_name_.c_str());
    }
    return finished;
}

void download_worker::drop_file() {
    if (!file_)
        return;
    // The result does not matter here, as the file is removed in any case.
    file_->Close();
    file_.reset();
    recordfile::RemoveRecordFile(file_name_.c_str()); // half a recording, cut by a failed write
}

// ---- the stream-client road ------------------------------------------------------------

std::string download_worker::start_document(const http_api_session::start_data &sd) {
    // Describes the first item only, the one this road downloads. The text returned contains the
    // password, so the caller has to wipe it after use.
    const uint8_t *it = item(0);
    ZVNetDateTime begin, end;
    std::memcpy(&begin, it + 4, 8);
    std::memcpy(&end, it + 12, 8);
    Json::Value doc(Json::objectValue);
    put_session_keys(doc, sd, conn_);
    doc["version"] = sd.version_v0 ? "v0" : "v1";
    doc["channel"] = channel_;
    doc["stream type"] = stream_type_text(stream_type_);
    doc["record type"] = Json::UInt(rd32(it + 20));
    doc["begin time"] = date_time_text(begin);
    doc["end time"] = date_time_text(end);
    doc["request frame count"] = kRequestFrameCount;
    doc["file name"] = names_[0];
    if (by_time_) {
        doc["file size"] = Json::UInt64(total_size_);
        // In whole MiB, with 0 for no limit: 268435456 bytes become 256.
        doc["max single file size"] = int(max_file_bytes_ == ~uint64_t(0) ? 0 : max_file_bytes_ >> 20);
    } else {
        doc["file size"] = Json::UInt64(item_bytes(0));
        // Only the 48-byte items have room for the two ids; for the short ones 0 is sent.
        doc["disk event id"] = v1_items_ ? int32_t(rd32(it + 32)) : 0;
        doc["record id"] = v1_items_ ? int32_t(rd32(it + 28)) : 0;
    }
    doc["password"] = task_.password;
    std::string text = write_document(doc);
    static constexpr char kKey[] = "password";
    // The JSON value holds its own copy of the password. It is overwritten in place, with a call
    // that the compiler may not drop as a dead store, before the document is freed.
    if (Json::Value *pw = const_cast<Json::Value *>(doc.find(kKey, kKey + sizeof kKey - 1))) {
        const char *b = nullptr, *e = nullptr;
        if (pw->getString(&b, &e) && b && e > b)
            OPENSSL_cleanse(const_cast<char *>(b), size_t(e - b));
    }
    return text;
}

// For a client that is already running: only the session keys are new, and the download itself is
// not described again.
std::string download_worker::reset_document(const http_api_session::start_data &sd) {
    Json::Value doc(Json::objectValue);
    put_session_keys(doc, sd, conn_);
    return write_document(doc);
}

// One session of the stream client: it is created on the first successful start and given new keys
// afterwards. The worker then waits for the session to end and reads the outcome from the flags.
void download_worker::stream_attempt() {
    http_api_session &http = task_.http;
    http_api_session::start_data sd;
    if (!http.begin(sd)) {
        // Tried again after a pause: a device without keys is not asked in a storm.
        retry_pause();
        return;
    }
    if (!stream_) {
        auto w = std::make_unique<zv::zv_download_client_wrapper>();
        w->task_status_cb = &download_worker::on_stream_status;
        w->task_data_cb = &download_worker::on_stream_data;
        w->task_failure_cb = &download_worker::on_stream_failure;
        // The callbacks are static functions that get the worker back from this value. The client
        // therefore has to be gone before the worker is; run() stops and frees it.
        w->task_value = this;
        w->client = zv::create_client(zv::tcp_client::kind_download, w.get());
        auto *client = dynamic_cast<zv::download_client *>(w->client.get());
        std::string doc = start_document(sd);
        // A client of an unexpected type counts as a failed start.
        const int rc = client ? client->start_outside(doc.c_str(), !by_time_) : zv::wrapper_missing;
        wipe(doc);
        if (rc != zv::wrapper_ok) {
            w.reset(); // its stop ends a client that was started
            retry_pause();
            return;
        }
        // Kept only after a successful start, so a failed one leaves stream_ empty and the next
        // attempt begins anew.
        stream_ = std::move(w);
    } else {
        std::string doc = reset_document(sd);
        const int rc = stream_->start_reset(doc.c_str());
        wipe(doc);
        if (rc != zv::wrapper_ok) {
            retry_pause();
            return;
        }
    }
    // Blocks the worker until the session is over or the task ends, while the frames arrive on the
    // I/O thread.
    http.wait(task_, settings_.session_wait_slice_ms);
    // The order matters: a storage failure outranks a finished file, and only a session that ended
    // without any of these outcomes costs a try.
    if (stream_storage_failed_.load()) {
        report(download_storage_error, 0, 0); // as on the media port: the download ends
        task_.running.store(false);
    } else if (stream_finished_.load()) {
        retries_ = 0; // the device sent the whole file: no new session
    } else if (const int code = stream_refusal_.load()) {
        report(code, 0, 0); // this road asks for the first item only
        task_.running.store(false);
    } else if (!http.session_running.load() && task_.running.load() && conn_.logged_in()) {
        // A session the device ended counts as a close does on the media port.
        --retries_;
    }
}

// Runs on the I/O thread. It turns the device's end and refusal texts into flags for the worker,
// and passes other texts on to the caller unchanged.
void download_worker::on_stream_status(const char *json, void *self) {
    auto *w = static_cast<download_worker *>(self);
    Json::Value doc;
    if (!w->task_.http.on_status(json, &doc))
        return; // not JSON: ignored
    // A missing status becomes an empty text here, which matches none of the cases below.
    const Json::Value &status = doc["status"];
    const std::string text = status.isString() ? status.asString() : std::string();
    // The end of the file: "file net end" is what the stream reports for it.
    if (text == "file play end" || text == "file net end") {
        if (w->stream_storage_failed_.load())
            return; // no file: the worker reports the storage error, never a finished download
        // Stored before session_running is cleared, so a worker that sees the session end also
        // finds the reason. The refusal and failure paths keep the same order.
        w->stream_finished_.store(true);
        {
            std::lock_guard<std::mutex> l(w->task_.http.session_mutex);
            w->task_.http.session_running.store(false);
        }
        // The caller gets these two texts in place of the device's own end text, which is not
        // passed on.
        w->json_status("{\"status\":\"download ok\"}");
        w->json_status("{\"status\":\"download close\"}");
        return;
    }
    if (const int code = download_stream_refusal_code(text)) {
        // The device will not serve this download: no new session asks again.
        w->stream_refusal_.store(code);
        std::lock_guard<std::mutex> l(w->task_.http.session_mutex);
        w->task_.http.session_running.store(false);
    }
    // Reached after a refusal as well, so the caller sees the device's text besides the progress
    // code that the worker reports.
    w->json_status(json);
}

void download_worker::on_stream_failure(void *self) {
    auto *w = static_cast<download_worker *>(self);
    // Only marks the failure and ends the session; the report to the caller comes from the worker.
    w->stream_storage_failed_.store(true);
    std::lock_guard<std::mutex> l(w->task_.http.session_mutex);
    w->task_.http.session_running.store(false);
}

int download_worker::on_stream_data(const uint8_t *frame, int length, void *self) {
    auto *w = static_cast<download_worker *>(self);
    // The same filter as on the media port; its answer goes back to the client, which writes the
    // file on this road.
    return w->filter(frame, length);
}

} // namespace

// Returns the progress code for a refusal that is final, or 0 for a result after which
// media_attempt pauses and asks again.
int download_refusal_code(uint16_t device_result) {
    switch (device_result) {
    case 322:
        return download_device_playback;
    case 325:
        return download_hdd_format;
    case 68:
        return download_no_bandwidth;
    case 50:
    case 407:
        return download_no_auth;
    case 360:
        return download_modify_hdd;
    default:
        return 0;
    }
}

// The counterpart for the stream road. The texts must match exactly; others give 0 and are treated
// as ordinary status.
int download_stream_refusal_code(const std::string &status) {
    if (status == "no authority")
        return download_no_auth;
    if (status == "not enough bandwidth")
        return download_no_bandwidth;
    if (status == "device playback")
        return download_device_playback;
    return 0;
}

void set_download_settings(const download_settings &s) {
    std::lock_guard<std::mutex> l(g_settings_mutex);
    g_settings = s;
}

// Returns a copy made under the lock, so a worker has a consistent set while another thread
// changes the settings.
download_settings get_download_settings() {
    std::lock_guard<std::mutex> l(g_settings_mutex);
    return g_settings;
}

// Puts the time between the name and its extension. "rec.avi" with a first frame at 1600000
// microseconds gives "rec_1970-01-01-00-00-02.avi". Two frames rounded to the same second give the
// same name, which on_frame checks for before it splits.
std::string download_split_name(const std::string &name, uint64_t first_frame_us) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    // Half a second is added so that the time is rounded to the nearest second instead of cut off.
    const ZVNetDateTime t = date_time_of(int64_t((first_frame_us + 500000) / 1000000));
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "_%04d-%02d-%02d-%02d-%02d-%02d.", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    // The stamp ends with the dot, so the extension is appended without its own.
    return name.substr(0, dot) + stamp + name.substr(dot + 1);
}

void install_download_task() {
    auto impl = std::make_shared<task_impl>();
    impl->workers[0] = [](task_base &t) {
        // The worker lives on the stack of the thread that runs it, and its destructor runs once
        // run() has stopped the stream client.
        download_worker w(static_cast<ZVNetDownloadTask &>(t));
        w.run();
    };
    register_task_impl(task_kind::download, std::move(impl));
}

} // namespace zvnet
