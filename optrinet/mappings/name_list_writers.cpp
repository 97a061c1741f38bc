// The set direction of the name lists a caller hands over as a count and fixed
// slots ("General.SupportLang", "Ability.SupportVstd"): the first count names, as
// given. The count is bounded by the slots the record has and by the caller's
// bytes, so a wrong count never reads past either.
#include "mappings/record_writers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "exchange/record_registry.h"
#include "exchange/text_fields.h"
#include "mappings/ability_records.h"

namespace {

constexpr size_t kNameWidth = 64;

template <typename T, size_t Slots> bool NameList(const SetRecordView &v, std::string *text) {
    T list;
    int32_t count = 0;
    if (v.data && v.length >= 4)
        std::memcpy(&count, v.data, 4);
    const size_t held = v.length >= 4 ? (v.length - 4) / kNameWidth : 0;
    const size_t n = std::min({size_t(std::max(count, 0)), Slots, held});
    for (size_t i = 0; i < n; ++i) {
        const char *name = reinterpret_cast<const char *>(v.data + 4 + i * kNameWidth);
        list.names.emplace_back(name, strnlen(name, kNameWidth));
    }
    TExchangeAL<T>::buildRequest(v.sessionId, &list, v.fullName, text);
    return true;
}

} // namespace

void RegisterNameListWriters() {
    RegisterSetRecordWriter("General.SupportLang", NameList<MultiLangFunction, 128>);
    RegisterSetRecordWriter("Ability.SupportVstd", NameList<MultVstdFunction, 3>);
}
