#pragma once
// The request layer's pure parts: building one media message from a caller's
// request record by the mode table, and the reply unpackers. The caller's raw
// callbacks are adapted to the std::function forms here by the request API.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <string>

#include "media/conn_media.h"

namespace zvnet {

struct mode_request {
    std::string payload;
    uint16_t sub = 0;
    int timeout_ms = 0;     // 0: the session's default (25 s, or 30 s with long_wait)
    bool long_wait = false; // the longer default of temporary parameters and JSON queries
    conn_media::request_kind kind = conn_media::request_kind::waited;
};

// R is the caller's record (may be null only for mode 1). false for a mode outside 1-23,
// and for lengths in R that would make a payload larger than a message carries.
bool BuildModeRequest(const uint8_t *R, int mode, uint16_t caller_sub, mode_request &out);

// u32 total, the sized block (or an empty one when only items are given), then the
// item area: u32 its length, each item as u32 size and its bytes.
std::string BuildListPayload(const uint8_t *block, const uint8_t *items, uint32_t count);

// The 136-byte queries of the record searches.
std::string BuildQueryQ1(const uint8_t *R);
std::string BuildQueryQ2(const uint8_t *R);
std::string BuildQueryQ3(const uint8_t *R);

using item_cb = std::function<void(const uint8_t *item, uint32_t stride)>;
using block_cb = std::function<void(const uint8_t *block, uint32_t size)>;

// Fixed items of 28, 48 or 12 bytes: the first u32 is the stride. Each item goes to
// the callback widened to the fixed size, then one call with null. A stride of 0 is
// refused (result 0) instead of divided by. Once `live` reads false (the caller ended
// the request from one of these calls) nothing more is delivered, not even the end.
uint32_t DeliverFixedList(const uint8_t *data, size_t len, uint32_t fixed, const item_cb &cb,
                          const std::atomic<bool> *live = nullptr);

uint32_t UnpackParamReply(const uint8_t *payload, size_t len, uint32_t param_size, const block_cb &param_cb,
                          uint32_t item_size, const block_cb &item_cb, uint16_t sub);

// out/out_room: the caller's output buffer and its size; at most out_room bytes are written.
uint32_t UnpackParamReplyList(const uint8_t *payload, size_t len, uint8_t *out, size_t out_room,
                              uint32_t param_size, const block_cb &param_cb, uint32_t item_size,
                              const block_cb &item_cb);

} // namespace zvnet

namespace zvnet {

// Builds the request by the mode table and sends it on the session (I/O thread).
// Modes 1 and 3 copy their replies into R themselves; other modes' reply handling
// comes in as handler. A subscription stays after its first reply for main 309, 331
// and 374, and for 429 when R's keep flag byte is 0.
void SendModeRequest(conn_media &session, std::promise<uint32_t> result, uint8_t *R, uint16_t main, int mode,
                     uint16_t sub, conn_media::reply_handler handler = nullptr);

// The bytes of a JSON request: at most `length`, and never past the text's terminator
// (kept when the length takes it in). False for a negative length or one no message
// can carry: nothing is copied then.
bool JsonRequestBytes(const uint8_t *text, uint32_t length, std::string &out);

} // namespace zvnet
