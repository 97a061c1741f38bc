/*
 * Turns a caller's JSON start document into a running live, playback or talk stream and writes the
 * kind-specific part of its opening request. Each start checks the inputs, copies the document's
 * settings into the owner, resets the stream state, sets the connection data and calls start()
 * last. The msg_type and packer_json_body overrides later fill the request from those owner
 * fields, not from the document, so the owner is the state shared between both halves. Playback
 * also writes back to it: the position of the last delivered frame becomes the new start time when
 * a request is built again.
 */
#include "stream/stream_clients.h"

#include "base/log.h"
#include "stream/start_document.h"

#include <cstdio>
#include <ctime>

namespace zv {
namespace {

// snprintf returns the length the full text would need, so a value too wide for the buffer, such
// as a five-digit year, gives false instead of a cut-off date. On failure out keeps its old text.
bool format_date(int month, int day, int year, std::string &out) {
    char text[11]; // MM/DD/YYYY
    const int n = std::snprintf(text, sizeof text, "%02d/%02d/%04d", month, day, year);
    if (n < 0 || size_t(n) >= sizeof text)
        return false;
    out = text;
    return true;
}

// Same width check as format_date: 9:07:02 becomes "09:07:02", while an hour of 100 needs nine
// characters plus the zero byte and is refused.
bool format_time(int hour, int minute, int second, std::string &out) {
    char text[9]; // hh:mm:ss
    const int n = std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
    if (n < 0 || size_t(n) >= sizeof text)
        return false;
    out = text;
    return true;
}

std::string when(const std::string &date, const std::string &time) {
    return date + " " + time;
}

// The checks every kind makes before it reads its document.
int open_document(base_client_wrapper *owner, const stream_start_info &info, Json::Value &doc) {
    // The status callback is not required here, so a start without one still passes.
    if (!owner || !info.document || !info.data_cb)
        return wrapper_missing;
    if (!parse_start_document(info.document, doc))
        return wrapper_not_json;
    return wrapper_ok;
}

// Clears what an earlier run left in the owner and installs the new callbacks. It must run before
// start(). The zeroed last_nonp_time matters most to playback, whose first request would otherwise
// resume at the old position instead of the requested begin time.
void begin_stream(base_client_wrapper &o, const stream_start_info &info) {
    o.synced = true;
    o.last_type = '0';
    o.last_nonp_time = 0;
    o.last_number = 0;
    o.last_time = 0;
    o.data_cb = info.data_cb;
    o.status_cb = info.status_cb;
    o.user = info.user;
}

// One playback time key into its two texts; a missing key leaves them empty.
bool read_time(const Json::Value &doc, const char *key, std::string &date, std::string &time) {
    // Cleared before the lookup so that a key left out of this document does not keep the text of
    // a previous start.
    date.clear();
    time.clear();
    const Json::Value *v = doc_member(doc, key);
    if (!v)
        return true;
    if (!v->isString())
        return false;
    return split_request_time(v->asString(), true, date, time);
}

} // namespace

// Splits one time text into the MM/DD/YYYY and hh:mm:ss forms that requests carry: 5 March 2024,
// 9:07:02 gives "03/05/2024" and "09:07:02". With zero_is_empty, a time whose six fields are all
// zero counts as not given and yields two empty texts. A parse failure leaves both outputs alone,
// but date may already be replaced when only the time part fails to format.
bool split_request_time(const std::string &text, bool zero_is_empty, std::string &date, std::string &time) {
    zvnet::date_time t;
    if (zvnet::ParseDateTime(text.c_str(), &t) != 0)
        return false;
    if (zero_is_empty && !t.year && !t.month && !t.day && !t.hour && !t.minute && !t.second) {
        date.clear();
        time.clear();
        return true;
    }
    return format_date(t.month, t.day, t.year, date) && format_time(t.hour, t.minute, t.second, time);
}

// ---- live ------------------------------------------------------------------------------

int live_client::start_outside(const stream_start_info &info) {
    Json::Value doc;
    const int rc = open_document(owner_, info, doc);
    if (rc != wrapper_ok)
        return rc;
    base_client_wrapper &o = *owner_;
    o.read_conn_info(doc, false);
    o.session_id.clear();
    o.check_id.clear();
    o.stream_mode = stream_mode_of(doc_text(doc, "stream type"));
    begin_stream(o, info);
    // Live is the one kind that lets the document choose automatic connecting, on by default;
    // playback and talk pass false.
    set_connect_info(o.conn.ip, o.conn.log_name, o.conn.media_port, o.conn.channel,
                     doc_bool(doc, "auto connect", true));
    // Comes last because the request body is built from the owner fields set above.
    start();
    log(zvnet::log_info, "<start_outside>, preview_ch_%d, stream:%s", o.conn.channel, o.stream_mode.c_str());
    return wrapper_ok;
}

void live_client::msg_type(Json::Value &head) {
    head["msg_type"] = 1;
}

void live_client::packer_json_body(Json::Value &body) {
    const base_client_wrapper &o = *owner_;
    body["channel"] = o.conn.channel;
    body["stream_mode"] = o.stream_mode;
    log(zvnet::log_info, "<packer_json_body>, preview_ch_%d, stream:%s", o.conn.channel,
        o.stream_mode.c_str());
}

// ---- remote playback -------------------------------------------------------------------

int remote_playback_client::start_outside(const stream_start_info &info) {
    Json::Value doc;
    const int rc = open_document(owner_, info, doc);
    if (rc != wrapper_ok)
        return rc;
    base_client_wrapper &o = *owner_;
    o.read_conn_info(doc, false);
    o.session_id.clear();
    o.check_id.clear();
    o.stream_mode = stream_mode_of(doc_text(doc, "stream type"));
    // The first bad time ends the start before the callbacks are replaced or a connection is
    // begun. The connection data, stream mode and times read up to then have already been
    // overwritten in the owner.
    if (!read_time(doc, "begin time", o.start_date, o.start_time) ||
        !read_time(doc, "end time", o.end_date, o.end_time) ||
        !read_time(doc, "original begin time", o.orig_start_date, o.orig_start_time) ||
        !read_time(doc, "original end time", o.orig_end_date, o.orig_end_time))
        return wrapper_bad_time;
    // The current value serves as the default for these three, so a key missing from the document
    // keeps the owner's setting.
    o.record_type = uint32_t(doc_int64(doc, "record type", o.record_type));
    o.frame_count = int(doc_int64(doc, "request frame count", o.frame_count));
    o.speed = int(doc_int64(doc, "speed control", o.speed));
    o.notice_0 = info.notice_0 != 0;
    o.notice_1 = info.notice_1 != 0;
    begin_stream(o, info);
    set_connect_info(o.conn.ip, o.conn.log_name, o.conn.media_port, o.conn.channel, false);
    start();
    log(zvnet::log_info, "<start_outside>, playback_ch_%d, stream:%s, time:%s --- %s, speed:%s",
        o.conn.channel, o.stream_mode.c_str(), when(o.start_date, o.start_time).c_str(),
        when(o.end_date, o.end_time).c_str(), speed_name(o.speed));
    return wrapper_ok;
}

void remote_playback_client::msg_type(Json::Value &head) {
    head["msg_type"] = 2;
}

void remote_playback_client::packer_json_body(Json::Value &body) {
    base_client_wrapper &o = *owner_;
    // last_nonp_time is in microseconds, and zero means there is no position to resume from. For
    // example, 1700000000999999 is cut to 1700000000 seconds, which gmtime_r turns into
    // "11/14/2023" and "22:13:20". Dropping the fraction puts the resume point at or before that
    // frame, not after it.
    if (o.last_nonp_time != 0) {
        // Resume at the last delivered frame that is neither P nor audio, to the second.
        const std::time_t seconds = std::time_t(o.last_nonp_time / 1000000);
        std::tm tm{};
        std::string date, time;
        if (gmtime_r(&seconds, &tm) && format_date(tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, date) &&
            format_time(tm.tm_hour, tm.tm_min, tm.tm_sec, time)) {
            // Date and time are replaced together, only once both have been formatted, so the
            // owner never holds a mix of two instants.
            o.start_date = date;
            o.start_time = time;
        }
    }
    // Used once: if no further frame sets it, the next request repeats the start time stored
    // above.
    o.last_nonp_time = 0;
    std::string start_time = o.start_time, end_time = o.end_time;
    // At negative speed the current start time becomes the end of the range, and the range opens
    // at the original begin time, or at midnight if none was given. With an original begin of
    // 08:00:00 and a start of 10:00:00, the request carries 08:00:00 to 10:00:00. Only the local
    // copies change, so o.start_time still holds the position for a later request.
    if (o.speed < 0) {
        start_time = o.orig_start_time.empty() ? std::string("00:00:00") : o.orig_start_time;
        end_time = o.start_time;
    }
    body["channel"] = o.conn.channel;
    body["stream_mode"] = o.stream_mode;
    body["need_frame_num"] = o.frame_count;
    body["play_speed"] = o.speed;
    body["record_type"] = Json::UInt(o.record_type);
    body["start_date"] = o.start_date;
    body["start_time"] = start_time;
    body["end_date"] = o.end_date;
    body["end_time"] = end_time;
    log(zvnet::log_info, "<packer_json_body>, playback_ch_%d, stream:%s, time:%s --- %s, speed:%s",
        o.conn.channel, o.stream_mode.c_str(), when(o.start_date, start_time).c_str(),
        when(o.end_date, end_time).c_str(), speed_name(o.speed));
}

// ---- talk ------------------------------------------------------------------------------

int talk_client::start_outside(const stream_start_info &info) {
    return start_talk(info, false);
}

int talk_client::start_outside_whole_device(const stream_start_info &info) {
    return start_talk(info, true);
}

// Both public talk starts end here and differ only in the flag passed to read_conn_info.
int talk_client::start_talk(const stream_start_info &info, bool whole_device) {
    Json::Value doc;
    const int rc = open_document(owner_, info, doc);
    if (rc != wrapper_ok)
        return rc;
    base_client_wrapper &o = *owner_;
    o.read_conn_info(doc, whole_device);
    o.session_id.clear();
    o.check_id.clear();
    begin_stream(o, info);
    // Set before start() so that the mode is already in place when the stream begins; a missing
    // key means full duplex.
    half_duplex = doc_bool(doc, "half duplex", false);
    set_connect_info(o.conn.ip, o.conn.log_name, o.conn.media_port, o.conn.channel, false);
    start();
    log(zvnet::log_info, "<start_outside>, talk_ch_%d", o.conn.channel);
    return wrapper_ok;
}

void talk_client::msg_type(Json::Value &head) {
    head["msg_type"] = 11;
}

void talk_client::packer_json_body(Json::Value &body) {
    const base_client_wrapper &o = *owner_;
    // A negative channel is left out of the body altogether rather than sent as a number; channel
    // 0 is sent.
    if (o.conn.channel >= 0)
        body["channel"] = o.conn.channel;
    log(zvnet::log_info, "<packer_json_body>, talk_ch_%d", o.conn.channel);
}

} // namespace zv
