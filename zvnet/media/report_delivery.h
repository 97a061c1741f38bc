#pragma once
// Delivery of replies to the caller's raw callbacks: the fixed-item and counted lists,
// and the reports of subscriptions. Pure functions over a reply payload, so they can be
// fed anything; every length read from the payload is checked against it first.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ZVNet.h"

namespace zvnet {

// What a subscription's reports need of the caller's record, copied at send time.
struct report_target {
    uint16_t main = 0;
    uint16_t sub = 0;
    int list_kind = 0;        // 1, 2, 4, 5, 6, 7, 9 or 0
    void *callback = nullptr; // its form depends on the kind and the codes
    void *user = nullptr;
    ZVNetRefusalCallback refusal = nullptr;
    bool text_form = false; // the callback takes (text, length, user)
    // False once the subscription has ended: a reply being handed out call by call
    // stops at the next call. Null: always live.
    std::shared_ptr<const std::atomic<bool>> live;
};

// (text, length, user) with a terminated copy of the payload.
void CallText(ZVNetTextCallback cb, const uint8_t *payload, size_t len, void *user);

// One report of a subscription; payload may be null (then len is 0).
void DeliverReport(const report_target &t, uint16_t ack, const uint8_t *payload, size_t len);

// Fixed items of 28, 48 or 12 bytes to a raw callback ((item, user, stride), or (item,
// user) for 12 bytes), then the final null call; nothing without callback and user.
// A stride of 0 makes only the final call and fails (0). Nothing more once `live`
// reads false.
uint32_t DeliverFixedListTo(const uint8_t *data, size_t len, uint32_t fixed, void *callback, void *user,
                            const std::atomic<bool> *live = nullptr);

// (items, count, user) with count = length / stride; (null, 0, user) for no items.
// Items shorter than the fixed size are widened into a copy first, so the callback
// never reads past the payload.
void DeliverCountedList(const uint8_t *data, size_t len, uint32_t fixed, ZVNetCountedListCallback cb,
                        void *user);

// The elements of a remote test's item area, each with its size field, one after the
// other: none when nothing follows the block, bad when a length overruns.
enum class area_result { none, ok, bad };
area_result ConcatItemArea(const uint8_t *payload, size_t len, std::string &out);

} // namespace zvnet
