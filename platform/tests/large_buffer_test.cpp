#include "platform/large_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr size_t kMiB = size_t(1) << 20;

bool hugePagesOnRequest() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(in, line);
    return line.find("[always]") != std::string::npos || line.find("[madvise]") != std::string::npos;
}

TEST(LargeBuffer, EveryByteIsZeroedAndWritableWhateverTheSize) {
    for (size_t bytes :
         {size_t(1), size_t(4096), kMiB - 1, kMiB, 2 * kMiB, 2 * kMiB + 1, size_t(1280 * 720 * 4 + 7)}) {
        SCOPED_TRACE(bytes);
        platform::LargeBuffer b(bytes);
        ASSERT_EQ(b.size(), bytes);
        ASSERT_NE(b.data(), nullptr);
        EXPECT_TRUE(std::all_of(b.data(), b.data() + bytes, [](uint8_t v) { return v == 0; }));
        std::fill(b.data(), b.data() + bytes, uint8_t(0xA5));
        EXPECT_EQ(b.mapped(), bytes >= kMiB);
        if (b.mapped()) { // aligned, so that huge pages can back it from its first byte
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % (2 * kMiB), 0u);
        }
    }
    EXPECT_TRUE(platform::LargeBuffer(0).empty());
}

TEST(LargeBuffer, MovesHandTheBlockOverOnce) {
    platform::LargeBuffer a(3 * kMiB);
    uint8_t *block = a.data();
    block[3 * kMiB - 1] = 7;
    platform::LargeBuffer b(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(b.data(), block);
    platform::LargeBuffer c(100);
    c = std::move(b); // c's small block is freed, the large one changes hands
    EXPECT_EQ(c.data(), block);
    EXPECT_EQ(c.data()[3 * kMiB - 1], 7);
}

// Whether the mapping that holds the address carries the huge-page advice (smaps' "hg").
bool advisedHuge(const void *at) {
    std::ifstream in("/proc/self/smaps");
    const auto address = reinterpret_cast<uintptr_t>(at);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2)
            inside = address >= from && address < to;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return (line + " ").find(" hg ") != std::string::npos;
    }
    return false;
}

// The point of the block: a surface's worth of memory asks for huge pages, so that the
// kernel, where it has them, faults it in a few steps rather than one per 4 KiB page.
TEST(LargeBuffer, LargeBlocksAskForHugePagesSmallOnesStayOnTheHeap) {
    if (!hugePagesOnRequest())
        GTEST_SKIP() << "transparent huge pages are off on this machine";
    platform::LargeBuffer large(16 * kMiB), small(64 * 1024);
    EXPECT_TRUE(advisedHuge(large.data()));
    EXPECT_TRUE(advisedHuge(large.data() + 16 * kMiB - 1));
    EXPECT_FALSE(advisedHuge(small.data()));
}

} // namespace
