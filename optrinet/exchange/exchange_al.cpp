#include "exchange/exchange_al.h"

template <>
void TExchangeAL<RequestHeader>::exchange(Json::Value &value, RequestHeader *record, int direction) {
    const CJsonExchanger exchanger(direction);
    exchanger.exchangeHex(value, "SessionID", &record->SessionID);
    exchanger.exchangeString(value, "Name", &record->Name);
}

template <>
void TExchangeAL<DefaultResponse>::exchange(Json::Value &value, DefaultResponse *record, int direction) {
    const CJsonExchanger exchanger(direction);
    exchanger.exchangeHex(value, "SessionID", &record->SessionID);
    exchanger.exchangeString(value, "Name", &record->Name);
    exchanger.exchangeInt(value, "Ret", &record->Ret);
}

template <> void TExchangeAL<std::string>::exchange(Json::Value &value, std::string *record, int direction) {
    if (direction == 0)
        value = Json::Value(*record);
    else if (direction == 1)
        *record = value.asString();
}

template <>
void TExchangeAL<SDK_SYSTEM_TIME>::exchange(Json::Value &value, SDK_SYSTEM_TIME *record, int direction) {
    CJsonExchanger(direction).exchangeTime(value, record);
}

bool ReplyReadsWhole(const std::string &text) {
    Json::Reader reader;
    Json::Value root;
    return reader.parse(text, root, false) && root.type() == Json::objectValue && !reader.duplicateMembers();
}

namespace exchange_detail {

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

// By hand rather than sscanf: "%x" would also take a sign, spaces or a second "0x",
// and overflow is undefined there. Beyond 64 bits it saturates, as strtoul does.
bool scanSessionId(const char *text, uint32_t *sessionId) {
    if (text[0] != '0' || text[1] != 'x' || hexDigit(text[2]) < 0)
        return false;
    uint64_t value = 0;
    for (const char *p = text + 2; hexDigit(*p) >= 0; ++p)
        value = value > (UINT64_MAX >> 4) ? UINT64_MAX : (value << 4) | uint64_t(hexDigit(*p));
    *sessionId = uint32_t(value);
    return true;
}

std::string formatSessionId(uint32_t sessionId) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%x", sessionId);
    return text;
}

void readSessionId(Json::Value &root, uint32_t *sessionId) {
    // asCString prints its diagnostic for a member that is not a string, as devices' logs expect.
    scanSessionId(root[Json::StaticString("SessionID")].asCString(), sessionId);
}

} // namespace exchange_detail
