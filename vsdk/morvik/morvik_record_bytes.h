#pragma once
// Fields of the Morvik library's records: numbers in the host's order (the library
// writes them so), texts in fixed-size fields.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "vsdk/morvik/morvik_exports.h"

namespace vsdk {
namespace morvik {

// The fixed waits of the settings calls for the device, in ms: 10 s for an answer,
// 20 s for the address write and its reboot. Deployment settings that tests shorten;
// no other time-out scales them.
struct Waits {
    std::atomic<int> replyMs{10000};
    std::atomic<int> addressMs{20000};
};
inline Waits &waits() {
    static Waits w;
    return w;
}
inline int32_t replyWaitMs() {
    return waits().replyMs.load();
}
inline int32_t addressWaitMs() {
    return waits().addressMs.load();
}

inline int32_t readI32(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t readU32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void putI32(uint8_t *at, int32_t v) {
    std::memcpy(at, &v, sizeof v);
}

// A count from the device, kept within 0..max so it never leads a read past its table.
inline int32_t clampCount(int32_t count, int32_t max) {
    return count < 0 ? 0 : (count > max ? max : count);
}

// A field's text: up to its first zero, or the whole field when it has none.
inline std::string fieldText(const uint8_t *p, size_t width) {
    const void *zero = std::memchr(p, 0, width);
    const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t *>(zero) - p) : width;
    return std::string(reinterpret_cast<const char *>(p), n);
}

inline int32_t lastMorvikError() {
    return morvikExports().getLastError();
}

} // namespace morvik
} // namespace vsdk
