// CNetStreamPlay's decode and display work: the decode item (frames into at most 2
// waiting pictures), the pacer (when the next picture is due by its picture clock), the
// display item (one picture through the render host), start, stop and the play modes.
#include "core/diag.h"
#include "core/own_work.h"
#include "core/settings.h"
#include "core/timer_queue.h"
#include "core/work_pool.h"
#include "instance/stream_play.h"

#include "frame_head.h"

#include <libyuv.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace zvplay;

namespace {
bool isKey(const uint8_t *p) {
    return p[4] == 'I' || p[4] == 'V';
}
} // namespace

// ---- pictures ----

uint8_t *CNetStreamPlay::newPicture(int width, int height) {
    {
        std::lock_guard<std::mutex> lock(poolMutex_);
        if (width == spareWidth_ && height == spareHeight_ && !sparePictures_.empty()) {
            uint8_t *p = sparePictures_.back();
            sparePictures_.pop_back();
            return p;
        }
    }
    return AllocDisplayPicture(width, height);
}

void CNetStreamPlay::freePicture(uint8_t *picture) {
    if (!picture || picture == blankPicture_)
        return;
    const DecodedPicture &d = pictureOf(picture);
    {
        std::lock_guard<std::mutex> lock(poolMutex_);
        if (d.width != spareWidth_ || d.height != spareHeight_) {
            for (uint8_t *p : sparePictures_)
                FreeDisplayPicture(p);
            sparePictures_.clear();
            spareWidth_ = d.width;
            spareHeight_ = d.height;
        }
        if (sparePictures_.size() < 3 && d.y == picture + kPicturePlanesAt) {
            sparePictures_.push_back(picture);
            return;
        }
    }
    FreeDisplayPicture(picture);
}

void CNetStreamPlay::freeFrames() {
    for (uint8_t *f : frames_)
        std::free(f);
    frames_.clear();
}

void CNetStreamPlay::reset() {
    freeFrames();
    queuedBytes_ = 0;
    std::free(lastKeyFrame_);
    lastKeyFrame_ = nullptr;
    for (uint8_t *p : pictures_)
        FreeDisplayPicture(p);
    pictures_.clear();
    {
        std::lock_guard<std::mutex> lock(timeMutex_);
        frameInfo_ = ZVPlayFrameInfo{};
        netInfo_ = ZVPlayFrameInfo{};
        frameWindow_ = Window{};
        netWindow_ = Window{};
        counted_ = false;
        keyKinds_[0] = keyKinds_[1] = 0;
        playedTime_ = 0;
    }
    pictureLimit_ = 2;
    overFull_ = false;
    keyFramesOnly_ = keyFramesUsed_ = false;
    waiting_ = stepPending_ = discardDecoding_ = false;
    endSeen_ = decodedOnce_ = drained_ = false;
    dueUs_ = lastClock_ = 0;
    lastWasKey_ = false;
    mode_ = previousMode_ = 1;
    sync_.nextTime = ~uint64_t(0);
    sync_.nextIsKey = false;
    sync_.reported = false;
    sync_.reportEvent.reset();
    channel_ = -1;
    lastFrameNumber_ = 0;
    reverse_ = false;
    skipOlderFrames_ = false;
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
    if (!playing_ || (frames_.empty() && !drain) || pictures_.size() >= pictureLimit_ || decodeRunning_)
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

void CNetStreamPlay::retireShown(uint8_t *&old) {
    if (old && old == renderingPicture_) {
        renderLeftovers_.push_back(old);
        old = nullptr;
    }
}

int CNetStreamPlay::renderOutsideLocks(uint8_t *picture, CaptureList &requests) {
    // Drawn with no lock of ours held: the callbacks of the render step may call any
    // export. A picture replaced meanwhile is freed once the render is done with it.
    const int r = host_.RenderPicture(picture, requests);
    std::vector<uint8_t *> leftovers;
    {
        std::lock_guard<std::mutex> lock(displayMutex_);
        if (renderingPicture_ == picture)
            renderingPicture_ = nullptr;
        leftovers.swap(renderLeftovers_);
    }
    for (uint8_t *p : leftovers)
        freePicture(p);
    return r;
}

// ---- decoding ----

bool CNetStreamPlay::PopNextFrame(uint8_t *&frame) {
    frame = nullptr;
    std::vector<uint8_t *> audio;
    bool more = false, end = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool sound = soundOpen_ && mode_ == 1;
        while (!frames_.empty()) {
            uint8_t *f = frames_.front();
            frames_.pop_front();
            if (!f) {
                endSeen_ = true;
                continue;
            }
            queuedBytes_ = std::max<int64_t>(0, queuedBytes_ - (int64_t(recordfile::rd32(f + 12)) + 40));
            const char kind = char(f[4]);
            if (kind == 'I' || kind == 'V' || (kind == 'P' && !keyFramesOnly_)) {
                frame = f;
                if (record_.recording && record_.decodeSide)
                    recordFrame(f);
                break;
            }
            if (kind == 'A' && sound)
                audio.push_back(f);
            else
                std::free(f);
        }
        if (overFull_ && frames_.size() < size_t(kDrainedCount)) {
            overFull_ = false;
            drainedNow_ = true;
            more = type() == ZVPLAY_NET_FILE;
        }
        // A decoder that holds pictures back is drained first; the end is told after them.
        // A member's end is the group's to tell: the member reports no next picture.
        if (!frame && endSeen_ && !drained_ && !holder_.holding()) {
            drained_ = true;
            end = !sync_.group;
        }
    }
    // Sound may wait for its device: played without the instance lock, in order.
    for (uint8_t *f : audio) {
        audio_.PlayFrame(f, size_t(recordfile::rd32(f + 12)) + 40);
        std::free(f);
    }
    flushRecordEvents();
    if (more)
        sendMessage(ZVPLAY_MSG_MORE_DATA);
    if (end)
        sendMessage(ZVPLAY_MSG_PLAY_END);
    return more;
}

void CNetStreamPlay::decodeLoop() {
    for (;;) {
        uint8_t *frame = nullptr;
        PopNextFrame(frame);
        bool keyOnly = false, drain = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            keyOnly = keyFramesOnly_;
            drain = !frame && endSeen_ && !drained_ && playing_;
            if (!frame && !drain) {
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
            {
                std::lock_guard<std::mutex> lock(holderMutex_);
                r = holder_.Flush(decoded, header);
            }
            if (r != 0) {
                bool tell;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    drained_ = true;
                    decodeRunning_ = false;
                    tell = !sync_.group;
                    if (sync_.group)
                        reportNext();
                }
                if (tell)
                    sendMessage(ZVPLAY_MSG_PLAY_END);
                return;
            }
        } else {
            {
                std::lock_guard<std::mutex> lock(timeMutex_);
                if (playedTime_ == 0)
                    playedTime_ = headerTime(frame);
            }
            VideoDecodeCallback external;
            void *externalUser = nullptr;
            {
                std::lock_guard<std::mutex> lock(holderMutex_);
                external = holder_.externalDecoder(externalUser);
                // Key frames alone (the fast modes) are each shown: none is held back.
                if (!external)
                    r = keyOnly ? holder_.DecodeAlone(frame, decoded, false, true)
                                : holder_.DecodeFrame(frame, decoded, true, header);
                if (!external && keyOnly)
                    std::memcpy(header, frame, 40);
            }
            // The caller's decoder runs without the decoder lock, into the decode item's buffer.
            if (external) {
                r = DecodeExternally(external, externalUser, frame, externalPicture_, decoded);
                std::memcpy(header, frame, 40);
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (frame[4] == 'I') {
                std::free(lastKeyFrame_);
                lastKeyFrame_ = frame;
            } else {
                std::free(frame);
            }
        }
        uint8_t *picture = nullptr;
        bool shown = false;
        if (header[7] & 1) {
            // the reference frame put back after a drop: decoded, not shown
        } else if (r == -2) {
            ++failureState().failureCount;
            diagLine("[%s ch:%d this:%p] ===zv [resources shortage] decode return -2, w:%d, h:%d, ch:%d\n",
                     "null", int(channel_), static_cast<void *>(this), int(recordfile::rd16(header + 32)),
                     int(recordfile::rd16(header + 34)), int(header[6]));
            if (takeMessage21())
                sendMessage(ZVPLAY_MSG_RESOURCES_SHORTAGE);
        } else if (r == 0 && failureState().failureCount == 0 && decoded.width > 0 && decoded.height > 0) {
            shown = true;
            picture = newPicture(decoded.width, decoded.height);
            if (!picture) {
                ++failureState().failureCount;
                diagLine(
                    "[%s ch:%d this:%p] ===zv [resources shortage] after decode copy new fail, size:%d\n",
                    "null", int(channel_), static_cast<void *>(this),
                    int(displayPictureSize(decoded.width, decoded.height)));
            } else {
                std::memcpy(picture, header, 40);
                DecodedPicture &d = pictureOf(picture);
                d.reserved = decoded.reserved;
                d.trailing = decoded.trailing;
                // The one copy of the planes after decoding.
                if (decoded.v)
                    libyuv::I420Copy(decoded.y, decoded.yStride, decoded.u, decoded.uvStride, decoded.v,
                                     decoded.uvStride, d.y, d.yStride, d.u, d.uvStride, d.v, d.uvStride,
                                     d.width, d.height);
                else
                    libyuv::NV12ToI420(decoded.y, decoded.yStride, decoded.u, decoded.uvStride, d.y,
                                       d.yStride, d.u, d.uvStride, d.v, d.uvStride, d.width, d.height);
            }
        }
        // With a capture-picture callback the picture goes there instead of to display.
        if (picture && deliverToPictureCallback(picture, headerTime(picture))) {
            freePicture(picture);
            picture = nullptr;
        }
        // The first picture of a size readies the renderer before it is due: drawn unready,
        // its set-up would hold back the picture after it. Readied by an item of its own, so
        // that decoding goes on meanwhile (the set-up waits on the display server, which
        // every stream starting at once keeps busy); the pacer shows nothing until it ends.
        // Once per size whatever the answer: a host with nothing to ready would take the
        // render lock for every picture.
        bool prepareHere = false;
        if (picture) {
            const DecodedPicture &d = pictureOf(picture);
            // Only this item writes the size: it reads it without the lock.
            if (d.width != preparedWidth_ || d.height != preparedHeight_) {
                std::lock_guard<std::mutex> lock(mutex_);
                preparedWidth_ = d.width;
                preparedHeight_ = d.height;
                preparedFlags_ = headerVideoFlags(picture);
                preparing_ = queueItem(&CNetStreamPlay::prepareItem);
                prepareHere = !preparing_;
            }
        }
        if (prepareHere)
            host_.PrepareFor(picture);
        std::lock_guard<std::mutex> lock(mutex_);
        decodeRunning_ = false;
        if (shown)
            decodedOnce_ = true;
        if (picture) {
            if (discardDecoding_) {
                freePicture(picture);
            } else {
                pictures_.push_back(picture);
                runPacer();
            }
        }
        discardDecoding_ = false;
        if (!playing_ || (frames_.empty() && !(endSeen_ && !drained_)) || pictures_.size() >= pictureLimit_)
            return;
        decodeRunning_ = true; // the next decode item is this one going on
    }
}

// ---- pacing ----

void CNetStreamPlay::reportNext() {
    if (!pictures_.empty()) {
        sync_.nextTime = headerTime(pictures_.front());
        sync_.nextIsKey = isKey(pictures_.front());
    } else if (endSeen_ && drained_ && frames_.empty() && !decodeRunning_) {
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
    const uint64_t now = PlayTimerQueue::nowMs();
    bool current;
    {
        std::lock_guard<std::mutex> lock(displayMutex_);
        current = currentPicture_ != nullptr;
    }
    const int redraw = timings().redrawIntervalMs;
    // Paused with a picture on screen, a waiting picture is not taken: redraw meanwhile.
    const bool pictureDue = !pictures_.empty() && !(mode_ == 3 && current);
    if (!paced_ || pictures_.empty()) {
        if (pictureDue && !paced_) {
            queueDisplay();
        } else if (current) {
            waiting_ = true;
            scheduleDisplay(now + uint64_t(redraw));
        } else {
            displayRunning_ = false;
        }
        return;
    }
    const uint8_t *p = pictures_.front();
    const bool key = isKey(p);
    const uint64_t clock = headerClock(p);
    const uint64_t nowUs = now * 1000;
    if (dueUs_ == 0 || lastClock_ == 0) {
        lastClock_ = clock;
        dueUs_ = nowUs;
        lastWasKey_ = key;
        queueDisplay();
        return;
    }
    uint64_t d = clock - lastClock_;
    if (reverse_ && clock < lastClock_)
        d = lastClock_ - clock;
    if (d == 0)
        d = 40000;
    const uint64_t limit = (reverse_ || (mode_ != 1 && lastWasKey_ && key)) ? 20000000 : 1200000;
    if (d > limit)
        d = 40000;
    if (type() == ZVPLAY_NET_STREAM) {
        const uint8_t *newest = nullptr;
        for (auto it = frames_.rbegin(); it != frames_.rend() && !newest; ++it)
            if (*it && (*it)[4] != 'A')
                newest = *it;
        if (newest) {
            const int64_t ahead = (int64_t(headerClock(newest)) - int64_t(lastClock_)) / 1000;
            if (ahead >= cushionMs_) {
                if (ahead < int64_t(cushionMs_) * 3 / 2)
                    d = d * 19 / 20;
                else if (ahead < int64_t(cushionMs_) * 2)
                    d = d * 17 / 20;
                else
                    d = d * 15 / 20;
            }
        }
    } else {
        switch (mode_) {
        case 4:
            d *= 2;
            break;
        case 5:
            d *= 4;
            break;
        case 6:
            d *= 8;
            break;
        case 7:
            d *= 16;
            break;
        case 16:
            d /= 2;
            break;
        case 17:
            d /= 4;
            break;
        case 18:
            d /= 8;
            break;
        case 19:
            d /= 16;
            break;
        default:
            break;
        }
    }
    const int64_t left = int64_t(dueUs_ + d) - int64_t(nowUs);
    if (left > 66666 && mode_ == previousMode_) {
        waiting_ = true;
        scheduleDisplay(now + uint64_t(redraw));
        return;
    }
    dueUs_ += d;
    if (mode_ != previousMode_) {
        dueUs_ = nowUs;
        previousMode_ = mode_;
    }
    lastClock_ = clock;
    lastWasKey_ = key;
    if (left > 3000) {
        scheduleDisplay(dueUs_ / 1000);
        return;
    }
    if (left <= -3000)
        dueUs_ = nowUs;
    queueDisplay();
}

// ---- display ----

void CNetStreamPlay::countDisplayed(const uint8_t *picture) {
    const int64_t now = int64_t(PlayTimerQueue::nowMs());
    std::lock_guard<std::mutex> lock(timeMutex_);
    if (picture == placeholderPicture_ || playedTime_ == 0)
        return;
    playedTime_ = headerTime(picture);
    const uint32_t number = recordfile::rd32(picture + 8);
    if (!counted_ || number != lastCountedNumber_) {
        counted_ = true;
        lastCountedNumber_ = number;
        frameWindow_.bytes += int64_t(recordfile::rd32(picture + 12)) + 40;
        frameWindow_.frames += 1;
        if (isKey(picture)) {
            keyKinds_[0] = keyKinds_[1];
            keyKinds_[1] = char(picture[4]);
        }
    }
    if (frameWindow_.startMs == 0) {
        frameWindow_.startMs = now;
        return;
    }
    const int64_t elapsed = now - frameWindow_.startMs;
    if (elapsed > 1000) {
        frameInfo_.frameRate = int32_t(frameWindow_.frames);
        frameInfo_.bitRate = int32_t(double(frameWindow_.bytes * 8) * 1000.0 / double(elapsed));
        frameInfo_.width = recordfile::rd16(picture + 32);
        frameInfo_.height = recordfile::rd16(picture + 34);
        frameInfo_.codec = picture[5];
        frameInfo_.smartKeyFrame = (keyKinds_[0] == 'V' || keyKinds_[1] == 'V') ? 1 : 0;
        frameWindow_ = Window{};
        frameWindow_.startMs = now;
    }
}

void CNetStreamPlay::displayOnce() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (mode_ != 49 || !playing_)
                break;
        }
        CaptureList none;
        if (blankPicture_ && host_.RenderPicture(blankPicture_, none) == -2) {
            ++failureState().failureCount;
            diagLine("[%s ch:%d this:%p] ===zv [resources shortage] update fail\n", "null", int(channel_),
                     static_cast<void *>(this));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(timings().blankIntervalMs.load()));
    }
    bool playing;
    int mode;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        playing = playing_;
        mode = mode_;
    }
    bool current;
    {
        std::lock_guard<std::mutex> lock(displayMutex_);
        current = currentPicture_ != nullptr;
    }
    if (playing && (mode != 3 || !current)) {
        uint8_t *taken = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if ((!waiting_ || stepPending_) && !pictures_.empty()) {
                taken = pictures_.front();
                pictures_.pop_front();
                stepPending_ = false;
                queueDecodeIfPossible();
            }
        }
        if (taken) {
            uint8_t *old;
            {
                std::lock_guard<std::mutex> lock(displayMutex_);
                old = currentPicture_ == placeholderPicture_ ? nullptr : currentPicture_;
                currentPicture_ = taken;
                retireShown(old);
            }
            freePicture(old);
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (mode_ == 48)
            mode_ = 3;
    }
    uint8_t *drawn = nullptr;
    CaptureList requests;
    {
        std::lock_guard<std::mutex> lock(displayMutex_);
        if (currentPicture_) {
            countDisplayed(currentPicture_);
            std::lock_guard<std::mutex> captureLock(captureMutex_);
            requests.swap(captureRequests_);
            drawn = renderingPicture_ = currentPicture_;
        }
    }
    if (drawn && renderOutsideLocks(drawn, requests) == -2) {
        ++failureState().failureCount;
        diagLine("[%s ch:%d this:%p] ===zv [resources shortage] update fail\n", "null", int(channel_),
                 static_cast<void *>(this));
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
    CNetStreamPlay *play = this;
    uint8_t *taken = nullptr;
    {
        std::lock_guard<std::mutex> lock(play->mutex_);
        if (play->playing_ && !play->pictures_.empty()) {
            taken = play->pictures_.front();
            play->pictures_.pop_front();
            play->queueDecodeIfPossible();
        }
    }
    if (taken) {
        uint8_t *old;
        {
            std::lock_guard<std::mutex> lock(play->displayMutex_);
            old = play->currentPicture_ == play->placeholderPicture_ ? nullptr : play->currentPicture_;
            play->currentPicture_ = taken;
            play->retireShown(old);
        }
        play->freePicture(old);
    }
    play->groupRedraw(false);
    std::lock_guard<std::mutex> lock(play->mutex_);
    // Shown: the next picture's time goes to the group.
    if (play->sync_.group)
        play->reportNext();
    else if (play->playing_)
        play->runPacer();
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
    uint8_t *picture;
    CaptureList requests;
    {
        std::lock_guard<std::mutex> lock(displayMutex_);
        picture = black ? blankPicture_ : (currentPicture_ ? currentPicture_ : placeholderPicture_);
        if (picture && !black) {
            countDisplayed(picture);
            std::lock_guard<std::mutex> captureLock(captureMutex_);
            requests.swap(captureRequests_);
        }
        if (picture)
            renderingPicture_ = picture;
    }
    if (picture && renderOutsideLocks(picture, requests) == -2) {
        ++failureState().failureCount;
        diagLine("[%s ch:%d this:%p] ===zv [resources shortage] update fail\n", "null", int(channel_),
                 static_cast<void *>(this));
    }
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
    std::lock_guard<std::mutex> lock(mutex_);
    if (mode_ == 49) {
        if (!displayRunning_) {
            displayRunning_ = true;
            queueDisplay();
        }
        return 0;
    }
    bool placeholder;
    {
        std::lock_guard<std::mutex> displayLock(displayMutex_);
        placeholder = placeholderPicture_ != nullptr;
        if (placeholder && currentPicture_ != placeholderPicture_) {
            // The old picture goes with its successor; the placeholder is never freed here.
            uint8_t *old = currentPicture_;
            retireShown(old);
            if (old)
                FreeDisplayPicture(old);
            currentPicture_ = placeholderPicture_;
        }
    }
    if (placeholder)
        runPacer();
    queueDecodeIfPossible();
    return 0;
}

int CNetStreamPlay::StopPlay() {
    if (OwnWork::inside(static_cast<CPlayInstance *>(this))) {
        diagLine("[%s ch:%d this:%p] ===zv stop from inside its own work refused\n", "null", int(channel_),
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
                             int(channel_), static_cast<void *>(this));
                decodeRunning_ = displayRunning_ = false;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(timings().stopPollMs.load()));
    }
    CloseSound();
    {
        // Pictures held back from before the stop are not the ones that follow it.
        std::lock_guard<std::mutex> lock(holderMutex_);
        holder_.Discard();
    }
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
