#pragma once
// The VSDK calls of the start-up and shutdown. The VSDK functions are declared by
// the VSDK headers; until the layer defines them the calls are skipped (weak
// references), so the client starts and stops with or without them.
#include "vsdk/api/VSDK.h"

namespace VsdkSeam {

bool available();
bool init();
bool initCloud(const char *accessCode);
bool registerDisconnectCallback(VSDK_DisconnectCallback callback, void *userData);
bool unregisterDisconnectCallback(VSDK_DisconnectCallback callback, void *userData);
bool cleanup();

} // namespace VsdkSeam
