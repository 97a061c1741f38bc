// Search answers and request texts from outside: a device record as ZVNet hands it on,
// and the same bytes as the JSON, address and time texts of the exports.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"
#include "api/search_results.h"
#include "api/text_helpers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
size_t g_chars = 0;
void take(const char *json, void *) {
    g_chars += json ? std::strlen(json) : 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zvwrapper::calls().ZVNetSetNewDevInfoEx = [](const ZVNetNewDevInfoEx *) { return 1; };
    std::vector<unsigned char> record(sizeof(SearchDevRsp), 0);
    std::memcpy(record.data(), data, std::min(size, record.size()));
    for (uint8_t oem : {uint8_t(0), uint8_t(11)}) {
        zvwrapper::search_context context{take, nullptr, oem, true};
        zvwrapper::search_result_to_json(reinterpret_cast<const SearchDevRsp *>(record.data()), &context);
    }
    const std::string text(reinterpret_cast<const char *>(data), size);
    uint8_t ip[4];
    zvwrapper::parse_ipv4_text(text.c_str(), ip);
    zvwrapper::time_block t{};
    zvwrapper::parse_date_time_text(text.c_str(), &t);
    zv_modify_device(text.c_str());
    return 0;
}
