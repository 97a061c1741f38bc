// The stream instance's input: the checks of pushed frames, the frame queue with its
// limits and drop policy, start-code normalisation, the allocation-failure state.
#include "core/settings.h"
#include "input/start_codes.h"
#include "instance/group_talk.h"
#include "instance/stream_play.h"

#include "base_record_file.h"

#include "platform/debug_output.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace zvtest;

namespace {

const VideoFormat kSmall{64, 64, 25, 3};

std::vector<uint8_t> frame(char kind, uint32_t number, uint64_t timeUs,
                           std::vector<uint8_t> payload = {0, 0, 0, 1, 0x65, 1}, uint8_t codec = 1) {
    std::vector<uint8_t> f = videoFrame(kind, codec, payload, kSmall, number, timeUs);
    put64(f, 24, timeUs); // picture clock
    return f;
}

struct Lines {
    std::mutex mutex;
    std::vector<std::string> lines;
    Lines() {
        platform::setDebugSink([this](const std::string &l) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(l);
        });
    }
    ~Lines() { platform::setDebugSink({}); }
    bool has(const std::string &part) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto &l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// Takes every frame the decode item would get, in order: (kind, number, flags).
std::vector<std::string> drain(CNetStreamPlay &play) {
    std::vector<std::string> out;
    for (int i = 0; i < 100000; ++i) {
        zvplay::FrameBuffer taken;
        play.PopNextFrame(taken);
        if (!taken)
            break;
        const uint8_t *f = taken.get();
        out.push_back(std::string(1, char(f[4])) + std::to_string(get32(f + 8)) + ((f[7] & 1) ? "*" : ""));
    }
    return out;
}

struct Messages {
    std::mutex mutex;
    std::vector<int> codes;
    static void callback(int code, void *user) {
        auto *m = static_cast<Messages *>(user);
        std::lock_guard<std::mutex> lock(m->mutex);
        m->codes.push_back(code);
    }
    int count(int code) {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count(codes.begin(), codes.end(), code));
    }
};

} // namespace

TEST(StreamInput, ShortOverlongAndOversizedFramesAreDroppedWithAnswerZero) {
    Lines lines;
    CNetStreamPlay play;
    std::vector<uint8_t> f = frame('I', 1, 1000);
    // Shorter than a header, or a payload that runs past the size: dropped, nothing read.
    EXPECT_EQ(play.InputNetFrame(f.data(), 39), 0);
    EXPECT_EQ(play.InputNetFrame(f.data(), frameSize(f) - 1), 0);
    EXPECT_EQ(play.GetNetPlayBufNum(), 0);
    put32(f, 12, 16777216);
    EXPECT_EQ(play.InputNetFrame(f.data(), frameSize(f)), 0);
    EXPECT_TRUE(lines.has("===zv frame_size_too_big, size:46, ch:3"));
    EXPECT_EQ(play.GetNetPlayBufNum(), 0);
    // The largest payload there is goes in.
    std::vector<uint8_t> big(40 + 16777215 + 64, 0);
    std::memcpy(big.data(), f.data(), 40);
    put32(big, 12, 16777215);
    big[40 + 3] = 1;
    EXPECT_EQ(play.InputNetFrame(big.data(), 40 + 16777215), 0);
    EXPECT_EQ(play.GetNetPlayBufNum(), 1);
}

TEST(StreamInput, BytesPassedBehindThePayloadAreNotQueued) {
    CNetStreamPlay play;
    std::vector<uint8_t> f = frame('I', 1, 1000);
    std::vector<uint8_t> given(f.begin(), f.begin() + frameSize(f));
    given.insert(given.end(), 80, 0xAA);
    EXPECT_EQ(play.InputNetFrame(given.data(), int(given.size())), 0);
    zvplay::FrameBuffer taken;
    play.PopNextFrame(taken);
    ASSERT_TRUE(taken);
    const uint8_t *q = taken.get();
    EXPECT_EQ(std::memcmp(q, f.data(), size_t(frameSize(f))), 0);
    for (size_t k = 0; k < 64; ++k)
        EXPECT_EQ(q[size_t(frameSize(f)) + k], 0) << k;
}

namespace {
// Records on the input side; the output is switched on by the test.
class RecordingPlay : public CNetStreamPlay {
public:
    std::vector<std::vector<uint8_t>> written;
    void setOutput(bool on) { outputPicture_ = on; }

protected:
    bool recordingInput() override { return true; }
    void recordInputFrame(const uint8_t *f, size_t size) override { written.emplace_back(f, f + size); }
};
} // namespace

TEST(StreamInput, RecordingOnInputWritesEveryAcceptedFrameAndQueuesOnlyForAnOutput) {
    zvplay::clearFailureFlag(1);
    RecordingPlay play;
    const auto push = [&](std::vector<uint8_t> f) { return play.InputNetFrame(f.data(), frameSize(f)); };
    // Without an output: written, never queued.
    EXPECT_EQ(push(frame('I', 1, 1000)), 0);
    EXPECT_EQ(push(frame('P', 3, 2000)), 0); // broken continuity: neither
    EXPECT_EQ(play.written.size(), 1u);
    EXPECT_EQ(play.GetNetPlayBufNum(), 0);
    // With one: written (as normalised) and queued.
    play.setOutput(true);
    EXPECT_EQ(push(frame('P', 2, 2000, {0, 0, 1, 0x41, 7})), 0);
    ASSERT_EQ(play.written.size(), 2u);
    std::vector<uint8_t> normal = frame('P', 2, 2000, {0, 0, 0, 1, 0x41, 7});
    normal.resize(size_t(frameSize(normal)));
    EXPECT_EQ(play.written[1], normal);
    EXPECT_EQ(play.GetNetPlayBufNum(), 1);
    // Short of memory: still written, not queued.
    std::vector<uint8_t> f = frame('P', 3, 3000);
    zvplay::failNextAllocations(1);
    EXPECT_EQ(play.InputNetFrame(f.data(), frameSize(f)), -1);
    EXPECT_EQ(push(frame('P', 4, 4000)), 0);
    EXPECT_EQ(play.written.size(), 3u);
    EXPECT_EQ(play.GetNetPlayBufNum(), 1);
    zvplay::clearFailureFlag(1);
    play.setOutput(false);
}

TEST(StreamInput, PFrameContinuityAndAudioLeaveTheRightFrames) {
    CNetStreamPlay play;
    const auto push = [&](std::vector<uint8_t> f) { return play.InputNetFrame(f.data(), frameSize(f)); };
    push(frame('I', 1, 1000));
    push(frame('P', 2, 2000));
    push(audioFrame(14, std::vector<uint8_t>(160, 0xD5), AudioFormat{}, 77)); // number 77 changes nothing
    push(frame('P', 3, 3000));
    push(frame('P', 5, 5000));  // gap: dropped
    push(frame('P', 6, 6000));  // still after 3: dropped
    push(frame('I', 40, 7000)); // any number
    push(frame('P', 41, 8000));
    EXPECT_EQ(drain(play), (std::vector<std::string>{"I1", "P2", "P3", "I40", "P41"}));
}

TEST(StreamInput, EmptyFrameNumberZeroDropsFramesOlderThanThePlayedTime) {
    CNetStreamPlay play; // no output: the played time is the last input time
    const auto push = [&](std::vector<uint8_t> f) { return play.InputNetFrame(f.data(), frameSize(f)); };
    push(frame('I', 1, 5000000));
    EXPECT_EQ(play.GetCurPlayedTime(), 5000000);
    std::vector<uint8_t> control = frame('I', 0, 0, {});
    EXPECT_EQ(play.InputNetFrame(control.data(), frameSize(control)), 0);
    push(frame('I', 2, 4000000)); // older: dropped
    push(frame('I', 3, 5000000)); // at the time: clears the rule
    push(frame('I', 4, 1000000)); // older again, but the rule is gone
    EXPECT_EQ(drain(play), (std::vector<std::string>{"I1", "I3", "I4"}));
    // Numbers other than 0 and 1 end at once.
    std::vector<uint8_t> other = frame('I', 7, 0, {});
    EXPECT_EQ(play.InputNetFrame(other.data(), frameSize(other)), 0);
    EXPECT_EQ(play.GetNetPlayBufNum(), 0);
}

TEST(StreamInput, FullQueueDropsTheOldestHalfAndRestartsAtAKeyFrame) {
    Lines lines;
    CNetStreamPlay play;
    // Key frames every 10: I0 P1..P9 I10 ...; never decoded (not playing).
    uint32_t n = 0;
    for (int i = 0; i < 250; ++i, ++n) {
        std::vector<uint8_t> f = frame(i % 10 == 0 ? 'I' : 'P', n, 1000000ull * (3600 + i));
        play.InputNetFrame(f.data(), frameSize(f));
    }
    EXPECT_EQ(play.GetNetPlayBufNum(), 250);
    std::vector<uint8_t> f = frame('P', n, 1000000ull * (3600 + 250));
    EXPECT_EQ(play.InputNetFrame(f.data(), frameSize(f)), 0); // 120 queued when it went in
    // 125 go, then P125..P129 up to I130; the new frame is queued behind.
    EXPECT_EQ(play.GetNetPlayBufNum(), 121);
    EXPECT_TRUE(
        lines.has("drop frame channel:3, time:(01:00:00 01:02:10), frame_size(before, current):(250, 120), "
                  "max:250, cache_bytes(before, current):(11500, 5520), max_cache_size:209715200"));
    const std::vector<std::string> left = drain(play);
    ASSERT_EQ(left.size(), 121u);
    EXPECT_EQ(left.front(), "I130");
    EXPECT_EQ(left.back(), "P250");
}

TEST(StreamInput, DroppedKeyFrameComesBackMarkedBeforeAVFrame) {
    CNetStreamPlay play;
    ASSERT_EQ(play.SetNetPlayBufNum(100), 0);
    EXPECT_EQ(play.queueCapacity(), 250);
    // I0, P1..P123, then P124 P125 V126 and more P: the first pass takes 0..124 (I0 kept
    // aside), the second P125, and V126 gets I0 back in front of it.
    for (uint32_t i = 0; i < 250; ++i) {
        const char kind = i == 0 ? 'I' : i == 126 ? 'V' : 'P';
        std::vector<uint8_t> f = frame(kind, i, 1000 * (i + 1));
        play.InputNetFrame(f.data(), frameSize(f));
    }
    std::vector<uint8_t> f = frame('P', 250, 251000);
    play.InputNetFrame(f.data(), frameSize(f));
    const std::vector<std::string> left = drain(play);
    ASSERT_GE(left.size(), 2u);
    EXPECT_EQ(left[0], "I0*"); // decoded, not shown
    EXPECT_EQ(left[1], "V126");
    EXPECT_EQ(left.size(), 2u + 123u + 1u);
    ASSERT_EQ(play.SetNetPlayBufNum(1000), 0);
    EXPECT_EQ(play.queueCapacity(), 1000);
}

TEST(StreamInput, OverTwoHundredQueuedAnswersOutOfMemoryWithTheFrameKept) {
    CNetFilePlay play; // type 1: told when the queue drains below 100
    Messages messages;
    play.SetCallbackMessageEx(&Messages::callback, &messages);
    int last = 0;
    for (uint32_t i = 0; i < 202; ++i) {
        std::vector<uint8_t> f = frame('I', i, 1000 * (i + 1));
        last = play.InputNetFrame(f.data(), frameSize(f));
        if (i < 201) {
            EXPECT_EQ(last, 0) << i;
        }
    }
    EXPECT_EQ(last, int(0x8007000E));
    EXPECT_EQ(play.GetNetPlayBufNum(), 202);
    for (int i = 0; i < 102; ++i) {
        zvplay::FrameBuffer f;
        const bool more = play.PopNextFrame(f);
        EXPECT_EQ(more, i == 102) << i; // 100 left: not yet below
    }
    zvplay::FrameBuffer f;
    EXPECT_TRUE(play.PopNextFrame(f));
    EXPECT_EQ(messages.count(ZVPLAY_MSG_MORE_DATA), 1);
}

TEST(StreamInput, EndMarkerSendsEndOfPlay) {
    CNetStreamPlay play;
    Messages messages;
    play.SetCallbackMessageEx(&Messages::callback, &messages);
    std::vector<uint8_t> f = frame('I', 1, 1000);
    play.InputNetFrame(f.data(), frameSize(f));
    play.InputNetFrame(nullptr, 0);
    EXPECT_EQ(drain(play), (std::vector<std::string>{"I1"}));
    EXPECT_GE(messages.count(ZVPLAY_MSG_PLAY_END), 1);
}

TEST(StreamInput, FailedCopyArmsTheFailureStateAndMessage21GoesOnce) {
    Lines lines;
    zvplay::clearFailureFlag(1);
    CNetStreamPlay a, b;
    Messages ma, mb;
    a.SetCallbackMessageEx(&Messages::callback, &ma);
    b.SetCallbackMessageEx(&Messages::callback, &mb);
    std::vector<uint8_t> f = frame('I', 1, 1000);
    zvplay::failNextAllocations(1);
    EXPECT_EQ(a.InputNetFrame(f.data(), frameSize(f)), -1);
    EXPECT_TRUE(lines.has("[resources shortage] input net frame malloc fail, size:110, ch:3"));
    EXPECT_EQ(zvplay::failureState().failureCount.load(), 1);
    // Nobody queues now; the first to meet the state is told, once.
    std::vector<uint8_t> g = frame('I', 2, 2000);
    EXPECT_EQ(b.InputNetFrame(g.data(), frameSize(g)), 0);
    EXPECT_EQ(a.InputNetFrame(g.data(), frameSize(g)), 0);
    EXPECT_EQ(a.GetNetPlayBufNum() + b.GetNetPlayBufNum(), 0);
    EXPECT_EQ(mb.count(ZVPLAY_MSG_RESOURCES_SHORTAGE), 1);
    EXPECT_EQ(ma.count(ZVPLAY_MSG_RESOURCES_SHORTAGE), 0);
    EXPECT_EQ(zvplay::clearFailureFlag(1), 1);
    std::vector<uint8_t> h = frame('I', 3, 3000);
    EXPECT_EQ(a.InputNetFrame(h.data(), frameSize(h)), 0);
    EXPECT_EQ(a.GetNetPlayBufNum(), 1);
}

TEST(StreamInput, ThreeByteStartCodesAreMadeFourOnInput) {
    CNetStreamPlay play;
    // SPS behind 00 00 01, PPS behind 00 00 00 01 with a trailing zero before the next code.
    const std::vector<uint8_t> payload{0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88};
    std::vector<uint8_t> f = frame('I', 1, 1000, payload);
    ASSERT_EQ(play.InputNetFrame(f.data(), frameSize(f)), 0);
    zvplay::FrameBuffer taken;
    play.PopNextFrame(taken);
    ASSERT_TRUE(taken);
    const uint8_t *got = taken.get();
    const std::vector<uint8_t> want{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88};
    ASSERT_EQ(get32(got + 12), want.size());
    EXPECT_EQ(std::vector<uint8_t>(got + 40, got + 40 + want.size()), want);
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(got[40 + want.size() + i], 0) << i;
}

TEST(StartCodes, NormalisationTable) {
    struct Case {
        const char *name;
        std::vector<uint8_t> in, out;
    };
    const std::vector<Case> cases = {
        {"three-byte codes", {0, 0, 1, 9, 0, 0, 1, 7, 7}, {0, 0, 0, 1, 9, 0, 0, 0, 1, 7, 7}},
        {"four-byte first", {0, 0, 0, 1, 9, 0, 0, 1, 8}, {0, 0, 0, 1, 9, 0, 0, 0, 1, 8}},
        {"bytes before the first code go", {5, 5, 0, 0, 1, 9}, {0, 0, 0, 1, 9}},
        {"no unit: unchanged", {5, 0, 0, 2, 7}, {5, 0, 0, 2, 7}},
        {"code at the very end", {0, 0, 1, 4, 0, 0, 1}, {0, 0, 0, 1, 4, 0, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> f = frame('I', 1, 0, c.in);
        std::vector<uint8_t> dest(40 + c.out.size() + 8, 0xEE);
        ASSERT_TRUE(zvplay::NormalizeStartCodes(dest.data(), dest.size(), f.data(), size_t(frameSize(f))))
            << c.name;
        EXPECT_EQ(get32(dest.data() + 12), c.out.size()) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(dest.begin() + 40, dest.begin() + 40 + long(c.out.size())), c.out)
            << c.name;
        EXPECT_EQ(dest.back(), 0) << c.name;
    }
    // Not fitting: nothing written at all.
    std::vector<uint8_t> f = frame('I', 1, 0, {0, 0, 1, 9, 0, 0, 1, 7});
    std::vector<uint8_t> dest(40 + 9, 0xEE);
    EXPECT_FALSE(zvplay::NormalizeStartCodes(dest.data(), dest.size(), f.data(), size_t(frameSize(f))));
    EXPECT_EQ(dest, std::vector<uint8_t>(49, 0xEE));
}

namespace {
class CaptureFile : public CBaseRecordFile {
public:
    int WriteFrame(uint8_t *frame, uint32_t &size, const uint8_t *) override {
        written.emplace_back(frame, frame + size);
        return 0;
    }
    std::vector<std::vector<uint8_t>> written;
};
} // namespace

TEST(StartCodes, NormalisingWriteKeepsToTheWorkBuffer) {
    CaptureFile file;
    std::vector<uint8_t> f = frame('I', 1, 0, {0, 0, 1, 9, 9});
    uint32_t size = uint32_t(frameSize(f));
    ASSERT_EQ(zvplay::WriteNormalizedFrame(file, f.data(), size), 0);
    EXPECT_EQ(size, 40u + 6u);
    EXPECT_EQ(std::vector<uint8_t>(file.written[0].begin() + 40, file.written[0].end()),
              (std::vector<uint8_t>{0, 0, 0, 1, 9, 9}));
    // Audio and codecs 3..6 go as they are.
    std::vector<uint8_t> a = frame('I', 1, 0, {0, 0, 1, 9, 9}, 4);
    size = uint32_t(frameSize(a));
    zvplay::WriteNormalizedFrame(file, a.data(), size);
    EXPECT_EQ(size, 45u);
    // A payload whose normal form passes the 2,097,192-byte work buffer is written as it came.
    std::vector<uint8_t> payload;
    for (int i = 0; payload.size() < 2097152 - 8; ++i)
        payload.insert(payload.end(), {0, 0, 1, uint8_t(0x41 + (i & 7))});
    std::vector<uint8_t> big = frame('P', 2, 0, payload);
    size = uint32_t(frameSize(big));
    ASSERT_EQ(zvplay::WriteNormalizedFrame(file, big.data(), size), 0);
    EXPECT_EQ(size, 40u + payload.size());
    EXPECT_EQ(file.written.back().size(), 40u + payload.size());
}

namespace {
// The key-frame choice of the play modes, read from inside.
struct ModeProbe : CNetFilePlay {
    bool keyFramesOnly() {
        std::lock_guard<std::mutex> lock(instanceLock());
        return keyFramesOnly_;
    }
};
} // namespace

// Control frames 0 and 1 take back what the group had as the member's next picture;
// other numbers change nothing.
TEST(StreamInput, ControlFramesClearTheNextPictureReport) {
    for (uint32_t number : {0u, 1u, 2u}) {
        SCOPED_TRACE(number);
        CNetStreamPlay play;
        {
            std::lock_guard<std::mutex> lock(play.instanceLock());
            play.syncSide().nextTime = 123456;
            play.syncSide().nextIsKey = true;
        }
        const auto control = videoFrame('I', 1, {}, VideoFormat{64, 48, 25, 0}, number);
        EXPECT_EQ(play.InputNetFrame(control.data(), 40), 0);
        std::lock_guard<std::mutex> lock(play.instanceLock());
        EXPECT_EQ(play.syncSide().nextTime, number < 2 ? ~uint64_t(0) : 123456u);
        EXPECT_EQ(play.syncSide().nextIsKey, number >= 2);
    }
}

// The same fast mode with another extra value switches the key-frame choice.
TEST(StreamInput, SameModeWithANewExtraValueSwitchesKeyFramesOnly) {
    ModeProbe play;
    ASSERT_EQ(play.StartPlay(), 0);
    EXPECT_EQ(play.SetPlayMode(18, 0), 0);
    EXPECT_TRUE(play.keyFramesOnly());
    EXPECT_EQ(play.SetPlayMode(18, 1), 0);
    EXPECT_FALSE(play.keyFramesOnly());
    EXPECT_EQ(play.SetPlayMode(18, 0), 0);
    EXPECT_TRUE(play.keyFramesOnly());
    EXPECT_EQ(play.GetPlayMode(), 18);
    play.StopPlay();
}

// A group member takes no input until its group plays it: -2, an end marker kept for the
// group; once the group plays, frames go in as for any instance.
TEST(StreamInput, GroupMemberNotPlayingAnswersMinusTwo) {
    CSyncPlay group;
    CNetStreamPlay member;
    ASSERT_EQ(group.AddSyncPlayInstance(&member), 0);
    const auto f = frame('I', 1, 1000000);
    const struct {
        const char *when;
        bool play;
        int frameAnswer, markerAnswer;
        size_t queued;
    } cases[] = {{"before the group plays", false, -2, -2, 1}, {"while the group plays", true, 0, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        if (c.play) {
            ASSERT_EQ(group.StartPlay(), 0);
        }
        EXPECT_EQ(member.InputNetFrame(f.data(), int(f.size())), c.frameAnswer);
        EXPECT_EQ(member.InputNetFrame(nullptr, 0), c.markerAnswer);
        if (!c.play) {
            EXPECT_EQ(member.GetNetPlayBufNum(), int(c.queued)) << "only the end marker";
        }
    }
    group.StopPlay();
    EXPECT_EQ(member.InputNetFrame(f.data(), int(f.size())), -2) << "stopped with its group";
    LeaveSyncGroup(&member);
    EXPECT_EQ(member.InputNetFrame(f.data(), int(f.size())), 0) << "out of the group";
}
