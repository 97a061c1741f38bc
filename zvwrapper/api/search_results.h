#pragma once
// The result callback handed to ZVNet's searches: one found device as JSON text to the
// caller, then the end marker.
#include "ZVNet.h"
#include "ZVSDKWrapper.h"

namespace zvwrapper {

// One search's context; a synchronous search's context goes with its end marker, an
// asynchronous one's with its handle (ZVNet sends no end marker after a stop).
struct search_context {
    zv_search_callback callback = nullptr;
    void *user = nullptr;
    uint8_t oem = 0;
    bool owned_by_handle = false;
};

int search_result_to_json(const SearchDevRsp *device, void *context);

} // namespace zvwrapper
