#pragma once
// Remote playback of a recorded range of one channel. On the media port the task opens
// its own link (main 121), a second worker sends the queued control messages (data
// requests, holds, play-mode control, keep-alives), and the caller paces the device
// through the frame callback's result and RequestData. After a lost stream the next
// open resumes at the last key frame handed out. On HTTP-API devices a remote playback
// stream client wrapper carries the stream.
#include "ZVNet.h"
#include "net/frame_assembler.h"
#include "stream/client_wrapper.h"
#include "tasks/task_frame.h"

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

struct ZVNetRecordPlayTask : zvnet::task_base {
    explicit ZVNetRecordPlayTask(std::shared_ptr<ZVNetConnection> c);
    ~ZVNetRecordPlayTask() override;

    // Copies the record and queues the worker; 1, or 0 when it could not be queued.
    int Start(const ZVNetRecordPlayParamV2 &p);
    // Asks the device for more frames; any thread, also from inside the frame callback.
    // A request that meets a frame callback in progress on another thread goes out
    // when that callback returns.
    void RequestData();
    void Stop();

    // The stream client's two callbacks (I/O thread).
    static void OnStreamStatus(const char *text, void *user);
    static bool OnStreamData(const uint8_t *frame, int size, void *user);

    // One queued message: the header and at most 16 payload bytes.
    struct queued_msg {
        std::array<uint8_t, zvnet::kMediaHeadLen + 16> bytes{};
    };

    ZVNetRecordPlayParamV2 param{};
    const zvnet::task_settings settings;
    std::atomic<bool> run{false};
    zvnet::http_api_session http;

    // Guards the queue and accepting.
    std::mutex queue_lock;
    std::deque<queued_msg> queue; // guarded by queue_lock
    bool accepting = false;       // guarded by queue_lock
    platform::Semaphore queue_sem{0, 0x7FFFFFFF};

    // The data-request state, shared by the worker (its frame callbacks on the media
    // port, the open, the time-outs and the reposition step) and RequestData on any
    // thread. Never held while a caller's callback runs; taken before queue_lock.
    std::mutex request_lock;
    bool data_requested = false; // guarded by request_lock
    bool end_of_data = false;    // guarded by request_lock

private:
    void Run();
    bool OpenStream();
    void ReceiveFrames(bool control_queued);
    void RunSender();
    void HttpPass();
    // Queues one message while the stream is open; false when it was dropped.
    bool QueueMessage(uint16_t main, uint16_t sub, const uint8_t *payload, uint32_t size);
    void Notify(int code, const char *name);
    void LogLine(const char *what);
    void HandOut(const uint8_t *frame, size_t size);
    void EndNotice();
    void Reposition();
    // With request_lock held: a data request when the range has not ended.
    void SendRequestLocked();
    // With request_lock held: the request another thread made during a frame callback.
    void TakePendingLocked();
    bool FrameCallback(const uint8_t *frame, int size, int &result);
    // A frame callback of the media port, called with request_lock (held through l)
    // released and taken again after it.
    void FrameCallbackLocked(std::unique_lock<std::mutex> &l, const uint8_t *frame, int size, int &result);

    ZVNetConnection &conn() const { return connection(); }

    // Guarded by request_lock. A request from another thread during a frame callback
    // waits for it to return, so that it follows the hold the callback's answer may
    // send; one from inside the callback, on its own thread, goes out at once.
    std::thread::id callback_thread_; // the thread in a frame callback; none outside one
    bool request_pending_ = false;
    std::atomic<int> road_{-1}; // the road of the current pass, -1 before the first
    zvnet::callback_gate gate_;

    // Worker thread only.
    uint64_t resume_us_ = 0;
    std::array<uint8_t, zvnet::kFrameHeadLen> last_head_{};
    bool first_frame_seen_ = false;
    bool sealed_ = false; // the link of the current open carries sealed frames
    uint8_t mode_switch_marker_ = 0;
    uint8_t seek_marker_ = 0;
    std::unique_ptr<zvnet::MediaMsgBuffer> reply_;
    std::unique_ptr<zvnet::MediaPackRecord> pack_;
    zvnet::FrameAssembler assembler_;
    std::unique_ptr<zv::zv_remote_playback_client_wrapper> stream_;

    // The current stream client, for RequestData from other threads.
    std::mutex client_mutex_;
    std::shared_ptr<zv::stream_client> client_; // guarded by client_mutex_
};

namespace zvnet {
enum record_play_code : int {
    record_play_closed = 300,
    record_play_no_data = 301,
    record_play_wait_login = 302,
    record_play_open_stream = 303,
    record_play_open_success = 304,
    record_play_open_fail = 305,
    record_play_device_playback = 306,
    record_play_hdd_format = 307,
    record_play_no_bandwidth = 308,
    record_play_range_end = 309,
    record_play_no_auth = 310,
    record_play_modify_hdd = 311,
    record_play_activate_failed = 323,
    record_play_frame_arrive = 324,
    record_play_over_max = 325,
};
// The play-mode names of the control log line and the "speed control" numbers.
const char *play_mode_name(int mode);
int play_mode_speed(int mode);
} // namespace zvnet
