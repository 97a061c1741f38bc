/*
 * Turns received audio frames into PCM for playing, and captured or supplied PCM into talk frames.
 * DecodeAndPlay checks a frame, decodes it block by block into pcm_ and passes the sound to a
 * callback or Write. In the other direction ProcessCaptured and the supply worker fill separate
 * staging buffers, while chunkLoop, EncodeChunk and sendFrame share one encoder state and one
 * frame being assembled. This work runs under the object lock, which outsideObjectLock lets go
 * around user callbacks. Stop waits for those callbacks and the worker, then clears the buffers.
 */
#include "audio/base_audio.h"

#include "core/diag.h"
#include "core/timer_queue.h"

#include "frame_head.h"
#include "g711.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

using namespace zvplay;
using recordfile::rd16;
using recordfile::rd32;
using recordfile::wr16;
using recordfile::wr32;
using recordfile::wr64;

namespace zvplay {

// Takes the free tail if it is big enough, else moves the unread bytes to the front, else grows.
// With 100 bytes, read_ 60 and write_ 90, asking for 30 moves the 30 unread bytes down; asking for
// 80 needs 110 and makes a new vector. Pointers taken earlier may be dead afterwards.
uint8_t *PcmBuffer::reserve(size_t n) {
    if (bytes_.size() - write_ >= n)
        return writePointer();
    const size_t have = buffered();
    if (bytes_.size() >= have + n) {
        std::memmove(bytes_.data(), bytes_.data() + read_, have);
    } else {
        std::vector<uint8_t> bigger(have + n);
        std::memcpy(bigger.data(), bytes_.data() + read_, have);
        bytes_.swap(bigger);
    }
    read_ = 0;
    write_ = have;
    return writePointer();
}

void PcmBuffer::consumed(size_t n) {
    read_ += std::min(n, buffered());
    if (read_ == write_)
        read_ = write_ = 0;
}

// p must not point into this buffer, since reserve may move or replace its storage.
void PcmBuffer::append(const uint8_t *p, size_t n) {
    std::memcpy(reserve(n), p, n);
    produced(n);
}

} // namespace zvplay

namespace {
// The callbacks this thread is running, innermost first, each with its object.
struct InCallback;
thread_local const InCallback *innermost = nullptr;

// Lives on the stack for the length of one callback. Nested callbacks form a chain through
// previous, which the destructor unwinds.
struct InCallback {
    explicit InCallback(const BaseAudio *object) : self(object), previous(innermost) { innermost = this; }
    ~InCallback() { innermost = previous; }
    InCallback(const InCallback &) = delete;
    InCallback &operator=(const InCallback &) = delete;
    const BaseAudio *self;
    const InCallback *previous;
};

bool isG726Packed(int32_t codec) {
    return codec >= 36 && codec <= 39;
}
bool isKitCodec(int32_t codec) {
    return codec >= 3 && codec <= 7;
}
} // namespace

BaseAudio::BaseAudio(int32_t role) : role_(role), talkFrame_(40 + 2048, 0) {}

BaseAudio::~BaseAudio() {
    // The worker holds no reference: it must be gone before the object is.
    endSupplyWorker();
}

int BaseAudio::Write(const uint8_t *, uint32_t) {
    return -1;
}
int BaseAudio::SetVolume(int) {
    return -1;
}
int BaseAudio::GetVolume() {
    return -1;
}
int BaseAudio::SetMute(bool) {
    return -1;
}
int BaseAudio::GetMute() {
    return -1;
}
bool BaseAudio::ReservedSlot6() {
    return false;
}
int BaseAudio::Open() {
    return -1;
}
int BaseAudio::Close() {
    return -1;
}

// Searches the whole chain, because one object's callback may have called into another object
// whose callback runs now.
bool BaseAudio::insideOwnCallback() const {
    for (const InCallback *c = innermost; c; c = c->previous)
        if (c->self == this)
            return true;
    return false;
}

// Must be entered with the object lock held. True means it is held again; false means it is not,
// and the caller must leave without touching shared state or unlocking.
template <class F> bool BaseAudio::outsideObjectLock(F &&f) {
    // Counted before the lock is let go, so a Stop that gets the lock next sees this callback and
    // waits for it.
    ++callbacksRunning_;
    objectLock_.unlock();
    {
        InCallback in(this);
        f();
    }
    // A stop waits for the count with the lock let go; one that already holds it again is
    // closing the recorder's threads: they leave it the lock.
    const bool mayGiveUp = role_ == kRecorder;
    while (mayGiveUp && !objectLock_.try_lock()) {
        const bool goesOn =
            workerThread_.load() == std::this_thread::get_id() ? workerRunning_.load() : capturing();
        if (!goesOn) {
            // Counted down without the lock here. The wait in Stop runs out every 20 ms and looks
            // again, so a missed notify costs only a short delay.
            --callbacksRunning_;
            callbacksDone_.notify_all();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!mayGiveUp)
        objectLock_.lock();
    --callbacksRunning_;
    callbacksDone_.notify_all();
    return true;
}

void BaseAudio::activate() {
    active_ = true;
    firstFill_ = true;
}

void BaseAudio::setCaptureFormat(int32_t channels, int32_t bits, int32_t sampleRate, int32_t codec) {
    capture_ = Format{channels, bits, sampleRate, codec};
    // A chunk size of 0 keeps the loop in chunkLoop from running, so nothing is encoded for codec
    // 10.
    chunkBytes_ = codec == 10 ? 0 : kAudioChunkBytes;
    if (isG726Packed(codec))
        recordfile::InitState(g726Encoder_, codec - 36);
}

void BaseAudio::setTalkCallback(ZVPlayTalkCallback callback, void *user) {
    talkCallback_ = callback;
    talkUser_ = user;
}

void BaseAudio::setLevelCallback(ZVPlayAudioDbCallback callback, void *user) {
    levelCallback_ = callback;
    levelUser_ = user;
}

void BaseAudio::setCallbacks(const ZVPlayManyCallbacks &callbacks) {
    callbacks_ = callbacks;
}

void BaseAudio::prepareDecoder(int32_t codec) {
    if (isKitCodec(codec)) {
        HI_VOICE_DecReset(&kitState_, codec);
    } else if (isG726Packed(codec)) {
        recordfile::InitState(g726Decoder_, codec - 36);
    } else if (codec == 1 || codec == 2) {
        g711Law_ = codec == 1 ? recordfile::kG711ALaw : recordfile::kG711MuLaw;
    }
    // 10 (AAC) and 200 have placeholders only: their frames are refused.
}

int BaseAudio::decodeBlock(const uint8_t *frame, const uint8_t *block, uint32_t blockSize, bool voiceHeads) {
    const int32_t codec = playback_.codec;
    // With voice heads blockSize is at least 4, because DecodeAndPlay matched blockSize / 2
    // against a word count plus 2; the subtraction below cannot wrap.
    const uint32_t skip = voiceHeads ? 4 : 0;
    const uint8_t *data = block + skip;
    const uint32_t n = blockSize - skip;
    if (const ZVPlayAudioDecodeCallback decode = callbacks_.audioDecode) {
        void *const user = callbacks_.user;
        // Records: the 40-byte frame header, a byte count at 44, the bytes from 48. The
        // buffers are the call's while the lock is let go.
        std::vector<uint8_t> in, out;
        in.swap(decodeIn_);
        out.swap(decodeOut_);
        in.resize(48 + n);
        std::memcpy(in.data(), frame, 40);
        wr32(in.data() + 40, 0);
        wr32(in.data() + 44, n);
        std::memcpy(in.data() + 48, data, n);
        // A 164-byte block asks for 1312 and gets the floor of 4096; 1000 bytes get 8000. The
        // buffer is zeroed, so a callback that writes no count leaves 0, which is refused like a
        // count that reaches the reserved size.
        const uint32_t reserved = std::max<uint32_t>(4096, 8 * blockSize);
        out.assign(48 + reserved, 0);
        int r = -1;
        outsideObjectLock([&] { r = decode(in.data(), out.data(), user); });
        int answer = 0;
        const uint32_t got = rd32(out.data() + 44);
        if (!active_)
            answer = 1; // stopped meanwhile
        else if (r != 0 || got == 0 || got >= reserved)
            answer = -1;
        else
            pcm_.append(out.data() + 48, got);
        decodeIn_.swap(in);
        decodeOut_.swap(out);
        return answer;
    }
    if (codec == 1 || codec == 2) {
        int16_t *out = reinterpret_cast<int16_t *>(pcm_.reserve(size_t(n) * 2));
        pcm_.produced(size_t(recordfile::G711Decode(g711Law_, data, n, out)) * 2);
        return 0;
    }
    // The kit gets the block with its head, not data. In a 164-byte block a word count of 80 gives
    // 4 + 160 and fits; 81 gives 166 and is refused.
    if (isKitCodec(codec)) {
        // The kit reads the data length from the voice header: it must lie inside the block.
        if (blockSize < 4 || block[0] != 0 || block[1] != 1 || 4 + 2 * uint32_t(rd16(block + 2)) > blockSize)
            return -1;
        int16_t *out = reinterpret_cast<int16_t *>(pcm_.reserve((size_t(blockSize) * 4 + 2) * 2));
        uint32_t samples = 0;
        if (HI_VOICE_DecodeFrame(&kitState_, block, out, &samples) != 0)
            return -1;
        pcm_.produced(size_t(samples) * 2);
        return 0;
    }
    if (isG726Packed(codec)) {
        // The shortest G.726 code has 2 bits, so one byte yields at most 4 samples: 80 bytes
        // reserve 324 samples, or 648 bytes.
        const size_t capacity = size_t(n) * 4 + 4;
        int16_t *out = reinterpret_cast<int16_t *>(pcm_.reserve(capacity * 2));
        const int samples = recordfile::G726Decode(g726Decoder_, data, n, out, capacity);
        if (samples <= 0)
            return -1;
        pcm_.produced(size_t(samples) * 2);
        return 0;
    }
    if (codec == 10 || codec == 200)
        return -1;
    return 0; // any other codec: no sound
}

int BaseAudio::DecodeAndPlay(const uint8_t *frame, size_t size) {
    if (!active_)
        return 0;
    if (!frame || size < 40)
        return -1;
    const uint32_t length = rd32(frame + 12);
    // size is at least 40 here, so the subtraction cannot wrap; a 360-byte frame may promise up to
    // 320.
    if (length > size - 40)
        return -1;
    const int32_t codec = frame[5];
    if (codec != playback_.codec) {
        playback_.codec = codec;
        pcm_.clear();
        firstFill_ = true;
        if (!callbacks_.audioDecode) {
            prepareDecoder(codec);
            diagLine("===zv [audio play]:channel:%d, bit_per_sample:%d, sample_rate:%d, encode:%d\n",
                     frame[36], frame[37], int(rd32(frame + 32)), codec);
        }
    }
    // Taken only while channels is 0, so later frames do not alter them. On a new format
    // AudioDeviceSet stops the player, and Stop puts a fresh Format in playback_.
    if (playback_.channels == 0) {
        playback_.channels = frame[36];
        playback_.bits = frame[37];
        playback_.sampleRate = int32_t(rd32(frame + 32));
        firstFill_ = true;
    }
    const uint8_t *payload = frame + 40;
    const uint32_t blockSize = rd16(frame + 38);
    // A frame without whole blocks is refused, never divided by zero or read past.
    if (blockSize == 0 || blockSize > length)
        return -1;
    // A short rest is ignored: length 340 with blocks of 160 gives 2 blocks and leaves 20 bytes.
    const uint32_t count = length / blockSize;
    // Tests the first block only and applies the answer to all. Its bytes 0, 1 read as 256, and a
    // block of 164 with word count 80 matches because 82 equals 80 + 2.
    const bool voiceHeads =
        length >= 4 && rd16(payload) == 256 && blockSize / 2 == uint32_t(rd16(payload + 2)) + 2;
    pcm_.reserve(std::max<size_t>(4096, size_t(length) * 8));
    for (uint32_t b = 0; b < count; ++b) {
        const int r = decodeBlock(frame, payload + size_t(b) * blockSize, blockSize, voiceHeads);
        if (r != 0)
            return r < 0 ? -1 : 0;
    }

    if (firstFill_ && pcm_.buffered() < kFirstFillBytes)
        return 0;
    firstFill_ = false;
    const ZVPlayAudioPlayCallback play = callbacks_.audioPlay;
    // The callback is offered all buffered PCM. Its answer 0 means done, 1 leaves the sound to
    // Write below, anything else is an error.
    if (play && role_ == kPlayer) {
        void *const user = callbacks_.user;
        const size_t n = pcm_.buffered();
        std::vector<uint8_t> out;
        out.swap(playOut_);
        out.resize(48 + n);
        std::memcpy(out.data(), frame, 40);
        wr32(out.data() + 40, 0);
        wr32(out.data() + 44, uint32_t(n));
        std::memcpy(out.data() + 48, pcm_.readPointer(), n);
        int r = -1;
        outsideObjectLock([&] { r = play(out.data(), user); });
        playOut_.swap(out);
        if (!active_)
            return 0; // stopped meanwhile
        if (r != 1) {
            // Removes just the n bytes handed over, as more may have been appended while the lock
            // was free.
            pcm_.consumed(n);
            return r == 0 ? 0 : -1;
        }
    }
    // In other roles the decoded PCM is dropped, so it does not pile up.
    if (role_ != kPlayer) {
        pcm_.clear();
        return 0;
    }
    while (pcm_.buffered() >= kAudioChunkBytes) {
        Write(pcm_.readPointer(), kAudioChunkBytes);
        pcm_.consumed(kAudioChunkBytes);
    }
    return 0;
}

// Takes the mean absolute sample in decibels against 65535 and maps -96 to 0 and 0 to 100. Silence
// is set to -96 without a logarithm and gives 0; a mean of 655.35 is -40 dB and gives 58; a mean
// of 32767 is about -6 dB and gives 93.
int BaseAudio::LevelOf(const uint8_t *pcm, uint32_t n) {
    const uint32_t samples = n / 2;
    if (samples == 0)
        return 0;
    double sum = 0;
    for (uint32_t i = 0; i < samples; ++i)
        sum += std::abs(int(int16_t(rd16(pcm + 2 * i))));
    const double mean = sum / samples;
    const double level = mean == 0 ? -96.0 : 20.0 * std::log10(mean / 65535.0);
    return int((level + 96.0) * 100.0 / 96.0);
}

// Call with the object lock held. The result tells who has it afterwards: after true the caller
// still does, after false it must not unlock.
bool BaseAudio::chunkLoop(PcmBuffer &staging) {
    // The lock is let go around each callback: a stop or a new format may come meanwhile.
    while (active_ && chunkBytes_ != 0 && staging.buffered() >= chunkBytes_) {
        if (const ZVPlayAudioDbCallback level = levelCallback_) {
            void *const user = levelUser_;
            const int value = LevelOf(staging.readPointer(), chunkBytes_);
            if (!outsideObjectLock([&] { level(value, 0, user); }))
                return false;
            if (!active_ || chunkBytes_ == 0 || staging.buffered() < chunkBytes_)
                break;
        }
        if (EncodeChunk(staging.readPointer(), chunkBytes_) != 0) {
            staging.clear();
            break;
        }
        // Consumed before sending, because sendFrame lets the lock go and others must not find
        // this chunk again.
        staging.consumed(chunkBytes_);
        if (talkReady_ && !sendFrame())
            return false;
    }
    return true;
}

bool BaseAudio::ProcessCaptured(const uint8_t *pcm, uint32_t n) {
    if (!active_)
        return true;
    pcm_.append(pcm, n);
    return chunkLoop(pcm_);
}

// Adds one block to the talk frame: bytes 0, 1, a count of 16-bit words, then the data. 320 bytes
// of PCM in codec 1 make 160 bytes, word count 80, and talkPos_ moves by 164.
int BaseAudio::EncodeChunk(const uint8_t *pcm, uint32_t n) {
    const int32_t codec = capture_.codec;
    // At most one byte per sample (and one carried over) must fit behind what is assembled.
    if (!pcm || size_t(talkPos_) + 4 + n / 2 + 1 > talkFrame_.size())
        return -1;
    uint8_t *block = talkFrame_.data() + talkPos_;
    uint8_t *data = block + 4;
    uint32_t bytes = 0;
    const uint32_t samples = n / 2;
    if (codec == 1) {
        for (uint32_t i = 0; i < samples; ++i)
            data[i] = recordfile::linearToAlaw(int16_t(rd16(pcm + 2 * i)));
        bytes = samples;
    } else if (isG726Packed(codec)) {
        recordfile::G726State &s = g726Encoder_;
        for (uint32_t i = 0; i < samples; ++i) {
            const int code = recordfile::encode(s, int16_t(rd16(pcm + 2 * i)) >> 2);
            s.reservoir = (s.reservoir << s.codeBits) | uint32_t(code);
            s.reservoirBits += s.codeBits;
            // Codes are packed with the oldest bits on top. With 3-bit codes the third makes 9
            // bits: the upper 8 go out and 1 stays.
            while (s.reservoirBits >= 8) {
                data[bytes++] = uint8_t(s.reservoir >> (s.reservoirBits - 8));
                s.reservoirBits -= 8;
            }
            s.reservoir &= (1u << s.reservoirBits) - 1; // the bits left over go into the next chunk
        }
    } else {
        return -1;
    }
    block[0] = 0;
    block[1] = 1;
    wr16(block + 2, uint16_t(bytes / 2));
    talkPos_ += 4 + bytes;
    const uint32_t assembled = talkPos_;
    if (assembled > kTalkFrameLimit || (assembled < kTalkFrameLimit && assembled + bytes > kTalkFrameLimit)) {
        talkReady_ = true;
        talkLastBlock_ = bytes;
    }
    return 0;
}

// Completes the header in front of the assembled blocks and hands the frame to the talk callback.
// False means, as in chunkLoop, that the lock is gone.
bool BaseAudio::sendFrame() {
    talkReady_ = false;
    const uint32_t lastBlock = talkLastBlock_;
    uint8_t *f = talkFrame_.data();
    std::memcpy(f, "ZVFm", 4);
    f[4] = 'A';
    f[5] = uint8_t(capture_.codec);
    f[6] = 0;
    f[7] = 0;
    wr32(f + 8, ++talkCounter_);
    wr32(f + 12, talkPos_ - 40);
    const uint64_t nowUs = PlayTimerQueue::nowMs() * 1000;
    wr64(f + 16, nowUs);
    wr64(f + 24, nowUs);
    wr32(f + 32, uint32_t(capture_.sampleRate));
    f[36] = uint8_t(capture_.channels);
    f[37] = uint8_t(capture_.bits);
    wr16(f + 38, uint16_t(lastBlock + 4));
    const uint32_t size = talkPos_;
    // Reset before the lock is let go, so the next blocks start right behind the header while the
    // callback reads its copy. Without a callback the frame is dropped.
    talkPos_ = 40;
    if (!talkLogged_) {
        talkLogged_ = true;
        diagLine("===zv [audio record]:channel:%d, bit_per_sample:%d, sample_rate:%d, encode:%d\n",
                 capture_.channels, capture_.bits, capture_.sampleRate, capture_.codec);
    }
    const ZVPlayTalkCallback talk = talkCallback_;
    if (!talk)
        return true;
    void *const user = talkUser_;
    // A copy of the frame is the call's: the next one is assembled meanwhile.
    std::vector<uint8_t> out;
    out.swap(talkOut_);
    out.assign(f, f + size);
    if (!outsideObjectLock([&] { talk(int(size), out.data(), user); }))
        return false;
    talkOut_.swap(out);
    return true;
}

// Does not wait for the worker: a block is queued or dropped, and both answer 0; -1 is for empty
// input only.
int BaseAudio::SupplyPcm(const uint8_t *bytes, uint32_t n) {
    if (!bytes || n == 0)
        return -1;
    std::vector<uint8_t> block(4 + size_t(n));
    wr32(block.data(), n);
    std::memcpy(block.data() + 4, bytes, n);
    if (!active_ || !workerRunning_)
        return 0; // dropped: nobody would take it
    std::unique_lock<std::mutex> lock(queueLock_, std::try_to_lock);
    if (!lock.owns_lock())
        return 0; // dropped: the queue is busy
    queue_.push_back(std::move(block));
    lock.unlock();
    workerWake_.set();
    return 0;
}

bool BaseAudio::startSupplyWorker() {
    std::lock_guard<std::mutex> lock(workerMutex_);
    if (workerRunning_)
        return true;
    if (worker_.joinable())
        worker_.join(); // an earlier worker that ended on its own
    // The events are cleared and the flag raised before the thread starts: with the flag still
    // false its loop would end at once.
    workerWake_.reset();
    workerDone_.reset();
    workerRunning_ = true;
    try {
        worker_ = std::thread([this] { supplyWorker(); });
    } catch (const std::system_error &) {
        workerRunning_ = false;
        workerDone_.set();
        return false;
    }
    return true;
}

void BaseAudio::endSupplyWorker() {
    std::lock_guard<std::mutex> lock(workerMutex_);
    if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id()) {
        workerRunning_ = false;
        worker_.detach(); // from the worker's own callback: it cannot wait for itself
        return;
    }
    // The flag falls before the wake, so a sleeping worker finds it false when it looks.
    if (workerRunning_.exchange(false)) {
        workerWake_.set();
        workerDone_.wait();
    }
    if (worker_.joinable())
        worker_.join();
}

void BaseAudio::supplyWorker() {
    workerThread_ = std::this_thread::get_id();
    std::vector<std::vector<uint8_t>> taken;
    while (workerRunning_) {
        workerWake_.wait();
        {
            std::lock_guard<std::mutex> lock(queueLock_);
            // Moves the blocks out so the queue lock is held only briefly; SupplyPcm drops audio
            // when it finds that lock busy.
            taken.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
            queue_.clear();
        }
        if (taken.empty())
            continue;
        // The encoder state is shared with the microphone path: taken under the object lock,
        // given up when a stop is under way (Stop holds the lock while it waits for us).
        bool locked = false;
        while (workerRunning_ && !(locked = objectLock_.try_lock()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!locked)
            break;
        for (const auto &block : taken)
            supplied_.append(block.data() + 4, block.size() - 4);
        if (!chunkLoop(supplied_))
            break; // a stop under way has the lock
        objectLock_.unlock();
        taken.clear();
    }
    workerThread_ = std::thread::id();
    workerDone_.set();
}

void BaseAudio::Stop() {
    if (insideOwnCallback() || workerThread_.load() == std::this_thread::get_id()) {
        // From our own callback: this thread is one that Stop would wait for.
        diagLine("===zv [audio] stop from its own callback refused\n");
        return;
    }
    // Cleared before the lock is asked for, so callbacks now ending and loops under way see the
    // stop at once.
    active_ = false;
    std::unique_lock<std::mutex> lock(objectLock_);
    // The callbacks under way on other threads end first: none runs after the stop. Waited
    // for with the lock let go, which they take again on their way out.
    while (callbacksRunning_ != 0)
        callbacksDone_.wait_for(lock, std::chrono::milliseconds(20));
    Close();
    // The worker only tries for the object lock held here and gives up once its flag is false, so
    // this wait can end. After it supplied_ has no other user and can be cleared.
    endSupplyWorker();
    {
        std::lock_guard<std::mutex> q(queueLock_);
        queue_.clear();
    }
    firstFill_ = true;
    playback_ = Format{};
    capture_ = Format{};
    pcm_.clear();
    supplied_.clear();
}
