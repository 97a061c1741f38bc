#include "base/io_context_pool.h"

#include "base/library_thread.h"

#include "base/log.h"

#include <boost/asio/post.hpp>
#include <openssl/crypto.h>

#include <exception>
#include <vector>

namespace zvnet {

namespace {

// Contexts of runs that did not drain. Objects of those runs (a connection the host
// never stopped) may still hold sockets and timers bound to them, so they are kept
// for the life of the process and never run again. Reached from a global, they are
// not leaks; only a release that hit its drain limit adds one.
std::vector<boost::asio::io_context *> &retired_contexts() {
    static auto *list = new std::vector<boost::asio::io_context *>;
    return *list;
}

} // namespace

io_context_pool &io_context_pool::instance() {
    static io_context_pool pool;
    return pool;
}

io_context_pool::io_context_pool() {
    // OpenSSL frees its global and per-thread state from an exit handler. Starting it
    // here registers that handler before our own destructor, so at exit the pool
    // joins its threads (which still use OpenSSL) first and OpenSSL is torn down after.
    // (With no options the call returns at once and registers nothing.)
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    for (auto &s : contexts_)
        s = std::make_unique<slot>();
}

io_context_pool::~io_context_pool() {
    // A host that never called ZVNetRelease: the threads must not outlive us.
    if (running_) {
        for (auto &s : contexts_) {
            s->guard.reset();
            s->ctx->stop();
        }
        for (auto &s : contexts_)
            if (s->thread.joinable() && s->thread.get_id() != std::this_thread::get_id())
                s->thread.join();
            else if (s->thread.joinable())
                s->thread.detach(); // exit from inside a handler: nothing left to join with
    }
}

bool io_context_pool::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_)
        return false;
    for (size_t i = 0; i < context_count; ++i) {
        slot &s = *contexts_[i];
        if (s.ctx->stopped())
            s.ctx->restart();
        s.guard.emplace(s.ctx->get_executor());
        std::lock_guard<std::mutex> l(s.end_mutex);
        s.ended = false;
    }
    bool ok = true;
    for (size_t i = 0; i < context_count; ++i) {
        try {
            contexts_[i]->thread = std::thread([this, i] { io_context_thread(i); });
        } catch (const std::exception &e) {
            DebugPrint("io_context_pool: thread %zu not started: %s\n", i, e.what());
            ok = false;
        }
    }
    running_ = true;
    return ok;
}

bool io_context_pool::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || on_io_thread(0) || on_io_thread(1))
        return false;
    for (auto &s : contexts_)
        s->guard.reset();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(drain_limit_ms_.load());
    std::array<bool, context_count> undrained{};
    for (size_t i = 0; i < context_count; ++i) {
        slot &s = *contexts_[i];
        if (!s.thread.joinable())
            continue;
        std::unique_lock<std::mutex> l(s.end_mutex);
        if (!s.end_cv.wait_until(l, deadline, [&] { return s.ended; })) {
            l.unlock();
            LogPrint(log_err, log_cat_wrapper, "io_context %zu: work still outstanding at release, dropped\n",
                     i);
            s.ctx->stop();
            undrained[i] = true;
        }
    }
    for (auto &s : contexts_)
        if (s->thread.joinable())
            s->thread.join();
    running_ = false;
    // What stayed queued would otherwise run after the next start, into objects of
    // this run; the context goes with it.
    for (size_t i = 0; i < context_count; ++i)
        if (undrained[i])
            retire(*contexts_[i]);
    return true;
}

void io_context_pool::retire(slot &s) {
    retired_contexts().push_back(s.ctx.release());
    s.ctx = std::make_unique<boost::asio::io_context>(1);
    s.current = s.ctx.get();
}

bool io_context_pool::serves(const boost::asio::io_context &io) const {
    if (!running_)
        return false;
    for (const auto &s : contexts_)
        if (s->current.load() == &io)
            return true;
    return false;
}

bool io_context_pool::on_io_thread(size_t index) const {
    return contexts_[index % context_count]->thread_id.load() == std::this_thread::get_id();
}

void io_context_pool::io_context_thread(size_t index) {
    slot &s = *contexts_[index];
    s.thread_id = std::this_thread::get_id();
    const library_thread_scope ours;
    // A handler that throws must not end the thread while others still need it.
    for (;;) {
        try {
            s.ctx->run();
            break;
        } catch (const std::exception &e) {
            LogPrint(log_err, log_cat_wrapper, "io_context %zu: handler failed: %s\n", index, e.what());
        } catch (...) {
            LogPrint(log_err, log_cat_wrapper, "io_context %zu: handler failed\n", index);
        }
    }
    s.thread_id = std::thread::id();
    std::lock_guard<std::mutex> l(s.end_mutex);
    s.ended = true;
    s.end_cv.notify_all();
}

} // namespace zvnet
