/*
 * Checks how alarms, disconnects and frames reach client callbacks, and that callbacks and other
 * threads can use the exports without deadlock. The alarm tests drive vsdk::deliverAlarm against a
 * clock they set themselves and read what recordAlarm stored under alarmsLock. The later tests run
 * a delivering thread against a stop, a logout or a callback that calls back into the layer, all
 * inside withinSeconds, so that a deadlock ends the run. Callbacks there reach their state through
 * userData or statics.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "session_fixture.h"
#include "test_time.h"
#include "vsdk/backend/alarm_callbacks.h"
#include "wait_until.h"

namespace {

using namespace vsdk_test;
using namespace std::chrono_literals;

struct Alarm {
    VSDK_LoginId login;
    int channel, type;
    std::string text;
    void *userData;
};

// Guards alarms, which outlives a single test and is therefore emptied in AlarmTest::SetUp.
std::mutex alarmsLock;
std::vector<Alarm> alarms;

void recordAlarm(VSDK_LoginId login, int channel, int type, std::string text, void *userData) {
    std::lock_guard<std::mutex> l(alarmsLock);
    alarms.push_back({login, channel, type, std::move(text), userData});
}

class AlarmTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        {
            std::lock_guard<std::mutex> l(alarmsLock);
            alarms.clear();
        }
        now = 1000;
        // The filter now reads this test's seconds and not real time, so no test has to sleep
        // through the repeat window.
        vsdk::setAlarmClock([this] { return now.load(); });
    }
    void TearDown() override {
        // The clock function holds a pointer to this fixture, so it must go before the fixture
        // does.
        vsdk::setAlarmClock({});
        SessionTest::TearDown();
    }
    static size_t alarmCount() {
        // Takes alarmsLock, which is not recursive: do not call this while holding it.
        std::lock_guard<std::mutex> l(alarmsLock);
        return alarms.size();
    }
    // Atomic because the clock is read on whichever thread delivers an alarm.
    std::atomic<uint32_t> now{1000};
};

// A repeat up to 10 seconds after the last delivered alarm is dropped. Dropped alarms do not
// restart the window: the one at 11 passes although one was dropped at 10. From 11 the window
// starts anew, so 16 is dropped (5 seconds) and 22 passes (11 seconds). That makes three
// deliveries and three drops.
TEST_F(AlarmTest, RepeatFilter) {
    int ud = 0;
    ASSERT_TRUE(VSDK_registerAlarmCallback(recordAlarm, &ud, nullptr));
    LogCapture log;
    const VSDK_LoginId id = 0x1234;
    const struct {
        uint32_t at;
        bool delivered;
    } steps[] = {{0, true}, {5, false}, {10, false}, {11, true}, {16, false}, {22, true}};
    for (const auto &s : steps) {
        now = 1000 + s.at;
        EXPECT_EQ(vsdk::deliverAlarm(id, 3, 8, vsdk::plainAlarmEventText("CAM_MOTION_EVENT")), s.delivered)
            << s.at;
    }
    EXPECT_EQ(alarmCount(), 3u);
    // Only drops are logged, one line each, with the age in seconds of the last delivered alarm as
    // the cause: 5, 10 and 5.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "#VSDK# BaseSdkInterface::filterAlarmTimestamp FILTERED EVENT:  loginID = 0x0000000000001234 "
              "channel = 3 alarmType = 8 cause = 5 sec\n");
    EXPECT_NE(lines[1].find("cause = 10 sec"), std::string::npos);
    VSDK_unregisterAlarmCallback(recordAlarm, &ud, nullptr);
    std::lock_guard<std::mutex> l(alarmsLock);
    EXPECT_EQ(alarms[0].text, "{\"source\" : \"CAM_MOTION_EVENT\", \"data\" : \"\"}");
    EXPECT_EQ(alarms[0].userData, &ud);
}

// Changing the login, the channel or the type alone makes a separate entry with its own window, so
// the first four pass. The fifth repeats the first in the same second and is dropped.
TEST_F(AlarmTest, KeyIsLoginChannelAndType) {
    int ud = 0;
    VSDK_registerAlarmCallback(recordAlarm, &ud, nullptr);
    EXPECT_TRUE(vsdk::deliverAlarm(1, 3, 8, "{}"));
    EXPECT_TRUE(vsdk::deliverAlarm(1, 4, 8, "{}"));
    EXPECT_TRUE(vsdk::deliverAlarm(1, 3, 1, "{}"));
    EXPECT_TRUE(vsdk::deliverAlarm(2, 3, 8, "{}"));
    EXPECT_FALSE(vsdk::deliverAlarm(1, 3, 8, "{}"));
    EXPECT_EQ(alarmCount(), 4u);
    // A clock set back wraps: delivered, and the new time stored.
    now = 500;
    // The age is unsigned: 500 minus 1000 wraps to 4294966796, far beyond the window, so the alarm
    // passes. The next one has age 0 against the stored 500 and is dropped.
    EXPECT_TRUE(vsdk::deliverAlarm(1, 3, 8, "{}"));
    EXPECT_FALSE(vsdk::deliverAlarm(1, 3, 8, "{}"));
    VSDK_unregisterAlarmCallback(recordAlarm, &ud, nullptr);
}

// Entries are told apart by their user pointer as well as the function, so one function can be
// registered for both a and b, and they are called in the order of registration.
TEST_F(AlarmTest, EveryEntryInOrderWithItsUserData) {
    int a = 0, b = 0;
    VSDK_registerAlarmCallback(recordAlarm, &a, nullptr);
    VSDK_registerAlarmCallback(recordAlarm, &b, nullptr);
    VSDK_registerAlarmCallback(recordAlarm, &a, nullptr); // kept once
    vsdk::deliverAlarm(9, 0, 4, "x");
    {
        std::lock_guard<std::mutex> l(alarmsLock);
        ASSERT_EQ(alarms.size(), 2u);
        EXPECT_EQ(alarms[0].userData, &a);
        EXPECT_EQ(alarms[1].userData, &b);
    }
    VSDK_unregisterAlarmCallback(recordAlarm, &a, nullptr);
    // Moves past the repeat window; otherwise the second alarm would be filtered and b would get
    // nothing.
    now = now + 20;
    vsdk::deliverAlarm(9, 0, 4, "x");
    VSDK_unregisterAlarmCallback(recordAlarm, &b, nullptr);
    std::lock_guard<std::mutex> l(alarmsLock);
    ASSERT_EQ(alarms.size(), 3u);
    EXPECT_EQ(alarms[2].userData, &b);
}

// filterAlarmTimestamp answers true when the alarm is to be dropped, the opposite sense of
// deliverAlarm. The clock stands still here, so only the logout can explain why the third call
// lets the alarm pass again.
TEST_F(AlarmTest, LogoutForgetsTheLoginsEntries) {
    const VSDK_LoginId id = loginAs(7);
    EXPECT_FALSE(BaseSdkInterface::filterAlarmTimestamp(id, 1, 8));
    EXPECT_TRUE(BaseSdkInterface::filterAlarmTimestamp(id, 1, 8));
    ASSERT_TRUE(VSDK_logout(id, nullptr));
    EXPECT_FALSE(BaseSdkInterface::filterAlarmTimestamp(id, 1, 8)); // a fresh entry
    // The check above stored an entry for a login that is already gone, so no later logout would
    // remove it.
    BaseSdkInterface::forgetAlarmTimestamps(id);
}

// A type without a name, such as 0 or 10, gives an empty text.
TEST(AlarmNames, Table) {
    const struct {
        int type;
        const char *name;
    } cases[] = {{1, "CAM_VIDEO_LOST"},
                 {2, "CAM_VIDEO_BLIND"},
                 {3, "CAM_HUMAN_EVENT"},
                 {4, "CAM_ALARM_IN_EVENT"},
                 {5, "CAM_INTRUSION_EVENT"},
                 {6, "CAM_FACE_EVENT"},
                 {7, "CAM_PIR_EVENT"},
                 {8, "CAM_MOTION_EVENT"},
                 {9, "STORAGE_ERROR"},
                 {12, "CAM_AUDIO_EVENT"},
                 {14, "CAM_LINE_CROSSING_EVENT"},
                 {15, "CAM_STATIONARY_OBJECT_EVENT"},
                 {10, ""},
                 {0, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(vsdk::alarmEventName(c.type), c.name) << c.type;
}

// ------------------------------------------------------------------ re-entry and lock order

std::atomic<int> reentryCalls{0};

void ignoreDisconnect(VSDK_LoginId, void *) {}

// Calls back into the layer from inside an alarm. If delivery kept the alarm list locked while
// calling this, another thread taking the same locks in the other order could block it for ever.
void alarmCallingExports(VSDK_LoginId login, int, int, std::string, void *) {
    DeviceInfo info;
    VSDK_getDeviceInfo(login, &info, nullptr);                                 // takes the integrator's lock
    VSDK_registerDisconnectCallback(ignoreDisconnect, &reentryCalls, nullptr); // the other list
    ++reentryCalls;
}

void disconnectLoggingOut(VSDK_LoginId login, void *) {
    VSDK_logout(login, nullptr); // a lost device is logged out from its own callback
    ++reentryCalls;
}

// Three threads run at once: a client logging in and out, a source of alarms and a source of
// disconnects. The alarm and disconnect callbacks themselves call exports, so the integrator's
// lock and both callback lists are taken from several directions.
TEST_F(AlarmTest, CallbacksMayCallExportsWhileOthersRun) {
    std::vector<VSDK_LoginId> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(loginAs(7));
    reentryCalls = 0;
    ASSERT_TRUE(VSDK_registerAlarmCallback(alarmCallingExports, nullptr, nullptr));
    ASSERT_TRUE(VSDK_registerDisconnectCallback(disconnectLoggingOut, nullptr, nullptr));
    withinSeconds(
        20,
        [&] {
            std::atomic<bool> stop{false};
            // A busy client: exports on other threads, some of them logouts.
            std::thread client([&] {
                std::vector<VSDK_ChannelInfo> channels;
                while (!stop) {
                    VSDK_getChannelsInfo(ids[0], &channels, nullptr);
                    const VSDK_LoginId extra = loginAs(1, "10.0.0.2");
                    VSDK_logout(extra, nullptr);
                }
            });
            // Library threads delivering alarms and disconnects.
            std::thread alarmsThread([&] {
                for (int i = 0; i < 200; ++i) {
                    // A step of 11 seconds puts each alarm outside the 10 second window, so all
                    // 200 are delivered and the count below can be relied on. Only this thread
                    // writes the clock here, so the separate read and write lose no step.
                    now = now + 11;
                    vsdk::deliverAlarm(ids[i % 4], i % 3, 8, "{}");
                }
            });
            std::thread disconnects([&] {
                // Starts at 1 so that the first login survives; the client thread uses it until
                // the end. The pauses spread the logouts over the run of alarms.
                for (int i = 1; i < 4; ++i) {
                    std::this_thread::sleep_for(5ms);
                    vsdk::deliverDisconnect(ids[i]);
                }
            });
            alarmsThread.join();
            disconnects.join();
            // Set only after both sources have finished, so the client keeps the locks busy for
            // their whole run.
            stop = true;
            client.join();
        },
        "callbacks re-entering the API");
    EXPECT_GE(reentryCalls.load(), 200);
    EXPECT_TRUE(SdkIntegrator::instance().hasSession(ids[0]));
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(SdkIntegrator::instance().hasSession(ids[i]));
    VSDK_unregisterAlarmCallback(alarmCallingExports, nullptr, nullptr);
    VSDK_unregisterDisconnectCallback(disconnectLoggingOut, nullptr, nullptr);
    VSDK_Result r;
    EXPECT_TRUE(VSDK_unregisterDisconnectCallback(ignoreDisconnect, &reentryCalls, &r));
    EXPECT_EQ(r.code, 0);
}

// Frames arrive with the live map's lock held; the Part lets the callback use the
// exports that take no integrator lock while a stop runs elsewhere.
TEST_F(AlarmTest, LiveCallbackDuringAStop) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    static VSDK_LoginId callbackLogin;
    callbackLogin = id;
    VSDK_LivePlayInfo info;
    info.callback = [](uint64_t, const VSDK_FrameInfo *, void *) {
        VSDK_SystemTimeInfo t;
        VSDK_GetSystemtimeAndTimezone(callbackLogin, &t);
        VSDK_getVersion();
        // Fifty frames at a millisecond or more each take at least 50 ms, so the stop issued after
        // about 10 ms meets a delivery still in progress.
        std::this_thread::sleep_for(1ms);
    };
    ASSERT_TRUE(VSDK_liveVideoPlay(id, &info, nullptr));
    withinSeconds(
        10,
        [&] {
            std::thread library([&] { backend->deliverLiveFrames(50); });
            std::this_thread::sleep_for(10ms);
            EXPECT_TRUE(VSDK_liveVideoStop(id, info.playHandle, nullptr));
            library.join();
        },
        "live stop against a running frame callback");
}

// A frame callback calls exports that take the integrator lock while another
// thread's stop (or logout) holds that lock and waits for the callback to return:
// each such export is refused with a log line instead of waiting for ever, and the
// stop ends. Without a stop waiting, the same export works.
TEST_F(AlarmTest, LiveCallbackExportWhileAStopWaitsForIt) {
    // Shared between the callback and the test through userData. It lives on the stack of one loop
    // round, so the play must have ended before the round does; the stop or the logout sees to
    // that.
    struct Client {
        VSDK_LoginId id = 0;
        const BaseSdkInterface *backend = nullptr;
        std::atomic<bool> entered{false};
        std::atomic<int> calls{0}, served{0};
        VSDK_Result last{};
    };
    const struct {
        const char *what;
        bool logout;
    } cases[] = {{"a live stop", false}, {"a logout", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const VSDK_LoginId id = loginAs(7);
        ScriptedBackend *backend = TestDevices::backendOf(id);
        Client client;
        client.id = id;
        client.backend = backend;
        LogCapture log;
        VSDK_LivePlayInfo info;
        info.userData = &client;
        info.callback = [](uint64_t, const VSDK_FrameInfo *frame, void *userData) {
            auto &cl = *static_cast<Client *>(userData);
            if (frame->frameNumber == 0) {
                // Nothing waits yet: the export is served.
                std::vector<VSDK_ChannelInfo> channels;
                if (VSDK_getChannelsInfo(cl.id, &channels, nullptr))
                    ++cl.served;
                // Releases the test thread to start its stop or logout. Set only after the first
                // export, so that export cannot meet a waiting stop.
                cl.entered = true;
                // Until the other thread's stop holds the lock and waits for this callback.
                const auto end = std::chrono::steady_clock::now() + scaled(10s);
                // Keeps frame 0 inside its callback until the stop is really waiting, so the next
                // export is sure to meet the conflict. The time limit turns a stop that never
                // comes into a failed check and not a hang.
                while (!cl.backend->liveStopWaiting() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(1ms);
            }
            std::vector<VSDK_ChannelInfo> channels;
            VSDK_Result r;
            if (!VSDK_getChannelsInfo(cl.id, &channels, &r))
                cl.last = r;
            ++cl.calls;
        };
        ASSERT_TRUE(VSDK_liveVideoPlay(id, &info, nullptr));
        withinSeconds(
            20,
            [&] {
                std::thread library([&] { backend->deliverLiveFrames(3); });
                const auto end = std::chrono::steady_clock::now() + scaled(5s);
                while (!client.entered && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(1ms);
                if (c.logout) {
                    EXPECT_TRUE(VSDK_logout(id, nullptr));
                } else {
                    EXPECT_TRUE(VSDK_liveVideoStop(id, info.playHandle, nullptr));
                }
                library.join();
            },
            "an export from a live frame callback against a stop");
        EXPECT_EQ(client.served.load(), 1);
        // At least one and not three: the frames after the first may no longer be delivered once
        // the play is stopped.
        EXPECT_GE(client.calls.load(), 1);
        // The refusal shows as an ordinary failure code, so the log line is what tells it from a
        // bad login id.
        EXPECT_EQ(client.last.code, VSDK_ERR_BAD_ARGUMENT);
        EXPECT_TRUE(log.contains("refused inside a live frame callback")) << log.all();
        // In the other case the session is already gone.
        if (!c.logout) {
            EXPECT_TRUE(VSDK_logout(id, nullptr));
        }
    }
}

// Archive frames come from the pacer's timer; stopping the play from another
// thread while they flow must neither hang nor deliver after the stop returns.
TEST_F(AlarmTest, ArchiveStopWhileFramesFlow) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    ArchiveFeed feed;
    // At 200 frames a second 100000 frames last 500 seconds, so the feed cannot run dry during the
    // test.
    feed.frames = 100000;
    feed.frameRate = 200;
    backend->setArchiveFeed(feed);
    static std::atomic<int> frames{0};
    static std::atomic<bool> stopped{false};
    static std::atomic<int> afterStop{0};
    frames = 0;
    stopped = false;
    afterStop = 0;
    withinSeconds(
        20,
        [&] {
            for (int round = 0; round < 5; ++round) {
                VSDK_ArchivePlayInfo info;
                info.callback = [](uint64_t, const VSDK_FrameInfo *, void *) {
                    ++frames;
                    if (stopped)
                        ++afterStop;
                };
                stopped = false;
                // The counter runs on over all five rounds, so each round waits for it to pass its
                // own starting value.
                const int before = frames.load();
                ASSERT_TRUE(VSDK_archiveVideoPlay(id, &info, nullptr));
                // Frames flow when the pause, the resume and the stop come.
                ASSERT_TRUE(testsupport::wait_until([&] { return frames.load() > before; }, 5s));
                int pause = 1;
                VSDK_archiveVideoPlayControl(id, info.playHandle, &pause, nullptr);
                int resume = 2;
                VSDK_archiveVideoPlayControl(id, info.playHandle, &resume, nullptr);
                std::this_thread::sleep_for(20ms);
                ASSERT_TRUE(VSDK_archiveVideoStop(id, info.playHandle, nullptr));
                // Raised only once the stop has returned, so a frame delivered during the stop is
                // allowed. The 30 ms that follow would fit about six frames at this rate, enough
                // for a late one to be counted.
                stopped = true;
                std::this_thread::sleep_for(30ms);
            }
        },
        "archive stop against the pacer");
    EXPECT_GT(frames.load(), 0);
    EXPECT_EQ(afterStop.load(), 0);
}

// A frame callback that starts and stops another archive play while the device
// feeds frames: the data thread must never wait for the callback in progress.
TEST_F(AlarmTest, FrameCallbackStartsAndStopsAnotherPlay) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    ArchiveFeed feed;
    feed.frames = 100000;
    feed.frameRate = 200;
    backend->setArchiveFeed(feed);
    struct Client {
        VSDK_LoginId id = 0;
        std::atomic<bool> active{true};
        std::atomic<int> rounds{0}, failures{0};
    };
    Client client;
    client.id = id;
    withinSeconds(
        20,
        [&] {
            VSDK_ArchivePlayInfo first;
            first.userData = &client;
            first.callback = [](uint64_t, const VSDK_FrameInfo *, void *userData) {
                auto &c = *static_cast<Client *>(userData);
                if (!c.active)
                    return;
                VSDK_ArchivePlayInfo other;
                other.callback = [](uint64_t, const VSDK_FrameInfo *, void *) {};
                // If the play does not start, the stop is skipped and the round counts as one
                // failure.
                if (!VSDK_archiveVideoPlay(c.id, &other, nullptr) ||
                    !VSDK_archiveVideoStop(c.id, other.playHandle, nullptr))
                    ++c.failures;
                ++c.rounds;
            };
            ASSERT_TRUE(VSDK_archiveVideoPlay(id, &first, nullptr));
            const auto end = std::chrono::steady_clock::now() + scaled(5s);
            while (client.rounds < 20 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(5ms);
            // Callbacks from here on return at once, so no new inner play is started while the
            // outer one is being stopped.
            client.active = false;
            // Stopping waits for a callback in progress, which may be inside an export.
            EXPECT_TRUE(VSDK_archiveVideoStop(id, first.playHandle, nullptr));
        },
        "a frame callback starting another play");
    EXPECT_GE(client.rounds.load(), 20);
    EXPECT_EQ(client.failures.load(), 0);
}

// Stopping its own play, logging its session out or cleaning the layer up from
// inside the frame callback would make the pacer's thread join itself: each is
// refused with a log line and the play goes on.
TEST_F(AlarmTest, OwnPlayStoppedFromItsCallbackIsRefused) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    ArchiveFeed feed;
    feed.frames = 100000;
    feed.frameRate = 200;
    backend->setArchiveFeed(feed);
    // The three results start as true, the wrong answer, so the checks also fail if the callback
    // never ran.
    struct Client {
        VSDK_LoginId id = 0;
        std::atomic<bool> tried{false};
        std::atomic<int> framesAfter{0};
        VSDK_Result stop{}, logout{}, cleanup{};
        bool stopped = true, loggedOut = true, cleaned = true;
    };
    Client client;
    client.id = id;
    LogCapture log;
    withinSeconds(
        20,
        [&] {
            VSDK_ArchivePlayInfo info;
            info.userData = &client;
            info.callback = [](uint64_t handle, const VSDK_FrameInfo *, void *userData) {
                auto &c = *static_cast<Client *>(userData);
                if (c.tried) {
                    ++c.framesAfter;
                    return;
                }
                c.stopped = VSDK_archiveVideoStop(c.id, handle, &c.stop);
                c.loggedOut = VSDK_logout(c.id, &c.logout);
                c.cleaned = VSDK_cleanup(&c.cleanup);
                // Set after all three attempts, so framesAfter counts only frames that arrived
                // once each had been refused.
                c.tried = true;
            };
            ASSERT_TRUE(VSDK_archiveVideoPlay(id, &info, nullptr));
            const auto end = std::chrono::steady_clock::now() + scaled(5s);
            while (client.framesAfter < 5 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(5ms);
            // The same stop succeeds from a thread that is not delivering the frames, which shows
            // that the refusal depended on the caller.
            EXPECT_TRUE(VSDK_archiveVideoStop(id, info.playHandle, nullptr));
        },
        "a play stopping itself from its callback");
    EXPECT_FALSE(client.stopped);
    // Each export reports its own failure code, unlike the export refused in the live test, which
    // gives VSDK_ERR_BAD_ARGUMENT.
    EXPECT_EQ(client.stop.code, VSDK_ERR_ARCHIVE_STOP);
    EXPECT_FALSE(client.loggedOut);
    EXPECT_EQ(client.logout.code, VSDK_ERR_LOGOUT);
    EXPECT_FALSE(client.cleaned);
    EXPECT_EQ(client.cleanup.code, VSDK_ERR_SDK_CLEANUP);
    EXPECT_GE(client.framesAfter.load(), 5); // the play went on
    EXPECT_TRUE(log.contains("archiveVideoStop() refused inside the play's own frame callback"));
    EXPECT_TRUE(VSDK_logout(id, nullptr)); // the session is still there
}

} // namespace
