/*
 * Builds the JSON bodies of two groups of messages: the file control here, the account changes
 * through BuildAccountRequest. The result says only whether the message id belongs to them. The
 * text is cleared first, so a file control with another name or a short record still gives true,
 * with an empty body.
 */
#include "commands/operation_bodies.h"

#include <algorithm>
#include <cstring>

#include "commands/accounts.h"
#include "commands/search_reply.h"
#include "core/util/text_convert.h"
#include "exchange/exchange_al.h"
#include "exchange/message_records.h"

namespace {

constexpr int32_t kFileControlSize = 40;

const char *DataOf(const ConfigSetOpenInfo &info) {
    return static_cast<const char *>(info.data);
}
size_t LengthOf(const ConfigSetOpenInfo &info) {
    return info.data && info.dataLength > 0 ? size_t(info.dataLength) : 0;
}

// The caller's 40 bytes: the 32-bit action, then the file name.
void FileControl(const ConfigSetOpenInfo &info, uint32_t sessionId, std::string *text) {
    // The 4-byte minimum also keeps the subtraction for pathRoom from wrapping below zero.
    if (SearchBaseName(info.name) != "OPNetFileContral" || LengthOf(info) < 4)
        return;
    NetFileControl control{};
    std::memcpy(&control.iAction, info.data, 4);
    // Room for the name: a record of 40 bytes or more gives 36, one of 4 bytes gives 0. The name
    // needs no terminator when it fills the room.
    const size_t pathRoom = std::min(LengthOf(info), size_t(kFileControlSize)) - 4;
    // The caller's local text goes out in UTF-8, as every other text of a caller's record.
    char utf8[4 * kFileControlSize + 1];
    LocalToUtf8(DataOf(info) + 4, int(strnlen(DataOf(info) + 4, pathRoom)), utf8, sizeof utf8);
    control.Path = utf8;
    TExchangeAL<NetFileControl>::buildRequest(sessionId, &control, info.name, text);
}

} // namespace

bool BuildOperationBody(const ConfigSetOpenInfo &info, uint32_t sessionId, std::string *text) {
    text->clear();
    switch (info.messageId) {
    case 1642:
        FileControl(info, sessionId, text);
        return true;
    case 1476:
    case 1478:
    case 1480:
    case 1482:
    case 1484:
    case 1486:
    case 1488:
        BuildAccountRequest(info, sessionId, text);
        return true;
    default:
        return false;
    }
}
