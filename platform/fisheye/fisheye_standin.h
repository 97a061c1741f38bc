#pragma once
// The call shapes of the fisheye library (fishEye.so) and the stand-in's own report for
// tests. The stand-in "corrects" by scaling the square picture onto the window given at
// initialisation, and hands the corrected picture back as 24-bit rows.
#include <cstdint>

extern "C" {

struct FishEyeInitBlock { // 56 bytes
    uint8_t reserved[40];
    uint64_t window; // at 40
    uint8_t rest[8];
};

struct FishEyeInput {
    int32_t format; // 20: planar 4:2:0
    int32_t pad;
    const uint8_t *planes[3];
    int32_t widths[3];
    int32_t heights[3];
    int32_t strides[3];
};

struct FishEyeOutput { // at least 945 bytes
    uint8_t reserved0[16];
    uint8_t *picture; // at 16: 24-bit rows, bottom-up
    uint8_t reserved24[28];
    int32_t width; // at 52
    uint8_t reserved56[8];
    int32_t height; // at 64
    uint8_t reserved68[876];
    uint8_t capture; // at 944: keep the corrected picture for a capture
    uint8_t reserved945[79];
};

struct FishEyeStandinReport {
    int created, initialised, released;
    int corrected, captures;
    int mode;
    int controls, lastControl[3];
    uint64_t window;
};

// The stand-in's counters since load (or the last reset).
typedef void (*FishEyeStandinReportFn)(FishEyeStandinReport *out, int reset);
}

static_assert(sizeof(FishEyeInitBlock) == 56, "fisheye init block");
static_assert(__builtin_offsetof(FishEyeOutput, picture) == 16 &&
                  __builtin_offsetof(FishEyeOutput, width) == 52 &&
                  __builtin_offsetof(FishEyeOutput, height) == 64 &&
                  __builtin_offsetof(FishEyeOutput, capture) == 944,
              "fisheye output block");
