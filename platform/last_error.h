#pragma once
// Stand-in for the per-thread last-error value of the original platform: each
// thread has its own 32-bit value, 0 at start, never cleared by the library.
#include <cstdint>

namespace platform {

uint32_t getLastError();
void setLastError(uint32_t code);

} // namespace platform
