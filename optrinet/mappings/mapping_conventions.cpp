/*
 * Implements the shared text conversions and week tables that the record mappings build on. The
 * text forms write with snprintf into a fixed buffer and read through boundedText, storing a value
 * only once it has scanned. The week functions walk days and sections and hand each cell to the
 * exchanger or to the TimeSection mapping, which packs a section into one text.
 */
#include "mappings/mapping_conventions.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <locale.h>

namespace mapping {

bool scanHexText(const char *text, uint32_t *value) {
    return exchange_detail::scanSessionId(text, value);
}

namespace {
// The member's text, at most max characters of it.
std::string boundedText(const CJsonExchanger &x, Json::Value &value, JsonKey key, size_t max) {
    // strnlen gives only a length; the copy adds the terminator at the cut, which the scanning
    // functions need.
    const char *text = x.getString(value, key);
    return std::string(text, strnlen(text, max));
}
} // namespace

void exchangeModeText(const CJsonExchanger &x, Json::Value &value, JsonKey key, uint32_t *field) {
    if (x.direction() == kToJson) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08x", *field);
        x.at(value, key) = Json::Value(text);
    } else if (x.direction() == kFromJson) {
        uint32_t scanned = 0;
        // The temporary string lives until the end of this condition, so its c_str() stays valid
        // for the whole scan.
        if (scanHexText(boundedText(x, value, key, 31).c_str(), &scanned))
            *field = scanned;
    }
}

void exchangeDecimalText(const CJsonExchanger &x, Json::Value &value, JsonKey key, uint64_t *field) {
    if (x.direction() == kToJson) {
        char text[32];
        // The cast matches "%llu" on platforms where uint64_t is unsigned long. The largest value
        // has 20 digits, well within the 32 bytes.
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(*field));
        x.at(value, key) = Json::Value(text);
    } else if (x.direction() == kFromJson) {
        unsigned long long scanned = 0;
        if (std::sscanf(boundedText(x, value, key, 63).c_str(), "%llu", &scanned) == 1)
            *field = scanned;
    }
}

float readRealText(const char *text) {
    // Created on the first call and kept for the life of the process. If creation fails, the
    // conversion falls back to the current locale.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c ? strtof_l(text, nullptr, c) : std::strtof(text, nullptr);
}

void exchangeWeekSections(const CJsonExchanger &x, Json::Value &value, JsonKey key,
                          TimeSection (&week)[kWeekDays][kDaySections]) {
    Json::Value &days = x.at(value, key);
    for (int d = 0; d < kWeekDays; ++d) {
        // Indexing a non-const Json::Value creates a missing element as null, so a short array
        // still runs through all 7 days and 6 sections.
        Json::Value &day = days[d];
        for (int s = 0; s < kDaySections; ++s)
            TExchangeAL<TimeSection>::exchange(day[s], &week[d][s], x.direction());
    }
}

void exchangeWeekMasks(const CJsonExchanger &x, Json::Value &value, JsonKey key,
                       uint32_t (&week)[kWeekDays][kDaySections]) {
    Json::Value &days = x.at(value, key);
    for (int d = 0; d < kWeekDays; ++d) {
        Json::Value &day = days[d];
        for (int s = 0; s < kDaySections; ++s)
            x.exchangeHex(day, s, &week[d][s]);
    }
}

} // namespace mapping

// Formatted within its 30 characters: a record holding out-of-range numbers gives a
// cut text, never a longer one.
template <> void TExchangeAL<TimeSection>::exchange(Json::Value &value, TimeSection *r, int direction) {
    // One format serves both printing and scanning, so the two directions cannot drift apart. An
    // enabled section from 8:00 to 17:30 is "1 08:00:00-17:30:00", 19 characters.
    static const char format[] = "%d %02d:%02d:%02d-%02d:%02d:%02d";
    if (direction == mapping::kToJson) {
        char text[mapping::kTimeSectionTextMax + 1];
        std::snprintf(text, sizeof text, format, r->enable, r->startHour, r->startMinute, r->startSecond,
                      r->endHour, r->endMinute, r->endSecond);
        value = Json::Value(text);
    } else if (direction == mapping::kFromJson) {
        const std::string text = value.asString();
        // sscanf stores each number as it matches: "1 08:30" sets enable, startHour and
        // startMinute and leaves the other fields as they were.
        std::sscanf(text.c_str(), format, &r->enable, &r->startHour, &r->startMinute, &r->startSecond,
                    &r->endHour, &r->endMinute, &r->endSecond);
    }
}
