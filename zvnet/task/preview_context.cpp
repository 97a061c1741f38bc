/*
 * Shares one preview task among the subscribers of a connection that ask for the same stream. The
 * first Subscribe for a key creates the context and queues its workers, later ones join it, and
 * the Unsubscribe that empties it stops it. Frames, statuses and JSON texts go to each active
 * subscriber in a snapshot of the list. Callers hold a raw subscriber pointer as a handle, which
 * is looked up in a global map.
 */
#include "task/preview_context.h"

#include "session/connection.h"
#include "task/task_interface.h"

#include <algorithm>
#include <unordered_map>

namespace {

constexpr int kKillPreview = 100;

std::mutex g_subs_mutex;
std::unordered_map<const void *, std::shared_ptr<ZVNetPreviewSubscriber>>
    g_subscribers; // guarded by g_subs_mutex

// call_mutex is held for the whole callback, so Unsubscribe can wait for a running one by taking
// it. The thread id in calling lets an Unsubscribe made inside the callback see that its own
// thread already holds the mutex.
template <class F> void for_active(const std::shared_ptr<ZVNetPreviewSubscriber> &s, F &&f) {
    std::lock_guard<std::mutex> l(s->call_mutex);
    if (!s->active)
        return;
    s->calling.store(std::this_thread::get_id());
    f(s->param);
    s->calling.store(std::thread::id());
}

} // namespace

// Two requests share a stream only if all six values match. Callbacks, window and user data are
// not part of the key, so they may differ between subscribers of one context.
ZVNetPreviewContext::stream_key ZVNetPreviewContext::key_of(const ZVNetPreviewParamV1 &p) {
    return stream_key{p.base.channel, p.base.type,     p.base.content,
                      p.base.timepos, p.base.protocol, p.base.autoreconnect};
}

ZVNetPreviewContext::ZVNetPreviewContext(std::shared_ptr<ZVNetConnection> conn,
                                         const ZVNetPreviewParamV1 &first)
    : task_base(zvnet::task_kind::preview, std::move(conn)), key(key_of(first)), first_param(first),
      subs_(std::make_shared<const list>()) {}

// The list is never changed in place: add and remove build a copy and swap it in. A delivery can
// thus walk its snapshot without subs_mutex_ while callbacks subscribe or unsubscribe. A
// subscriber removed meanwhile may still be in the snapshot, and its active flag then holds the
// call back.
std::shared_ptr<const ZVNetPreviewContext::list> ZVNetPreviewContext::snapshot() const {
    std::lock_guard<std::mutex> l(subs_mutex_);
    return subs_;
}

void ZVNetPreviewContext::add(std::shared_ptr<ZVNetPreviewSubscriber> s) {
    std::lock_guard<std::mutex> l(subs_mutex_);
    auto next = std::make_shared<list>(*subs_);
    next->push_back(std::move(s));
    subs_ = std::move(next);
}

void ZVNetPreviewContext::remove(const ZVNetPreviewSubscriber *s) {
    std::lock_guard<std::mutex> l(subs_mutex_);
    auto next = std::make_shared<list>(*subs_);
    next->erase(std::remove_if(next->begin(), next->end(), [s](const auto &p) { return p.get() == s; }),
                next->end());
    subs_ = std::move(next);
}

size_t ZVNetPreviewContext::subscriber_count() const {
    return snapshot()->size();
}

void ZVNetPreviewContext::deliver_frame(const uint8_t *frame, int size) {
    const auto subs = snapshot();
    for (const auto &s : *subs)
        for_active(s, [&](const ZVNetPreviewParamV1 &p) {
            if (p.base.frame_cb)
                p.base.frame_cb(frame, size, p.base.user_data);
        });
}

void ZVNetPreviewContext::deliver_status(int code) {
    const auto subs = snapshot();
    for (const auto &s : *subs)
        for_active(s, [&](const ZVNetPreviewParamV1 &p) {
            zvnet::post_status(p.base.hwnd, p.base.msg_id, code, p.base.user_data, p.base.status_cb);
        });
}

void ZVNetPreviewContext::deliver_json(const char *text) {
    const auto subs = snapshot();
    for (const auto &s : *subs)
        for_active(s, [&](const ZVNetPreviewParamV1 &p) {
            if (p.json_status_cb)
                p.json_status_cb(text, p.base.user_data);
        });
}

void ZVNetPreviewContext::stop() {
    // Cleared before the event and the socket kill, so that a worker woken by either already finds
    // it false.
    running.store(false);
    stop_event.set();
    kill_socket(kKillPreview);
    wait_worker_end(0);
    join_workers();
}

ZVNetPreviewSubscriber *ZVNetPreviewContext::Subscribe(const std::shared_ptr<ZVNetConnection> &conn,
                                                       const ZVNetPreviewParamV1 &param) {
    auto sub = std::make_shared<ZVNetPreviewSubscriber>();
    sub->param = param;
    const stream_key k = key_of(param);
    {
        // Held from the search to the push_back, so two calls with equal keys cannot both create a
        // context, and Unsubscribe cannot find the list empty while a subscriber is joining.
        std::lock_guard<std::mutex> l(conn->preview_list_mutex);
        auto &contexts = conn->preview_list;
        contexts.erase(
            std::remove_if(contexts.begin(), contexts.end(), [](const auto &w) { return w.expired(); }),
            contexts.end());
        std::shared_ptr<ZVNetPreviewContext> ctx;
        for (const auto &w : contexts) {
            auto c = w.lock();
            if (c && c->key == k) {
                ctx = std::move(c);
                break;
            }
        }
        if (ctx) {
            // Subscriber and context now own each other; ctx->remove is what breaks the cycle.
            sub->context = ctx;
            ctx->add(sub);
        } else {
            ctx = std::make_shared<ZVNetPreviewContext>(conn, param);
            sub->context = ctx;
            ctx->add(sub);
            ctx->running.store(true);
            if (!zvnet::queue_task_workers(*ctx)) {
                ctx->remove(sub.get()); // nothing was queued: both go with their last reference
                return nullptr;
            }
            contexts.push_back(ctx);
        }
    }
    // The subscriber joined the context's list earlier, so its callbacks can run before the caller
    // has the handle.
    std::lock_guard<std::mutex> l(g_subs_mutex);
    g_subscribers.emplace(sub.get(), sub);
    return sub.get();
}

bool ZVNetPreviewContext::Unsubscribe(const void *conn, const void *subscriber) {
    std::shared_ptr<ZVNetPreviewSubscriber> sub;
    {
        std::lock_guard<std::mutex> l(g_subs_mutex);
        auto it = g_subscribers.find(subscriber);
        // The connection is compared, never used: it may be gone while its task lives.
        if (it == g_subscribers.end() || it->second->context->connection_ref().get() != conn)
            return false;
        // Taking the entry out of the map claims the handle: a second call with the same one
        // returns false. The local pointer keeps the subscriber alive until the end.
        sub = std::move(it->second);
        g_subscribers.erase(it);
    }
    auto ctx = sub->context;
    bool last = false;
    {
        ZVNetConnection &c = ctx->connection();
        std::lock_guard<std::mutex> l(c.preview_list_mutex);
        ctx->remove(sub.get());
        if (ctx->subscriber_count() == 0) {
            last = true;
            auto &contexts = c.preview_list;
            // The emptied context leaves the connection's list under the same lock as the count,
            // so no Subscribe can join a context that is about to stop. Expired entries go too.
            contexts.erase(std::remove_if(contexts.begin(), contexts.end(),
                                          [&](const auto &w) {
                                              auto p = w.lock();
                                              return !p || p == ctx;
                                          }),
                           contexts.end());
        }
    }
    if (sub->calling.load() == std::this_thread::get_id()) {
        sub->active = false; // stopped from its own callback: this thread holds call_mutex
    } else {
        // Waits for a callback running on another thread; once the flag is down, no further
        // callback starts for this subscriber.
        std::lock_guard<std::mutex> l(sub->call_mutex);
        sub->active = false;
    }
    // Called with no lock held, since stop joins the workers and a callback on one of them may
    // itself need the connection's list mutex.
    if (last)
        ctx->stop();
    return true;
}

namespace zvnet {

// The handle is only compared as a key, so a stale one gives null. The shared pointer keeps the
// subscriber alive for the caller even if it is unsubscribed meanwhile.
std::shared_ptr<ZVNetPreviewSubscriber> find_preview_subscriber(const void *handle) {
    std::lock_guard<std::mutex> l(g_subs_mutex);
    auto it = g_subscribers.find(handle);
    return it == g_subscribers.end() ? nullptr : it->second;
}

size_t live_preview_subscriber_count() {
    std::lock_guard<std::mutex> l(g_subs_mutex);
    return g_subscribers.size();
}

} // namespace zvnet
