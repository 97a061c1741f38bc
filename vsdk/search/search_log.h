#pragma once
// Log and trace lines of the LAN search glue. Never given a password.
#include <string>

namespace vsdksearchglue {

// "#VSDK# " + text + a line break to the debug output.
void searchLog(const std::string &text);
// A line break, the text, a line break to standard output.
void searchTrace(const std::string &text);

} // namespace vsdksearchglue
