// The sound callbacks (the caller's audio decode and play callbacks of a stream, the talk
// and level callbacks of a talk) against exports on other threads: while a callback waits
// for another thread, that thread's exports on the same instance answer at once, and a
// stop of the sound waits for the callback and is followed by no other call. A hang ends
// the program with the case's name.
#include "ZVPlay.h"

#include "../test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// One instance whose callback of one kind reports to the probe.
struct SoundCase {
    Sound kind = Sound::Play;
    ZVPlayHandle h = nullptr;
    ZVPlayManyCallbacks many{};
    zvtest::CallbackProbe probe;
};

int onPlay(const void *, void *user) {
    static_cast<SoundCase *>(user)->probe.onCall();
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
    static_cast<SoundCase *>(user)->probe.onCall();
    return 0;
}
void onTalk(int, const void *, void *user) {
    auto *c = static_cast<SoundCase *>(user);
    if (c->kind == Sound::Talk)
        c->probe.onCall();
}
void onLevel(int, int, void *user) {
    auto *c = static_cast<SoundCase *>(user);
    if (c->kind == Sound::Level)
        c->probe.onCall();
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
std::vector<zvtest::CallbackProbe::Export> exportsOf(SoundCase &c) {
    ZVPlayHandle h = c.h;
    return {
        {"ZVPlaySetPlayVolume_s", [h] { return ZVPlaySetPlayVolume_s(h, 40) == 0; }},
        {"ZVPlayGetPlayVolume_s", [h] { return ZVPlayGetPlayVolume_s(h) >= 0; }},
        {"ZVPlaySetMute_s", [h] { return ZVPlaySetMute_s(h, 0) == 0; }},
        {"ZVPlayGetMute_s", [h] { return ZVPlayGetMute_s(h) == 0; }},
        {"the callbacks registered again", [&c] { return registerCallbacks(c), true; }},
    };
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

        c.probe.setExports(exportsOf(c));
        feed(c, 1);
        const std::string faults = c.probe.firstFaults();
        EXPECT_EQ(faults, "");
        const bool ran = c.probe.calls() > 0;

        // A stop of the sound on another thread waits for a callback under way; none follows.
        c.probe.holdNext();
        if (ran)
            feed(c, 3);
        const bool held = ran && c.probe.held();
        EXPECT_TRUE(held) << "no later call of the callback";
        const auto stop = [&] {
            if (isTalk(kind))
                ZVPlayStopDualTalk(c.h);
            else
                ZVPlayCloseSound(c.h);
        };
        int atStop = 0;
        if (held) {
            EXPECT_TRUE(c.probe.stopWaitsForTheHeldCall(stop, atStop))
                << "the stop returned while the callback still ran";
        } else {
            stop();
            atStop = c.probe.calls();
        }
        feed(c, 3);
        ZVPlayStopPlay(c.h);
        EXPECT_EQ(ZVPlayDestroyPlayInstance(c.h), 0);
        EXPECT_EQ(c.probe.calls(), atStop) << "a callback after the stop returned";
    }
    ZVPlayDeinitPlayLib();
}
