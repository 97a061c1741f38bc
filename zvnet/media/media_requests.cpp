#include "media/media_requests.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "proto/media_msg.h"

namespace zvnet {
namespace {

const uint8_t *Ptr(const uint8_t *R, size_t at)
{
    const uint8_t *p = nullptr;
    std::memcpy(&p, R + at, sizeof p);
    return p;
}

void PutU32(std::string &s, uint32_t v)
{
    uint8_t b[4];
    wr32(b, v);
    s.append(reinterpret_cast<const char *>(b), 4);
}

std::string Bytes(const uint8_t *p, uint32_t n) { return p && n ? std::string(reinterpret_cast<const char *>(p), n) : std::string(); }

// A block that starts with its own u32 length n goes out as u32 n and its n bytes.
std::string SizedBlock(const uint8_t *block)
{
    std::string s;
    if (!block)
        return s;
    const uint32_t n = rd32(block);
    PutU32(s, n);
    s.append(reinterpret_cast<const char *>(block), n);
    return s;
}

// The widened copy of a block: zero-filled to size, its first u32 set to size.
std::vector<uint8_t> Widen(const uint8_t *block, uint32_t have, uint32_t size, bool set_size = true)
{
    std::vector<uint8_t> v(size > have ? size : have, 0);
    std::memcpy(v.data(), block, have);
    if (set_size && v.size() >= 4)
        wr32(v.data(), size);
    return v;
}

} // namespace

std::string BuildListPayload(const uint8_t *block, const uint8_t *items, uint32_t count)
{
    if (!block && !(items && count))
        return {};
    std::string body = block ? SizedBlock(block) : std::string();
    if (!block)
        PutU32(body, 4);
    if (items && count) {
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

std::string BuildQueryQ1(const uint8_t *R)
{
    std::string q(reinterpret_cast<const char *>(R + 4), 136);
    q[56] = char(R[168]);
    std::memcpy(&q[60], R + 184, 4);
    return q;
}

std::string BuildQueryQ2(const uint8_t *R)
{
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

std::string BuildQueryQ3(const uint8_t *R)
{
    std::string q(136, '\0');
    std::memcpy(&q[0], R, 4);
    std::memcpy(&q[4], R + 88, 8);
    std::memcpy(&q[12], R + 96, 8);
    std::memcpy(&q[20], R + 4, 4);
    q[56] = char(R[8]);
    q[57] = char(R[15]);
    std::memcpy(&q[58], R + 140, 2);
    std::memcpy(&q[60], R + 136, 4);
    std::memcpy(&q[64], R + 16, 72);
    return q;
}

bool BuildModeRequest(const uint8_t *R, int mode, uint16_t caller_sub, mode_request &out)
{
    using k = conn_media::request_kind;
    out = mode_request{};
    if (mode < 1 || mode > 23 || (!R && mode != 1))
        return false;
    auto u16at = [R](size_t at) { return rd16(R + at); };
    auto u32at = [R](size_t at) { return rd32(R + at); };
    switch (mode) {
    case 1:
        out.payload = R ? Bytes(R, 44) : std::string();
        out.sub = caller_sub;
        out.timeout_ms = 25000;
        break;
    case 2:
        out.payload = SizedBlock(Ptr(R, 8));
        out.sub = u16at(4);
        out.kind = k::no_reply;
        break;
    case 3:
        out.payload = Bytes(Ptr(R, 8), u32at(16));
        out.sub = u16at(4);
        out.timeout_ms = int(u32at(36));
        break;
    case 4:
        out.sub = u16at(0);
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
        out.payload = SizedBlock(Ptr(R, 8));
        out.sub = u16at(0);
        out.timeout_ms = int(u32at(mode == 6 ? 56 : 48));
        break;
    case 8:
        out.payload = Bytes(Ptr(R, 8), u32at(24));
        out.sub = uint16_t(u32at(4));
        out.timeout_ms = 30000;
        break;
    case 9:
        out.payload = Bytes(R + 4, 136);
        out.sub = u16at(0);
        out.timeout_ms = 25000;
        break;
    case 10:
    case 11:
    case 13:
        out.payload = BuildQueryQ1(R);
        out.sub = u16at(0);
        out.timeout_ms = 25000;
        if (mode == 13)
            out.kind = k::subscription;
        break;
    case 14:
        out.payload = BuildListPayload(Ptr(R, 8), Ptr(R, 16), u32at(24));
        out.sub = u16at(0);
        out.timeout_ms = int(u32at(28));
        break;
    case 15:
        out.payload = u32at(36) ? BuildListPayload(Ptr(R, 8), Ptr(R, 24), u32at(32)) : Bytes(Ptr(R, 8), u32at(16));
        out.sub = uint16_t(u32at(4));
        out.timeout_ms = 25000;
        break;
    case 16:
    case 17:
    case 18:
    case 19:
        out.payload = Bytes(Ptr(R, 8), u32at(16));
        out.sub = 0;
        out.timeout_ms = mode == 16 ? 30000 : 25000;
        if (mode >= 18)
            out.kind = k::subscription;
        break;
    case 20:
    case 22:
        out.payload = BuildQueryQ2(R);
        out.sub = 102;
        out.timeout_ms = 25000;
        if (mode == 22)
            out.kind = k::subscription;
        break;
    case 21:
    case 23:
        out.payload = BuildQueryQ3(R);
        out.sub = u16at(140) ? 106 : 101;
        out.timeout_ms = 25000;
        if (mode == 23)
            out.kind = k::subscription;
        break;
    }
    if (out.kind == k::subscription)
        out.timeout_ms = 0;
    return true;
}

uint32_t DeliverFixedList(const uint8_t *data, size_t len, uint32_t fixed, const item_cb &cb)
{
    if (!cb)
        return 1;
    if (len >= 4) {
        const uint32_t stride = rd32(data);
        if (stride == 0)
            return 0;
        const size_t count = len / stride;
        std::vector<uint8_t> item(fixed > stride ? fixed : stride);
        for (size_t i = 0; i < count; ++i) {
            std::memset(item.data(), 0, item.size());
            std::memcpy(item.data(), data + i * stride, stride);
            wr32(item.data(), fixed);
            cb(item.data(), stride);
        }
    }
    cb(nullptr, 0);
    return 1;
}

uint32_t UnpackParamReply(const uint8_t *payload, size_t len, uint32_t param_size, const block_cb &param_cb,
                          uint32_t item_size, const block_cb &item_cb, uint16_t sub)
{
    if (!payload || len < 8)
        return 0;
    const uint32_t c = rd32(payload);
    if (c == 0 || uint64_t(c) + 4 != len)
        return 0;
    const uint32_t blen = rd32(payload + 4);
    if (blen < 4 || uint64_t(blen) + 4 > len)
        return 0;
    const uint8_t *block = payload + 4;
    if (param_cb) {
        auto v = Widen(block, blen, param_size, sub != 524);
        param_cb(v.data(), uint32_t(v.size()));
    }
    size_t pos = 4 + size_t(blen);
    if (pos < len && item_cb) {
        if (len - pos < 4)
            return 0;
        const uint32_t list_len = rd32(payload + pos);
        pos += 4;
        if (list_len > len - pos)
            return 0;
        const size_t end = pos + list_len;
        while (pos < end) {
            if (end - pos < 8)
                return 0;
            const uint32_t stride = rd32(payload + pos);
            const uint32_t size = rd32(payload + pos + 4);
            // An element that overruns its stride or the list fails the reply.
            if (stride == 0 || size < 4 || size > stride || stride > end - pos - 4)
                return 0;
            auto v = Widen(payload + pos + 4, size, item_size, sub != 524);
            item_cb(v.data(), uint32_t(v.size()));
            pos += 4 + size_t(stride);
        }
    }
    return 1;
}

uint32_t UnpackParamReplyList(const uint8_t *payload, size_t len, uint8_t *out, size_t out_room,
                              uint32_t param_size, const block_cb &param_cb, uint32_t item_size,
                              const block_cb &item_cb)
{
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
        if (param_size < b || b < 4 || uint64_t(b) + 4 > len)
            return 0;
        first = 4;
        if (uint64_t(b) + 4 != len) {
            extra_at = 4 + size_t(b);
            extra_len = len - extra_at;
        }
    } else if (len % b != 0) {
        return 0;
    }
    if (out || param_cb) {
        const uint32_t have = uint32_t(std::min<size_t>(b, len - first));
        auto v = Widen(payload + first, have, param_size);
        if (out) {
            // Never more than the caller's buffer holds.
            const size_t n = std::min(v.size(), out_room);
            std::memcpy(out, v.data(), n);
            if (extra_len && out_room > n) {
                const size_t m = std::min(extra_len, out_room - n);
                std::memcpy(out + n, payload + extra_at, m);
            }
        } else {
            param_cb(v.data(), uint32_t(v.size()));
        }
    }
    if (item_cb) {
        size_t pos = first;
        while (pos + 4 <= len) {
            const uint32_t size = rd32(payload + pos);
            if (size == 0 || size > len - pos)
                return 0;
            auto v = Widen(payload + pos, size, item_size);
            item_cb(v.data(), uint32_t(v.size()));
            pos += size;
            if (out && extra_len && pos >= extra_at)
                break;
        }
    }
    return 1;
}

} // namespace zvnet

namespace zvnet {

void SendModeRequest(conn_media &session, std::promise<uint32_t> result, uint8_t *R, uint16_t main, int mode,
                     uint16_t sub, conn_media::reply_handler handler)
{
    mode_request m;
    if (!BuildModeRequest(R, mode, sub, m)) {
        result.set_value(0);
        return;
    }
    if (mode == 1 && R) {
        handler = [R](const MediaMsgHead *h, const uint8_t *p) -> uint32_t {
            if (h && p && h->sub == 52)
                std::memcpy(R + 4, p, std::min<uint32_t>(h->size, 32));
            return 1;
        };
    } else if (mode == 3) {
        uint8_t *answer = const_cast<uint8_t *>(Ptr(R, 24));
        const uint32_t room = rd32(R + 32);
        handler = [answer, room](const MediaMsgHead *h, const uint8_t *p) -> uint32_t {
            if (h && p && answer)
                std::memcpy(answer, p, std::min(h->size, room));
            return 1;
        };
    }
    const bool keep_flag = (mode == 18 || mode == 19) && R[40] != 0;
    const bool keep = main == 309 || main == 331 || main == 374 || (main == 429 && !keep_flag);
    session.send_request(std::move(result), main, m.sub, std::move(m.payload), m.kind, m.timeout_ms,
                         std::move(handler), keep);
}

} // namespace zvnet
