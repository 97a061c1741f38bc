#pragma once
// One lock for the whole process around a device factory reset and the wait that
// follows it, so two resets (of any family) never overlap.
#include <shared_mutex>

namespace vsdk {

std::shared_mutex &deviceResetLock();

} // namespace vsdk
