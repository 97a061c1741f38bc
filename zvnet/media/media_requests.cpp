/*
 * Turns a caller's raw argument record R, laid out differently for each mode number, into one
 * media request and the handling of its reply. SendModeRequest drives it: BuildModeRequest reads R
 * into a payload, sub code, kind and timeout, then the callbacks and buffers are read from R into
 * a handler, and conn_media::send_request takes both. When a reply arrives, that handler checks
 * and splits it and passes the parts to the caller's buffers or callbacks. Length fields taken
 * from R are checked before memory is copied by them, and the unpackers check the lengths in a
 * reply as they walk it.
 */
#include "media/media_requests.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "media/report_delivery.h"
#include "proto/media_msg.h"

namespace zvnet {
namespace {

// The pointer is copied out bytewise, so R needs no alignment; the offset must be one where this
// mode's record really holds a pointer.
const uint8_t *Ptr(const uint8_t *R, size_t at) {
    const uint8_t *p = nullptr;
    std::memcpy(&p, R + at, sizeof p);
    return p;
}

void PutU32(std::string &s, uint32_t v) {
    uint8_t b[4];
    wr32(b, v);
    s.append(reinterpret_cast<const char *>(b), 4);
}

// A null pointer or zero length gives an empty string, so optional blocks need no test at the
// call. The length itself is not checked here: lengths that come from R go through Carried first.
std::string Bytes(const uint8_t *p, uint32_t n) {
    return p && n ? std::string(reinterpret_cast<const char *>(p), n) : std::string();
}

// A block that starts with its own u32 length n goes out as u32 n and its n bytes.
std::string SizedBlock(const uint8_t *block) {
    std::string s;
    if (!block)
        return s;
    // The length counts its own four bytes, so it goes out twice, as the prefix and as the block's
    // first word: n = 8 yields 12 bytes.
    const uint32_t n = rd32(block);
    PutU32(s, n);
    s.append(reinterpret_cast<const char *>(block), n);
    return s;
}

// The caller's length fields say how much of its memory goes into the message: no
// message carries more than kMediaMsgMaxSize (a negative int reads as about 4 GB), so
// a request that would is refused before anything is copied.
bool Carried(uint64_t n) {
    return n <= kMediaMsgMaxSize;
}
// Must agree with what SizedBlock appends. The sum is done in 64 bits, so a length close to 4 GB
// cannot wrap round to a small one and pass Carried.
uint64_t SizedBlockLength(const uint8_t *block) {
    return block ? 4 + uint64_t(rd32(block)) : 0;
}
// Mirrors the layout of BuildListPayload and has to change with it. With neither block nor items
// it gives 8 although the payload is empty, which does no harm to an upper limit.
uint64_t ListPayloadLength(const uint8_t *block, const uint8_t *items, uint32_t count) {
    uint64_t n = 4 + (block ? SizedBlockLength(block) : 4);
    if (items && count)
        n += 4 + uint64_t(count) * (4 + uint64_t(rd32(items)));
    return n;
}

// The widened copy of a block: zero-filled to size, its first u32 set to size.
std::vector<uint8_t> Widen(const uint8_t *block, uint32_t have, uint32_t size, bool set_size = true) {
    // A block longer than size is not cut, so the result can exceed size: have 12 and size 8 gives
    // 12 bytes whose first u32 says 8. Callers copying into a fixed buffer must therefore limit
    // the copy themselves.
    std::vector<uint8_t> v(size > have ? size : have, 0);
    std::memcpy(v.data(), block, have);
    if (set_size && v.size() >= 4)
        wr32(v.data(), size);
    return v;
}

} // namespace

// The result is a u32 length of all that follows, the block part, and, if there are items, a u32
// list length and each item behind its own size. A block of 8 bytes and two items of 12 give 12 +
// 4 + 2 * 16 = 48, so 52 bytes with the leading word. Lengths are not limited here;
// BuildModeRequest checks ListPayloadLength first.
std::string BuildListPayload(const uint8_t *block, const uint8_t *items, uint32_t count) {
    if (!block && !(items && count))
        return {};
    std::string body = block ? SizedBlock(block) : std::string();
    // A missing block is represented by the length 4 with nothing behind it, so the list still
    // follows a block part.
    if (!block)
        PutU32(body, 4);
    if (items && count) {
        // The first item's size word serves as size and stride for the whole array; the size words
        // of later items are not looked at.
        const uint32_t size = rd32(items);
        PutU32(body, uint32_t(uint64_t(count) * (4 + size)));
        for (uint32_t i = 0; i < count; ++i) {
            PutU32(body, size);
            body.append(reinterpret_cast<const char *>(items) + size_t(i) * size, size);
        }
    }
    std::string out;
    PutU32(out, uint32_t(body.size()));
    return out + body;
}

// The query is the 136 bytes after the record's first word, with byte 56 and bytes 60 to 63
// replaced by fields lying beyond them. The record must be readable up to byte 188.
std::string BuildQueryQ1(const uint8_t *R) {
    std::string q(reinterpret_cast<const char *>(R + 4), 136);
    q[56] = char(R[168]);
    std::memcpy(&q[60], R + 184, 4);
    return q;
}

// Rearranges a different record into the 136-byte form that BuildQueryQ1 also produces. Bytes no
// copy reaches stay zero, and the last copy, 72 bytes at 64, ends exactly at 136, so a longer
// field would overrun the string.
std::string BuildQueryQ2(const uint8_t *R) {
    std::string q(136, '\0');
    std::memcpy(&q[0], R, 4);
    std::memcpy(&q[4], R + 116, 8);
    std::memcpy(&q[12], R + 124, 8);
    std::memcpy(&q[20], R + 32, 4);
    bool any = false;
    for (int i = 0; i < 7; ++i)
        any = any || rd32(R + 4 + 4 * i) != 0;
    if (any)
        std::memcpy(&q[24], R + 4, 28);
    q[56] = char(R[36]);
    q[57] = char(R[43]);
    std::memcpy(&q[60], R + 168, 4);
    std::memcpy(&q[64], R + 44, 72);
    return q;
}

std::string BuildQueryQ3(const uint8_t *R) {
    std::string q(136, '\0');
    std::memcpy(&q[0], R, 4);
    std::memcpy(&q[4], R + 88, 8);
    std::memcpy(&q[12], R + 96, 8);
    std::memcpy(&q[20], R + 4, 4);
    q[56] = char(R[8]);
    q[57] = char(R[15]);
    // The same u16 at 140 makes BuildModeRequest choose sub 106 instead of 101, so the query and
    // its sub code must be built from the same record.
    std::memcpy(&q[58], R + 140, 2);
    std::memcpy(&q[60], R + 136, 4);
    std::memcpy(&q[64], R + 16, 72);
    return q;
}

// Returns false for an unknown mode, a missing record or a length too large to carry. By then out
// may be partly filled, so it is usable only after true.
bool BuildModeRequest(const uint8_t *R, int mode, uint16_t caller_sub, mode_request &out) {
    using k = conn_media::request_kind;
    out = mode_request{};
    // Only mode 1 may come without a record, and then sends an empty payload; the other modes read
    // R at once.
    if (mode < 1 || mode > 23 || (!R && mode != 1))
        return false;
    auto u16at = [R](size_t at) { return rd16(R + at); };
    auto u32at = [R](size_t at) { return rd32(R + at); };
    switch (mode) {
    case 1:
        out.payload = R ? Bytes(R, 44) : std::string();
        out.sub = caller_sub;
        break;
    case 2:
        if (!Carried(SizedBlockLength(Ptr(R, 8))))
            return false;
        out.payload = SizedBlock(Ptr(R, 8));
        out.sub = u16at(4);
        out.kind = k::no_reply;
        break;
    case 3:
        if (!Carried(u32at(16)))
            return false;
        out.payload = Bytes(Ptr(R, 8), u32at(16));
        out.sub = u16at(4);
        out.timeout_ms = int(u32at(36));
        break;
    case 4:
        out.sub = u16at(0);
        // The check must choose between the two forms exactly as the copy below does: sub 723
        // sends a sized block, other codes send raw bytes of the length at 16 and go out with sub
        // 0.
        if (!Carried(out.sub == 723 ? SizedBlockLength(Ptr(R, 8)) : u32at(16)))
            return false;
        if (out.sub == 723) {
            out.payload = SizedBlock(Ptr(R, 8));
        } else {
            out.payload = Bytes(Ptr(R, 8), u32at(16));
            out.sub = 0;
        }
        out.kind = k::subscription;
        break;
    case 5:
    case 12:
        out.payload = Bytes(R + 4, 136);
        out.sub = u16at(0);
        out.kind = k::subscription;
        break;
    case 6:
    case 7:
        if (!Carried(SizedBlockLength(Ptr(R, 8))))
            return false;
        out.payload = SizedBlock(Ptr(R, 8));
        out.sub = u16at(0);
        // Mode 6 has its user pointer at 48, which pushes its timeout to 56; in mode 7 the timeout
        // at 48 directly follows the item limit at 44.
        out.timeout_ms = int(u32at(mode == 6 ? 56 : 48));
        break;
    case 8:
        if (!Carried(u32at(24)))
            return false;
        out.payload = Bytes(Ptr(R, 8), u32at(24));
        // This word also decides the reply format in WaitedHandler: zero means sized blocks,
        // anything else a single parameter.
        out.sub = uint16_t(u32at(4));
        out.long_wait = true;
        break;
    case 9:
        out.payload = Bytes(R + 4, 136);
        out.sub = u16at(0);
        break;
    case 10:
    case 11:
    case 13:
        out.payload = BuildQueryQ1(R);
        out.sub = u16at(0);
        if (mode == 13)
            out.kind = k::subscription;
        break;
    case 14:
        if (!Carried(ListPayloadLength(Ptr(R, 8), Ptr(R, 16), u32at(24))))
            return false;
        out.payload = BuildListPayload(Ptr(R, 8), Ptr(R, 16), u32at(24));
        out.sub = u16at(0);
        out.timeout_ms = int(u32at(28));
        break;
    case 15:
        // The word at 36 selects the list form or plain bytes. It is tested the same way here and
        // below, so the length checked is the length copied.
        if (!Carried(u32at(36) ? ListPayloadLength(Ptr(R, 8), Ptr(R, 24), u32at(32)) : u32at(16)))
            return false;
        out.payload =
            u32at(36) ? BuildListPayload(Ptr(R, 8), Ptr(R, 24), u32at(32)) : Bytes(Ptr(R, 8), u32at(16));
        out.sub = uint16_t(u32at(4));
        break;
    case 16:
    case 17:
    case 18:
    case 19:
        // JsonRequestBytes applies the size limit itself, so there is no Carried test here.
        if (!JsonRequestBytes(Ptr(R, 8), u32at(16), out.payload))
            return false;
        out.sub = 0;
        out.long_wait = mode == 16;
        if (mode >= 18)
            out.kind = k::subscription;
        break;
    case 20:
    case 22:
        out.payload = BuildQueryQ2(R);
        out.sub = 102;
        if (mode == 22)
            out.kind = k::subscription;
        break;
    case 21:
    case 23:
        out.payload = BuildQueryQ3(R);
        out.sub = u16at(140) ? 106 : 101;
        if (mode == 23)
            out.kind = k::subscription;
        break;
    }
    // Only waited requests run against a timeout, so whatever a case set for the other kinds is
    // dropped.
    if (out.kind != k::waited) {
        out.timeout_ms = 0;
        out.long_wait = false;
    }
    return true;
}

// Cuts a reply into items of equal length and hands each to cb in a zero-filled buffer of at least
// fixed bytes, then calls cb once with null as the end mark. With fixed 80, stride 64 and 200
// bytes there are three items; the 8 bytes left over are ignored, and the end call carries 64.
// Data that is missing or shorter than 4 bytes yields only the end call, with 0.
uint32_t DeliverFixedList(const uint8_t *data, size_t len, uint32_t fixed, const item_cb &cb,
                          const std::atomic<bool> *live) {
    if (!cb)
        return 1;
    // Asked before every call to cb, because the callback may end its own subscription; after that
    // not even the end mark is delivered. Without a flag the delivery runs to its end.
    auto ended = [live] { return live && !live->load(); };
    uint32_t stride = 0;
    if (data && len >= 4) {
        stride = rd32(data);
        // Must come before the division below, which a zero stride would break.
        if (stride == 0) {
            if (!ended())
                cb(nullptr, 0); // the end still reaches the caller
            return 0;
        }
        const size_t count = len / stride;
        // count > 0 bounds the stride by the data length before anything is allocated.
        std::vector<uint8_t> item(count ? (fixed > stride ? fixed : stride) : 0);
        for (size_t i = 0; i < count; ++i) {
            if (ended())
                return 1;
            std::memset(item.data(), 0, item.size());
            std::memcpy(item.data(), data + i * stride, stride);
            // The first word now states the size the caller's structure has, while the device's
            // own item size travels as the second argument. This has to follow the copy, which
            // would overwrite it.
            wr32(item.data(), fixed);
            cb(item.data(), stride);
        }
    }
    if (!ended())
        cb(nullptr, stride);
    return 1;
}

// Sends the text up to and including its first zero byte, or all of length if there is none: "{}"
// goes out as 3 bytes with length 10 and as 2 with length 2. No text is valid and leaves out
// empty; only an excessive length fails.
bool JsonRequestBytes(const uint8_t *text, uint32_t length, std::string &out) {
    out.clear();
    // The field is the caller's int: a negative one reads as about 4 GB here.
    if (length > kMediaMsgMaxSize)
        return false;
    if (!text || length == 0)
        return true;
    const char *p = reinterpret_cast<const char *>(text);
    size_t n = strnlen(p, length);
    if (n < length)
        ++n; // the terminator is inside the length given: it goes too
    out.assign(p, n);
    return true;
}

// The reply is a u32 total, a block starting with its own length, and optionally a u32 list length
// with elements of a u32 stride plus a sized block. A 12-byte block and two 16-byte items give 4 +
// 12 + 4 + 2 * 20 = 60 bytes and a total of 56. Callbacks run while parsing, so a result of 0 can
// follow parts already delivered.
uint32_t UnpackParamReply(const uint8_t *payload, size_t len, uint32_t param_size, const block_cb &param_cb,
                          uint32_t item_size, const block_cb &item_cb, uint16_t sub) {
    if (!payload || len < 8)
        return 0;
    const uint32_t c = rd32(payload);
    if (c == 0 || uint64_t(c) + 4 != len)
        return 0;
    const uint32_t blen = rd32(payload + 4);
    if (blen < 4 || uint64_t(blen) + 4 > len)
        return 0;
    const uint8_t *block = payload + 4;
    const bool trace = log_enabled(gEnableFrameData);
    if (trace)
        LogPrintTimestamped("---get paramters paramSize=%d listParamSize=%d\n", int(param_size),
                            int(item_size));
    if (param_cb) {
        // For sub 524 the block keeps the first word the device sent instead of receiving
        // param_size.
        auto v = Widen(block, blen, param_size, sub != 524);
        param_cb(v.data(), uint32_t(v.size()));
    }
    size_t pos = 4 + size_t(blen);
    bool items = false;
    // Without an item callback the list is not looked at, so a malformed list cannot fail the
    // reply then.
    if (pos < len && item_cb) {
        if (len - pos < 4)
            return 0;
        const uint32_t list_len = rd32(payload + pos);
        pos += 4;
        if (list_len > len - pos)
            return 0;
        const size_t end = pos + list_len;
        if (trace)
            LogPrintTimestamped("---get paramters pos=%d posEnd=%d\n", int(pos), int(end));
        int count = 0;
        while (pos < end) {
            // Stride and size words must both be present before they are read; this also keeps the
            // subtraction in the next check from going below zero.
            if (end - pos < 8)
                return 0;
            const uint32_t stride = rd32(payload + pos);
            const uint32_t size = rd32(payload + pos + 4);
            // An element that overruns its stride or the list fails the reply.
            if (stride == 0 || size < 4 || size > stride || stride > end - pos - 4)
                return 0;
            if (trace)
                LogPrintTimestamped("---get paramters count=%d rspListElementSize=%d rspListParamSize=%d\n",
                                    count++, int(stride), int(size));
            auto v = Widen(payload + pos + 4, size, item_size, sub != 524);
            item_cb(v.data(), uint32_t(v.size()));
            // Moves by the stride, not the size, so padding is skipped: stride 20 with size 16
            // advances 24 bytes including the stride word.
            pos += 4 + size_t(stride);
        }
        items = true;
    }
    if (trace)
        LogPrintTimestamped(items ? "*****get paramters true\n" : "---get paramters true\n");
    return 1;
}

// Handles two layouts. Without out, the payload is an array of blocks whose length is a multiple
// of the first one's size. With out, it is a u32 size, one parameter of that size and possibly
// extra bytes. An empty reply succeeds and delivers nothing.
uint32_t UnpackParamReplyList(const uint8_t *payload, size_t len, uint8_t *out, size_t out_room,
                              uint32_t param_size, const block_cb &param_cb, uint32_t item_size,
                              const block_cb &item_cb) {
    if (!payload || len == 0)
        return 1;
    if (len < 4)
        return 0;
    const uint32_t b = rd32(payload);
    if (b == 0)
        return 0;
    size_t first = 0;
    size_t extra_at = 0, extra_len = 0;
    if (out) {
        // The parameter must fit the size the caller declared and lie wholly inside the reply;
        // anything behind it becomes the extra part.
        if (param_size < b || b < 4 || uint64_t(b) + 4 > len)
            return 0;
        first = 4;
        if (uint64_t(b) + 4 != len) {
            extra_at = 4 + size_t(b);
            extra_len = len - extra_at;
        }
    } else if (len % b != 0) {
        // Equal blocks leave no remainder, so a first size of 16 in a reply of 40 bytes is
        // rejected.
        return 0;
    }
    if (out || param_cb) {
        const uint32_t have = uint32_t(std::min<size_t>(b, len - first));
        auto v = Widen(payload + first, have, param_size);
        if (out) {
            // Never more than the caller's buffer holds.
            const size_t n = std::min(v.size(), out_room);
            std::memcpy(out, v.data(), n);
            // Extra bytes go directly behind the widened parameter, and only if out_room is larger
            // than it.
            if (extra_len && out_room > n) {
                const size_t m = std::min(extra_len, out_room - n);
                std::memcpy(out + n, payload + extra_at, m);
            }
        } else {
            // Reached only without out: a caller who gives a buffer gets no param_cb call.
            param_cb(v.data(), uint32_t(v.size()));
        }
    }
    const bool trace = log_enabled(gEnableFrameData);
    if (trace)
        LogPrintTimestamped("---get paramters paramSize=%d listParamSize=%d\n", int(param_size),
                            int(item_size));
    if (item_cb) {
        // The walk starts at the first block again, so item_cb also receives the one already given
        // out as the parameter.
        size_t pos = first;
        int count = 0;
        while (pos + 4 <= len) {
            const uint32_t size = rd32(payload + pos);
            // Rejecting size 0 also guarantees that pos advances and the loop ends.
            if (size == 0 || size > len - pos)
                return 0;
            if (trace)
                LogPrintTimestamped("---get paramters count=%d  rspListParamSize=%d\n", count++, int(size));
            auto v = Widen(payload + pos, size, item_size);
            item_cb(v.data(), uint32_t(v.size()));
            pos += size;
            // Extra bytes are not sized blocks, so with out the walk stops after the one
            // parameter.
            if (out && extra_len && pos >= extra_at)
                break;
        }
    }
    if (trace)
        LogPrintTimestamped(item_cb ? "*****get paramters true\n" : "---get paramters true\n");
    return 1;
}

} // namespace zvnet

namespace zvnet {

namespace {

// F must be the exact callback type the caller stored at this offset; nothing can check it. A null
// stays null and is tested where the callback is used.
template <class F> F FnAt(const uint8_t *R, size_t at) {
    F f = nullptr;
    std::memcpy(&f, R + at, sizeof f);
    return f;
}

void *VoidAt(const uint8_t *R, size_t at) {
    return const_cast<uint8_t *>(Ptr(R, at));
}

// A raw (block, user) callback as a block_cb, or an empty function for null.
block_cb BlockTo(ZVNetBlockCallback cb, void *user) {
    // The empty function matters: the unpackers test for it to skip work, whereas a wrapper round
    // a null pointer would look callable.
    if (!cb)
        return nullptr;
    return [cb, user](const uint8_t *b, uint32_t) { cb(b, user); };
}

using handler = conn_media::reply_handler;

// A cancelled request calls its handler with a null header; size 0 lets handlers treat that as an
// empty reply.
uint32_t Size(const MediaMsgHead *h, const uint8_t *p) {
    return h && p ? h->size : 0;
}

// Mode 8 with a sub code: the reply is the parameter itself.
handler TemporaryCopy(const uint8_t *R) {
    // These values are taken while R is still valid, so the handler does not return to the record.
    // The buffer and whatever user points to must last until the reply or the cancellation.
    uint8_t *buf = static_cast<uint8_t *>(VoidAt(R, 16));
    const uint32_t room = rd32(R + 28);
    auto cb = FnAt<ZVNetBlockCallback>(R, 32);
    void *user = VoidAt(R, 56);
    return [buf, room, cb, user](const MediaMsgHead *h, const uint8_t *p) -> uint32_t {
        const uint32_t n = Size(h, p);
        if (!buf && !cb)
            return 0;
        if (log_enabled(gEnableFrameData))
            LogPrintTimestamped("---get paramters paramSize=%d\n", int(room));
        // The buffer takes precedence: when both are given, the callback is not called.
        if (buf) {
            // No size given means no room we know of: nothing is written blind.
            if (room == 0)
                return 0;
            const uint32_t m = std::min(n, room);
            if (m)
                std::memcpy(buf, p, m);
            if (log_enabled(gEnableFrameData))
                LogPrintTimestamped("---get paramters pos=%d posEnd=%d\n", 0, int(m));
            return 1;
        }
        // For the callback a room of 0 means no limit, unlike the buffer case above. A reply of
        // 100 bytes with room 64 is cut to 64, and an empty one reaches cb as null.
        const uint32_t m = room ? std::min(n, room) : n;
        std::vector<uint8_t> copy(p, p + m);
        cb(copy.empty() ? nullptr : copy.data(), user);
        return 1;
    };
}

handler FixedListHandler(const uint8_t *R, uint32_t fixed, size_t cb_at, size_t user_at) {
    void *cb = VoidAt(R, cb_at);
    void *user = VoidAt(R, user_at);
    return [fixed, cb, user](const MediaMsgHead *h, const uint8_t *p) -> uint32_t {
        return DeliverFixedListTo(p, Size(h, p), fixed, cb, user);
    };
}

// For list kinds with no known item format: the request is still sent, but its reply yields 0.
handler Fail() {
    return [](const MediaMsgHead *, const uint8_t *) -> uint32_t { return 0; };
}

// The reply handling of a waited mode, with everything it needs copied from R.
handler WaitedHandler(uint8_t *R, int mode) {
    switch (mode) {
    case 1:
        if (!R)
            return nullptr;
        // This handler keeps R itself and writes into it, so the record of mode 1 must outlive the
        // request. Only a reply with sub 52 is stored, at most 32 bytes from offset 4.
        return [R](const MediaMsgHead *h, const uint8_t *p) -> uint32_t {
            if (h && p && h->sub == 52)
                std::memcpy(R + 4, p, std::min<uint32_t>(h->size, 32));
            return 1;
        };
    case 3: {
        uint8_t *answer = static_cast<uint8_t *>(VoidAt(R, 24));
        const uint32_t room = rd32(R + 32);
        return [answer, room](const MediaMsgHead *h, const uint8_t *p) -> uint32_t {
            // A reply longer than the caller's room is cut without notice; the result is 1 either
            // way.
            const uint32_t n = std::min(Size(h, p), room);
            if (answer && n)
                std::memcpy(answer, p, n);
            return 1;
        };
    }
    case 6: {
        const uint32_t param_size = rd32(R + 16), item_size = rd32(R + 32);
        void *user = VoidAt(R, 48);
        block_cb pcb = BlockTo(FnAt<ZVNetBlockCallback>(R, 24), user);
        block_cb icb = BlockTo(FnAt<ZVNetBlockCallback>(R, 40), user);
        const uint16_t sub = rd16(R);
        return [=](const MediaMsgHead *h, const uint8_t *p) -> uint32_t {
            return UnpackParamReply(p, Size(h, p), param_size, pcb, item_size, icb, sub);
        };
    }
    case 7: {
        uint8_t *param = static_cast<uint8_t *>(VoidAt(R, 16));
        const uint32_t param_size = rd32(R + 24);
        uint8_t *items = static_cast<uint8_t *>(VoidAt(R, 32));
        const uint32_t item_size = rd32(R + 40), max_items = rd32(R + 44);
        const uint16_t sub = rd16(R);
        return [=](const MediaMsgHead *h, const uint8_t *p) -> uint32_t {
            // These two callbacks capture locals by reference, which works because
            // UnpackParamReply calls them before it returns.
            block_cb pcb, icb;
            if (param)
                pcb = [&](const uint8_t *b, uint32_t n) { std::memcpy(param, b, std::min(n, param_size)); };
            uint32_t count = 0;
            if (items && item_size)
                icb = [&](const uint8_t *b, uint32_t n) {
                    // Items past max_items are still parsed and checked but not stored. With
                    // item_size 32 and max_items 2, items land at 0 and 32 and a third is dropped.
                    if (count < max_items)
                        std::memcpy(items + size_t(count++) * item_size, b, std::min(n, item_size));
                };
            return UnpackParamReply(p, Size(h, p), param_size, pcb, item_size, icb, sub);
        };
    }
    case 8: {
        if (rd32(R + 4) != 0)
            return TemporaryCopy(R);
        uint8_t *out = static_cast<uint8_t *>(VoidAt(R, 16));
        const uint32_t param_size = rd32(R + 28), item_size = rd32(R + 40);
        void *user = VoidAt(R, 56);
        block_cb pcb = BlockTo(FnAt<ZVNetBlockCallback>(R, 32), user);
        block_cb icb = BlockTo(FnAt<ZVNetBlockCallback>(R, 48), user);
        // The caller's buffer holds the parameter size: never more is written.
        return [=](const MediaMsgHead *h, const uint8_t *p) -> uint32_t {
            return UnpackParamReplyList(p, Size(h, p), out, out ? param_size : 0, param_size, pcb, item_size,
                                        icb);
        };
    }
    case 9:
    case 10:
    case 11: {
        // Kind 101 items are 48 bytes in mode 11 and 28 in modes 9 and 10; kind 102 items are 12
        // in all three. The two kinds have separate callbacks and share the user pointer at 160.
        const uint32_t kind = rd32(R);
        if (kind == 101)
            return FixedListHandler(R, mode == 11 ? 48 : 28, 144, 160);
        if (kind == 102)
            return FixedListHandler(R, 12, 152, 160);
        return Fail();
    }
    case 16: {
        auto cb = FnAt<ZVNetTextCallback>(R, 24);
        void *user = VoidAt(R, 32);
        return [cb, user](const MediaMsgHead *h, const uint8_t *p) -> uint32_t {
            if (cb)
                CallText(cb, p, Size(h, p), user);
            return 1;
        };
    }
    case 20:
        return FixedListHandler(R, 12, 136, 144);
    case 21: {
        const uint32_t kind = rd32(R + 104);
        if (kind == 1 || kind == 2)
            return FixedListHandler(R, kind == 1 ? 28 : 48, 112, 120);
        return Fail();
    }
    default: // 14, 15, 17: the reply itself is the answer
        return nullptr;
    }
}

// What a subscription's reports go to, copied from R.
report_target SubscriptionTarget(const uint8_t *R, int mode, uint16_t main, uint16_t sub) {
    report_target t;
    t.main = main;
    t.sub = sub;
    switch (mode) {
    case 4:
        t.callback = VoidAt(R, 32);
        t.user = VoidAt(R, 24);
        break;
    case 5: {
        const uint16_t k = rd16(R);
        // A code other than 104 or 105 leaves the list kind 0 and the callback null.
        t.list_kind = k == 104 ? 1 : k == 105 ? 3 : 0;
        t.callback = k == 104 ? VoidAt(R, 144) : k == 105 ? VoidAt(R, 152) : nullptr;
        t.user = VoidAt(R, 160);
        break;
    }
    case 12:
    case 13: {
        const uint16_t k = rd16(R);
        t.list_kind = k == 101 ? 1 : k == 102 ? 2 : 0;
        t.callback = k == 101 ? VoidAt(R, 144) : k == 102 ? VoidAt(R, 152) : nullptr;
        t.user = VoidAt(R, 160);
        // Mode 12 is read only up to byte 168, so the refusal callback at 176 is taken just from
        // mode 13's longer record.
        if (mode == 13)
            t.refusal = FnAt<ZVNetRefusalCallback>(R, 176);
        break;
    }
    case 18:
    case 19:
        t.callback = VoidAt(R, 24);
        t.user = VoidAt(R, 32);
        t.text_form = mode == 18;
        t.list_kind = mode == 19 ? 9 : 0;
        break;
    case 22:
        t.callback = VoidAt(R, 136);
        t.list_kind = 2;
        // The callback at 136 wins; only if it is null does the one at 152 apply, with its own
        // list kind. Both share the user pointer at 144.
        if (!t.callback) {
            t.callback = VoidAt(R, 152);
            t.list_kind = 6;
        }
        t.user = VoidAt(R, 144);
        t.refusal = FnAt<ZVNetRefusalCallback>(R, 160);
        break;
    case 23: {
        static const int kinds[] = {0, 1, 4, 5, 7};
        const uint32_t k = rd32(R + 104);
        // The range test comes before the table access. A value of 2 gives list kind 4, and values
        // outside 1 to 4 give 0.
        t.list_kind = k >= 1 && k <= 4 ? kinds[k] : 0;
        t.callback = VoidAt(R, 112);
        t.user = VoidAt(R, 120);
        t.refusal = FnAt<ZVNetRefusalCallback>(R, 128);
        break;
    }
    default:
        break;
    }
    return t;
}

} // namespace

// Must run on the I/O thread, as send_request does. A handler passed in replaces the one built
// from R, and the promise gets 0 at once if the request cannot be built.
void SendModeRequest(conn_media &session, std::promise<uint32_t> result, uint8_t *R, uint16_t main, int mode,
                     uint16_t sub, conn_media::reply_handler handler) {
    mode_request m;
    if (!BuildModeRequest(R, mode, sub, m)) {
        result.set_value(0);
        return;
    }
    std::shared_ptr<std::atomic<bool>> live;
    if (!handler) {
        if (m.kind == conn_media::request_kind::waited) {
            handler = WaitedHandler(R, mode);
        } else if (m.kind == conn_media::request_kind::subscription) {
            // The flag is made here because the report target needs it before the request is sent.
            // The handler's copy and send_request share it, so clearing it when the subscription
            // ends stops a delivery already under way.
            live = std::make_shared<std::atomic<bool>>(true);
            report_target t = SubscriptionTarget(R, mode, main, m.sub);
            t.live = live;
            handler = [t](const MediaMsgHead *h, const uint8_t *p) -> uint32_t {
                DeliverReport(t, h ? h->ack : 0, p, Size(h, p));
                return 1;
            };
        }
    }
    // The mode test comes first so that R is read only where byte 40 is this flag; in mode 1 R may
    // be null.
    const bool keep_flag = (mode == 18 || mode == 19) && R[40] != 0;
    const bool keep = main == 309 || main == 331 || main == 374 || (main == 429 && !keep_flag);
    const media_conn_settings &s = session.settings();
    // A positive timeout from the record wins; zero or a negative one falls back to the settings.
    // With the default settings that is 30000 ms for modes 8 and 16 and 25000 ms for other waited
    // modes.
    const int timeout = m.timeout_ms > 0
                            ? m.timeout_ms
                            : (m.long_wait ? s.long_request_timeout_ms : s.default_request_timeout_ms);
    session.send_request(std::move(result), main, m.sub, std::move(m.payload), m.kind,
                         m.kind == conn_media::request_kind::waited ? timeout : 0, std::move(handler), keep,
                         std::move(live));
}

} // namespace zvnet
