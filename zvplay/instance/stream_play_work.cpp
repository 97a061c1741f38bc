// CNetStreamPlay's decode and display work: the decode item (frames into at most 2
// waiting pictures), the pacer's turn (when the next picture is due by its picture
// clock), the display item (one picture through the render host), the dispatches of a
// synchronised group, start, stop and the play modes.
#include "core/diag.h"
#include "core/own_work.h"
#include "core/settings.h"
#include "core/timer_queue.h"
#include "core/work_pool.h"
#include "instance/stream_play.h"

#include "frame_head.h"

#include <libyuv.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace zvplay;

namespace {
bool isKey(char kind) {
    return kind == 'I' || kind == 'V';
}
} // namespace

void CNetStreamPlay::reset() {
    input_.reset();
    lastKeyFrame_.reset();
    display_.takeWaiting();
    stats_.reset();
    keyFramesOnly_ = keyFramesUsed_ = false;
    waiting_ = stepPending_ = discardDecoding_ = false;
    endSeen_ = decodedOnce_ = drained_ = false;
    pacer_.reset();
    mode_ = 1;
    sync_.nextTime = ~uint64_t(0);
    sync_.nextIsKey = false;
    sync_.reported = false;
    sync_.reportEvent.reset();
    reverse_ = false;
    preparing_ = false;
}

// ---- queueing work ----

bool CNetStreamPlay::queueItem(void (*item)(void *)) {
    ++itemsInFlight_;
    if (WorkPool::instance().queue(item, this))
        return true;
    --itemsInFlight_;
    return false;
}

bool CNetStreamPlay::queueDecodeIfPossible() {
    const bool drain = endSeen_ && !drained_;
    if (!playing_ || decodeRunning_ || (!drain && input_.queue.empty()) || display_.full())
        return false;
    decodeRunning_ = true;
    if (!queueItem(&CNetStreamPlay::decodeItem)) {
        decodeRunning_ = false;
        return false;
    }
    return true;
}

void CNetStreamPlay::queueDisplay() {
    if (!queueItem(&CNetStreamPlay::displayItem))
        displayRunning_ = false;
}

void CNetStreamPlay::scheduleDisplay(uint64_t dueMs) {
    PlayTimerQueue::instance().add(dueMs, &CNetStreamPlay::timerFired, this);
}

void CNetStreamPlay::timerFired(void *self) {
    // Runs under the timer-queue lock: no instance lock here. A refused item leaves the
    // display mark set; StopPlay sees that nothing is in flight.
    static_cast<CNetStreamPlay *>(self)->queueItem(&CNetStreamPlay::displayItem);
}

// Each item counts itself out last: after that the instance may go.
void CNetStreamPlay::decodeItem(void *self) {
    auto *play = static_cast<CNetStreamPlay *>(self);
    {
        OwnWork own(static_cast<CPlayInstance *>(play));
        play->decodeLoop();
    }
    --play->itemsInFlight_;
}

void CNetStreamPlay::prepareItem(void *self) {
    auto *play = static_cast<CNetStreamPlay *>(self);
    {
        OwnWork own(static_cast<CPlayInstance *>(play));
        int width, height;
        uint16_t flags;
        {
            std::lock_guard<std::mutex> lock(play->mutex_);
            width = play->preparedWidth_;
            height = play->preparedHeight_;
            flags = play->preparedFlags_;
        }
        play->host_.PrepareFor(width, height, flags);
        // Shown from now on: the pacer's clock starts at a picture the renderer is ready for.
        std::lock_guard<std::mutex> lock(play->mutex_);
        play->preparing_ = false;
        if (play->playing_)
            play->runPacer();
    }
    --play->itemsInFlight_;
}

void CNetStreamPlay::displayItem(void *self) {
    auto *play = static_cast<CNetStreamPlay *>(self);
    {
        OwnWork own(static_cast<CPlayInstance *>(play));
        play->displayOnce();
    }
    --play->itemsInFlight_;
}

void CNetStreamPlay::draw(const PictureRef &picture, CaptureList &requests) {
    // Drawn with no lock of ours held: the callbacks of the render step may call any
    // export. The reference keeps the picture whatever replaces it meanwhile.
    if (host_.RenderPicture(picture.get(), requests) == -2) {
        ++failureState().failureCount;
        diagLine("[%s ch:%d this:%p] ===zv [resources shortage] update fail\n", "null", channel(),
                 static_cast<void *>(this));
    }
}

// ---- decoding ----

bool CNetStreamPlay::PopNextFrame(FrameBuffer &frame) {
    frame.reset();
    std::vector<FrameBuffer> audio;
    bool more = false, end = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool sound = soundOpen_ && mode_ == 1;
        for (;;) {
            FrameBuffer f;
            const FrameQueue::Taken taken = input_.queue.takeFront(f);
            if (taken == FrameQueue::Taken::None)
                break;
            if (taken == FrameQueue::Taken::EndMarker) {
                endSeen_ = true;
                continue;
            }
            const char kind = f.kind();
            if (kind == 'I' || kind == 'V' || (kind == 'P' && !keyFramesOnly_)) {
                if (record_.recording() && record_.decodeSide())
                    record_.write(f.get(), lastKeyFrame_.get());
                frame = std::move(f);
                break;
            }
            if (kind == 'A' && sound)
                audio.push_back(std::move(f));
        }
        if (input_.queue.drainedOnce()) {
            drainedNow_ = true;
            more = type() == ZVPLAY_NET_FILE;
        }
        // A decoder that holds pictures back is drained first; the end is told after them.
        // A member's end is the group's to tell: the member reports no next picture.
        if (!frame && endSeen_ && !drained_ && !decoder_.holding()) {
            drained_ = true;
            end = !sync_.group;
        }
    }
    // Sound may wait for its device: played without the instance lock, in order. Each
    // frame counts in at the sound gate, so that CloseSound waits for it, and goes only
    // while the sound is open: no callback of the sound follows its close.
    for (const FrameBuffer &f : audio) {
        {
            std::lock_guard<std::mutex> lock(soundGate_);
            if (!soundOpen_)
                break;
            ++soundPlaying_;
        }
        audio_.PlayFrame(f.get(), size_t(f.cost()));
        {
            std::lock_guard<std::mutex> lock(soundGate_);
            --soundPlaying_;
        }
        soundIdle_.notify_all();
    }
    flushRecordEvents();
    if (more)
        sendMessage(ZVPLAY_MSG_MORE_DATA);
    if (end)
        sendMessage(ZVPLAY_MSG_PLAY_END);
    return more;
}

PictureRef CNetStreamPlay::displayPictureOf(const DecodedPicture &decoded, const uint8_t (&header)[40]) {
    PictureRef picture = display_.newPicture(decoded.width, decoded.height);
    if (!picture) {
        ++failureState().failureCount;
        diagLine("[%s ch:%d this:%p] ===zv [resources shortage] after decode copy new fail, size:%d\n",
                 "null", channel(), static_cast<void *>(this),
                 int(displayPictureSize(decoded.width, decoded.height)));
        return picture;
    }
    uint8_t *p = picture.get();
    std::memcpy(p, header, 40);
    DecodedPicture &d = pictureOf(p);
    d.reserved = decoded.reserved;
    d.trailing = decoded.trailing;
    // The one copy of the planes after decoding.
    if (decoded.v)
        libyuv::I420Copy(decoded.y, decoded.yStride, decoded.u, decoded.uvStride, decoded.v, decoded.uvStride,
                         d.y, d.yStride, d.u, d.uvStride, d.v, d.uvStride, d.width, d.height);
    else
        libyuv::NV12ToI420(decoded.y, decoded.yStride, decoded.u, decoded.uvStride, d.y, d.yStride, d.u,
                           d.uvStride, d.v, d.uvStride, d.width, d.height);
    return picture;
}

void CNetStreamPlay::decodeLoop() {
    for (;;) {
        FrameBuffer frame;
        PopNextFrame(frame);
        bool keyOnly = false, drain = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            keyOnly = keyFramesOnly_;
            drain = !frame && endSeen_ && !drained_ && playing_;
            if (!frame && !drain) {
                // A frame pushed since the take found this item still running and queued
                // none: this item takes it.
                if (playing_ && !input_.queue.empty() && !display_.full())
                    continue;
                decodeRunning_ = false;
                if (sync_.group)
                    reportNext();
                return;
            }
        }
        DecodedPicture decoded;
        uint8_t header[40];
        int r = -1;
        if (drain) {
            // The end of the stream: the pictures the decoder holds back come out, then the
            // end is told (a member's end is the group's to tell: it reports no next picture).
            r = decoder_.flush(decoded, header);
            if (r != 0) {
                bool tell;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    drained_ = true;
                    decodeRunning_ = false;
                    // Frames pushed behind the end meanwhile queued no item of their own.
                    queueDecodeIfPossible();
                    tell = !sync_.group;
                    if (sync_.group)
                        reportNext();
                }
                if (tell)
                    sendMessage(ZVPLAY_MSG_PLAY_END);
                return;
            }
        } else {
            stats_.startPlayedTime(headerTime(frame.get()));
            r = decoder_.decodeForDisplay(frame.get(), keyOnly, decoded, header);
            if (frame.kind() == 'I') {
                std::lock_guard<std::mutex> lock(mutex_);
                lastKeyFrame_ = std::move(frame);
            }
        }
        PictureRef picture;
        bool shown = false;
        if (header[7] & 1) {
            // the reference frame put back after a drop: decoded, not shown
        } else if (r == -2) {
            ++failureState().failureCount;
            diagLine("[%s ch:%d this:%p] ===zv [resources shortage] decode return -2, w:%d, h:%d, ch:%d\n",
                     "null", channel(), static_cast<void *>(this), int(recordfile::rd16(header + 32)),
                     int(recordfile::rd16(header + 34)), int(header[6]));
            if (takeMessage21())
                sendMessage(ZVPLAY_MSG_RESOURCES_SHORTAGE);
        } else if (r == 0 && failureState().failureCount == 0 && decoded.width > 0 && decoded.height > 0) {
            shown = true;
            picture = displayPictureOf(decoded, header);
        }
        // With a capture-picture callback the picture goes there instead of to display.
        if (picture && deliverToPictureCallback(picture.get(), headerTime(picture.get())))
            picture.reset();
        // The first picture of a size readies the renderer before it is due: drawn unready,
        // its set-up would hold back the picture after it. Readied by an item of its own, so
        // that decoding goes on meanwhile (the set-up waits on the display server, which
        // every stream starting at once keeps busy); the pacer shows nothing until it ends.
        // Once per size whatever the answer: a host with nothing to ready would take the
        // render lock for every picture.
        bool prepareHere = false;
        if (picture) {
            const DecodedPicture &d = pictureOf(picture.get());
            // Only this item writes the size: it reads it without the lock.
            if (d.width != preparedWidth_ || d.height != preparedHeight_) {
                std::lock_guard<std::mutex> lock(mutex_);
                preparedWidth_ = d.width;
                preparedHeight_ = d.height;
                preparedFlags_ = headerVideoFlags(picture.get());
                preparing_ = queueItem(&CNetStreamPlay::prepareItem);
                prepareHere = !preparing_;
            }
        }
        if (prepareHere)
            host_.PrepareFor(picture.get());
        std::lock_guard<std::mutex> lock(mutex_);
        decodeRunning_ = false;
        if (shown)
            decodedOnce_ = true;
        // A picture being decoded when the frame buffer was cleared goes (after the lock).
        if (picture && !discardDecoding_) {
            display_.addWaiting(std::move(picture));
            runPacer();
        }
        discardDecoding_ = false;
        if (!playing_ || (input_.queue.empty() && !(endSeen_ && !drained_)) || display_.full())
            return;
        decodeRunning_ = true; // the next decode item is this one going on
    }
}

// ---- pacing ----

void CNetStreamPlay::reportNext() {
    StreamDisplay::Next next;
    if (display_.next(next)) {
        sync_.nextTime = next.time;
        sync_.nextIsKey = isKey(next.kind);
    } else if (endSeen_ && drained_ && input_.queue.empty() && !decodeRunning_) {
        sync_.nextTime = ~uint64_t(0);
        sync_.nextIsKey = false;
    } else {
        return; // the decode item reports when its picture is ready
    }
    sync_.reported = true;
    sync_.reportEvent.set();
}

void CNetStreamPlay::runPacer() {
    if (mode_ == 49) {
        displayRunning_ = true;
        queueDisplay();
        return;
    }
    if (sync_.group) {
        // The group's clock shows this member's pictures.
        if (!displayRunning_)
            reportNext();
        return;
    }
    if (!playing_ || displayRunning_ || preparing_)
        return;
    displayRunning_ = true;
    waiting_ = false;
    Pacer::Input in;
    StreamDisplay::Next next;
    in.paced = paced_;
    in.waiting = display_.next(next);
    in.clock = next.clock;
    in.kind = next.kind;
    in.current = display_.hasCurrent();
    in.mode = mode_;
    in.reverse = reverse_;
    in.live = type() == ZVPLAY_NET_STREAM ? &input_.queue : nullptr;
    in.cushionMs = cushionMs_;
    in.nowMs = PlayTimerQueue::nowMs();
    in.redrawMs = timings().redrawIntervalMs;
    const Pacer::Pace pace = pacer_.next(in);
    switch (pace.step) {
    case Pacer::Step::ShowNow:
        queueDisplay();
        break;
    case Pacer::Step::ShowAt:
        scheduleDisplay(pace.atMs);
        break;
    case Pacer::Step::RedrawAt:
        waiting_ = true;
        scheduleDisplay(pace.atMs);
        break;
    case Pacer::Step::Idle:
        displayRunning_ = false;
        break;
    }
}

// ---- display ----

void CNetStreamPlay::displayOnce() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (mode_ != 49 || !playing_)
                break;
        }
        CaptureList none;
        if (display_.blank())
            draw(display_.blank(), none);
        std::this_thread::sleep_for(std::chrono::milliseconds(timings().blankIntervalMs.load()));
    }
    bool playing;
    int mode;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        playing = playing_;
        mode = mode_;
    }
    if (playing && (mode != 3 || !display_.hasCurrent())) {
        PictureRef old; // goes after the lock
        std::lock_guard<std::mutex> lock(mutex_);
        if ((!waiting_ || stepPending_) && display_.showNext(old)) {
            stepPending_ = false;
            queueDecodeIfPossible();
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (mode_ == 48)
            mode_ = 3;
    }
    bool placeholder = false;
    if (const PictureRef drawn = display_.toDraw(false, placeholder)) {
        if (!placeholder)
            stats_.countShown(drawn.get(), int64_t(PlayTimerQueue::nowMs()));
        CaptureList requests = captures_.takeAll();
        draw(drawn, requests);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    displayRunning_ = false;
    if (playing_)
        runPacer();
}

// ---- dispatches of a synchronised group ----

void CNetStreamPlay::queueGroupDisplay() {
    if (!queueItem(&CNetStreamPlay::groupDisplayItem))
        displayRunning_ = false;
}

void CNetStreamPlay::queueGroupRedraw(bool black) {
    if (!queueItem(black ? &CNetStreamPlay::groupBlackItem : &CNetStreamPlay::groupRedrawItem))
        displayRunning_ = false;
}

void CNetStreamPlay::groupDisplayItem(void *self) {
    auto *play = static_cast<CNetStreamPlay *>(self);
    {
        OwnWork own(static_cast<CPlayInstance *>(play));
        play->groupDisplayOnce();
    }
    --play->itemsInFlight_;
}

void CNetStreamPlay::groupDisplayOnce() {
    {
        PictureRef old; // goes after the lock
        std::lock_guard<std::mutex> lock(mutex_);
        if (playing_ && display_.showNext(old))
            queueDecodeIfPossible();
    }
    groupRedraw(false);
    std::lock_guard<std::mutex> lock(mutex_);
    // Shown: the next picture's time goes to the group.
    if (sync_.group)
        reportNext();
    else if (playing_)
        runPacer();
}

void CNetStreamPlay::groupRedrawItem(void *self) {
    auto *play = static_cast<CNetStreamPlay *>(self);
    {
        OwnWork own(static_cast<CPlayInstance *>(play));
        play->groupRedraw(false);
    }
    --play->itemsInFlight_;
}

void CNetStreamPlay::groupBlackItem(void *self) {
    auto *play = static_cast<CNetStreamPlay *>(self);
    {
        OwnWork own(static_cast<CPlayInstance *>(play));
        play->groupRedraw(true);
    }
    --play->itemsInFlight_;
}

void CNetStreamPlay::groupRedraw(bool black) {
    bool placeholder = false;
    const PictureRef picture = black ? display_.blank() : display_.toDraw(true, placeholder);
    CaptureList requests;
    if (picture && !black) {
        if (!placeholder)
            stats_.countShown(picture.get(), int64_t(PlayTimerQueue::nowMs()));
        requests = captures_.takeAll();
    }
    if (picture)
        draw(picture, requests);
    std::lock_guard<std::mutex> lock(mutex_);
    displayRunning_ = false;
}

void CNetStreamPlay::leaveGroup() {
    std::lock_guard<std::mutex> lock(mutex_);
    sync_.group = nullptr;
    // From now on it paces its own pictures.
    if (playing_)
        runPacer();
}

// ---- start, stop and modes ----

int CNetStreamPlay::StartPlay() {
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!playing_) {
            playing_ = true;
            started = true;
        }
    }
    if (started)
        playingStarted();
    PictureRef old; // the picture the placeholder replaces goes after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    if (mode_ == 49) {
        if (!displayRunning_) {
            displayRunning_ = true;
            queueDisplay();
        }
        return 0;
    }
    if (display_.showPlaceholder(old))
        runPacer();
    queueDecodeIfPossible();
    return 0;
}

int CNetStreamPlay::StopPlay() {
    if (OwnWork::inside(static_cast<CPlayInstance *>(this))) {
        diagLine("[%s ch:%d this:%p] ===zv stop from inside its own work refused\n", "null", channel(),
                 static_cast<void *>(this));
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!playing_)
            return 0;
        playing_ = false;
        // Due or not, this instance's delayed display items run now, once.
        if (PlayTimerQueue *queue = PlayTimerQueue::existing())
            queue->runAndRemove(this);
    }
    for (;;) {
        {
            // Every item counts itself out as its last touch of the instance.
            std::lock_guard<std::mutex> lock(mutex_);
            if (itemsInFlight_ == 0) {
                // Marked but nothing in flight: the pool refused the item, none will come.
                if (decodeRunning_ || displayRunning_)
                    diagLine("[%s ch:%d this:%p] ===zv stop: a work item was refused by the pool\n", "null",
                             channel(), static_cast<void *>(this));
                decodeRunning_ = displayRunning_ = false;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(timings().stopPollMs.load()));
    }
    CloseSound();
    // Pictures held back from before the stop are not the ones that follow it.
    decoder_.discard();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reset();
    }
    playingStopped();
    return 0;
}

int CNetStreamPlay::GetPlayMode() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
}

int CNetStreamPlay::SetPlayMode(int mode, int extra) {
    bool playing;
    int current;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        playing = playing_;
        current = mode_;
    }
    if (mode == 49 && current != 49) {
        if (playing) {
            StopPlay();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                mode_ = 49;
            }
            StartPlay();
        } else {
            std::lock_guard<std::mutex> lock(mutex_);
            mode_ = 49;
        }
        return 0;
    }
    if (!playing || mode == current) {
        // Nothing to switch; the key-frame choice still follows the extra value.
    } else if (mode == 2 || mode == 50) {
        const int volume = GetPlayVolume();
        const int mute = GetMute();
        const bool sound = soundOpen_;
        bool keyOnly, keyUsed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            keyOnly = keyFramesOnly_;
            keyUsed = keyFramesUsed_;
        }
        StopPlay();
        if (mode == 50) {
            std::lock_guard<std::mutex> lock(mutex_);
            reverse_ = true;
        }
        StartPlay();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            mode_ = current;
            keyFramesOnly_ = keyOnly;
            keyFramesUsed_ = keyUsed;
        }
        if (sound) {
            OpenSound();
            SetPlayVolume(volume);
            SetMute(mute != 0);
        }
    } else {
        bool reposition;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reposition = mode == 3 && keyFramesUsed_ && type() == ZVPLAY_LOCAL_FILE;
        }
        if (reposition)
            SetCurPlayedTime(uint64_t(GetCurPlayedTime()));
        std::lock_guard<std::mutex> lock(mutex_);
        mode_ = mode;
        if (mode == 48)
            stepPending_ = true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (extra == 0 && mode_ >= 17 && mode_ <= 20) {
        keyFramesOnly_ = true;
        keyFramesUsed_ = true;
    } else {
        keyFramesOnly_ = false;
    }
    return 0;
}
