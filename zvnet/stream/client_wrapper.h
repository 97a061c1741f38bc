#pragma once
// What a task holds instead of a stream client: the connection data of the start
// document, the device's session identifiers, the task's callbacks, the request
// parameters and the resume position, all of which survive a reconnect or a session
// update, and the current client. A wrapper has no lock: one task uses it at a time,
// and its fields are changed only while no client of it runs (the I/O thread writes the
// session identifiers and the resume state while one does).
#include "stream/stream_client.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zv {

// Data callback: a frame (ZVFrameHead and payload, valid only during the call) and its
// length, or a notice of length 0, or no frame at the end of a range. False refuses.
using stream_data_callback = bool (*)(const uint8_t *frame, int length, void *user);
// Status callback: the status JSON text.
using stream_status_callback = void (*)(const char *status, void *user);

struct stream_conn_info {
    std::string id;
    std::vector<uint8_t> key_bytes; // zeroed before it is freed or replaced
    std::vector<char> key_text;     // with its terminating zero; zeroed likewise
    std::string ip;
    std::string log_name;
    int media_port = 0;
    int channel = -1;
    int session_index = 0;
    bool p2p = false;
    bool v1 = false;

    stream_conn_info() = default;
    stream_conn_info(const stream_conn_info &) = delete;
    stream_conn_info &operator=(const stream_conn_info &) = delete;
    ~stream_conn_info() { clear_key(); }
    void clear_key();
    // Two hexadecimal digits (either case) per byte, high half first; an odd last digit
    // is ignored. Any other character leaves no key.
    void set_key(const char *text, size_t length);
};

struct stream_start_info {
    const char *document = nullptr;
    stream_status_callback status_cb = nullptr;
    stream_data_callback data_cb = nullptr;
    void *user = nullptr;
    uint8_t notice_0 = 0; // playback only
    uint8_t notice_1 = 0;
};

// Results of the start calls.
enum wrapper_result : int {
    wrapper_ok = 0,
    wrapper_missing = -1,
    wrapper_not_json = -3,
    wrapper_bad_time = -14
};

class base_client_wrapper {
public:
    explicit base_client_wrapper(int stream_kind) : stream_kind(stream_kind) {}
    virtual ~base_client_wrapper();
    base_client_wrapper(const base_client_wrapper &) = delete;
    base_client_wrapper &operator=(const base_client_wrapper &) = delete;

    // Restarts the stream with new session data; the stream parameters, callbacks and
    // resume position stay. Not from inside a callback of this wrapper.
    virtual int start_reset(const char *document) = 0;
    virtual int close_record_file() { return -1; }
    virtual void set_password(const char *text) { password = text ? text : ""; }

    // Live and playback: makes the client and starts it.
    int start_stream(const stream_start_info &info);
    // Stops the current client synchronously and drops it; -1 without one.
    int stop(const char *message);
    int read_conn_info(const char *document, bool ignore_channel);
    int read_conn_info(Json::Value &document, bool ignore_channel);

    const int stream_kind;
    stream_conn_info conn;
    std::string session_id;
    std::string check_id;
    stream_data_callback data_cb = nullptr;
    stream_status_callback status_cb = nullptr;
    void *user = nullptr;
    std::string stream_mode;
    bool synced = true;
    char last_type = '0';
    uint64_t last_nonp_time = 0;
    uint64_t last_time = 0;
    uint32_t last_number = 0;
    std::string start_date, start_time, end_date, end_time;
    std::string orig_start_date, orig_start_time, orig_end_date, orig_end_time;
    uint32_t record_type = 0;
    int frame_count = 0;
    int speed = 0;
    bool notice_0 = false;
    bool notice_1 = false;
    std::string password;
    std::shared_ptr<stream_client> client;

protected:
    // The shared steps of start_reset: reads the document and makes a fresh client,
    // which the caller starts once it has logged what it reads of the wrapper.
    int restart(const char *document);
};

class zv_live_client_wrapper : public base_client_wrapper {
public:
    zv_live_client_wrapper() : base_client_wrapper(tcp_client::kind_live) {}
    ~zv_live_client_wrapper() override;
    int start_reset(const char *document) override;
};

class zv_remote_playback_client_wrapper : public base_client_wrapper {
public:
    zv_remote_playback_client_wrapper() : base_client_wrapper(tcp_client::kind_playback) {}
    ~zv_remote_playback_client_wrapper() override;
    int start_reset(const char *document) override;
};

class zv_talk_client_wrapper : public base_client_wrapper {
public:
    zv_talk_client_wrapper() : base_client_wrapper(tcp_client::kind_talk) {}
    ~zv_talk_client_wrapper() override;
    int start_reset(const char *document) override;
};

// A live (2), playback (3), talk (6) or download (5, for a download wrapper only) client
// owned by the wrapper, on the first I/O context; null for any other kind.
std::shared_ptr<stream_client> create_client(int kind, base_client_wrapper *wrapper);

// "stream type" of a start document -> "stream_mode" of the request.
const char *stream_mode_of(const std::string &stream_type);
// Playback speed as the log lines name it.
const char *speed_name(int speed);

} // namespace zv
