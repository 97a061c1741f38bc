#pragma once
// The layer's debug log: "#VSDK# " + text + a line break to the platform's debug
// output. Trace lines go to standard output. Neither ever carries a password or key.
#include <string>

namespace vsdk {

void vsdkLog(const std::string &text);
void vsdkTrace(const std::string &text);

} // namespace vsdk
