/*
 * Hands frames that arrive on a session's connections to the channel waiting for them. A frame is
 * checked, descrambled in place unless its id travels raw, and then its message id selects a
 * channel type, an index and a query kind, with which CDvrDevice::GetChannel finds the channel.
 * Session and channel are each held by a reference while the frame is delivered, so a close on
 * another thread cannot destroy them midway. Claim replies go to the session itself and wake its
 * claim event, alarm-centre frames go to a CNetServer, and connection events go to the session's
 * event callback.
 */
#include "core/session/device_dispatch.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "core/crypto/scrambler.h"
#include "core/proto/frame_header.h"
#include "core/sdk/net_server.h"
#include "core/session/dvr_device.h"
#include "core/session/face_compare_assembly.h"
#include "exchange/exchange_al.h"
#include "exchange/message_records.h"
#include "exchange/name_tables.h"

namespace {

// Atomic because the parser may be installed while frames are already being delivered on other
// threads.
std::atomic<FaceCompareRecordParser> g_faceCompareParser{nullptr};

template <size_t N> bool OneOf(uint16_t id, const uint16_t (&ids)[N]) {
    return std::find(ids, ids + N, id) != ids + N;
}

// 2128 has to stay in this list: its parts are descrambled once, as a whole, in
// DeliverFaceCompare, and doing it per frame as well would spoil the text.
constexpr uint16_t kRawBody[] = {1057, 1059, 1412, 1422, 1426, 1457, 1465, 1549, 1561, 1577,
                                 2108, 2125, 2128, 2135, 2137, 2142, 2204, 2301, 2303};
constexpr uint16_t kControl[] = {1411, 1421, 1431, 1437, 1521, 1549, 1561, 1563, 1571,
                                 1573, 1575, 1577, 1579, 1601, 1611, 1613, 1635, 1647,
                                 1649, 2103, 2107, 2112, 2141, 2203, 2301, 2303};
// 1435 is left out because Route stores its result apart, as the talk claim's.
constexpr uint16_t kClaimReply[] = {1414, 1425, 2101, 2105, 2110, 2139, 2201};
constexpr uint16_t kQueryKind5[] = {1021, 1043, 1049, 1059, 1361, 1453, 1526, 1631};
constexpr uint16_t kConfigSet[] = {1041, 1047, 1051, 1057, 1451, 1459, 1461, 1463, 1477, 1479, 1481,
                                   1483, 1485, 1487, 1489, 1507, 1541, 1551, 1637, 1643, 1645, 1653};
constexpr uint16_t kWbList[] = {2123, 2125, 2131, 2135, 2137};

// The JSON text of a received body: up to its first zero byte or its end.
std::string BodyText(const char *body, int32_t length) {
    // strnlen caps the scan, so a body without a terminator is not read past its length.
    return std::string(body, strnlen(body, size_t(length)));
}

int32_t ClaimRet(const char *body, int32_t length) {
    DefaultResponse reply{};
    TExchangeAL<DefaultResponse>::fromJson(BodyText(body, length), &reply);
    return reply.Ret;
}

// The reply's session id and return code are parsed but dropped; only the record goes on to the
// channel.
template <typename T> void StateRecord(const char *body, int32_t length, int name, T *record) {
    uint32_t sessionId = 0;
    int32_t ret = 0;
    TExchangeAL<T>::parseReply(BodyText(body, length), getConfigName(name), &sessionId, &ret, record);
}

void DeliverFaceCompare(CDvrDevice *device, CDvrChannel *channel, const OptrinetFrameHeader &h, char *body,
                        int32_t length) {
    // Until Feed returns true nothing reaches the channel; the frame has only added its part to
    // the state.
    FaceCompareAssembly *state = channel->FaceCompareState();
    if (!state || !state->Feed(h.param1, h.param2, h.sequence, body, uint32_t(length)))
        return;
    // The parts travelled raw: the whole text is restored once.
    ScramblePayloadBounded(state->Text(), state->Length());
    char record[kFaceCompareRecordSize] = {};
    // The record carries the connection's address: it stays alive until the call returns.
    const std::shared_ptr<ISocketInterface> held = device->SubConnection(5, h.channel);
    ISocketInterface *conn = held.get();
    // The pointer itself is stored in the record's last bytes, at offset 2448 with 8-byte
    // pointers. memcpy is used since a char array gives no alignment for a pointer, and the bytes
    // are null when the slot has no connection.
    std::memcpy(record + kFaceCompareRecordSize - sizeof conn, &conn, sizeof conn);
    if (FaceCompareRecordParser parse = g_faceCompareParser.load())
        parse(state->Text(), state->Length(), record);
    channel->OnData(record, int32_t(kFaceCompareRecordSize));
}

// Routes one checked frame of a live session; the rows are tested in their order.
void Route(CDvrDevice *device, char *frame, int32_t length) {
    // The header is copied out, while body still points into the caller's frame, so what a channel
    // receives is valid only during its call.
    const OptrinetFrameHeader h = OptrinetFrameHeader::Read(reinterpret_cast<const uint8_t *>(frame));
    const uint16_t id = h.messageId;
    char *body = frame + OptrinetFrameHeader::kSize;
    const int32_t bodyLength = length - int32_t(OptrinetFrameHeader::kSize);

    // The result is stored before the event is set, so a woken waiter reads the new value. Both
    // kinds of claim share the one event.
    if (OneOf(id, kClaimReply) || id == 1435) {
        const int32_t ret = ClaimRet(body, bodyLength);
        if (id == 1435)
            device->SetTalkClaimResult(ret);
        else
            device->SetClaimResult(ret);
        device->ClaimEvent().set();
        return;
    }

    // Types with a single channel leave index and kind at 0, since GetChannel ignores them there.
    int32_t type = 0, index = 0, kind = 0;
    if (OneOf(id, kControl))
        type = kChannelControl;
    else if (id == 1412)
        type = kChannelMedia, index = h.channel;
    else if (id == 1422 || id == 1426)
        type = id == 1422 ? kChannelPlayback : kChannelDownload, index = h.channel;
    else if (id == 1433)
        type = kChannelTalk, index = h.channel;
    else if ((id >= 1470 && id <= 1475) || OneOf(id, kQueryKind5))
        type = kChannelSearch, index = int32_t(h.sequence), kind = 5;
    else if (id == 1441 || id == 1445 || id == 1641 || id == 1443 || id == 1455) {
        // Searches are found by request sequence and query kind together, so the kinds here must
        // equal those the channels were opened with.
        type = kChannelSearch, index = int32_t(h.sequence);
        kind = id == 1441 ? 0 : id == 1445 ? 16 : id == 1641 ? 17 : id == 1443 ? 1 : 18;
    } else if (OneOf(id, kConfigSet))
        type = kChannelConfigSet, index = int32_t(h.sequence);
    else if (id == 1504)
        type = kChannelAlarm;
    else if (id == 1582 || id == 1580)
        type = kChannelTransSerial;
    else if (id == 1523 || id == 1524)
        type = kChannelUpgrade;
    else if (id == 1543 || id == 1545)
        type = kChannelSearch, index = int32_t(h.sequence), kind = 5;
    else if (id >= 1614 && id <= 1620 && id % 2 == 0)
        type = kChannelUpload;
    else if (id == 2108)
        type = kChannelFacePicture, index = h.channel;
    else if (id == 2128)
        type = kChannelFaceCompare, index = h.channel;
    else if (id == 2142)
        type = kChannelFaceMonitor, index = h.channel;
    else if (OneOf(id, kWbList))
        type = kChannelWbList, index = h.channel;
    else if (id == 2204)
        type = kChannelCarPlate, index = h.channel;
    else if (id == 1457 || id == 1465)
        type = kChannelSearch, index = int32_t(h.sequence), kind = id == 1457 ? 20 : 21;
    else
        return; // no row names it (the login reply 1001 among them)

    // The channel comes back with a reference that the end of this function returns. A 1455 reply
    // with sequence 7 looks for a search of kind 18 with that sequence first, then for one of kind
    // 0.
    CDvrChannel *channel = device->GetChannel(type, index, kind);
    // The file and picture searches both send 1440 or 1454 by their file type: an
    // answer finds its request by number whichever of the two asked.
    if (!channel && (id == 1441 || id == 1455))
        channel = device->GetChannel(type, index, kind == 0 ? 18 : 0);
    // A reply whose channel has already closed ends here and is dropped.
    if (!channel)
        return;
    switch (type) {
    case kChannelPlayback:
    case kChannelDownload:
        if (h.endFlag)
            channel->OnData(frame, -1); // the end-of-stream mark
        else
            channel->OnData(body, bodyLength);
        break;
    case kChannelTransSerial:
        channel->OnDataEx(body, bodyLength, id == 1582 ? 0 : 1);
        break;
    // The last argument tells the channel which reply it got: 0 for 1614, 1 for 1616, 2 for 1618
    // and 3 for 1620, the one id left for the final branch. The records for 1 to 3 live on this
    // stack, so the channel must finish with them before it returns.
    case kChannelUpload:
        if (id == 1614) {
            channel->OnDataEx(body, bodyLength, 0);
        } else if (id == 1616) {
            RecordStateInfo state{};
            StateRecord(body, bodyLength, 127, &state);
            channel->OnDataEx(reinterpret_cast<char *>(&state), int32_t(sizeof state), 1);
        } else if (id == 1618) {
            DigitStateInfo state{};
            StateRecord(body, bodyLength, 129, &state);
            channel->OnDataEx(reinterpret_cast<char *>(&state), int32_t(sizeof state), 2);
        } else {
            TitleNameInfo title{};
            StateRecord(body, bodyLength, 130, &title);
            // The name starts at byte 4 and takes at most 255 bytes, up to byte 258, so byte 259
            // stays zero and ends the string.
            char record[260] = {};
            std::memcpy(record, &title.Channel, sizeof title.Channel);
            std::memcpy(record + 4, title.TitleName.data(), std::min<size_t>(title.TitleName.size(), 255));
            channel->OnDataEx(record, int32_t(sizeof record), 3);
        }
        break;
    case kChannelFaceCompare:
        DeliverFaceCompare(device, channel, h, body, bodyLength);
        break;
    // This channel and the list channel below get the whole frame with its header, where the
    // others get only the body.
    case kChannelFaceMonitor:
        channel->OnData(frame, length);
        break;
    case kChannelWbList:
        channel->OnDataEx(frame, length, id);
        break;
    default:
        channel->OnData(body, bodyLength);
        break;
    }
    // Each case has to break and not return, or this reference would leak and AwaitDelivery would
    // sit out its full wait. The channel may be destroyed here.
    channel->channel_DecRef();
}

// The length test comes before the first byte is read and keeps the later subtraction of the
// header size from going negative. The cast is needed because a signed char holding 0xFF would
// compare as -1.
bool FrameChecked(const char *frame, int length) {
    return frame && length >= int(OptrinetFrameHeader::kSize) &&
           uint8_t(frame[0]) == OptrinetFrameHeader::kHeadFlag;
}

} // namespace

bool IsRawBodyMessage(uint16_t messageId) {
    return OneOf(messageId, kRawBody);
}

void SetFaceCompareRecordParser(FaceCompareRecordParser parser) {
    g_faceCompareParser.store(parser);
}

// The body is changed in place, so a frame must pass through here only once. The result is 1 even
// when no channel took the frame.
int DispatchDeviceMessage(int, int, char *frame, int length, void *session) {
    if (!FrameChecked(frame, length))
        return -1;
    if (!IsRawBodyMessage(OptrinetFrameHeader::ReadMessageId(reinterpret_cast<const uint8_t *>(frame))))
        ScramblePayloadBounded(frame + OptrinetFrameHeader::kSize,
                               size_t(length) - OptrinetFrameHeader::kSize);
    auto *device = static_cast<CDvrDevice *>(session);
    // A count of 0 means the session is already being destroyed, so it must not be touched.
    if (!device || device->device_AddRef() <= 0)
        return -1;
    Route(device, frame, length);
    // This may delete the session, so nothing may use device afterwards.
    device->device_DecRef();
    return 1;
}

// There is no raw list on this path: each body is descrambled, and ids other than 1508 are then
// dropped with a result of 1.
int DispatchAlarmCenterMessage(int engineId, int connId, char *frame, int length, void *user) {
    if (!FrameChecked(frame, length))
        return -1;
    ScramblePayloadBounded(frame + OptrinetFrameHeader::kSize, size_t(length) - OptrinetFrameHeader::kSize);
    auto *server = static_cast<CNetServer *>(user);
    if (!server || server->AddRef() <= 0)
        return -1;
    if (OptrinetFrameHeader::ReadMessageId(reinterpret_cast<const uint8_t *>(frame)) == 1508)
        server->OnMessage(engineId, connId, frame + OptrinetFrameHeader::kSize,
                          length - int32_t(OptrinetFrameHeader::kSize));
    server->Release();
    return 1;
}

int OnDeviceSocketEvent(int, int, int role, int channel, void *session) {
    auto *device = static_cast<CDvrDevice *>(session);
    if (!device)
        return 1;
    // The shared download and playback connection reported: the slot lets go of it;
    // a channel still using it keeps it until that channel closes.
    if (role == 3)
        device->DropDownloadConnection();
    // For role 3 the slot is already empty by now, so the callback does not find the lost
    // connection there.
    device->ReportEvent(role, channel);
    return 1;
}
