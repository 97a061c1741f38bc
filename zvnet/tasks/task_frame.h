#pragma once
// What every stream task (live preview, record play, talk) does the same way: the
// media header of its requests and the acceptance of the reply, the login wait, the
// choice between the media port and the device HTTP API, opening its own media-port
// link, the HTTP-API session with its key fetch; its callers' callbacks pass the
// gate of base/callback_gate.h.
#include "base/callback_gate.h"
#include "net/media_socket.h"
#include "proto/media_msg.h"
#include "session/connection.h"
#include "tasks/private_key.h"
#include "tasks/task_base.h"

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvnet {

enum class task_road : int { media_port = 0, http_api = 1 };

// "media" (exactly) is the media port; any other session protocol the HTTP API.
task_road session_road(const ZVNetConnection &conn);

// A request header as a task sends it: the connection's protection bits in byte 0,
// main, sub, the payload size and the next library-wide sequence number.
MediaMsgHead task_request_head(const ZVNetConnection &conn, uint16_t main, uint16_t sub, uint32_t size);
// The same from the protection bits of a login snapshot.
MediaMsgHead task_request_head(uint8_t protection, uint16_t main, uint16_t sub, uint32_t size);

// The reply belongs to the request when main code, sub code and sequence number match.
inline bool reply_accepted(const MediaMsgHead &request, const MediaMsgHead &reply) {
    return reply.main == request.main && reply.sub == request.sub && reply.seq == request.seq;
}

// Waits for the login, without a time limit: report_wait runs first when the
// connection is not logged in. False when the stop event ended the wait.
bool wait_for_login(task_base &t, const std::function<void()> &report_wait);

struct media_open_options {
    int send_timeout_ms = 5000;
    int recv_timeout_ms = 15000;
    int recv_buffer = 0; // 0 leaves the system's size
    int connect_timeout_ms = 5000;
    std::string log_tag; // the request's P2P route text
    // Checked after the connect (the playback checks its run flag there).
    std::function<bool()> still_wanted;
};

struct media_open_result {
    bool replied = false;  // a reply arrived (its main code is not 0)
    bool accepted = false; // ... and it belongs to the request
    uint16_t result = 0;   // the result word of the reply buffer, 0 when nothing arrived
    bool encrypted = false;
    // The login the link was opened on (empty when none was).
    ZVNetConnection::login_snapshot login;
    bool ok() const { return accepted && result == 0; }
};

// The open request of a task, built from the login it goes out on.
struct media_request {
    MediaMsgHead head;
    std::vector<uint8_t> payload;
};
using media_request_builder = std::function<media_request(const ZVNetConnection::login_snapshot &)>;

// Opens the task's own link and sends the request: under the socket lock one snapshot
// of the login is taken, the request built from it and the socket made, only while
// the connection is logged in and no stop came; then connected, and the request sent
// only while that login is still the current one. An accepted result 50 or 51 becomes
// the thread's last error. Anything but an accepted result 0 kills the socket again.
// The request that went out is left in *sent when given.
media_open_result open_media_stream(task_base &t, const media_request_builder &build, MediaMsgBuffer &reply,
                                    const media_open_options &o, media_request *sent = nullptr);

// errno of the last failed receive was its time-out.
bool last_receive_timed_out();

// The HTTP-API session state of a task: key fetcher, session index and running flag.
struct http_api_session {
    explicit http_api_session(std::shared_ptr<ZVNetConnection> conn) : key_fetcher(std::move(conn)) {}

    struct start_data {
        std::string id;
        std::string key; // wiped by the destructor
        bool version_v0 = true;
        int login_type = 0;
        uint32_t index = 0;
        ~start_data();
    };

    // Fetches the key and begins the next session.
    bool begin(start_data &out);
    // Begins the next session: its index, and the running flag set.
    uint32_t next_session();
    // A stream status: "network closed" of the current or a later session ends it.
    // The parsed document goes to *doc when given; false when the text is not JSON.
    bool on_status(const char *text, Json::Value *doc = nullptr);
    // Waits while the session runs, no stop came and the connection is logged in.
    void wait(task_base &t, uint32_t slice_ms);
    // From a stop: a fetch under way ends now instead of at its time-out.
    void cancel_fetch();
    uint32_t current_index();

    GetPrivateKey key_fetcher;
    std::mutex session_mutex;
    std::atomic<bool> session_running{false};
    std::atomic<bool> frames_arriving{false};

private:
    uint32_t session_index_ = 0; // guarded by session_mutex
};

// The common keys of a start document.
void put_session_keys(Json::Value &doc, const http_api_session::start_data &sd, const ZVNetConnection &conn);
// The document's text; the key it holds is wiped from the value.
std::string write_document(Json::Value &doc);
void wipe(std::string &text);

// The connection's own status callbacks, for tasks whose caller gave neither a window
// nor a status callback: only while it is logged in.
void notify_connection(const ZVNetConnection &conn, int code);

// Microseconds of a frame head's time field, and the head's other fields.
inline uint64_t frame_time_us(const uint8_t *head) {
    return uint64_t(rd32(head + 16)) | (uint64_t(rd32(head + 20)) << 32);
}
inline uint32_t frame_number(const uint8_t *head) {
    return rd32(head + 8);
}
inline uint32_t frame_payload(const uint8_t *head) {
    return rd32(head + 12);
}
inline bool frame_tagged(const uint8_t *head) {
    return std::memcmp(head, "ZVFm", 4) == 0;
}

// "%04d-%02d-%02d %02d:%02d:%02d" of a date-time record.
std::string date_time_text(const ZVNetDateTime &t);

} // namespace zvnet
