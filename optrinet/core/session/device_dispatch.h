#pragma once
// The callbacks every device connection of a session carries: the packet callback
// (frames to the session's channels) and the connection-event callback (a lost
// connection to the session's event callback). The user value is the session.
#include <cstdint>

// -1 for a short frame, one without 0xFF, or a session that is going; 1 otherwise.
int DispatchDeviceMessage(int engineId, int connId, char *frame, int length, void *session);
// Always 1.
int OnDeviceSocketEvent(int engineId, int connId, int role, int channel, void *session);
