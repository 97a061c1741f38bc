// Received audio frames decoded against ffmpeg's own decode, the chunking towards the
// device, the talk frames, the level meter and the supplied-PCM worker.
#include "audio/audio_device_set.h"
#include "audio/base_audio.h"
#include "audio/wave_audio.h"
#include "instance/group_talk.h"
#include "test_util.h"
#include "wait_until.h"

#include "g711.h"
#include "g726.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using testsupport::wait_until;
using zvtest::TempDir;

namespace {

// A player whose device is this list of writes.
class RecordingPlayer : public BaseAudio {
public:
    RecordingPlayer() : BaseAudio(kPlayer) {}
    // Takes the place of a device: writes keeps the size of each call and bytes joins their
    // contents, so a test can check the chunking and the sound apart. The 0 it returns lets the
    // player go on.
    int Write(const uint8_t *pcm, uint32_t n) override {
        writes.push_back(n);
        bytes.insert(bytes.end(), pcm, pcm + n);
        return 0;
    }
    int SetVolume(int v) override {
        volume = v;
        return 0;
    }
    int GetVolume() override { return volume; }
    int SetMute(bool m) override {
        mute = m;
        return 0;
    }
    int GetMute() override { return mute; }
    int Close() override { return 0; }
    std::vector<uint32_t> writes;
    std::vector<uint8_t> bytes;
    // Starts at a value no test sets, so a volume of 70 seen here must have come through
    // SetVolume.
    int volume = -1;
    bool mute = false;
};

// DecodeAndPlay is called with the player's object lock held, so the lock is taken here for the
// length of one frame. A caller that already holds it must not use this helper, as locking a
// std::mutex twice on one thread is undefined and usually hangs.
int play(BaseAudio &audio, const std::vector<uint8_t> &frame) {
    std::lock_guard<std::mutex> lock(audio.objectLock());
    return audio.DecodeAndPlay(frame.data(), size_t(zvtest::frameSize(frame)));
}

// Makes mono 16-bit PCM at 8000 Hz, so one second is 16000 bytes. ffmpeg's sine source has an
// amplitude of 1/8 of full scale, hence the factor of 8: an amplitude of 0.5 becomes volume=4,
// which is half of full scale.
std::vector<uint8_t> tone(const TempDir &dir, double seconds, int hz = 440, double amplitude = 0.5) {
    const std::string out = dir.path("tone.s16");
    zvtest::run("ffmpeg -v error -y -f lavfi -i \"sine=frequency=" + std::to_string(hz) +
                ":sample_rate=8000,volume=" + std::to_string(amplitude * 8) + "\" -t " +
                std::to_string(seconds) + " -f s16le -ac 1 " + out);
    return zvtest::readFile(out);
}

std::vector<uint8_t> ffmpegDecode(const TempDir &dir, const std::string &inputArgs,
                                  const std::vector<uint8_t> &data) {
    zvtest::writeFile(dir.path("in.raw"), data);
    // Options placed before -i describe the input. They are needed because raw coded data has no
    // header from which ffmpeg could learn the codec, rate or code size.
    zvtest::run("ffmpeg -v error -y " + inputArgs + " -i " + dir.path("in.raw") + " -f s16le -ac 1 " +
                dir.path("out.s16"));
    return zvtest::readFile(dir.path("out.s16"));
}

std::vector<uint8_t> ffmpegEncode(const TempDir &dir, const std::vector<uint8_t> &pcm,
                                  const std::string &outputArgs) {
    zvtest::writeFile(dir.path("pcm.s16"), pcm);
    // Here outputArgs follow the input, so they choose the encoder and container of the result.
    // The file names are fixed and -y overwrites them, so a later call in the same folder replaces
    // the earlier files.
    zvtest::run("ffmpeg -v error -y -f s16le -ar 8000 -ac 1 -i " + dir.path("pcm.s16") + " " + outputArgs +
                " " + dir.path("coded.raw"));
    return zvtest::readFile(dir.path("coded.raw"));
}

// Feeds data as frames of blocks (with or without voice headers) and answers what the
// player wrote.
std::vector<uint8_t> playAll(uint8_t codec, const std::vector<uint8_t> &data, size_t blockData,
                             size_t blocksPerFrame, bool heads, int *failures = nullptr) {
    // One player takes all the frames, so decoder state and PCM still short of a chunk carry over
    // from one frame to the next, as in a running stream.
    RecordingPlayer player;
    const size_t frameData = blockData * blocksPerFrame;
    // A tail shorter than a whole frame is not played. With blocks of 160 bytes and two per frame,
    // 8000 coded bytes give exactly 25 frames.
    for (size_t at = 0; at + frameData <= data.size(); at += frameData) {
        const std::vector<uint8_t> part(data.begin() + long(at), data.begin() + long(at + frameData));
        const auto payload = heads ? zvtest::voiceBlocks(part, blockData) : part;
        // The block size in the frame header counts the 4-byte voice head as well: 160 bytes of
        // data are announced as 164 with heads and as 160 without.
        const auto frame =
            zvtest::audioFrame(codec, payload, {8000, 1, 16, uint16_t(blockData + (heads ? 4 : 0))});
        const int r = play(player, frame);
        if (r != 0 && failures)
            ++*failures;
    }
    return player.bytes;
}

// The written PCM is a prefix of the reference, in 960-byte chunks.
::testing::AssertionResult prefixOf(const std::vector<uint8_t> &written, const std::vector<uint8_t> &ref) {
    // The player holds back what does not fill a chunk, so a shorter result is right as long as it
    // is whole chunks and at least the first fill of 1920. For example, 16000 decoded bytes give
    // 16 chunks, or 15360 bytes, and 640 stay behind.
    if (written.size() < 1920 || written.size() % 960 != 0 || written.size() > ref.size())
        return ::testing::AssertionFailure() << written.size() << " bytes written of " << ref.size();
    for (size_t i = 0; i < written.size(); ++i)
        if (written[i] != ref[i])
            return ::testing::AssertionFailure() << "byte " << i << " differs";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(AudioPlayback, G711FramesMadeByFfmpegDecodeToFfmpegsPcm) {
    TempDir dir;
    const auto pcm = tone(dir, 1.0);
    for (const char *law : {"alaw", "mulaw"}) {
        SCOPED_TRACE(law);
        const uint8_t codec = std::string(law) == "alaw" ? 1 : 2;
        const auto coded = ffmpegEncode(dir, pcm, std::string("-f ") + law);
        const auto ref = ffmpegDecode(dir, std::string("-f ") + law + " -ar 8000 -ac 1", coded);
        ASSERT_EQ(ref.size(), 16000u);
        // The same coded bytes go through twice, first as two headed blocks of 160 and then as one
        // bare block of 320. Both must give the same PCM, so a head that leaked into the sound
        // would show as a differing byte.
        EXPECT_TRUE(prefixOf(playAll(codec, coded, 160, 2, true), ref));
        EXPECT_TRUE(prefixOf(playAll(codec, coded, 320, 1, false), ref));
    }
}

TEST(AudioPlayback, PackedG726FromFfmpegDecodesToFfmpegsPcm) {
    TempDir dir;
    const auto pcm = tone(dir, 1.0, 700);
    for (int bits = 2; bits <= 4; ++bits) {
        SCOPED_TRACE(bits);
        // At 8000 samples a second the bit rate is the code size times 8 kbit/s: 2, 3 and 4 bits
        // give 16, 24 and 32 kbit/s. The matching codec numbers in the frames are 36, 37 and 38.
        const auto coded = ffmpegEncode(dir, pcm, "-c:a g726 -b:a " + std::to_string(bits * 8) + "k -f g726");
        const auto ref =
            ffmpegDecode(dir, "-f g726 -code_size " + std::to_string(bits) + " -sample_rate 8000", coded);
        ASSERT_GT(ref.size(), 8000u);
        // 60 ms blocks, as devices send them.
        EXPECT_TRUE(prefixOf(playAll(uint8_t(34 + bits), coded, size_t(bits) * 60, 3, true), ref));
    }
}

TEST(AudioPlayback, VoiceKitCodecsDecodeToFfmpegsPcm) {
    TempDir dir;
    const auto pcm = tone(dir, 1.0, 500);
    // G.726 of the kit: codes packed least significant first (ffmpeg's g726le).
    for (int bits = 2; bits <= 4; ++bits) {
        SCOPED_TRACE(bits);
        const auto coded =
            ffmpegEncode(dir, pcm, "-c:a g726le -b:a " + std::to_string(bits * 8) + "k -f g726le");
        const auto ref =
            ffmpegDecode(dir, "-f g726le -code_size " + std::to_string(bits) + " -sample_rate 8000", coded);
        ASSERT_GT(ref.size(), 8000u);
        // Codecs 4, 5 and 6 carry 2, 3 and 4 bits a sample. A block of bits times 40 bytes is 320
        // samples at each code size, for example 80 bytes * 8 / 2, which is 40 ms.
        EXPECT_TRUE(prefixOf(playAll(uint8_t(2 + bits), coded, size_t(bits) * 40, 2, true), ref));
    }
    // IMA ADPCM blocks with their preamble, as a WAV file carries them.
    zvtest::writeFile(dir.path("pcm.s16"), pcm);
    zvtest::run("ffmpeg -v error -y -f s16le -ar 8000 -ac 1 -i " + dir.path("pcm.s16") +
                " -c:a adpcm_ima_wav -block_size 256 " + dir.path("ima.wav"));
    const auto wav = zvtest::readFile(dir.path("ima.wav"));
    // Walks the RIFF chunks: the first 12 bytes are the file header, then each chunk has a 4-byte
    // name and a 4-byte length before its body. The walk ends at the data chunk, or at the end of
    // the file if there is none, which the assertion below catches.
    size_t data = 12;
    while (data + 8 <= wav.size() && std::memcmp(&wav[data], "data", 4) != 0)
        data += 8 + zvtest::get32(&wav[data + 4]);
    ASSERT_LT(data + 8, wav.size());
    const std::vector<uint8_t> blocks(wav.begin() + long(data + 8), wav.end());
    zvtest::run("ffmpeg -v error -y -i " + dir.path("ima.wav") + " -f s16le " + dir.path("ima.s16"));
    const auto ref = zvtest::readFile(dir.path("ima.s16"));
    ASSERT_GT(ref.size(), 8000u);
    // The 256 bytes of a block include its own preamble, which holds the starting sample and step
    // index, so the blocks must be cut exactly where the encoder began them. The voice head is put
    // in front of that preamble.
    EXPECT_TRUE(prefixOf(playAll(3, blocks, 256, 2, true), ref));
}

TEST(AudioPlayback, PlaybackStartsWith1920BytesThenGoesIn960ByteChunks) {
    RecordingPlayer player;
    std::vector<uint8_t> alaw(320, 0xD5);
    const auto frame = zvtest::audioFrame(1, zvtest::voiceBlocks(alaw, 160), {8000, 1, 16, 164});
    // Each row gives the number of writes and the total bytes after one more frame, and a frame
    // decodes to 640 bytes. Three frames reach 1920 and go out as two writes. The fourth makes
    // 2560, still short of 2880, the fifth makes 3200 and frees one chunk, and the sixth reaches
    // 3840 exactly.
    const size_t expected[][2] = {{0, 0}, {0, 0}, {2, 1920}, {2, 1920}, {3, 2880}, {4, 3840}};
    for (const auto &e : expected) {
        ASSERT_EQ(play(player, frame), 0);
        EXPECT_EQ(player.writes.size(), e[0]);
        EXPECT_EQ(player.bytes.size(), e[1]);
    }
    for (uint32_t n : player.writes)
        EXPECT_EQ(n, 960u);
}

TEST(AudioPlayback, VoiceHeadersAreSkippedOnlyWhenTheyMatchTheBlockSize) {
    std::vector<uint8_t> data(320);
    // The bytes differ from their neighbours, so a block that started a few bytes too early or too
    // late would not match the expected samples.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    const auto payload = zvtest::voiceBlocks(data, 160);
    // 00 01 50 00: 80 words behind each head; in 164-byte blocks: two blocks of 160 samples.
    ASSERT_EQ(payload.size(), 328u);
    ASSERT_EQ(zvtest::get32(payload.data()), 0x00500100u);
    std::vector<int16_t> expected(320);
    // The reference is decoded from the data before the heads were added, so it holds just the 320
    // samples that should be heard.
    recordfile::G711Decode(recordfile::kG711ALaw, data.data(), data.size(), expected.data());
    RecordingPlayer matched;
    const auto frame = zvtest::audioFrame(1, payload, {8000, 1, 16, 164});
    // One frame is 640 bytes of PCM, and nothing is written before 1920 have gathered, so it takes
    // three equal frames to see any output.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(play(matched, frame), 0);
    ASSERT_EQ(matched.bytes.size(), 1920u);
    const auto got = zvtest::samplesOf(matched.bytes);
    // Compares the first 320 samples, which are the whole first frame. The two frames after it
    // repeat the same payload.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
    // With a block size the heads do not match, the heads are samples too.
    RecordingPlayer unmatched;
    // 328 bytes split evenly into four blocks of 82, so the size itself is acceptable. But the
    // head promises 160 bytes where 78 would follow it, so it is not taken for a head and all 328
    // bytes are decoded.
    const auto other = zvtest::audioFrame(1, payload, {8000, 1, 16, 82});
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(play(unmatched, other), 0);
    ASSERT_EQ(unmatched.bytes.size(), 1920u);
    // The first byte of the head is 0x00, so the first sample must be what A-law makes of that
    // byte.
    EXPECT_EQ(zvtest::samplesOf(unmatched.bytes)[0], recordfile::alawToLinear(0x00));
}

TEST(AudioPlayback, MalformedFramesAreDroppedWithoutReadingPastThem) {
    struct Case {
        const char *what;
        uint8_t codec;
        std::vector<uint8_t> payload;
        uint16_t blockSize;
        int sizeCut; // bytes the caller's size falls short of the header's promise
    };
    const std::vector<uint8_t> ok(328, 0xD5);
    std::vector<uint8_t> longHead = zvtest::voiceBlocks(std::vector<uint8_t>(160, 0x11), 160);
    // 81 words are 162 bytes, while a block of 164 has room for 160 after its head.
    longHead[2] = 0x51; // 81 words behind a head in a 164-byte block
    const Case cases[] = {
        {"block size 0", 1, ok, 0, 0},
        {"block larger than the payload", 1, ok, 400, 0},
        {"kit head longer than its block", 6, longHead, 164, 0},
        {"kit block without a head", 6, std::vector<uint8_t>(164, 0x22), 164, 0},
        {"payload beyond the frame", 1, ok, 164, 4},
        {"AAC", 10, ok, 164, 0},
        {"codec 200", 200, ok, 164, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingPlayer player;
        auto frame = zvtest::audioFrame(c.codec, c.payload, {8000, 1, 16, c.blockSize});
        // The lock is taken here and DecodeAndPlay is called directly, because play() would lock
        // the same mutex again and would also pass the full frame size, which defeats the sizeCut
        // case.
        std::lock_guard<std::mutex> lock(player.objectLock());
        // Eight rounds are well past the three that a good frame of this kind needs before the
        // first write. An empty player at the end therefore shows that the refused frames did not
        // quietly build up in its buffer.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(player.DecodeAndPlay(frame.data(), size_t(zvtest::frameSize(frame) - c.sizeCut)), -1);
        EXPECT_TRUE(player.bytes.empty());
    }
    // An unknown codec is no error: it just makes no sound.
    RecordingPlayer player;
    // In contrast to codec 200 above, codec 99 is answered with 0, so a caller sees success
    // although nothing is played.
    auto frame = zvtest::audioFrame(99, ok, {8000, 1, 16, 164});
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(play(player, frame), 0);
    EXPECT_TRUE(player.bytes.empty());
}

namespace {
// Counts the hook's calls, and its address also serves as the user pointer, so the hook can check
// that the pointer arrives unchanged.
int decodeCalls = 0;
// Stands in for a caller's decoder. Both records start with ZVFm and keep the byte count at offset
// 44 and the data at offset 48. The hook writes every input byte twice, so 160 bytes become 320,
// the size that real 16-bit PCM would have.
int decodeAsTwice(const void *in, void *out, void *user) {
    ++decodeCalls;
    const auto *i = static_cast<const uint8_t *>(in);
    auto *o = static_cast<uint8_t *>(out);
    EXPECT_EQ(std::memcmp(i, "ZVFm", 4), 0);
    EXPECT_EQ(user, &decodeCalls);
    const uint32_t n = zvtest::get32(i + 44);
    EXPECT_EQ(n, 160u); // the block without its voice head
    for (uint32_t k = 0; k < 2 * n; ++k)
        o[48 + k] = i[48 + k / 2];
    const uint32_t produced = 2 * n;
    // The player learns from this field how much was produced, so it must be set before the hook
    // answers 0. It is copied with memcpy because out is only a byte pointer here.
    std::memcpy(o + 44, &produced, 4);
    return 0;
}
int playAnswer = 0;
std::vector<uint32_t> playCounts;
// Notes the PCM length of each call and gives the answer the running case has chosen, so one hook
// serves all three answers.
int playHook(const void *record, void *) {
    const auto *r = static_cast<const uint8_t *>(record);
    playCounts.push_back(zvtest::get32(r + 44));
    return playAnswer;
}
} // namespace

TEST(AudioPlayback, CallerCallbacksDecodeAndPlay) {
    RecordingPlayer player;
    ZVPlayManyCallbacks callbacks{};
    callbacks.user = &decodeCalls;
    callbacks.audioDecode = decodeAsTwice;
    player.setCallbacks(callbacks);
    auto frame =
        zvtest::audioFrame(1, zvtest::voiceBlocks(std::vector<uint8_t>(320, 3), 160), {8000, 1, 16, 164});
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(play(player, frame), 0);
    // The hook is called once per block and not per frame: three frames of two blocks make six
    // calls, and 6 * 320 bytes reach the first fill of 1920.
    EXPECT_EQ(decodeCalls, 6);
    ASSERT_EQ(player.bytes.size(), 1920u);
    // The raw value 3 shows that the hook's output was played as it stands, without the built-in
    // A-law decoding.
    EXPECT_EQ(player.bytes[0], 3);

    struct Case {
        int answer, result;
        bool plays;
    };
    // Answer 0 means the frame is done and the player writes nothing, 1 lets the player write it
    // as well, and 2 makes the frame fail with -1.
    for (const Case &c : {Case{0, 0, false}, Case{1, 0, true}, Case{2, -1, false}}) {
        RecordingPlayer p;
        ZVPlayManyCallbacks cb{};
        cb.audioPlay = playHook;
        p.setCallbacks(cb);
        playAnswer = c.answer;
        playCounts.clear();
        // A single bare block of 1000 A-law bytes becomes 2000 bytes of PCM, so one frame is
        // enough for the first write and each case needs only one call.
        auto f = zvtest::audioFrame(1, std::vector<uint8_t>(1000, 0xD5), {8000, 1, 16, 1000});
        EXPECT_EQ(play(p, f), c.result);
        ASSERT_EQ(playCounts.size(), 1u);
        EXPECT_EQ(playCounts[0], 2000u);
        EXPECT_EQ(p.bytes.size(), c.plays ? 1920u : 0u);
    }
}

TEST(AudioLevel, SilenceIsZeroAndAFullScaleSquareIs93) {
    std::vector<uint8_t> silence(960, 0), square(960);
    for (size_t i = 0; i < 480; ++i) {
        // The sign flips every 20 samples between 32767 and -32767, so every sample has the same
        // magnitude.
        const int16_t v = (i / 20) % 2 ? int16_t(-32767) : int16_t(32767);
        square[2 * i] = uint8_t(v);
        // The sample is stored low byte first. The cast to uint16_t makes the shift work on the
        // plain bit pattern of a negative value.
        square[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    EXPECT_EQ(BaseAudio::LevelOf(silence.data(), 960), 0);
    EXPECT_EQ(BaseAudio::LevelOf(square.data(), 960), 93);
}

namespace {
// Collects what a recorder hands out. The supply worker calls these functions from its own thread
// while the test looks on, so both lists are guarded by the mutex. A test that reads them directly
// must hold it, or have no worker running.
struct TalkSink {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> levels;
    static void onFrame(int size, const void *frame, void *user) {
        auto *s = static_cast<TalkSink *>(user);
        std::lock_guard<std::mutex> lock(s->mutex);
        const auto *p = static_cast<const uint8_t *>(frame);
        // The frame is copied, so the test does not depend on how long the recorder's buffer stays
        // valid.
        s->frames.emplace_back(p, p + size);
    }
    static void onLevel(int level, int zero, void *user) {
        auto *s = static_cast<TalkSink *>(user);
        EXPECT_EQ(zero, 0);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->levels.push_back(level);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }
};

// The data of every block of a talk frame, checking each head on the way.
std::vector<uint8_t> blockData(const std::vector<uint8_t> &frame) {
    std::vector<uint8_t> out;
    // The block size at offset 38 includes the 4-byte head, and the length at offset 12 covers the
    // blocks but not the 40-byte frame header.
    const uint16_t block = zvtest::get16(&frame[38]);
    const uint32_t length = zvtest::get32(&frame[12]);
    EXPECT_EQ(length + 40, frame.size());
    EXPECT_EQ(length % block, 0u);
    for (size_t at = 40; at + block <= frame.size(); at += block) {
        EXPECT_EQ(frame[at], 0);
        EXPECT_EQ(frame[at + 1], 1);
        // The head counts 16-bit words of data without itself: for a block of 484 bytes that is
        // 480 / 2 = 240.
        EXPECT_EQ(zvtest::get16(&frame[at + 2]), (block - 4) / 2);
        out.insert(out.end(), frame.begin() + long(at + 4), frame.begin() + long(at + block));
    }
    return out;
}
} // namespace

TEST(AudioCapture, TalkFramesCarryWholeBlocksUnder1400Bytes) {
    TempDir dir;
    const auto pcm = tone(dir, 2.0, 440, 0.3);
    struct Case {
        int32_t codec;
        uint16_t block;
        size_t blocks;
    };
    // Every block holds one captured chunk of 480 samples plus its head: at 2 bits that is 120 + 4
    // bytes, at 5 bits 300 + 4. The count is the most that keeps the payload under 1400: eleven
    // blocks of 124 make 1364, and a twelfth would make 1488. The 40-byte frame header comes on
    // top.
    for (const Case &c :
         {Case{1, 484, 2}, Case{36, 124, 11}, Case{37, 184, 7}, Case{38, 244, 5}, Case{39, 304, 4}}) {
        SCOPED_TRACE(c.codec);
        BaseAudio recorder(BaseAudio::kRecorder);
        TalkSink sink;
        recorder.setCaptureFormat(1, 16, 8000, c.codec);
        recorder.setTalkCallback(TalkSink::onFrame, &sink);
        {
            std::lock_guard<std::mutex> lock(recorder.objectLock());
            for (size_t at = 0; at + 960 <= pcm.size(); at += 960)
                recorder.ProcessCaptured(pcm.data() + at, 960);
        }
        // Two seconds give 33 whole chunks, which is three frames even at eleven blocks each, so
        // the numbering below is checked across more than one frame.
        ASSERT_GE(sink.frames.size(), 2u);
        std::vector<uint8_t> data;
        for (size_t k = 0; k < sink.frames.size(); ++k) {
            const auto &f = sink.frames[k];
            EXPECT_EQ(std::memcmp(f.data(), "ZVFm", 4), 0);
            EXPECT_EQ(f[4], 'A');
            EXPECT_EQ(f[5], uint8_t(c.codec));
            // Frame numbers start at 1 and rise by one with each frame of a recorder.
            EXPECT_EQ(zvtest::get32(&f[8]), k + 1);
            EXPECT_EQ(zvtest::get32(&f[32]), 8000u);
            EXPECT_EQ(f[36], 1);
            EXPECT_EQ(f[37], 16);
            EXPECT_EQ(zvtest::get16(&f[38]), c.block);
            EXPECT_EQ(f.size(), 40 + c.block * c.blocks);
            EXPECT_EQ(std::memcmp(&f[16], &f[24], 8), 0);
            const auto d = blockData(f);
            data.insert(data.end(), d.begin(), d.end());
        }
        if (c.codec == 1) {
            // A 480-byte block is headed 00 01 F0 00; its bytes are audioop's A-law of the samples.
            EXPECT_EQ(sink.frames[0][42], 0xF0);
            zvtest::writeFile(dir.path("in.s16"), pcm);
            int status = -1;
            zvtest::run("\"${VELMORAN_PYTHON:-python3}\" -W ignore -c \"import audioop; open('" +
                            dir.path("ref.al") + "','wb').write(audioop.lin2alaw(open('" +
                            dir.path("in.s16") + "','rb').read(),2))\"",
                        &status);
            ASSERT_EQ(status, 0);
            const auto ref = zvtest::readFile(dir.path("ref.al"));
            // Blocks that do not fill a frame are not sent, so the end of the recording is
            // missing: for A-law, 16 frames carry 15360 of the 16000 bytes.
            ASSERT_LE(data.size(), ref.size());
            EXPECT_TRUE(std::equal(data.begin(), data.end(), ref.begin()));
        } else {
            // ffmpeg decodes the packed codes back close to what was captured; at 40 kbit/s
            // its decoder leaves G.726 (a 2^-8 leak for 2^-9), so the record files' one does.
            const int bits = c.codec - 34;
            std::vector<int16_t> back;
            if (bits < 5) {
                back = zvtest::samplesOf(ffmpegDecode(
                    dir, "-f g726 -code_size " + std::to_string(bits) + " -sample_rate 8000", data));
            } else {
                recordfile::G726State state;
                recordfile::InitState(state, 3);
                // Five bits make a sample, so 300 bytes hold 480 of them. The buffer is sized for
                // that first and then cut to the count the decoder reports.
                back.resize(data.size() * 8 / 5);
                back.resize(size_t(
                    recordfile::G726Decode(state, data.data(), data.size(), back.data(), back.size())));
            }
            const auto in = zvtest::samplesOf(pcm);
            ASSERT_GT(back.size(), 4000u);
            double signal = 0, noise = 0;
            // The first 200 samples, or 25 ms, are left out because G.726 adapts as it goes and
            // both ends need a moment to settle on the signal.
            for (size_t i = 200; i < back.size(); ++i) {
                signal += double(in[i]) * in[i];
                noise += double(in[i] - back[i]) * (in[i] - back[i]);
            }
            // The signal must stand clear of the coding noise by 6 dB at 2 bits and by 3 dB more
            // for each further bit, so 15 dB at 5 bits. G.726 is lossy, which rules out an exact
            // comparison.
            EXPECT_GT(10 * std::log10(signal / noise), 6.0 + 3 * (bits - 2)) << bits << " bits";
        }
    }
}

TEST(AudioCapture, OtherFormatsEncodeNothing) {
    // Codec 2 is among these although playback decodes it, so the set of talk codecs is narrower
    // than the set that can be heard.
    for (int32_t codec : {10, 2, 3, 0}) {
        BaseAudio recorder(BaseAudio::kRecorder);
        TalkSink sink;
        recorder.setCaptureFormat(1, 16, 8000, codec);
        recorder.setTalkCallback(TalkSink::onFrame, &sink);
        std::vector<uint8_t> pcm(960, 1);
        // EncodeChunk reports the unsupported codec itself, whereas the loop below goes through
        // the capture path, where the same refusal shows as no frames at all.
        EXPECT_EQ(recorder.EncodeChunk(pcm.data(), 960), -1);
        std::lock_guard<std::mutex> lock(recorder.objectLock());
        for (int i = 0; i < 10; ++i)
            recorder.ProcessCaptured(pcm.data(), 960);
        EXPECT_TRUE(sink.frames.empty()) << codec;
    }
}

TEST(AudioCapture, SuppliedPcmIsEncodedByTheWorkerUntilStop) {
    BaseAudio recorder(BaseAudio::kRecorder);
    TalkSink sink;
    recorder.setCaptureFormat(1, 16, 8000, 1);
    recorder.setTalkCallback(TalkSink::onFrame, &sink);
    recorder.setLevelCallback(TalkSink::onLevel, &sink);
    std::vector<uint8_t> pcm(700, 0);
    EXPECT_EQ(recorder.SupplyPcm(pcm.data(), 700), 0); // no worker yet: dropped
    recorder.activate();
    ASSERT_TRUE(recorder.startSupplyWorker());
    // 8400 bytes: 8 chunks, 4 frames. Each block once the worker waits again: a block is
    // dropped only when its queue is busy at that moment.
    for (int i = 0; i < 12; ++i) {
        // Blocks of 700 bytes do not line up with the 960-byte chunks, so the worker has to join
        // pieces of neighbouring blocks. Of the 8400 bytes, 720 are left over without a chunk.
        EXPECT_EQ(recorder.SupplyPcm(pcm.data(), 700), 0);
        testsupport::wait_threads_idle();
    }
    wait_until([&] { return sink.count() >= 4; }, 2500ms);
    EXPECT_EQ(sink.count(), 4u);
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        // The level is reported once per chunk and not per frame, so four frames of two chunks
        // give eight values.
        EXPECT_EQ(sink.levels.size(), 8u);
        for (int l : sink.levels)
            EXPECT_EQ(l, 0);
    }
    recorder.Stop();
    EXPECT_FALSE(recorder.active());
    const size_t before = sink.count();
    // Supplying to a stopped recorder is answered with 0 like a normal call, so the return value
    // does not tell a caller that the PCM was dropped.
    EXPECT_EQ(recorder.SupplyPcm(pcm.data(), 700), 0);
    std::this_thread::sleep_for(20ms); // nothing may be encoded: the window is the check
    EXPECT_EQ(sink.count(), before);
    // Stop also clears the capture format, so setCaptureFormat is needed again before the recorder
    // can encode anew.
    EXPECT_EQ(recorder.captureFormat().codec, 0);
    EXPECT_EQ(recorder.SupplyPcm(nullptr, 5), -1);
}

namespace {
struct StopFromCallback {
    BaseAudio *recorder;
    // Atomic because the worker thread raises it while the test thread polls it.
    std::atomic<int> calls{0};
    static void onFrame(int, const void *, void *user) {
        auto *self = static_cast<StopFromCallback *>(user);
        ++self->calls;
        self->recorder->Stop(); // refused: this thread holds the lock Stop needs
    }
};
} // namespace

TEST(AudioCapture, StopFromTheTalkCallbackIsRefusedNotDeadlocked) {
    BaseAudio recorder(BaseAudio::kRecorder);
    StopFromCallback hook{&recorder};
    recorder.setCaptureFormat(1, 16, 8000, 1);
    recorder.setTalkCallback(StopFromCallback::onFrame, &hook);
    recorder.activate();
    ASSERT_TRUE(recorder.startSupplyWorker());
    // 1920 bytes are two chunks and so exactly one A-law talk frame, which is why a single
    // callback is expected.
    std::vector<uint8_t> pcm(1920, 0);
    EXPECT_EQ(recorder.SupplyPcm(pcm.data(), 1920), 0);
    wait_until([&] { return hook.calls != 0; }, 2s);
    EXPECT_EQ(hook.calls, 1);
    // The refused Stop must leave the recorder running. The same call from the test thread below,
    // which does not hold the lock, then succeeds.
    EXPECT_TRUE(recorder.active());
    recorder.Stop();
    EXPECT_FALSE(recorder.active());
}

TEST(AudioDeviceSetTest, PlayerIsMadeOnTheFirstFrameAndRestartedOnAFormatChange) {
    RecordingPlayer *made = nullptr;
    int makes = 0;
    // The set owns the player and made is only a view of it, valid while the set keeps that
    // player. Counting the makes shows whether a format change builds a second one.
    AudioDeviceSet set(false, [&] {
        ++makes;
        auto p = std::make_unique<RecordingPlayer>();
        made = p.get();
        return std::unique_ptr<BaseAudio>(std::move(p));
    });
    EXPECT_EQ(set.GetVolume(), 50);
    // Volume and mute are set before any player exists. The set has to remember them and pass them
    // on when the first frame creates the player.
    EXPECT_EQ(set.SetVolume(70), 0);
    EXPECT_EQ(set.SetMute(true), 0);
    EXPECT_EQ(set.GetVolume(), 70);
    EXPECT_EQ(set.GetMute(), 1);
    EXPECT_EQ(set.player(), nullptr);
    auto narrow = zvtest::audioFrame(1, std::vector<uint8_t>(1000, 0xD5), {8000, 1, 16, 1000});
    EXPECT_EQ(set.PlayFrame(narrow.data(), size_t(zvtest::frameSize(narrow))), 0);
    ASSERT_EQ(makes, 1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->volume, 70);
    EXPECT_TRUE(made->mute);
    EXPECT_EQ(made->playbackFormat().sampleRate, 8000);
    EXPECT_EQ(made->bytes.size(), 1920u); // 2000 bytes of PCM: the first fill is there, 80 wait
    set.PlayFrame(narrow.data(), size_t(zvtest::frameSize(narrow)));
    // The 80 bytes left from the first frame and 2000 new ones make 2080, so two more chunks go
    // out and 160 bytes remain.
    EXPECT_EQ(made->bytes.size(), 3840u);
    // Another sample rate: the same player, stopped and started afresh.
    auto wide = zvtest::audioFrame(1, std::vector<uint8_t>(1000, 0xD5), {16000, 1, 16, 1000});
    EXPECT_EQ(set.PlayFrame(wide.data(), size_t(zvtest::frameSize(wide))), 0);
    EXPECT_EQ(makes, 1);
    EXPECT_EQ(made->playbackFormat().sampleRate, 16000);
    EXPECT_EQ(made->bytes.size(), 5760u); // the 160 bytes left over went with the old format
    EXPECT_EQ(set.PlayFrame(nullptr, 100), -1);
    // 39 bytes are one short of the frame header, so the frame is refused before its fields can be
    // used.
    EXPECT_EQ(set.PlayFrame(wide.data(), 39), -1);
}

TEST(AudioDeviceSetTest, StartRefusesAacAndActivatesTheRecorder) {
    AudioDeviceSet set(true, {},
                       [] { return std::unique_ptr<BaseAudio>(new BaseAudio(BaseAudio::kRecorder)); });
    set.setTalkFormat(10);
    EXPECT_EQ(set.Start(), -4);
    set.setTalkFormat(1);
    EXPECT_EQ(set.Start(), 0); // no recorder yet: nothing to start
    // Asking for the recorder creates it, in contrast to player() above, which stays null until a
    // frame arrives.
    BaseAudio *recorder = set.recorder();
    ASSERT_NE(recorder, nullptr);
    // Stopped first, so that an active recorder further down can only be the work of Start.
    recorder->Stop();
    EXPECT_FALSE(recorder->active());
    set.setExternalCapture(true);
    EXPECT_TRUE(recorder->externalCapture());
    EXPECT_EQ(set.Start(), 0);
    EXPECT_TRUE(recorder->active());
    set.Stop();
    EXPECT_FALSE(recorder->active());
}

TEST(WaveAudioPlayTest, SettingsWaitForTheDevice) {
    WaveAudioPlay player;
    // Held for the whole test, as the methods are called directly on the player here and not
    // through a device set.
    std::lock_guard<std::mutex> lock(player.objectLock());
    EXPECT_EQ(player.GetVolume(), 50);
    EXPECT_EQ(player.SetVolume(100), 0);
    EXPECT_EQ(player.SetMute(true), 0);
    EXPECT_EQ(player.GetVolume(), 100);
    EXPECT_EQ(player.GetMute(), 1);
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(player.Write(nullptr, 960), -1);
    // Closing a player that was never opened succeeds, and it puts the waiting settings back to
    // volume 50 and not muted.
    EXPECT_EQ(player.Close(), 0);
    EXPECT_EQ(player.GetVolume(), 50);
    EXPECT_EQ(player.GetMute(), 0);
}

// The talk instance reads no byte its caller did not give: short, non-audio and overlong
// frames are refused before any is read past the size.
TEST(TalkInput, FramesShorterThanTheirHeaderOrPayloadAreRefused) {
    CDualTalk talk;
    const auto frame = zvtest::audioFrame(1, std::vector<uint8_t>(160, 0xD5), {8000, 1, 16, 160});
    uint32_t payload = 0;
    std::memcpy(&payload, frame.data() + 12, 4);
    // The 40-byte header and the 160 bytes of payload it announces make 200. The cut case passes
    // 199, so the header is complete but promises one byte too many.
    const size_t whole = 40 + size_t(payload);
    const struct {
        const char *what;
        size_t size;
        char kind;
        int answer;
    } cases[] = {
        {"one byte", 1, 'A', -1},       {"four bytes", 4, 'A', -1},
        {"header only", 39, 'A', -1},   {"payload cut", whole - 1, 'A', -1},
        {"video kind", whole, 'I', -1}, {"whole audio frame", whole, 'A', 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly the given bytes on the heap, so a read past them is seen by the sanitizer.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.size]);
        std::memcpy(bytes.get(), frame.data(), c.size);
        // The kind sits at offset 4, so a buffer of four bytes or fewer has no room for it and
        // writing it would itself overrun the allocation.
        if (c.size > 4)
            bytes[4] = uint8_t(c.kind);
        EXPECT_EQ(talk.InputNetFrame(bytes.get(), int(c.size)), c.answer);
    }
}
