/*
 * Hands text to the platform's outputs; vsdkTrace adds no prefix or line break.
 */
#include "vsdk/util/vsdk_log.h"

#include "platform/debug_output.h"

namespace vsdk {

void vsdkLog(const std::string &text) { platform::debugOutput("#VSDK# " + text + "\n"); }

void vsdkTrace(const std::string &text) { platform::traceOutput(text); }

} // namespace vsdk
