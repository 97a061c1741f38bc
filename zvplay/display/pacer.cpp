/*
 * Keeps a running due time in microseconds and moves it on by the scaled clock interval of each
 * picture it releases, while its answers are in milliseconds. A picture put off leaves the state
 * untouched, so next can be asked about it again.
 */
#include "display/pacer.h"

namespace zvplay {

void Pacer::reset() {
    dueUs_ = lastClock_ = 0;
    lastWasKey_ = false;
    previousMode_ = 1;
}

Pacer::Pace Pacer::next(const Input &in) {
    const uint64_t now = in.nowMs;
    const uint64_t redrawAt = now + uint64_t(in.redrawMs);
    // Paused with a picture on screen, a waiting picture is not taken: redraw meanwhile.
    const bool pictureDue = in.waiting && !(in.mode == 3 && in.current);
    if (!in.paced || !in.waiting) {
        if (pictureDue && !in.paced)
            return {Step::ShowNow};
        if (in.current)
            return {Step::RedrawAt, redrawAt};
        return {Step::Idle};
    }
    const bool key = in.kind == 'I' || in.kind == 'V';
    const uint64_t clock = in.clock;
    const uint64_t nowUs = now * 1000;
    // Zero means not started: the first picture goes out at once and sets the time base.
    if (dueUs_ == 0 || lastClock_ == 0) {
        lastClock_ = clock;
        dueUs_ = nowUs;
        lastWasKey_ = key;
        return {Step::ShowNow};
    }
    // In forward play a clock that steps back wraps to a huge unsigned value, which the limit
    // below turns into 40000.
    uint64_t d = clock - lastClock_;
    if (in.reverse && clock < lastClock_)
        d = lastClock_ - clock;
    if (d == 0)
        d = 40000;
    // Key frames shown alone lie far apart, so two in a row outside mode 1 may span 20 s, as may
    // any pair in reverse; otherwise 1.2 s is the most.
    const uint64_t limit = (in.reverse || (in.mode != 1 && lastWasKey_ && key)) ? 20000000 : 1200000;
    if (d > limit)
        d = 40000;
    if (in.live) {
        uint64_t newest = 0;
        if (in.live->newestVideoClock(newest)) {
            const int64_t ahead = (int64_t(newest) - int64_t(lastClock_)) / 1000;
            if (ahead >= in.cushionMs) {
                // With a cushion of 100 ms and d = 40000, 120 ms ahead gives 38000, 170 gives
                // 34000 and 250 gives 30000.
                if (ahead < int64_t(in.cushionMs) * 3 / 2)
                    d = d * 19 / 20;
                else if (ahead < int64_t(in.cushionMs) * 2)
                    d = d * 17 / 20;
                else
                    d = d * 15 / 20;
            }
        }
    } else {
        switch (in.mode) {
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
    if (left > 66666 && in.mode == previousMode_)
        return {Step::RedrawAt, redrawAt};
    dueUs_ += d;
    // The old due time was built on another scale, so a new mode starts from now.
    if (in.mode != previousMode_) {
        dueUs_ = nowUs;
        previousMode_ = in.mode;
    }
    lastClock_ = clock;
    lastWasKey_ = key;
    if (left > 3000)
        return {Step::ShowAt, dueUs_ / 1000};
    // Late by 3 ms or more, the schedule restarts from now rather than rushing to catch up;
    // smaller errors stay in dueUs_ and even out.
    if (left <= -3000)
        dueUs_ = nowUs;
    return {Step::ShowNow};
}

} // namespace zvplay
