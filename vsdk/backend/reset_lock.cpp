/*
 * Gives callers one process-wide mutex, built on first use.
 */
#include "vsdk/backend/reset_lock.h"

namespace vsdk {

std::mutex &deviceResetLock() {
    static std::mutex lock;
    return lock;
}

} // namespace vsdk
