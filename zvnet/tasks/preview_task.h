#pragma once
// Live preview: one shared task (device stream and worker) per connection and preview
// key, with a subscriber per start. Frames of the one stream go to every subscriber;
// stopping a subscriber keeps the others' frames flowing; the last one ends the task.
// On the media port the task opens its own link (main 71); on HTTP-API devices it
// drives a live stream client wrapper with a device key fetched for each session.
#include "ZVNet.h"
#include "net/frame_assembler.h"
#include "stream/client_wrapper.h"
#include "tasks/task_frame.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct ZVNetPreviewTask;

struct ZVNetPreviewSubscriber {
    ZVNetPreviewParamV1 param{};
    std::shared_ptr<ZVNetPreviewTask> task;
    // Every callback to this subscriber passes it; the stop closes it.
    zvnet::callback_gate gate;
    // Worker thread only (set before the subscriber is published).
    bool wait_key_frame = true;
    bool joined_running = false;
};

struct ZVNetPreviewTask : zvnet::task_base {
    // The six values that name a shared stream.
    struct stream_key {
        int32_t channel;
        uint8_t type, content, timepos;
        int32_t protocol, autoreconnect;
        bool operator==(const stream_key &o) const {
            return channel == o.channel && type == o.type && content == o.content && timepos == o.timepos &&
                   protocol == o.protocol && autoreconnect == o.autoreconnect;
        }
    };
    static stream_key key_of(const ZVNetPreviewParamV1 &p);

    ZVNetPreviewTask(std::shared_ptr<ZVNetConnection> conn, const ZVNetPreviewParamV1 &first);
    ~ZVNetPreviewTask() override;

    // A subscriber of the connection's task for the record's stream, creating the task
    // and queueing its worker when there is none; null when that cannot be queued, and
    // for the datagram transport (protocol 1), which is not offered.
    static ZVNetPreviewSubscriber *Subscribe(const std::shared_ptr<ZVNetConnection> &conn,
                                             const ZVNetPreviewParamV1 &param);
    // Removes a live subscriber of that connection; the last one stops the task and
    // returns when its worker has ended. False for a stale or foreign handle.
    static bool Unsubscribe(const void *conn, const void *subscriber);

    size_t subscriber_count() const;

    // The stream client's two callbacks (I/O thread).
    static void OnStreamStatus(const char *text, void *user);
    static bool OnStreamData(const uint8_t *frame, int size, void *user);

    const stream_key key;
    const ZVNetPreviewParamV1 first_param; // the record of the start that made the task
    const zvnet::task_settings settings;
    // Cleared by the last stop; read by the worker at the end of each pass.
    std::atomic<int> autoreconnect;
    zvnet::http_api_session http;

private:
    using list = std::vector<std::shared_ptr<ZVNetPreviewSubscriber>>;
    std::shared_ptr<const list> snapshot() const;
    void add(std::shared_ptr<ZVNetPreviewSubscriber> s);
    void remove(const ZVNetPreviewSubscriber *s);
    void stop();

    void Run();
    bool OpenStream();
    void ReceiveFrames();
    void ReceivePacks();
    void ReceiveSealedFrames();
    void HttpPass();
    // Hands the frame to every subscriber; next is the head of the frame after it on
    // the packet road (null on the whole-frame road).
    void HandOut(uint8_t *frame, size_t size, const uint8_t *next);
    void Notify(int code, const char *name);
    void LogStatus(const char *what) const;

    mutable std::mutex subs_mutex_;
    std::shared_ptr<const list> subs_; // replaced whole under subs_mutex_, read without copying

    // Worker thread only.
    bool first_frame_seen_ = false;
    bool sealed_ = false; // the link of the current open carries sealed frames
    uint32_t last_key_pixels_ = 0;
    bool lost_ = true;
    uint32_t last_number_ = 0;
    std::unique_ptr<zvnet::MediaMsgBuffer> reply_;
    std::unique_ptr<zvnet::MediaPackRecord> pack_;
    zvnet::FrameAssembler assembler_;
    std::unique_ptr<zv::zv_live_client_wrapper> stream_;
};

namespace zvnet {
// The live subscriber behind a handle, or null.
std::shared_ptr<ZVNetPreviewSubscriber> find_preview_subscriber(const void *handle);
size_t live_preview_subscriber_count();
// Notification codes of the live preview.
enum preview_code : int {
    preview_wait_login = 200,
    preview_open_stream = 201,
    preview_open_success = 202,
    preview_open_fail = 203,
    preview_stream_closed = 204,
    preview_max_previews = 208,
    preview_frame_arrive = 209,
    preview_device_playback = 306,
    preview_no_bandwidth = 308,
    preview_no_auth = 309,
    preview_activate_failed = 323,
    preview_4k_frame = 326,
};
} // namespace zvnet
