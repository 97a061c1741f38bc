/*
 * Turns one reply payload into calls on the caller's raw callback. DeliverReport dispatches: the
 * refusal call comes first, list subs then go to DeliverFixedListTo or DeliverCountedList, and the
 * other codes pick an ack, text or report form. ConcatItemArea flattens nested items for sub 723.
 * The target's live flag is read between calls, so a callback that ends the subscription can stop
 * the calls still due.
 */
#include "media/report_delivery.h"

#include <cstring>
#include <vector>

#include "media/media_requests.h"
#include "proto/media_msg.h"

namespace zvnet {
namespace {

// The void pointer carries no signature, so F must match the form chosen by sub, main and list
// kind; a mismatched call is undefined behaviour.
template <class F> F As(void *p) {
    return reinterpret_cast<F>(p);
}

constexpr uint32_t FixedSizeOfKind(int kind) {
    return kind == 5 ? 28 : kind == 7 ? 48 : 12;
}

} // namespace

void CallText(ZVNetTextCallback cb, const uint8_t *payload, size_t len, void *user) {
    // Terminated, so the caller may read it as a C string.
    std::string text = payload ? std::string(reinterpret_cast<const char *>(payload), len) : std::string();
    cb(text.c_str(), int(text.size()), user);
}

uint32_t DeliverFixedListTo(const uint8_t *data, size_t len, uint32_t fixed, void *callback, void *user,
                            const std::atomic<bool> *live) {
    if (!callback || !user)
        return 1;
    uint32_t last_stride = 0;
    item_cb each = [&](const uint8_t *item, uint32_t stride) {
        last_stride = stride;
        if (fixed == 12)
            As<ZVNetShortItemCallback>(callback)(item, user);
        else
            As<ZVNetListItemCallback>(callback)(item, user, int(stride));
    };
    return DeliverFixedList(data, len, fixed, each, live);
}

void DeliverCountedList(const uint8_t *data, size_t len, uint32_t fixed, ZVNetCountedListCallback cb,
                        void *user) {
    if (!cb || !user)
        return;
    const uint32_t stride = data && len >= 4 ? rd32(data) : 0;
    // A stride of 0 has no count: the list is taken as empty.
    if (stride == 0 || len / stride == 0) {
        cb(nullptr, 0, user);
        return;
    }
    // Division drops a trailing partial item: 100 bytes at stride 28 give 3 items and the last 16
    // bytes are ignored.
    const size_t count = len / stride;
    if (stride >= fixed) {
        cb(data, unsigned(count), user);
        return;
    }
    // With fixed 28 and stride 20, item 1 is copied from offset 20 to offset 28 and its last 8
    // bytes stay zero.
    std::vector<uint8_t> wide(count * fixed, 0);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(wide.data() + i * fixed, data + i * stride, stride);
    cb(wide.data(), unsigned(count), user);
}

area_result ConcatItemArea(const uint8_t *p, size_t len, std::string &out) {
    out.clear();
    if (len < 8)
        return area_result::bad;
    // The block starts at offset 4 and its length counts its own field, so blen 20 puts the area
    // length at offset 24.
    const uint32_t blen = rd32(p + 4);
    if (blen > len - 4)
        return area_result::bad;
    size_t pos = 4 + size_t(blen);
    if (pos == len)
        return area_result::none;
    if (len - pos < 4)
        return area_result::bad;
    const uint32_t area = rd32(p + pos);
    pos += 4;
    if (area > len - pos)
        return area_result::bad;
    const size_t end = pos + area;
    while (pos < end) {
        if (end - pos < 8)
            return area_result::bad;
        const uint32_t stride = rd32(p + pos);
        const uint32_t size = rd32(p + pos + 4);
        // size lies inside the stride and counts its own 4 bytes. With stride 16 and size 12, 12
        // bytes are appended and pos moves on by 20. The 8-byte check above keeps end - pos - 4
        // from wrapping.
        if (size < 4 || size > stride || stride > end - pos - 4)
            return area_result::bad;
        out.append(reinterpret_cast<const char *>(p + pos + 4), size);
        pos += 4 + size_t(stride);
    }
    return area_result::ok;
}

void DeliverReport(const report_target &t, uint16_t ack, const uint8_t *payload, size_t len) {
    if (!payload)
        len = 0;
    const std::atomic<bool> *live = t.live.get();
    // A refusal does not replace the report: while live holds, the dispatch below still runs, so t
    // must outlive this callback.
    if (ack == 50 && t.refusal) {
        uint8_t info[256] = {1};
        t.refusal(info, t.user);
        if (live && !live->load())
            return; // stopped from the refusal call
    }
    void *cb = t.callback;
    const uint16_t sub = t.sub;
    if (sub == 101 || sub == 104 || sub == 106) {
        switch (t.list_kind) {
        case 1:
            DeliverFixedListTo(payload, len, 28, cb, t.user, live);
            break;
        case 4:
            DeliverFixedListTo(payload, len, 48, cb, t.user, live);
            break;
        // Kinds 5 and 7 hand over in one call the 28 and 48 byte items that kinds 1 and 4 deliver
        // singly.
        case 5:
        case 7:
            DeliverCountedList(payload, len, FixedSizeOfKind(t.list_kind), As<ZVNetCountedListCallback>(cb),
                               t.user);
            break;
        default:
            break;
        }
        return;
    }
    if (sub == 102) {
        if (t.list_kind == 2)
            DeliverFixedListTo(payload, len, 12, cb, t.user, live);
        else if (t.list_kind == 6)
            DeliverCountedList(payload, len, 12, As<ZVNetCountedListCallback>(cb), t.user);
        return;
    }
    if (!cb)
        return;
    if (sub == 105) {
        As<ZVNetAckCallback>(cb)(ack, payload, t.user);
        return;
    }
    if (t.main == 367) {
        // The payload is not passed on here; the callback gets only the ack, in a zeroed record
        // that lasts for the call.
        uint8_t rec[72] = {};
        wr32(rec, 72);
        wr32(rec + 4, ack);
        As<ZVNetReportCallback>(cb)(367, rec, 72, t.user);
        return;
    }
    if (t.main == 429) {
        // Kind 9 receives a success flag where other reports carry main: 1 for ack 0, otherwise 0.
        if (t.list_kind == 9)
            As<ZVNetReportCallback>(cb)(ack == 0 ? 1 : 0, payload, int(len), t.user);
        else
            CallText(As<ZVNetTextCallback>(cb), payload, len, t.user);
        return;
    }
    if (sub == 723) {
        std::string all;
        switch (len ? ConcatItemArea(payload, len, all) : area_result::bad) {
        case area_result::none:
            return;
        // An area without elements still makes a call, with null and length 0, whereas none makes
        // no call.
        case area_result::ok:
            As<ZVNetReportCallback>(cb)(723, all.empty() ? nullptr : all.data(), int(all.size()), t.user);
            return;
        case area_result::bad:
            // No payload, or one whose lengths do not hold: an empty report, so the caller still sees the
            // end.
            As<ZVNetReportCallback>(cb)(723, nullptr, 0, t.user);
            return;
        }
    }
    if (t.text_form) {
        CallText(As<ZVNetTextCallback>(cb), payload, len, t.user);
        return;
    }
    As<ZVNetReportCallback>(cb)(t.main, payload, int(len), t.user);
}

} // namespace zvnet
