/*
 * Speaks the framed JSON protocol of a media stream: it builds requests, takes received bytes
 * apart and hands media frames and status texts to the owner's callbacks. packer builds the first
 * request, the type 10 answer supplies the check id and triggers the second, and unpacker passes
 * each complete frame through dispatch_msg, media going on to deliver_media. The resume position
 * lives in the owner, so a later connection can drop what was already handed out. need_more_ and
 * consumer_refused_ decide together when more data is requested. A callback may end the stream, so
 * owner_ is tested again before it is used after one.
 */
#include "stream/stream_client.h"

#include "base/log.h"
#include "proto/media_cipher.h"
#include "stream/client_wrapper.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zv {
namespace {

constexpr char kTag[4] = {'M', 'P', 'T', 'g'};
constexpr size_t kFrameHeadLen = 40;
constexpr uint32_t kPayloadLimit = 0x1000000;
constexpr int kEncryptAll = 0x7FFFFFFF;

// Every stream client takes the next value; its first message carries that value + 1.
std::atomic<uint32_t> g_seq_base{0};

uint32_t rd32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t rd64(const uint8_t *p) {
    return uint64_t(rd32(p)) | (uint64_t(rd32(p + 4)) << 32);
}
void wr32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

const Json::Value *member(const Json::Value &v, const char *key) {
    const Json::Value *p = v.find(key, key + std::strlen(key));
    return p && !p->isNull() ? p : nullptr;
}

// Numbers of the device's JSON, whatever their stored type; anything else is 0.
int64_t to_i64(const Json::Value &v) {
    if (v.isInt64())
        return v.asInt64();
    if (v.isUInt64())
        return int64_t(std::min<uint64_t>(v.asUInt64(), uint64_t(std::numeric_limits<int64_t>::max())));
    if (v.isDouble()) {
        const double d = v.asDouble();
        if (d >= -9.2e18 && d <= 9.2e18)
            return int64_t(d);
        return 0;
    }
    if (v.isBool())
        return v.asBool() ? 1 : 0;
    return 0;
}
// Clamps instead of wrapping: 5000000000 becomes 2147483647, so an oversized msg_type or result
// cannot turn into a small valid one.
int to_int(const Json::Value &v) {
    const int64_t x = to_i64(v);
    return int(std::clamp<int64_t>(x, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
std::string to_text(const Json::Value &v) {
    if (v.isString() || v.isNumeric() || v.isBool())
        return v.asString();
    return std::string();
}

std::string time_text(uint64_t us) {
    std::string s;
    zvnet::FormatDateTimeUs(us, s);
    return s;
}

} // namespace

const char *error_text(int code) {
    switch (code) {
    case 0:
        return "success";
    case -1:
        return "fail";
    case -3:
        return "encript_error";
    case -4:
        return "decript_error";
    case -6:
        return "parse_json_head_error";
    case -7:
        return "parse_json_body_error";
    case -8:
        return "buffer_resize_error";
    case -9:
        return "buffer_append_error";
    case -10:
        return "alloc_error";
    case -11:
        return "head_size_too_big";
    case -12:
        return "frame_tag_error_or_size_too_big";
    case -13:
        return "frame_body_size_error";
    case -14:
        return "frame_head_size_incorrect";
    case -15:
        return "device version error";
    case -16:
        return "need openssl";
    default:
        return "unknown";
    }
}

// The texts are an interface, spelling included: status_json puts them into the JSON the task
// receives, and the download wrapper compares with "file net end" to finish its file. A status
// without an entry, such as 18, gives null and is not reported.
const char *stream_status_text(int status) {
    switch (status) {
    case 2:
        return "start open stream";
    case 4:
        return "network closed";
    case 6:
        return "open stream success";
    case 7:
        return "open stream failed";
    case 8:
        return "network frame arrieved";
    case 9:
        return "file net end";
    case 10:
        return "record no data";
    case 11:
    case 12:
    case 13:
        return "id not found";
    case 14:
        return "json format invalid";
    case 15:
        return "get frame error";
    case 16:
        return "decrypt faild";
    case 17:
        return "msg type error";
    case 19:
        return "no authority";
    case 20:
        return "no resource";
    case 21:
        return "close direct";
    case 22:
        return "talk busy";
    case 23:
        return "talk fail";
    case 24:
        return "not enough bandwidth";
    case 25:
        return "device playback";
    default:
        return nullptr;
    }
}

stream_frame_head stream_frame_head::read(const uint8_t *p) {
    stream_frame_head h;
    h.head_size = rd32(p + 4);
    h.body_size = rd32(p + 8);
    h.total_size = rd32(p + 12);
    return h;
}

// Layout: the 8-byte mark, the name's length including its zero as 4 little-endian bytes, the
// name, the zero. Live on channel 3 gives preview_ch_3, 12 characters, so the length field holds
// 13 and the prefix is 25 bytes long.
std::string p2p_route_prefix(int stream_kind, int channel) {
    const char *format = "unknown_%d";
    switch (stream_kind) {
    case tcp_client::kind_live:
        format = "preview_ch_%d";
        break;
    case tcp_client::kind_playback:
        format = "playback_ch_%d";
        break;
    case tcp_client::kind_download:
        format = "download_ch_%d";
        break;
    case tcp_client::kind_talk:
        format = "talk_ch_%d";
        break;
    default:
        break;
    }
    char name[47];
    int n = std::snprintf(name, sizeof name, format, channel);
    n = std::clamp(n, 0, 46);
    std::string out("ZVP2PMSG");
    uint8_t len[4];
    wr32(len, uint32_t(n + 1));
    out.append(reinterpret_cast<const char *>(len), 4);
    out.append(name, size_t(n));
    out.push_back('\0');
    return out;
}

// Bytes 0 to 6 come from the frame head unchanged, byte 7 keeps its highest and lowest bit (0xFF
// becomes 0x81), bytes 8 to 15 hold kind in little-endian order and the rest stays zero. The
// length 0 passed with it tells the callback that this is no frame.
void build_first_frame_notice(const uint8_t *frame_head, uint64_t kind, uint8_t out[32]) {
    std::memset(out, 0, 32);
    std::memcpy(out, frame_head, 7);
    out[7] = uint8_t(frame_head[7] & 0x81);
    for (int i = 0; i < 8; ++i)
        out[8 + i] = uint8_t(kind >> (8 * i));
}

std::string write_json(const Json::Value &v) {
    static const Json::StreamWriterBuilder builder;
    return Json::writeString(builder, v);
}

// ---- stream_client ---------------------------------------------------------------------

stream_client::stream_client(boost::asio::io_context &io, base_client_wrapper *owner, int stream_kind)
    : tcp_client(io, stream_kind), owner_(owner), seq_(g_seq_base.fetch_add(1)),
      reader_(Json::CharReaderBuilder().newCharReader()) {}

stream_client::~stream_client() = default;

bool stream_client::heartbeat_log_on() const {
    return zvnet::log_enabled(zvnet::gEnableHttpStreamHeartBeatStatus) && log_on();
}

// Returns to the state before the first request, so the next packer call builds that one again.
// seq_ is left alone and goes on counting, and the resume position in the owner stays for
// first_request to judge.
void stream_client::reset() {
    first_sent_ = false;
    open_reported_ = false;
    first_frame_seen_ = false;
    a01_logged_ = false;
    need_more_ = false;
    consumer_refused_ = false;
    encrypt_limit_ = 0;
}

// Writes one frame at out's write position: 16 bytes of tag and sizes, the clear head, the body
// sealed with the head as associated data (clear for v1), then the media with its first
// encrypt_count bytes sealed. The head must arrive byte for byte or decryption fails.
// encrypt_count may not exceed media_length, or the size of the clear rest would wrap.
int stream_client::build_frame(zvnet::ByteBuffer &out, const std::string &head, const std::string &body,
                               const uint8_t *media, size_t media_length, size_t encrypt_count) {
    const uint64_t need = 16 + uint64_t(head.size()) + body.size() + gcm_overhead + media_length +
                          (encrypt_count ? gcm_overhead : 0);
    if (need >= stream_frame_head::frame_limit || out.Reserve(size_t(need)) != 0)
        return stream_alloc_error;
    if (out.free_space() < need)
        return stream_fail;
    const stream_conn_info &conn = owner_->conn;
    const uint8_t *key = conn.key_bytes.data();
    const size_t key_len = conn.key_bytes.size();
    uint8_t *base = out.write_ptr();
    uint8_t *json_head = base + 16;
    std::memcpy(json_head, head.data(), head.size());
    uint8_t *json_body = json_head + head.size();
    std::memcpy(json_body, body.data(), body.size());
    size_t body_size = body.size();
    const zvnet::AadPart aad{json_head, head.size()};
    if (!conn.v1) {
        body_size =
            seal_.Encrypt(key, key_len, json_body, body.size(), json_body, body.size() + gcm_overhead, {aad});
        if (body_size == 0)
            return stream_encrypt_error;
    }
    uint8_t *data = json_body + body_size;
    size_t data_size = 0;
    if (media_length) {
        if (encrypt_count) {
            std::memcpy(data, media, encrypt_count);
            data_size =
                seal_.Encrypt(key, key_len, data, encrypt_count, data, encrypt_count + gcm_overhead, {aad});
            if (data_size == 0)
                return stream_encrypt_error;
        }
        std::memcpy(data + data_size, media + encrypt_count, media_length - encrypt_count);
        data_size += media_length - encrypt_count;
    }
    std::memcpy(base, kTag, 4);
    wr32(base + 4, uint32_t(head.size()));
    wr32(base + 8, uint32_t(body_size));
    wr32(base + 12, uint32_t(head.size() + body_size + data_size));
    out.Commit(16 + head.size() + body_size + data_size);
    return stream_ok;
}

int stream_client::packer(zvnet::ByteBuffer &out) {
    if (!owner_)
        return stream_fail;
    return first_sent_ ? second_request(out) : first_request(out);
}

int stream_client::first_request(zvnet::ByteBuffer &out) {
    first_sent_ = true;
    drop_count_ = 0;
    base_client_wrapper &o = *owner_;
    const int kind = stream_kind();
    // Resuming needs both a last frame number and a last non-P time; synced = false then makes
    // deliver_media drop frames until one lies past the old position. Otherwise the position is
    // cleared and the first frame is taken as it comes.
    if ((kind == kind_playback || kind == kind_download) && o.last_number != 0 && o.last_nonp_time != 0) {
        o.synced = false;
    } else {
        o.synced = true;
        o.last_type = '0';
        o.last_number = 0;
        o.last_time = 0;
    }
    if (o.session_id.empty() && o.conn.id.empty()) {
        log(zvnet::log_err, "<packer> first err, id or session_id is empty");
        return stream_fail;
    }
    const bool use_session = !o.session_id.empty();
    Json::Value head(Json::objectValue), body(Json::objectValue);
    if (use_session)
        head["session_id"] = o.session_id;
    else
        head["key_id"] = o.conn.id;
    head["msg_type"] = 10;
    body["seq"] = Json::UInt(++seq_);
    const std::string head_text = write_json(head), body_text = write_json(body);
    if (head_text.empty() || body_text.empty()) {
        log(zvnet::log_err, "<packer> first err, json_head or json_body is empty");
        return stream_fail;
    }
    int rc = stream_ok;
    // The route prefix goes in front of the first request only and lies outside the frame, so
    // total_size does not count it.
    if (o.conn.p2p) {
        const std::string prefix = p2p_route_prefix(kind, channel());
        rc = out.Append(prefix.data(), prefix.size());
    }
    if (rc == stream_ok)
        rc = build_frame(out, head_text, body_text, nullptr, 0, 0);
    if (rc != stream_ok) {
        log(zvnet::log_err, "<packer> first err, %s, use_session_id:%d, version:%d", error_text(rc),
            int(use_session), int(o.conn.v1));
        return rc;
    }
    log(zvnet::log_info, "<packer> first success, use_session_id:%d, version:%d", int(use_session),
        int(o.conn.v1));
    return stream_ok;
}

int stream_client::second_request(zvnet::ByteBuffer &out) {
    base_client_wrapper &o = *owner_;
    if (o.session_id.empty() || o.check_id.empty()) {
        log(zvnet::log_err, "<packer> second err, session_id or check_id is empty");
        return stream_fail;
    }
    Json::Value head(Json::objectValue), body(Json::objectValue);
    head["session_id"] = o.session_id;
    msg_type(head);
    body["check_id"] = o.check_id;
    body["seq"] = Json::UInt(++seq_);
    // Adds the stream kind's own part of the request. The download version also moves the start to
    // one second before last_nonp_time and then clears that time, so this must come after
    // first_request has judged the resume position.
    packer_json_body(body);
    const std::string head_text = write_json(head), body_text = write_json(body);
    if (head_text.empty() || body_text.empty()) {
        log(zvnet::log_err, "<packer> second err, json_head or json_body is empty");
        return stream_fail;
    }
    const int rc = build_frame(out, head_text, body_text, nullptr, 0, 0);
    if (rc != stream_ok) {
        log(zvnet::log_err, "<packer> second err, %s", error_text(rc));
        return rc;
    }
    log(zvnet::log_info, "<packer> second success");
    return stream_ok;
}

// Builds a message, with optional media, into out. Until an open result has been reported it
// returns ok and leaves out empty, so callers check unread() before sending.
int stream_client::send_small_msg(zvnet::ByteBuffer &out, int type, const uint8_t *data, size_t length) {
    if (!open_reported_)
        return stream_ok;
    if (!owner_)
        return stream_fail;
    base_client_wrapper &o = *owner_;
    if (o.session_id.empty() || o.check_id.empty()) {
        log(zvnet::log_err, "<send_small_msg> err, session_id or check_id is empty");
        return stream_fail;
    }
    Json::Value head(Json::objectValue), body(Json::objectValue);
    head["session_id"] = o.session_id;
    head["msg_type"] = type;
    body["check_id"] = o.check_id;
    body["seq"] = Json::UInt(++seq_);
    size_t encrypt_count = 0;
    if (data && length) {
        if (encrypt_limit_ != 0 && !o.conn.v1) {
            // encrypt_length tells the receiver how many leading media bytes are sealed, IV and
            // tag included: 100 bytes of media give 100 + gcm_overhead.
            encrypt_count = std::min(length, size_t(encrypt_limit_));
            body["encrypt_length"] = Json::UInt64(encrypt_count + gcm_overhead);
        } else {
            body["encrypt_length"] = 0;
        }
        if (!a01_logged_) {
            log(zvnet::log_info, "<send_from_out>, send A01 encrypt_frame:%d", int(encrypt_limit_ != 0));
            a01_logged_ = true;
        }
    } else {
        length = 0;
    }
    const std::string head_text = write_json(head), body_text = write_json(body);
    if (head_text.empty() || body_text.empty()) {
        log(zvnet::log_err, "<send_small_msg> err, json_head or json_body is empty");
        return stream_fail;
    }
    const int rc = build_frame(out, head_text, body_text, data, length, encrypt_count);
    if (rc != stream_ok) {
        log(zvnet::log_err, "<send_small_msg> err, %s", error_text(rc));
        return rc;
    }
    if (type == 9) {
        out.marker = 1;
        // The body size is read back from the frame, since sealing makes it longer than body_text;
        // this needs out to have been empty on entry.
        if (heartbeat_log_on())
            log(zvnet::log_info, "<send_heat_beat>, type:%d, head size:%d, body size:%d", type,
                int(head_text.size()), int(rd32(out.read_ptr() + 8)));
    }
    return stream_ok;
}

int stream_client::send_heat_beat(zvnet::ByteBuffer &out) {
    return send_small_msg(out, 9, nullptr, 0);
}

// build_frame copies the media, so data can be freed before the send. While no open result has
// been reported, the data is dropped and the result is still ok.
int stream_client::send_from_out(zvnet::ByteBuffer &&data) {
    zvnet::ByteBuffer frame;
    const int rc = send_small_msg(frame, 8, data.read_ptr(), data.unread());
    data.Free();
    if (rc == stream_ok && frame.unread())
        send_buffer(std::move(frame));
    return rc;
}

// Handles the complete frames in the buffer and leaves an incomplete one for the next call. The
// sizes are checked as soon as the frame head is there; otherwise an oversized length would keep
// the stream waiting for a frame it could not accept. A frame is consumed after its dispatch,
// because decryption and the callbacks work on the buffer's own bytes.
int stream_client::unpacker(zvnet::ByteBuffer &in) {
    while (in.unread() >= stream_frame_head::size) {
        // A stop asked for from a callback: nothing more is handed out.
        if (is_stopped() || !owner_)
            return stream_ok;
        const stream_frame_head h = stream_frame_head::read(in.read_ptr());
        const uint64_t frame_length = stream_frame_head::size + uint64_t(h.total_size);
        int rc;
        if (frame_length >= stream_frame_head::frame_limit) {
            rc = stream_head_too_big;
        } else if (h.head_size == 0 || h.body_size == 0 ||
                   uint64_t(h.head_size) + h.body_size > h.total_size) {
            rc = stream_frame_head_size_error;
        } else {
            if (in.unread() < frame_length)
                return stream_ok; // the rest is still on its way
            rc = dispatch_msg(in.read_ptr(), size_t(frame_length));
            if (rc == stream_ok) {
                if (in.unread() >= frame_length)
                    in.Consume(size_t(frame_length));
                continue;
            }
        }
        if (!open_reported_) {
            open_reported_ = true;
            status_json(stream_status_text(7));
        }
        log(zvnet::log_err, "<unpacker> err, %s", error_text(rc));
        return rc;
    }
    return stream_ok;
}

// Reports one open result until the next reset. It also unlocks send_small_msg, even when the
// result is a failure.
void stream_client::report_open(int result) {
    if (open_reported_)
        return;
    open_reported_ = true;
    status_json(stream_status_text(result == 200 ? 6 : 7));
}

// Called for the head and then for the body with the same out-parameters, so the body adds to or
// overrides what the head gave. The first key found in the order msg_type, encrypt_length,
// check_id, result decides what is read. For example, head {"msg_type":8} gives type 8 and result
// 200; body {"encrypt_length":0,"result":404} then sets result 404 and reports a failed open if no
// open result was reported before.
int stream_client::parse_json(const char *text, size_t length, int &type, int &result,
                              int64_t &encrypt_length) {
    Json::Value v;
    std::string errors;
    if (!reader_->parse(text, text + length, &v, &errors))
        return stream_json_error;
    const Json::Value *p = nullptr;
    if (v.isObject() && (p = member(v, "msg_type"))) {
        type = to_int(*p);
        const Json::Value *r = member(v, "result");
        result = r ? to_int(*r) : 200;
        return stream_ok;
    }
    if (v.isObject() && (p = member(v, "encrypt_length"))) {
        encrypt_length = to_i64(*p);
        if (const Json::Value *r = member(v, "result")) {
            result = to_int(*r);
            report_open(result);
        } else {
            result = 200;
        }
        return stream_ok;
    }
    if (v.isObject() && (p = member(v, "check_id"))) {
        if (owner_) {
            owner_->check_id = to_text(*p);
            if (const Json::Value *s = member(v, "session_id"))
                owner_->session_id = to_text(*s);
        }
        result = 200;
        return stream_ok;
    }
    if (v.isObject() && (p = member(v, "result"))) {
        result = to_int(*p);
        report_open(result);
        return stream_ok;
    }
    log(zvnet::log_err, "<parse_json> err, not found \"msg_type\" or \"check_id\" or \"result\"");
    return stream_fail;
}

// Decrypts in place, so frame must be writable and can be dispatched once. The head has to stay as
// received, because it is the associated data of both body and media.
int stream_client::dispatch_msg(uint8_t *frame, size_t length) {
    if (!owner_ || length < stream_frame_head::size)
        return stream_ok;
    const stream_frame_head h = stream_frame_head::read(frame);
    if (uint64_t(h.head_size) + h.body_size > h.total_size ||
        stream_frame_head::size + uint64_t(h.total_size) > length)
        return stream_frame_head_size_error;
    uint8_t *json_head = frame + stream_frame_head::size;
    uint8_t *json_body = json_head + h.head_size;
    uint8_t *media = json_body + h.body_size;
    size_t media_length = size_t(h.total_size) - h.head_size - h.body_size;
    const zvnet::AadPart aad{json_head, h.head_size};
    const bool v1 = owner_->conn.v1;
    const uint8_t *key = owner_->conn.key_bytes.data();
    const size_t key_len = owner_->conn.key_bytes.size();

    size_t body_length = h.body_size;
    if (!v1) {
        body_length = open_.Decrypt(key, key_len, json_body, h.body_size, json_body, h.body_size, {aad});
        if (body_length == 0)
            return stream_decrypt_error;
    }
    int type = 0, result = 0;
    int64_t encrypt_length = 0;
    int rc = parse_json(reinterpret_cast<const char *>(json_head), h.head_size, type, result, encrypt_length);
    if (rc == stream_ok)
        rc = parse_json(reinterpret_cast<const char *>(json_body), body_length, type, result, encrypt_length);
    if (rc != stream_ok)
        return rc;
    // parse_json may have run the status callback through report_open; the owner is checked again
    // before its key is used below.
    if (!owner_)
        return stream_ok;

    const uint8_t *deliver = media;
    size_t deliver_length = media_length;
    bool encrypted = false;
    if (type == 8 && encrypt_length != 0) {
        if (v1)
            return stream_version_error;
        // The signed lower bound comes first: it turns away negative values before the cast, and
        // it asks for at least one byte beyond IV and tag.
        if (encrypt_length <= int64_t(gcm_overhead) || uint64_t(encrypt_length) > media_length)
            return stream_decrypt_error;
        const size_t sealed = size_t(encrypt_length);
        const size_t plain = open_.Decrypt(key, key_len, media, sealed, media, sealed, {aad});
        if (plain == 0)
            return stream_decrypt_error;
        // With 1000 media bytes of which 200 + gcm_overhead are sealed, the 200 plain bytes move
        // up to end where the clear rest begins, and deliver_length is 1000 - gcm_overhead.
        if (sealed < media_length) {
            // The plaintext joins the clear rest: it moves over the IV and tag.
            std::memmove(media + gcm_overhead, media, plain);
            deliver = media + gcm_overhead;
            deliver_length = media_length - gcm_overhead;
        } else {
            deliver_length = plain;
        }
        encrypted = true;
    }

    if (result != 200) {
        handle_result_status(result);
        log(zvnet::log_err, "<parse_json> err, result(%d) is not equal to 200", result);
        return stream_fail;
    }

    switch (type) {
    case 4:
        need_more_ = true;
        handle_request_more();
        break;
    case 9:
        handle_request_more();
        break;
    case 6:
    case 7: {
        status_json(stream_status_text(type == 6 ? 10 : 9));
        if (!owner_)
            return stream_ok;
        // There is no resuming after the end of a range: with last_number 0 the next first_request
        // starts afresh instead of dropping frames.
        owner_->last_time = 0;
        owner_->last_number = 0;
        const stream_data_callback cb = owner_->data_cb;
        if (cb && !cb(nullptr, 0, owner_->user))
            consumer_refused_ = true;
        break;
    }
    case 8:
        return deliver_media(deliver, deliver_length, encrypted);
    case 10: {
        zvnet::ByteBuffer second;
        // first_sent_ is set by now, so packer builds the second request, using the check_id that
        // parse_json stored.
        rc = packer(second);
        if (rc != stream_ok)
            return rc;
        if (second.unread())
            send_buffer(std::move(second));
        break;
    }
    case 11:
        encrypt_limit_ = encrypt_length != 0 ? kEncryptAll : 0;
        if (half_duplex)
            status_json(stream_status_text(8));
        break;
    default:
        break;
    }
    if (type == 9) {
        if (heartbeat_log_on())
            log(zvnet::log_info, "<recv_heat_beat>, type:%d, head size:%d, body size:%d, result:%d", type,
                int(h.head_size), int(h.body_size), result);
    } else {
        log(zvnet::log_info, "<dispatch_msg>, type:%d, head size:%d, body size:%d, result:%d", type,
            int(h.head_size), int(h.body_size), result);
    }
    return stream_ok;
}

// Checks the frame head, reports the first frame, drops what a resumed stream repeats, records the
// position and calls the data callback. The head takes 40 bytes and holds the payload length at
// byte 12: a payload of 1000 needs a length of 1040 or more.
int stream_client::deliver_media(const uint8_t *frame, size_t length, bool encrypted) {
    need_more_ = false;
    if (length <= kFrameHeadLen)
        return stream_frame_body_size_error;
    const uint32_t payload = rd32(frame + 12);
    if (std::memcmp(frame, "ZVFm", 4) != 0 || payload > kPayloadLimit)
        return stream_frame_tag_error;
    // Callbacks read the head's length: a frame shorter than that is not handed out.
    if (uint64_t(payload) + kFrameHeadLen > length)
        return stream_frame_body_size_error;
    const char type = char(frame[4]);
    const uint32_t number = rd32(frame + 8);
    const uint64_t time_us = rd64(frame + 16);

    if (!first_frame_seen_) {
        first_frame_seen_ = true;
        if (!half_duplex) {
            status_json(stream_status_text(8));
            if (!owner_)
                return stream_ok;
        }
        if (log_on())
            log(zvnet::log_info,
                "<dispatch_msg>, receive first cur_type:%c, cur_time:%s, cur_no:%d, recv A01 "
                "encrypt_frame:%d",
                type, time_text(time_us).c_str(), int(number), int(encrypted));
        int notice = -1;
        // One notice per connection, notice_0 first; if both are set, notice_1 waits for the first
        // frame after the next reset. The flag is cleared before the callback runs, and the
        // callback's answer to a notice is ignored.
        if (owner_->notice_0) {
            owner_->notice_0 = false;
            notice = 0;
        } else if (owner_->notice_1) {
            owner_->notice_1 = false;
            notice = 1;
        }
        if (notice >= 0 && owner_->data_cb) {
            uint8_t record[32];
            build_first_frame_notice(frame, uint64_t(notice), record);
            owner_->data_cb(record, 0, owner_->user);
            if (!owner_)
                return stream_ok;
        }
    }

    base_client_wrapper &o = *owner_;
    if (!o.synced) {
        ++drop_count_;
        bool right = false;
        const bool key_frame = type == 'I' || type == 'V';
        if (o.last_number == 0 || o.last_time == 0) {
            right = true;
        } else if (stream_kind() == kind_download) {
            // A download goes by frame number, because its new request overlaps the old one: after
            // last_number 120, frames 95 to 120 are dropped and 121 is taken, with a drop count of
            // 26. A P frame will do, since the frames before it were handed out already. The
            // request has cleared last_nonp_time, so the time test passes until a new non-P frame
            // sets it.
            right = (key_frame || type == 'P') && number > o.last_number && time_us > o.last_nonp_time;
        } else if (stream_kind() == kind_playback) {
            right = key_frame && (o.speed >= 0 ? time_us > o.last_time : time_us < o.last_time);
        } else {
            log(zvnet::log_err, "<dispatch_msg> err, need check last frame but type is not right");
        }
        if (!right)
            return stream_ok;
        o.synced = true;
        --drop_count_;
        if (log_on())
            log(zvnet::log_info,
                "<dispatch_msg>, receive right cur_type:%c, cur_time:%s, cur_no:%d, last_type:%c, "
                "last_time:%s, "
                "last_no:%d, drop:%d",
                type, time_text(time_us).c_str(), int(number), o.last_type, time_text(o.last_time).c_str(),
                int(o.last_number), drop_count_);
    }
    // Audio does not move the resume position. last_nonp_time also passes over P frames, which
    // cannot be decoded on their own.
    if (type != 'A') {
        if (type != 'P')
            o.last_nonp_time = time_us;
        o.last_type = type;
        o.last_time = time_us;
        o.last_number = number;
    }
    // The position is recorded already, so a refused frame is not handed out again; a refusal
    // holds back the next request for more.
    const stream_data_callback cb = o.data_cb;
    if (cb && !cb(frame, int(length), o.user))
        consumer_refused_ = true;
    return stream_ok;
}

// Lets the stream go on after a refusal. If the device's type 4 message has not come yet, nothing
// is sent now; with the refusal cleared, that message then triggers the request at once.
void stream_client::request_more_outside() {
    run_outside([this] {
        consumer_refused_ = false;
        handle_request_more();
    });
}

void stream_client::handle_request_more() {
    if (!need_more_ || consumer_refused_)
        return;
    zvnet::ByteBuffer more;
    const int rc = send_small_msg(more, 5, nullptr, 0);
    log(zvnet::log_info, "<handle_request_more>, result:%s", error_text(rc));
    if (more.unread())
        send_buffer(std::move(more));
    need_more_ = false;
    consumer_refused_ = false;
}

void stream_client::handle_result_status(int result) {
    // Shifts result codes onto the status numbers: 400 becomes 11, "id not found", and 414 becomes
    // 25, "device playback". 407 becomes 18, which has no text, so nothing is reported for it.
    if (result >= 400 && result <= 414)
        handle_connect_status(result - 389);
}

void stream_client::handle_connect_status(int status) {
    if (const char *text = stream_status_text(status))
        status_json(text);
}

// The text goes in unescaped and is cut at 31 characters, so it must hold no quotes or
// backslashes; with that cut both forms fit into the 128 bytes. The callback comes last, as it may
// end the stream.
void stream_client::status_json(const char *text) {
    if (!owner_ || !owner_->status_cb || !text)
        return;
    char json[128];
    if (owner_->conn.session_index != 0)
        std::snprintf(json, sizeof json, "{\"status\":\"%.31s\",\"session_index\":%d}", text,
                      owner_->conn.session_index);
    else
        std::snprintf(json, sizeof json, "{\"status\":\"%.31s\"}", text);
    log(zvnet::log_info, "<handle_connect_status>, %s", json);
    const stream_status_callback cb = owner_->status_cb;
    cb(json, owner_->user);
}

} // namespace zv
