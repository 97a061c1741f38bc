#include "core/util/qdtools.h"
#include "core/util/settings.h"
#include "resident_size.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using QDTools::CMyReadWriteMutex;
using QDTools::CReadWriteMutexLock;

TEST(ReadWriteMutex, ReadersShareAndTheLastUnlockFromAnotherThreadLetsTheWriterIn) {
    CMyReadWriteMutex m;
    m.LockRead(false); // first reader, on this thread
    std::atomic<bool> secondIn{false};
    std::thread second([&] {
        m.LockRead(false);
        secondIn = true;
    });
    second.join();
    EXPECT_TRUE(secondIn); // both readers are in at once

    std::atomic<bool> written{false};
    std::thread writer([&] {
        m.LockWrite();
        written = true;
        m.UnlockWrite();
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(written);
    m.UnlockRead(); // the first reader leaves; one is still in
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(written);
    // The last reader leaves from a thread that never took the writer lock.
    std::thread last([&] { m.UnlockRead(); });
    last.join();
    writer.join();
    EXPECT_TRUE(written);
}

TEST(ReadWriteMutex, WriteLockNestsOnItsThreadAndKeepsOthersOutUntilTheLastUnlock) {
    CMyReadWriteMutex m;
    m.LockWrite();
    m.LockWrite();
    std::atomic<int> stage{0};
    std::thread other([&] {
        m.LockRead(false);
        stage = 1;
        m.UnlockRead();
    });
    m.UnlockWrite();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(stage.load(), 0);
    m.UnlockWrite();
    other.join();
    EXPECT_EQ(stage.load(), 1);
}

TEST(ReadWriteMutex, ScopedLockUnlocksEarlyAndRelocksInItsMode) {
    CMyReadWriteMutex m;
    {
        CReadWriteMutexLock lock(m, true);
        EXPECT_TRUE(lock.IsLocked());
        lock.Unlock();
        EXPECT_FALSE(lock.IsLocked());
        std::thread([&] { CReadWriteMutexLock inner(m, true); }).join(); // free while unlocked
        lock.Relock();
        EXPECT_TRUE(lock.IsLocked());
    }
    CReadWriteMutexLock later(m, false, false);
    EXPECT_FALSE(later.IsLocked());
    later.Lock(false);
    std::thread([&] { CReadWriteMutexLock reader(m, false); }).join(); // readers share
}

TEST(AutoBuffer, MakersCopyAttachAndRefuseEmptySizes) {
    EXPECT_EQ(MakeAutoBuffer(0, "x", true), nullptr);
    EXPECT_EQ(MakeAutoBuffer(-5, "x", true), nullptr);
    EXPECT_EQ(MakeEmptyAutoBuffer(0), nullptr);

    CAutoBuffer *copy = MakeAutoBuffer(3, "abcdef", true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetSize(), 3);
    EXPECT_EQ(std::memcmp(copy->GetData(), "abc\0", 4), 0); // and a zero after them
    EXPECT_EQ(copy->RefCount(), 0);

    CAutoBuffer *empty = MakeEmptyAutoBuffer(16);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetSize(), 16);
    EXPECT_EQ(empty->GetCapacity(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(empty->GetData()[i], 0);

    char *owned = new char[4]{'w', 'x', 'y', 'z'};
    CAutoBuffer *attached = MakeAutoBuffer(4, owned, false);
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->GetData(), owned);

    for (CAutoBuffer *b : {copy, empty, attached}) {
        b->AddRef();
        ReleaseAutoBuffer(b);
    }
}

// Counts its deletions, to see a buffer go exactly once.
struct Counted : CAutoBuffer {
    static int deleted;
    ~Counted() override { ++deleted; }
};
int Counted::deleted = 0;

// Large blocks are mapped on their own: zeroed, taking memory only where written,
// and given back to the system when freed, not kept by the heap.
TEST(ZeroedBytes, LargeBlocksTakeMemoryOnlyWhereWrittenAndGiveItBack) {
    for (size_t bytes :
         {size_t(0), size_t(1), QDTools::kMappedFrom - 1, QDTools::kMappedFrom, size_t(5) << 20}) {
        SCOPED_TRACE(bytes);
        QDTools::ZeroedBytes b = QDTools::MakeZeroedBytes(bytes);
        ASSERT_TRUE(b);
        EXPECT_EQ(b.get_deleter().mapped, bytes >= QDTools::kMappedFrom ? bytes : 0u);
        for (size_t i = 0; i < bytes; i += 997)
            ASSERT_EQ(b[i], 0);
        if (bytes)
            std::memset(b.get(), 0x5A, bytes);
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) // their shadow memory counts too
    constexpr size_t kBlock = size_t(64) << 20;
    const long before = optrinettest::ResidentKb();
    {
        QDTools::ZeroedBytes b = QDTools::MakeZeroedBytes(kBlock);
        ASSERT_TRUE(b);
        EXPECT_LT(optrinettest::ResidentKb(), before + 4096) << "untouched pages take nothing";
        std::memset(b.get(), 1, kBlock / 2);
        EXPECT_GT(optrinettest::ResidentKb(), before + 30 * 1024);
    }
    EXPECT_LT(optrinettest::ResidentKb(), before + 4096) << "a freed block is given back";
#endif
    // A buffer of a connection's receive size is such a block too.
    CAutoBuffer *big = MakeEmptyAutoBuffer(int32_t(QDTools::kMappedFrom) * 4);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->GetData()[big->GetSize() - 1], 0);
    big->AddRef();
    ReleaseAutoBuffer(big);
}

TEST(AutoBuffer, TheLastOfManyHoldersDeletesItOnce) {
    auto *b = new Counted;
    ASSERT_TRUE(b->Allocate(8));
    b->AddRef();
    std::vector<std::thread> holders;
    for (int i = 0; i < 8; ++i) {
        b->AddRef();
        holders.emplace_back([b] { ReleaseAutoBuffer(b); });
    }
    for (auto &t : holders)
        t.join();
    EXPECT_EQ(Counted::deleted, 0);
    ReleaseAutoBuffer(b);
    EXPECT_EQ(Counted::deleted, 1);
}

TEST(RefCounts, TakingAReferenceNeverRevivesACountAtZero) {
    std::atomic<int32_t> count{1};
    EXPECT_EQ(AtomicIncrementUnlessDead(&count), 2);
    EXPECT_EQ(AtomicDecrement(&count), 1);
    EXPECT_EQ(AtomicDecrement(&count), 0);
    EXPECT_EQ(AtomicIncrementUnlessDead(&count), 0);
    EXPECT_EQ(count.load(), 0); // refused without even a passing 1

    // Takers racing on a dead object: with "increment, undo if 1 or less" a second
    // taker could see 2 in between and keep a reference to a freed object.
    std::atomic<int32_t> dead{0};
    std::atomic<int> revived{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> takers;
    for (int i = 0; i < 4; ++i) {
        takers.emplace_back([&] {
            while (!go) {
            }
            for (int k = 0; k < 20000; ++k)
                revived += AtomicIncrementUnlessDead(&dead) > 0;
        });
    }
    go = true;
    for (auto &t : takers)
        t.join();
    EXPECT_EQ(revived.load(), 0);
    EXPECT_EQ(dead.load(), 0);
    std::atomic<int32_t> plain{5};
    EXPECT_EQ(AtomicIncrement(&plain), 6);
}

TEST(Bits, SetAndTestAcrossBytes) {
    uint8_t bytes[4] = {};
    for (uint32_t n : {0u, 7u, 8u, 13u, 31u})
        SetBit(bytes, n);
    EXPECT_EQ(bytes[0], 0x81);
    EXPECT_EQ(bytes[1], 0x21);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0x80);
    for (uint32_t n = 0; n < 32; ++n)
        EXPECT_EQ(TestBit(bytes, n), n == 0 || n == 7 || n == 8 || n == 13 || n == 31) << n;
}

TEST(Tick, DifferencesHoldAcrossTheWrap) {
    EXPECT_EQ(TickSince(0xFFFFFFF0u, 0x10u), 0x20u);
    OptrinetSettings().tickOffsetMs = 0;
    const uint32_t base = GetTick();
    OptrinetSettings().tickOffsetMs = 0xFFFFFFFFu - base; // the next millisecond wraps
    std::this_thread::sleep_for(5ms);
    const uint32_t after = GetTick();
    EXPECT_LT(after, 1000u);
    EXPECT_GE(TickSince(0xFFFFFFFFu, after), 1u);
    OptrinetSettings().Reset();
}

} // namespace
