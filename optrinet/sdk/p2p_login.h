#pragma once
// The P2P logins (the exports' logic): through the service's mapped port into the
// SDK object's login.
#include <cstdint>

#include "OptrinetAPI.h"

class CDvrDevice;

// The P2P logins (the exports' logic).
CDvrDevice *LoginP2P(const char *identifier, const char *user, const char *password,
                     _OPTRINET_DEVICEINFO *info, int32_t *error, int32_t socketKind);
CDvrDevice *LoginP2PV2(const void *record, uint16_t port, const char *user, const char *password,
                       _OPTRINET_DEVICEINFO *info, int32_t *error, int32_t socketKind);
