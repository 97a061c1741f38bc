#pragma once
// The requests of channel opening and of the channels themselves: the claims sent
// on a new sub-connection, the requests that ask an actively registered device to
// connect back, the alarm subscription, playback and live control, talk audio and
// firmware packets. Each writes one frame (20-byte header, JSON text with its zero
// byte, scrambled) and returns true when the connection took it; false without a
// connection, without a required input, or when the send failed.
#include <cstdint>

#include "core/conn/socket_interface.h"
#include "core/session/dvr_device.h"
#include "core/session/sync_records.h"

// Playback entry offsets (the 180-byte record-file entry).
constexpr size_t kPlaybackEntrySize = 180;
constexpr size_t kEntryFileNameOffset = 8;
constexpr size_t kEntryStartOffset = 116;
constexpr size_t kEntryEndOffset = 148;

bool SendMonitorClaim(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t streamType,
                      int32_t combine, int32_t action);
bool SendMonitorSubClaim(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t streamType,
                         int32_t combine);
// Request type: 0 start, 1 stop, 2 locate, 3 fast, 4 slow, 5 request. start, when
// given, replaces the entry's start time (locate).
bool SendPlayBackClaim(ISocketInterface *c, uint32_t sessionId, const uint8_t *entry, int32_t requestType,
                       bool download, int32_t playMode, int32_t value,
                       const SDK_SYSTEM_TIME *start = nullptr);
bool SendPlayBackPause(ISocketInterface *c, uint32_t sessionId, const uint8_t *entry, bool pause,
                       int32_t playMode, bool download);
bool SendPlayBackSubClaim(ISocketInterface *c, uint32_t sessionId, const uint8_t *entry, bool download,
                          int32_t value);
// Null format: the fixed one (128, 8000, 8, G711_ALAW).
bool SendTalkClaim(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t action,
                   const OptrinetTalkFormat *format);
bool SendTalkSubClaim(ISocketInterface *c, uint32_t sessionId, int32_t channel,
                      const OptrinetTalkFormat *format);
bool SendTalkData(ISocketInterface *c, uint32_t sessionId, int32_t channel, const char *data, int32_t length);

bool SendFacePictureControl(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t action);
bool SendFacePictureSubClaim(ISocketInterface *c, uint32_t sessionId, const ShortOpenInfo &info);
bool SendFaceCompareControl(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t action);
bool SendFaceCompareSubClaim(ISocketInterface *c, uint32_t sessionId, const ShortOpenInfo &info);
bool SendWbListControl(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t action);
bool SendWbListSubClaim(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t action);
bool SendCarPlateControl(ISocketInterface *c, uint32_t sessionId, int32_t action);
bool SendCarPlateSubClaim(ISocketInterface *c, uint32_t sessionId, int32_t action);
bool SendFaceMonitorControl(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t deviceId,
                            int32_t action);
bool SendFaceMonitorSubClaim(ISocketInterface *c, uint32_t sessionId, const ShortOpenInfo &info);

// 1500 to subscribe, 1502 to unsubscribe.
bool SendAlarmSubscribe(ISocketInterface *c, int32_t sequence, uint32_t sessionId, bool subscribe);

// One firmware packet (message 1522, the packet index in the header's sequence);
// length -1 without data is the end packet. 0 or more when sent, -3 when the
// connection cannot take it now, -1 otherwise.
int32_t SendUpgradeData(ISocketInterface *c, int32_t index, uint32_t sessionId, const char *data,
                        int32_t length);
