#pragma once
// Waits and upper time bounds of the tests grow with the slow-down of a sanitizer
// build (the shared waits' time factor); lower bounds stay as they are.
#include "wait_until.h"

namespace zvtest {

using testsupport::scaled;

inline int time_factor() {
    return testsupport::time_factor();
}

} // namespace zvtest
