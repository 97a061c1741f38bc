/*
 * Lays out the debug record in the caller's string, where an empty result tells the caller to send
 * nothing.
 */
#include "probe/dbg_block.h"

#include <cstdint>
#include <cstdio>

namespace zvnet {

void build_dbg_block(std::string &out, bool enabled, const std::string &class_word, const std::string &detail,
                     const char *fmt) {
    out.clear();
    if (!enabled)
        return;
    char text[kDbgTextMax + 1];
    int n = std::snprintf(text, sizeof text, fmt, class_word.empty() ? "empty" : class_word.c_str(),
                          detail.empty() ? "empty" : detail.c_str());
    if (n < 0)
        n = 0;
    // snprintf returns the uncut length: for a text of 300 characters len becomes 254 and field
    // 255, written as FF 00 00 00.
    const size_t len = static_cast<size_t>(n) > kDbgTextMax ? kDbgTextMax : static_cast<size_t>(n);
    const uint32_t field = static_cast<uint32_t>(len + 1);
    out.reserve(len + 13);
    out.append("ZVP2PMSG", 8);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((field >> (8 * i)) & 0xFF));
    out.append(text, len);
    out.push_back('\0');
}

} // namespace zvnet
