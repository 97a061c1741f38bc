// The sound callbacks (the caller's audio decode and play callbacks of a stream, the talk
// and level callbacks of a talk) against exports on other threads: while a callback waits
// for another thread, that thread's exports on the same instance answer at once, and a
// stop of the sound waits for the callback and is followed by no other call. A hang ends
// the program with the case's name.
#include "ZVPlay.h"

#include "../test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

enum class Sound { Play, Decode, Talk, Level };

const char *name(Sound k) {
    static const char *const names[] = {"the audio play callback", "the audio decode callback",
                                        "the talk callback", "the level callback"};
    return names[int(k)];
}

bool isTalk(Sound k) {
    return k == Sound::Talk || k == Sound::Level;
}

// One instance whose callback of one kind, on its first call, has another thread run a
// list of exports on the instance and waits for their answers; on a later call, when told
// to, it waits until the test lets it go.
struct SoundCase {
    Sound kind = Sound::Play;
    ZVPlayHandle h = nullptr;
    ZVPlayManyCallbacks many{};

    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    bool go = false, exportsDone = false, answeredInTime = false, firstReturned = false;
    std::string slowest;
    long slowestMs = 0;
    std::vector<std::string> wrong;
    bool holdNext = false, held = false, release = false;

    void onCall() {
        std::unique_lock<std::mutex> lock(m);
        const int call = ++calls;
        if (call == 1) {
            go = true;
            cv.notify_all();
            answeredInTime = cv.wait_for(lock, std::chrono::seconds(5 * zvtest::timeFactor()),
                                         [this] { return exportsDone; });
            firstReturned = true;
            cv.notify_all();
        } else if (holdNext) {
            holdNext = false;
            held = true;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(20 * zvtest::timeFactor()), [this] { return release; });
        }
    }
};

int onPlay(const void *, void *user) {
    static_cast<SoundCase *>(user)->onCall();
    return 0; // played by the caller
}
// Silence of as many samples as the block has bytes.
int onDecode(const void *input, void *output, void *user) {
    const auto *in = static_cast<const uint8_t *>(input);
    auto *out = static_cast<uint8_t *>(output);
    const uint32_t n = zvtest::get32(in + 44);
    std::vector<uint8_t> count(4);
    zvtest::put32(count, 0, 2 * n);
    std::copy(count.begin(), count.end(), out + 44);
    std::fill(out + 48, out + 48 + 2 * n, uint8_t(0));
    static_cast<SoundCase *>(user)->onCall();
    return 0;
}
void onTalk(int, const void *, void *user) {
    auto *c = static_cast<SoundCase *>(user);
    if (c->kind == Sound::Talk)
        c->onCall();
}
void onLevel(int, int, void *user) {
    auto *c = static_cast<SoundCase *>(user);
    if (c->kind == Sound::Level)
        c->onCall();
}
void onPicture(const void *, void *) {}

void registerCallbacks(SoundCase &c) {
    if (isTalk(c.kind)) {
        ZVPlayRegisterSetDualCallback(c.h, onTalk, &c);
        ZVPlayRegisterSetAudioDbCallback(c.h, onLevel, &c);
        return;
    }
    c.many.user = &c;
    c.many.audioPlay = c.kind == Sound::Play ? onPlay : nullptr;
    c.many.audioDecode = c.kind == Sound::Decode ? onDecode : nullptr;
    ZVPlayRegisterManyCallbacks(c.h, &c.many);
}

// The exports the other thread runs while the callback waits, each with what it answers.
void runExports(SoundCase &c) {
    const std::vector<std::pair<const char *, std::function<bool()>>> exports = {
        {"ZVPlaySetPlayVolume_s", [&] { return ZVPlaySetPlayVolume_s(c.h, 40) == 0; }},
        {"ZVPlayGetPlayVolume_s", [&] { return ZVPlayGetPlayVolume_s(c.h) >= 0; }},
        {"ZVPlaySetMute_s", [&] { return ZVPlaySetMute_s(c.h, 0) == 0; }},
        {"ZVPlayGetMute_s", [&] { return ZVPlayGetMute_s(c.h) == 0; }},
        {"the callbacks registered again", [&] { return registerCallbacks(c), true; }},
    };
    for (const auto &e : exports) {
        const auto start = Clock::now();
        const bool right = e.second();
        const long ms =
            long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        std::lock_guard<std::mutex> lock(c.m);
        if (!right)
            c.wrong.push_back(e.first);
        if (ms > c.slowestMs) {
            c.slowestMs = ms;
            c.slowest = e.first;
        }
    }
}

// Sound for the callback of the case: A-law frames for a stream (each 1920 bytes of sound,
// what the first playback waits for), PCM for a talk (two chunks make a talk frame).
void feed(SoundCase &c, int count) {
    for (int i = 0; i < count; ++i) {
        if (isTalk(c.kind)) {
            const std::vector<uint8_t> pcm(1920, 0);
            ZVPlaySendDualTalkData(c.h, pcm.data(), int(pcm.size()));
        } else {
            const auto f =
                zvtest::audioFrame(1, std::vector<uint8_t>(960, 0xD5), {8000, 1, 16, 960}, uint32_t(i));
            ZVPlayInputNetFrame(c.h, f.data(), zvtest::frameSize(f));
        }
    }
}

} // namespace

TEST(ZVPlaySoundCallbacks, ExportsOnAnotherThreadAnswerWhileACallbackWaitsAndAStopWaitsForIt) {
    ASSERT_EQ(ZVPlayInitPlayLib(4, 0, zvtest::standInDir().c_str()), 0);
    for (Sound kind : {Sound::Play, Sound::Decode, Sound::Talk, Sound::Level}) {
        SCOPED_TRACE(name(kind));
        zvtest::Watchdog watchdog(name(kind));
        SoundCase c;
        c.kind = kind;
        if (isTalk(kind)) {
            c.h = ZVPlayCreatePlayInstance(ZVPLAY_DUAL_TALK);
            ASSERT_NE(c.h, nullptr);
            ZVPlayDualTalkParam param{};
            param.sampleRate = 8000;
            param.bitsPerSample = 16;
            param.format = 1;
            param.externalCapture = 1;
            param.duplex = 1;
            ASSERT_EQ(ZVPlayStartDualTalk_V1(c.h, &param), 0);
            registerCallbacks(c);
        } else {
            c.h = ZVPlayCreatePlayInstance(ZVPLAY_NET_STREAM);
            ASSERT_NE(c.h, nullptr);
            registerCallbacks(c);
            // A picture callback is an output: frames are taken for decoding without a window.
            ZVPlayPictureCallbackParam picture{};
            picture.callback = reinterpret_cast<void *>(&onPicture);
            ASSERT_EQ(ZVPlayRegisterPictureCallback(c.h, &picture), 0);
            ASSERT_EQ(ZVPlayOpenSound(c.h), 0);
            ASSERT_EQ(ZVPlayStartPlay(c.h), 0);
        }

        std::thread other([&] {
            {
                std::unique_lock<std::mutex> lock(c.m);
                if (!c.cv.wait_for(lock, std::chrono::seconds(20 * zvtest::timeFactor()),
                                   [&] { return c.go; }))
                    return;
            }
            runExports(c);
            std::lock_guard<std::mutex> lock(c.m);
            c.exportsDone = true;
            c.cv.notify_all();
        });
        feed(c, 1);
        {
            std::unique_lock<std::mutex> lock(c.m);
            ASSERT_TRUE(c.cv.wait_for(lock, std::chrono::seconds(20 * zvtest::timeFactor()), [&] {
                return c.go;
            })) << "the callback never ran";
        }
        other.join();
        {
            std::unique_lock<std::mutex> lock(c.m);
            c.cv.wait(lock, [&] { return c.firstReturned; });
            EXPECT_TRUE(c.answeredInTime) << "the callback waited in vain for the other thread's exports";
            EXPECT_LT(c.slowestMs, 1000) << c.slowest << " waited for the callback";
            EXPECT_TRUE(c.wrong.empty()) << c.wrong.front() << " answered wrong";
            c.holdNext = true;
        }

        // A stop of the sound on another thread waits for a callback under way; none follows.
        feed(c, 3);
        bool held;
        {
            std::unique_lock<std::mutex> lock(c.m);
            held =
                c.cv.wait_for(lock, std::chrono::seconds(20 * zvtest::timeFactor()), [&] { return c.held; });
            if (!held) {
                c.release = true;
                c.cv.notify_all();
            }
        }
        ASSERT_TRUE(held) << "no later call of the callback";
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            if (isTalk(kind))
                ZVPlayStopDualTalk(c.h);
            else
                ZVPlayCloseSound(c.h);
            stopped = true;
            c.cv.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(c.m);
            EXPECT_FALSE(c.cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return stopped.load(); }))
                << "the stop returned while the callback still ran";
            c.release = true;
            c.cv.notify_all();
        }
        stopper.join();
        int atStop;
        {
            std::lock_guard<std::mutex> lock(c.m);
            atStop = c.calls;
        }
        feed(c, 3);
        ZVPlayStopPlay(c.h);
        EXPECT_EQ(ZVPlayDestroyPlayInstance(c.h), 0);
        std::lock_guard<std::mutex> lock(c.m);
        EXPECT_EQ(c.calls, atStop) << "a callback after the stop returned";
    }
    ZVPlayDeinitPlayLib();
}
