#include "commands/operation_bodies.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "commands/accounts.h"
#include "commands/search_reply.h"
#include "core/sdk/text_convert.h"
#include "exchange/exchange_al.h"
#include "exchange/message_records.h"
#include "mappings/mapping_conventions.h"
#include "mappings/widget_records.h"

namespace {

constexpr int32_t kFileControlSize = 40;

const char *DataOf(const ConfigSetOpenInfo &info) { return static_cast<const char *>(info.data); }
size_t LengthOf(const ConfigSetOpenInfo &info) {
    return info.data && info.dataLength > 0 ? size_t(info.dataLength) : 0;
}

std::string ToUtf8(const char *text, size_t length) {
    const size_t n = strnlen(text, length);
    if (!n)
        return std::string();
    std::vector<char> out(n * 2 + 2, '\0');
    LocalToUtf8(text, int(n), out.data(), out.size());
    return out.data();
}

// The first channel-count names converted in a copy; a name that grows past its
// 64 bytes is cut between characters.
void ChannelNames(const ConfigSetOpenInfo &info, uint32_t sessionId, int32_t channelCount, std::string *text) {
    ChannelNameConfigAll names{};
    std::memcpy(&names, info.data, std::min(sizeof names, LengthOf(info)));
    const int count = mapping::boundedCount(channelCount, mapping::kChannels);
    for (int i = 0; i < count; ++i) {
        char *field = names.names[i];
        const std::string local(field, strnlen(field, sizeof names.names[i]));
        LocalToUtf8(local.data(), int(local.size()), field, sizeof names.names[i]);
    }
    TExchangeAL<ChannelNameConfigAll>::buildRequestWithRet(sessionId, 100, &names, info.name, text, count);
}

void DebugCommand(const ConfigSetOpenInfo &info, uint32_t sessionId, std::string *text) {
    const std::string base = SearchBaseName(info.name);
    if (base != "DebugCamera" && base != "DebugCameraSaveCmd")
        return;
    std::string command = ToUtf8(DataOf(info), LengthOf(info));
    TExchangeAL<std::string>::buildRequest(sessionId, &command, info.name, text);
}

// The caller's 40 bytes: the 32-bit action, then the file name.
void FileControl(const ConfigSetOpenInfo &info, uint32_t sessionId, std::string *text) {
    if (SearchBaseName(info.name) != "OPNetFileContral" || LengthOf(info) < 4)
        return;
    NetFileControl control{};
    std::memcpy(&control.iAction, info.data, 4);
    const size_t pathRoom = std::min(LengthOf(info), size_t(kFileControlSize)) - 4;
    control.Path.assign(DataOf(info) + 4, strnlen(DataOf(info) + 4, pathRoom));
    TExchangeAL<NetFileControl>::buildRequest(sessionId, &control, info.name, text);
}

} // namespace

bool BuildOperationBody(const ConfigSetOpenInfo &info, uint32_t sessionId, int32_t channelCount,
                        std::string *text) {
    text->clear();
    switch (info.messageId) {
    case 1046:
        if (LengthOf(info))
            ChannelNames(info, sessionId, channelCount, text);
        return true;
    case 1052:
        if (LengthOf(info))
            DebugCommand(info, sessionId, text);
        return true;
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
