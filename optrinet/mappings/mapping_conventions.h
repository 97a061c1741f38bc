#pragma once
// What every configuration mapping shares: the per-channel "All" collections, the
// count-bounded arrays, the bounded text reads (mode texts, decimal texts) and the
// schedule section. Records are plain, naturally aligned, little-endian: their
// sizes are the buffers of the exported configuration calls, so each header fixes
// them at compile time.
//
// Reading never fails and never sizes anything from the text alone: counts are
// bounded by the capacity they count into, texts by their arrays, formatted texts
// by their buffers.
#include "exchange/exchange_al.h"
#include "exchange/json_exchanger.h"
#include "exchange/name_tables.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

#define OPTRINET_MAPPING_EXCHANGE(T)                                                                         \
    template <> void TExchangeAL<T>::exchange(Json::Value &value, T *record, int direction);
// The "All" records' own count form: the first count channels of the one record.
#define OPTRINET_MAPPING_EXCHANGE_COUNT(T)                                                                   \
    template <> void TExchangeAL<T>::exchangeCount(Json::Value &value, T *record, int direction, int count);

// The "All" record T of 32 channels in its array member: null elements skipped when
// read; its count form carries the first count channels, with or without that test.
#define OPTRINET_MAPPING_ALL(T, member, countSkipsNull)                                                      \
    template <> void TExchangeAL<T>::exchange(Json::Value &v, T *r, int direction) {                         \
        mapping::exchangeAll(v, r->member, direction);                                                       \
    }                                                                                                        \
    template <> void TExchangeAL<T>::exchangeCount(Json::Value &v, T *r, int direction, int count) {         \
        mapping::exchangeElements(v, r->member, direction, count, int(std::size(r->member)),                 \
                                  countSkipsNull);                                                           \
    }

// The count form of a rule record T: element i's rule of the family, under "RuleConfig".
#define OPTRINET_MAPPING_RULE_COUNT(T, family)                                                               \
    template <> void TExchangeAL<T>::exchangeCount(Json::Value &v, T *r, int direction, int count) {         \
        const CJsonExchanger x(direction);                                                                   \
        const int n = mapping::boundedCount(count, mapping::kChannels);                                      \
        for (int i = 0; i < n; ++i)                                                                          \
            exchange(x.at(x.at(v[i], "RuleConfig"), family), r + i, direction);                              \
    }

namespace mapping {

constexpr int kToJson = 0;
constexpr int kFromJson = 1;
constexpr int kChannels = 32;

template <typename T> constexpr bool plainRecord(size_t size) {
    return std::is_trivially_copyable<T>::value && std::is_standard_layout<T>::value && sizeof(T) == size;
}

// A count from a record or the text, as the number of elements it may carry: a
// negative count carries nothing, one above the capacity the capacity.
inline int boundedCount(int64_t count, int capacity) {
    return count < 0 ? 0 : count > capacity ? capacity : int(count);
}

// Elements 0 to count - 1 (bounded by capacity) of the array value, one record
// each. With skipNull, a null element is not read and its record keeps what it
// held; without, it reads as all defaults. Every element is written.
template <typename T>
void exchangeElements(Json::Value &array, T *records, int direction, int count, int capacity, bool skipNull) {
    const int n = boundedCount(count, capacity);
    for (int i = 0; i < n; ++i) {
        Json::Value &element = array[i];
        if (direction == kFromJson && skipNull && element.isNull())
            continue;
        TExchangeAL<T>::exchange(element, records + i, direction);
    }
}

template <typename T, size_t N> void exchangeAll(Json::Value &array, T (&records)[N], int direction) {
    exchangeElements(array, records, direction, int(N), int(N), true);
}
template <typename T, size_t N> void exchangeEach(Json::Value &array, T (&records)[N], int direction) {
    exchangeElements(array, records, direction, int(N), int(N), false);
}
// As many elements as the array holds (at most N) read, nulls like any other, the
// records beyond it kept; all N written.
template <typename T, size_t N> void exchangeSized(Json::Value &array, T (&records)[N], int direction) {
    const int count = direction == kFromJson ? int(std::min<unsigned>(array.size(), unsigned(N))) : int(N);
    exchangeElements(array, records, direction, count, int(N), false);
}

// An ordered list as a JSON array. Read: emptied, then every element the array holds
// (none when the value is no array), each into a cleared record, in order. Written:
// entry i into element i; an empty list touches nothing.
template <typename T> void exchangeList(Json::Value &array, std::vector<T> *list, int direction) {
    if (direction == kToJson) {
        for (size_t i = 0; i < list->size(); ++i)
            TExchangeAL<T>::exchange(array[unsigned(i)], &(*list)[i], direction);
    } else if (direction == kFromJson) {
        list->clear();
        const unsigned n = array.type() == Json::arrayValue ? array.size() : 0;
        for (unsigned i = 0; i < n; ++i) {
            T entry{};
            TExchangeAL<T>::exchange(array[i], &entry, direction);
            list->push_back(entry);
        }
    }
}

// "0x" and at least one hexadecimal digit of either case, as "0x%x" scans them
// (beyond 64 bits saturated, then the low 32 bits); false, nothing written, else.
bool scanHexText(const char *text, uint32_t *value);

// The mode texts of the camera records: "0x%08x" written; read from the text cut
// to 31 characters, kept on a text that does not begin with "0x".
void exchangeModeText(const CJsonExchanger &x, Json::Value &value, JsonKey key, uint32_t *field);

// An unsigned 64-bit value as its decimal text ("%llu"); read from the text cut to
// 63 characters, kept on a text that does not begin with a number.
void exchangeDecimalText(const CJsonExchanger &x, Json::Value &value, JsonKey key, uint64_t *field);

// A real number as the device writes it, read in the C locale whatever locale the
// client runs under (a decimal comma would read "87.5" as 87); no number reads 0.
float readRealText(const char *text);

} // namespace mapping

// One schedule section, carried as one text "%d %02d:%02d:%02d-%02d:%02d:%02d".
struct TimeSection {
    int32_t enable;
    int32_t startHour;
    int32_t startMinute;
    int32_t startSecond;
    int32_t endHour;
    int32_t endMinute;
    int32_t endSecond;
};
static_assert(mapping::plainRecord<TimeSection>(28), "TimeSection");
template <> struct ExchangeReadsValueItself<TimeSection> : std::true_type {};
OPTRINET_MAPPING_EXCHANGE(TimeSection)

namespace mapping {
constexpr int kWeekDays = 7;
constexpr int kDaySections = 6;
constexpr size_t kTimeSectionTextMax = 30; // characters, the terminator apart

// A week of sections, "TimeSection"[day][section].
void exchangeWeekSections(const CJsonExchanger &x, Json::Value &value, JsonKey key,
                          TimeSection (&week)[kWeekDays][kDaySections]);
// A week of hex words, key[day][section].
void exchangeWeekMasks(const CJsonExchanger &x, Json::Value &value, JsonKey key,
                       uint32_t (&week)[kWeekDays][kDaySections]);
} // namespace mapping
