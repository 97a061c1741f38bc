#pragma once
// A reply's record parsed into a value-initialised copy; the reply's Ret is not asked.
#include <cstdint>
#include <string>

#include "exchange/exchange_al.h"

namespace mapping {

template <typename T> T Parsed(const std::string &text, const std::string &member) {
    T record{};
    uint32_t session = 0;
    int32_t ret = 0;
    TExchangeAL<T>::parseReply(text, member, &session, &ret, &record);
    return record;
}

} // namespace mapping
