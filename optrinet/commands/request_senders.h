#pragma once
// The requests of the device searches (search channels, the request number in the
// header's sequence) and of the control channel's command kinds that channel opening
// does not send itself. Every sender returns true only when the connection took the
// whole frame; none retries or waits.
#include <cstdint>
#include <string>

#include "OptrinetAPI.h"
#include "core/conn/socket_interface.h"
#include "core/session/sync_records.h"

class CDvrDevice;

// The file kind and event letters of a file search's file type (search kinds 0, 18).
void FileTypeWords(uint32_t fileType, std::string *type, std::string *event);
// The same for the searches by time (kinds 16, 17).
void ByTimeTypeWords(uint32_t fileType, std::string *type, std::string *event);

// 1440 "OPFileQuery", or 1454 for file types of 20 and more. license: 16 bytes or null.
bool SendFileQuery(ISocketInterface *c, uint32_t sessionId, int32_t sequence, int32_t channel,
                   uint32_t fileType, const SDK_SYSTEM_TIME &begin, const SDK_SYSTEM_TIME &end,
                   const char *license);
// 1442 "OPLogQuery".
bool SendLogQuery(ISocketInterface *c, uint32_t sessionId, int32_t sequence, int32_t logType,
                  int32_t position, const SDK_SYSTEM_TIME &begin, const SDK_SYSTEM_TIME &end);
// 1444 "OPFileQuery" or 1640 "OPNetSerach"; mask: channels 63..0.
bool SendByTimeQuery(ISocketInterface *c, uint32_t sessionId, int32_t sequence, int32_t messageId,
                     uint64_t mask, uint32_t fileType, int32_t sync, const SDK_SYSTEM_TIME &begin,
                     const SDK_SYSTEM_TIME &end);

// The photo-record condition's bytes the 1456 request reads.
constexpr size_t kPhotoConditionSize = 88;
constexpr size_t kPhotoFileMax = 2097152;
// 1456: the 88-byte body and the picture file named at condition byte 80. 1 sent, 0
// send failed, -10008 the file cannot be opened, -10006 larger than 2 MiB; nothing is
// sent on a negative result.
int32_t SendPhotoRecordQuery(ISocketInterface *c, uint32_t sessionId, int32_t sequence,
                             const uint8_t *condition, int32_t maxCount);
// 1464: value, floating-point value, length, then the data bytes, plain.
bool SendLibPhotoQuery(ISocketInterface *c, uint32_t sessionId, int32_t sequence, int32_t value, float number,
                       const void *data, int32_t length);

// What a search form carries past the caller's condition (QueryOpenInfo::condition):
// the photo search's maximum count, the library photo's data pointer and length.
constexpr size_t kFormExtraMaxCount = 256;
constexpr size_t kFormExtraData = 264;
constexpr size_t kFormExtraDataLength = 272;

// The request of a search form by its query kind (0, 1, 16, 17, 18, 20, 21).
bool SendSearchRequest(ISocketInterface *c, uint32_t sessionId, int32_t sequence, const QueryOpenInfo &info);

// The control channel's kinds 2, 3, 5 to 16, 21 and 23 to 26.
bool SendControlRequest(CDvrDevice *device, const ControlOpenInfo &info, uint32_t sessionId);

// 1400 by the PTZ rule: command, channel, stop flag and words 1 to 4.
bool SendPTZControl(ISocketInterface *c, uint32_t sessionId, int32_t command, int32_t channel, bool stop,
                    const int32_t words[4]);
// The caller's bytes as they are under the caller's message id: the list data of a
// list sub-connection (2122, 2134; 2136 with session id 0).
bool SendRawPacket(ISocketInterface *c, uint32_t sessionId, int32_t messageId, const void *data,
                   int32_t length);
// The same for the raw control requests (kinds 23 to 26).
bool SendControlRaw(ISocketInterface *c, uint32_t sessionId, int32_t messageId, const void *data,
                    int32_t length);

// 1634 "OPLocalSearch": the device searches its own LAN (control kind 13); protocol
// is the "SearchProtocol" value (DigitalProtocolNames).
bool SendLocalSearch(ISocketInterface *c, uint32_t sessionId, int32_t protocol);

// The (data address, 32-bit length) pair a raw control request's user pointer names.
struct ControlRawData {
    const void *data;
    int32_t length;
};
