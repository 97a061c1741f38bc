// Callbacks of one session that call the stop of another, against the Python fake ZV
// device: a record search's answer on ZVNet's I/O thread stops a preview whose frame
// filter is busy on the preview's worker, and two previews' frame filters stop each other.
// Neither frees a session under its running callback, neither hangs, and no callback
// follows a stop that answered 0.
#include "ZVSDKWrapper.h"
#include "clip_suite.h"
#include "wait_until.h"

#include "../../zvnet/tests/net_fake_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

class WrapperCallbacksAcross : public wrapper_test::clip_suite {
protected:
    void SetUp() override {
        // Every channel streams the clip; channel 2 has recordings.
        fake_ = std::make_unique<zvtest::FakeDevice>(
            std::vector<std::string>{"--dev-type", "6", "--channels", "4", "--clip", clip_, "--clip-size",
                                     "320x240", "--clip-all", "--frames", "25", "--fps", "50", "--png", png_},
            "../../zvwrapper/tests/fake/param_device.py");
        ASSERT_TRUE(fake_->ok());
        dev_ = zv_create_device();
        const std::string json = R"({"ip or id": "127.0.0.1", "port": )" + std::to_string(fake_->port()) +
                                 R"(, "user": "admin", "password": "secret", "protocol": "media"})";
        ASSERT_EQ(zv_device_login(
                      dev_, json.c_str(),
                      [](const char *text, void *u) {
                          if (std::strstr(text, "\"success\""))
                              static_cast<std::atomic<bool> *>(u)->store(true);
                      },
                      nullptr, &logged_in_),
                  ZV_OK);
        ASSERT_TRUE(wrapper_test::wait_until([&] { return logged_in_.load(); }, zvtest::scaled(20s)));
    }
    void TearDown() override {
        EXPECT_EQ(zv_destroy_device(dev_), ZV_OK);
        fake_.reset();
    }
    void *start_preview(int channel, zv_frame_filter filter, void *user) {
        const std::string json =
            R"({"channel": )" + std::to_string(channel) + R"(, "disable hardware decode": true})";
        zv_preview_start_param b{};
        b.device = dev_;
        b.json = json.c_str();
        b.picture_cb = [](const void *, void *) {};
        b.frame_filter = filter;
        b.user = user;
        return zv_start_preview(&b);
    }
    void *start_day_search(zv_search_callback callback, void *user) {
        return zv_search_record_by_day(
            dev_, R"({"channel": 2, "begin time": "2026-12-01 00:00:00", "end time": "2026-12-01 23:59:59"})",
            callback, user);
    }

    std::unique_ptr<zvtest::FakeDevice> fake_;
    void *dev_ = nullptr;
    std::atomic<bool> logged_in_{false};
};

// Counts a preview's frames; told to, its filter holds one frame on the worker until released.
struct held_preview {
    std::mutex m;
    std::condition_variable cv;
    bool hold = false, held = false, release = false; // under m
    std::atomic<int> frames{0};
    std::atomic<bool> ended{false};
    std::atomic<int> late{0};
    void *session = nullptr;
    static int filter(const void *, int, void *u) {
        auto *p = static_cast<held_preview *>(u);
        ++p->frames;
        if (p->ended)
            ++p->late;
        std::unique_lock<std::mutex> l(p->m);
        if (p->hold && !p->held) {
            p->held = true;
            p->cv.notify_all();
            testsupport::wait_until(
                p->cv, l, [&] { return p->release; }, 20s);
        }
        return 1;
    }
};

// A record search's first answer, on ZVNet's I/O thread, runs a call there.
struct search_caller {
    std::function<int()> call;
    std::mutex m;
    std::condition_variable cv;
    bool done = false; // under m
    int answer = 1000;
    static void on(const char *, void *u) {
        auto *c = static_cast<search_caller *>(u);
        {
            std::lock_guard<std::mutex> l(c->m);
            if (c->done || !c->call)
                return;
        }
        const int rc = c->call();
        std::lock_guard<std::mutex> l(c->m);
        c->answer = rc;
        c->done = true;
        c->cv.notify_all();
    }
    bool wait(std::chrono::seconds bound = 20s) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l, [&] { return done; }, bound);
    }
};

// The stop of a preview from the I/O thread: ZVNet's stop there cannot wait for the
// preview's worker. While the preview's filter runs on the worker the stop is refused and
// the preview plays on; when no callback of it runs the stop goes through, and nothing of
// the preview follows.
TEST_F(WrapperCallbacksAcross, AStopFromTheIOThreadFreesNoPreviewUnderItsRunningFilter) {
    held_preview busy;
    busy.session = start_preview(0, &held_preview::filter, &busy);
    ASSERT_NE(busy.session, nullptr);
    {
        std::unique_lock<std::mutex> l(busy.m);
        busy.hold = true;
        ASSERT_TRUE(testsupport::wait_until(
            busy.cv, l, [&] { return busy.held; }, 20s))
            << "no frame came";
    }
    search_caller stopper;
    stopper.call = [&] { return zv_stop_preview(busy.session); };
    void *search = start_day_search(&search_caller::on, &stopper);
    ASSERT_NE(search, nullptr);
    // The filter stays held until the stop answered: a stop that waited for it would keep
    // the I/O thread, which that filter may be waiting for, from everything else.
    const bool answered = stopper.wait(5s);
    const int frames = busy.frames;
    {
        std::lock_guard<std::mutex> l(busy.m);
        busy.release = true;
        busy.cv.notify_all();
    }
    EXPECT_TRUE(answered) << "the stop on the I/O thread waited for the filter on the worker";
    ASSERT_TRUE(stopper.wait()) << "no answer of the search came";
    EXPECT_EQ(stopper.answer, ZV_FAIL) << "stopped (and freed) under its running filter";
    if (stopper.answer == ZV_FAIL) {
        // Still the caller's: it plays on and stops from here.
        EXPECT_TRUE(wrapper_test::wait_until([&] { return busy.frames > frames + 2; }, zvtest::scaled(20s)));
        EXPECT_EQ(zv_stop_preview(busy.session), ZV_OK);
    }
    EXPECT_EQ(zv_stop_search_record(search), ZV_OK);

    // With no callback of it under way (a frame may be, now and then: tried again) the
    // stop from the I/O thread works.
    int answer = ZV_FAIL;
    held_preview idle;
    for (int attempt = 0; attempt < 20 && answer != ZV_OK; ++attempt) {
        idle.session = start_preview(1, &held_preview::filter, &idle);
        ASSERT_NE(idle.session, nullptr);
        ASSERT_TRUE(wrapper_test::wait_until([&] { return idle.frames > 0; }, zvtest::scaled(20s)));
        search_caller inside;
        inside.call = [&] {
            const int rc = zv_stop_preview(idle.session);
            idle.ended = rc == ZV_OK;
            return rc;
        };
        void *s = start_day_search(&search_caller::on, &inside);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(inside.wait());
        answer = inside.answer;
        EXPECT_EQ(zv_stop_search_record(s), ZV_OK);
        if (answer != ZV_OK) {
            EXPECT_EQ(zv_stop_preview(idle.session), ZV_OK);
        }
    }
    EXPECT_EQ(answer, ZV_OK);
    EXPECT_EQ(idle.late, 0) << "a frame after its stop returned";
}

// Two previews of the device, on two channels (two workers), whose frame filters each stop
// the other: the filters meet inside at once, or come as they come. A stop that would wait
// for the other's filter, which waits for this one, is refused; every round ends in its
// bound, and no filter runs once a stop of its preview answered 0.
TEST_F(WrapperCallbacksAcross, TwoPreviewsWhoseFramesStopEachOtherEndInBoundedTime) {
    struct side {
        void *session = nullptr;
        side *other = nullptr;
        std::atomic<bool> ended{false};
        std::atomic<int> late{0};
        int answer = 1000; // its stop of the other
        bool called = false;
    };
    struct round_state {
        std::mutex m;
        std::condition_variable cv;
        bool at_once = false;
        int inside = 0, answered = 0; // under m
        side sides[2];
    };
    static round_state *g_round = nullptr;
    const auto filter = [](const void *, int, void *u) -> int {
        auto *me = static_cast<side *>(u);
        round_state &r = *g_round;
        if (me->ended)
            ++me->late;
        std::unique_lock<std::mutex> l(r.m);
        if (me->called)
            return 1;
        me->called = true;
        ++r.inside;
        r.cv.notify_all();
        if (r.at_once)
            testsupport::wait_until(
                r.cv, l, [&] { return r.inside == 2; }, 5s);
        l.unlock();
        const int rc = zv_stop_preview(me->other->session);
        if (rc == ZV_OK)
            me->other->ended = true;
        l.lock();
        me->answer = rc;
        ++r.answered;
        r.cv.notify_all();
        if (r.at_once)
            testsupport::wait_until(
                r.cv, l, [&] { return r.answered == 2; }, 5s);
        return 1;
    };
    const int rounds = 30;
    int refused_both = 0, one_went = 0;
    for (const bool at_once : {true, false}) {
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(std::string(at_once ? "at once" : "as they come") + ", round " +
                         std::to_string(round));
            round_state r;
            r.at_once = at_once;
            g_round = &r;
            r.sides[0].other = &r.sides[1];
            r.sides[1].other = &r.sides[0];
            {
                std::lock_guard<std::mutex> l(r.m); // the filters see both handles
                for (int i = 0; i < 2; ++i) {
                    r.sides[i].session = start_preview(i, filter, &r.sides[i]);
                    ASSERT_NE(r.sides[i].session, nullptr);
                }
            }
            // Over once every filter that called has its answer, and either both called or
            // one stopped the other first.
            const auto settled = [&] {
                if (r.answered != r.inside)
                    return false;
                return r.inside == 2 ||
                       (r.inside == 1 && (r.sides[0].answer == ZV_OK || r.sides[1].answer == ZV_OK));
            };
            std::unique_lock<std::mutex> l(r.m);
            const bool ended = testsupport::wait_until(r.cv, l, settled, 30s);
            if (!ended && r.inside > r.answered) {
                std::fprintf(stderr, "%s, round %d: the previews' stops of each other hang\n",
                             at_once ? "at once" : "as they come", round);
                std::_Exit(1);
            }
            ASSERT_TRUE(ended) << "no frames came";
            l.unlock();
            if (at_once) {
                EXPECT_EQ(r.sides[0].answer, ZV_FAIL);
                EXPECT_EQ(r.sides[1].answer, ZV_FAIL);
            }
            for (int i = 0; i < 2; ++i) {
                side &s = r.sides[i];
                if (!s.ended) {
                    EXPECT_EQ(zv_stop_preview(s.session), ZV_OK);
                    s.ended = true;
                }
            }
            refused_both += r.sides[0].answer == ZV_FAIL && r.sides[1].answer == ZV_FAIL ? 1 : 0;
            one_went += r.sides[0].answer == ZV_OK || r.sides[1].answer == ZV_OK ? 1 : 0;
            g_round = nullptr;
            for (const side &s : r.sides)
                EXPECT_EQ(s.late, 0) << "a frame after its preview's stop returned";
        }
    }
    std::printf("%d rounds: both stops refused in %d, one stop went through in %d\n", 2 * rounds,
                refused_both, one_went);
}

} // namespace
