// Every task kind with callbacks, stopped through its export from inside each of its
// callbacks, from another thread while that callback runs, and on an I/O thread (as from
// a callback of the connection) that the callback itself waits for: the stop must come
// back within a bound and nothing may reach the caller after it returned.
#include "ZVNet.h"
#include "platform/sync.h"
#include "platform/work_items.h"
#include "task_job_util.h"
#include "tasks/dualtalk_task.h"
#include "tasks/record_play_task.h"
#include "tasks/upgrade_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {
using namespace job_test;

// Says which thread calls the stop export. own_callback stops on the thread the callback runs on,
// other_thread stops from the test's thread while the callback sleeps, and io_thread posts the
// stop to the I/O pool and blocks the callback until it has returned.
enum class stop_from { own_callback, other_thread, io_thread };

// What the callbacks of one case share with the test.
struct probe {
    int trigger = 0; // the callback kind that stops the task
    stop_from from = stop_from::own_callback;
    std::function<void()> stop;         // the task's stop export on the stored handle
    platform::ManualResetEvent ready;   // the handle is stored
    platform::ManualResetEvent in_cb;   // the trigger callback runs (other thread)
    platform::ManualResetEvent asked;   // the other thread is about to stop
    platform::ManualResetEvent io_done; // the stop on the I/O thread returned
    // Exchanged in call(), so just the first call of the trigger kind stops the task. Repeats of
    // that kind that come before the stop has ended fall through.
    std::atomic<bool> fired{false};
    // Set after the stop returned, not when it begins. A call that enters while the stop is still
    // under way is allowed and is not counted as late.
    std::atomic<bool> stopped{false}; // the stop returned
    std::atomic<bool> waited{false};  // the callback is done waiting for the I/O thread's stop
    std::atomic<int> late{0};         // calls after that
    // Stays -1 until a stop has been timed. In the io_thread case a wait that runs out leaves -1
    // here, and the test reads that as a stop that never came back in time.
    std::atomic<long long> stop_ms{-1};

    // All callbacks of a case end up here, on whatever thread the task reports from. The call
    // counts itself as late if need be, then the first one of the trigger kind carries out its
    // part of the stop.
    void call(int kind) {
        // Checked before the filter below, so a late call of either kind counts, not just one of
        // the trigger kind.
        if (stopped.load())
            ++late;
        // The kind is compared first. A call of the other kind must not reach the exchange, or it
        // would use up fired and the trigger would then do nothing.
        if (kind != trigger || fired.exchange(true))
            return;
        // The task may report before its start export has returned the handle. Without this wait
        // the stop would run on a handle that is still null. If the wait runs out, no stop follows
        // and the test fails at its own limit.
        if (!ready.wait(5000))
            return;
        if (from == stop_from::own_callback) {
            const auto t0 = clock_type::now();
            stop();
            // Stored before stopped is set, because the test polls stopped and then reads this
            // value at once.
            stop_ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - t0).count();
            stopped = true;
            return;
        }
        if (from == stop_from::io_thread) {
            // The callback waits for a stop on the I/O thread, which must not wait for it.
            const auto t0 = clock_type::now();
            // The lambda uses the probe through this, and the probe lives on the test's stack. The
            // test therefore waits for stopped and for waited before it lets the probe go.
            boost::asio::post(zvnet::io_context_pool::instance().get_io_context(), [this] {
                stop();
                // Set while the callback is still blocked below. That callback does not count as
                // late, since lateness is judged on entry to call().
                stopped = true;
                io_done.set();
            });
            // If the stop waited for the running callback, both would hang here until the limit.
            // The wait then returns false, stop_ms keeps its -1 and the callback goes on.
            if (io_done.wait(uint32_t(zvtest::scaled(3000ms).count())))
                stop_ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - t0).count();
            // Set after a timeout too, and after stop_ms, so the test can read the time once it
            // sees this flag. It is this branch's last use of the probe.
            waited = true;
            return;
        }
        // Tells the test's thread that the callback is running. That thread sets asked just before
        // it stops, so the sleep below overlaps the start of the stop.
        in_cb.set();
        asked.wait(3000);
        // Still reporting while the stop begins.
        std::this_thread::sleep_for(30ms);
    }
};

// The user data of each task started here is the address of the case's probe, so the cast gets
// back exactly what the start function stored.
probe *of(void *u) {
    return static_cast<probe *>(u);
}

// The callbacks, by kind: 0 data, 1 status or message.
void picture_data(const PictureFrameInfo *, void *u) {
    of(u)->call(0);
}
void picture_message(unsigned short, void *u) {
    of(u)->call(1);
}
// Passed to the library as void *, which switches off the compiler's check of the signature. A
// change of the parameters here must be matched by hand, as it must for the two thumbnail
// callbacks.
void timing_reply(const void *, void *u) {
    of(u)->call(0);
}
void playback_thumb(const ThumbnailResult *, void *u) {
    of(u)->call(0);
}
void channel_thumb(const ChannelThumbnailResult *, void *u) {
    of(u)->call(0);
}
void alarm_data(const void *, unsigned, const void *, void *u) {
    of(u)->call(0);
}
// Serves two rows. The alarm row passes it as void *, the alarm parameters row as a typed pointer.
void alarm_status(int, void *u) {
    of(u)->call(1);
}
void param_data(const void *, unsigned, void *u) {
    of(u)->call(0);
}
void upgrade_progress(unsigned short, uintptr_t, void *u) {
    of(u)->call(1);
}
// Shared by the preview, record play and talk rows, whose status callbacks have the same
// signature.
void stream_status(int, void *u) {
    of(u)->call(1);
}

// Builds a 64-byte request that is zero apart from three 32-bit words. picture_record(3, 3) holds
// 40, 3 and 3 at offsets 0, 4 and 8, while picture_record(1, 0) is the request that brings no
// data.
std::vector<uint8_t> picture_record(uint32_t fake_case, uint32_t n) {
    std::vector<uint8_t> r(64, 0);
    zvnet::wr32(r.data(), 40);
    zvnet::wr32(r.data() + 4, fake_case);
    zvnet::wr32(r.data() + 8, n);
    return r;
}

// Lays the items end to end, each starting with its own size and a number counted up from 100.
// With 3 items of 48 bytes they start at 0, 48 and 96 and carry 100, 101 and 102.
std::vector<uint8_t> thumb_items(size_t count, uint32_t size) {
    std::vector<uint8_t> items(count * size, 0);
    for (size_t i = 0; i < count; ++i) {
        zvnet::wr32(&items[i * size], size);
        zvnet::wr32(&items[i * size + 4], 100 + uint32_t(i));
    }
    return items;
}

// One task kind as the test drives it. Handles travel as void * so that kinds with different
// handle types fit into one table.
struct kind_row {
    const char *name;
    std::vector<std::string> device; // extra fake device options
    // False for the kinds whose status report comes just because there is no login.
    bool logged_in;
    // The callback kinds this task can be made to call. Each of them is run with all three ways of
    // stopping.
    std::vector<int> triggers;
    // Starts the task with the probe as user data; the stop clears the handle.
    std::function<void *(ZVNetConnection *, probe &, const std::string &folder)> start;
    // Gets the address of the handle, so the export can clear the caller's own variable. The
    // connection is passed for the preview, whose stop export needs it.
    std::function<void(ZVNetConnection *, void **)> stop;
};

// Adapts a typed stop export to the table. T is deduced from the export's parameter, and the
// caller's void * is handed over in place, so the null the export writes lands in the test's own
// handle.
template <class T> std::function<void(ZVNetConnection *, void **)> stop_with(void (*fn)(T **)) {
    return [fn](ZVNetConnection *, void **h) { fn(reinterpret_cast<T **>(h)); };
}

class TaskCallbackStops : public job_fixture {
protected:
    // The base runs first, since firmware_ is placed in the folder_ it provides. The link timeout
    // of one second makes the upgrade row's failing link report well within the test's ten
    // seconds.
    void SetUp() override {
        job_fixture::SetUp();
        zvnet::install_upgrade_task();
        zvnet::upgrade_settings s;
        s.link_timeout_ms = 1000;
        zvnet::set_upgrade_settings(s);
        firmware_ = folder_ + "/raw.bin";
        http_test::write_file(firmware_, std::string(3000, 'f'));
    }
    // The settings are not part of the fixture and would carry over into later tests, so the
    // defaults are put back here.
    void TearDown() override {
        zvnet::set_upgrade_settings(zvnet::upgrade_settings());
        job_fixture::TearDown();
    }
    // The request buffers are static because the parameter blocks hold bare pointers to them and a
    // worker goes on after the start function has returned. The lambdas can use them without a
    // capture for the same reason.
    std::vector<kind_row> rows() {
        static std::vector<uint8_t> frames = picture_record(3, 3), no_data = picture_record(1, 0);
        static std::vector<uint8_t> pb_items = thumb_items(3, 48), ch_items = thumb_items(3, 56);
        const std::string fw = firmware_;
        return {
            {"picture",
             {},
             true,
             {0, 1},
             [](ZVNetConnection *c, probe &p, const std::string &) -> void * {
                 ZVNetGetPictureParam g{};
                 // Frames for the data callback; "no data" for the message callback.
                 g.request = p.trigger == 0 ? frames.data() : no_data.data();
                 g.data_cb = picture_data;
                 g.msg_cb = picture_message;
                 g.user_data = &p;
                 return ZVNetStartGetPicture(c, &g);
             },
             stop_with(ZVNetStopGetPicture)},
            {"timing",
             {},
             true,
             {0},
             [](ZVNetConnection *c, probe &p, const std::string &) -> void * {
                 // Static, as the pointer to it leaves this lambda inside the parameter block.
                 static uint8_t block[8] = {8, 0, 0, 0, 0, 0, 0, 0};
                 ZVNetTimingParam t{};
                 t.callback = reinterpret_cast<void *>(&timing_reply);
                 t.user_data = &p;
                 t.block = block;
                 return ZVNetStartTiming(c, &t);
             },
             stop_with(ZVNetStopTiming)},
            {"playback thumbnails",
             {},
             true,
             {0},
             [](ZVNetConnection *c, probe &p, const std::string &folder) -> void * {
                 // Keeps the characters behind t.folder alive after the lambda returns. It is
                 // assigned anew for each run, which is fine as the test waits for the previous
                 // worker to leave first.
                 static std::string dir;
                 dir = folder + "/pb";
                 ZVNetPlaybackThumbnailsParam t{};
                 t.items = pb_items.data();
                 // Must match the count given to thumb_items, as the item buffer itself does not
                 // say how many it holds.
                 t.count = 3;
                 t.picture_cb = reinterpret_cast<void *>(&playback_thumb);
                 t.user_data = &p;
                 t.folder = dir.c_str();
                 return ZVNetStartGetPlaybackThumbnails(c, &t);
             },
             stop_with(ZVNetStopGetPlaybackThumbnails)},
            {"channel thumbnails",
             {},
             true,
             {0},
             [](ZVNetConnection *c, probe &p, const std::string &folder) -> void * {
                 static std::string dir;
                 dir = folder + "/ch";
                 ZVNetChannelThumbnailsParam t{};
                 t.items = ch_items.data();
                 t.count = 3;
                 t.picture_cb = reinterpret_cast<void *>(&channel_thumb);
                 t.user_data = &p;
                 t.folder = dir.c_str();
                 return ZVNetStartGetChannelThumbnails(c, &t);
             },
             stop_with(ZVNetStopGetChannelThumbnails)},
            {"alarm",
             {"--alarm-frames", "3"},
             true,
             {0, 1},
             [](ZVNetConnection *c, probe &p, const std::string &) -> void * {
                 ZVNetAlarmRequestParam a{};
                 a.data_cb = reinterpret_cast<void *>(&alarm_data);
                 a.status_cb = reinterpret_cast<void *>(&alarm_status);
                 a.user_data = &p;
                 return ZVNetStartAlarmRequestInfo(c, &a);
             },
             stop_with(ZVNetStopAlarmRequestInfo)},
            {"alarm parameters",
             {},
             true,
             {0, 1},
             [](ZVNetConnection *c, probe &p, const std::string &) -> void * {
                 ZVNetAlarmParamInfoParam a{};
                 a.data_cb = param_data;
                 a.status_cb = alarm_status;
                 a.user_data = &p;
                 return ZVNetStartAlarmParamInfo(c, &a);
             },
             stop_with(ZVNetStopAlarmParamInfo)},
            // Logged out: the raw transfer cannot make its link and reports 390.
            {"upgrade",
             {},
             false,
             {1},
             [fw](ZVNetConnection *c, probe &p, const std::string &) -> void * {
                 static std::string path;
                 path = fw;
                 ZVNetRemoteUpgradeParamEx u{};
                 u.base.path = path.c_str();
                 u.base.progress_cb = upgrade_progress;
                 u.base.user_data = &p;
                 u.base.option1 = 7;
                 return ZVNetStartRemoteUpgradeEx(c, &u);
             },
             stop_with(ZVNetStopRemoteUpgrade)},
            // Logged out: the stream tasks report that they wait for the login.
            {"preview",
             {},
             false,
             {1},
             [](ZVNetConnection *c, probe &p, const std::string &) -> void * {
                 ZVNetPreviewParam v{};
                 v.status_cb = stream_status;
                 v.user_data = &p;
                 v.autoreconnect = 1;
                 return ZVNetStartPreview(c, &v);
             },
             [](ZVNetConnection *c, void **h) {
                 // This export takes the connection as its first argument, so stop_with cannot
                 // adapt it.
                 ZVNetStopPreview(c, reinterpret_cast<ZVNetPreviewSubscriber **>(h));
             }},
            {"record play",
             {},
             false,
             {1},
             [](ZVNetConnection *c, probe &p, const std::string &) -> void * {
                 ZVNetRecordPlayParam r{};
                 r.status_cb = stream_status;
                 r.user_data = &p;
                 return ZVNetStartRecordPlay(c, &r);
             },
             stop_with(ZVNetStopRecordPlay)},
            // The device answers the talk with its busy reply: code 0xE1010001, then 350.
            {"talk",
             {"--scenario", "busy"},
             true,
             {1},
             [](ZVNetConnection *c, probe &p, const std::string &) -> void * {
                 ZVNetDualtalkParam t{};
                 t.status_cb = stream_status;
                 t.user_data = &p;
                 t.mode1 = 1;
                 t.mode2 = 1;
                 t.channel = 1;
                 return ZVNetStartDualtalk(c, &t);
             },
             stop_with(ZVNetStopDualtalk)},
        };
    }
    std::string firmware_;
};

// The rows hold 13 pairs of task kind and callback kind, and with three ways of stopping that
// makes 39 runs. Each run starts a task, stops it once and then checks the handle, the worker,
// late calls and the number of live tasks.
TEST_F(TaskCallbackStops, EveryKindStopsFromEachOfItsCallbacksAndFromAnotherThreadWhileItReports) {
    for (const kind_row &row : rows()) {
        std::vector<std::string> args{"--srp", "0", "--wire", "1"};
        args.insert(args.end(), row.device.begin(), row.device.end());
        // One device per row, because the rows need different device options.
        media_device dev(device_args(args));
        ASSERT_NE(dev.port(), 0);
        for (int trigger : row.triggers) {
            for (stop_from from : {stop_from::own_callback, stop_from::other_thread, stop_from::io_thread}) {
                SCOPED_TRACE(std::string(row.name) +
                             (trigger == 0 ? ", data callback" : ", status callback") +
                             (from == stop_from::own_callback   ? ", stopped inside it"
                              : from == stop_from::other_thread ? ", stopped meanwhile"
                                                                : ", stopped on an I/O thread it waits for"));
                if (row.logged_in)
                    login(media_desc(dev.port(), 1));
                else
                    logout();
                probe p;
                p.trigger = trigger;
                p.from = from;
                void *h = nullptr;
                // Set before the start, as a callback may come before the start returns. It
                // captures h by reference, so it sees the handle that is stored afterwards.
                p.stop = [&] { row.stop(handle(), &h); };
                h = row.start(handle(), p, folder_);
                ASSERT_NE(h, nullptr);
                // Set after h has been checked. From here on the callback may use the handle.
                p.ready.set();
                if (from != stop_from::other_thread) {
                    // For the I/O thread the stop can be back before the callback has woken.
                    // Waiting for waited as well makes sure that stop_ms is written and that the
                    // callback no longer needs the probe's events.
                    ASSERT_TRUE(eventually(
                        [&] { return p.stopped.load() && (from != stop_from::io_thread || p.waited.load()); },
                        10s))
                        << "the callback never came, or the stop never returned";
                    EXPECT_GE(p.stop_ms.load(), 0) << "the stop did not return while its caller waited";
                    EXPECT_LT(p.stop_ms.load(), 3000);
                } else {
                    ASSERT_TRUE(p.in_cb.wait(10000)) << "the callback never came";
                    // Comes before the stop on purpose. Set after it, a stop that waits for the
                    // running callback would be held up until the callback's own wait of three
                    // seconds ran out.
                    p.asked.set();
                    const auto t0 = clock_type::now();
                    p.stop();
                    EXPECT_LT(clock_type::now() - t0, 3s);
                    // Set once the stop is back, so a report that was still running during the
                    // stop is not taken for a late one.
                    p.stopped = true;
                }
                // The stop export has to clear the handle through the address it was given,
                // whichever thread it ran on.
                EXPECT_EQ(h, nullptr);
                // The worker leaves on its own after a stop from its own callback.
                EXPECT_TRUE(platform::longWorkItems().waitAll(std::chrono::milliseconds(5000)));
                std::this_thread::sleep_for(50ms); // a window for a late call
                EXPECT_EQ(p.late.load(), 0) << "a callback came after the stop returned";
                EXPECT_EQ(zvnet::live_task_count(), 0u);
            }
        }
        // Done before the device goes out of scope at the end of this round, so the connection
        // does not stay logged in to a device that is gone.
        logout();
    }
}

} // namespace
