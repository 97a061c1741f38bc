#pragma once
// One lock for the whole process that keeps factory resets of every device family
// from overlapping: a backend holds it for the whole of its reset.
#include <mutex>

namespace vsdk {

std::mutex &deviceResetLock();

} // namespace vsdk
