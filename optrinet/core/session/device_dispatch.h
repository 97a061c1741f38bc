#pragma once
// The callbacks every device connection of a session carries: the packet callback
// (frames to the session's channels) and the connection-event callback (a lost
// connection to the session's event callback). The user value is the session.
#include <cstddef>
#include <cstdint>

// -1 for a short frame, one without 0xFF, or a session that is going; 1 otherwise.
int DispatchDeviceMessage(int engineId, int connId, char *frame, int length, void *session);
// Always 1.
int OnDeviceSocketEvent(int engineId, int connId, int role, int channel, void *session);
// The alarm-centre server's packet callback (user value the CNetServer): message
// 1508 to the server's OnMessage. -1 for a bad frame or a server that is going.
int DispatchAlarmCenterMessage(int engineId, int connId, char *frame, int length, void *server);

// Bodies of these ids travel unscrambled.
bool IsRawBodyMessage(uint16_t messageId);

// The face-compare result record handed to its channel.
constexpr size_t kFaceCompareRecordSize = 2456;
// Fills the record from the reassembled text (the record's mapping comes with the
// configuration records; until it is installed the record stays zeroed, as for a
// text that does not parse).
using FaceCompareRecordParser = void (*)(const char *text, size_t length, char *record);
void SetFaceCompareRecordParser(FaceCompareRecordParser parser);
