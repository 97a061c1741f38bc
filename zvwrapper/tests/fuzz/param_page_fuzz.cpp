// Parameter pages: the first byte picks a page and one of its queries (the page, the
// default page, or a sub-page of the first record), the next bytes are the records the
// device sends, the rest is the page JSON of a set. The answer is also fed back as a
// set. One query an input: the three together cost three times as much for no path
// that the fuzzer does not reach through the first byte.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"
#include "params/param_base.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

const uint8_t *g_data = nullptr;
size_t g_size = 0;

int deliver(void *raw) {
    auto *block = static_cast<zvwrapper::ZVNetParamBlock *>(raw);
    std::string record(block->listsize, '\0');
    // Up to four records from the device bytes, the rest zero as ZVNet widens them.
    for (size_t i = 0, at = 0; i < 4 && at < g_size; ++i, at += block->listsize) {
        std::fill(record.begin(), record.end(), '\0');
        std::memcpy(&record[0], g_data + at, std::min<size_t>(block->listsize, g_size - at));
        block->list_callback(record.data(), block->user);
    }
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static void *device = [] {
        auto &c = zvwrapper::calls();
        c.ZVNetQueryParam = [](ZVNetConnection *, void *b) { return deliver(b); };
        c.ZVNetQueryDefaultParam = [](ZVNetConnection *, void *b, int) { return deliver(b); };
        c.ZVNetSetParam = [](ZVNetConnection *, void *) { return 1; };
        return zv_create_device();
    }();
    static const int pages[] = {570, 571, 572, 815, 518, 808, 516, 723, 573};
    if (size < 3)
        return 0;
    constexpr size_t kPages = sizeof pages / sizeof pages[0];
    const int page = pages[data[0] % kPages];
    static const char *const queries[] = {"1000", "1200", "1"};
    const char *query = queries[data[0] / kPages % 3];
    const size_t split = std::min<size_t>(size - 1, size_t(data[1]) * 64);
    g_data = data + 2;
    g_size = split > 1 ? split - 1 : 0;
    const std::string json(reinterpret_cast<const char *>(data + 1 + split), size - 1 - split);
    const std::string set_request = "{\"message\": " + std::to_string(page) + ", \"type\": 2000}";
    static char answer[1 << 20];
    const std::string request = "{\"message\": " + std::to_string(page) + ", \"type\": " + query + "}";
    if (zv_query_param(device, request.c_str(), answer, sizeof answer) == 0)
        zv_set_param(device, set_request.c_str(), answer);
    zv_set_param(device, set_request.c_str(), json.c_str());
    return 0;
}
