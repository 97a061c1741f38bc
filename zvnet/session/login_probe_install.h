#pragma once
// Hooks the media-port login block and scramble codec into the protocol detection.

#include <string>

namespace zvnet {

// The 368-byte credential-less login, scrambled as protection mode 1 sends it.
std::string media_login_probe(int oem_type_int);
// Registers media_login_probe with the resolution code; done by library start-up.
void install_media_login_probe();

} // namespace zvnet
