/*
 * Reads the processor's vendor and brand text with the CPUID instruction by copying register
 * contents straight into character buffers. On processors other than x86, both functions return an
 * empty string.
 */
#include "platform/cpu_info.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstring>

namespace platform {

// Leaf 0 gives the vendor text in the order EBX, EDX, ECX: "Genu", "ineI", "ntel".
std::string cpuVendor() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return {};
    // Twelve characters plus a zero that ends the string.
    char text[13] = {};
    std::memcpy(text, &b, 4);
    std::memcpy(text + 4, &d, 4);
    std::memcpy(text + 8, &c, 4);
    return text;
#else
    return {};
#endif
}

std::string cpuBrand() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The brand takes leaves 0x80000002 to 0x80000004, so the highest extended leaf must reach the
    // last.
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u)
        return {};
    char text[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
        std::memcpy(text + leaf * 16, &a, 4);
        std::memcpy(text + leaf * 16 + 4, &b, 4);
        std::memcpy(text + leaf * 16 + 8, &c, 4);
        std::memcpy(text + leaf * 16 + 12, &d, 4);
    }
    return text;
#else
    return {};
#endif
}

} // namespace platform
