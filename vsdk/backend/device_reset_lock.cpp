/*
 * One function-local static, built at first use, serves every caller.
 */
#include "vsdk/backend/device_reset_lock.h"

namespace vsdk {

std::shared_mutex &deviceResetLock() {
    static std::shared_mutex lock;
    return lock;
}

} // namespace vsdk
