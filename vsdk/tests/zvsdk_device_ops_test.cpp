// The ZV backend's storage slots, PTZ commands, reboot, factory reset, settings
// pages, image options, device log and record search against the Python fake ZV
// device, which packs its pages and records from the device's offset tables and
// logs every query, PTZ command, remote test and write.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "family_services.h"
#include "test_support.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/device_reset_lock.h"
#include "vsdk/backend/sdk_families.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"
#include "zvnet/tests/net_fake_device.h"

namespace {

using nlohmann::json;
using Bytes = std::vector<uint8_t>;

constexpr char kDevice[] = "fake/zv_backend_device.py";
// Disk sizes are served in bytes and expected back in MiB: a total of 500 * kMiB on the page must
// be listed as 500.
constexpr uint64_t kMiB = 1048576;

// Takes the digits two at a time, so "1800" gives {0x18, 0x00}. A lone last digit is dropped, an
// empty string gives no bytes, and a pair that does not start with a hex digit makes std::stoi
// throw.
Bytes hexBytes(const std::string &hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Lays the values out as little-endian words and then zero-fills to `size`: u32s({4}, 20) is 04 00
// 00 00 and 16 zero bytes. `size` must be at least four times the number of values, or the resize
// cuts the last ones off.
Bytes u32s(std::initializer_list<uint32_t> values, size_t size) {
    Bytes b;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    b.resize(size, 0);
    return b;
}

// Each test gets a fresh VSDK with the ZV family installed, then calls start() to run a fake
// device and log in to it. What the device received is read back from its log file through
// entries() and writes(). The hooks, exports and waits outlive a test, so SetUp sets them and
// TearDown puts them back.
class ZvDeviceOps : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/zv_ops_XXXXXX";
        const char *made = ::mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        dir = made;
        // Any state left by an earlier test in the process is dropped before the family is
        // installed and VSDK is initialised again.
        VSDK_cleanup(nullptr);
        vsdk::resetSdkFamilyHooks();
        vsdk::zv::resetZvNetExports();
        ZvsdkInterface::install(vsdk_test::familyServices(vsdk::SdkFamily::Zv));
        // Short waits keep reboot and reset tests quick. A test that measures a wait sets its own
        // longer or shorter value afterwards, starting from deviceWaits() so that the other two
        // fields stay as set here.
        ZvsdkInterface::DeviceWaits waits;
        waits.rebootWaitMs = 20;
        waits.resetWaitMs = 20;
        waits.formatLimitMs = 3000;
        ZvsdkInterface::setDeviceWaits(waits);
        ASSERT_TRUE(VSDK_init(nullptr));
        ASSERT_TRUE(VSDK_setTimeout(2, 8000, nullptr));
        ASSERT_TRUE(VSDK_setTimeout(3, 3000, nullptr));
    }
    void TearDown() override {
        // VSDK is shut down while the device it is logged in to still exists; only then is the
        // device destroyed and the hooks and exports reset.
        VSDK_cleanup(nullptr);
        device.reset();
        vsdk::resetSdkFamilyHooks();
        vsdk::zv::resetZvNetExports();
        ZvsdkInterface::setDeviceWaits(ZvsdkInterface::DeviceWaits{});
        // The error_code overload reports a failed removal through `ec`, which is ignored, where
        // the other overload would throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Runs a fake device that serves `pages`, logs in to it as SDK type 7 and returns the login
    // id, or 0 if the device did not come up. Callers assert that the id is not 0 before going on.
    // `args` are extra device options and go ahead of the common ones. A test may call it again,
    // after VSDK_cleanup and VSDK_init, to get another device.
    VSDK_LoginId start(const json &pages, std::vector<std::string> args = {}) {
        logPath = dir + "/device.jsonl";
        // The path is the same for each device of a test, so the old log has to go first. Tests
        // that loop over several devices rely on this when they expect exactly one entry per
        // round.
        std::filesystem::remove(logPath);
        args.insert(args.end(), {"--log", logPath, "--param-pages", pages.dump(), "--channels", "4"});
        device = std::make_unique<zvtest::FakeDevice>(args, kDevice);
        EXPECT_TRUE(device->ok());
        if (!device->ok())
            return 0;
        VSDK_LoginInfo info;
        info.sdkType = 7;
        info.connectStr = "127.0.0.1:" + std::to_string(device->port());
        info.userName = "admin";
        info.password = "secret";
        info.extraConnection = 1;
        VSDK_Result r;
        EXPECT_TRUE(VSDK_login(&info, &r)) << r.code << " " << r.subcode;
        return info.loginId;
    }
    // The device's log entries of one task, in order.
    std::vector<json> entries(const std::string &task) const {
        // The file is read anew on each call, so the result is a snapshot: a later write shows up
        // only in a later call. A line that is not valid JSON, such as one only partly written, is
        // skipped because parse() is told not to throw.
        std::vector<json> out;
        std::ifstream in(logPath);
        std::string line;
        while (std::getline(in, line)) {
            auto j = json::parse(line, nullptr, false);
            if (!j.is_discarded() && j.value("task", "") == task)
                out.push_back(j);
        }
        return out;
    }
    // The writes of one parameter page in the order the device logged them. An entry without a
    // page counts as -1 and so never matches a real page number.
    std::vector<json> writes(int page) const {
        std::vector<json> out;
        for (auto &e : entries("param"))
            if (e.value("op", "") == "write" && e.value("page", -1) == page)
                out.push_back(e);
        return out;
    }

    std::string dir, logPath;
    std::unique_ptr<zvtest::FakeDevice> device;
};

// One disk for each of the device states 1, 0, 2, 3 and 5. "no" counts from 0 while VSDK disk
// numbers count from 1, so the disk with "no" 2 is expected as number 3.
const json kDisks = {{"disks",
                      {{{"state", 1}, {"total", 500 * kMiB}, {"free", 200 * kMiB}, {"no", 0}},
                       {{"state", 0}, {"total", 7 * kMiB}, {"free", 0}, {"no", 1}},
                       {{"state", 2}, {"total", 0}, {"free", 0}, {"no", 2}},
                       {{"state", 3}, {"total", 100 * kMiB}, {"free", 0}, {"no", 3}},
                       {{"state", 5}, {"total", 0}, {"free", 0}, {"no", 4}}}}};

TEST_F(ZvDeviceOps, DiskListStatesAndSizes) {
    const VSDK_LoginId id = start(kDisks);
    ASSERT_NE(id, 0u);
    VSDK_StorageList list;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_getStorageInfo(id, &list, &r)) << r.code;
    // The empty place (state 0) is left out.
    ASSERT_EQ(list.disks.size(), 4u);
    struct Want {
        int number, state;
        double total, free;
    };
    // Device states 1, 2, 3 and 5 become VSDK states 1, 0, 2 and 1. The numbers run 1, 3, 4, 5:
    // leaving out the empty place does not renumber the disks behind it.
    const Want want[] = {{1, 1, 500, 200}, {3, 0, 0, 0}, {4, 2, 100, 0}, {5, 1, 0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list.disks[i].diskNumber, want[i].number) << i;
        EXPECT_EQ(list.disks[i].kind, 1) << i;
        EXPECT_EQ(list.disks[i].reserved, 0) << i;
        EXPECT_EQ(list.disks[i].state, want[i].state) << i;
        EXPECT_DOUBLE_EQ(list.disks[i].totalSize, want[i].total) << i;
        EXPECT_DOUBLE_EQ(list.disks[i].freeSize, want[i].free) << i;
    }
    bool available = false;
    ASSERT_TRUE(VSDK_getArchiveAvailable(id, &available, &r));
    EXPECT_TRUE(available);
}

TEST_F(ZvDeviceOps, NoPresentDiskAndRefusedPage) {
    // Only an empty place with a size: no disk to list, yet room counts.
    const VSDK_LoginId id = start({{"disks", {{{"state", 0}, {"total", kMiB}}}}});
    ASSERT_NE(id, 0u);
    VSDK_StorageList list;
    VSDK_Result r;
    EXPECT_FALSE(VSDK_getStorageInfo(id, &list, &r));
    EXPECT_EQ(r.code, 61);
    bool available = false;
    ASSERT_TRUE(VSDK_getArchiveAvailable(id, &available, &r));
    EXPECT_TRUE(available);
    VSDK_cleanup(nullptr);
    ASSERT_TRUE(VSDK_init(nullptr));

    // With page 503 refused the list fails with the same 61 as when no disk is present, while the
    // availability call has its own code, 32, for it.
    const VSDK_LoginId refused = start(kDisks, {"--refuse-page", "503"});
    ASSERT_NE(refused, 0u);
    EXPECT_FALSE(VSDK_getStorageInfo(refused, &list, &r));
    EXPECT_EQ(r.code, 61);
    // Set to true beforehand, so that the false expected below can only come from the failing
    // call.
    available = true;
    EXPECT_FALSE(VSDK_getArchiveAvailable(refused, &available, &r));
    EXPECT_EQ(r.code, 32);
    EXPECT_FALSE(available);
}

// Builds a list in which only the disk numbers are set, in the given order. The order matters
// because VSDK_formatStorage picks a disk by its index in the list and then uses that entry's
// number.
VSDK_StorageList disksNumbered(std::initializer_list<int> numbers) {
    VSDK_StorageList list;
    for (int n : numbers) {
        VSDK_StorageDisk d;
        d.diskNumber = n;
        list.disks.push_back(d);
    }
    return list;
}

TEST_F(ZvDeviceOps, FormatOutcomes) {
    struct Case {
        const char *outcome;
        bool ok;
    };
    // Only "done" is success. A reported failure, an answer without data and a dropped connection
    // all end in 61.
    const Case cases[] = {{"done", true}, {"failed", false}, {"nodata", false}, {"drop", false}};
    for (const auto &c : cases) {
        const VSDK_LoginId id = start(kDisks, {"--format-outcome", c.outcome});
        ASSERT_NE(id, 0u) << c.outcome;
        // Index 1 selects disk number 3, so the mask must be 1 << (3 - 1) = 4. Had the index been
        // taken for the disk number, the mask would be 1 or 2, so the two cannot be confused
        // unnoticed.
        VSDK_StorageList list = disksNumbered({1, 3});
        VSDK_Result r;
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(VSDK_formatStorage(id, &list, 1, &r), c.ok) << c.outcome;
        EXPECT_EQ(r.code, c.ok ? 0 : 61) << c.outcome;
        // Each ends at the device's word, long before the limit.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2500)) << c.outcome;
        const auto tests = entries("test");
        // One remote test per format: a failed or dropped one is not sent again.
        ASSERT_EQ(tests.size(), 1u) << c.outcome;
        EXPECT_EQ(tests[0].value("code", 0), 309);
        // Disk number 3 is mask 4, then 16 zero bytes.
        EXPECT_EQ(hexBytes(tests[0].value("request", "")), u32s({4}, 20)) << c.outcome;
        // Ends this round's login before start() replaces the device it belongs to; start() then
        // needs VSDK initialised again to log in.
        VSDK_cleanup(nullptr);
        ASSERT_TRUE(VSDK_init(nullptr));
    }
}

// The device accepts the format and never reports an end, so formatLimitMs alone has to end the
// call, with the same code as a failed format.
TEST_F(ZvDeviceOps, FormatThatNeverEndsIsBounded) {
    ZvsdkInterface::DeviceWaits waits = ZvsdkInterface::deviceWaits();
    waits.formatLimitMs = 400;
    ZvsdkInterface::setDeviceWaits(waits);
    const VSDK_LoginId id = start(kDisks, {"--format-outcome", "silent"});
    ASSERT_NE(id, 0u);
    VSDK_StorageList list = disksNumbered({1});
    VSDK_Result r;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(VSDK_formatStorage(id, &list, 0, &r));
    EXPECT_EQ(r.code, 61);
    const auto took = std::chrono::steady_clock::now() - begin;
    // The lower bound sits 50 ms under the 400 ms limit to allow for timer slack; the upper one is
    // wide so that a slow machine does not fail the test.
    EXPECT_GE(took, std::chrono::milliseconds(350));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
    ASSERT_EQ(entries("test").size(), 1u);
    EXPECT_EQ(hexBytes(entries("test")[0].value("request", "")), u32s({1}, 20));
}

TEST_F(ZvDeviceOps, FormatArgumentsThatNameNoDisk) {
    const VSDK_LoginId id = start(kDisks);
    ASSERT_NE(id, 0u);
    struct Case {
        VSDK_StorageList list;
        int index;
    };
    // An index past the end, a negative index, disk numbers just below and just above the range 1
    // to 32, and an empty list. Each is refused with code 5.
    const Case cases[] = {{disksNumbered({1}), 1},
                          {disksNumbered({1}), -1},
                          {disksNumbered({0}), 0},
                          {disksNumbered({33}), 0},
                          {disksNumbered({}), 0}};
    // Copied by value because VSDK_formatStorage takes a pointer to a list it may change, and the
    // cases are const.
    for (auto c : cases) {
        VSDK_Result r;
        EXPECT_FALSE(VSDK_formatStorage(id, &c.list, c.index, &r));
        EXPECT_EQ(r.code, 5);
    }
    // The arguments are checked before anything is sent, so none of the five cases reached the
    // device.
    EXPECT_TRUE(entries("test").empty());
    // Disk 32 is the mask's last bit.
    VSDK_StorageList last = disksNumbered({32});
    VSDK_Result r;
    EXPECT_TRUE(VSDK_formatStorage(id, &last, 0, &r)) << r.code;
    EXPECT_EQ(hexBytes(entries("test").back().value("request", "")), u32s({0x80000000u}, 20));
}

TEST_F(ZvDeviceOps, FormatNotStarted) {
    const VSDK_LoginId id = start(kDisks);
    ASSERT_NE(id, 0u);
    // The export is replaced only after the login, so the session itself is real and just the
    // start of the format fails. TearDown puts the real function back through resetZvNetExports().
    vsdk::zv::zvnetExports().remoteTest = [](ZVNetConnection *, void *) { return 0; };
    VSDK_StorageList list = disksNumbered({1});
    VSDK_Result r;
    EXPECT_FALSE(VSDK_formatStorage(id, &list, 0, &r));
    EXPECT_EQ(r.code, 61);
}

TEST_F(ZvDeviceOps, PtzCommandTable) {
    const VSDK_LoginId id = start(json::object());
    ASSERT_NE(id, 0u);
    // The index is the VSDK command and the value is the device's. The two do not run in step:
    // VSDK 5 is device 7 while 6 stays 6, and VSDK 8 to 11 become 11 to 14. The name hides the
    // fixture's `device` within this test.
    const int device[] = {1, 2, 3, 4, 5, 7, 6, 8, 11, 12, 13, 14};
    for (int c = 0; c < 12; ++c) {
        VSDK_PtzCommand cmd;
        cmd.channel = 2;
        cmd.command = c;
        cmd.speed = 4;
        // Just one command carries the stop flag, which shows that the flag is passed on per
        // command and not fixed.
        cmd.stop = c == 8 ? 1 : 0;
        VSDK_Result r;
        EXPECT_TRUE(VSDK_PTZControl(id, &cmd, &r)) << c << " " << r.code;
    }
    const auto sent = entries("ptz");
    // Fatal on purpose: the loop below indexes `sent` up to 11.
    ASSERT_EQ(sent.size(), 12u);
    for (int c = 0; c < 12; ++c) {
        EXPECT_EQ(sent[size_t(c)].value("command", -1), device[c]) << c;
        // Channel, stop, speed x 12; the rest of ZVNet's 44-byte record is zero.
        EXPECT_EQ(hexBytes(sent[size_t(c)].value("record", "")), u32s({2, c == 8 ? 1u : 0u, 48}, 44)) << c;
    }
    // One below the table, one past its end and one far outside. They are refused with code 5, and
    // the count after the loop, still 12, shows that nothing was sent for them.
    for (int bad : {-1, 12, 99}) {
        VSDK_PtzCommand cmd;
        cmd.command = bad;
        VSDK_Result r;
        EXPECT_FALSE(VSDK_PTZControl(id, &cmd, &r));
        EXPECT_EQ(r.code, 5);
    }
    EXPECT_EQ(entries("ptz").size(), 12u);
}

TEST_F(ZvDeviceOps, PtzRefusedOrFailed) {
    // The device's answers 0 and 2 are not told apart: both come back to the caller as code 40.
    for (const char *answer : {"0", "2"}) {
        const VSDK_LoginId id = start(json::object(), {"--ptz-answer", answer});
        ASSERT_NE(id, 0u);
        VSDK_PtzCommand cmd;
        cmd.command = 0;
        VSDK_Result r;
        EXPECT_FALSE(VSDK_PTZControl(id, &cmd, &r)) << answer;
        EXPECT_EQ(r.code, 40) << answer;
        VSDK_cleanup(nullptr);
        ASSERT_TRUE(VSDK_init(nullptr));
    }
}

TEST_F(ZvDeviceOps, RebootSendsTest303AndWaits) {
    ZvsdkInterface::DeviceWaits waits = ZvsdkInterface::deviceWaits();
    // Raised from the fixture's 20 ms so that the wait stands out from the time the call takes
    // anyway. The check below allows 10 ms of slack.
    waits.rebootWaitMs = 200;
    ZvsdkInterface::setDeviceWaits(waits);
    const VSDK_LoginId id = start(json::object());
    ASSERT_NE(id, 0u);
    VSDK_Result r;
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(VSDK_rebootDevice(id, &r)) << r.code;
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(190));
    const auto tests = entries("test");
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_EQ(tests[0].value("code", 0), 303);
    // Expects a request without any bytes. The default "x" makes the check fail if the field is
    // missing from the entry.
    EXPECT_EQ(tests[0].value("request", "x"), "");

    // From here the remote test itself reports failure, and the reboot must pass that on as 55 and
    // not as success.
    vsdk::zv::zvnetExports().remoteTest = [](ZVNetConnection *, void *) { return 0; };
    EXPECT_FALSE(VSDK_rebootDevice(id, &r));
    EXPECT_EQ(r.code, 55);
}

TEST_F(ZvDeviceOps, ResetWritesPage521) {
    // The answers are used up one per write of page 521: the first reset is accepted, the second
    // gets 2 and the third 0.
    const VSDK_LoginId id = start(json::object(), {"--write-answer", "521=1,2,0"});
    ASSERT_NE(id, 0u);
    VSDK_Result r;
    ASSERT_TRUE(VSDK_resetDevice(id, &r)) << r.code;
    const auto sent = writes(521);
    ASSERT_EQ(sent.size(), 1u);
    // The whole 24-byte head: a little-endian 24, eight bytes of 1 and twelve zero bytes. The page
    // is written with this head alone, without elements.
    const Bytes expected = {24, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(hexBytes(sent[0].value("head", "")), expected);
    EXPECT_TRUE(sent[0]["elements"].empty());
    // Refused for lack of rights, then failed: both reported.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(VSDK_resetDevice(id, &r)) << i;
        EXPECT_EQ(r.code, 55) << i;
    }
    // One write per call, the two unsuccessful ones included: a refused reset is reported and not
    // tried again.
    EXPECT_EQ(writes(521).size(), 3u);
}

TEST_F(ZvDeviceOps, ResetHoldsTheProcessWideLock) {
    ZvsdkInterface::DeviceWaits waits = ZvsdkInterface::deviceWaits();
    // Long enough for the reset to hold the lock for a noticeable time, yet well below the 300 ms
    // window in which it must not have finished.
    waits.resetWaitMs = 100;
    ZvsdkInterface::setDeviceWaits(waits);
    const VSDK_LoginId id = start(json::object());
    ASSERT_NE(id, 0u);
    // Another family's reset holds the lock: this one waits for it.
    std::unique_lock<std::shared_mutex> held(vsdk::deviceResetLock());
    std::atomic<bool> finished{false};
    // Up to the join only EXPECT checks are used. An ASSERT would return early and destroy a
    // thread that is still joinable, which ends the whole process.
    std::thread reset([&] {
        VSDK_Result r;
        EXPECT_TRUE(VSDK_resetDevice(id, &r)) << r.code;
        finished = true;
    });
    // A window for the reset to go on or write: what is checked is that it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(finished.load());
    // The lock is taken before the page is written, so a waiting reset leaves the device
    // untouched.
    EXPECT_TRUE(writes(521).empty());
    // Has to come before the join: the reset cannot finish while this thread holds the lock, and
    // joining first would hang the test.
    held.unlock();
    reset.join();
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(writes(521).size(), 1u);
    // Released after the wait.
    EXPECT_TRUE(vsdk::deviceResetLock().try_lock());
    // try_lock was called without a guard, so the lock is released by hand; otherwise the next
    // reset in this process would wait forever.
    vsdk::deviceResetLock().unlock();
}

// --- recording and motion settings

std::vector<json> pageOps(const std::vector<json> &params, const std::string &op, int page) {
    std::vector<json> out;
    for (const auto &e : params)
        if (e.value("op", "") == op && e.value("page", -1) == page)
            out.push_back(e);
    return out;
}

// A run is day, first slot, last slot (included) and flags, with 48 half-hour slots to a day. {0,
// 16, 23, 1} is day 0 from 16 / 2 = 8:00 to (23 + 1) / 2 = 12:00 with the regular flag, and {6, 0,
// 47, 7} is the whole of day 6 with three flags.
const json kRecord = {{"record_head", {{"head", {0, 2, 5, 1}}}},
                      {"record",
                       {{{"open", 0}},
                        {{"open", 1}, {"prerec", 1}, {"runs", {{0, 16, 23, 1}}}},
                        {{"open", 1}},
                        {{"open", 0}, {"runs", {{6, 0, 47, 7}}}}}}};

TEST_F(ZvDeviceOps, RecordSettingsReadAndWrittenBackExactly) {
    const VSDK_LoginId id = start(kRecord);
    ASSERT_NE(id, 0u);
    VSDK_RecordSettings settings;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_getRecordSettings(id, &settings, &r)) << r.code;
    ASSERT_EQ(settings.channels.size(), 4u);
    EXPECT_EQ(settings.channels[0].recordMode, 0);
    // "open" 1 is read as record mode 2, and "open" 0 as mode 0.
    EXPECT_EQ(settings.channels[1].recordMode, 2);
    EXPECT_TRUE(settings.channels[1].preRecord);
    const auto &day0 = settings.channels[1].weekSchedule[0];
    // Eight consecutive slots with equal flags are joined into one schedule item.
    ASSERT_EQ(day0.size(), 1u);
    EXPECT_EQ(day0[0].start.hour, 8);
    EXPECT_EQ(day0[0].end.hour, 12);
    EXPECT_EQ(day0[0].regular, 1);
    EXPECT_EQ(day0[0].motion, 0);
    ASSERT_EQ(settings.channels[3].weekSchedule[6].size(), 1u);
    // A run up to the last slot ends at hour 24 and does not wrap to 0.
    EXPECT_EQ(settings.channels[3].weekSchedule[6][0].end.hour, 24);

    // Unchanged settings: both pages go back byte for byte, the 519 head as read.
    ASSERT_TRUE(VSDK_setRecordSettings(id, &settings, &r)) << r.code;
    // Taken after the set, so the list holds the pages served as well as those written. back()
    // picks the latest page served, however many reads came before it.
    auto params = entries("param");
    const json served519 = pageOps(params, "serve", 519).back(),
               served520 = pageOps(params, "serve", 520).back();
    ASSERT_EQ(pageOps(params, "write", 519).size(), 1u);
    ASSERT_EQ(pageOps(params, "write", 520).size(), 1u);
    EXPECT_EQ(pageOps(params, "write", 519)[0]["head"], served519["head"]);
    EXPECT_EQ(pageOps(params, "write", 519)[0]["elements"], served519["elements"]);
    EXPECT_EQ(pageOps(params, "write", 520)[0]["elements"], served520["elements"]);

    // 10:15 to 11:00 with motion on day 2 of channel 2: only the 10:30 slot changes.
    VSDK_ScheduleItem item;
    item.start.hour = 10;
    // Slot 20 starts at 10:00 and is covered only from 10:15, so it stays off. Slot 21, 10:30 to
    // 11:00, is covered in full and is set.
    item.start.minute = 15;
    item.end.hour = 11;
    item.motion = 1;
    settings.channels[2].weekSchedule[2] = {item};
    // A change on another channel, which must appear in page 519 while the schedule change appears
    // in page 520.
    settings.channels[0].recordMode = 2;
    ASSERT_TRUE(VSDK_setRecordSettings(id, &settings, &r)) << r.code;
    params = entries("param");
    // The comparison starts from the page served before the change, so any byte that differs
    // besides the expected one is caught.
    const Bytes before = hexBytes(served520["elements"][2].get<std::string>());
    const Bytes after = hexBytes(pageOps(params, "write", 520).back()["elements"][2].get<std::string>());
    ASSERT_EQ(before.size(), after.size());
    // The weekly slots begin at byte 348 of the element with one byte each: 2 days * 48 = 96 for
    // day 2, then slot 21. The value 2 is the motion flag, where regular is 1.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i], i == 348 + 96 + 21 ? 2 : before[i]) << i;
    const Bytes config0 = hexBytes(pageOps(params, "write", 519).back()["elements"][0].get<std::string>());
    // Record mode 2 goes back as "open" 1, the reverse of the reading above.
    EXPECT_EQ(config0[8], 1);
}

TEST_F(ZvDeviceOps, RecordSettingsFailures) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        // Chooses the call that must fail: the set after a good read, or the read itself.
        // `writes519` is the number of configuration writes the device should then have seen.
        bool set;
        int code;
        size_t writes519;
    };
    // Page 519 is written before page 520, so a failing schedule write finds the configuration
    // already sent. A refused read of 519 is the one case that fails with code 0; the others give
    // 64.
    const Case cases[] = {
        {"519 refused: no code", {"--refuse-page", "519"}, false, 0, 0},
        {"520 refused", {"--refuse-page", "520"}, false, 64, 0},
        {"519 write refused for rights", {"--write-answer", "519=2"}, true, 64, 1},
        // The configuration is applied, the schedule is not: reported.
        {"520 write failed", {"--write-answer", "520=0"}, true, 64, 1},
    };
    for (const auto &c : cases) {
        const VSDK_LoginId id = start(kRecord, c.args);
        ASSERT_NE(id, 0u) << c.name;
        VSDK_RecordSettings settings;
        VSDK_Result r;
        if (c.set) {
            ASSERT_TRUE(VSDK_getRecordSettings(id, &settings, &r)) << c.name;
            EXPECT_FALSE(VSDK_setRecordSettings(id, &settings, &r)) << c.name;
        } else {
            EXPECT_FALSE(VSDK_getRecordSettings(id, &settings, &r)) << c.name;
        }
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(pageOps(entries("param"), "write", 519).size(), c.writes519) << c.name;
        VSDK_cleanup(nullptr);
        ASSERT_TRUE(VSDK_init(nullptr));
    }
}

// The device's scale runs against VSDK's: a value v is read as 6 - v, so 2 becomes 4 and 5 becomes
// 1.
const json kMotion = {{"motion",
                       {{{"sensitivity", 2}, {"switch", 1}, {"email", 1}},
                        {{"sensitivity", 5}, {"switch", 0}, {"email", 0}},
                        {{"sensitivity", 3}, {"switch", 1}, {"email", 0}},
                        {{"sensitivity", 4}, {"switch", 0}, {"email", 1}}}}};

TEST_F(ZvDeviceOps, MotionOneWritePerChannel) {
    // Eight answers for two sets of four channels. Only the sixth is a refusal, which falls on the
    // second channel of the second set.
    const VSDK_LoginId id = start(kMotion, {"--write-answer", "516=1,1,1,1,1,2,1,1"});
    ASSERT_NE(id, 0u);
    VSDK_MotionSettings motion;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_getVideoMotionSettings(id, &motion, &r)) << r.code;
    ASSERT_EQ(motion.channels.size(), 4u);
    EXPECT_TRUE(motion.channels[0].motionEnabled);
    EXPECT_EQ(motion.channels[0].sensitivity, 4);
    EXPECT_EQ(motion.channels[1].sensitivity, 1);
    EXPECT_FALSE(motion.channels[1].motionEnabled);

    ASSERT_TRUE(VSDK_setVideoMotionSettings(id, &motion, &r)) << r.code;
    auto params = entries("param");
    const json served = pageOps(params, "serve", 516).back();
    auto sent = pageOps(params, "write", 516);
    ASSERT_EQ(sent.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(sent[i]["elements"].size(), 1u) << i;
        // Each write carries just its own channel's element, and with unchanged settings it equals
        // the element served.
        EXPECT_EQ(sent[i]["elements"][0], served["elements"][i]) << i;
    }

    // The second channel's write is refused: the rest are still written.
    motion.channels[3].sensitivity = 0;
    EXPECT_FALSE(VSDK_setVideoMotionSettings(id, &motion, &r));
    EXPECT_EQ(r.code, 66);
    sent = pageOps(entries("param"), "write", 516);
    // 4 + 4: the refusal did not stop the second set, although it made the call as a whole fail
    // with 66.
    ASSERT_EQ(sent.size(), 8u);
    // The last channel's sensitivity of 0 is written as 6 - 0 = 6, in byte 8 of its element.
    EXPECT_EQ(hexBytes(sent[7]["elements"][0].get<std::string>())[8], 6);
}

TEST_F(ZvDeviceOps, MotionRefusedAndOperatingModeNotOffered) {
    const VSDK_LoginId id = start(kMotion, {"--refuse-page", "516"});
    ASSERT_NE(id, 0u);
    VSDK_MotionSettings motion;
    VSDK_Result r;
    EXPECT_FALSE(VSDK_getVideoMotionSettings(id, &motion, &r));
    EXPECT_EQ(r.code, 66);
    EXPECT_FALSE(VSDK_setVideoMotionSettings(id, &motion, &r));
    EXPECT_EQ(r.code, 66);
    VSDK_OperatingModeSettings mode;
    // Preset to a value no call here returns, so the 0 expected below shows that the call wrote
    // the code itself. The same is done before the set.
    r.code = 99;
    EXPECT_FALSE(VSDK_getOperatingModeSettings(id, &mode, &r));
    EXPECT_EQ(r.code, 0);
    r.code = 99;
    EXPECT_FALSE(VSDK_setOperatingModeSettings(id, &mode, &r));
    EXPECT_EQ(r.code, 0);
}

// --- image options (page 587) as JSON

const json kImage = {{"image",
                      {{{"mode", 3}, {"mirror", 1}, {"flip", 0}, {"blc", 7}, {"iris", 0}},
                       {{"mode", 9}, {"mirror", 0}, {"flip", 2}, {"blc", 0}, {"iris", 1}}}}};

// Python's compact, key-sorted text of a value written as a Python expression
// (`modes` names the six day/night modes).
std::string pythonJson(const std::string &dir, const std::string &expression) {
    const std::string path = dir + "/expect.py";
    {
        // The inner scope closes the stream, so the script is complete on disk before Python is
        // started.
        std::ofstream out(path);
        out << "import json\n"
               "modes = [{'id': i, 'name': n} for i, n in ((1, 'Auto'), (2, 'Day'), (3, 'Night'),\n"
               "         (4, 'Smart Detection'), (7, 'Trigger'), (8, 'Schedule'))]\n"
               "print(json.dumps("
            << expression << ", sort_keys=True, separators=(',', ':')), end='')\n";
    }
    return vsdk_test::runCommand("python3 " + path);
}

TEST_F(ZvDeviceOps, ImageOptionsAnswerAsCompactSortedJson) {
    const VSDK_LoginId id = start(kImage);
    ASSERT_NE(id, 0u);
    struct Case {
        int channel;
        const char *request;
        const char *python; // "" for the text "{}"
    };
    // Mode 3 answers with id 4, the fourth entry of the table: the record holds a position, not an
    // id. Mode 9 has no entry and gives id 0, "unknown". Unknown option names are left out and
    // repeated ones appear once. One element that is not a string loses the whole answer, even for
    // the valid name ahead of it.
    const Case cases[] = {
        {0, R"(["PictureMirror", "DayNightMode", "PictureFlip", "BLCMode", "AutoIris"])",
         "{'AutoIris': {'value': False}, 'BLCMode': {'value': True}, 'PictureFlip': {'value': False},"
         " 'PictureMirror': {'value': True},"
         " 'DayNightMode': {'availableValues': modes, 'value': {'id': 4, 'name': 'Smart Detection'}}}"},
        {0, R"(["PictureFlip"])", "{'PictureFlip': {'value': False}}"},
        {0, "[]", ""},
        {1, R"(["SwapIR", "PictureFlip", "PictureFlip"])", "{'PictureFlip': {'value': True}}"},
        {1, R"(["DayNightMode", "AutoIris"])",
         "{'AutoIris': {'value': True}, 'DayNightMode': {'availableValues': modes,"
         " 'value': {'id': 0, 'name': 'unknown'}}}"},
        // A channel the device has no record for: switches off, mode Auto.
        {5, R"(["BLCMode", "DayNightMode"])",
         "{'BLCMode': {'value': False}, 'DayNightMode': {'availableValues': modes,"
         " 'value': {'id': 1, 'name': 'Auto'}}}"},
        // JSON errors stay inside.
        {0, "not json", ""},
        {0, R"({"PictureFlip": 1})", ""},
        {0, R"(["PictureFlip", 3])", ""},
    };
    for (const Case &c : cases) {
        // Tests the first character: an empty text stands for "{}" and needs no Python run.
        const std::string expected = *c.python ? pythonJson(dir, c.python) : "{}";
        ASSERT_FALSE(expected.empty()) << c.python;
        EXPECT_EQ(VSDK_getVideoOptions(id, c.channel, c.request), expected) << c.request;
    }
    EXPECT_TRUE(writes(587).empty());
}

TEST_F(ZvDeviceOps, ImageOptionsWriteTheChannelRecordBack) {
    // One answer for each write in this test: two are accepted, the third gets 2 and the fourth 0.
    const VSDK_LoginId id = start(kImage, {"--write-answer", "587=1,1,2,0"});
    ASSERT_NE(id, 0u);
    // A switch takes an integer as well as a boolean, the mode is given by name, and the unknown
    // "SwapIR" is passed over without failing the request.
    ASSERT_TRUE(
        VSDK_setVideoOptions(id, 1,
                             R"({"BLCMode": {"value": 1}, "DayNightMode": {"value": "Smart Detection"},)"
                             R"( "PictureFlip": {"value": false}, "SwapIR": {"value": true}})"));
    const json served = pageOps(entries("param"), "serve", 587).back();
    auto sent = writes(587);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("head", "x"), "");
    ASSERT_EQ(sent[0]["elements"].size(), 1u);
    // Element 1 of the page served is channel 1's record. The write holds that record alone, so it
    // is element 0 there.
    const Bytes before = hexBytes(served["elements"][1].get<std::string>());
    const Bytes after = hexBytes(sent[0]["elements"][0].get<std::string>());
    ASSERT_EQ(after.size(), 104u);
    for (size_t i = 0; i < after.size(); ++i) {
        // Only the three named options change: byte 14 (BLC) from 0 to 1, byte 8 (mode) from 9 to
        // 3 and byte 12 (flip) from 2 to 0. The other bytes must go back as they were served, or
        // setting one option would disturb the rest of the record.
        const int expected = i == 14 ? 1 : i == 8 ? 3 : i == 12 ? 0 : before[i];
        EXPECT_EQ(after[i], expected) << i;
    }
    // A mode name the table does not hold is Auto.
    ASSERT_TRUE(VSDK_setVideoOptions(id, 0, R"({"DayNightMode": {"value": "Dusk"}})"));
    EXPECT_EQ(hexBytes(writes(587).back()["elements"][0].get<std::string>())[8], 0);

    // Refused for rights, then failed: both false.
    EXPECT_FALSE(VSDK_setVideoOptions(id, 0, R"({"AutoIris": {"value": true}})"));
    EXPECT_FALSE(VSDK_setVideoOptions(id, 0, R"({"AutoIris": {"value": true}})"));
    EXPECT_EQ(writes(587).size(), 4u);

    // Bad JSON and a channel without a record: false, nothing written.
    for (const char *bad :
         {"[]", "{", R"({"PictureFlip": {"value": "yes"}})", R"({"PictureFlip": {"value": 1.5}})",
          R"({"PictureMirror": true})", R"({"BLCMode": {}})", R"({"DayNightMode": {"value": 2}})"})
        EXPECT_FALSE(VSDK_setVideoOptions(id, 0, bad)) << bad;
    // The image page has records for channels 0 and 1 only, so channel 2 has nothing to change and
    // write back.
    EXPECT_FALSE(VSDK_setVideoOptions(id, 2, R"({"AutoIris": {"value": true}})"));
    // Still the two accepted and two unsuccessful writes from above; none of the bad requests
    // reached the device.
    EXPECT_EQ(writes(587).size(), 4u);
}

TEST_F(ZvDeviceOps, ImageOptionsUnreadNeverWritten) {
    const VSDK_LoginId id = start(kImage, {"--refuse-page", "587"});
    ASSERT_NE(id, 0u);
    // A set changes the record it has read, so with the page refused there is nothing to build on
    // and it fails without a write. The read below answers false for the switch, as it does for a
    // channel without a record.
    EXPECT_FALSE(VSDK_setVideoOptions(id, 0, R"({"AutoIris": {"value": true}})"));
    EXPECT_TRUE(writes(587).empty());
    EXPECT_EQ(VSDK_getVideoOptions(id, 0, R"(["AutoIris"])"), R"({"AutoIris":{"value":false}})");
}

// --- device log

const json kLogRecords = {
    {"size", 80},
    {"records",
     {{{"time", {2026, 12, 15, 10, 20, 30}}, {"main", 2}, {"sub", 11}, {"channel", 3}},
      {{"time", {2025, 1, 2, 3, 4, 5}}, {"main", 7}, {"sub", 2}, {"detail", "vendor text"}},
      {{"time", {2026, 6, 7, 8, 9, 10}}, {"main", 0}, {"sub", 999}, {"detail", std::string(48, 'x')}},
      {{"main", 4}, {"sub", 0}, {"detail", "disk full"}},
      {{"main", 2}, {"sub", 12}, {"channel", 0xFFFFFFFFu}}}}};

VSDK_DateTime dateTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                       uint8_t second) {
    VSDK_DateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

TEST_F(ZvDeviceOps, LogRecordsBecomeNamedEntries) {
    const VSDK_LoginId id = start(json::object(), {"--log-records", kLogRecords.dump()});
    ASSERT_NE(id, 0u);
    VSDK_LogQuery query;
    query.start = dateTime(2026, 12, 1, 0, 0, 0);
    query.end = dateTime(2026, 12, 31, 23, 59, 58);
    VSDK_LogList logs(2); // emptied first
    VSDK_Result r;
    ASSERT_TRUE(VSDK_getLogs(id, &query, &logs, &r)) << r.code << " " << r.subcode;
    ASSERT_EQ(logs.size(), 5u);
    EXPECT_EQ(logs[0].type, "ALARM");
    EXPECT_EQ(logs[0].info, "MOTION_BEGIN");
    // Alarm records name the camera from the channel counted from 1: channel 3 is "Cam4".
    EXPECT_EQ(logs[0].userName, "Cam4");
    const VSDK_DateTime t = logs[0].time;
    // Compares the reserved fields too, which must be 0.
    EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.reserved4, t.hour, t.minute, t.second, t.reserved8,
                                t.reserved9}),
              std::vector<int>({2026, 12, 15, 0, 10, 20, 30, 0, 0}));
    EXPECT_EQ(logs[1].type, "VENDOR");
    EXPECT_EQ(logs[1].info, "SYSTEM_REBOOT");
    EXPECT_EQ(logs[1].userName, "") << "no detail for main type 7";
    EXPECT_EQ(logs[2].type, "SYSTEM");
    EXPECT_EQ(logs[2].info, "") << "sub type not in the table";
    // All 48 characters are kept, none of them lost to a terminator.
    EXPECT_EQ(logs[2].userName, std::string(48, 'x'));
    EXPECT_EQ(logs[3].type, "RECORD");
    EXPECT_EQ(logs[3].userName, "disk full");
    // 0xFFFFFFFF + 1 is worked out in more than 32 bits; in 32 bits it would wrap round to "Cam0".
    EXPECT_EQ(logs[4].userName, "Cam4294967296");

    // The request: both times (spare byte, second, minute, hour, day, month, u16
    // year), all main types, then zeros.
    auto sent = entries("log");
    ASSERT_EQ(sent.size(), 1u);
    const Bytes payload = hexBytes(sent[0].value("payload", ""));
    ASSERT_EQ(payload.size(), 32u);
    // The request proper starts after the first 8 bytes of the payload, which are not checked
    // here.
    const Bytes request(payload.begin() + 8, payload.end());
    // 0xEA, 0x07 is 2026 in little-endian order (0x07EA). The 255 at offset 16 asks for all main
    // types.
    EXPECT_EQ(request, (Bytes{0,  0,  0,    0,    1,   12, 0xEA, 0x07, 0, 58, 59, 23,
                              31, 12, 0xEA, 0x07, 255, 0,  0,    0,    0, 0,  0,  0}));

    // Alarms only: main type 2. A second query holds only its own records.
    query.alarmsOnly = 1;
    ASSERT_TRUE(VSDK_getLogs(id, &query, &logs, &r));
    // Five and not ten, because the list is emptied for each query. Records of other main types
    // still count, so the choice of alarms is left to the device and not repeated on this side.
    EXPECT_EQ(logs.size(), 5u);
    sent = entries("log");
    ASSERT_EQ(sent.size(), 2u);
    // Offset 16 of the request, behind the 8 leading bytes: the same place that held 255 above.
    EXPECT_EQ(hexBytes(sent[1].value("payload", ""))[8 + 16], 2);
}

TEST_F(ZvDeviceOps, LogRepliesThatDoNotHoldTheirRecordsFail) {
    const json one = {{"time", {2026, 1, 1, 0, 0, 0}}, {"main", 3}, {"detail", "admin"}};
    struct Case {
        const char *name;
        json reply;
        std::vector<std::string> args;
        bool ok;
        size_t entries;
    };
    // An empty reply is a success, but one that announces more than it holds is not. 0x40000000 *
    // 0x40 is 2^36, which is 0 in 32 bits, so a size check done in 32 bits would let that count
    // through. Records of size 0 must be refused as well, since any number of them would seem to
    // fit.
    const Case cases[] = {
        {"none", {{"records", json::array()}}, {}, true, 0},
        {"short records read as zero", {{"size", 20}, {"records", {one}}}, {}, true, 1},
        {"more announced than sent", {{"count", 3}, {"records", {one, one}}}, {}, false, 0},
        {"count times size past 32 bits",
         {{"count", 0x40000000}, {"size", 0x40}, {"records", {one}}},
         {},
         false,
         0},
        {"records of size 0", {{"count", 2}, {"size", 0}}, {}, false, 0},
        {"refused", {{"records", {one}}}, {"--refuse", "328:50"}, false, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--log-records", c.reply.dump()});
        const VSDK_LoginId id = start(json::object(), args);
        ASSERT_NE(id, 0u) << c.name;
        VSDK_LogQuery query;
        // Starts with one stale entry, so the sizes below also show that the list is emptied when
        // the query fails.
        VSDK_LogList logs(1);
        VSDK_Result r;
        EXPECT_EQ(VSDK_getLogs(id, &query, &logs, &r), c.ok) << c.name;
        EXPECT_EQ(r.code, c.ok ? 0 : 60) << c.name;
        EXPECT_EQ(logs.size(), c.entries) << c.name;
        if (c.entries) {
            // The detail text starts at byte 16, so a 20-byte record holds only the first four
            // characters of "admin".
            EXPECT_EQ(logs[0].userName, "admi") << "zero past the record's 20 bytes";
        }
        VSDK_cleanup(nullptr);
        ASSERT_TRUE(VSDK_init(nullptr));
    }
}

// --- record search by time

TEST_F(ZvDeviceOps, ArchiveSearchMergesAdjacentSpansOfAType) {
    // The first two spans touch at 2:00 and share a type, so they must merge. The last two touch
    // at 5:00 but differ in type, so they must stay apart.
    const json recordings = {{"recordings",
                              {{{"begin", {1, 0, 0}}, {"end", {2, 0, 0}}, {"type", 1}},
                               {{"begin", {2, 0, 0}}, {"end", {3, 30, 0}}, {"type", 1}},
                               {{"begin", {4, 0, 0}}, {"end", {5, 0, 0}}, {"type", 2}},
                               {{"begin", {5, 0, 0}}, {"end", {6, 15, 0}}, {"type", 4}}}}};
    const VSDK_LoginId id = start(recordings);
    ASSERT_NE(id, 0u);
    VSDK_ArchiveSearchInfo search;
    search.channel = 2;
    search.start = dateTime(2026, 12, 15, 0, 0, 0);
    search.end = dateTime(2026, 12, 15, 23, 59, 59);
    search.recordType = 3;
    search.records.push_back(VSDK_ArchiveRecord{1, 2, 3}); // emptied first
    VSDK_Result r;
    ASSERT_TRUE(VSDK_archiveSearch(id, &search, &r)) << r.code;
    ASSERT_EQ(search.records.size(), 3u);
    // Times are minutes since midnight: 1:00 to 3:30 is 60 to 210 and 6:15 is 375. Device types 1,
    // 2 and 4 come back as VSDK types 2, 3 and 4.
    const std::vector<std::array<int, 3>> expected = {{60, 210, 2}, {240, 300, 3}, {300, 375, 4}};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ((std::array<int, 3>{search.records[i].beginMinute, search.records[i].endMinute,
                                      search.records[i].recordType}),
                  expected[i])
            << i;

    // The query as sent: channel, begin, end (u16 year, month, day, hour, minute,
    // second, spare), the device record type, zeros after.
    auto found = pageOps(entries("param"), "query", 111);
    ASSERT_EQ(found.size(), 1u);
    const Bytes q = hexBytes(found[0].value("request", ""));
    ASSERT_EQ(q.size(), 136u);
    const Bytes head(q.begin(), q.begin() + 24);
    // VSDK record type 3 is sent as device type 2, the same pairing as in the results. It lies at
    // offset 20, after the channel (4 bytes) and the two times (8 bytes each).
    EXPECT_EQ(head, (Bytes{2,    0,    0,  0,  0xEA, 0x07, 12, 15, 0, 0, 0, 0,
                           0xEA, 0x07, 12, 15, 23,   59,   59, 0,  2, 0, 0, 0}));
    for (size_t i = 24; i < q.size(); ++i)
        EXPECT_EQ(q[i], 0) << i;

    // Any other VSDK type asks for all types.
    search.recordType = 7;
    ASSERT_TRUE(VSDK_archiveSearch(id, &search, &r));
    found = pageOps(entries("param"), "query", 111);
    ASSERT_EQ(found.size(), 2u);
    // The temporary byte vector lives until the end of the full expression, so the pointer into it
    // is still valid while readU32 runs.
    EXPECT_EQ(vsdk::zv::readU32(hexBytes(found[1].value("request", "")).data() + 20), 0xFFFFFFFFu);
}

TEST_F(ZvDeviceOps, ArchiveSearchRefusedOrEmpty) {
    // A text answer makes the device refuse the search; an empty array is a search that finds
    // nothing.
    for (const json &answer : {json("refuse"), json::array()}) {
        const VSDK_LoginId id = start({{"recordings", answer}});
        ASSERT_NE(id, 0u);
        VSDK_ArchiveSearchInfo search;
        search.start = dateTime(2026, 12, 15, 0, 0, 0);
        search.end = dateTime(2026, 12, 15, 12, 0, 0);
        search.records.push_back(VSDK_ArchiveRecord{1, 2, 3});
        VSDK_Result r;
        const bool refused = answer.is_string();
        // Finding nothing is a success with code 0, and only a refusal gives 33. Either way the
        // record put in beforehand has to be gone.
        EXPECT_EQ(VSDK_archiveSearch(id, &search, &r), !refused);
        EXPECT_EQ(r.code, refused ? 33 : 0);
        EXPECT_TRUE(search.records.empty());
        VSDK_cleanup(nullptr);
        ASSERT_TRUE(VSDK_init(nullptr));
    }
}

} // namespace
