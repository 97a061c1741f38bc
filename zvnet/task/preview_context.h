#pragma once
// Live preview: one shared context (link and worker) per connection and stream, with
// a subscriber per start. Stopping a subscriber keeps the others' frames flowing;
// the last one ends the context.
#include "ZVNet.h"
#include "task/task_base.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct ZVNetPreviewContext;

struct ZVNetPreviewSubscriber {
    ZVNetPreviewParamV1 param{};
    std::shared_ptr<ZVNetPreviewContext> context;
    // Held around each callback; cleared once, after which no callback runs.
    std::mutex call_mutex;
    bool active = true; // guarded by call_mutex
    // The thread inside a callback (holding call_mutex): a stop from there must not lock it again.
    std::atomic<std::thread::id> calling{};
};

struct ZVNetPreviewContext : zvnet::task_base {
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

    ZVNetPreviewContext(std::shared_ptr<ZVNetConnection> conn, const ZVNetPreviewParamV1 &first);

    // A subscriber of the connection's context for the record's stream, creating the
    // context and queueing its worker when there is none; null when that cannot be queued.
    static ZVNetPreviewSubscriber *Subscribe(const std::shared_ptr<ZVNetConnection> &conn,
                                             const ZVNetPreviewParamV1 &param);
    // Removes a live subscriber of that connection; the last one stops the context.
    // False for a stale or foreign handle.
    static bool Unsubscribe(const void *conn, const void *subscriber);

    // For the worker: hands a frame, a status code or a JSON text to every subscriber.
    void deliver_frame(const uint8_t *frame, int size);
    void deliver_status(int code);
    void deliver_json(const char *text);
    size_t subscriber_count() const;

    const stream_key key;
    const ZVNetPreviewParamV1 first_param; // the record of the start that made the context

private:
    using list = std::vector<std::shared_ptr<ZVNetPreviewSubscriber>>;
    std::shared_ptr<const list> snapshot() const;
    void add(std::shared_ptr<ZVNetPreviewSubscriber> s);
    void remove(const ZVNetPreviewSubscriber *s);
    void stop();

    mutable std::mutex subs_mutex_;
    std::shared_ptr<const list> subs_; // replaced whole under subs_mutex_, read without copying
};

namespace zvnet {
// The live subscriber behind a handle, or null.
std::shared_ptr<ZVNetPreviewSubscriber> find_preview_subscriber(const void *handle);
size_t live_preview_subscriber_count();
} // namespace zvnet
