/*
 * Counts open scopes per thread, so ending a nested one leaves the outer still marked.
 */
#include "base/library_thread.h"

namespace zvnet {

namespace {
thread_local int t_depth = 0;
} // namespace

library_thread_scope::library_thread_scope() {
    ++t_depth;
}
library_thread_scope::~library_thread_scope() {
    --t_depth;
}

bool on_library_thread() {
    return t_depth > 0;
}

} // namespace zvnet
