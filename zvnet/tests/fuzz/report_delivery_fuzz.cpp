// Random reply payloads into the request layer's reply paths: report delivery of
// every subscription form, the fixed and counted lists, the item-area concatenation
// and both parameter unpackers. The callbacks read every byte they are handed, so
// an overrun shows under the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/media_requests.h"
#include "media/report_delivery.h"
#include "proto/media_msg.h"

using namespace zvnet;

namespace {

// Volatile, so the compiler has to keep the store and with it the reads that feed the value.
volatile uint8_t g_sink;

// Folds n bytes into one by XOR so that each is really read; a null pointer reads nothing,
// whatever n says.
void touch(const void *p, size_t n) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    uint8_t x = 0;
    for (size_t i = 0; p && i < n; ++i)
        x ^= b[i];
    g_sink = x;
}

// The item's first four bytes give its own length, and that many bytes are read, so an item
// delivered with an unchecked length overruns here.
void list_item(const void *item, void *, int) {
    touch(item, item ? rd32(static_cast<const uint8_t *>(item)) : 0);
}
void short_item(const void *item, void *) {
    touch(item, item ? 12 : 0);
}
// Record size for counted, which is handed only a number of records. It has to be set before the
// delivery starts.
uint32_t g_fixed = 0;
void counted(const void *items, unsigned count, void *) {
    touch(items, size_t(count) * g_fixed);
}
void report(int, const void *data, int len, void *) {
    touch(data, len > 0 ? size_t(len) : 0);
}
void text(const char *t, int len, void *) {
    // Reads one byte more than len, so the text must come with a readable byte after it, such as
    // its terminator.
    touch(t, size_t(len) + 1);
}
void ack(int, const void *, void *) {}
void refusal(const void *info, void *) {
    touch(info, 256);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    // Two control bytes choose the target and the sizes; the payload starts at the third byte and
    // may be empty.
    const uint8_t sel = data[0], kind = data[1];
    // A copy of exactly the payload's size, so a read past it is caught.
    std::vector<uint8_t> p(data + 2, data + size);
    const uint8_t *pl = p.empty() ? nullptr : p.data();
    int user = 0;

    report_target t;
    t.user = &user;
    t.refusal = (sel & 1) ? refusal : nullptr;
    static const uint16_t subs[] = {101, 102, 104, 105, 106, 723, 0, 0};
    static const uint16_t mains[] = {111, 112, 211, 367, 429, 303, 309, 0};
    // Bits 1-3 of sel pick the sub type and bits 4-6 the main type: 0x0A gives subs[5] = 723 with
    // mains[0] = 111.
    t.sub = subs[(sel >> 1) & 7];
    t.main = mains[(sel >> 4) & 7];
    static const int kinds[] = {0, 1, 2, 4, 5, 6, 7, 9};
    t.list_kind = kinds[kind & 7];
    t.text_form = (kind & 8) != 0;
    g_fixed = t.list_kind == 5 ? 28 : t.list_kind == 7 ? 48 : 12;
    // The callback travels as a bare void pointer, so its real signature must be the one the
    // delivery casts it back to. A wrong pairing here would crash in the harness itself, not in
    // the code under test.
    switch (t.sub) {
    case 101:
    case 104:
    case 106:
        t.callback = (t.list_kind == 5 || t.list_kind == 7) ? reinterpret_cast<void *>(counted)
                                                            : reinterpret_cast<void *>(list_item);
        break;
    case 102:
        t.callback =
            t.list_kind == 6 ? reinterpret_cast<void *>(counted) : reinterpret_cast<void *>(short_item);
        break;
    case 105:
        t.callback = reinterpret_cast<void *>(ack);
        break;
    default: {
        // The form the delivery picks: 367, 429 (list kind 9 or text), 723, then text or report.
        bool as_text = t.text_form;
        if (t.main == 367)
            as_text = false;
        else if (t.main == 429)
            as_text = t.list_kind != 9;
        else if (t.sub == 723)
            as_text = false;
        t.callback = as_text ? reinterpret_cast<void *>(text) : reinterpret_cast<void *>(report);
        break;
    }
    }
    // The upper four bits of kind become a multiple of ten, from 0 to 150.
    DeliverReport(t, uint16_t((kind >> 4) * 10), pl, p.size());

    std::string area;
    ConcatItemArea(p.data(), p.size(), area);
    for (uint32_t fixed : {28u, 48u, 12u})
        DeliverFixedListTo(
            pl, p.size(), fixed,
            fixed == 12 ? reinterpret_cast<void *>(short_item) : reinterpret_cast<void *>(list_item), &user);

    // Sizes run from 4 to 67 for the parameter and from 4 to 35 for an item; kind 0xFF gives 4 +
    // 63 = 67.
    const uint32_t param_size = 4 + (kind & 0x3F), item_size = 4 + (sel & 0x1F);
    block_cb blocks = [](const uint8_t *b, uint32_t n) { touch(b, n); };
    UnpackParamReply(pl, p.size(), param_size, blocks, item_size, blocks, (sel & 2) ? 524 : 0);
    // Room for exactly one parameter record, so writing a second one would overrun.
    std::vector<uint8_t> out(param_size);
    UnpackParamReplyList(pl, p.size(), out.data(), out.size(), param_size, nullptr, item_size, blocks);
    // Same payload again, now with the parameters going to the callback instead of a buffer.
    UnpackParamReplyList(pl, p.size(), nullptr, 0, param_size, blocks, item_size, blocks);
    return 0;
}
