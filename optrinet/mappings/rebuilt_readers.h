#pragma once
// The configuration gets whose caller records are rebuilt from the parsed one
// (serial number, NAT state, plate, queried user, LAN search) or have their texts
// converted to the local code page (network host name, channel titles, on-screen
// texts, person attributes). Registered before the plain rows, as part of
// RegisterConfigurationReaders.
void RegisterRebuiltReaders();
