// The wave devices against a PulseAudio server this test starts in a folder of its own:
// playback goes to a null sink and is recorded from its monitor with parec; capture
// reads the monitor while paplay feeds the sink.
#include "audio/audio_device_set.h"
#include "audio/wave_audio.h"
#include "platform/tests/child_run.h"
#include "pulse_server.h"
#include "test_util.h"
#include "wait_until.h"

#include "g711.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

// The null-terminated environment of this process, copied for the child in WaveDevicesExit.
extern char **environ;

using namespace std::chrono_literals;
using testsupport::wait_until;

namespace {

// Registered during static initialisation, so the server is set up before the first test runs.
// GoogleTest owns and deletes the object; the pointer is kept for the child test, which stops the
// server itself.
auto *const pulse =
    static_cast<zvtest::PulseServer *>(::testing::AddGlobalTestEnvironment(new zvtest::PulseServer));
using zvtest::Background;
using zvtest::PulseServer;

// Raw 16-bit mono sound at 8 kHz: 2 seconds give 16000 samples, or 32000 bytes.
std::vector<uint8_t> tonePcm(const zvtest::TempDir &dir, double seconds, int hz) {
    zvtest::run("ffmpeg -v error -y -f lavfi -i \"sine=frequency=" + std::to_string(hz) +
                ":sample_rate=8000,volume=4\" -t " + std::to_string(seconds) + " -f s16le -ac 1 " +
                dir.path("tone.s16"));
    return zvtest::readFile(dir.path("tone.s16"));
}

// Best normalised correlation of ref inside rec, and the amplitude ratio there.
void match(const std::vector<int16_t> &rec, const std::vector<int16_t> &ref, double &best, double &ratio) {
    best = 0;
    ratio = 0;
    // At most 4000 samples, half a second at 8 kHz, are compared at each offset. A recording
    // shorter than that leaves both results at 0, which fails the caller's check.
    const size_t n = std::min<size_t>(ref.size(), 4000);
    for (size_t off = 0; off + n <= rec.size(); ++off) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i < n; ++i) {
            xy += double(rec[off + i]) * ref[i];
            xx += double(rec[off + i]) * rec[off + i];
            yy += double(ref[i]) * ref[i];
        }
        // A silent window has no defined correlation; the division would be 0 / 0.
        if (xx == 0 || yy == 0)
            continue;
        // Dividing by both energies makes the score independent of loudness, so a quieter copy
        // still scores near 1 and the loudness shows up in ratio alone.
        const double c = xy / std::sqrt(xx * yy);
        if (c > best) {
            best = c;
            ratio = std::sqrt(xx / yy);
        }
    }
}

} // namespace

TEST(WaveDevices, PlaybackReachesTheSinkAsTheDecodedPcm) {
    NEED_PULSE();
    zvtest::TempDir dir;
    const auto pcm = tonePcm(dir, 2.0, 440);
    std::vector<int16_t> samples = zvtest::samplesOf(pcm);
    std::vector<uint8_t> alaw(samples.size());
    recordfile::G711Encode(recordfile::kG711ALaw, samples.data(), pcm.size(), alaw.data());
    // The reference takes the same A-law round trip as the sound sent to the player, so the coding
    // loss does not count as a difference.
    std::vector<int16_t> ref(alaw.size());
    recordfile::G711Decode(recordfile::kG711ALaw, alaw.data(), alaw.size(), ref.data());

    Background rec(
        dir,
        "parec --device=zvsink.monitor --format=s16le --rate=8000 --channels=1 --raw --latency-msec=20 > " +
            dir.path("rec.raw"));
    // Playback starts only once the recorder is attached to the monitor; otherwise the start of
    // the tone could be lost.
    ASSERT_TRUE(wait_until([] { return zvtest::hasStream("source-outputs", "parec"); }, 10s));
    // Nearly all of it arrives: the ring buffers are not written over before they play.
    const auto loudSamples = [&] {
        // The file is read anew on each poll, as parec is still writing it.
        size_t loud = 0;
        for (int16_t s : zvtest::samplesOf(zvtest::readFile(dir.path("rec.raw"))))
            loud += std::abs(int(s)) > 500;
        return loud;
    };
    // 80 percent of the reference, 12800 of 16000 samples. The margin covers the samples of a sine
    // that lie near zero and never count as loud.
    const size_t wantLoud = ref.size() * 8 / 10;
    {
        AudioDeviceSet set(false);
        EXPECT_EQ(set.SetVolume(100), 0);
        // 320 A-law bytes are 40 ms, so the tone goes out as 50 frames. Each holds two blocks of
        // 160 bytes, and the 164 counts the 4 bytes in front of a block.
        for (size_t at = 0; at + 320 <= alaw.size(); at += 320) {
            const std::vector<uint8_t> part(alaw.begin() + long(at), alaw.begin() + long(at + 320));
            const auto frame = zvtest::audioFrame(1, zvtest::voiceBlocks(part, 160), {8000, 1, 16, 164});
            ASSERT_EQ(set.PlayFrame(frame.data(), size_t(zvtest::frameSize(frame))), 0);
        }
        auto *player = dynamic_cast<WaveAudioPlay *>(set.player());
        ASSERT_NE(player, nullptr);
        EXPECT_TRUE(player->isOpen());
        // Volume 100 becomes 100 * 655 = 65500 = 0xFFDC, held in both halves of the word.
        EXPECT_EQ(player->deviceVolume(), 0xFFDCFFDCu);
        // The queued second and a half plays out, in its own time.
        wait_until([&] { return loudSamples() > wantLoud; }, 10s);
    }
    rec.stop();
    const auto recorded = zvtest::samplesOf(zvtest::readFile(dir.path("rec.raw")));
    ASSERT_GT(recorded.size(), 8000u);
    double best = 0, ratio = 0;
    // Half a second from the middle of the tone, away from its start; it needs at least 8000
    // reference samples.
    const std::vector<int16_t> head(ref.begin() + 4000, ref.begin() + 8000);
    match(recorded, head, best, ratio);
    EXPECT_GT(best, 0.99);
    // The volume word is 65500 of 65535, about 0.9995, so the recorded tone should be almost as
    // loud as the reference.
    EXPECT_NEAR(ratio, 65500.0 / 65535.0, 0.02);
    EXPECT_GT(loudSamples(), wantLoud);
}

TEST(WaveDevices, VolumeWordAndMuteOnAnOpenDevice) {
    NEED_PULSE();
    WaveAudioPlay player;
    auto frame = zvtest::audioFrame(1, std::vector<uint8_t>(1000, 0xD5), {8000, 1, 16, 1000});
    // The player is driven directly here, without an AudioDeviceSet, so the test holds the object
    // lock itself around all the calls.
    std::lock_guard<std::mutex> lock(player.objectLock());
    ASSERT_EQ(player.DecodeAndPlay(frame.data(), size_t(zvtest::frameSize(frame))), 0);
    ASSERT_TRUE(player.isOpen());
    EXPECT_EQ(player.SetVolume(100), 0);
    EXPECT_EQ(player.deviceVolume(), 0xFFDCFFDCu);
    EXPECT_EQ(player.SetMute(true), 0);
    // Mute zeroes only the device's word. The set volume stays at 100 and comes back when the mute
    // is lifted.
    EXPECT_EQ(player.deviceVolume(), 0u);
    EXPECT_EQ(player.GetVolume(), 100);
    EXPECT_EQ(player.SetMute(false), 0);
    EXPECT_EQ(player.deviceVolume(), 0xFFDCFFDCu);
    EXPECT_EQ(player.SetVolume(50), 0);
    // 50 * 655 = 32750 = 0x7FEE in each half.
    EXPECT_EQ(player.deviceVolume(), (50u * 655) | ((50u * 655) << 16));
    EXPECT_EQ(player.Close(), 0);
    EXPECT_FALSE(player.isOpen());
}

namespace {
// Collects what the recorder reports. The mutex guards both lists, and each frame is copied, so
// nothing points into the recorder's buffer after the callback returns.
struct Captured {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> levels;
    static void onFrame(int size, const void *frame, void *user) {
        auto *c = static_cast<Captured *>(user);
        const auto *p = static_cast<const uint8_t *>(frame);
        std::lock_guard<std::mutex> lock(c->mutex);
        c->frames.emplace_back(p, p + size);
    }
    static void onLevel(int level, int, void *user) {
        auto *c = static_cast<Captured *>(user);
        std::lock_guard<std::mutex> lock(c->mutex);
        c->levels.push_back(level);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }
};
} // namespace

TEST(WaveDevices, MicrophoneCaptureIsEncodedIntoTalkFrames) {
    NEED_PULSE();
    zvtest::TempDir dir;
    zvtest::run(
        "ffmpeg -v error -y -f lavfi -i \"sine=frequency=500:sample_rate=8000,volume=4\" -t 6 -ac 1 " +
        dir.path("tone.wav"));
    Background feed(dir, "paplay --device=zvsink " + dir.path("tone.wav") + " >/dev/null");
    // Capture starts only once the tone is playing into the sink whose monitor is recorded.
    ASSERT_TRUE(wait_until([] { return zvtest::hasStream("sink-inputs", "paplay"); }, 10s));
    AudioDeviceSet set(true);
    BaseAudio *recorder = set.recorder();
    Captured captured;
    {
        // Format and callbacks are set under the device lock, and the scope ends it before Start.
        BaseAudio::DeviceLock lock(recorder);
        recorder->setCaptureFormat(1, 16, 8000, 1);
        recorder->setTalkCallback(Captured::onFrame, &captured);
        recorder->setLevelCallback(Captured::onLevel, &captured);
    }
    ASSERT_EQ(set.Start(), 0);
    EXPECT_TRUE(static_cast<WaveAudioRecord *>(recorder)->isOpen());
    // Each frame carries 960 samples, 120 ms, so 12 frames need about 1.5 seconds of the 6-second
    // tone.
    wait_until([&] { return captured.count() >= 12; }, 8s);
    set.Stop();
    EXPECT_FALSE(static_cast<WaveAudioRecord *>(recorder)->isOpen());
    std::lock_guard<std::mutex> lock(captured.mutex);
    ASSERT_GE(captured.frames.size(), 12u);
    std::vector<int16_t> pcm;
    for (size_t k = 0; k < captured.frames.size(); ++k) {
        const auto &f = captured.frames[k];
        // 40 bytes of header and two blocks of 484, each 4 bytes followed by 480 A-law bytes: 40 +
        // 968 = 1008.
        ASSERT_EQ(f.size(), 1008u);
        // The number at byte 8 starts at 1 and rises by one, so a lost, repeated or reordered
        // frame shows here.
        EXPECT_EQ(zvtest::get32(&f[8]), k + 1);
        for (size_t at = 40; at < f.size(); at += 484) {
            std::vector<int16_t> block(480);
            recordfile::G711Decode(recordfile::kG711ALaw, &f[at + 4], 480, block.data());
            pcm.insert(pcm.end(), block.begin(), block.end());
        }
    }
    // The tone is there: its crossings of zero give 500 Hz over the loud part.
    size_t crossings = 0, loud = 0, span = 0;
    for (size_t i = 1; i < pcm.size(); ++i) {
        // Pairs with both samples quiet are left out, so noise around zero before the tone adds no
        // crossings.
        if (std::abs(int(pcm[i])) < 1000 && std::abs(int(pcm[i - 1])) < 1000)
            continue;
        ++span;
        loud += std::abs(int(pcm[i])) > 1000;
        crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    }
    ASSERT_GT(span, 4000u);
    // A sine crosses zero twice a period, hence the division by 2: 1000 crossings over 8000 pairs
    // give 1000 * 8000 / 2 / 8000 = 500 Hz.
    EXPECT_NEAR(double(crossings) * 8000.0 / 2.0 / double(span), 500.0, 25.0);
    int highest = 0;
    for (int l : captured.levels)
        highest = std::max(highest, l);
    EXPECT_GT(highest, 70);
}

namespace {
// Set only in the child's environment; without it the child test skips itself in a normal run. The
// exit codes differ from the 0 and 1 a GoogleTest run usually ends with, so a 3 shows that the
// child got as far as its own exit.
constexpr const char kExitChildVariable[] = "ZVTEST_WAVE_EXIT_CHILD";
constexpr int kChildReachedItsExit = 3;
constexpr int kChildHadNoServer = 4;
} // namespace

// The child: a played and closed device, then the server goes away, and the process exits
// while Qt's sound engine still cleans up after the loss on the audio thread (slowed there
// by the preloaded library).
TEST(WaveDevicesExitChild, LeavesAsTheServerGoesAway) {
    if (!std::getenv(kExitChildVariable))
        GTEST_SKIP() << "the child of WaveDevicesExit";
    if (!zvtest::PulseServer::reason_.empty())
        std::exit(kChildHadNoServer);
    {
        AudioDeviceSet set(false);
        const auto frame = zvtest::audioFrame(1, zvtest::voiceBlocks(std::vector<uint8_t>(320, 0xD5), 160),
                                              {8000, 1, 16, 164});
        // 25 frames of 40 ms queue one second of sound; leaving the scope then closes the device
        // before the server stops.
        for (int i = 0; i < 25; ++i)
            ASSERT_EQ(set.PlayFrame(frame.data(), size_t(zvtest::frameSize(frame))), 0);
        auto *player = dynamic_cast<WaveAudioPlay *>(set.player());
        ASSERT_NE(player, nullptr);
        ASSERT_TRUE(player->isOpen());
    }
    pulse->stop();
    // The engine has heard of the loss and is in its clean-up: inside the slowed disconnect.
    const auto *delays = static_cast<const int *>(dlsym(RTLD_DEFAULT, "zvtest_pulse_disconnect_delays"));
    if (delays)
        wait_until([delays] { return __atomic_load_n(delays, __ATOMIC_SEQ_CST) > 0; }, 3s);
    std::fflush(stdout);
    // A full exit, not _Exit: the static destructors and exit handlers it runs are what the test
    // is about.
    std::exit(kChildReachedItsExit);
}

// Qt's sound engine is made on the audio thread and destroyed at exit; the audio thread
// must be gone before it, or the engine's own clean-up there runs beside its destruction.
TEST(WaveDevicesExit, TheProcessEndsCleanlyWhileTheEngineCleansUpAfterALostServer) {
    NEED_PULSE();
    std::vector<std::string> env;
    // Both variables are set anew below; a second entry of the same name would leave it open which
    // one counts. 11 and 13 are the lengths of the prefixes.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env.emplace_back(*e);
    env.push_back(std::string(kExitChildVariable) + "=1");
    env.push_back(std::string("LD_PRELOAD=") + ZVTEST_PULSE_DELAY_PRELOAD);
    // Holds each disconnect for 0.4 seconds, which widens the window in which the child's exit
    // meets the clean-up.
    env.push_back("ZVTEST_PULSE_DISCONNECT_DELAY_US=400000");
    // The preloaded library comes before the address sanitizer's runtime.
    const char *asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
    std::vector<char *> envp;
    // The pointers lead into the strings of env, so env must not change from here until the child
    // has been started.
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const auto end = platformtest::runSelf("WaveDevicesExitChild.LeavesAsTheServerGoesAway", envp.data(),
                                           30s * zvtest::timeFactor());
    ASSERT_TRUE(end.spawned);
    ASSERT_TRUE(end.ended) << "the child did not end in time";
    // A crash during the exit ends the child by a signal and is caught here, before its exit code
    // is looked at.
    EXPECT_EQ(platformtest::endingSignal(end), 0);
    if (platformtest::exitCode(end) == kChildHadNoServer)
        GTEST_SKIP() << "the child's PulseAudio server did not come up";
    EXPECT_EQ(platformtest::exitCode(end), kChildReachedItsExit);
}
