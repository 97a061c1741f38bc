// Seeded random calls over the exports from several threads against the fake device,
// for a bounded time: logins and logouts, live plays with raw and frame callbacks,
// every subscription kind with its callbacks, alarms, downloads, configuration reads
// and writes, PTZ, and clean-ups with a new start, while the device gives every open
// play, download, subscription and alarm channel its data and pushes more; downloads by
// time move from file to file, and a next file that fails is stopped from its report
// now and then. Handles
// travel between the threads, so calls meet stale handles, stops meet logouts and
// deliveries, and callbacks call back in. At the end the library is cleaned
// up: nothing may be called back after that, its threads and descriptors are gone,
// and so is the memory it took. VELMORAN_RANDOM_SEED and VELMORAN_RANDOM_SECONDS
// replay or lengthen a run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "OptrinetAPI.h"
#include "core/util/settings.h"
#include "process_threads.h"
#include "py_peer.h"
#include "resident_size.h"
#include "streams/playback.h"
#include "test_time.h"

namespace {

using namespace optrinettest;

int EnvInt(const char *name, int fallback) {
    const char *v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

size_t Entries(const char *folder) {
    size_t n = 0;
    if (DIR *d = opendir(folder)) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// What the process's descriptors lead to, one a line.
std::string OpenFiles() {
    std::string out;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (const dirent *e = readdir(d)) {
            char target[512] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            if (e->d_name[0] != '.' && readlink(link.c_str(), target, sizeof target - 1) > 0)
                out += std::string(e->d_name) + " " + target + "\n";
        }
        closedir(d);
    }
    return out;
}

// What the callbacks saw; after the final clean-up nothing may arrive.
struct Seen {
    std::atomic<int64_t> raw{0}, frames{0}, subscription{0}, faceImages{0}, lists{0}, positions{0},
        downloaded{0}, alarms{0}, disconnects{0}, nextFileFailures{0};
    std::atomic<bool> closed{false};
    std::atomic<int64_t> afterClose{0};
    void Note(std::atomic<int64_t> &counter) {
        ++counter;
        if (closed.load())
            ++afterClose;
    }
};
Seen g_seen;

int32_t OnRaw(OptrinetHandle play, int32_t, unsigned char *, int32_t length, void *user) {
    g_seen.Note(g_seen.raw);
    // Now and then a callback takes itself away, as a host may.
    if (length % 97 == 0)
        Optrinet_DelRealDataCallBack(play, OnRaw, user);
    return 0;
}
int32_t OnFrame(OptrinetHandle, const void *, void *) {
    g_seen.Note(g_seen.frames);
    return 0;
}
int32_t OnSubscription(OptrinetHandle h, char *, int32_t length, void *user) {
    g_seen.Note(g_seen.subscription);
    if (length % 89 == 0)
        Optrinet_DeleteFaceMonitorCallBack(h, OnSubscription, user);
    return 0;
}
int32_t OnFaceImage(OptrinetHandle, char *, int32_t, char *, char *, void *) {
    g_seen.Note(g_seen.faceImages);
    return 0;
}
int32_t OnList(OptrinetHandle, char *, int32_t, char *, void *) {
    g_seen.Note(g_seen.lists);
    return 0;
}
void OnPosition(OptrinetHandle download, int32_t, int32_t position, void *) {
    g_seen.Note(g_seen.positions);
    // Below the end (-1) and the full disk (-2): a next file that failed, told from the
    // download's move; every other one is stopped from here.
    if (position < -2 && g_seen.nextFileFailures++ % 2 == 0)
        Optrinet_StopGetFile(download);
}
int32_t OnDownloaded(OptrinetHandle, int32_t, unsigned char *, int32_t, void *) {
    g_seen.Note(g_seen.downloaded);
    return 1;
}
int32_t OnAlarm(OptrinetHandle, char *, int32_t, void *) {
    g_seen.Note(g_seen.alarms);
    return 0;
}
void OnDisconnect(OptrinetHandle, char *, int32_t, void *) {
    g_seen.Note(g_seen.disconnects);
}

template <typename F> OptrinetSubscriptionCallback Cb(F f) {
    return reinterpret_cast<OptrinetSubscriptionCallback>(reinterpret_cast<void (*)()>(f));
}

// The five subscription kinds and their exports.
struct Kind {
    OptrinetHandle (*start)(OptrinetHandle device, int32_t channel);
    uint8_t (*stop)(OptrinetHandle);
    uint8_t (*add)(OptrinetHandle, OptrinetSubscriptionCallback, void *);
    uint8_t (*remove)(OptrinetHandle, OptrinetSubscriptionCallback, void *);
    OptrinetSubscriptionCallback callback;
};
OptrinetHandle StartMonitor(OptrinetHandle device, int32_t channel) {
    return Optrinet_StartReceiveFaceMonitor(device, channel, nullptr);
}
const Kind kKinds[] = {
    {Optrinet_StartReceiveCarLicensePlateImageFile, Optrinet_StopReceiveCarLicensePlateImageFile,
     Optrinet_SetCarLicensePlateImageDataCallBack, Optrinet_DeleteCarLicensePlateImageDataCallBack,
     OnSubscription},
    {Optrinet_StartReceiveFaceImageFile, Optrinet_StopReceiveFaceImageFile, Optrinet_SetFaceImageDataCallBack,
     Optrinet_DeleteFaceImageDataCallBack, Cb(OnFaceImage)},
    {Optrinet_StartReceiveFaceCompareResult, Optrinet_StopReceiveFaceCompareResult,
     Optrinet_SetFaceCompareResultCallBack, Optrinet_DeleteFaceCompareResultCallBack, OnSubscription},
    {Optrinet_StartSendBlackAndWhiteList, Optrinet_StopSendBlackAndWhiteList,
     Optrinet_SetBlackAndWhiteListCallBack, Optrinet_DeleteBlackAndWhiteListCallBack, Cb(OnList)},
    {StartMonitor, Optrinet_StopReceiveFaceMonitor, Optrinet_SetFaceMonitorCallBack,
     Optrinet_DeleteFaceMonitorCallBack, OnSubscription},
};
constexpr int kKindCount = int(sizeof kKinds / sizeof kKinds[0]);

// Handles shared by the threads: any thread may use or end any of them, stale or not.
class Pool {
public:
    void Put(OptrinetHandle h) {
        if (h <= 0)
            return;
        std::lock_guard<std::mutex> l(lock_);
        if (handles_.size() < 16)
            handles_.push_back(h);
    }
    // A handle (taken out when take), or 0.
    OptrinetHandle Pick(std::mt19937 &random, bool take) {
        std::lock_guard<std::mutex> l(lock_);
        if (handles_.empty())
            return 0;
        const size_t i = random() % handles_.size();
        const OptrinetHandle h = handles_[i];
        if (take)
            handles_.erase(handles_.begin() + long(i));
        return h;
    }
    std::vector<OptrinetHandle> TakeAll() {
        std::lock_guard<std::mutex> l(lock_);
        return std::move(handles_);
    }

private:
    std::mutex lock_;
    std::vector<OptrinetHandle> handles_;
};

OptrinetFileRecord FileRecord(int channel) {
    OptrinetFileRecord r{};
    r.channel = channel;
    r.sizeKb = 100;
    std::snprintf(r.fileName, sizeof r.fileName, "/idea0/2026-01-01/00%d/00.00.00-00.01.00[R][@1][0].h264",
                  channel);
    r.begin = SDK_SYSTEM_TIME{2026, 1, 1, 0, 0, 0, 0, 0};
    r.end = SDK_SYSTEM_TIME{2026, 1, 1, 0, 1, 0, 0, 0};
    return r;
}

class RandomCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        OptrinetSettings().Reset();
        OptrinetSettings().openWaitMs = uint32_t(Scaled(600));
        OptrinetSettings().controlSlotWaitMs = uint32_t(Scaled(1500));
        OptrinetSettings().liveStartWaitMs = uint32_t(Scaled(600));
        OptrinetSettings().liveStopWaitMs = uint32_t(Scaled(200));
        OptrinetSettings().ptzRepeatMs = 50;
        OptrinetSettings().subscriptionStartWaitMs = uint32_t(Scaled(600));
        OptrinetSettings().subscriptionStopWaitMs = uint32_t(Scaled(200));
        OptrinetSettings().playbackByNameWaitMs = uint32_t(Scaled(600));
        OptrinetSettings().playbackStartWaitMs = uint32_t(Scaled(600));
        OptrinetSettings().playbackStopWaitMs = uint32_t(Scaled(200));
        OptrinetSettings().fileSearchWaitMs = uint32_t(Scaled(600));
        OptrinetSettings().systemInfoWaitMs = uint32_t(Scaled(1000));
        ASSERT_TRUE(device.ok());
        device.Ok("key " + std::string(OptrinetSettings().ScramblerKey()));
        device.Ok("password " + Hex("pw"));
        device.Ok("files 0 4");
        clip = "/tmp/optrinet_random_" + std::to_string(getpid()) + ".h264";
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -frames:v 30 "
                               "-c:v libx264 -preset ultrafast -g 10 -f h264 '" +
                               clip + "'")
                                  .c_str()),
                  0);
        picture = clip + ".jpg";
        ASSERT_EQ(
            std::system(
                ("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48 -frames:v 1 '" + picture + "'").c_str()),
            0);
        // Every open subscription, play and download gets its kind of data all along,
        // and every alarm channel its alarms, whoever opened it.
        device.Ok("chatter 10 " + clip + " " + picture);
    }
    void TearDown() override {
        OptrinetSettings().Reset();
        std::remove(clip.c_str());
        std::remove((clip + ".sent").c_str());
        std::remove(picture.c_str());
        for (int i = 0; i < 4; ++i)
            std::remove(Local(i).c_str());
    }
    std::string Local(int i) const {
        return "/tmp/optrinet_random_" + std::to_string(getpid()) + "_" + std::to_string(i);
    }

    // One random call of a worker.
    void Call(std::mt19937 &random, int worker) {
        const int pick = int(random() % 100);
        const int32_t channel = int32_t(random() % 2);
        if (pick < 6) { // login, at most four sessions in the pool at once
            int32_t error = 0;
            if (devices.Pick(random, false) == 0 || random() % 4 == 0)
                devices.Put(Optrinet_Login("127.0.0.1", device.port(), "admin", "pw", nullptr, &error, 0));
        } else if (pick < 10) {
            Optrinet_Logout(devices.Pick(random, true));
        } else if (pick < 20) {
            const int32_t info[4] = {channel, int32_t(random() % 2), 0, 0};
            const OptrinetHandle play = Optrinet_RealPlay(devices.Pick(random, false), info);
            plays.Put(play);
            if (play > 0) {
                Optrinet_SetRealDataCallBack(play, OnRaw, nullptr);
                if (random() % 2)
                    Optrinet_SetRealDataCallBack_V2(play, OnFrame, nullptr);
            }
        } else if (pick < 26) {
            Optrinet_StopRealPlay(plays.Pick(random, true));
        } else if (pick < 30) {
            const OptrinetHandle play = plays.Pick(random, false);
            switch (random() % 4) {
            case 0:
                Optrinet_SetRealDataCallBack(play, OnRaw, nullptr);
                break;
            case 1:
                Optrinet_DelRealDataCallBack(play, OnRaw, nullptr);
                break;
            case 2:
                Optrinet_DelRealDataCallBack_V2(play, OnFrame, nullptr);
                break;
            default:
                Optrinet_PauseRealPlay(play, uint8_t(random() % 2));
                break;
            }
        } else if (pick < 48) {
            const int k = int(random() % kKindCount);
            const OptrinetHandle h = kKinds[k].start(devices.Pick(random, false), channel);
            subscriptions[k].Put(h);
            if (h > 0)
                kKinds[k].add(h, kKinds[k].callback, nullptr);
        } else if (pick < 60) {
            const int k = int(random() % kKindCount);
            kKinds[k].stop(subscriptions[k].Pick(random, true));
        } else if (pick < 64) {
            const int k = int(random() % kKindCount);
            const OptrinetHandle h = subscriptions[k].Pick(random, false);
            if (random() % 2)
                kKinds[k].add(h, kKinds[k].callback, nullptr);
            else
                kKinds[k].remove(h, kKinds[k].callback, nullptr);
        } else if (pick < 68) {
            const OptrinetHandle d = devices.Pick(random, false);
            if (random() % 2)
                Optrinet_SetupAlarmChan(d);
            else
                Optrinet_CloseAlarmChan(d);
        } else if (pick < 76) {
            OptrinetHandle download = 0;
            if (random() % 2) {
                OptrinetFileRecord record = FileRecord(channel);
                download =
                    Optrinet_GetFileByName(devices.Pick(random, false), &record, Local(worker).c_str(),
                                           OnPosition, nullptr, reinterpret_cast<void *>(OnDownloaded));
            } else {
                // The device's four files of channel 0, one after the other.
                FindFileCondition range{};
                const int32_t begin[6] = {2026, 1, 1, 0, 0, 0}, end[6] = {2026, 1, 1, 0, 5, 0};
                std::memcpy(range.begin, begin, sizeof begin);
                std::memcpy(range.end, end, sizeof end);
                download = Optrinet_GetFileByTime(devices.Pick(random, false), &range, nullptr, 0, OnPosition,
                                                  0, reinterpret_cast<void *>(OnDownloaded));
            }
            downloads.Put(download);
            Optrinet_GetDownloadPos(download);
        } else if (pick < 80) {
            Optrinet_StopGetFile(downloads.Pick(random, true));
        } else if (pick < 92) {
            // Configuration: the record settings of one channel, the system time, the work state.
            static const struct {
                int32_t command, channel, size;
            } kConfigs[] = {{43, 0, 1360}, {65, -1, 32}, {75, -1, 276}};
            const auto &c = kConfigs[random() % 3];
            std::vector<char> buffer(size_t(c.size), '\0');
            uint32_t got = 0;
            const OptrinetHandle d = devices.Pick(random, false);
            if (random() % 3)
                Optrinet_GetDevConfig(d, c.command, c.channel, buffer.data(), c.size, &got, Scaled(500));
            else
                Optrinet_SetDevConfig(d, c.command, c.channel, buffer.data(), c.size, Scaled(500));
        } else if (pick < 97) {
            Optrinet_PTZControl(devices.Pick(random, false), channel, int32_t(random() % 16),
                                uint8_t(random() % 2), 4);
        } else if (random() % 3 == 0) {
            // A clean-up and a new start while the other threads go on calling; one
            // pair at a time, as the host's owner of the library would, so the start
            // count stays at one.
            std::lock_guard<std::mutex> l(lifeLock);
            Optrinet_Cleanup();
            Optrinet_Init(OnDisconnect, nullptr, 0);
            Optrinet_SetDVRMessCallBack(OnAlarm, nullptr);
        }
    }

    // The device's side: video on the newest live claim, events on the subscriptions',
    // and now and then a refusal of the playback requests.
    void Push(std::mt19937 &random) {
        const std::string channel = std::to_string(random() % 2);
        switch (random() % 9) {
        case 0:
            device.Cmd("stream 1413 1412 " + channel + " " + clip + " " + std::to_string(random() % 100) +
                       " " + clip + ".sent");
            break;
        case 1:
            device.Cmd("facemonitor " + channel + " 10,20,30,0,0,0,5 300");
            break;
        case 2:
            device.Cmd("push 2200 2204 " + channel + " 0 0 " + Hex(std::string(64 + random() % 64, 'p')) +
                       " raw");
            break;
        case 3:
            device.Cmd("push main 1504 0 0 0 " +
                       Hex(R"({"AlarmInfo":{"Channel":1,"Event":"VideoMotion","Status":"Start"},)"
                           R"("Name":"AlarmInfo","SessionID":"0x00000012"})"));
            break;
        case 4:
            device.Cmd("send 1424 1426 " + channel + " " + clip + " " + std::to_string(random() % 100) +
                       " -");
            break;
        case 5:
            device.Cmd("facepic " + channel + " " + picture + " 256 500");
            break;
        case 6:
            device.Cmd("facecompare " + channel + " " + picture + " - 700 -");
            break;
        case 7:
            // Now and then the device refuses playbacks and downloads (the next files of
            // downloads by time among them) for a while.
            device.Cmd(random() % 3 ? "playret 100" : "playret 103");
            break;
        default:
            device.Cmd("listanswer 2125 " + channel + " " +
                       Hex(std::string("\x02", 1) + std::string(127, '\0')) + " - 64");
            break;
        }
    }

    PyPeer device{{}, "optrinet_device.py"};
    std::mutex lifeLock;
    std::string clip, picture;
    Pool devices, plays, downloads;
    Pool subscriptions[kKindCount];
};

TEST_F(RandomCallsTest, SeededCallsFromSeveralThreadsLeaveNothingBehind) {
    const unsigned seed = unsigned(EnvInt("VELMORAN_RANDOM_SEED", 111));
    const int seconds = EnvInt("VELMORAN_RANDOM_SECONDS", 4);
    constexpr int kWorkers = 4;
    RecordProperty("seed", int(seed));
    std::printf("random calls: seed %u, %d s, %d threads\n", seed, seconds, kWorkers);

    // A start and a clean-up first, so that what any first start leaves for the
    // process (the sanitizers' own threads) is in the counts before.
    ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
    ASSERT_EQ(Optrinet_Cleanup(), 1);
    const size_t threadsBefore = ThreadCount();
    const size_t descriptorsBefore = Entries("/proc/self/fd");
    const long residentBefore = ResidentKb();
    const struct mallinfo2 heapBefore = mallinfo2();
    g_seen.closed = false;
    ASSERT_EQ(Optrinet_Init(OnDisconnect, nullptr, 0), 1);
    Optrinet_SetDVRMessCallBack(OnAlarm, nullptr);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::atomic<int64_t> calls{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            std::mt19937 random(seed * 7919u + unsigned(w));
            while (std::chrono::steady_clock::now() < deadline) {
                Call(random, w);
                ++calls;
            }
        });
    std::thread pusher([&] {
        std::mt19937 random(seed);
        while (std::chrono::steady_clock::now() < deadline) {
            Push(random);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Every call is bounded by its waits: the threads end soon after the deadline.
    for (std::thread &t : workers)
        t.join();
    pusher.join();

    // Everything stopped and logged out, then the library cleaned up.
    for (int k = 0; k < kKindCount; ++k)
        for (OptrinetHandle h : subscriptions[k].TakeAll())
            kKinds[k].stop(h);
    for (OptrinetHandle h : plays.TakeAll())
        Optrinet_StopRealPlay(h);
    for (OptrinetHandle h : downloads.TakeAll())
        Optrinet_StopGetFile(h);
    for (OptrinetHandle h : devices.TakeAll())
        Optrinet_Logout(h);
    EXPECT_EQ(Optrinet_Cleanup(), 1);
    g_seen.closed = true;
    std::printf("random calls: %lld calls; callbacks: %lld raw, %lld frames, %lld subscription, %lld face "
                "pictures, %lld lists, %lld download positions, %lld downloaded blocks, %lld alarms, %lld "
                "next files failed\n",
                (long long)calls.load(), (long long)g_seen.raw.load(), (long long)g_seen.frames.load(),
                (long long)g_seen.subscription.load(), (long long)g_seen.faceImages.load(),
                (long long)g_seen.lists.load(), (long long)g_seen.positions.load(),
                (long long)g_seen.downloaded.load(), (long long)g_seen.alarms.load(),
                (long long)g_seen.nextFileFailures.load());
    // How much data reached the callbacks depends on the machine's load: only told.
    EXPECT_GT(calls.load(), 20);

    // The clean-up joined every thread of the library and closed every connection:
    // the device sees them all end, and nothing was called back meanwhile.
    bool closed = false;
    for (int i = 0; i < Scaled(2000) && !closed; ++i) {
        closed = device.Ok("conns").at(1) == "0";
        if (!closed)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(closed) << "the device still has connections of the library";
    const auto chatted = device.Ok("chatted");
    std::printf("random calls: the device sent %s events in %s rounds\n", chatted.at(1).c_str(),
                chatted.at(0).c_str());
    EXPECT_EQ(g_seen.afterClose.load(), 0) << "callbacks after the clean-up returned";
#if defined(__SANITIZE_ADDRESS__)
    // Nothing the library took is lost: what it still holds, it can still reach.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory lost after the clean-up";
#endif
    EXPECT_EQ(ThreadCountSettled(threadsBefore, Scaled(200)), threadsBefore) << ThreadNames();
    EXPECT_EQ(Entries("/proc/self/fd"), descriptorsBefore) << OpenFiles();

    // What the library took it gives back: nothing kept in use, and no memory kept by
    // the heap for the large buffers of the connections (the resident size also holds
    // the thread stacks the C library keeps for reuse; the sanitizers keep memory of
    // their own).
    const long resident = ResidentKb();
    const struct mallinfo2 heap = mallinfo2();
    std::printf("random calls: resident %ld kB before, %ld kB after the clean-up; heap in use %zu kB before, "
                "%zu kB after\n",
                residentBefore, resident, heapBefore.uordblks / 1024, heap.uordblks / 1024);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(heap.uordblks, heapBefore.uordblks + (size_t(2) << 20))
        << "heap still in use after the clean-up";
    EXPECT_LT(resident, residentBefore + 32 * 1024) << "kilobytes kept after the clean-up";
#endif
}

} // namespace
