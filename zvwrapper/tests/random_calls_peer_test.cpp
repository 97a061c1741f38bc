// Several threads call the wrapper's exports in an order a seed fixes, against one Python
// fake ZV device: logins, logouts and destroys, previews, remote playback, synchronised
// groups of remote playbacks, record searches, playback thumbnails, downloads, parameter
// pages and asynchronous JSON requests, each started and stopped at random. Each thread
// owns its device and its sessions; one shared device is logged in and out by the first
// thread while the others read it. No callback may arrive once the stop, logout or
// destroy that ended it returned, a session's own stop from inside its callback is
// refused, and the whole run ends in its bound. VELMORAN_RANDOM_CALL_SEED and
// VELMORAN_RANDOM_CALL_SECONDS replay or lengthen a run; the seed is printed.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"
#include "clip_suite.h"
#include "wait_until.h"
#include "wrapper_test_support.h"

#include "../../zvnet/tests/net_fake_device.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int kThreads = 4;
constexpr size_t kMaxSessions = 4; // a thread's sessions running at once

unsigned env_number(const char *name, unsigned fallback) {
    const char *v = std::getenv(name);
    return v && *v ? unsigned(std::strtoul(v, nullptr, 10)) : fallback;
}

enum kind {
    k_login,
    k_preview,
    k_playback,
    k_month,
    k_day,
    k_thumbnails,
    k_download,
    k_async,
    k_group,
    k_member, // started with its group, not on its own
    k_kinds
};
const char *const kKindNames[k_kinds] = {"login",      "preview",     "remote playback", "month search",
                                         "day search", "thumbnails",  "download",        "async json",
                                         "sync group", "group member"};

// What one start handed to the wrapper as its user pointer. Kept to the end of the test,
// so a callback after the end is counted, not a use of freed memory.
struct target {
    kind what;
    std::atomic<bool> ended{false};
    std::atomic<void *> session{nullptr};
    std::atomic<int> calls{0};
    std::atomic<int> late{0};
    std::atomic<int> inside_not_refused{0};
    std::atomic<bool> success{false}; // a login's
    std::atomic<uint32_t> index{0};   // a day search's last file
    bool started = false;             // the start answered a session
    explicit target(kind k) : what(k) {}
    void hit() {
        calls.fetch_add(1);
        if (ended.load())
            late.fetch_add(1);
    }
    // The session's own stop from its callback must be refused: it would wait for itself.
    template <class Stop> void stop_inside(Stop stop) {
        void *s = session.load();
        if (s && !ended.load() && calls.load() == 1 && stop(s) != ZV_FAIL)
            inside_not_refused.fetch_add(1);
    }
};

void on_status(const char *json, void *user) {
    auto *t = static_cast<target *>(user);
    t->hit();
    Json::Value v;
    if (json && Json::Reader().parse(json, v) && v.isObject() && v["status"] == "success")
        t->success = true;
}
void on_alarm(const char *, const char *, void *user) {
    static_cast<target *>(user)->hit();
}
void on_search(const char *json, void *user) {
    auto *t = static_cast<target *>(user);
    t->hit();
    Json::Value v;
    if (json && Json::Reader().parse(json, v) && v.isObject() && v["index"].isUInt())
        t->index = v["index"].asUInt();
    t->stop_inside(t->what == k_thumbnails ? &zv_stop_playback_thumbnails : &zv_stop_search_record);
}
void on_picture(const void *, void *user) {
    auto *t = static_cast<target *>(user);
    t->hit();
    t->stop_inside(&zv_stop_preview);
}
// A frame filter that asks its session for a decoded frame: an export that looks the
// session up in its device, whose logout on the worker's thread may be stopping it.
int on_frame(const void *, int, void *user) {
    auto *t = static_cast<target *>(user);
    t->hit();
    bool valid = false;
    if (void *s = t->session.load(); s && !t->ended.load())
        zv_get_decoded_frame(s, &valid); // nothing queues decoded frames here: null
    return 1;
}
void on_playback_status(const char *, void *user) {
    auto *t = static_cast<target *>(user);
    t->hit();
    t->stop_inside(&zv_stop_playback);
}
void on_download_status(const char *, void *user) {
    auto *t = static_cast<target *>(user);
    t->hit();
    t->stop_inside(&zv_stop_download);
}
void on_json_text(const char *, int, void *user) {
    static_cast<target *>(user)->hit();
}

class WrapperRandomCalls : public wrapper_test::clip_suite {};

struct running {
    kind what;
    void *session; // a session handle, or the request id of an async JSON request
    target *t;
};

// A synchronised group of remote playbacks of the thread's device. It outlives a logout of
// that device (its members then go silent and forget the device) and is stopped on its own.
struct group_run {
    void *group;
    target *t;
    std::vector<void *> members;
    std::vector<target *> member_targets;
    bool device_gone = false; // its device logged out since: the members are no longer its
    bool dissolved = false;   // and no longer its device's either
    std::vector<bool> left;   // stopped through the device
};

// One thread's device, its sessions and everything it handed out as user pointers.
class worker {
public:
    worker(int id, unsigned seed, uint16_t port, void *shared, const std::string &dir)
        : id_(id), rng_(seed + unsigned(id) * 7919u), port_(port), shared_(shared), dir_(dir) {
        dev_ = zv_create_device();
    }

    void run(clock_type::time_point until) {
        while (clock_type::now() < until) {
            step();
            // Pauses of a few milliseconds let sessions run into their callbacks.
            std::this_thread::sleep_for(std::chrono::milliseconds(pick(15)));
        }
        op_ = "wrap-up";
        // Groups stopped before their members' device goes, or after.
        const bool groups_first = pick(2);
        if (groups_first)
            stop_groups();
        end_all(zv_destroy_device(dev_));
        dev_ = nullptr;
        if (!groups_first)
            stop_groups();
        op_ = "done";
    }

    const char *op() const { return op_.load(); }
    const std::deque<std::unique_ptr<target>> &targets() const { return targets_; }
    int wrong = 0; // exports that answered what they must not
    int queries_answered = 0, sets_answered = 0;
    std::vector<std::string> wrongs;

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    target *make(kind k) { return targets_.emplace_back(std::make_unique<target>(k)).get(); }
    void expect(bool ok, const std::string &what) {
        if (!ok && wrongs.size() < 20)
            wrongs.push_back("thread " + std::to_string(id_) + ": " + what);
        wrong += ok ? 0 : 1;
    }

    std::string login_json() const {
        return R"({"ip or id": "127.0.0.1", "port": )" + std::to_string(port_) +
               R"(, "user": "admin", "password": "secret", "protocol": "media"})";
    }
    // Logs in and waits for the answer a while; a login still running is fine too.
    void login(void *dev, bool own) {
        target *t = make(k_login);
        const int rc = zv_device_login(dev, login_json().c_str(), &on_status, &on_alarm, t);
        expect(rc == 0, "login answered " + std::to_string(rc));
        if (own) {
            end_sessions(); // a login logs the device out first
            if (login_)
                login_->ended = true;
            login_ = t;
        } else {
            if (shared_login_)
                shared_login_->ended = true;
            shared_login_ = t;
        }
        testsupport::wait_until([t] { return t->success.load(); }, 3s);
    }
    void end_sessions() {
        for (auto &r : sessions_)
            r.t->ended = true;
        sessions_.clear();
        // The groups play on, without their members' network side.
        for (auto &g : groups_) {
            g.device_gone = true;
            for (target *m : g.member_targets)
                m->ended = true;
        }
        login_mark_ = targets_.size(); // the device forgets the files its searches found
    }
    // After a logout or destroy that returned `rc`: nothing of the device may call again.
    void end_all(int rc) {
        expect(rc == 0, "logout or destroy answered " + std::to_string(rc));
        end_sessions();
        if (login_)
            login_->ended = true;
        login_ = nullptr;
    }

    void step() {
        const int roll = pick(100);
        if (roll < 6) {
            op_ = "login";
            login(dev_, true);
        } else if (roll < 10) {
            op_ = "logout";
            end_all(zv_device_logout(dev_));
        } else if (roll < 12) {
            op_ = "destroy";
            end_all(zv_destroy_device(dev_));
            dev_ = zv_create_device();
        } else if (roll < 55) {
            if (sessions_.size() + groups_.size() < kMaxSessions)
                start(kind(k_preview + pick(k_member - k_preview)));
        } else if (roll < 75) {
            const size_t n = sessions_.size() + groups_.size();
            const size_t i = n ? size_t(pick(int(n))) : 0;
            if (i < sessions_.size())
                stop(i);
            else if (n)
                group_step(i - sessions_.size());
        } else if (roll < 85) {
            op_ = "parameters";
            std::vector<char> buf(1 << 16);
            const int message = pick(2) ? 570 : 516;
            const std::string req = R"({"message": )" + std::to_string(message) + R"(, "type": 1000})";
            if (zv_query_param(dev_, req.c_str(), buf.data(), int(buf.size())) == 0) {
                ++queries_answered;
                // What the query answered, written back: the set goes the whole way to the device.
                const std::string set = R"({"message": )" + std::to_string(message) + R"(, "type": 2000})";
                if (pick(2) && zv_set_param(dev_, set.c_str(), buf.data()) == 0)
                    ++sets_answered;
            }
            if (pick(2))
                zv_query_param(shared_, req.c_str(), buf.data(), int(buf.size()));
        } else if (roll < 92) {
            op_ = "shared device";
            if (id_ == 0) {
                if (pick(2))
                    login(shared_, false);
                else {
                    expect(zv_device_logout(shared_) == 0, "shared logout");
                    if (shared_login_)
                        shared_login_->ended = true;
                    shared_login_ = nullptr;
                }
            } else {
                char rsp[4096];
                zv_get_device_type(shared_);
                zv_get_channel_number(shared_);
                zv_get_login_rsp(shared_, rsp, int(sizeof rsp));
            }
        } else {
            op_ = "async json length";
            // Lengths outside the text: refused before anything is sent, so never a callback.
            target *t = make(k_async);
            t->ended = true;
            static const char text[] = R"({"once": 1})";
            zv_async_json_param a{};
            a.code = 429;
            a.json = text;
            a.length = pick(2) ? -1 - pick(1 << 30) : int32_t(sizeof text) + 1 + pick(1 << 20);
            a.callback = reinterpret_cast<void *>(&on_json_text);
            a.user = t;
            const int rc = zv_start_async_query_json(dev_, &a);
            expect(rc == ZV_BAD_ARGUMENT,
                   "async json of length " + std::to_string(a.length) + " answered " + std::to_string(rc));
        }
    }

    void start(kind k) {
        op_ = kKindNames[k];
        target *t = make(k);
        const int channel = pick(4);
        void *s = nullptr;
        switch (k) {
        case k_preview: {
            const std::string json =
                R"({"channel": )" + std::to_string(channel) + R"(, "disable hardware decode": true})";
            zv_preview_start_param b{};
            b.device = dev_;
            b.json = json.c_str();
            b.status_cb = &on_status;
            b.picture_cb = &on_picture;
            b.frame_filter = &on_frame;
            b.user = t;
            s = zv_start_preview(&b);
            break;
        }
        case k_playback:
            s = start_playback(t, channel, false);
            break;
        case k_month:
            s = zv_search_record_by_month(dev_, R"({"channel": "all", "time": "2026-12"})", &on_search, t);
            break;
        case k_day:
            s = zv_search_record_by_day(dev_,
                                        (R"({"channel": 2, "begin time": "2026-12-01 00:00:00",)"
                                         R"( "end time": "2026-12-01 23:59:59"})"),
                                        &on_search, t);
            break;
        case k_thumbnails: {
            const std::string json = R"({"channel": 2, "begin time": "2026-12-01 00:00:00",)"
                                     R"( "end time": "2026-12-03 23:59:59", "picture type": "png",)"
                                     R"( "file directory": ")" +
                                     dir_ + "/thumbs" + std::to_string(id_) + "\"}";
            s = zv_start_playback_thumbnails(dev_, json.c_str(), &on_search, t);
            break;
        }
        case k_download: {
            const std::string json =
                R"({"channel": 2, "index": )" + std::to_string(file_index()) + R"(, "file name": ")" + dir_ +
                "/dl" + std::to_string(id_) + "_" + std::to_string(++downloads_) +
                (pick(2) ? ".mp4" : ".avi") +
                R"(", "begin time": "2026-12-01 01:02:03", "end time": "2026-12-01 01:02:04"})";
            s = zv_start_download_by_time(dev_, json.c_str(), &on_download_status, t);
            break;
        }
        case k_group:
            start_group(t);
            return;
        case k_async: {
            // A request the device answers three times, or never.
            const std::string text = pick(2) ? R"({"reports": 3})" : R"({"stall": 1})";
            zv_async_json_param a{};
            a.code = 429;
            a.json = text.c_str();
            a.length = int32_t(text.size() + 1);
            a.callback = reinterpret_cast<void *>(&on_json_text);
            a.user = t;
            const int id = zv_start_async_query_json(dev_, &a);
            expect(id >= 0, "async json answered " + std::to_string(id));
            s = id > 0 ? reinterpret_cast<void *>(intptr_t(id)) : nullptr;
            break;
        }
        default:
            break;
        }
        if (!s) {
            // Refused (not logged in, say): its callbacks must not come either.
            t->ended = true;
            return;
        }
        t->started = true;
        if (k != k_async)
            t->session = s;
        sessions_.push_back({k, s, t});
    }

    void stop(size_t i) {
        const running r = sessions_[i];
        sessions_.erase(sessions_.begin() + std::ptrdiff_t(i));
        op_ = "stop";
        int rc = 0;
        switch (r.what) {
        case k_preview:
            rc = zv_stop_preview(r.session);
            break;
        case k_playback:
            rc = zv_stop_playback(r.session);
            break;
        case k_month:
        case k_day:
            rc = zv_stop_search_record(r.session);
            break;
        case k_thumbnails:
            rc = zv_stop_playback_thumbnails(r.session);
            break;
        case k_download:
            rc = zv_stop_download(r.session);
            break;
        case k_async:
            rc = zv_stop_async_json(dev_, int(intptr_t(r.session)));
            break;
        default:
            break;
        }
        r.t->ended = true;
        // A stopped async request of a device that logged out in between has nothing to stop.
        expect(rc == 0 || (r.what == k_async && rc == ZV_FAIL),
               std::string("stop of ") + kKindNames[r.what] + " answered " + std::to_string(rc));
    }

    // A remote playback; one prepared for a group ("sync play") waits for the group to
    // start its network side.
    void *start_playback(target *t, int channel, bool for_group) {
        const std::string json = R"({"channel": )" + std::to_string(channel) +
                                 (for_group ? R"(, "sync play": true)" : "") +
                                 R"(, "begin time": "2024-05-01 08:00:00",)"
                                 R"( "end time": "2024-05-01 09:00:00", "record type": 1,)"
                                 R"( "disable hardware decode": true})";
        zv_remote_playback_start_param b{};
        b.device = dev_;
        b.json = json.c_str();
        b.status_cb = &on_playback_status;
        b.frame_filter = &on_frame;
        b.user = t;
        return zv_start_remote_playback(&b);
    }
    void *start_member(target *t) {
        void *s = start_playback(t, pick(4), true);
        if (!s) {
            t->ended = true;
            return nullptr;
        }
        t->started = true;
        t->session = s;
        return s;
    }
    // A group of one member, joined by a second at times. A member the group did not take
    // stays the caller's and is stopped at once.
    void start_group(target *t) {
        target *first = make(k_member);
        void *m = start_member(first);
        if (!m) {
            t->ended = true;
            return;
        }
        zv_sync_playback_start_param g{};
        g.sessions = &m;
        g.count = 1;
        g.status_cb = &on_status;
        g.user = t;
        void *group = zv_start_sync_playback(&g);
        if (!group) {
            // Not logged in, say: the record play of its member did not start.
            expect(zv_stop_playback(m) == 0, "stop of a member its group refused");
            first->ended = true;
            t->ended = true;
            return;
        }
        t->started = true;
        group_run run{group, t, {m}, {first}, false, false, {}};
        if (pick(2)) {
            target *second = make(k_member);
            if (void *m2 = start_member(second)) {
                if (zv_sync_playback_add_session(group, m2) == 0) {
                    run.members.push_back(m2);
                    run.member_targets.push_back(second);
                } else {
                    expect(zv_stop_playback(m2) == 0, "stop of a member its group refused");
                    second->ended = true;
                }
            }
        }
        run.left.assign(run.members.size(), false);
        groups_.push_back(run);
    }
    void end_group(group_run &g) {
        expect(zv_stop_playback(g.group) == 0, "stop of a group");
        g.t->ended = true;
        for (target *m : g.member_targets)
            m->ended = true;
    }
    void stop_groups() {
        for (auto &g : groups_)
            end_group(g);
        groups_.clear();
    }
    // The group stops; one member leaves it through its device (or, once that logged out,
    // is no longer the device's); a member is taken out, which dissolves a group of two or
    // fewer; or the group seeks.
    void group_step(size_t i) {
        group_run &g = groups_[i];
        op_ = "group";
        const size_t k = size_t(pick(int(g.members.size())));
        switch (pick(4)) {
        case 0:
            end_group(g);
            groups_.erase(groups_.begin() + std::ptrdiff_t(i));
            break;
        case 1: {
            if (g.left[k])
                break;
            g.left[k] = true;
            const int rc = zv_stop_playback(g.members[k]);
            g.member_targets[k]->ended = true; // silent from here on, though it still plays
            expect(rc == (g.device_gone || g.dissolved ? ZV_NULL_SESSION : ZV_OK),
                   "stop of a group member answered " + std::to_string(rc));
            break;
        }
        case 2: {
            if (g.dissolved)
                break;
            const int rc = zv_sync_playback_del_session(g.group, g.members[k]);
            expect(rc == (g.device_gone ? ZV_FAIL : ZV_OK),
                   "removal of a group member answered " + std::to_string(rc));
            if (rc == ZV_OK) {
                g.dissolved = true; // two members or fewer: every one stopped
                for (target *m : g.member_targets)
                    m->ended = true;
            }
            break;
        }
        default:
            zv_seek_by_time(g.group, "2024-05-01 08:10:00");
            break;
        }
    }

    // A file a day search of this login found (a download names it), or 0.
    uint32_t last_index() const {
        for (size_t i = targets_.size(); i > login_mark_; --i)
            if (targets_[i - 1]->what == k_day && targets_[i - 1]->index)
                return targets_[i - 1]->index;
        return 0;
    }
    // The download's file: one found before in this login, else what a day search of its
    // own finds within a while (stopped then, found or not), else one the device never had.
    uint32_t file_index() {
        if (const uint32_t known = last_index())
            return known;
        target *t = make(k_day);
        void *s = zv_search_record_by_day(dev_,
                                          (R"({"channel": 2, "begin time": "2026-12-01 00:00:00",)"
                                           R"( "end time": "2026-12-01 23:59:59"})"),
                                          &on_search, t);
        if (!s) {
            t->ended = true;
            return 1;
        }
        t->started = true;
        t->session = s;
        testsupport::wait_until([t] { return t->index.load() != 0; }, 2s);
        const int rc = zv_stop_search_record(s);
        t->ended = true;
        expect(rc == 0, "stop of the download's day search answered " + std::to_string(rc));
        return t->index ? t->index.load() : 1;
    }

    int id_;
    std::mt19937 rng_;
    uint16_t port_;
    void *shared_;
    std::string dir_;
    void *dev_ = nullptr;
    target *login_ = nullptr;
    target *shared_login_ = nullptr;
    std::vector<running> sessions_;
    std::vector<group_run> groups_;
    std::deque<std::unique_ptr<target>> targets_;
    size_t login_mark_ = 0;
    int downloads_ = 0;
    std::atomic<const char *> op_{"start"};
};

TEST_F(WrapperRandomCalls, NoCallbackOutlivesItsStopWhateverTheOrderOfCalls) {
    const unsigned seed = env_number("VELMORAN_RANDOM_CALL_SEED", 110);
    const unsigned seconds = env_number("VELMORAN_RANDOM_CALL_SECONDS", 6);
    std::printf("seed %u, %u s (VELMORAN_RANDOM_CALL_SEED, VELMORAN_RANDOM_CALL_SECONDS)\n", seed, seconds);
    RecordProperty("seed", int(seed));

    zvtest::FakeDevice fake({"--dev-type", "6", "--channels", "4", "--clip", clip_, "--clip-size", "320x240",
                             "--clip-all", "--frames", "25", "--fps", "50", "--png", png_, "--dl-tail",
                             "0.5"},
                            "../../zvwrapper/tests/fake/param_device.py");
    ASSERT_TRUE(fake.ok());
    void *shared = zv_create_device();
    std::vector<std::unique_ptr<worker>> workers;
    for (int i = 0; i < kThreads; ++i)
        workers.push_back(std::make_unique<worker>(i, seed, fake.port(), shared, dir_));

    // A hang is reported with what each thread was doing, not left to the suite's time-out.
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> l(m);
        if (testsupport::wait_until(
                cv, l, [&] { return finished; }, std::chrono::seconds(seconds + 60)))
            return;
        std::fprintf(stderr, "random calls hung (seed %u):", seed);
        for (auto &w : workers)
            std::fprintf(stderr, " [%s]", w->op());
        std::fprintf(stderr, "\n");
        std::_Exit(1);
    });

    const auto until = clock_type::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (auto &w : workers)
        threads.emplace_back([&w, until] { w->run(until); });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(zv_destroy_device(shared), 0);
    // Late callbacks would have come by now: the window is the check.
    std::this_thread::sleep_for(zvtest::scaled(300ms));
    {
        std::lock_guard<std::mutex> l(m);
        finished = true;
    }
    cv.notify_all();
    watchdog.join();

    int calls[k_kinds] = {}, starts[k_kinds] = {}, started[k_kinds] = {};
    int queries = 0, sets = 0;
    for (auto &w : workers) {
        queries += w->queries_answered;
        sets += w->sets_answered;
        EXPECT_EQ(w->wrong, 0) << ::testing::PrintToString(w->wrongs) << " (seed " << seed << ")";
        for (auto &t : w->targets()) {
            ++starts[t->what];
            started[t->what] += t->started || t->success ? 1 : 0;
            calls[t->what] += t->calls;
            EXPECT_EQ(t->late, 0) << kKindNames[t->what] << ": " << t->late << " of " << t->calls
                                  << " callbacks after its end returned (seed " << seed << ")";
            EXPECT_EQ(t->inside_not_refused, 0)
                << kKindNames[t->what] << ": its stop went through inside its "
                << "own callback (seed " << seed << ")";
        }
    }
    for (int k = 0; k < k_kinds; ++k)
        std::printf("%-16s %4d starts, %4d started, %6d callbacks\n", kKindNames[k], starts[k], started[k],
                    calls[k]);
    std::printf("parameters       %4d queries and %d sets answered\n", queries, sets);
    // The run reached the device: logins answered and searches delivered.
    EXPECT_GT(calls[k_login], 0);
    EXPECT_GT(calls[k_day] + calls[k_month], 0);
    EXPECT_GT(started[k_download], 0);
    EXPECT_GT(queries, 0);
}

} // namespace
