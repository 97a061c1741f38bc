#include "stream/download_client.h"

#include "base/log.h"
#include "stream/start_document.h"
#include "stream/stream_clients.h"

#include <openssl/crypto.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace zv {
namespace {

std::string when(const std::string &date, const std::string &time) {
    return date + " " + time;
}

// A time key into its two request texts; all-zero values are sent as they are. A
// missing key leaves them empty.
bool read_time(const Json::Value &doc, const char *key, std::string &date, std::string &time) {
    date.clear();
    time.clear();
    const Json::Value *v = doc_member(doc, key);
    if (!v)
        return true;
    if (!v->isString())
        return false;
    return split_request_time(v->asString(), false, date, time);
}

uint32_t doc_uint(const Json::Value &doc, const char *key, uint32_t fallback) {
    const Json::Value *v = doc_member(doc, key);
    if (!v || v->isBool() || v->isString())
        return fallback;
    if (v->isUInt())
        return v->asUInt();
    if (v->isInt())
        return uint32_t(v->asInt());
    return uint32_t(doc_int64(doc, key, fallback));
}

uint64_t doc_uint64(const Json::Value &doc, const char *key, uint64_t fallback) {
    const Json::Value *v = doc_member(doc, key);
    if (!v || v->isBool() || v->isString())
        return fallback;
    if (v->isUInt64())
        return v->asUInt64();
    const int64_t x = doc_int64(doc, key, int64_t(fallback));
    return x < 0 ? 0 : uint64_t(x);
}

void wipe(std::string &s) {
    if (!s.empty())
        OPENSSL_cleanse(&s[0], s.size());
    s.clear();
}

const char *write_failure_text(int result) {
    switch (result) {
    case recordfile::kCipherFailed:
        return "encrypt frame failed";
    case recordfile::kPasswordNeeded:
        return "need input password";
    case recordfile::kFail:
        return "write frame failed";
    default:
        return "write frame unknown error";
    }
}

} // namespace

// ---- download_client -------------------------------------------------------------------

download_client::download_client(boost::asio::io_context &io, zv_download_client_wrapper *owner)
    : stream_client(io, owner, kind_download) {}

download_client::~download_client() {
    wipe(password);
}

zv_download_client_wrapper *download_client::download_owner() const {
    return static_cast<zv_download_client_wrapper *>(owner_);
}

int download_client::start_outside(const char *document, bool by_record) {
    zv_download_client_wrapper *o = download_owner();
    if (!document || !o)
        return wrapper_missing;
    Json::Value doc;
    if (!parse_start_document(document, doc))
        return wrapper_not_json;
    password = doc_text(doc, "password");
    scrub_text_member(doc, "password");
    o->read_conn_info(doc, false);
    o->session_id.clear();
    o->check_id.clear();
    o->set_password(password.c_str());
    o->stream_mode = stream_mode_of(doc_text(doc, "stream type"));
    if (!read_time(doc, "begin time", o->start_date, o->start_time) ||
        !read_time(doc, "end time", o->end_date, o->end_time))
        return wrapper_bad_time;
    o->record_type = doc_uint(doc, "record type", o->record_type);
    o->frame_count = int(doc_int64(doc, "request frame count", o->frame_count));
    o->written = 0;
    o->file_name = doc_text(doc, "file name");
    o->by_record = by_record;
    o->file_size = doc_uint64(doc, "file size", 0);
    if (by_record) {
        o->disk_event_id = doc_uint(doc, "disk event id", 0);
        o->record_id = doc_uint(doc, "record id", 0);
        if (o->file_size == 0)
            return wrapper_bad_time;
    }
    // A writer left from an earlier start is closed before the new stream begins.
    o->begin_download();
    // Read before the start: from then on the I/O thread owns the request times.
    const std::string from = when(o->start_date, o->start_time), to = when(o->end_date, o->end_time);
    set_connect_info(o->conn.ip, o->conn.log_name, o->conn.media_port, o->conn.channel, false);
    start();
    log(zvnet::log_info, "<start_outside>, download_ch_%d, stream:%s, disk:%u, record:%u, time:%s --- %s",
        o->conn.channel, o->stream_mode.c_str(), o->disk_event_id, o->record_id, from.c_str(), to.c_str());
    return wrapper_ok;
}

void download_client::msg_type(Json::Value &head) {
    head["msg_type"] = 3;
}

void download_client::packer_json_body(Json::Value &body) {
    zv_download_client_wrapper &o = *download_owner();
    if (o.last_nonp_time > 1000000) {
        // One second before the last non-P frame handed out: the new request overlaps,
        // and the frame numbers drop what was written already.
        const std::time_t seconds = std::time_t((o.last_nonp_time - 1000000) / 1000000);
        std::tm tm{};
        char date[16], clock[16];
        if (gmtime_r(&seconds, &tm) &&
            std::snprintf(date, sizeof date, "%02d/%02d/%04d", tm.tm_mon + 1, tm.tm_mday,
                          tm.tm_year + 1900) == 10 &&
            std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec) == 8) {
            o.start_date = date;
            o.start_time = clock;
        }
    }
    o.last_nonp_time = 0;
    body["channel"] = o.conn.channel;
    body["start_date"] = o.start_date;
    body["start_time"] = o.start_time;
    body["end_date"] = o.end_date;
    body["end_time"] = o.end_time;
    body["need_frame_num"] = o.frame_count;
    body["stream_mode"] = o.stream_mode;
    body["record_type"] = Json::UInt(o.record_type);
    if (o.by_record) {
        body["disk_event_id"] = Json::UInt(o.disk_event_id);
        body["record_id"] = Json::UInt(o.record_id);
    }
    log(zvnet::log_info, "<packer_json_body>, download_ch_%d, stream:%s, disk:%u, record:%u, time:%s --- %s",
        o.conn.channel, o.stream_mode.c_str(), o.disk_event_id, o.record_id,
        when(o.start_date, o.start_time).c_str(), when(o.end_date, o.end_time).c_str());
}

// ---- zv_download_client_wrapper --------------------------------------------------------

zv_download_client_wrapper::zv_download_client_wrapper() : base_client_wrapper(tcp_client::kind_download) {
    status_cb = &zv_download_client_wrapper::forward_status;
    data_cb = &zv_download_client_wrapper::forward_frame;
    user = this;
}

zv_download_client_wrapper::~zv_download_client_wrapper() {
    stop("~zv_download_client_wrapper");
    wipe(password);
}

void zv_download_client_wrapper::set_password(const char *text) {
    wipe(password);
    password = text ? text : "";
}

int zv_download_client_wrapper::start_reset(const char *document) {
    const int rc = restart(document);
    if (rc == wrapper_ok) {
        client->log(zvnet::log_info,
                    "<start_reset>, download_ch_%d, stream:%s, disk:%u, record:%u, time:%s --- %s",
                    conn.channel, stream_mode.c_str(), disk_event_id, record_id,
                    when(start_date, start_time).c_str(), when(end_date, end_time).c_str());
        client->start(); // after the line: the running client moves the resume position
    }
    return rc;
}

int zv_download_client_wrapper::close_record_file() {
    if (!writer)
        return 0;
    const bool finished = writer->Close() == recordfile::kOk;
    writer.reset();
    if (finished)
        return 0;
    // No index, no trailer: what is on disk plays as nothing, or as less than it says.
    recordfile::RemoveRecordFile(file_name.c_str());
    failed_ = true;
    return -1;
}

void zv_download_client_wrapper::begin_download() {
    close_record_file();
    failed_ = finished_ = told_ = made_ = false;
}

void zv_download_client_wrapper::fail_storage() {
    if (!told_ && task_failure_cb) {
        told_ = true;
        task_failure_cb(task_value);
    }
}

void zv_download_client_wrapper::finish_file() {
    finished_ = true;
    if (close_record_file() != 0) {
        fail_storage();
        report("{\"status\":\"write frame failed\"}");
    }
}

int zv_download_client_wrapper::stop(const char *message) {
    // The client first: once it has stopped, no frame reaches the writer any more.
    const int rc = base_client_wrapper::stop(message);
    if (close_record_file() != 0)
        fail_storage();
    return rc;
}

void zv_download_client_wrapper::forward_status(const char *json, void *wrapper) {
    auto *w = static_cast<zv_download_client_wrapper *>(wrapper);
    if (!w)
        return;
    Json::Value doc;
    if (json && parse_start_document(json, doc)) {
        const Json::Value *status = doc_member(doc, "status");
        const std::string text = status && status->isString() ? status->asString() : std::string();
        // The whole recording is in: the file is finished before anyone is told so.
        if (text == "file play end" || text == "file net end")
            w->finish_file();
    }
    if (w->task_status_cb)
        w->task_status_cb(json, w->task_value);
}

bool zv_download_client_wrapper::forward_frame(const uint8_t *frame, int length, void *wrapper) {
    if (auto *w = static_cast<zv_download_client_wrapper *>(wrapper))
        w->write_frame(frame, length);
    // Never refused: the stream's requests for more data do not wait on the file.
    return true;
}

void zv_download_client_wrapper::report(const char *json) {
    if (task_status_cb)
        task_status_cb(json, task_value);
}

void zv_download_client_wrapper::write_frame(const uint8_t *frame, int length) {
    if (!frame || length <= 0)
        return; // the end marker of a range: nothing to write
    if (failed_)
        return; // told once: the file is gone and the download has failed
    int result = recordfile::kFail;
    const bool wanted = !task_data_cb || task_data_cb(frame, length, task_value) != 0;
    if (wanted) {
        // A failed or finished file is not opened again: "wb" would empty it.
        if (!writer && !failed_ && !finished_) {
            auto w = recordfile::CreateRecordFile(file_name.c_str());
            struct stat st {};
            const bool created = ::lstat(file_name.c_str(), &st) != 0;
            if (w &&
                w->Open(file_name.c_str(), 0, password.c_str(), true, nullptr, false) == recordfile::kOk) {
                writer = std::move(w);
                made_ = true;
            } else if (w && created)
                recordfile::RemoveRecordFile(file_name.c_str()); // an open that failed half-way (a full disk)
        }
        if (writer) {
            scratch_.assign(frame, frame + length);
            uint32_t size = uint32_t(length);
            result = writer->WriteFrame(scratch_.data(), size, nullptr);
            // The day-change result is a written frame: the file simply goes on.
            if (result == recordfile::kSplit)
                result = recordfile::kOk;
            if (result != recordfile::kOk) {
                // The file has a hole where this frame was: it is no recording any more.
                writer->Close();
                writer.reset();
                recordfile::RemoveRecordFile(file_name.c_str());
                failed_ = true;
            }
        }
        if (result != recordfile::kOk)
            fail_storage();
    }
    if (result != recordfile::kOk) {
        char json[96];
        std::snprintf(json, sizeof json, "{\"status\":\"%s\"}", write_failure_text(result));
        report(json);
    }
    written += uint64_t(length);
    if (file_size == 0 || failed_)
        return;
    const int percent = int(double(written) * 100.0 / double(file_size));
    if (percent != last_percent) {
        last_percent = percent < 100 ? percent : 100;
        char json[64];
        std::snprintf(json, sizeof json, "{\"status\":\"download percent\", \"percent\":%d}", last_percent);
        report(json);
    }
}

} // namespace zv
