#pragma once
// The texts of the login JSON that choose a P2P kind, an OEM and the protocols, shared by
// the login, the LAN search and the P2P exports.
#include <cstdint>
#include <string>

namespace zvwrapper {

// "p2p type": exact texts; anything else is the plain address (0).
int p2p_type_text_code(const std::string &text);
// "protocol": 7 for "auto" anywhere, else bit 0 "media", bit 2 "https", bit 1 "http".
uint8_t protocol_text_bits(const std::string &text);
// "oem type": the customer codes; "default" and anything unknown are 0.
uint8_t oem_text_code(const std::string &text);

} // namespace zvwrapper
