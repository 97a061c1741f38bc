#pragma once
// The result callback handed to ZVNet's searches: one found device as JSON text to the
// caller, then the end marker.
#include "ZVNet.h"

namespace zvwrapper {
int search_result_to_json(const SearchDevRsp *device, void *context);
}
