/*
 * Keeps one process-wide builder pointer, loaded once per probe so that the null test and the call
 * see the same value.
 */
#include "resolve/login_probe.h"

#include <atomic>

namespace zvnet {
namespace {
std::atomic<login_probe_builder> g_builder{nullptr};
}

void set_login_probe_builder(login_probe_builder builder) {
    g_builder = builder;
}

std::string build_login_probe(int oem_type_int) {
    auto b = g_builder.load();
    return b ? b(oem_type_int) : std::string();
}

} // namespace zvnet
