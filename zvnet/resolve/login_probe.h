#pragma once
// The media-port login probe of the protocol detection: one 368-byte login message
// without credentials, scrambled as protection mode 1 does it. Its bytes come from the
// media-port message code, which registers the builder.
#include <string>

namespace zvnet {

using login_probe_builder = std::string (*)(int oem_type_int);

// Installs the builder (the media-port message code does it once at start-up).
void set_login_probe_builder(login_probe_builder builder);

// The probe for an OEM type; empty while no builder is installed (the TCP probe then
// sends nothing and the media port cannot answer it).
std::string build_login_probe(int oem_type_int);

} // namespace zvnet
