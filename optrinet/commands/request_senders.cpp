/*
 * Turns search conditions and control requests into frames and sends them. SendSearchRequest
 * chooses by query kind and reads the raw condition at fixed byte offsets; SendControlRequest
 * chooses by control kind and uses the device's main connection. Both end in the frame builders,
 * with a JSON envelope, a bare header or a binary body. Searches carry the caller's sequence
 * number, while controls leave it at 0. Nothing is kept between calls, and success means that the
 * frame was sent, not that the device answered.
 */
#include "commands/request_senders.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "commands/frame.h"
#include "commands/query_sender.h"
#include "core/sdk/sdk_errors.h"
#include "core/session/dvr_device.h"
#include "core/util/text_convert.h"
#include "exchange/exchange_al.h"
#include "exchange/local_search.h"
#include "exchange/message_records.h"
#include "exchange/name_tables.h"

namespace {

// Arguments for getOperationName, which gives the name in the request body. They are separate from
// the message ids in the header.
enum : int32_t {
    kOpPTZ = 2,
    kOpUpgrade = 8,
    kOpFileQuery = 9,
    kOpLogQuery = 10,
    kOpSnap = 14,
    kOpTrans = 15,
    kOpUpData = 16,
    kOpNetSearch = 22,
    kOpMusicFileQuery = 24,
    kOpMusicPlay = 25,
    kOpTalk = 5,
    kOpGPIO = 47,
    kOpLocalSearch = 19,
};

OptrinetHeader Header(uint32_t sessionId, int32_t messageId, int32_t sequence = 0) {
    OptrinetHeader h;
    h.sessionId = sessionId;
    h.messageId = uint16_t(messageId);
    h.sequence = uint32_t(sequence);
    return h;
}

// The session id in the body is taken from the header, so the two cannot differ.
template <typename T>
bool SendEnvelope(ISocketInterface *c, const OptrinetHeader &h, const T &record, int32_t operation) {
    if (!c)
        return false;
    std::string text;
    TExchangeAL<T>::buildRequest(h.sessionId, &record, getOperationName(operation), &text);
    return SendFrame(c, BuildJsonFrame(h, text));
}

// Cuts a word that is too long and still terminates it: a width of 20 keeps at most 19 bytes.
void CopyWord(char *to, size_t width, const char *word) {
    std::snprintf(to, width, "%s", word);
}

SDK_SYSTEM_TIME WithoutWeekday(SDK_SYSTEM_TIME t) {
    t.weekday = 0;
    return t;
}

// Reads six 32-bit values, 24 bytes in all, with no weekday between day and hour. The fields not
// assigned stay 0.
SDK_SYSTEM_TIME FromPacked(const uint8_t *p) {
    int32_t v[6];
    std::memcpy(v, p, sizeof v);
    SDK_SYSTEM_TIME t{};
    t.year = v[0];
    t.month = v[1];
    t.day = v[2];
    t.hour = v[3];
    t.minute = v[4];
    t.second = v[5];
    return t;
}

// Copied instead of cast, because a byte pointer promises no alignment; the other readers here do
// the same.
SDK_SYSTEM_TIME TimeAt(const uint8_t *p) {
    SDK_SYSTEM_TIME t;
    std::memcpy(&t, p, sizeof t);
    return t;
}

int32_t I32At(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Reads an address stored inside the record. Only the address is copied, so what it points to must
// stay alive until the request is built.
template <typename T> T *PointerAt(const uint8_t *p) {
    T *v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void PutI32(uint8_t *p, int32_t v) {
    std::memcpy(p, &v, sizeof v);
}

// Writes eight 32-bit values, 32 bytes in all. The fourth and eighth are 0 whatever the given time
// holds there.
void PutTime(uint8_t *p, const SDK_SYSTEM_TIME &t) {
    const int32_t v[8] = {t.year, t.month, t.day, 0, t.hour, t.minute, t.second, 0};
    std::memcpy(p, v, sizeof v);
}

// The event letters of a code: 0..4 of "*AMRH" (the same for 10..14).
const char *EventLetter(uint32_t code) {
    static const char *const kLetters[] = {"*", "A", "M", "R", "H"};
    return code < 5 ? kLetters[code] : "";
}

} // namespace

// Reads fileType in two ways. With 0xFF in its second byte, the low byte is a set of bits: 0xFF0C
// has 0x08 and 0x04 and gives "h264" with "RM". Otherwise it is a plain number: 2 gives "h264"
// with "M", and 12 gives "jpg" with "M".
void FileTypeWords(uint32_t fileType, std::string *type, std::string *event) {
    if (((fileType >> 8) & 0xFF) == 0xFF) {
        *type = "h264";
        event->clear();
        // Bit form: the letters in this order.
        if (fileType & 0x08)
            *event += 'R';
        if (fileType & 0x04)
            *event += 'M';
        if (fileType & 0x02)
            *event += 'A';
        if (fileType & 0x10)
            *event += 'H';
        // Only a low byte of zero means "*". A low byte with none of the four tested bits, such as
        // 0x01, leaves the event empty.
        if ((fileType & 0xFF) == 0)
            *event = "*";
        return;
    }
    *type = fileType < 10 ? "h264" : "jpg";
    switch (fileType) {
    case 20:
        *event = "F";
        break;
    case 21:
        *event = "N";
        break;
    case 22:
        *event = "W";
        break;
    // Numbers 15 to 19, and those from 23 up, have no letter and leave the event empty.
    default:
        *event = fileType < 10 ? EventLetter(fileType) : fileType < 15 ? EventLetter(fileType - 10) : "";
        break;
    }
}

// Knows neither the bit form nor the numbers 20 to 22 of FileTypeWords. Here 0xFF08 is just a
// large number and gives "jpg" with an empty event.
void ByTimeTypeWords(uint32_t fileType, std::string *type, std::string *event) {
    *type = fileType < 10 ? "h264" : "jpg";
    *event = fileType < 10 ? EventLetter(fileType) : fileType < 15 ? EventLetter(fileType - 10) : "";
}

bool SendFileQuery(ISocketInterface *c, uint32_t sessionId, int32_t sequence, int32_t channel,
                   uint32_t fileType, const SDK_SYSTEM_TIME &begin, const SDK_SYSTEM_TIME &end,
                   const char *license) {
    SearchCondition r{};
    r.Channel = channel;
    std::string type, event;
    FileTypeWords(fileType, &type, &event);
    CopyWord(r.Type, sizeof r.Type, type.c_str());
    CopyWord(r.Event, sizeof r.Event, event.c_str());
    r.DriverTypeMask = 0x0000FFFF;
    r.BeginTime = WithoutWeekday(begin);
    r.EndTime = WithoutWeekday(end);
    // The copy takes the full width of License without looking for a terminator, so the caller's
    // array must be at least that long. The last byte is then forced to zero. A null license
    // leaves the field all zero.
    if (license) {
        std::memcpy(r.License, license, sizeof r.License);
        r.License[sizeof r.License - 1] = '\0';
    }
    // Plain numbers from 20 up use 1454, the rest 1440. The bit form has to be ruled out first,
    // since 0xFF08 is also above 20.
    return SendEnvelope(
        c, Header(sessionId, ((fileType >> 8) & 0xFF) != 0xFF && fileType >= 20 ? 1454 : 1440, sequence), r,
        kOpFileQuery);
}

bool SendLogQuery(ISocketInterface *c, uint32_t sessionId, int32_t sequence, int32_t logType,
                  int32_t position, const SDK_SYSTEM_TIME &begin, const SDK_SYSTEM_TIME &end) {
    LogSearchCondition r{};
    r.Type = logType;
    r.LogPosition = position;
    r.BeginTime = begin;
    r.EndTime = end;
    return SendEnvelope(c, Header(sessionId, 1442, sequence), r, kOpLogQuery);
}

bool SendByTimeQuery(ISocketInterface *c, uint32_t sessionId, int32_t sequence, int32_t messageId,
                     uint64_t mask, uint32_t fileType, int32_t sync, const SDK_SYSTEM_TIME &begin,
                     const SDK_SYSTEM_TIME &end) {
    SearchByTime r{};
    // Splits the 64-bit mask into two 32-bit halves: 0x100000002 gives HighChannel 1 and
    // LowChannel 2. The casts keep the bit pattern, so a half with its top bit set becomes a
    // negative number.
    r.HighChannel = int32_t(uint32_t(mask >> 32));
    r.LowChannel = int32_t(uint32_t(mask & 0xFFFFFFFFu));
    std::string type, event;
    ByTimeTypeWords(fileType, &type, &event);
    CopyWord(r.Type, sizeof r.Type, type.c_str());
    CopyWord(r.Event, sizeof r.Event, event.c_str());
    r.Sync = sync;
    r.BeginTime = begin;
    r.EndTime = end;
    return SendEnvelope(c, Header(sessionId, messageId, sequence), r,
                        messageId == 1640 ? kOpNetSearch : kOpFileQuery);
}

// Returns 1 when the frame was sent, 0 when there is no connection or the send failed, and an
// error code when the file cannot be read or is too large. The file is handled before the
// connection is tested, so a bad path is reported even without a connection.
int32_t SendPhotoRecordQuery(ISocketInterface *c, uint32_t sessionId, int32_t sequence,
                             const uint8_t *condition, int32_t maxCount) {
    const char *path = PointerAt<const char>(condition + 80);
    std::unique_ptr<FILE, int (*)(FILE *)> file(path ? std::fopen(path, "rb") : nullptr, std::fclose);
    if (!file)
        return OPTRINET_FILE_ERROR;
    // Seeking to the end lets ftell give the size, which is checked against the limit before
    // memory is taken for it.
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return OPTRINET_FILE_ERROR;
    const long size = std::ftell(file.get());
    if (size < 0)
        return OPTRINET_FILE_ERROR;
    if (size_t(size) > kPhotoFileMax)
        return OPTRINET_NO_MEMORY;
    std::rewind(file.get());
    // The file follows 88 bytes of fixed fields: five 32-bit values (20), two times of 32 bytes
    // (84) and the file size (88). A 1000-byte file gives a body of 1088 bytes; an empty one sends
    // the fields alone.
    std::vector<uint8_t> body(88 + size_t(size), 0);
    // A short read fails the request, because the body would no longer match the size written at
    // byte 84.
    if (size > 0 && std::fread(body.data() + 88, 1, size_t(size), file.get()) != size_t(size))
        return OPTRINET_FILE_ERROR;
    const int32_t searchType = I32At(condition + 8);
    PutI32(&body[0], I32At(condition));
    PutI32(&body[4], searchType == 23 ? 1 : 0);
    PutI32(&body[8], maxCount);
    std::memcpy(&body[12], condition + 12, 4); // the floating-point value as it is
    // The fields change order on the way: the condition's value at byte 4 goes to byte 16, and its
    // type at byte 8 is sent only as the 0 or 1 above.
    PutI32(&body[16], I32At(condition + 4));
    PutTime(&body[20], TimeAt(condition + 16));
    PutTime(&body[52], TimeAt(condition + 48));
    PutI32(&body[84], int32_t(size));
    if (!c)
        return 0;
    return SendFrame(c, BuildPlainBinaryFrame(Header(sessionId, 1456, sequence), body.data(), body.size()))
               ? 1
               : 0;
}

bool SendLibPhotoQuery(ISocketInterface *c, uint32_t sessionId, int32_t sequence, int32_t value, float number,
                       const void *data, int32_t length) {
    // Null data is accepted only with length 0, which sends the 12 fixed bytes alone.
    if (!c || length < 0 || (length > 0 && !data))
        return false;
    std::vector<uint8_t> body(12 + size_t(length));
    PutI32(&body[0], value);
    std::memcpy(&body[4], &number, 4);
    PutI32(&body[8], length);
    if (length > 0)
        std::memcpy(&body[12], data, size_t(length));
    return SendFrame(c, BuildPlainBinaryFrame(Header(sessionId, 1464, sequence), body.data(), body.size()));
}

// The condition must hold the whole form of its query kind, as it is read without a length: kind
// 18 reaches up to byte 145 (130 + 16 - 1).
bool SendSearchRequest(ISocketInterface *c, uint32_t sessionId, int32_t sequence, const QueryOpenInfo &info) {
    const uint8_t *k = info.condition;
    switch (info.queryKind) {
    case 0: // FindFileCondition: channel, type, packed begin and end
        // The channel comes from info, not from the condition. Each packed time takes 24 bytes, so
        // the end starts at 8 + 24 = 32.
        return SendFileQuery(c, sessionId, sequence, int32_t(info.channel), uint32_t(I32At(k + 4)),
                             FromPacked(k + 8), FromPacked(k + 32), nullptr);
    case 18: { // FindPictureCondition: channel at 4, type byte at 8, times at 52 and 84, plate at 130
        char license[16];
        std::memcpy(license, k + 130, sizeof license);
        // The type is a single byte here, so the bit form of FileTypeWords cannot occur. A type of
        // 21 goes out as message 1454 with event "N".
        return SendFileQuery(c, sessionId, sequence, int32_t(info.channel), k[8], TimeAt(k + 52),
                             TimeAt(k + 84), license);
    }
    case 1: // FindLogCondition
        return SendLogQuery(c, sessionId, sequence, I32At(k), I32At(k + 4), TimeAt(k + 8), TimeAt(k + 40));
    case 16:
    case 17: // FindByTimeCondition: the mask travels in the channel field
        return SendByTimeQuery(c, sessionId, sequence, info.queryKind == 16 ? 1444 : 1640,
                               uint64_t(info.channel), uint32_t(I32At(k + 8)), I32At(k + 76), TimeAt(k + 12),
                               TimeAt(k + 44));
    case 20:
        // Only 1 means sent. Without the comparison, a non-zero error code would read as true.
        return SendPhotoRecordQuery(c, sessionId, sequence, k, I32At(k + kFormExtraMaxCount)) == 1;
    case 21: {
        float number;
        std::memcpy(&number, k + 4, sizeof number);
        return SendLibPhotoQuery(c, sessionId, sequence, I32At(k), number,
                                 PointerAt<const void>(k + kFormExtraData), I32At(k + kFormExtraDataLength));
    }
    default:
        return false;
    }
}

// The meaning of the four words depends on the command. Command 26 with words 2, 5, 30, 0 sends
// Tour 2, Preset 5 and Step 30. A command outside the listed ranges, such as 14, still goes out,
// with its words ignored and those fields left at 0.
bool SendPTZControl(ISocketInterface *c, uint32_t sessionId, int32_t command, int32_t channel, bool stop,
                    const int32_t w[4]) {
    PTZControl r{};
    r.Command = command;
    r.Channel = channel;
    if (command >= 0 && command <= 13) {
        r.Step = w[0];
        // For commands 0 to 13, Preset tells stop (-1) from start (65535). The stop flag has no
        // effect on the other commands.
        r.Preset = stop ? -1 : 65535;
    } else if (command >= 17 && command <= 19) {
        r.Preset = w[0];
    } else if (command == 26 || command == 27) {
        r.Tour = w[0];
        r.Preset = w[1];
        r.Step = w[2];
    } else if (command >= 28 && command <= 30) {
        r.Tour = w[0];
    } else if (command == 31) {
        r.left = w[0];
        r.top = w[1];
        r.right = w[2];
        r.bottom = w[3];
    } else if (command == 32) {
        r.Status = w[0];
        r.Number = w[1];
    } else if (command == 33) {
        r.MenuOpts = w[0];
    }
    return SendEnvelope(c, Header(sessionId, 1400), r, kOpPTZ);
}

bool SendRawPacket(ISocketInterface *c, uint32_t sessionId, int32_t messageId, const void *data,
                   int32_t length) {
    if (!c || !data || length <= 0)
        return false;
    return SendFrame(c, BuildPlainBinaryFrame(Header(sessionId, messageId), data, size_t(length)));
}

bool SendControlRaw(ISocketInterface *c, uint32_t sessionId, int32_t messageId, const void *data,
                    int32_t length) {
    return SendRawPacket(c, sessionId, messageId, data, length);
}

// The fields of info change their meaning with the kind: param is a command number for kind 3 but
// an address for kind 5. A missing device, connection or required entry gives false with nothing
// sent.
bool SendControlRequest(CDvrDevice *device, const ControlOpenInfo &info, uint32_t sid) {
    ISocketInterface *c = device ? device->MainConnection() : nullptr;
    if (!c)
        return false;
    switch (info.kind) {
    case 2: { // the upgrade form's record
        const auto *form = static_cast<const UpgradeControl *>(info.entry);
        if (!form)
            return false;
        // Works on a copy, so setting Action leaves the caller's form unchanged.
        UpgradeControl r = *form;
        r.Action = 0; // "Start"
        return SendEnvelope(c, Header(sid, 1520), r, kOpUpgrade);
    }
    case 3: {
        const int32_t words[4] = {info.value1, info.value2, info.value3, info.value4};
        return SendPTZControl(c, sid, int32_t(info.param), info.channel, info.flag != 0, words);
    }
    case 5: {
        // For this kind param holds the address of a NetSnap record, which takes precedence over
        // the channel. When it is 0, channel 1 asks for "Full", channel 2 for "Active", and
        // another value is refused.
        const auto *snap = reinterpret_cast<const NetSnap *>(info.param);
        if (snap)
            return SendEnvelope(c, Header(sid, 1560), *snap, kOpSnap);
        if (info.channel != 1 && info.channel != 2)
            return false;
        return SendNamedQuery(c, sid, 0, 1600, info.channel == 1 ? "Full" : "Active");
    }
    case 6:
    case 8: {
        OptrinetHeader h = Header(sid, info.kind == 6 ? 1574 : 1570);
        SetHeaderExtras(h, uint8_t(info.value1), 0); // the read length travels as its low byte
        return SendFrame(c, BuildEmptyFrame(h));
    }
    case 7:
    case 9:
        if (!info.entry || info.value2 <= 0)
            return false;
        // Kind 23 below uses the same message id 1576 but sends its bytes unscrambled.
        return SendFrame(c, BuildScrambledBinaryFrame(Header(sid, info.kind == 7 ? 1576 : 1572), info.entry,
                                                      size_t(info.value2)));
    case 10: {
        OptrinetHeader h = Header(sid, 1562);
        // This request has no body; its two values travel in the header's channel and endFlag
        // bytes.
        h.channel = uint8_t(info.value1);
        h.endFlag = uint8_t(info.value2);
        return SendFrame(c, BuildEmptyFrame(h));
    }
    case 11: {
        TransparentComm r{};
        r.CommName = info.value1;
        // The sense is inverted: a non-zero value2 sends Action 0, and zero sends Action 1.
        r.Action = info.value2 != 0 ? 0 : 1;
        return SendEnvelope(c, Header(sid, 1578), r, kOpTrans);
    }
    case 12: {
        UpLoadData r{};
        r.UpLoadDataType = info.value1;
        return SendEnvelope(c, Header(sid, info.value2 != 0 ? 1610 : 1612), r, kOpUpData);
    }
    case 14: {
        TalkChannelControl r{};
        r.Action = info.value1;
        r.Channel = info.value2;
        return SendEnvelope(c, Header(sid, 1436), r, kOpTalk);
    }
    case 15: {
        const auto *record = static_cast<const uint8_t *>(info.entry);
        if (!record)
            return false;
        MusicPlayControl r{};
        r.Action = I32At(record);
        char utf8[64] = {};
        const char *name = reinterpret_cast<const char *>(record + 4);
        // The name may fill all 20 bytes without a terminator, so the length is bounded. The
        // record must be 24 bytes long.
        LocalToUtf8(name, int(strnlen(name, 20)), utf8, sizeof utf8);
        CopyWord(r.FileName, sizeof r.FileName, utf8); // at most 19 bytes
        return SendEnvelope(c, Header(sid, 1648), r, kOpMusicPlay);
    }
    case 16:
        return SendNamedQuery(c, sid, 0, 1646, getOperationName(kOpMusicFileQuery));
    case 21: {
        GPIO_CONTROL_INFO_S r{};
        r.GPIOSec = info.value1;
        return SendEnvelope(c, Header(sid, 1510), r, kOpGPIO);
    }
    case 23:
    case 24:
    case 25:
    case 26: {
        // Indexed by kind - 23, so the order must follow the case labels: kind 24 takes 1548.
        static constexpr int32_t kIds[] = {1576, 1548, 2300, 2302};
        const auto *raw = static_cast<const ControlRawData *>(info.entry);
        if (!raw)
            return false;
        // Null data or a length of 0 or less is refused further down, in SendRawPacket.
        return SendControlRaw(c, sid, kIds[info.kind - 23], raw->data, raw->length);
    }
    case 13:
        return SendLocalSearch(c, sid, info.value1);
    default:
        return false;
    }
}

// Needs only a connection, so it can also be called without a device; kind 13 above passes the
// main connection.
bool SendLocalSearch(ISocketInterface *c, uint32_t sessionId, int32_t protocol) {
    LocalSearchInfo r{};
    r.SearchProtocol = protocol;
    return SendEnvelope(c, Header(sessionId, 1634), r, kOpLocalSearch);
}
