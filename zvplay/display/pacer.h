#pragma once
// Pacer: when the next picture of a stream instance is shown, by the picture clocks of
// its pictures: the interval between two clocks (40 ms for none or too long a jump),
// scaled by the slow and fast modes, shortened on a live stream whose cushion has grown
// too deep, kept to within 3 ms of its due time and started again when it is late.
// Redraws of the picture on screen fill the waits. It holds no lock: its owner asks it
// under the instance lock, with which it decides whether a display item runs.
#include "input/frame_queue.h"

#include <cstdint>

namespace zvplay {

class Pacer {
public:
    struct Input {
        bool paced = false;   // false: a picture is shown as soon as it is decoded
        bool waiting = false; // a decoded picture waits, of this clock and kind
        uint64_t clock = 0;
        char kind = 0;
        bool current = false; // a picture is on screen
        int mode = 1;
        bool reverse = false;
        // A live stream with a cushion: its queue, for the clock of the newest frame.
        FrameQueue *live = nullptr;
        int cushionMs = 100;
        uint64_t nowMs = 0;
        int redrawMs = 40;
    };
    enum class Step {
        ShowNow,  // a display item now
        ShowAt,   // a display item at atMs
        RedrawAt, // the picture on screen is redrawn at atMs; the next one is put off
        Idle,     // nothing to show or redraw
    };
    struct Pace {
        Step step = Step::Idle;
        uint64_t atMs = 0;
    };

    Pace next(const Input &in);
    // The first picture after this is shown at once.
    void reset();

private:
    uint64_t dueUs_ = 0, lastClock_ = 0;
    bool lastWasKey_ = false;
    int previousMode_ = 1;
};

} // namespace zvplay
