// The library frame: timer queue, instance registry and its monitor watcher, handle
// table, failure state, and initialisation with and without the run-time libraries.
#include "core/handle_table.h"
#include "core/instance_registry.h"
#include "core/library.h"
#include "core/runtime_table.h"
#include "core/settings.h"
#include "core/timer_queue.h"
#include "decode/ffmpeg_api.h"
#include "test_util.h"
#include "wait_until.h"

#include "demux.h"

#include "platform/display_monitors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace zvplay;
using namespace std::chrono_literals;
using testsupport::wait_until;

namespace {

struct Ran {
    std::mutex mutex;
    std::vector<std::pair<int, uint64_t>> order; // (tag, ms when run)
};
Ran ran;
int tags[8] = {0, 1, 2, 3, 4, 5, 6, 7};
void note(void *context) {
    std::lock_guard<std::mutex> lock(ran.mutex);
    ran.order.emplace_back(*static_cast<int *>(context), PlayTimerQueue::nowMs());
}
size_t ranCount() {
    std::lock_guard<std::mutex> lock(ran.mutex);
    return ran.order.size();
}

} // namespace

TEST(PlayTimerQueueTest, RunsEntriesInDueOrderAndEqualTimesInArrivalOrder) {
    {
        std::lock_guard<std::mutex> lock(ran.mutex);
        ran.order.clear();
    }
    PlayTimerQueue &q = PlayTimerQueue::instance();
    const uint64_t now = PlayTimerQueue::nowMs();
    q.add(now + 60, note, &tags[3]);
    q.add(now + 30, note, &tags[1]);
    q.add(now + 30, note, &tags[2]);
    q.add(now, note, &tags[0]);
    ASSERT_TRUE(wait_until([] { return ranCount() == 4; }, 3s));
    std::lock_guard<std::mutex> lock(ran.mutex);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ran.order[size_t(i)].first, i);
    // Never more than 3 ms early.
    EXPECT_GE(ran.order[1].second + 3, now + 30);
    EXPECT_GE(ran.order[3].second + 3, now + 60);
}

TEST(PlayTimerQueueTest, StopPlayRunsAnInstancesEntriesAtOnce) {
    {
        std::lock_guard<std::mutex> lock(ran.mutex);
        ran.order.clear();
    }
    PlayTimerQueue &q = PlayTimerQueue::instance();
    const uint64_t later = PlayTimerQueue::nowMs() + 60000;
    q.add(later, note, &tags[5]);
    q.add(later, note, &tags[6]);
    q.add(later + 1, note, &tags[5]);
    q.runAndRemove(&tags[5]);
    EXPECT_EQ(ranCount(), 2u);
    EXPECT_EQ(q.pending(), 1u);
    q.runAndRemove(&tags[6]);
    EXPECT_EQ(q.pending(), 0u);
}

// Rounds in which the worker is busy with a due entry when the library is put down: an
// entry queued after DeinitPlayLib returned waits for the next InitPlayLib.
TEST(PlayTimerQueueTest, ADeinitialisedQueueRunsAgainAfterTheNextInit) {
    auto ranOf = [](int tag) {
        std::lock_guard<std::mutex> lock(ran.mutex);
        return std::count_if(ran.order.begin(), ran.order.end(),
                             [&](const auto &e) { return e.first == tag; });
    };
    PlayTimerQueue &q = PlayTimerQueue::instance();
    ASSERT_EQ(PlayTimerQueue::existing(), &q);
    zvtest::TempDir empty;
    for (int round = 0; round < 20; ++round) {
        {
            std::lock_guard<std::mutex> lock(ran.mutex);
            ran.order.clear();
        }
        q.add(PlayTimerQueue::nowMs(), note, &tags[4]); // the worker wakes for it
        EXPECT_EQ(DeinitPlayLib(), 0);
        EXPECT_FALSE(q.running());
        q.add(PlayTimerQueue::nowMs(), note, &tags[7]);
        std::this_thread::sleep_for(20ms); // nothing may run meanwhile: the window is the check
        EXPECT_EQ(ranOf(7), 0) << "round " << round << ": display pacing stands still";
        EXPECT_EQ(InitPlayLib(4, empty.path().c_str()), 0);
        EXPECT_TRUE(q.running());
        EXPECT_TRUE(wait_until([&] { return ranOf(7) == 1 && ranOf(4) == 1; }, 3s)) << "round " << round;
    }
}

namespace {
class Watched : public CPlayInstance {
public:
    Watched() : CPlayInstance(2) {}
    void OnMonitorsChanged(const MonitorList &monitors) override {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(monitors);
    }
    size_t calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }
    std::mutex mutex;
    std::vector<MonitorList> seen;
};

std::mutex layoutMutex;
platform::MonitorLayout layout;
void setLayout(platform::MonitorLayout l) {
    std::lock_guard<std::mutex> lock(layoutMutex);
    layout = std::move(l);
}
} // namespace

TEST(PlayInstanceRegistryTest, WatcherTellsEveryInstanceWhenTheMonitorsChange) {
    timings().monitorWatchMs = 10;
    setLayout({1920, 1080, {}});
    // Each round of the watcher reads the layout once: the reads count its rounds.
    static std::atomic<int> reads{0};
    platform::setMonitorLayoutSource([] {
        std::lock_guard<std::mutex> lock(layoutMutex);
        ++reads;
        return layout;
    });
    // Until a round begun after the call has ended: the round after it has read the layout.
    const auto aWholeRoundPasses = [] {
        const int from = reads;
        return wait_until([from] { return reads >= from + 2; }, 10s);
    };
    PlayInstanceRegistry &registry = PlayInstanceRegistry::instance();
    if (!registry.running()) {
        zvtest::TempDir empty;
        InitPlayLib(4, empty.path().c_str());
    }
    Watched a, b, outside;
    registry.add(&a);
    registry.add(&b);
    EXPECT_TRUE(aWholeRoundPasses()); // the first round only stores the list
    EXPECT_EQ(a.calls(), 0u);
    setLayout({3840, 1080, {{11, 0, 0, 1920, 1080}, {12, 1920, 0, 3840, 1080}}});
    ASSERT_TRUE(wait_until([&] { return a.calls() == 1 && b.calls() == 1; }, 3s));
    {
        std::lock_guard<std::mutex> lock(a.mutex);
        ASSERT_EQ(a.seen[0].size(), 2u);
        EXPECT_EQ(a.seen[0][1].id, 12u);
    }
    // A monitor that only moved is the same monitor.
    setLayout({3840, 1080, {{11, 0, 0, 1920, 1080}, {12, 1920, 200, 3840, 1280}}});
    EXPECT_TRUE(aWholeRoundPasses()); // a round has seen the moved monitor
    EXPECT_EQ(a.calls(), 1u);
    registry.remove(&b);
    setLayout({1920, 1080, {{11, 0, 0, 1920, 1080}}}); // back to one: one whole-screen entry
    ASSERT_TRUE(wait_until([&] { return a.calls() == 2; }, 3s));
    {
        std::lock_guard<std::mutex> lock(a.mutex);
        ASSERT_EQ(a.seen[1].size(), 1u);
        EXPECT_EQ(a.seen[1][0].id, 0u);
        EXPECT_EQ(a.seen[1][0].right, 1920);
        EXPECT_EQ(a.seen[1][0].bottom, 1080);
    }
    EXPECT_EQ(b.calls(), 1u);
    EXPECT_EQ(outside.calls(), 0u);
    // A deinitialisation stops the watcher; the next initialisation starts it again.
    DeinitPlayLib();
    EXPECT_FALSE(registry.running());
    zvtest::TempDir empty;
    InitPlayLib(4, empty.path().c_str());
    EXPECT_TRUE(registry.running());
    setLayout({1920, 1080, {{11, 0, 0, 1920, 1080}, {13, 1920, 0, 3840, 1080}}});
    EXPECT_TRUE(wait_until([&] { return a.calls() == 3; }, 3s));
    registry.remove(&a);
    platform::setMonitorLayoutSource({});
    timings().monitorWatchMs = 2000;
}

TEST(HandleTableTest, StaleAndForeignHandlesFindNothing) {
    HandleTable<int> table;
    void *h = table.add(std::make_unique<int>(7));
    int foreign = 0;
    EXPECT_FALSE(table.find(&foreign));
    EXPECT_FALSE(table.find(nullptr));
    {
        auto ref = table.find(h);
        ASSERT_TRUE(ref);
        EXPECT_EQ(*ref, 7);
    }
    std::unique_ptr<int> out;
    EXPECT_EQ(table.take(h, out), HandleTable<int>::Removal::Removed);
    EXPECT_EQ(*out, 7);
    EXPECT_FALSE(table.find(h));
    EXPECT_EQ(table.take(h, out), HandleTable<int>::Removal::Unknown);
}

TEST(HandleTableTest, RemovalWaitsForTheCallsInsideAndRefusesItsOwnCall) {
    HandleTable<int> table;
    void *h = table.add(std::make_unique<int>(1));
    std::atomic<bool> inside{false}, release{false}, taken{false};
    std::thread caller([&] {
        auto ref = table.find(h);
        inside = true;
        wait_until([&] { return release.load(); }, 10s);
        *ref = 2; // the object is still alive here
    });
    ASSERT_TRUE(wait_until([&] { return inside.load(); }, 3s));
    std::thread remover([&] {
        std::unique_ptr<int> out;
        EXPECT_EQ(table.take(h, out), HandleTable<int>::Removal::Removed);
        EXPECT_EQ(*out, 2);
        taken = true;
    });
    // The remover waits (or is wrongly done) once no other thread runs.
    EXPECT_TRUE(testsupport::wait_threads_idle());
    EXPECT_FALSE(taken);
    release = true;
    caller.join();
    remover.join();
    EXPECT_TRUE(taken);

    void *g = table.add(std::make_unique<int>(3));
    auto ref = table.find(g);
    std::unique_ptr<int> out;
    EXPECT_EQ(table.take(g, out), HandleTable<int>::Removal::FromOwnCall);
    EXPECT_TRUE(table.find(g));
}

TEST(FailureStateTest, ClearFlagRearmsMessage21AndBitZeroClearsTheCount) {
    FailureState &s = failureState();
    s.failureCount = 3;
    s.message21Sent = 0;
    EXPECT_TRUE(takeMessage21());
    EXPECT_FALSE(takeMessage21()); // once per arming
    EXPECT_EQ(clearFailureFlag(0), 1);
    EXPECT_EQ(s.failureCount, 3);
    EXPECT_EQ(clearFailureFlag(0), 0);
    EXPECT_TRUE(takeMessage21());
    EXPECT_EQ(clearFailureFlag(1), 1);
    EXPECT_EQ(s.failureCount, 0);
    // The last playing instance to stop clears both.
    playingStarted();
    playingStarted();
    s.failureCount = 1;
    takeMessage21();
    playingStopped();
    EXPECT_EQ(s.failureCount, 1);
    playingStopped();
    EXPECT_EQ(s.failureCount, 0);
    EXPECT_EQ(s.message21Sent, 0);
}

TEST(LibraryTest, ProcessorRuleNamesOnlyTheIntelG5400) {
    EXPECT_TRUE(DirectDrawDeniedFor("GenuineIntel", "Intel(R) Pentium(R) Gold G5400 CPU @ 3.70GHz"));
    EXPECT_FALSE(DirectDrawDeniedFor("GenuineIntel", "Intel(R) Pentium(R) Gold G5420 CPU"));
    EXPECT_FALSE(DirectDrawDeniedFor("AuthenticAMD", "G5400"));
    EXPECT_FALSE(DirectDrawDeniedFor(nullptr, nullptr));
}

TEST(LibraryTest, InitialisationTakesWhatIsThereAndDeinitialisationFreesIt) {
    zvtest::TempDir dir;
    // The stand-ins only: FFmpeg is not in this folder.
    for (const char *name : {HI_H264_LIBRARY, HI_H265_LIBRARY, HI_MJPEG_LIBRARY})
        zvtest::run("ln -s " + zvtest::standInDir() + "/" + name + " " + dir.path());
    EXPECT_EQ(InitPlayLib(7, dir.path().c_str()), 0);
    EXPECT_EQ(libraryMode(), 7);
    RuntimeTable t = runtimeTable();
    EXPECT_TRUE(t.h264 && t.h265 && t.mjpeg);
    EXPECT_FALSE(t.fishEye);
    EXPECT_FALSE(t.png); // libpng is not in the folder either
    EXPECT_FALSE(ffmpegApi());
    EXPECT_TRUE(recordfile::demuxAvailable()); // from beside the library, else the system's
    EXPECT_EQ(DeinitPlayLib(), 0);
    t = runtimeTable();
    EXPECT_FALSE(t.h264 || t.h265 || t.mjpeg);
    EXPECT_FALSE(recordfile::demuxAvailable());
    // A null folder is the program's, then the system's for what the system provides.
    EXPECT_EQ(InitPlayLib(4, nullptr), 0);
    EXPECT_TRUE(ffmpegApi());
    EXPECT_TRUE(runtimeTable().png);
    EXPECT_FALSE(runtimeTable().h264);
    EXPECT_EQ(DeinitPlayLib(), 0);
    EXPECT_FALSE(ffmpegApi());
}
