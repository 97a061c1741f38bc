/*
 * Keeps the record lists of searches by channel and finds their items again by hash. A received
 * list is copied into a flat buffer of one item form, and each item's hash, taken together with
 * address text, channel and port, maps to its offset. Lookups and range sums read that buffer and
 * come back empty when the other form is stored. The identity has to be set before a channel's
 * first list, because its store is made then and takes the identity over.
 */
#include "device/record_info_table.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace zvwrapper {

namespace {

// "ZVFm" read as a little-endian word.
constexpr uint32_t kKeySeed = uint32_t('Z') | uint32_t('V') << 8 | uint32_t('F') << 16 | uint32_t('m') << 24;
constexpr size_t kKeyTextWidth = 64;

uint32_t rotl(uint32_t x, int r) {
    // r has to be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
    // value.
    return (x << r) | (x >> (32 - r));
}

uint32_t word_at(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int64_t seconds_of(const uint8_t *t) {
    // The year takes the first two bytes, low byte first: E8 07 gives 2024. The eighth byte is not
    // read.
    return datetime_to_seconds(t[0] | t[1] << 8, t[2], t[3], t[4], t[5], t[6]);
}
int64_t seconds_of(const record_time &t) {
    return datetime_to_seconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

void fill_key(uint8_t *key, size_t slot, const std::string &text, int channel, int port) {
    // A block is item, 64 text bytes, channel, port: 28 + 72 = 100 or 48 + 72 = 120. At most 63
    // bytes of text are copied, so the last text byte keeps the block's initial zero.
    std::memcpy(key + slot, text.data(), std::min(text.size(), kKeyTextWidth - 1));
    std::memcpy(key + slot + kKeyTextWidth, &channel, 4);
    std::memcpy(key + slot + kKeyTextWidth + 4, &port, 4);
}

} // namespace

uint32_t murmur3_x86_32(const void *data, size_t length, uint32_t seed) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    const uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593;
    uint32_t h = seed;
    const size_t blocks = length / 4;
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k = word_at(p + 4 * i);
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
        h = rotl(h, 13);
        h = h * 5 + 0xe6546b64;
    }
    const uint8_t *tail = p + 4 * blocks;
    uint32_t k = 0;
    switch (length & 3) {
    case 3:
        k ^= uint32_t(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k ^= uint32_t(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
    }
    h ^= uint32_t(length);
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

int64_t datetime_to_seconds(int year, int month, int day, int hour, int minute, int second) {
    int64_t y = year, m = month;
    // Counting the year from March puts the leap day last, so the month term needs no leap test.
    // 1970-01-01 becomes month 11 of 1969: 477 leap days + 336 + 1 + 718685 - 719499 = 0.
    if (m <= 2) {
        m += 10;
        y -= 1;
    } else {
        m -= 2;
    }
    const int64_t days = y / 4 - y / 100 + y / 400 + 367 * m / 12 + day + y * 365 - 719499;
    return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

bool read_record_time(const std::string &text, record_time &out) {
    int v[6];
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
        return false;
    // out is written only once all six numbers are read, so a failed read leaves it unchanged.
    out = record_time{
        uint16_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3]), uint8_t(v[4]), uint8_t(v[5]), 0};
    return true;
}

int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return days[month - 1];
}

record_info::record_info(const std::string &key_text, int port, int channel)
    : key_text_(key_text.substr(0, kKeyTextWidth - 1)), port_(port), channel_(channel) {
    fill_key(key_.data(), kRecordItemSize, key_text_, channel, port);
    fill_key(key_ex_.data(), kRecordItemExSize, key_text_, channel, port);
}

uint32_t record_info::key_id(const uint8_t *item, size_t size) {
    uint8_t *key = size == kRecordItemExSize ? key_ex_.data() : key_.data();
    // The item goes into the front of the shared key block, so two calls at once would hash a
    // mixture. No lock is taken here; store calls it with the lock held.
    std::memcpy(key, item, size);
    return murmur3_x86_32(key, size == kRecordItemExSize ? key_ex_.size() : key_.size(), kKeySeed);
}

void record_info::clear_locked(bool reset_identity) {
    if (item_count_ != 0 || form_ != 0) {
        std::vector<uint8_t>().swap(items_);
        ids_.clear();
        form_ = 0;
        item_count_ = 0;
        stream_type_ = 0;
    }
    if (reset_identity) {
        // The channel stays: a lookup after the next login still names this channel.
        key_text_.clear();
        port_ = 0;
    }
}

void record_info::clear(bool reset_identity) {
    std::lock_guard<std::mutex> l(lock_);
    clear_locked(reset_identity);
}

bool record_info::store(size_t form, int stream_type, const void *items, int count,
                        std::vector<uint32_t> &ids) {
    std::lock_guard<std::mutex> l(lock_);
    // The old list goes before the input is looked at, so a null or empty list succeeds and leaves
    // the store empty.
    clear_locked(false);
    ids.clear();
    if (!items || count <= 0)
        return true;
    const uint8_t *in = static_cast<const uint8_t *>(items);
    const uint32_t stride = word_at(in);
    // A first size word below 4 gives no walk at all: the answer counts as empty.
    if (stride < 4)
        return true;
    try {
        items_.assign(size_t(count) * form, 0);
        ids.reserve(size_t(count));
    } catch (const std::bad_alloc &) {
        // form_ is still 0 from the clear above, so lookups after this miss.
        items_.clear();
        return false;
    }
    if (stride == form) {
        std::memcpy(items_.data(), in, items_.size());
    } else {
        // A shorter item stays zero-filled behind what it brought.
        for (int i = 0; i < count; ++i) {
            uint8_t *slot = items_.data() + size_t(i) * form;
            std::memcpy(slot, in + size_t(i) * stride, std::min<size_t>(stride, form));
            const uint32_t size = uint32_t(form);
            std::memcpy(slot, &size, 4);
        }
    }
    // Each item adds an entry to ids, repeats included, so position i there names item i of the
    // list.
    for (int i = 0; i < count; ++i) {
        const size_t at = size_t(i) * form;
        const uint32_t id = key_id(items_.data() + at, form);
        ids_.emplace(id, at); // the first item of an identifier stays
        ids.push_back(id);
    }
    form_ = form;
    stream_type_ = stream_type;
    item_count_ = count;
    return true;
}

bool record_info::store_items(int stream_type, const void *items, int count, std::vector<uint32_t> &ids) {
    return store(kRecordItemSize, stream_type, items, count, ids);
}
bool record_info::store_items_ex(int stream_type, const void *items, int count, std::vector<uint32_t> &ids) {
    return store(kRecordItemExSize, stream_type, items, count, ids);
}

template <class Found> bool record_info::find(size_t form, uint32_t id, Found &out) {
    // Zeroed first, so a miss hands back zeros rather than old contents.
    std::memset(&out, 0, sizeof out);
    std::lock_guard<std::mutex> l(lock_);
    if (form_ != form)
        return false;
    auto it = ids_.find(id);
    if (it == ids_.end())
        return false;
    out.channel = channel_;
    out.stream_type = stream_type_;
    std::memcpy(out.item, items_.data() + it->second, form);
    return true;
}

bool record_info::find_item(uint32_t id, found_record &out) {
    return find(kRecordItemSize, id, out);
}
bool record_info::find_item_ex(uint32_t id, found_record_ex &out) {
    return find(kRecordItemExSize, id, out);
}

void record_info::find_items_ex(std::vector<uint32_t> &ids, std::vector<found_record_ex> &items) {
    std::lock_guard<std::mutex> l(lock_);
    std::vector<uint32_t> kept;
    for (uint32_t id : ids) {
        auto it = form_ == kRecordItemExSize ? ids_.find(id) : ids_.end();
        if (it == ids_.end())
            continue;
        kept.push_back(id);
        found_record_ex r{};
        r.channel = channel_;
        r.stream_type = stream_type_;
        std::memcpy(r.item, items_.data() + it->second, kRecordItemExSize);
        items.push_back(r);
    }
    // ids shrinks to those found, in their order. items is appended to, so the two line up only if
    // it came in empty.
    ids.swap(kept);
}

int64_t record_info::range(size_t form, const record_time &begin, const record_time &end) {
    std::lock_guard<std::mutex> l(lock_);
    if (form_ != form)
        return 0;
    const int64_t B = seconds_of(begin), E = seconds_of(end);
    int64_t sum = 0;
    for (int i = 0; i < item_count_; ++i) {
        const uint8_t *item = items_.data() + size_t(i) * form;
        // Both forms share these offsets: begin at 4, end at 12, file size at 24.
        const int64_t b = seconds_of(item + 4), e = seconds_of(item + 12);
        const uint32_t size = word_at(item + 24);
        // An item that only touches the range at one second passes this test and, unless it has no
        // length, adds 0.
        if (E < b || e < B)
            continue;
        // An item of no length that lies in the range counts whole.
        if ((B < b && e < E) || e == b) {
            sum += size;
            continue;
        }
        // What is left reaches or crosses a range bound, so it counts by its share of time. An
        // item from 10:00 to 10:10 of size 6000 against 10:05 to 11:00 overlaps 300 of 600 seconds
        // and adds 3000. The e == b test above keeps the division from meeting zero.
        int64_t overlap;
        if (B >= b && E >= e)
            overlap = e - B;
        else if (b >= B && e >= E)
            overlap = E - b;
        else
            overlap = E - B;
        sum += int64_t(float(overlap) / float(e - b) * float(size));
    }
    return sum;
}

int64_t record_info::range_bytes(const record_time &begin, const record_time &end) {
    return range(kRecordItemSize, begin, end);
}
int64_t record_info::range_bytes_ex(const record_time &begin, const record_time &end) {
    return range(kRecordItemExSize, begin, end);
}

void record_info_table::clear() {
    // The table's lock is taken before each store's. The other methods let go of it before they
    // call a store, so no path takes the two in reverse.
    std::lock_guard<std::mutex> l(lock_);
    for (auto &r : channels_)
        if (r)
            r->clear(true);
    address_.clear();
    port_ = 0;
}

record_info *record_info_table::existing(int channel) {
    if (channel < 0 || channel >= kRecordChannels)
        return nullptr;
    std::lock_guard<std::mutex> l(lock_);
    // The pointer stays good after the lock is released: a slot is filled once and is not emptied
    // while the table lives.
    return channels_[size_t(channel)].get();
}

record_info *record_info_table::made(int channel) {
    if (channel < 0 || channel >= kRecordChannels)
        return nullptr;
    std::lock_guard<std::mutex> l(lock_);
    auto &slot = channels_[size_t(channel)];
    if (!slot)
        slot = std::make_unique<record_info>(address_, port_, channel);
    return slot.get();
}

bool record_info_table::store_items(int channel, int stream_type, const void *items, int count,
                                    std::vector<uint32_t> &ids) {
    record_info *r = made(channel);
    return r && r->store_items(stream_type, items, count, ids);
}
bool record_info_table::store_items_ex(int channel, int stream_type, const void *items, int count,
                                       std::vector<uint32_t> &ids) {
    record_info *r = made(channel);
    return r && r->store_items_ex(stream_type, items, count, ids);
}
bool record_info_table::find_item(int channel, uint32_t id, found_record &out) {
    // Needed here as well: without a store, the lookup that zeroes out is not reached.
    std::memset(&out, 0, sizeof out);
    record_info *r = existing(channel);
    return r && r->find_item(id, out);
}
bool record_info_table::find_item_ex(int channel, uint32_t id, found_record_ex &out) {
    std::memset(&out, 0, sizeof out);
    record_info *r = existing(channel);
    return r && r->find_item_ex(id, out);
}
bool record_info_table::find_items_ex(int channel, std::vector<uint32_t> &ids,
                                      std::vector<found_record_ex> &items) {
    // False means only that the channel has no store, with both lists untouched. With a store the
    // answer is true even if nothing was found, and ids is then empty.
    record_info *r = existing(channel);
    if (!r)
        return false;
    r->find_items_ex(ids, items);
    return true;
}
int64_t record_info_table::range_bytes(int channel, const record_time &begin, const record_time &end) {
    record_info *r = existing(channel);
    return r ? r->range_bytes(begin, end) : 0;
}
int64_t record_info_table::range_bytes_ex(int channel, const record_time &begin, const record_time &end) {
    record_info *r = existing(channel);
    return r ? r->range_bytes_ex(begin, end) : 0;
}

} // namespace zvwrapper
