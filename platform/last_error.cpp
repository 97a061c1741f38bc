/*
 * Backs the getter and setter with a thread_local, so neither needs a lock.
 */
#include "platform/last_error.h"

namespace platform {

namespace {
thread_local uint32_t last_error = 0;
}

uint32_t getLastError() {
    return last_error;
}
void setLastError(uint32_t code) {
    last_error = code;
}

} // namespace platform
