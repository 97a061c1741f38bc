#pragma once
// The JSON stream protocol over zv::tcp_client. Every message is a 16-byte head
// ("MPTg", JSON head size, JSON body size, size of everything after the 16 bytes),
// the JSON head, the JSON body and, for media, the media data. Bodies and the start of
// media data are sealed with AES-256-GCM under the device key, the JSON head as sent
// being the additional data (devices of version "v1" send everything in clear).
// The client opens the stream with two requests, parses received frames in place,
// answers the device's waits, hands media to its owner and reports status texts.
#include "proto/media_cipher.h"
#include "stream/tcp_client.h"

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zv {

class base_client_wrapper;

// Protocol results; error_text gives their log texts.
enum stream_result : int {
    stream_ok = 0,
    stream_fail = -1,
    stream_encrypt_error = -3,
    stream_decrypt_error = -4,
    stream_json_error = -5,
    stream_alloc_error = -10,
    stream_head_too_big = -11,
    stream_frame_tag_error = -12,
    stream_frame_body_size_error = -13,
    stream_frame_head_size_error = -14,
    stream_version_error = -15,
};
const char *error_text(int code);
// The status text of a connection status number, or null when it has none.
const char *stream_status_text(int status);

// The 16 bytes in front of every frame.
struct stream_frame_head {
    static constexpr size_t size = 16;
    static constexpr uint64_t frame_limit = 0x1000000; // 16 + total_size must stay below
    uint32_t head_size = 0;
    uint32_t body_size = 0;
    uint32_t total_size = 0;
    static stream_frame_head read(const uint8_t *p);
};

// "ZVP2PMSG", u32 length, route name and a zero byte: what a relay needs in front of
// the first frame of a connection.
std::string p2p_route_prefix(int stream_kind, int channel);

// The 32-byte record handed to the data callback (length 0) before the first media frame
// of a connection when the caller asked for it.
void build_first_frame_notice(const uint8_t *frame_head, uint64_t kind, uint8_t out[32]);

class stream_client : public tcp_client {
public:
    static constexpr size_t gcm_overhead = 28;

    stream_client(boost::asio::io_context &io, base_client_wrapper *owner, int stream_kind);
    ~stream_client() override;

    int packer(zvnet::ByteBuffer &out) override;
    int unpacker(zvnet::ByteBuffer &in) override;
    int send_heat_beat(zvnet::ByteBuffer &out) override;
    void handle_connect_status(int status) override;
    void reset() override;
    int send_from_out(zvnet::ByteBuffer &&data) override;

    // The kind's request type and body keys.
    virtual void msg_type(Json::Value &head) = 0;
    virtual void packer_json_body(Json::Value &body) = 0;

    // One complete frame, its 16-byte head included; decrypted and handled in place.
    int dispatch_msg(uint8_t *frame, size_t length);
    int parse_json(const char *text, size_t length, int &msg_type, int &result, int64_t &encrypt_length);
    void handle_request_more();
    // Other threads: a consumer that refused a frame wants data again. Its refusal is
    // forgotten and a device that waits is asked for more.
    void request_more_outside();
    // Types 5, 8 and 9; nothing is built (0) before the open result was reported.
    int send_small_msg(zvnet::ByteBuffer &out, int msg_type, const uint8_t *data, size_t length);
    void handle_result_status(int result);
    void status_json(const char *text);

    // I/O thread: no callback or owner field is touched any more (a stop from inside a
    // callback, which cannot wait for the client).
    void detach_owner() { owner_ = nullptr; }
    base_client_wrapper *owner() const { return owner_; }
    uint32_t seq() const { return seq_; }
    int drop_count() const { return drop_count_; }
    int encrypt_limit() const { return encrypt_limit_; }

    bool half_duplex = false;

protected:
    int build_frame(zvnet::ByteBuffer &out, const std::string &head, const std::string &body,
                    const uint8_t *media, size_t media_length, size_t encrypt_count);
    int first_request(zvnet::ByteBuffer &out);
    int second_request(zvnet::ByteBuffer &out);
    int deliver_media(const uint8_t *frame, size_t length, bool encrypted);
    void report_open(int result);
    bool heartbeat_log_on() const;

    base_client_wrapper *owner_;
    uint32_t seq_;
    bool first_sent_ = false;
    bool open_reported_ = false;
    bool first_frame_seen_ = false;
    bool a01_logged_ = false;
    bool need_more_ = false;
    bool consumer_refused_ = false;
    int drop_count_ = 0;
    int encrypt_limit_ = 0;
    std::unique_ptr<Json::CharReader> reader_;
    // I/O thread only: the key schedule stays from message to message.
    zvnet::GcmCipher seal_;
    zvnet::GcmCipher open_;
};

// The JSON text of a head or body, as every sender writes it.
std::string write_json(const Json::Value &v);

} // namespace zv
