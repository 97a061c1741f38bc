/*
 * Sends search messages to the debug output or to standard output, flushing the latter after each
 * message.
 */
#include "vsdk/search/search_log.h"

#include "platform/debug_output.h"

#include <cstdio>

namespace vsdksearchglue {

void searchLog(const std::string &text) {
    platform::debugOutput("#VSDK# " + text + "\n");
}

void searchTrace(const std::string &text) {
    std::printf("\n%s\n", text.c_str());
    std::fflush(stdout);
}

} // namespace vsdksearchglue
