/*
 * Turns the set commands that go out by name into request text. NamedSetText wraps the caller's
 * open info in a bounded SetRecordView, picks a way of building by message id and returns the
 * text, keeping nothing between calls. An empty result means that no text was built: an id or name
 * not handled here, or a writer that failed.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "commands/search_reply.h"
#include "commands/set_config.h"
#include "exchange/exchange_al.h"
#include "exchange/name_tables.h"
#include "exchange/text_fields.h"
#include "mappings/widget_records.h"

namespace {

constexpr int32_t kChannelCapacity = 32;

SetRecordView ViewOf(const ConfigSetOpenInfo &info, uint32_t sessionId, int32_t channelCount) {
    SetRecordView v;
    v.data = static_cast<const uint8_t *>(info.data);
    // A null pointer or a length of zero or less gives 0, so a copy sized by the view takes no
    // bytes.
    v.length = info.data && info.dataLength > 0 ? size_t(info.dataLength) : 0;
    v.channel = info.channel;
    // Held to 0..32, the bound for loops over per-channel arrays: 40 becomes 32 and -1 becomes 0.
    v.channelCount = std::max(0, std::min(channelCount, kChannelCapacity));
    v.sessionId = sessionId;
    v.fullName = info.name;
    return v;
}

// Form R with "Ret" 100 and the first channel-count names converted.
std::string ChannelNames(const SetRecordView &v) {
    ChannelNameConfigAll names{};
    // A short record leaves the remaining names zero, and a long one is cut at the structure's
    // size.
    std::memcpy(&names, v.data, std::min(v.length, sizeof names));
    for (int32_t i = 0; i < v.channelCount; ++i)
        FieldToUtf8(names.names[i], sizeof names.names[i]);
    std::string text;
    TExchangeAL<ChannelNameConfigAll>::buildRequestWithRet(v.sessionId, 100, &names, v.fullName, &text,
                                                           v.channelCount);
    return text;
}

} // namespace

bool SetConfigHasRow(const std::string &baseName) {
    return FindSetRecordWriter(baseName) != nullptr;
}

std::string NamedSetText(const ConfigSetOpenInfo &info, uint32_t sessionId, int32_t channelCount) {
    const SetRecordView v = ViewOf(info, sessionId, channelCount);
    const std::string base = SearchBaseName(info.name);
    std::string text;
    switch (info.messageId) {
    case 1040:
        // The name needs both a non-negative configuration value and a writer; a writer that fails
        // has its partial text cleared.
        if (getConfigValue(base.c_str()) >= 0)
            if (SetRecordWriter writer = FindSetRecordWriter(base))
                if (!writer(v, &text))
                    text.clear();
        break;
    case 1636: // the mail test sends the mail settings under its own name
        if (SetRecordWriter writer = FindSetRecordWriter("NetWork.NetEmail"))
            if (!writer(v, &text))
                text.clear();
        break;
    case 1046:
        text = ChannelNames(v);
        break;
    case 1052:
        // These two carry plain text instead of a record, bounded by the view's length.
        if (base == "DebugCamera" || base == "DebugCameraSaveCmd") {
            const std::string command = TextToUtf8(reinterpret_cast<const char *>(v.data), v.length);
            TExchangeAL<std::string>::buildRequest(sessionId, &command, v.fullName, &text);
        }
        break;
    default:
        break;
    }
    return text;
}
