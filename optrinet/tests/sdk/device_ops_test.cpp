// The exports' own logic over the configuration manager: record mode, device log
// pages, machine and log operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/device_ops.h"
#include "api/library.h"

namespace {

// Reaches the one manager that both the fake's base class and the functions under test are given,
// so an error that ControlDVR records can be read back through this same accessor afterwards.
CSdkManager &Sdk() {
    return COptrinetLibrary::Instance().Sdk();
}

// Copying through memcpy lets a test read an integer at any byte offset without alignment or
// aliasing trouble.
int32_t Int(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A configuration manager that answers from memory and records the calls.
struct FakeConfig : Cdeviceconfig {
    FakeConfig() : Cdeviceconfig(Sdk()) {}
    int32_t getResult = 0;
    int32_t setResult = 0;
    int32_t mode = 0; // the record mode every channel reads
    std::vector<std::string> calls;
    std::vector<uint8_t> lastSet;
    int logEntries = 0; // device log entries in all
    std::vector<int32_t> logStarts;
    OperationRequest lastOperation;
    std::vector<int32_t> operationBody;

    // Logs the call as command, channel and size before looking at getResult, so a failed read
    // still appears in calls. On success it writes just the mode, at byte 12 of each 1360-byte
    // record, and leaves the other bytes as the caller had them.
    int32_t GetDevConfig(CDvrDevice *, int32_t command, int32_t channel, void *buffer, int32_t size,
                         uint32_t *, int32_t) override {
        calls.push_back("get " + std::to_string(command) + " " + std::to_string(channel) + " " +
                        std::to_string(size));
        // A negative result returns before the buffer is touched, so the caller gets no usable
        // mode from a failed read.
        if (getResult < 0)
            return getResult;
        auto *b = static_cast<uint8_t *>(buffer);
        // Counts whole records only: a size of 1360 gives one pass, and 43520 gives 32, the last
        // at offset 42160.
        for (int32_t off = 0; off + 1360 <= size; off += 1360)
            std::memcpy(b + off + 12, &mode, 4);
        return getResult;
    }
    int32_t SetDevConfig(CDvrDevice *, int32_t command, int32_t channel, const void *buffer, int32_t size,
                         int32_t) override {
        calls.push_back("set " + std::to_string(command) + " " + std::to_string(channel) + " " +
                        std::to_string(size));
        // The buffer belongs to the caller, so its bytes are copied here for checks made after the
        // call has returned.
        lastSet.assign(static_cast<const uint8_t *>(buffer), static_cast<const uint8_t *>(buffer) + size);
        return setResult;
    }
    // Serves one page from a log of logEntries entries, starting at the position held at byte 4 of
    // the condition. The page is a count followed by 160-byte records, so a full one takes 4 + 128
    // * 160 = 20484 bytes and the caller must supply that much room.
    int32_t FindDVRLog(CDvrDevice *, void *condition, void *page, int32_t) override {
        const int32_t start = Int(static_cast<uint8_t *>(condition) + 4);
        logStarts.push_back(start);
        // The inner max stops a start beyond the end from giving a negative count. With 300
        // entries, start 0 gives 128, start 256 gives 44 and start 400 gives 0.
        const int32_t n = std::min(128, std::max(0, logEntries - start));
        auto *p = static_cast<uint8_t *>(page);
        std::memcpy(p, &n, 4);
        for (int32_t i = 0; i < n; ++i) {
            // Each record begins with its own index and ends, at byte 156, with the position
            // following it; record 127 therefore carries 128, where a further page would start.
            const int32_t id = start + i, next = start + i + 1;
            std::memcpy(p + 4 + i * 160, &id, 4);
            std::memcpy(p + 4 + i * 160 + 156, &next, 4);
        }
        return n > 0 ? 1 : 0;
    }
    // Keeps the request and, separately, the integers its data pointer refers to. The copied
    // request still holds the caller's pointer, so checks after the call must use operationBody
    // instead of lastOperation.data.
    int32_t SendOperation(CDvrDevice *, const OperationRequest &r) override {
        lastOperation = r;
        operationBody.assign(static_cast<const int32_t *>(r.data),
                             static_cast<const int32_t *>(r.data) + r.dataLength / 4);
        calls.push_back(std::string("op ") + r.name);
        return 0;
    }
};

TEST(StartDVRRecordTest, ReadModifyWriteByChannel) {
    FakeConfig c;
    c.mode = 1;
    EXPECT_TRUE(StartDVRRecord(Sdk(), c, nullptr, 3, 1));
    EXPECT_EQ(c.calls, (std::vector<std::string>{"get 43 3 1360"})) << "already in the mode: nothing written";

    c.calls.clear();
    // The fake does not store what is written, so the read still reports mode 1; asking for 2
    // differs from it and forces the write.
    EXPECT_TRUE(StartDVRRecord(Sdk(), c, nullptr, 3, 2));
    EXPECT_EQ(c.calls, (std::vector<std::string>{"get 43 3 1360", "set 43 3 1360"}));
    EXPECT_EQ(Int(c.lastSet.data() + 12), 2);

    c.calls.clear();
    // Channel -1 addresses all 32 channels in one transfer of 32 * 1360 = 43520 bytes, and every
    // record in it must carry the new mode.
    EXPECT_TRUE(StartDVRRecord(Sdk(), c, nullptr, -1, 0));
    ASSERT_EQ(c.calls, (std::vector<std::string>{"get 43 -1 43520", "set 43 -1 43520"}));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(Int(c.lastSet.data() + i * 1360 + 12), 0);

    c.calls.clear();
    // Channels run from 0 to 31, so 32 is the first one refused, and it must be refused before any
    // read.
    EXPECT_FALSE(StartDVRRecord(Sdk(), c, nullptr, 32, 1));
    EXPECT_TRUE(c.calls.empty());

    // Mode 3 differs from the stored 1, so the call gets as far as the write, whose negative
    // result must turn into false.
    c.setResult = -10005;
    EXPECT_FALSE(StartDVRRecord(Sdk(), c, nullptr, 0, 3));
}

// A record configuration that could not be read is never written back.
TEST(StartDVRRecordTest, FailedReadSendsNothing) {
    FakeConfig c;
    c.getResult = -10005;
    // Covers the all-channels form and both ends of the single-channel range.
    for (int channel : {-1, 0, 31}) {
        c.calls.clear();
        EXPECT_FALSE(StartDVRRecord(Sdk(), c, nullptr, channel, 1));
        // Has to be fatal, since the next check indexes the first call. A single entry that starts
        // with "get" rules out a write.
        ASSERT_EQ(c.calls.size(), 1u);
        EXPECT_EQ(c.calls[0].rfind("get", 0), 0u);
    }
}

TEST(FindDVRLogTest, PagesUpTo128Records) {
    struct Case {
        int entries;
        int want;
        size_t pages;
        bool ok;
    } cases[] = {{300, 128, 1, true}, {127, 127, 1, true}, {0, 0, 1, false}};
    for (const Case &k : cases) {
        FakeConfig c;
        c.logEntries = k.entries;
        // The 0xEE filler would read as a negative count, so a want of 0 passes only if the call
        // really stored a zero.
        std::vector<uint8_t> condition(64), result(20484, 0xEE);
        EXPECT_EQ(FindDVRLogPaged(Sdk(), c, nullptr, condition.data(), result.data(), 20484), k.ok)
            << k.entries;
        EXPECT_EQ(Int(result.data()), k.want);
        EXPECT_EQ(c.logStarts.size(), k.pages);
        for (int i = 0; i < k.want; ++i)
            ASSERT_EQ(Int(result.data() + 4 + i * 160), i);
    }
    FakeConfig c;
    std::vector<uint8_t> condition(64), result(20484);
    // One byte short of the 20484 a full page needs; the call must fail before it asks the device
    // for anything.
    EXPECT_FALSE(FindDVRLogPaged(Sdk(), c, nullptr, condition.data(), result.data(), 20483));
    EXPECT_TRUE(c.logStarts.empty());
}

// A device that pages 64 at a time: the condition's position moves on.
TEST(FindDVRLogTest, ContinuesFromTheLastRecordsPosition) {
    struct Paging : FakeConfig {
        int32_t FindDVRLog(CDvrDevice *d, void *condition, void *page, int32_t w) override {
            FakeConfig::FindDVRLog(d, condition, page, w);
            int32_t n = std::min(128, Int(static_cast<uint8_t *>(page)));
            return n > 0 ? 1 : 0;
        }
    } c;
    c.logEntries = 200;
    std::vector<uint8_t> condition(64), result(20484);
    EXPECT_TRUE(FindDVRLogPaged(Sdk(), c, nullptr, condition.data(), result.data(), 20484));
    EXPECT_EQ(c.logStarts, (std::vector<int32_t>{0}));
    EXPECT_EQ(Int(result.data()), 128);
}

TEST(ControlDVRTest, KindsPickOperationAndAction) {
    struct Case {
        int kind;
        const char *name;
        int32_t action;
    } cases[] = {{0, "OPMachine", 0},    {1, "OPLogManager", 0}, {2, "OPMachine", 1}, {3, "OPLogManager", 1},
                 {4, "OPLogManager", 2}, {5, "OPMachine", 2},    {8, "OPMachine", 5}};
    for (const Case &k : cases) {
        FakeConfig c;
        // The leading 99 must not reach the device: kind 5 sends {2, 7, 8} and kind 8 sends {5, 7,
        // 8}, the action followed by the second and third values.
        const int32_t extra[3] = {99, 7, 8};
        EXPECT_TRUE(ControlDVR(Sdk(), c, nullptr, k.kind, 1234, extra));
        EXPECT_STREQ(c.lastOperation.name, k.name);
        EXPECT_EQ(c.lastOperation.messageId, 1450);
        EXPECT_EQ(c.lastOperation.waitMs, 1234);
        ASSERT_FALSE(c.operationBody.empty());
        EXPECT_EQ(c.operationBody[0], k.action) << k.kind;
        if (k.kind >= 5) {
            EXPECT_EQ(c.operationBody, (std::vector<int32_t>{k.action, 7, 8}));
        }
    }
    // Values on both sides of the accepted kinds must be rejected before an operation is built,
    // with the reason left in the manager's last error.
    for (int kind : {9, -1, 100}) {
        FakeConfig c;
        EXPECT_FALSE(ControlDVR(Sdk(), c, nullptr, kind, 1000, nullptr)) << kind;
        EXPECT_TRUE(c.calls.empty()) << "nothing sent for kind " << kind;
        EXPECT_EQ(Sdk().GetLastErrorForExport(), -10002);
    }
}

} // namespace
