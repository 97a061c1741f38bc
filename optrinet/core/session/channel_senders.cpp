/*
 * Turns typed request records into frames and puts them on a connection. Most senders fill a
 * record, take a frame header from Header and pass both to SendRequest, which writes the JSON
 * under an operation name and leaves scrambling, framing and sending to SendBody. Talk audio and
 * firmware carry raw bytes, so those two senders build their frames themselves, while the alarm
 * subscription serialises a bare RequestHeader. No state is kept between calls, and the connection
 * is borrowed for the one send.
 */
#include "core/session/channel_senders.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/crypto/scrambler.h"
#include "core/proto/frame_header.h"
#include "exchange/exchange_al.h"
#include "exchange/message_records.h"
#include "exchange/name_tables.h"

namespace {

// The kOp values are arguments for getOperationName; kActionClaim goes into a record's Action
// field in the monitor, playback and talk sub-claims.
enum : int32_t { kActionClaim = 2, kOpMonitor = 3, kOpPlayBack = 4, kOpTalk = 5 };
// Each of these serves a control request and its sub-claim alike; the message id in the frame
// header is what differs within such a pair.
enum : int32_t {
    kOpFaceImage = 42,
    kOpFaceCompare = 43,
    kOpFaceWbList = 44,
    kOpCarPlate = 46,
    kOpFaceMonitor = 48
};

// The channel is cut to one byte, so 257 would travel as 1. Callers that need a sequence or an end
// flag set it on the returned copy.
OptrinetFrameHeader Header(uint32_t sessionId, uint16_t messageId, int32_t channel = 0) {
    OptrinetFrameHeader h;
    h.sessionId = sessionId;
    h.messageId = messageId;
    h.channel = uint8_t(channel);
    return h;
}

// Takes the body by value because it is extended and scrambled in place. The frame is built last,
// from the scrambled bytes and the size that includes the terminator. A Send result of 0 or less
// counts as failure.
bool SendBody(ISocketInterface *c, const OptrinetFrameHeader &h, std::string body, bool scramble = true) {
    body.push_back('\0'); // the terminator travels and is counted
    if (scramble)
        ScramblePayload(&body[0]);
    const std::string frame = BuildOptrinetFrame(h, body.data(), body.size());
    return c->Send(0, 0, frame.data(), int(frame.size())) > 0;
}

// Common path of the JSON requests: T selects the serialiser, and the header's session id is
// written into the text as well. The null check here serves the callers that pass their connection
// on unchecked.
template <typename T>
bool SendRequest(ISocketInterface *c, const OptrinetFrameHeader &h, const T &record, int32_t operation) {
    if (!c)
        return false;
    std::string text;
    TExchangeAL<T>::buildRequest(h.sessionId, &record, getOperationName(operation), &text);
    return SendBody(c, h, std::move(text));
}

// The name may fill all 108 bytes (116 - 8) without a terminator, so strnlen bounds it. The times
// go through memcpy because the entry is a plain byte array without any promise of alignment.
void EntryToRecord(const uint8_t *entry, PlayBackControl *r) {
    const char *name = reinterpret_cast<const char *>(entry + kEntryFileNameOffset);
    r->FileName.assign(name, strnlen(name, kEntryStartOffset - kEntryFileNameOffset));
    std::memcpy(&r->StartTime, entry + kEntryStartOffset, sizeof r->StartTime);
    std::memcpy(&r->EndTime, entry + kEntryEndOffset, sizeof r->EndTime);
}

} // namespace

// The action is the caller's, so CDvrMediaChannel::Pause can use the same request with 3 to pause
// and 4 to resume.
bool SendMonitorClaim(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t streamType,
                      int32_t combine, int32_t action) {
    MonitorControl r{};
    r.Action = action;
    r.Channel = channel;
    r.StreamType = streamType;
    r.CombinMode = combine;
    return SendRequest(c, Header(sessionId, 1410, channel), r, kOpMonitor);
}

bool SendMonitorSubClaim(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t streamType,
                         int32_t combine) {
    MonitorControl r{};
    r.Action = kActionClaim;
    r.Channel = channel;
    r.StreamType = streamType;
    r.CombinMode = combine;
    return SendRequest(c, Header(sessionId, 1413, channel), r, kOpMonitor);
}

// The entry's first byte becomes the header's channel. A given start changes the start time alone;
// the end of the range stays the entry's own.
bool SendPlayBackClaim(ISocketInterface *c, uint32_t sessionId, const uint8_t *entry, int32_t requestType,
                       bool download, int32_t playMode, int32_t value, const SDK_SYSTEM_TIME *start) {
    if (!entry)
        return false;
    // The row is the request type, column 0 is playback and column 1 download. A stop (type 1) is
    // therefore action 1 for playback and 10 for download, while locate (type 2) is 6 for both.
    static constexpr int32_t kActions[][2] = {{0, 9}, {1, 10}, {6, 6}, {11, 11}, {12, 12}, {5, 5}};
    if (requestType < 0 || requestType > 5)
        return false;
    PlayBackControl r{};
    r.Action = kActions[requestType][download ? 1 : 0];
    EntryToRecord(entry, &r);
    // Has to follow EntryToRecord, which would otherwise overwrite the replacement with the
    // entry's time.
    if (start)
        r.StartTime = *start;
    r.PlayMode = playMode;
    r.Value = value;
    return SendRequest(c, Header(sessionId, 1420, entry[0]), r, kOpPlayBack);
}

bool SendPlayBackPause(ISocketInterface *c, uint32_t sessionId, const uint8_t *entry, bool pause,
                       int32_t playMode, bool download) {
    if (!entry)
        return false;
    PlayBackControl r{};
    // Pause and resume are 3 and 4 for playback but 14 and 15 for download, so the flag has to
    // match the way the stream was started.
    r.Action = download ? (pause ? 14 : 15) : (pause ? 3 : 4);
    EntryToRecord(entry, &r);
    r.PlayMode = playMode;
    return SendRequest(c, Header(sessionId, 1420, entry[0]), r, kOpPlayBack);
}

bool SendPlayBackSubClaim(ISocketInterface *c, uint32_t sessionId, const uint8_t *entry, bool download,
                          int32_t value) {
    if (!entry)
        return false;
    PlayBackControl r{};
    r.Action = kActionClaim;
    EntryToRecord(entry, &r);
    // PlayMode tells download from playback here, unlike in the other two playback senders, which
    // pass on the caller's value.
    r.PlayMode = download ? 1 : 0;
    r.Value = value;
    return SendRequest(c, Header(sessionId, 1424, entry[0]), r, kOpPlayBack);
}

bool SendTalkClaim(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t action,
                   const OptrinetTalkFormat *format) {
    TalkControl r{};
    r.Action = action;
    // The caller's format is copied byte for byte, so OptrinetTalkFormat has to begin with the
    // layout of AudioInFormat.
    if (format)
        std::memcpy(&r.AudioFormat, format, sizeof r.AudioFormat);
    else
        r.AudioFormat = AudioInFormat{128, 8000, 8, 11};
    return SendRequest(c, Header(sessionId, 1430, channel), r, kOpTalk);
}

bool SendTalkSubClaim(ISocketInterface *c, uint32_t sessionId, int32_t channel,
                      const OptrinetTalkFormat *format) {
    // A format is required here; null is refused rather than replaced by the fixed format of
    // SendTalkClaim.
    if (!format)
        return false;
    TalkControl r{};
    r.Action = kActionClaim;
    std::memcpy(&r.AudioFormat, format, sizeof r.AudioFormat);
    return SendRequest(c, Header(sessionId, 1434, channel), r, kOpTalk);
}

bool SendTalkData(ISocketInterface *c, uint32_t sessionId, int32_t channel, const char *data,
                  int32_t length) {
    if (!c || !data || length <= 0)
        return false;
    // Scrambling works in place, so it is done on a copy and the caller's audio stays unchanged.
    // No terminator is added to these raw bytes.
    std::vector<char> body(data, data + length);
    ScramblePayloadBounded(body.data(), body.size());
    const std::string frame = BuildOptrinetFrame(Header(sessionId, 1432, channel), body.data(), body.size());
    return c->Send(0, 0, frame.data(), int(frame.size())) > 0;
}

bool SendFacePictureControl(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t action) {
    FacePictureControl r{};
    r.Action = action;
    r.DeviceId = 1;
    r.ChannelId = channel;
    // The record's StreamId carries the session id, reinterpreted as a signed number.
    r.StreamId = int32_t(sessionId);
    return SendRequest(c, Header(sessionId, 2102, channel), r, kOpFaceImage);
}

bool SendFacePictureSubClaim(ISocketInterface *c, uint32_t sessionId, const ShortOpenInfo &info) {
    FacePictureControl r{};
    r.Action = info.kind;
    r.DeviceId = 1;
    r.ChannelId = info.channel;
    r.StreamId = int32_t(sessionId);
    r.FeatureEn = info.values[0];
    return SendRequest(c, Header(sessionId, 2100, info.channel), r, kOpFaceImage);
}

bool SendFaceCompareControl(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t action) {
    FaceCompareResultControl r{};
    r.Action = action;
    r.ChannelId = channel;
    return SendRequest(c, Header(sessionId, 2111, channel), r, kOpFaceCompare);
}

// The meaning of info.values depends on its position and on the sender: values[0] is CaptureEn
// here, FeatureEn in the picture sub-claim and FaceAttrEn in the face-monitor one. Whoever fills a
// ShortOpenInfo has to follow the order of the sender used.
bool SendFaceCompareSubClaim(ISocketInterface *c, uint32_t sessionId, const ShortOpenInfo &info) {
    FaceCompareResultControl r{};
    r.Action = info.kind;
    r.CaptureEn = info.values[0];
    r.LibPicEn = info.values[1];
    r.AlarmEn = info.values[2];
    r.FeatureEn = info.values[3];
    r.ChannelId = info.channel;
    return SendRequest(c, Header(sessionId, 2109, info.channel), r, kOpFaceCompare);
}

bool SendWbListControl(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t action) {
    FaceBlackAndWhitelListControl r{action, channel};
    return SendRequest(c, Header(sessionId, 2106, channel), r, kOpFaceWbList);
}

bool SendWbListSubClaim(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t action) {
    FaceBlackAndWhitelListControl r{action, channel};
    return SendRequest(c, Header(sessionId, 2104, channel), r, kOpFaceWbList);
}

// The car-plate requests take no channel, so the header carries the default 0.
bool SendCarPlateControl(ISocketInterface *c, uint32_t sessionId, int32_t action) {
    CarLicensePalateControl r{action};
    return SendRequest(c, Header(sessionId, 2202), r, kOpCarPlate);
}

bool SendCarPlateSubClaim(ISocketInterface *c, uint32_t sessionId, int32_t action) {
    CarLicensePalateControl r{action};
    return SendRequest(c, Header(sessionId, 2200), r, kOpCarPlate);
}

bool SendFaceMonitorControl(ISocketInterface *c, uint32_t sessionId, int32_t channel, int32_t deviceId,
                            int32_t action) {
    FaceMonitorRequest r{};
    r.Action = action;
    r.DeviceId = deviceId;
    r.ChannelId = channel;
    return SendRequest(c, Header(sessionId, 2140, channel), r, kOpFaceMonitor);
}

// Here info.channel supplies DeviceId as well as the header's channel; the record's ChannelId
// comes from values[7], and StreamId from info rather than from the session id.
bool SendFaceMonitorSubClaim(ISocketInterface *c, uint32_t sessionId, const ShortOpenInfo &info) {
    FaceMonitorControl r{};
    r.Action = info.kind;
    r.DeviceId = info.channel;
    r.FaceAttrEn = info.values[0];
    r.FaceCmpInfoEn = info.values[1];
    r.UserExDataEn1 = info.values[2];
    r.CaptureEn = info.values[3];
    r.FramePicEn = info.values[4];
    r.LibPicEn = info.values[5];
    r.BodyPicEn = info.values[6];
    r.ChannelId = info.values[7];
    r.StreamId = info.streamId;
    return SendRequest(c, Header(sessionId, 2138, info.channel), r, kOpFaceMonitor);
}

// Goes around SendRequest because the text has no operation name and the header needs a sequence.
// The connection is therefore checked here, as SendBody uses it unchecked.
bool SendAlarmSubscribe(ISocketInterface *c, int32_t sequence, uint32_t sessionId, bool subscribe) {
    if (!c)
        return false;
    RequestHeader r{};
    r.SessionID = sessionId;
    std::string text;
    TExchangeAL<RequestHeader>::toJson(&r, &text);
    OptrinetFrameHeader h = Header(sessionId, subscribe ? 1500 : 1502);
    h.sequence = uint32_t(sequence);
    return SendBody(c, h, std::move(text));
}

int32_t SendUpgradeData(ISocketInterface *c, int32_t index, uint32_t sessionId, const char *data,
                        int32_t length) {
    if (!c)
        return -1;
    OptrinetFrameHeader h = Header(sessionId, 1522);
    h.sequence = uint32_t(index);
    std::string frame;
    // The end packet has an empty body, so nothing is scrambled and endFlag marks it. Both
    // conditions are needed: -1 with data, or null data with another length, is refused in the
    // other branch.
    if (length == -1 && !data) {
        h.endFlag = 1;
        frame = BuildOptrinetFrame(h, nullptr, 0);
    } else {
        if (!data || length <= 0)
            return -1;
        std::vector<char> body(data, data + length);
        ScramblePayloadBounded(body.data(), body.size());
        frame = BuildOptrinetFrame(h, body.data(), body.size());
    }
    const int r = c->Send(0, 0, frame.data(), int(frame.size()));
    // Kept apart from the other failures because the upgrade sender repeats the same packet on -3,
    // whereas -1 ends the upgrade. A Send result of 0 also becomes -1.
    if (r == -3)
        return -3;
    return r > 0 ? r : -1;
}
