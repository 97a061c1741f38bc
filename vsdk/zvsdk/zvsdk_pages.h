#pragma once
// Parameter pages of a ZV device as the backend holds them during one call: the
// head and the elements a query delivered, copied at their declared sizes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vsdk {
namespace zv {

// Page codes and record sizes.
constexpr uint32_t kPageSystemInfo = 502;     // self-sized, 700 bytes
constexpr uint32_t kPageDisks = 503;          // head 912, 48-byte disks
constexpr uint32_t kPageUsers = 505;          // head 48, 272-byte users
constexpr uint32_t kPageMotion = 516;         // 440-byte channel records
constexpr uint32_t kPageRecordConfig = 519;   // head 8, 116-byte channel records
constexpr uint32_t kPageRecordSchedule = 520; // 2268-byte channel records
constexpr uint32_t kPageImageOptions = 587;   // 104-byte channel records

constexpr size_t kSystemInfoSize = 700;
constexpr size_t kDevInfoSize = 1232;
constexpr size_t kUserHeadSize = 48;
constexpr size_t kUserEntrySize = 272;
constexpr size_t kMotionRecordSize = 440;
constexpr size_t kRecordConfigHeadSize = 8;
constexpr size_t kRecordConfigSize = 116;
constexpr size_t kScheduleRecordSize = 2268;
constexpr size_t kImageOptionsSize = 104;
constexpr size_t kDiskHeadSize = 912;
constexpr size_t kDiskHeadCopied = 904; // what the head callback keeps of the head
constexpr size_t kDiskEntrySize = 48;

// The 36-byte request of a per-channel page: its own size, then every channel selected.
std::array<uint8_t, 36> allChannelsRequest();

// What one callback query collected: a copy of the head (when the page has one)
// and of every element, in the device's order (element i is channel i).
struct ZvPageCollection {
    ZvPageCollection(size_t headSize, size_t elementSize) : headSize(headSize), elementSize(elementSize) {}
    const size_t headSize;
    const size_t elementSize;
    std::vector<uint8_t> head;
    std::vector<std::vector<uint8_t>> elements;

    // ZVNet's head and element callbacks; user is the collection.
    static void headCallback(const void *block, void *user);
    static void elementCallback(const void *block, void *user);
};

// The disk page (503) as its callbacks leave it: the head copy, then the disks.
struct ZvDiskCollection {
    std::array<uint8_t, kDiskHeadSize> head{};
    std::vector<std::array<uint8_t, kDiskEntrySize>> disks;
};

// Little-endian field access on page bytes.
inline uint32_t readU32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void writeU32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint64_t readU64(const uint8_t *p) {
    return uint64_t(readU32(p)) | uint64_t(readU32(p + 4)) << 32;
}

} // namespace zv
} // namespace vsdk
