#pragma once
// Failure injection for the surface layer, for tests: the next n creations of a kind fail,
// every DirectDraw surface can be made lost, the YV12 blit capability and the Direct2D
// factory can be taken away, device creation can be made slow. Counters of what was made
// let a test see rebuilds.
#include <atomic>
#include <cstdint>

namespace platform {

struct SurfaceFaults {
    std::atomic<int> failTargetCreate{0};    // Direct2D window render targets
    std::atomic<int> failBitmapCreate{0};    // Direct2D bitmaps
    std::atomic<int> failEndDraw{0};         // Direct2D end of drawing
    std::atomic<int> failDeviceCreate{0};    // DirectDraw devices
    std::atomic<int> failSurfaceCreate{0};   // DirectDraw surfaces
    std::atomic<bool> fourccBlit{true};      // DirectDraw devices can blit YV12
    std::atomic<bool> d2dFactory{true};      // the Direct2D factory can be made
    std::atomic<int> deviceCreateDelayMs{0}; // DirectDraw devices take this long, as on a busy server

    // Every DirectDraw surface made so far reports lost until it is restored.
    void loseSurfaces() { ++lostGeneration; }
    std::atomic<uint32_t> lostGeneration{0};

    // What was made, counted from process start.
    std::atomic<int> targetsMade{0};
    std::atomic<int> devicesMade{0};
    std::atomic<int> surfacesRestored{0};

    // One injected failure of the counter taken, if any is left.
    static bool take(std::atomic<int> &counter) {
        int n = counter.load();
        while (n > 0)
            if (counter.compare_exchange_weak(n, n - 1))
                return true;
        return false;
    }
    void clear() {
        failTargetCreate = failBitmapCreate = failEndDraw = failDeviceCreate = failSurfaceCreate = 0;
        fourccBlit = true;
        d2dFactory = true;
        deviceCreateDelayMs = 0;
    }
};

SurfaceFaults &surfaceFaults();

} // namespace platform
