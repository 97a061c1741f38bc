/*
 * Builds and sends the one frame of a configuration-set request. SendSetConfig chooses the body by
 * message id: raw bytes for 1056, a prefixed or plain scrambled body for 1050 and 1540, and JSON
 * for the rest. JSON comes from NamedSetText, then from BuildOperationBody, and last from
 * BodyText, which copies the caller's bytes into a typed record and wraps it under a name. Each
 * path ends in SendFrame on the device's main connection, and nothing is kept between calls.
 */
#include "commands/set_config.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "commands/frame.h"
#include "commands/operation_bodies.h"
#include "commands/search_reply.h"
#include "core/session/dvr_device.h"
#include "core/util/library_log.h"
#include "exchange/exchange_al.h"
#include "exchange/message_records.h"

namespace {

OptrinetHeader SetHeader(uint32_t sessionId, int32_t sequence, int32_t messageId) {
    OptrinetHeader header;
    header.sessionId = sessionId;
    header.sequence = uint32_t(sequence);
    header.messageId = uint16_t(messageId);
    return header;
}

// The caller's bytes as a zeroed record of the type: a short record leaves the rest
// zero, a long one is read only as far as the type goes.
template <typename T> T RecordOf(const ConfigSetOpenInfo &info) {
    T record;
    std::memset(&record, 0, sizeof record);
    // The length is signed, so it is checked before the cast: a negative one would become a huge
    // size_t, and min would then read a full record from the caller's buffer.
    if (info.data && info.dataLength > 0)
        std::memcpy(&record, info.data, std::min(sizeof record, size_t(info.dataLength)));
    return record;
}

template <typename T>
void Envelope(const ConfigSetOpenInfo &info, uint32_t sessionId, const std::string &name, std::string *text) {
    const T record = RecordOf<T>(info);
    TExchangeAL<T>::buildRequest(sessionId, &record, name, text);
}

// The body text of a JSON request; empty when no row builds one.
std::string BodyText(const ConfigSetOpenInfo &info, uint32_t sessionId) {
    // The base name only selects the record type. The text is built with the full info.name, so a
    // channel suffix there still reaches the device.
    const std::string base = SearchBaseName(info.name);
    std::string text;
    switch (info.messageId) {
    // Message 1450 serves four record types, told apart by name; another name leaves the text
    // empty.
    case 1450:
        if (base == "OPTimeSetting")
            Envelope<SDK_SYSTEM_TIME>(info, sessionId, info.name, &text);
        else if (base == "OPLogManager")
            Envelope<LogControl>(info, sessionId, info.name, &text);
        else if (base == "OPMachine")
            Envelope<_SDK_MachineControl_S>(info, sessionId, info.name, &text);
        else if (base == "OPDefaultConfig")
            Envelope<DefaultConfigControl>(info, sessionId, info.name, &text);
        break;
    case 1458:
        Envelope<SDK_SYSTEM_TIME>(info, sessionId, info.name, &text);
        OptrinetLog::Write(text.c_str());
        break;
    case 1460:
        Envelope<StorageDeviceControl>(info, sessionId, "OPStorageManager", &text);
        break;
    case 1462:
        Envelope<NVR_OPERATION_UI>(info, sessionId, info.name, &text);
        break;
    case 1506:
        Envelope<NetAlarmInfo>(info, sessionId, "OPNetAlarm", &text);
        break;
    case 1550:
        Envelope<NetKeyBoardData>(info, sessionId, "OPNetKeyboard", &text);
        break;
    case 1590:
        Envelope<SDK_SYSTEM_TIME>(info, sessionId, info.name, &text);
        break;
    default:
        break;
    }
    return text;
}

} // namespace

// The command id and the channel travel in the header, each cut to 8 bits. Null data or a length
// of 0 or less sends a frame with an empty body.
bool SendBinaryConfigSet(CDvrDevice *device, const ConfigSetOpenInfo &info, int32_t sequence,
                         uint32_t sessionId) {
    ISocketInterface *connection = device ? device->MainConnection() : nullptr;
    if (!connection)
        return false;
    OptrinetHeader header = SetHeader(sessionId, sequence, 1056);
    SetHeaderExtras(header, uint8_t(info.commandId), uint8_t(info.channel));
    const size_t length = info.data && info.dataLength > 0 ? size_t(info.dataLength) : 0;
    return SendFrame(connection, BuildPlainBinaryFrame(header, info.data, length));
}

bool SendSetConfig(CDvrDevice *device, const ConfigSetOpenInfo &info, int32_t sequence, uint32_t sessionId,
                   int32_t channelCount) {
    if (info.messageId == 1056)
        return SendBinaryConfigSet(device, info, sequence, sessionId);
    ISocketInterface *connection = device ? device->MainConnection() : nullptr;
    if (!connection)
        return false;
    OptrinetHeader header = SetHeader(sessionId, sequence, info.messageId);
    const size_t length = info.data && info.dataLength > 0 ? size_t(info.dataLength) : 0;
    if (info.messageId == 1050) {
        // A 16-byte prefix: (length / 24) * 8 and 24 as 16-bit values, then zeros.
        std::vector<uint8_t> body(16 + length, 0);
        // The division drops a partial 24-byte unit: 48 bytes give 2 * 8 = 16, and 60 bytes give
        // 16 as well. The copy below still takes the full length.
        const uint16_t units = uint16_t((length / 24) * 8), width = 24;
        std::memcpy(body.data(), &units, 2);
        std::memcpy(body.data() + 2, &width, 2);
        if (length)
            std::memcpy(body.data() + 16, info.data, length);
        header.channel = uint8_t(info.channel);
        return SendFrame(connection, BuildScrambledBinaryFrame(header, body.data(), body.size()));
    }
    if (info.messageId == 1040 || info.messageId == 1046 || info.messageId == 1052 || info.messageId == 1636)
        return SendFrame(connection, BuildJsonFrame(header, NamedSetText(info, sessionId, channelCount)));
    if (info.messageId == 1540)
        return SendFrame(connection, BuildScrambledBinaryFrame(header, info.data, length));
    std::string operationBody;
    // BuildOperationBody is asked first, so a request it accepts never reaches BodyText, even for
    // an id listed there. When BodyText has no row either, the frame still goes out with an empty
    // text.
    if (BuildOperationBody(info, sessionId, &operationBody))
        return SendFrame(connection, BuildJsonFrame(header, operationBody));
    return SendFrame(connection, BuildJsonFrame(header, BodyText(info, sessionId)));
}
