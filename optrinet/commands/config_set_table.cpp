#include <algorithm>
#include <cstring>
#include <vector>

#include "commands/search_reply.h"
#include "commands/set_config.h"
#include "core/sdk/text_convert.h"
#include "exchange/exchange_al.h"
#include "exchange/name_tables.h"
#include "mappings/widget_records.h"

namespace {

constexpr int32_t kChannelCapacity = 32;

struct WriterRow {
    std::string baseName;
    SetRecordWriter writer;
};

std::vector<WriterRow> &Writers() {
    static std::vector<WriterRow> rows;
    return rows;
}

const WriterRow *FindWriter(const std::string &baseName) {
    for (const WriterRow &row : Writers())
        if (row.baseName == baseName)
            return &row;
    return nullptr;
}

SetRecordView ViewOf(const ConfigSetOpenInfo &info, uint32_t sessionId, int32_t channelCount) {
    SetRecordView v;
    v.data = static_cast<const uint8_t *>(info.data);
    v.length = info.data && info.dataLength > 0 ? size_t(info.dataLength) : 0;
    v.channel = info.channel;
    v.channelCount = std::max(0, std::min(channelCount, kChannelCapacity));
    v.sessionId = sessionId;
    v.fullName = info.name;
    return v;
}

// Form R with "Ret" 100 and the first channel-count names converted.
std::string ChannelNames(const SetRecordView &v) {
    ChannelNameConfigAll names{};
    std::memcpy(&names, v.data, std::min(v.length, sizeof names));
    for (int32_t i = 0; i < v.channelCount; ++i)
        FieldToUtf8(names.names[i], sizeof names.names[i]);
    std::string text;
    TExchangeAL<ChannelNameConfigAll>::buildRequestWithRet(v.sessionId, 100, &names, v.fullName, &text,
                                                           v.channelCount);
    return text;
}

} // namespace

std::string TextToUtf8(const char *text, size_t width) {
    const size_t n = text ? strnlen(text, width) : 0;
    if (n == 0)
        return std::string();
    std::vector<char> scratch(2 * n + 2);
    LocalToUtf8(text, int(n), scratch.data(), scratch.size());
    return scratch.data();
}

void FieldToUtf8(char *field, size_t width) {
    if (!field || width == 0 || !field[0])
        return;
    const std::string utf8 = TextToUtf8(field, width);
    // Cut within the field, never inside a character: back off over continuation bytes.
    size_t n = std::min(utf8.size(), width - 1);
    if (n < utf8.size())
        while (n > 0 && (uint8_t(utf8[n]) & 0xC0) == 0x80)
            --n;
    std::memset(field, 0, width);
    std::memcpy(field, utf8.data(), n);
}

bool RegisterSetRecordWriter(const char *baseName, SetRecordWriter writer) {
    if (!baseName || !writer || FindWriter(baseName))
        return false;
    Writers().push_back({baseName, writer});
    return true;
}

bool SetConfigHasRow(const std::string &baseName) {
    return FindWriter(baseName) != nullptr;
}

std::string NamedSetText(const ConfigSetOpenInfo &info, uint32_t sessionId, int32_t channelCount) {
    const SetRecordView v = ViewOf(info, sessionId, channelCount);
    const std::string base = SearchBaseName(info.name);
    std::string text;
    switch (info.messageId) {
    case 1040:
        if (getConfigValue(base.c_str()) >= 0)
            if (const WriterRow *row = FindWriter(base))
                if (!row->writer(v, &text))
                    text.clear();
        break;
    case 1636: // the mail test sends the mail settings under its own name
        if (const WriterRow *row = FindWriter("NetWork.NetEmail"))
            if (!row->writer(v, &text))
                text.clear();
        break;
    case 1046:
        text = ChannelNames(v);
        break;
    case 1052:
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
