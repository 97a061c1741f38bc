#pragma once
// The device's record store: the identity of the last login, and per channel the record
// files of its latest day search under their 32-bit identifiers, which callers hand back
// to name a file for a download or a thumbnail.
#include "ZVNet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zvwrapper {

constexpr size_t kRecordItemSize = 28;   // begin, end, record type, file size
constexpr size_t kRecordItemExSize = 48; // plus record id, disk event id, dst flag
constexpr int kRecordChannels = 256;

// The 8-byte date-time of ZVNet's records.
using record_time = ZVNetDateTime;
static_assert(sizeof(record_time) == 8, "date-time layout");
// "%d-%d-%d %d:%d:%d", the year to 16 bits and the rest to 8; false with fewer than six numbers.
bool read_record_time(const std::string &text, record_time &out);

// MurmurHash3, x86 32-bit variant.
uint32_t murmur3_x86_32(const void *data, size_t length, uint32_t seed);
// Seconds since 1970-01-01 00:00:00 on the recorder's clock, without a time zone.
int64_t datetime_to_seconds(int year, int month, int day, int hour, int minute, int second);
// 0 for a month outside 1-12.
int days_in_month(int year, int month);

// A lookup answer: int32 channel, int32 stream type, then the stored item.
struct found_record {
    int32_t channel;
    int32_t stream_type;
    uint8_t item[kRecordItemSize];
};
struct found_record_ex {
    int32_t channel;
    int32_t stream_type;
    uint8_t item[kRecordItemExSize];
};
static_assert(sizeof(found_record) == 36 && sizeof(found_record_ex) == 56, "lookup layouts");

// The store of one channel. Its key blocks are filled once, when it is made: the
// identifiers of a channel keep the address and port of that login.
class record_info {
public:
    record_info(const std::string &key_text, int port, int channel);

    // Replaces the store's items with the received list (stride = the first item's size
    // word) and answers their identifiers in order; false when memory runs out.
    bool store_items(int stream_type, const void *items, int count, std::vector<uint32_t> &ids);
    bool store_items_ex(int stream_type, const void *items, int count, std::vector<uint32_t> &ids);
    bool find_item(uint32_t id, found_record &out);
    bool find_item_ex(uint32_t id, found_record_ex &out);
    void find_items_ex(std::vector<uint32_t> &ids, std::vector<found_record_ex> &items);
    int64_t range_bytes(const record_time &begin, const record_time &end);
    int64_t range_bytes_ex(const record_time &begin, const record_time &end);
    void clear(bool reset_identity);
    // The identifier of one item of the form's size.
    uint32_t key_id(const uint8_t *item, size_t size);

private:
    bool store(size_t form, int stream_type, const void *items, int count, std::vector<uint32_t> &ids);
    int64_t range(size_t form, const record_time &begin, const record_time &end);
    template <class Found> bool find(size_t form, uint32_t id, Found &out);
    void clear_locked(bool reset_identity);

    std::mutex lock_;
    std::string key_text_;
    int port_;
    int channel_;
    int item_count_ = 0;
    int stream_type_ = 0;
    std::vector<uint8_t> items_; // of one form, the one the latest search stored
    size_t form_ = 0;
    std::map<uint32_t, size_t> ids_; // identifier -> offset of its first item
    std::array<uint8_t, 100> key_{};
    std::array<uint8_t, 120> key_ex_{};
};

class record_info_table {
public:
    void set_identity(const std::string &address, int port) {
        std::lock_guard<std::mutex> l(lock_);
        address_ = address;
        port_ = port;
    }
    // Forgets every channel's records and the identity; the stores themselves stay.
    void clear();
    std::string address() const {
        std::lock_guard<std::mutex> l(lock_);
        return address_;
    }
    int port() const {
        std::lock_guard<std::mutex> l(lock_);
        return port_;
    }

    // The store forms make the channel's store; every form answers false, null or 0 for a
    // channel outside 0-255, the lookups also for a channel without a store.
    bool store_items(int channel, int stream_type, const void *items, int count, std::vector<uint32_t> &ids);
    bool store_items_ex(int channel, int stream_type, const void *items, int count,
                        std::vector<uint32_t> &ids);
    bool find_item(int channel, uint32_t id, found_record &out);
    bool find_item_ex(int channel, uint32_t id, found_record_ex &out);
    bool find_items_ex(int channel, std::vector<uint32_t> &ids, std::vector<found_record_ex> &items);
    int64_t range_bytes(int channel, const record_time &begin, const record_time &end);
    int64_t range_bytes_ex(int channel, const record_time &begin, const record_time &end);

private:
    record_info *existing(int channel);
    record_info *made(int channel);

    mutable std::mutex lock_; // the identity and the slots, not what a store holds
    std::string address_;
    int port_ = 0;
    std::array<std::unique_ptr<record_info>, kRecordChannels> channels_;
};

} // namespace zvwrapper
