/*
 * Runs a ZVNet download task from the session's point of view: a start fills one of two parameter
 * blocks, by file or by time, and the task then reports through three static functions that get
 * the session back as their user value. Each of these finds the live session through a callback
 * scope, tests the running flag and hands the report to the caller. The task reads buffers held in
 * the session, so a start first stops the previous task before it overwrites them. A stop lowers
 * the flag, ends the task, then drops the status callback and its user value.
 */
#include "sessions/download_record.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "device/device_connection.h"
#include "device/wrapper_device.h"

#include <cstdio>
#include <cstring>

namespace zvwrapper {

namespace {

// The fields both download records share.
template <class P> void set_reports(P &p, download_record *session, int32_t max_mib, const char *password) {
    p.progress_cb = &download_record::on_status;
    p.user_data = session;
    p.max_file_mib = max_mib;
    p.json_status_cb = &download_record::on_json_status;
    p.frame_cb = &download_record::on_frame;
    p.password = password;
}

} // namespace

// A code outside the list, such as 293, gives "unknown error", so the result is never null.
const char *download_status_text(int code) {
    switch (code) {
    case 290:
        return "download close";
    case 291:
        return "download ok";
    case 292:
        return "no file";
    case 294:
        return "storage record file err";
    case 295:
        return "download percent";
    case 306:
        return "device playback";
    case 307:
        return "hdd format";
    case 308:
        return "not enough bandwidth";
    case 310:
        return "no authority";
    case 311:
        return "modify hdd";
    default:
        return "unknown error";
    }
}

download_record::download_record(wrapper_device *device, device_connection &connection)
    : base_instance(device, kind_download_record, "download_record", connection.name().c_str()),
      net_(connection.net_handle()) {}

// The stop has to run here, while the buffers the task reads still exist; after an earlier stop it
// does nothing.
download_record::~download_record() {
    stop();
}

int download_record::start(const download_source &source, const char *json, zv_status_callback status_cb,
                           zv_download_frame_callback frame_cb, void *user, bool by_file) {
    stop();
    Json::Value root;
    if (!parse_json_text(json, root)) {
        wrapper_log("[%s] call <download_record start> error:zv_parse_json_error\n", device_name().c_str());
        return ZV_PARSE_JSON_ERROR;
    }
    // JsonCpp reads a missing key as an empty string or 0, so only the file name is checked for
    // presence below; the times are checked when they are parsed.
    const std::string file_name = root["file name"].asString();
    password_ = root["password"].asString();
    const int32_t max_mib = root["max single file size"].asInt();
    const std::string begin_text = root["begin time"].asString();
    const std::string end_text = root["end time"].asString();
    channel_ = source.extended ? source.ex.channel : source.plain.channel;
    const int32_t stream_type = source.extended ? source.ex.stream_type : source.plain.stream_type;
    const uint8_t *item = source.extended ? source.ex.item : source.plain.item;
    // The task gets a pointer to the record item, so it is copied into the session, which outlives
    // the caller's source.
    std::memcpy(item_, item, source.extended ? kRecordItemExSize : kRecordItemSize);
    // Usable only once channel_ is set, since it logs it; the parse error above therefore logs
    // without a channel.
    auto fail = [&] {
        wrapper_log("[%s ch:%d] call <download_record start> result:fail\n", device_name().c_str(),
                    int(channel_));
        return ZV_FAIL;
    };
    // Nowhere to write: nothing is asked of the device.
    if (file_name.empty())
        return fail();
    status_cb_ = status_cb;
    frame_cb_ = frame_cb;
    user_ = user;
    // An empty password goes as null; otherwise the pointer stays good until the next start
    // assigns password_, after its stop.
    const char *password = password_.empty() ? nullptr : password_.c_str();
    auto &lib = calls();
    if (by_file) {
        ZVNetDownloadByFileParam p;
        std::memset(&p, 0, sizeof p);
        copy_text_field(names_, 256, file_name);
        p.channel = channel_;
        p.stream_type = int8_t(stream_type);
        p.item_kind = source.extended ? 2 : 1;
        p.items = item_;
        p.names = names_;
        p.count = 1;
        set_reports(p, this, max_mib, password);
        running_ = true; // before ZVNet: its first report may come at once
        task_ = lib.ZVNetStartDownloadByFile(net_, &p);
    } else {
        ZVNetDownloadByTimeParam p;
        std::memset(&p, 0, sizeof p);
        if (!read_record_time(begin_text, p.begin) || !read_record_time(end_text, p.end))
            return fail();
        uint32_t record_type;
        // Copied bytewise because item_ is a plain byte array with no alignment promised for a
        // 32-bit read.
        std::memcpy(&record_type, item_ + 20, 4);
        p.channel = channel_;
        p.record_type = int32_t(record_type);
        p.stream_type = int8_t(stream_type);
        copy_text_field(p.file_name, sizeof p.file_name, file_name);
        p.value1 = 1; // ends at the first end of data
        p.value2 = uint64_t(source.expected_bytes);
        set_reports(p, this, max_mib, password);
        running_ = true;
        task_ = lib.ZVNetStartDownloadByTime(net_, &p);
    }
    // A null task takes back the flag raised before the call.
    running_ = task_ != nullptr;
    wrapper_log("[%s ch:%d] call <download_record start> result:%s\n", device_name().c_str(), int(channel_),
                running() ? "success" : "fail");
    return running() ? ZV_OK : ZV_FAIL;
}

int download_record::stop() {
    if (!running() && !task_)
        return ZV_OK;
    // Lowered before the task is stopped, so reports that arrive meanwhile return without reaching
    // the caller.
    running_ = false;
    if (task_)
        calls().ZVNetStopDownloadFile(&task_); // returns once its worker calls nothing more
    task_ = nullptr;
    // Cleared only after the task's stop, because on_status tests and then calls the pointer
    // without a lock.
    status_cb_ = nullptr;
    user_ = nullptr;
    wrapper_log("[%s ch:%d] call <download_record stop> result:success\n", device_name().c_str(),
                int(channel_));
    return ZV_OK;
}

void download_record::on_status(int code, int param, int, void *session) {
    // Declared first so that it is destroyed last: its end may free the session, which must not be
    // touched afterwards.
    const session_callback_scope in(session);
    auto *s = in.as<download_record>();
    if (!s || !s->running() || !s->status_cb_)
        return;
    Json::Value v;
    v["status"] = download_status_text(code);
    // Sent with every code, not only 295: code 295 with param 42 gives "download percent" and 42.
    // A negative param would wrap to a large unsigned number.
    v["percent"] = Json::UInt(uint32_t(param));
    const std::string text = write_json(v);
    s->status_cb_(text.c_str(), s->user_);
}

void download_record::on_json_status(const char *text, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<download_record>();
    if (text && s && s->running() && s->status_cb_)
        s->status_cb_(text, s->user_);
}

int download_record::on_frame(const uint8_t *frame, int size, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<download_record>();
    // Without a frame callback the answer is 1, the same as a caller's consent.
    if (!frame || !s || !s->running() || !s->frame_cb_)
        return 1;
    // Any non-zero answer becomes 1, so 5 and -1 both accept the frame and only 0 vetoes it.
    return s->frame_cb_(frame, size, s->user_) != 0 ? 1 : 0;
}

} // namespace zvwrapper
