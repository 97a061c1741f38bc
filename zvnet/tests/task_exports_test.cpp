// The task exports against test workers registered in the task interface: the
// workers open their own link to the Python fake device and block in a receive or on
// their semaphore, the way the real tasks do, so the stops must wake and join them.
// Live preview, record play and talk bring their own workers: here they meet a device
// that never answers.
#include "ZVNet.h"
#include "base/last_error.h"
#include "platform/window_message.h"
#include "platform/work_items.h"
#include "session/connection.h"
#include "task_fake.h"
#include "tasks/download_task.h"
#include "tasks/dualtalk_task.h"
#include "tasks/preview_task.h"
#include "tasks/record_play_task.h"
#include "tasks/task_interface.h"
#include "tasks/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

using namespace std::chrono;
using zvnet::task_base;
using zvnet::task_kind;

// A loopback address handed to the fake device and written into each login description by
// set_login, so a task that connects by its login information reaches the device of the running
// test and needs no network.
const char *const kHost = "127.0.0.31";
// Four different bytes, so a session word read back in the wrong byte order, or from an offset
// shifted by a byte, does not compare equal.
constexpr uint32_t kWord160 = 0xA1B2C3D4;
// SetUp stores this as logged_out_stop_wait_ms. The logged-out stop test then expects a stop to
// take at least 200 ms and less than 200 + 1500 = 1700 ms, so a change here moves both bounds.
constexpr int kTestStopWaitMs = 200;

// Set once the first worker's link is open: a second worker sends only after it.
platform::ManualResetEvent g_link_ready;

// Counts what the test workers did. Worker threads write the fields while the test thread reads
// them, hence the atomics. A test reads left directly after a stop: if the count is complete at
// that moment, the stop joined the workers instead of only signalling them.
struct worker_log {
    std::atomic<int> started{0};
    std::atomic<int> connected{0};
    std::atomic<int> left{0};
    std::atomic<int> conn_reads_after_stop{0};
    // Call this only when no test worker is running, or a late worker counts into the next case.
    // The event is rearmed together with the counters, because a link_ready left set by the
    // previous task kind would let the next second worker send before its link is open.
    void reset() {
        started = connected = left = conn_reads_after_stop = 0;
        g_link_ready.reset();
    }
};
worker_log g_log;

// Opens the task's own link to the device named by the login information.
bool open_link(task_base &t) {
    // The description is held in a local object, so the address, port and name used for the
    // connect belong to one login even if the connection's login state changes meanwhile.
    const zvnet::conn_desc d = t.connection().login_info();
    auto &s = t.socket();
    // The receive time-out only bounds a test that went wrong; the stop kills the socket.
    return s.Socket(d.ip.c_str(), uint16_t(d.port), d.log_dev.c_str(), 1) && s.Connect_(3000) &&
           s.SetRecvTimeout(20000);
}

// The first worker of every kind: waits for the login, opens its link and blocks in a
// receive the device never answers. After the stop it still reads its connection.
void connect_and_block(task_base &t) {
    ++g_log.started;
    // If the login wait fails, as it does when a logged-out task is stopped, the && skips
    // open_link. The worker then leaves with started at 1 and connected still at 0, which is how
    // the logged-out stop test tells that no link was tried.
    if (t.wait_login(10000) && open_link(t)) {
        ++g_log.connected;
        // Set only after the connect succeeded. The alarm parameter sender shares this task's
        // socket and waits for the event, so setting it earlier could make it send on a socket
        // that is not connected yet.
        g_link_ready.set();
        uint8_t b[16];
        // The result is ignored on purpose: the device sends nothing, so the call comes back when
        // the stop kills the socket or, if that fails, after the 20 second time-out that makes the
        // duration check fail.
        t.socket().Recv(b, sizeof b);
    }
    // Reads the connection once more on the way out. When the caller has already given up its
    // handle and the fixture its reference, this read still needs a living connection, so it shows
    // that the task holds one of its own.
    if (!t.connection().login_info().ip.empty())
        ++g_log.conn_reads_after_stop;
    // Must stay the last statement of the worker. Anything placed after it could still be running
    // when a test sees the expected count and concludes that the worker has left.
    ++g_log.left;
}

// Second workers: the ones the stops wake through a semaphore or an event.
void alarm_param_sender(task_base &t) {
    // The cast has no check. It holds because register_blocking installs this body for the
    // alarm_param kind and for no other.
    auto &k = static_cast<ZVNetAlarmParamTask &>(t);
    // The result is remembered, not acted on at once. Even without a link the worker goes on to
    // its semaphore, so it still sits where the stop has to wake it, and ready ends the loop after
    // that wake.
    const bool ready = g_link_ready.wait(10000);
    // The semaphore wakes the worker both for a queued message and for the stop, and running tells
    // the two apart. It is tested after the wait for that reason: a stop has to clear running
    // before it posts, or the worker would go round and wait again.
    while (k.send_sem.wait(20000) && k.running.load() && ready) {
        std::vector<uint8_t> msg;
        {
            // The lock covers taking the message out and ends with this block. Sending under it
            // would make a caller that queues the next message wait for the network.
            std::lock_guard<std::mutex> l(k.lock());
            // A wake does not prove that a message is there, and front() on an empty deque is
            // undefined behaviour. The continue releases the lock and goes back to the semaphore.
            if (k.send_queue.empty())
                continue;
            msg = std::move(k.send_queue.front());
            k.send_queue.pop_front();
        }
        // The worker adds nothing to the queued bytes and does not look at the result. A failed
        // send is noticed by the test that waits for the message line on the device.
        k.socket().SendRaw(nullptr, msg.data(), msg.size());
    }
    ++g_log.left;
}

// Waits once on picture_event, with no loop and no look at running. The stop has to signal this
// event itself: killing the socket does not wake this worker, and after 20 seconds the duration
// limit of the stop test is long exceeded.
void thumbnail_picture_worker(task_base &t) {
    static_cast<ZVNetPlaybackThumbnailTask &>(t).picture_event.wait(20000);
    ++g_log.left;
}

// Installs the blocking workers for one kind and replaces what was registered before. Slot 0 is
// always the link owner. Slot 1 is filled for alarm_param and thumbnail and stays empty otherwise,
// which is why those two rows of all_kinds expect 2 workers and the other counted rows expect 1.
void register_blocking(task_kind kind) {
    auto impl = std::make_shared<zvnet::task_impl>();
    impl->workers[0] = connect_and_block;
    if (kind == task_kind::alarm_param)
        impl->workers[1] = alarm_param_sender;
    else if (kind == task_kind::thumbnail)
        impl->workers[1] = thumbnail_picture_worker;
    zvnet::register_task_impl(kind, impl);
}

// Registers a single worker with the given body in slot 0. The body runs on a worker thread and
// may outlast the statement that started the task, so whatever it refers to must live until the
// task's stop has returned.
void register_body(task_kind kind, zvnet::task_worker_body body) {
    auto impl = std::make_shared<zvnet::task_impl>();
    impl->workers[0] = std::move(body);
    zvnet::register_task_impl(kind, impl);
}

// A null registration removes the entry. Both loops turn plain integers into enumerators, so they
// reach every kind only while the enumerators run from 0 to their count without gaps. Running it
// before and after each test keeps one test's bodies out of the next.
void clear_registrations() {
    for (int k = 0; k < zvnet::task_kind_count; ++k)
        zvnet::register_task_impl(task_kind(k), nullptr);
    for (int k = 0; k < zvnet::sync_kind_count; ++k)
        zvnet::register_sync_operation(zvnet::sync_kind(k), nullptr);
}

// The connection the start rows of a table reach.
ZVNetConnection *g_conn_for_rows = nullptr;

// A row's stop: the task's stop export on an untyped handle.
template <class T> std::function<void(void *)> stop_as(void (*stop)(T **)) {
    // The handle comes in by value, so the null that the stop writes lands in the local t and the
    // caller's pointer keeps its old value. Use stop_with where the test has to see the variable
    // cleared.
    return [stop](void *h) {
        auto *t = static_cast<T *>(h);
        stop(&t);
    };
}

int ignore_frame(const uint8_t *, int, void *) {
    return 1;
}
void ignore_data(const void *, unsigned int, void *) {}

// Gives each test its own fake device and a logged-in connection. handle_ is the raw pointer the
// exports take, while conn_ is a separate shared reference through which the tests change the
// login. Device lines are counted from the start of the test, so later waits need running totals.
// Every test must stop the tasks it started, because TearDown checks that no task and no preview
// subscriber is left.
class TaskExports : public ::testing::Test {
protected:
    // The order matters. Settings and registrations are process-wide and are put in place before a
    // task can start, and the device has to exist before set_login, which reads its port.
    void SetUp() override {
        zvnet::task_settings s;
        s.logged_out_stop_wait_ms = kTestStopWaitMs;
        // A stop, not a time-out, ends the tasks' blocked receives here.
        s.retry_after_failure_ms = 50;
        s.retry_after_reply_ms = 50;
        zvnet::set_task_settings(s);
        clear_registrations();
        g_log.reset();
        device_ = std::make_unique<zvtest::TaskDevice>(kHost);
        // A fatal failure here skips the test body, but TearDown still runs. handle_ and conn_ are
        // null at this point, which is why TearDown tests the handle before stopping the
        // connection.
        ASSERT_NE(device_->port(), 0);
        conn_ = zvnet::make_connection();
        handle_ = conn_.get();
        set_login(true);
        // Process id plus test name, so test processes running side by side do not share a folder.
        // Only the name is made here; a test or an export creates the directory when it needs it.
        folder_ = std::filesystem::temp_directory_path() /
                  ("zvnet_task_test_" + std::to_string(getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes what an earlier process with the same id may have left, so checks for a created
        // or an absent directory start from nothing.
        std::filesystem::remove_all(folder_);
    }
    void TearDown() override {
        // Checked before any cleanup, so a task that a test forgot is reported in that test and
        // not in a later one.
        EXPECT_EQ(zvnet::live_task_count(), 0u);
        EXPECT_EQ(zvnet::live_preview_subscriber_count(), 0u);
        clear_registrations();
        zvnet::set_task_settings(zvnet::task_settings());
        // The handle is null when the test stopped the connection itself or when SetUp failed
        // early.
        if (handle_)
            ZVNetConnectionStop(&handle_);
        conn_.reset();
        // With an error_code the removal reports instead of throwing. A folder that cannot be
        // removed therefore does not turn a passed test into a failed one.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    // Fills a complete description for both states; only the flag passed to SetLoginState tells
    // login from logout. It goes through conn_, so it must not be called once a test has reset
    // that reference.
    void set_login(bool on, uint32_t word = kWord160) {
        zvnet::conn_desc d;
        d.ip = kHost;
        d.port = device_->port();
        d.protocol = "media";
        d.log_dev = "[task test]";
        d.user = "admin";
        d.reply_word160 = word;
        conn_->SetLoginState(on ? 1 : 0, d);
    }
    // n is the total number of links since the device started, not the number of new ones. A test
    // that starts several tasks has to count up, or an older line satisfies the wait at once.
    bool wait_links(size_t n) { return device_->wait_line("CONN", n, 5000); }
    bool wait_closed(size_t n) { return device_->wait_line("CLOSED", n, 5000); }
    // An alarm parameter task whose test worker's link is up: its messages are taken.
    ZVNetAlarmParamTask *start_alarm_param() {
        // Expects to make the first link of the test, since it waits for link number 1. Tasks
        // started earlier in the same test must therefore not have connected.
        register_blocking(task_kind::alarm_param);
        ZVNetAlarmParamInfoParam p{};
        p.data_cb = ignore_data;
        ZVNetAlarmParamTask *t = ZVNetStartAlarmParamInfo(handle_, &p);
        // A plain return, because the fatal assertions of GoogleTest work only in functions
        // returning void. Callers have to assert the pointer themselves.
        if (!t)
            return nullptr;
        EXPECT_TRUE(wait_links(1)) << "the task never made its link";
        // The test worker does not report its link to the task, so the flag is set by hand once
        // the device has seen the connection. The shared pointer from the lookup is a temporary
        // and is gone at the end of this statement, so it does not keep the task alive past a
        // later stop.
        zvnet::find_task_as<ZVNetAlarmParamTask>(t, task_kind::alarm_param)->link_up.store(1);
        return t;
    }

    std::unique_ptr<zvtest::TaskDevice> device_;
    std::shared_ptr<ZVNetConnection> conn_;
    ZVNetConnection *handle_ = nullptr;
    std::filesystem::path folder_;
};

// One row per task kind: a start through its export and the matching stop. Kinds with
// workers of their own have no test workers to count (workers 0).
struct kind_case {
    // The start gets the connection and a folder, which the thumbnail rows use and the others
    // ignore. A null stop marks the preview, whose stop export also needs the connection and is
    // called by the test itself.
    const char *name;
    task_kind kind;
    int workers;
    std::function<void *(ZVNetConnection *, const std::string &folder)> start;
    std::function<void(void **)> stop;
};

// Passes the address of the caller's own variable on, so the null written by the stop becomes
// visible to the test. That differs from stop_as, which works on a copy.
template <class T> std::function<void(void **)> stop_with(void (*fn)(T **)) {
    return [fn](void **h) { fn(reinterpret_cast<T **>(h)); };
}

// The buffers are static because the lambdas capture nothing and run after this function has
// returned; locals would be gone by then. They have room for two entries, matching the count of 2
// in the download and thumbnail rows.
std::vector<kind_case> all_kinds() {
    static uint8_t items[2 * 48];
    static char names[2 * 512];
    // Each item begins with its own size. For the two items the value 48 is written at offsets 0
    // and 48; a size of zero makes a thumbnail start refuse, as the refusal test shows.
    for (int i = 0; i < 2; ++i)
        zvnet::wr32(items + 48 * i, 48);
    return {
        {"preview", task_kind::preview, 0,
         [](ZVNetConnection *c, const std::string &) -> void * {
             ZVNetPreviewParam p{};
             p.frame_cb = ignore_frame;
             return ZVNetStartPreview(c, &p);
         },
         nullptr},
        {"playback", task_kind::playback, 0,
         [](ZVNetConnection *c, const std::string &) -> void * {
             ZVNetRecordPlayParam p{};
             return ZVNetStartRecordPlay(c, &p);
         },
         stop_with(ZVNetStopRecordPlay)},
        {"talk", task_kind::talk, 0,
         [](ZVNetConnection *c, const std::string &) -> void * {
             ZVNetDualtalkParam p{};
             return ZVNetStartDualtalk(c, &p);
         },
         stop_with(ZVNetStopDualtalk)},
        {"upgrade", task_kind::upgrade, 1,
         [](ZVNetConnection *c, const std::string &) -> void * {
             ZVNetRemoteUpgradeParam p{};
             p.path = "/tmp/firmware.bin";
             return ZVNetStartRemoteUpgrade(c, &p);
         },
         stop_with(ZVNetStopRemoteUpgrade)},
        {"download", task_kind::download, 1,
         [](ZVNetConnection *c, const std::string &) -> void * {
             ZVNetDownloadByFileParam p{};
             p.item_kind = 2;
             p.items = items;
             p.names = names;
             p.count = 2;
             return ZVNetStartDownloadByFile(c, &p);
         },
         stop_with(ZVNetStopDownloadFile)},
        {"thumbnail", task_kind::thumbnail, 2,
         [](ZVNetConnection *c, const std::string &folder) -> void * {
             ZVNetPlaybackThumbnailsParam p{};
             p.items = items;
             p.count = 2;
             p.folder = folder.c_str();
             return ZVNetStartGetPlaybackThumbnails(c, &p);
         },
         stop_with(ZVNetStopGetPlaybackThumbnails)},
        {"channel_thumbnail", task_kind::channel_thumbnail, 1,
         [](ZVNetConnection *c, const std::string &folder) -> void * {
             ZVNetChannelThumbnailsParam p{};
             p.folder = folder.c_str();
             return ZVNetStartGetChannelThumbnails(c, &p);
         },
         stop_with(ZVNetStopGetChannelThumbnails)},
        {"timing", task_kind::timing, 1,
         [](ZVNetConnection *c, const std::string &) -> void * {
             ZVNetTimingParam p{};
             return ZVNetStartTiming(c, &p);
         },
         stop_with(ZVNetStopTiming)},
        {"async_capture", task_kind::async_capture, 1,
         [](ZVNetConnection *c, const std::string &) -> void * {
             ZVNetCaptureParam p{};
             return ZVNetAsyncCapture(c, &p);
         },
         stop_with(ZVNetStopCapture)},
        {"picture", task_kind::picture, 1,
         [](ZVNetConnection *c, const std::string &) -> void * {
             ZVNetGetPictureParam p{};
             return ZVNetStartGetPicture(c, &p);
         },
         stop_with(ZVNetStopGetPicture)},
        {"alarm", task_kind::alarm, 1,
         [](ZVNetConnection *c, const std::string &) -> void * {
             ZVNetAlarmRequestParam p{};
             // This record keeps its callback as an untyped pointer, so the function's address
             // needs a cast. The alarm parameter record below takes the same function with its
             // type.
             p.data_cb = reinterpret_cast<void *>(&ignore_data);
             return ZVNetStartAlarmRequestInfo(c, &p);
         },
         stop_with(ZVNetStopAlarmRequestInfo)},
        {"alarm_param", task_kind::alarm_param, 2,
         [](ZVNetConnection *c, const std::string &) -> void * {
             ZVNetAlarmParamInfoParam p{};
             p.data_cb = ignore_data;
             return ZVNetStartAlarmParamInfo(c, &p);
         },
         stop_with(ZVNetStopAlarmParamInfo)},
    };
}

// Runs one start and stop per kind on a single device and connection. Each row waits until its
// worker is connected, times the stop and then checks three things: the handle is cleared, the
// workers have left, and the device saw the link close.
TEST_F(TaskExports, EveryStopEndsAWorkerBlockedInItsSocketAndJoinsIt) {
    // Runs on across the rows because the device counts lines for the whole test: the third kind
    // waits for link 3 and later for closing 3.
    size_t links = 0;
    for (const kind_case &k : all_kinds()) {
        SCOPED_TRACE(k.name);
        // Resetting here is sound because the previous row's stop has already joined its workers.
        g_log.reset();
        register_blocking(k.kind);
        void *h = k.start(handle_, folder_.string());
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(wait_links(++links));
        // The worker is inside its receive now (the device never answers).
        const auto t0 = steady_clock::now();
        if (k.stop)
            k.stop(&h);
        else
            ZVNetStopPreview(handle_, reinterpret_cast<ZVNetPreviewSubscriber **>(&h));
        const auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
        EXPECT_EQ(h, nullptr);
        // The link count is 1 even for kinds with two workers, since only the first one opens a
        // link. For alarm_param, left has to reach 2 and connected 1.
        if (k.workers) {
            EXPECT_EQ(g_log.left.load(), k.workers) << "the stop returned before its workers left";
            EXPECT_EQ(g_log.connected.load(), 1);
        }
        // The limit lies far below the 20 seconds of the workers' own time-outs. A worker that ran
        // out its receive or its semaphore wait cannot pass as one that was woken.
        EXPECT_LT(took, 3000) << "the killed socket did not end the receive";
        EXPECT_TRUE(wait_closed(links)) << "the link was not closed";
        EXPECT_EQ(zvnet::live_task_count(), 0u);
    }
}

// The session word in the payload of the n-th message the device saw (1-based).
uint32_t message_word(zvtest::TaskDevice &dev, size_t n, size_t (*word_at)(size_t size)) {
    // Finds the payload in the device's text line, turns the wanted byte offset into a hex offset
    // and builds the word. It answers 0 for a message that is absent or too short, which equals
    // neither of the session words in use, so the comparison in the test fails instead of reading
    // beyond the text.
    std::string line;
    // A wait of 0 ms: the caller has already waited for this message, so the line must be there.
    if (!dev.wait_line("MSG", n, 0, &line))
        return 0;
    const size_t p = line.find("payload=");
    const std::string hex = p == std::string::npos ? std::string() : line.substr(p + 8);
    const size_t at = word_at(hex.size() / 2);
    // Two hex digits stand for one byte. For a word at offset 8 the text needs 2 * (8 + 4) = 24
    // digits.
    if (hex.size() < 2 * (at + 4))
        return 0;
    uint32_t w = 0;
    // The word is stored with its lowest byte first, so the loop begins at the last of its four
    // bytes. The payload digits d4c3b2a1 give a1, then a1b2, a1b2c3 and finally 0xA1B2C3D4.
    for (int i = 3; i >= 0; --i)
        w = w << 8 | uint32_t(std::stoul(hex.substr(2 * (at + size_t(i)), 2), nullptr, 16));
    return w;
}

// The tasks whose own workers open through the common open, and where their open
// request carries the login's session word.
struct open_case {
    const char *name;
    // Takes the payload size because one row needs it: the talk request carries the word at offset
    // 4 when it has 16 bytes or more, and at offset 0 when it is shorter. The other rows return a
    // fixed offset.
    size_t (*word_at)(size_t payload_size);
    std::function<void *(ZVNetConnection *)> start;
    std::function<void(ZVNetConnection *, void **)> stop;
};

// Static buffers again, as the captureless lambdas use them after the return. This download uses
// item kind 1 with an item of 28 bytes, where all_kinds uses kind 2 with 48.
std::vector<open_case> opening_kinds() {
    static uint8_t items[28];
    static char names[512];
    zvnet::wr32(items, 28);
    return {
        {"preview", [](size_t) -> size_t { return 8; },
         [](ZVNetConnection *c) -> void * {
             ZVNetPreviewParam p{};
             p.frame_cb = ignore_frame;
             // The re-login test expects a second open from this preview, so reconnecting is
             // switched on in its record.
             p.autoreconnect = 1;
             return ZVNetStartPreview(c, &p);
         },
         [](ZVNetConnection *c, void **h) {
             ZVNetStopPreview(c, reinterpret_cast<ZVNetPreviewSubscriber **>(h));
         }},
        {"playback", [](size_t) -> size_t { return 0; },
         [](ZVNetConnection *c) -> void * {
             ZVNetRecordPlayParam p{};
             return ZVNetStartRecordPlay(c, &p);
         },
         [](ZVNetConnection *, void **h) {
             ZVNetStopRecordPlay(reinterpret_cast<ZVNetRecordPlayTask **>(h));
         }},
        {"talk", [](size_t size) -> size_t { return size >= 16 ? 4 : 0; },
         [](ZVNetConnection *c) -> void * {
             ZVNetDualtalkParam p{};
             return ZVNetStartDualtalk(c, &p);
         },
         [](ZVNetConnection *, void **h) { ZVNetStopDualtalk(reinterpret_cast<ZVNetDualtalkTask **>(h)); }},
        {"download", [](size_t) -> size_t { return 4; },
         [](ZVNetConnection *c) -> void * {
             ZVNetDownloadByFileParam p{};
             p.item_kind = 1;
             p.items = items;
             p.names = names;
             p.count = 1;
             return ZVNetStartDownloadByFile(c, &p);
         },
         [](ZVNetConnection *, void **h) {
             ZVNetStopDownloadFile(reinterpret_cast<ZVNetDownloadTask **>(h));
         }},
    };
}

// The device never answers the opens: a task waits in its open request on the link of
// the login it began with. The logout must end that wait at once (not at the receive
// time-out), and a task that opens again does it on the new login with its word.
TEST_F(TaskExports, AReLoginEndsAnOpenBlockedOnTheOldLoginAndTheNextOpenCarriesTheNewWord) {
    zvnet::task_settings s = zvnet::get_task_settings();
    // 15 seconds is far more than the 1 second allowed below for the link to close. A close inside
    // that second can therefore not come from a receive that merely timed out.
    s.preview_recv_timeout_ms = s.playback_recv_timeout_ms = s.talk_open_recv_timeout_ms = 15000;
    zvnet::set_task_settings(s);
    // SetUp removed all registrations, so the download's own worker has to be put back here;
    // without it the download row could not start. TearDown takes it out again.
    zvnet::install_download_task();
    zvnet::download_settings ds;
    ds.recv_timeout_ms = 15000;
    ds.retry_wait_ms = 50;
    zvnet::set_download_settings(ds);
    // The destructor puts the download settings back even when an ASSERT leaves the test early.
    // The task settings need no such guard because TearDown resets them.
    struct restore {
        ~restore() { zvnet::set_download_settings(zvnet::download_settings()); }
    } restore_download;
    constexpr uint32_t kNewWord = 0x0B1D5E55;
    for (const open_case &c : opening_kinds()) {
        SCOPED_TRACE(c.name);
        // The previous row ended on the new word, so each row first goes back to the old login.
        // Otherwise the first request would already carry kNewWord and the second check would
        // prove nothing.
        set_login(true);
        const size_t msgs = device_->count("MSG");
        void *h = c.start(handle_);
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(device_->wait_line("MSG", msgs + 1, 5000));
        EXPECT_EQ(message_word(*device_, msgs + 1, c.word_at), kWord160);
        // Taken after the open went out and before the logout, so the next closing line belongs to
        // this task's link. The wait at the end of each row makes sure that no earlier link is
        // still to be closed.
        const size_t closed = device_->count("CLOSED");
        set_login(false);
        EXPECT_TRUE(device_->wait_line("CLOSED", closed + 1, 1000))
            << "the open still waits on the old login";
        // A window for a request while logged out: what is checked is that none goes out.
        std::this_thread::sleep_for(milliseconds(100));
        EXPECT_EQ(device_->count("MSG"), msgs + 1) << "a request went out while logged out";
        set_login(true, kNewWord);
        // A request that does arrive must carry the new word. If none comes within 2 seconds, the
        // row passes only for talk, which is allowed to end instead of opening again.
        if (device_->wait_line("MSG", msgs + 2, 2000))
            EXPECT_EQ(message_word(*device_, msgs + 2, c.word_at), kNewWord);
        else
            EXPECT_STREQ(c.name, "talk") << "no new open on the new login";
        c.stop(handle_, &h);
        EXPECT_EQ(h, nullptr);
        // Waits until there are as many closings as connections. Without this a late closing line
        // from this row could be taken for the logout effect in the next one.
        EXPECT_TRUE(device_->wait_line("CLOSED", device_->count("CONN"), 5000));
    }
}

// Covers three inputs of a stop: no variable at all, a variable holding null, and a variable whose
// task another variable has already stopped. The last one is still set to null, so a caller can
// repeat a stop without checking first.
TEST_F(TaskExports, StopWithANullVariableDoesNothingAndAStopClearsTheVariable) {
    ZVNetStopRecordPlay(nullptr);
    ZVNetRecordPlayTask *none = nullptr;
    ZVNetStopRecordPlay(&none);
    EXPECT_EQ(none, nullptr);

    ZVNetRecordPlayParam p{};
    ZVNetRecordPlayTask *t = ZVNetStartRecordPlay(handle_, &p);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(wait_links(1));
    // A second variable with the same address. The stop can clear only the variable it is given,
    // so this one keeps naming the task after it is gone.
    ZVNetRecordPlayTask *copy = t;
    ZVNetStopRecordPlay(&t);
    EXPECT_EQ(t, nullptr);
    // The copy now names a freed task: refused, never used.
    ZVNetReqRecordData(copy);
    ZVNetStopRecordPlay(&copy);
    EXPECT_EQ(copy, nullptr);
}

// Written by the worker thread through the callback and read by the test thread, so it has to be
// atomic.
std::atomic<int> g_progress_calls{0};
void count_progress(int, int, int, void *) {
    ++g_progress_calls;
}

TEST_F(TaskExports, NoCallbackOfATaskRunsAfterItsStopReturned) {
    // The body reports code 200 about once per millisecond until running is cleared, then reports
    // 201 and returns. Waiting on stop_event instead of sleeping lets the pause end as soon as the
    // stop signals.
    register_body(task_kind::download, [](task_base &t) {
        auto &k = static_cast<ZVNetDownloadTask &>(t);
        const auto &b = k.by_file_param;
        while (k.running.load()) {
            b.progress_cb(200, 0, 0, b.user_data);
            k.stop_event.wait(1);
        }
        // The end code comes before the stop returns.
        b.progress_cb(201, 0, 0, b.user_data);
    });
    g_progress_calls = 0;
    static uint8_t items[28];
    static char names[512];
    ZVNetDownloadByFileParam p{};
    p.item_kind = 1;
    p.items = items;
    p.names = names;
    p.count = 1;
    p.progress_cb = count_progress;
    ZVNetDownloadTask *t = ZVNetStartDownloadByFile(handle_, &p);
    ASSERT_NE(t, nullptr);
    // Waits up to 500 * 2 ms = 1 second for 20 calls, so the stop hits a task that is really in
    // the middle of reporting.
    for (int i = 0; i < 500 && g_progress_calls.load() < 20; ++i)
        std::this_thread::sleep_for(milliseconds(2));
    ASSERT_GE(g_progress_calls.load(), 20);
    ZVNetStopDownloadFile(&t);
    // Read after the stop has returned, so it already includes the closing 201 call: the body
    // makes that call before it returns and the stop joins the body. A later increase could only
    // come from a worker still running.
    const int at_stop = g_progress_calls.load();
    std::this_thread::sleep_for(milliseconds(50)); // a window to see a late callback in
    EXPECT_EQ(g_progress_calls.load(), at_stop);
}

// With nobody logged in there is no link to kill, and the worker is parked in wait_login. The stop
// is expected to spend the configured wait, then wake and join the worker.
TEST_F(TaskExports, StopDownloadOnALoggedOutConnectionWaitsTheSettledTimeAndJoins) {
    set_login(false);
    register_blocking(task_kind::download);
    static uint8_t items[28];
    static char names[512];
    ZVNetDownloadByFileParam p{};
    p.item_kind = 1;
    p.items = items;
    p.names = names;
    p.count = 1;
    ZVNetDownloadTask *t = ZVNetStartDownloadByFile(handle_, &p);
    ASSERT_NE(t, nullptr);
    // Waits until the worker has begun, so that the stop meets a running worker and not one that
    // is still queued.
    for (int i = 0; i < 500 && g_log.started.load() == 0; ++i)
        std::this_thread::sleep_for(milliseconds(2));
    const auto t0 = steady_clock::now();
    ZVNetStopDownloadFile(&t);
    const auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    EXPECT_EQ(t, nullptr);
    EXPECT_GE(took, kTestStopWaitMs);
    // The upper bound of 1700 ms is well below the worker's login wait of 10000 ms, so a stop that
    // just sat out that wait would fail here.
    EXPECT_LT(took, kTestStopWaitMs + 1500);
    EXPECT_EQ(g_log.left.load(), 1) << "the worker parked on the login was not joined";
    EXPECT_EQ(g_log.connected.load(), 0);
}

// Drops both the handle and the fixture's reference while a worker is blocked on its link. The
// worker reads the connection once more after the stop, which works only because the task keeps
// the connection alive.
TEST_F(TaskExports, FreeingTheConnectionWhileATaskRunsIsSafe) {
    register_blocking(task_kind::download);
    static uint8_t items[28];
    static char names[512];
    ZVNetDownloadByFileParam p{};
    p.item_kind = 1;
    p.items = items;
    p.names = names;
    p.count = 1;
    ZVNetDownloadTask *t = ZVNetStartDownloadByFile(handle_, &p);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(wait_links(1));
    // Keeps the old address, because the stop sets handle_ to null. The start below must recognise
    // that this address no longer names a connection without reading through it.
    ZVNetConnection *stale = handle_;
    ZVNetConnectionStop(&handle_);
    EXPECT_EQ(handle_, nullptr);
    conn_.reset(); // only the task holds the connection now
    EXPECT_EQ(ZVNetStartDownloadByFile(stale, &p), nullptr) << "a freed connection handle was used";
    ZVNetStopDownloadFile(&t);
    EXPECT_EQ(g_log.left.load(), 1);
    EXPECT_EQ(g_log.conn_reads_after_stop.load(), 1);
}

// Shows two kinds of refusal. A live handle of another kind is left alone and the variable keeps
// its value, while a pointer that names no task at all is set to null. Callers can rely on a
// mistaken stop not losing the handle of a running task.
TEST_F(TaskExports, StaleAndForeignTaskHandlesAreRefused) {
    ZVNetDualtalkParam p{};
    ZVNetDualtalkTask *talk = ZVNetStartDualtalk(handle_, &p);
    ASSERT_NE(talk, nullptr);

    // A talk handle given to the playback exports: refused, and the talk task lives on.
    auto *wrong = reinterpret_cast<ZVNetRecordPlayTask *>(talk);
    ZVNetReqRecordData(wrong);
    ZVNetStopRecordPlay(&wrong);
    // The variable must still hold the talk handle. Clearing it would tell the caller that the
    // talk task was stopped although it is still running.
    EXPECT_EQ(wrong, reinterpret_cast<ZVNetRecordPlayTask *>(talk));
    EXPECT_TRUE(zvnet::find_task(talk, task_kind::talk));
    auto *wrong_alarm = reinterpret_cast<ZVNetAlarmParamTask *>(talk);
    ZVNetAlarmParamJson m{"{}", 2};
    ZVNetSendAlarmParamJson(wrong_alarm, &m);

    // Pointers that never were handles.
    int junk[64] = {};
    auto *g1 = reinterpret_cast<ZVNetDualtalkTask *>(junk);
    ZVNetDualtalkFrame f{reinterpret_cast<const uint8_t *>(junk), 4};
    ZVNetSendDualtalkData(g1, &f);
    ZVNetStopDualtalk(&g1);
    EXPECT_EQ(g1, nullptr);
    auto *g2 = reinterpret_cast<ZVNetPreviewSubscriber *>(junk);
    ZVNetStopPreview(handle_, &g2);
    EXPECT_EQ(g2, nullptr);
    auto *g3 = reinterpret_cast<ZVNetUpgradeTask *>(junk);
    ZVNetStopRemoteUpgrade(&g3);
    EXPECT_EQ(g3, nullptr);

    // The talk task still stops in the normal way, which shows that the refused calls above did
    // not disturb it.
    ZVNetStopDualtalk(&talk);
    EXPECT_EQ(talk, nullptr);
}

// A kind without a registered implementation must refuse to start and must undo what it had begun.
// The counts, the empty preview list and the absence of any connection on the device together show
// that nothing stays behind.
TEST_F(TaskExports, WithNothingRegisteredEveryStartAnswersNullAndKeepsNothing) {
    for (const kind_case &k : all_kinds()) {
        SCOPED_TRACE(k.name);
        // Rows with 0 workers bring their own and can start without a registration, so they are
        // left out.
        if (k.workers) {
            EXPECT_EQ(k.start(handle_, folder_.string()), nullptr);
        }
    }
    ZVNetDownloadByTimeParam bt{};
    EXPECT_EQ(ZVNetStartDownloadByTime(handle_, &bt), nullptr);
    ZVNetRemoteUpgradeParamEx ux{};
    ux.base.path = "/tmp/fw";
    EXPECT_EQ(ZVNetStartRemoteUpgradeEx(handle_, &ux), nullptr);
    EXPECT_EQ(zvnet::live_task_count(), 0u);
    EXPECT_EQ(zvnet::live_preview_subscriber_count(), 0u);
    EXPECT_TRUE(conn_->preview_list.empty());
    EXPECT_EQ(device_->count("CONN"), 0u);
}

// Every kind gets a registered worker first. Otherwise a null answer could simply mean that
// nothing was registered, and the argument checks would not be tested. The started count of 0 at
// the end shows that no refused call reached a worker.
TEST_F(TaskExports, NullConnectionOrRecordAnswersNull) {
    for (int k = 0; k < zvnet::task_kind_count; ++k)
        register_blocking(task_kind(k));
    ZVNetRecordPlayParam rp{};
    EXPECT_EQ(ZVNetStartRecordPlay(nullptr, &rp), nullptr);
    EXPECT_EQ(ZVNetStartRecordPlay(handle_, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartPreview(handle_, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartPreviewV1(nullptr, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartDualtalk(handle_, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartRemoteUpgrade(handle_, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartDownloadByFile(handle_, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartDownloadByTime(handle_, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartGetPlaybackThumbnails(handle_, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartGetChannelThumbnails(handle_, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartTiming(handle_, nullptr), nullptr);
    EXPECT_EQ(ZVNetAsyncCapture(handle_, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartGetPicture(handle_, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartAlarmRequestInfo(handle_, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartAlarmParamInfo(handle_, nullptr), nullptr);
    ZVNetSendDualtalkData(nullptr, nullptr);
    ZVNetSendAlarmParamJson(nullptr, nullptr);
    ZVNetReqRecordData(nullptr);
    ZVNetStopPreview(nullptr, nullptr);
    EXPECT_EQ(g_log.started.load(), 0);
}

// Each row breaks one thing in a request and expects a null answer. The live count is checked
// after each row, so a task left behind is reported under the row that caused it.
TEST_F(TaskExports, StartRefusalsFreeTheHalfBuiltTaskAndLeaveNothingRunning) {
    for (int k = 0; k < zvnet::task_kind_count; ++k)
        register_blocking(task_kind(k));
    static uint8_t items[48];
    static char names[512];
    // A record with every required field filled. The download rows copy it and spoil a single
    // field, so the refusal can be traced to that field.
    ZVNetDownloadByFileParam good{};
    good.item_kind = 1;
    good.items = items;
    good.names = names;
    good.count = 1;
    struct row {
        const char *what;
        std::function<void *()> start;
    };
    const std::string file_as_folder = (folder_ / "plain_file").string();
    std::filesystem::create_directories(folder_);
    { std::ofstream(file_as_folder) << "x"; }
    // A directory cannot be created below a regular file, whatever rights the test process has, so
    // this makes the folder creation fail reliably.
    const std::string under_file = file_as_folder + "/sub";
    std::filesystem::path long_path = folder_;
    // Adds parts of 20 characters, 21 with the separator, until the whole path is longer than 255.
    // Each part alone is a valid file name, so the total length is what gets the path refused.
    while (long_path.string().size() <= 255)
        long_path /= std::string(20, 'a');
    const std::string too_long = long_path.string();
    const std::vector<row> rows = {
        {"upgrade without a path",
         [&]() -> void * {
             ZVNetRemoteUpgradeParam p{};
             return ZVNetStartRemoteUpgrade(handle_, &p);
         }},
        {"upgrade Ex without a path",
         [&]() -> void * {
             ZVNetRemoteUpgradeParamEx p{};
             return ZVNetStartRemoteUpgradeEx(handle_, &p);
         }},
        {"download without items",
         [&]() -> void * {
             auto p = good;
             p.items = nullptr;
             return ZVNetStartDownloadByFile(handle_, &p);
         }},
        {"download without names",
         [&]() -> void * {
             auto p = good;
             p.names = nullptr;
             return ZVNetStartDownloadByFile(handle_, &p);
         }},
        {"download with count 0",
         [&]() -> void * {
             auto p = good;
             p.count = 0;
             return ZVNetStartDownloadByFile(handle_, &p);
         }},
        {"download with a negative count",
         [&]() -> void * {
             auto p = good;
             p.count = -3;
             return ZVNetStartDownloadByFile(handle_, &p);
         }},
        {"download with item kind 0",
         [&]() -> void * {
             auto p = good;
             p.item_kind = 0;
             return ZVNetStartDownloadByFile(handle_, &p);
         }},
        {"download with item kind 3",
         [&]() -> void * {
             auto p = good;
             p.item_kind = 3;
             return ZVNetStartDownloadByFile(handle_, &p);
         }},
        {"channel thumbnails without a folder",
         [&]() -> void * {
             ZVNetChannelThumbnailsParam p{};
             return ZVNetStartGetChannelThumbnails(handle_, &p);
         }},
        {"channel thumbnails into a folder under a file",
         [&]() -> void * {
             ZVNetChannelThumbnailsParam p{};
             p.folder = under_file.c_str();
             return ZVNetStartGetChannelThumbnails(handle_, &p);
         }},
        {"playback thumbnails with a folder over 255 characters",
         [&]() -> void * {
             ZVNetPlaybackThumbnailsParam p{};
             p.folder = too_long.c_str();
             return ZVNetStartGetPlaybackThumbnails(handle_, &p);
         }},
        {"playback thumbnails without a folder",
         [&]() -> void * {
             ZVNetPlaybackThumbnailsParam p{};
             return ZVNetStartGetPlaybackThumbnails(handle_, &p);
         }},
        {"thumbnail items that give no size",
         [&]() -> void * {
             // The size at the start of the item is 0, so there is no step from one item to the
             // next and the start has to refuse it.
             static uint8_t zero_items[56] = {};
             ZVNetChannelThumbnailsParam p{};
             p.folder = folder_.c_str();
             p.items = zero_items;
             p.count = 1;
             return ZVNetStartGetChannelThumbnails(handle_, &p);
         }},
        {"alarm polling without a data callback",
         [&]() -> void * {
             ZVNetAlarmRequestParam p{};
             return ZVNetStartAlarmRequestInfo(handle_, &p);
         }},
        {"alarm parameters without a callback",
         [&]() -> void * {
             ZVNetAlarmParamInfoParam p{};
             return ZVNetStartAlarmParamInfo(handle_, &p);
         }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.start(), nullptr);
        EXPECT_EQ(zvnet::live_task_count(), 0u);
    }
    EXPECT_EQ(g_log.started.load(), 0) << "a refused start queued a worker";
    std::error_code ec;
    // The length check has to come before the folder is created; a directory found here would mean
    // that a refused start had already changed the disk.
    EXPECT_FALSE(std::filesystem::exists(too_long, ec));
}

// The exports accept records of several lengths and keep them in one wide form. The test puts a
// known pattern in the caller's part and 0xCD behind it, then looks into the task: the caller's
// bytes must be there, and the rest must be zero instead of the bytes that followed in memory.
TEST_F(TaskExports, ShorterRecordsAreWidenedWithZeros) {
    for (int k = 0; k < zvnet::task_kind_count; ++k)
        register_body(task_kind(k), [](task_base &t) { t.stop_event.wait(20000); });
    // Each caller record sits in front of bytes that must not be copied.
    uint8_t buf[400];
    std::memset(buf, 0xCD, sizeof buf);
    // Gives the first 80 bytes the values 1 to 80, none of them zero. If the 64-byte record were
    // read 16 bytes too far, the values 65 to 80 would appear where zeros are expected.
    for (size_t i = 0; i < 80; ++i)
        buf[i] = uint8_t(i + 1);
    // The callbacks and window of both records: the tasks call what they find there.
    std::memset(buf + 16, 0, 40);
    struct row {
        const char *what;
        size_t given;
        size_t wide;
    };
    for (const row &r : {row{"record play", 64, 352}, row{"record play Ex", 80, 352}}) {
        SCOPED_TRACE(r.what);
        ZVNetRecordPlayTask *t =
            r.given == 64 ? ZVNetStartRecordPlay(handle_, reinterpret_cast<ZVNetRecordPlayParam *>(buf))
                          : ZVNetStartRecordPlayEx(handle_, reinterpret_cast<ZVNetRecordPlayParamEx *>(buf));
        ASSERT_NE(t, nullptr);
        auto task = zvnet::find_task_as<ZVNetRecordPlayTask>(t, task_kind::playback);
        const auto *got = reinterpret_cast<const uint8_t *>(&task->param);
        EXPECT_EQ(std::memcmp(got, buf, r.given), 0);
        // Counts zeros behind the caller's part. For record play that is 352 - 64 = 288 and for
        // the Ex form 352 - 80 = 272; a single copied pattern byte makes the count too small.
        EXPECT_EQ(std::count(got + r.given, got + r.wide, 0), long(r.wide - r.given));
        // The test's own reference has to go before the stop, or the task object would outlive it.
        task.reset();
        ZVNetStopRecordPlay(&t);
    }
    {
        // The upgrade's path must be a text: give one, and 24 more bytes of pattern.
        static const char path[] = "/tmp/firmware.bin";
        uint8_t up[120];
        std::memset(up, 0xCD, sizeof up);
        // Bytes 0 to 7 take the path pointer, so the pattern fills bytes 8 to 31. The task must
        // keep those 24 bytes and have zeros from 32 to 79, which is the count of 48 checked
        // below.
        for (size_t i = 8; i < 32; ++i)
            up[i] = uint8_t(i);
        const char *pp = path;
        // Copied as bytes because the buffer is a plain byte array with no promise of being
        // aligned for a pointer.
        std::memcpy(up, &pp, sizeof pp);
        ZVNetUpgradeTask *t =
            ZVNetStartRemoteUpgrade(handle_, reinterpret_cast<ZVNetRemoteUpgradeParam *>(up));
        ASSERT_NE(t, nullptr);
        auto task = zvnet::find_task_as<ZVNetUpgradeTask>(t, task_kind::upgrade);
        const auto *got = reinterpret_cast<const uint8_t *>(&task->param);
        EXPECT_EQ(std::memcmp(got + 8, up + 8, 24), 0);
        EXPECT_EQ(std::count(got + 32, got + 80, 0), 48);
        EXPECT_STREQ(task->param.base.path, path);
        EXPECT_NE(task->param.base.path, path) << "the task keeps the caller's text, not a copy";
        task.reset();
        ZVNetStopRemoteUpgrade(&t);
    }
    {
        ZVNetPreviewSubscriber *s = ZVNetStartPreview(handle_, reinterpret_cast<ZVNetPreviewParam *>(buf));
        ASSERT_NE(s, nullptr);
        auto sub = zvnet::find_preview_subscriber(s);
        const auto *got = reinterpret_cast<const uint8_t *>(&sub->param);
        // The preview record has 56 bytes and is kept as 320, so 264 zeros must follow the copied
        // part.
        EXPECT_EQ(std::memcmp(got, buf, 56), 0);
        EXPECT_EQ(std::count(got + 56, got + 320, 0), 320 - 56);
        sub.reset();
        ZVNetStopPreview(handle_, &s);
        EXPECT_EQ(s, nullptr);
    }
}

// The request gives its own length in its first word. The task keeps that many bytes but at most
// 64 and fills the rest with zeros: a length of 100 is cut to 64, 64 fits exactly, and 20 leaves
// 44 zeros.
TEST_F(TaskExports, PictureKeepsAtMost64RequestBytesAndTheLoginWord) {
    register_body(task_kind::picture, [](task_base &t) { t.stop_event.wait(20000); });
    struct row {
        uint32_t size;
        size_t kept;
    };
    for (const row &r : {row{100, 64}, row{64, 64}, row{20, 20}}) {
        SCOPED_TRACE(r.size);
        uint8_t req[128];
        // The values run from 0x80 to 0xFF and are never zero, so a byte copied beyond the kept
        // length shows up in the count of zeros.
        for (size_t i = 0; i < sizeof req; ++i)
            req[i] = uint8_t(0x80 + i);
        zvnet::wr32(req, r.size);
        ZVNetGetPictureParam p{};
        p.request = req;
        int user = 0;
        p.user_data = &user;
        ZVNetPictureTask *t = ZVNetStartGetPicture(handle_, &p);
        ASSERT_NE(t, nullptr);
        auto task = zvnet::find_task_as<ZVNetPictureTask>(t, task_kind::picture);
        EXPECT_EQ(task->request_len, r.kept);
        EXPECT_EQ(std::memcmp(task->request.data(), req, r.kept), 0);
        EXPECT_EQ(std::count(task->request.begin() + long(r.kept), task->request.end(), 0),
                  long(64 - r.kept));
        // The session word is taken from the login when the task starts, so the picture task has
        // it without asking the connection again.
        EXPECT_EQ(task->reply_word160, kWord160);
        EXPECT_EQ(task->user_data, &user);
        task.reset();
        ZVNetStopGetPicture(&t);
    }
}

// Items arrive packed at the size they state, but the task stores them in slots of fixed size, 56
// bytes for channel thumbnails and 48 for playback. Shorter items are padded with zeros and longer
// ones are refused, since cutting them would lose data.
TEST_F(TaskExports, ThumbnailItemsAreCopiedIntoSlotsOfTheirKind) {
    register_body(task_kind::channel_thumbnail, [](task_base &t) { t.stop_event.wait(20000); });
    register_body(task_kind::thumbnail, [](task_base &t) { t.stop_event.wait(20000); });
    struct row {
        bool channel;
        uint32_t item_size;
    };
    // Two levels that do not exist yet, so the start has to create the parent as well.
    const std::string nested = (folder_ / "a" / "b").string();
    // Items larger than their slot would not fit it: refused.
    for (const row &r : {row{true, 60}, row{false, 52}}) {
        std::vector<uint8_t> items(2 * r.item_size, 1);
        zvnet::wr32(items.data(), r.item_size);
        ZVNetThumbnailsParam p{};
        p.items = items.data();
        p.count = 2;
        p.folder = nested.c_str();
        EXPECT_EQ(r.channel ? static_cast<void *>(ZVNetStartGetChannelThumbnails(handle_, &p))
                            : static_cast<void *>(ZVNetStartGetPlaybackThumbnails(handle_, &p)),
                  nullptr)
            << r.item_size;
    }
    for (const row &r : {row{true, 56}, row{true, 44}, row{false, 48}, row{false, 40}}) {
        SCOPED_TRACE(std::to_string(r.channel) + " " + std::to_string(r.item_size));
        const size_t slot = r.channel ? 56 : 48;
        std::vector<uint8_t> items(3 * r.item_size);
        for (size_t i = 0; i < items.size(); ++i)
            items[i] = uint8_t(i * 7 + 1);
        // Writes the size over the start of each item after the pattern, because the pattern would
        // otherwise give a meaningless size.
        for (int i = 0; i < 3; ++i)
            zvnet::wr32(&items[size_t(i) * r.item_size], r.item_size);
        ZVNetThumbnailsParam p{};
        p.items = items.data();
        p.count = 3;
        p.folder = nested.c_str();
        p.format = 5;
        const zvnet::thumbnail_job *job;
        // job is a bare pointer into the task. This reference keeps the task alive while the
        // copied items are compared and must be released before the stop.
        std::shared_ptr<task_base> hold;
        void *h;
        if (r.channel) {
            h = ZVNetStartGetChannelThumbnails(handle_, &p);
            ASSERT_NE(h, nullptr);
            auto t = zvnet::find_task_as<ZVNetChannelThumbnailTask>(h, task_kind::channel_thumbnail);
            job = &t->job;
            hold = t;
        } else {
            h = ZVNetStartGetPlaybackThumbnails(handle_, &p);
            ASSERT_NE(h, nullptr);
            auto t = zvnet::find_task_as<ZVNetPlaybackThumbnailTask>(h, task_kind::thumbnail);
            job = &t->job;
            hold = t;
        }
        EXPECT_TRUE(std::filesystem::is_directory(nested));
        EXPECT_EQ(job->folder, nested);
        EXPECT_EQ(job->count, 3);
        EXPECT_EQ(job->format, 5);
        ASSERT_EQ(job->items.size(), 3 * slot);
        const size_t n = std::min<size_t>(slot, r.item_size);
        for (int i = 0; i < 3; ++i) {
            // Source and target advance by different steps. With channel items of 44 bytes, item 1
            // is read at offset 44 and found at offset 56, and the last 12 bytes of its slot must
            // be zero.
            const uint8_t *got = &job->items[size_t(i) * slot];
            EXPECT_EQ(std::memcmp(got, &items[size_t(i) * r.item_size], n), 0) << "item " << i;
            EXPECT_EQ(std::count(got + n, got + slot, 0), long(slot - n)) << "item " << i;
        }
        hold.reset();
        if (r.channel) {
            auto *c = static_cast<ZVNetChannelThumbnailTask *>(h);
            ZVNetStopGetChannelThumbnails(&c);
        } else {
            auto *c = static_cast<ZVNetPlaybackThumbnailTask *>(h);
            ZVNetStopGetPlaybackThumbnails(&c);
        }
    }
}

// The fields start at -1 so that one absent from the line cannot pass for a real 0, which the
// tests do expect for flags, ack and sub.
struct msg_line {
    int flags = -1, ack = -1, main = -1, sub = -1;
    long size = -1;
    unsigned long seq = 0;
    std::string payload;
};

// Splits the device's line at blanks and takes each word of the form key=value. Words without an
// equals sign and unknown keys are skipped, so additional fields in the line do no harm. A known
// key with a value that is not a number makes the conversion throw.
msg_line parse_msg(const std::string &line) {
    msg_line m;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        const auto eq = word.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string k = word.substr(0, eq), v = word.substr(eq + 1);
        if (k == "flags")
            m.flags = std::stoi(v);
        else if (k == "ack")
            m.ack = std::stoi(v);
        else if (k == "main")
            m.main = std::stoi(v);
        else if (k == "sub")
            m.sub = std::stoi(v);
        else if (k == "size")
            m.size = std::stol(v);
        else if (k == "seq")
            m.seq = std::stoul(v);
        else if (k == "payload")
            m.payload = v;
    }
    return m;
}

std::string hex(const std::string &s) {
    static const char *d = "0123456789abcdef";
    std::string r;
    // The characters are taken as unsigned. A plain char may be negative from 0x80 on, and the
    // shift would then index before the digit table.
    for (unsigned char c : s) {
        r += d[c >> 4];
        r += d[c & 15];
    }
    return r;
}

// Sends two texts and checks the header fields the device reports and the payload byte by byte.
// Then it clears the running flag by hand and checks that a further message is neither queued nor
// signalled, and that the stop still works afterwards.
TEST_F(TaskExports, AlarmParamJsonReachesTheDeviceWithItsHeaderAndIsDroppedWhenNotRunning) {
    ZVNetAlarmParamTask *t = start_alarm_param();
    ASSERT_NE(t, nullptr);
    const std::string texts[] = {"{\"channel\":3,\"enable\":true}", "{}"};
    for (const std::string &text : texts) {
        // The length excludes the terminator, so the two texts must arrive as 27 and 2 bytes.
        ZVNetAlarmParamJson m{text.c_str(), int32_t(text.size())};
        ZVNetSendAlarmParamJson(t, &m);
    }
    std::string first, second;
    ASSERT_TRUE(device_->wait_line("MSG", 1, 5000, &first));
    ASSERT_TRUE(device_->wait_line("MSG", 2, 5000, &second));
    const msg_line a = parse_msg(first), b = parse_msg(second);
    EXPECT_EQ(a.flags, 0);
    EXPECT_EQ(a.ack, 0);
    EXPECT_EQ(a.main, 283);
    EXPECT_EQ(a.sub, 0);
    EXPECT_EQ(a.size, long(texts[0].size()));
    EXPECT_EQ(a.payload, hex(texts[0]));
    EXPECT_NE(a.seq, 0u);
    EXPECT_EQ(b.main, 283);
    EXPECT_EQ(b.size, 2);
    EXPECT_EQ(b.payload, hex(texts[1]));
    EXPECT_EQ(b.seq, a.seq + 1) << "the request counter is process-wide and counts one per message";

    // The device ended the task: the running flag is clear, a message is dropped.
    auto task = zvnet::find_task_as<ZVNetAlarmParamTask>(t, task_kind::alarm_param);
    task->running.store(false);
    ZVNetAlarmParamJson m{"{\"late\":1}", 10};
    ZVNetSendAlarmParamJson(t, &m);
    {
        std::lock_guard<std::mutex> l(task->lock());
        EXPECT_TRUE(task->send_queue.empty());
    }
    // A post without a queued message would wake the sender for nothing, so the dropped message
    // must leave the semaphore at 0 as well.
    EXPECT_EQ(task->send_sem.count(), 0);
    task.reset();
    ZVNetStopAlarmParamInfo(&t);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(device_->count("MSG"), 2u);
}

// Counts and lengths of the caller's records: items that one request could not carry are
// refused before they are copied (the item buffers hold every item the count names, so
// only the count decides), and a message text is never copied past its terminator.
TEST_F(TaskExports, CallerCountsAndLengthsBeyondOneMessageAreRefused) {
    auto wait_stop = [](task_base &t) { t.stop_event.wait(20000); };
    register_body(task_kind::download, wait_stop);
    register_body(task_kind::thumbnail, wait_stop);
    register_body(task_kind::channel_thumbnail, wait_stop);
    constexpr uint32_t kMessage = 0x1000000; // the most a message carries
    const std::string dir = folder_.string();
    using start_fn = std::function<void *(const std::vector<uint8_t> &items, int32_t count)>;
    // Returns a start bound to one item kind. The name buffer has room for two entries, which is
    // what the single accepted start below uses.
    auto download_by_file = [](int32_t item_kind) -> start_fn {
        return [item_kind](const std::vector<uint8_t> &items, int32_t count) -> void * {
            static char names[2 * 512];
            ZVNetDownloadByFileParam p{};
            p.item_kind = item_kind;
            p.items = items.data();
            p.names = names;
            p.count = count;
            return ZVNetStartDownloadByFile(g_conn_for_rows, &p);
        };
    };
    // Takes either thumbnail start export, since both accept the same record. The folder is
    // captured by value so that its text outlives the call that reads it.
    auto thumbnails = [dir](auto start) -> start_fn {
        return [dir, start](const std::vector<uint8_t> &items, int32_t count) -> void * {
            ZVNetThumbnailsParam p{};
            p.items = items.data();
            p.count = count;
            p.folder = dir.c_str();
            return start(g_conn_for_rows, &p);
        };
    };
    struct row {
        const char *name;
        uint32_t item;   // bytes of one item on the wire
        uint32_t before; // bytes of the request before its items
        start_fn start;
        std::function<void(void *)> stop;
    } rows[] = {
        {"download by file, 28-byte items", 28, 24, download_by_file(1), stop_as(ZVNetStopDownloadFile)},
        {"download by file, 48-byte items", 48, 24, download_by_file(2), stop_as(ZVNetStopDownloadFile)},
        {"playback thumbnails", 48, 0, thumbnails(ZVNetStartGetPlaybackThumbnails),
         stop_as(ZVNetStopGetPlaybackThumbnails)},
        {"channel thumbnails", 56, 0, thumbnails(ZVNetStartGetChannelThumbnails),
         stop_as(ZVNetStopGetChannelThumbnails)},
    };
    g_conn_for_rows = handle_;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // The largest count that still fits into one message. For 28-byte items it is (16777216 -
        // 24) / 28 = 599185; one more item would need 599186 * 28 + 24 = 16777232 bytes and is
        // refused.
        const int32_t most = int32_t((kMessage - r.before) / r.item);
        std::vector<uint8_t> items(size_t(most + 1) * r.item, 0);
        for (size_t at = 0; at < items.size(); at += r.item)
            zvnet::wr32(&items[at], r.item);
        // Starts once with a count of 2. This shows that the record itself is accepted, so the
        // refusals that follow are due to the count alone.
        void *h = r.start(items, 2);
        EXPECT_NE(h, nullptr);
        if (h)
            r.stop(h);
        // Besides the first count that is too large, these are the values where a size computed in
        // 32 bits would overflow or a negative count would turn into a huge unsigned one.
        for (int32_t count : {most + 1, INT32_MAX, -1, INT32_MIN}) {
            SCOPED_TRACE(count);
            h = r.start(items, count);
            EXPECT_EQ(h, nullptr);
            if (h)
                r.stop(h);
        }
    }
    EXPECT_EQ(zvnet::live_task_count(), 0u);

    // The message texts of the alarm parameter channel.
    ZVNetAlarmParamTask *t = start_alarm_param();
    ASSERT_NE(t, nullptr);
    const std::string text = "{\"enable\":true}";
    // The text, a terminator and further characters in one buffer. A copy that trusted the length
    // and ran past the terminator would bring some of those characters to the device.
    const std::string buf = text + '\0' + "after the end";
    struct len_case {
        int32_t length;
        long sent; // the message size the device gets, -1 none
    } lens[] = {
        {int32_t(text.size() + 2), long(text.size() + 1)}, // past the terminator: the text and it
        {-1, -1},
        {INT32_MIN, -1},
        {int32_t(kMessage + 1), -1},
        {INT32_MAX, -1},
        {int32_t(text.size()), long(text.size())},
    };
    // Counts accepted messages only. Since the queue is sent in order, a refused message that
    // slipped through would arrive in the place of the next accepted one and fail its size check.
    size_t sent = 0;
    for (const len_case &c : lens) {
        SCOPED_TRACE(c.length);
        ZVNetAlarmParamJson m{buf.c_str(), c.length};
        ZVNetSendAlarmParamJson(t, &m);
        if (c.sent < 0)
            continue;
        std::string line;
        ASSERT_TRUE(device_->wait_line("MSG", ++sent, 5000, &line));
        const msg_line got = parse_msg(line);
        EXPECT_EQ(got.size, c.sent);
        EXPECT_EQ(got.payload, hex(buf.substr(0, size_t(c.sent))));
    }
    ZVNetStopAlarmParamInfo(&t);
    EXPECT_EQ(device_->count("MSG"), sent) << "a refused length reached the device";
}

// A subscriber stopped from inside its own callback: the stop must not wait on the
// callback it is called from, and nothing more reaches that subscriber.
// The handle is published by the test thread while the worker may already report.
std::atomic<ZVNetPreviewSubscriber *> g_self_preview{nullptr};
std::atomic<ZVNetConnection *> g_self_preview_conn{nullptr};
std::atomic<int> g_self_preview_calls{0};
// Runs on the worker thread and stops the subscriber it is reporting for. It may run before the
// test thread has stored the handle; seen is then null and the stop has nothing to act on.
void stop_preview_from_status(int, void *) {
    ++g_self_preview_calls;
    ZVNetPreviewSubscriber *const seen = g_self_preview.load();
    ZVNetPreviewSubscriber *h = seen;
    ZVNetStopPreview(g_self_preview_conn.load(), &h);
    ZVNetPreviewSubscriber *expected = seen;
    // Stores the result only if the shared handle is still the one read above. If the test
    // published the handle after a null was read, a plain store would overwrite it with null and
    // the next callback could no longer stop the preview.
    g_self_preview.compare_exchange_strong(expected, h);
}

TEST_F(TaskExports, APreviewStoppedFromItsOwnCallbackEndsWithoutWaitingOnItself) {
    g_self_preview = nullptr;
    g_self_preview_calls = 0;
    g_self_preview_conn = handle_;
    // Held back by the login wait until the handle is published.
    set_login(false);
    ZVNetPreviewParam p{};
    p.status_cb = stop_preview_from_status;
    p.autoreconnect = 1;
    ZVNetPreviewSubscriber *s = ZVNetStartPreview(handle_, &p);
    ASSERT_NE(s, nullptr);
    g_self_preview = s;
    // 200 (waiting for the login) may have come already with a null handle; the next
    // code stops it.
    set_login(true);
    // Polls for up to 5 seconds, as the stop happens on the worker thread and the test has no call
    // of its own to wait on.
    for (int i = 0; i < 2500 && zvnet::live_preview_subscriber_count() != 0; ++i)
        std::this_thread::sleep_for(milliseconds(2));
    // The subscriber leaves the registry inside the callback, while the worker still has to return
    // from it. Waiting for the work item keeps the fixture from being torn down under that worker.
    EXPECT_TRUE(platform::longWorkItems().waitAll(milliseconds(5000))) << "the worker never came back";
    EXPECT_EQ(g_self_preview.load(), nullptr);
    EXPECT_TRUE(conn_->preview_list.empty());
}

// Each row calls its export with nothing registered, then with an operation that records what it
// was given, and finally with three kinds of bad argument. A refused or unregistered call answers
// 0, while a call that ran returns the operation's own value, here 2.
TEST_F(TaskExports, SynchronousExportsRunTheirOperationOnAStackLinkOfTheirName) {
    struct row {
        zvnet::sync_kind kind;
        const char *tag;
        uint16_t device_reply;
        uint32_t last_error;
        // The records have different types, so the row is told only whether to pass null and the
        // lambda picks its own record.
        std::function<int(ZVNetConnection *, bool null_record)> call;
    };
    static ZVNetCaptureParam cap{};
    static ZVNetQueryLogParam log{};
    static ZVNetImportParam imp{};
    static ZVNetExportBackupParam exp{};
    const std::vector<row> rows = {
        {zvnet::sync_kind::capture, "[capture]", 50, ZVNetENoRight,
         [](ZVNetConnection *c, bool n) { return ZVNetCapture(c, n ? nullptr : &cap); }},
        {zvnet::sync_kind::query_log, "[query_log]", 51, ZVNetERequestRefused,
         [](ZVNetConnection *c, bool n) { return ZVNetQueryLog(c, n ? nullptr : &log); }},
        {zvnet::sync_kind::import_param, "[import]", 50, ZVNetENoRight,
         [](ZVNetConnection *c, bool n) { return ZVNetRemoteParamImportNew(c, n ? nullptr : &imp); }},
        {zvnet::sync_kind::export_backup, "[export]", 51, ZVNetERequestRefused,
         [](ZVNetConnection *c, bool n) { return ZVNetExportBackupNew(c, n ? nullptr : &exp); }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.tag);
        EXPECT_EQ(r.call(handle_, false), 0) << "nothing registered";
        std::string tag;
        const void *record = nullptr;
        int calls = 0;
        // The operation writes into locals of this row. That holds because all calls to it end
        // within the row, and the next row registers a different kind.
        zvnet::register_sync_operation(
            r.kind, [&](ZVNetConnection &c, zvnet::ZVSyncSocketWrapper &link, const void *rec) {
                ++calls;
                tag = link.name_tag();
                record = rec;
                EXPECT_EQ(&c, handle_);
                // The device refuses: the operation maps the reply code.
                EXPECT_TRUE(zvnet::note_device_refusal(r.device_reply));
                return 2;
            });
        // A new thread begins without an error left over from an earlier row, so the value read
        // there was set by this call. The join also makes the captured results readable by the
        // test thread.
        std::thread([&] {
            EXPECT_EQ(r.call(handle_, false), 2);
            EXPECT_EQ(zvnet::zvnet_last_error(), r.last_error) << "the calling thread's error";
        }).join();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(tag, r.tag);
        EXPECT_NE(record, nullptr);
        EXPECT_EQ(r.call(handle_, true), 0);
        EXPECT_EQ(r.call(nullptr, false), 0);
        int junk = 0;
        // The address of a local integer is no known connection. It has to be refused by looking
        // the address up, as nothing behind it can be read as a connection.
        EXPECT_EQ(r.call(reinterpret_cast<ZVNetConnection *>(&junk), false), 0);
        EXPECT_EQ(calls, 1) << "the operation ran for a refused call";
    }
    // Codes 0 and 49 are not refusals, which sets the lower edge next to the 50 used above.
    EXPECT_FALSE(zvnet::note_device_refusal(0));
    EXPECT_FALSE(zvnet::note_device_refusal(49));
}

} // namespace

namespace {

std::atomic<ZVNetRecordPlayTask *> g_self_stopping{nullptr};
std::atomic<int> g_self_stop_calls{0};
// The record play counterpart of the preview callback above, with the same exchange at the end so
// that a handle published in between is not overwritten.
void stop_from_callback(int, void *) {
    ++g_self_stop_calls;
    ZVNetRecordPlayTask *const seen = g_self_stopping.load();
    ZVNetRecordPlayTask *h = seen;
    ZVNetStopRecordPlay(&h);
    ZVNetRecordPlayTask *expected = seen;
    g_self_stopping.compare_exchange_strong(expected, h);
}

// A task stopped by its own worker cannot be joined by that stop, since the worker would wait for
// itself. The stop must return, the registry must let the task go, and the object must last until
// the worker is done with it.
TEST_F(TaskExports, AStopFromTheTasksOwnCallbackNeitherHangsNorFreesUnderTheWorker) {
    g_self_stopping = nullptr;
    g_self_stop_calls = 0;
    set_login(false);
    ZVNetRecordPlayParam p{};
    p.status_cb = stop_from_callback;
    ZVNetRecordPlayTask *t = ZVNetStartRecordPlay(handle_, &p);
    ASSERT_NE(t, nullptr);
    // Published before the login lets the worker proceed, so a callback after the login finds the
    // real handle.
    g_self_stopping = t;
    set_login(true);
    // The registry lets go of the task inside the stop, before the callback clears the handle.
    for (int i = 0; i < 2500 && (zvnet::live_task_count() != 0 || g_self_stopping.load() != nullptr); ++i)
        std::this_thread::sleep_for(milliseconds(2));
    EXPECT_EQ(g_self_stopping.load(), nullptr);
    // The worker's own reference goes with its thread; wait for the work item to end.
    EXPECT_TRUE(platform::longWorkItems().waitAll(milliseconds(5000)));
    // At least one call, not exactly one: a status sent during the login wait may have come while
    // the handle was still null.
    EXPECT_GE(g_self_stop_calls.load(), 1);
}

} // namespace

namespace {

// The -1 start values differ from all codes posted below, so a status that was never delivered
// cannot look like a match.
std::atomic<int> g_window_status{-1};
std::atomic<intptr_t> g_window_user{0};
std::atomic<int> g_callback_status{-1};
void note_callback(int code, void *) {
    g_callback_status = code;
}

TEST(TaskNotify, StatusGoesToTheWindowAndToTheCallbackWithTheUserValue) {
    platform::ManualResetEvent got;
    // The receiver refers to the local event, so it must be unregistered before the test returns;
    // the last line does this.
    platform::HWND w = platform::registerMessageReceiver([&](uint32_t msg, uintptr_t wp, intptr_t lp) {
        if (msg == 0x4321) {
            g_window_status = int(wp);
            g_window_user = lp;
            got.set();
        }
    });
    int user = 0;
    zvnet::post_status(w, 0x4321, 205, &user, note_callback);
    // The window message may be handled on another thread, so the test waits for it before it
    // reads the stored values.
    EXPECT_TRUE(got.wait(5000));
    EXPECT_EQ(g_window_status.load(), 205);
    EXPECT_EQ(g_window_user.load(), intptr_t(&user));
    // Read without a wait of its own: the test relies on post_status having called the callback by
    // the time it returned. The check with code 206 below does the same.
    EXPECT_EQ(g_callback_status.load(), 205);
    // Without a window only the callback hears it; without either nothing happens.
    zvnet::post_status(nullptr, 0x4321, 206, &user, note_callback);
    EXPECT_EQ(g_callback_status.load(), 206);
    zvnet::post_status(nullptr, 0, 207, nullptr, nullptr);
    EXPECT_TRUE(platform::unregisterMessageReceiver(w));
}

} // namespace
