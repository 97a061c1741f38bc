#pragma once
// The bare open the sealed-receive benchmarks are measured against: OpenSSL's
// AES-256-GCM decrypt and tag check of a buffer of the given size into one of its own,
// in a loop in this process, on the calling thread.
#include <cstddef>

namespace benchtools {

// Nanoseconds of the calling thread's CPU per byte; 0 when OpenSSL refused.
double bareGcmOpenNsPerByte(size_t size);

} // namespace benchtools
