#pragma once
// The P2P debug record sent raw in front of everything else on a tunnelled connection:
// "ZVP2PMSG", u32 little-endian text length + 1, the text and its NUL.
#include <string>

namespace zvnet {

// Longest text the record carries; longer texts are cut.
constexpr size_t kDbgTextMax = 254;

// Lays the record out into out with the text made from fmt ("%s, dbg_msg:%s" for the
// probes and sessions) and the two parts (an empty part is written "empty"). With
// enabled false out is left empty.
void build_dbg_block(std::string &out, bool enabled, const std::string &class_word, const std::string &detail,
                     const char *fmt = "%s, dbg_msg:%s");

} // namespace zvnet
