#pragma once
// The process-wide pool of asynchronous I/O contexts: two contexts, each run by
// one thread between ZVNetInit and ZVNetRelease. Every asynchronous object of the
// library takes context 0; context 1 gets no work of its own.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zvnet {

class io_context_pool {
public:
    static constexpr size_t context_count = 2;

    // Created on first use; stops and joins its threads at process exit if still running.
    static io_context_pool &instance();

    // The context all asynchronous objects use.
    boost::asio::io_context &get_io_context() { return *contexts_[0]->current.load(); }
    boost::asio::io_context &context(size_t index) {
        return *contexts_[index % context_count]->current.load();
    }

    // Takes a work guard on each context and starts its thread. False when the pool
    // already runs (no further threads are started) or a thread could not be made.
    bool start();

    // Drops the work guards and joins both threads once their queued handlers ran.
    // Work that never ends (a connection the host did not stop keeps its timers) is
    // waited for at most the drain limit; then the context is stopped, so a release
    // never hangs. Such a context is retired: what is still queued on it belongs to
    // the ended run and never runs, and the next start runs a fresh context.
    // False (nothing done) before start, after a stop, or on one of the pool's threads.
    bool stop();
    void set_drain_limit(std::chrono::milliseconds limit) { drain_limit_ms_ = limit.count(); }

    bool running() const { return running_.load(); }

    // True while a thread of the pool runs this context: a retired context, or any
    // context before start and after stop, has nobody to run what is posted to it,
    // so a caller must not wait for it.
    bool serves(const boost::asio::io_context &io) const;

    // True on the thread of the given context.
    bool on_io_thread(size_t index = 0) const;

    // Runs fn on context 0: at once when already there, else posted and waited for.
    // Never call it from a context-0 handler that another handler must unblock.
    template <class F> auto run_and_wait(F &&fn) -> decltype(fn()) {
        if (on_io_thread(0))
            return fn();
        using R = decltype(fn());
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
        auto fut = task->get_future();
        boost::asio::post(get_io_context(), [task] { (*task)(); });
        return fut.get();
    }

    ~io_context_pool();
    io_context_pool(const io_context_pool &) = delete;
    io_context_pool &operator=(const io_context_pool &) = delete;

private:
    io_context_pool();
    void io_context_thread(size_t index);

    struct slot {
        // Replaced only by start and stop with no thread running it; current is read
        // by any thread.
        std::unique_ptr<boost::asio::io_context> ctx = std::make_unique<boost::asio::io_context>(1);
        std::atomic<boost::asio::io_context *> current{ctx.get()};
        std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
        std::thread thread;
        std::atomic<std::thread::id> thread_id{};
        std::mutex end_mutex;
        std::condition_variable end_cv;
        bool ended = false;
    };
    void retire(slot &s);

    std::array<std::unique_ptr<slot>, context_count> contexts_;
    std::mutex mutex_; // serialises start and stop
    std::atomic<bool> running_{false};
    std::atomic<long long> drain_limit_ms_{5000};
};

} // namespace zvnet
