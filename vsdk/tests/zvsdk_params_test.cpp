// The ZV backend's configuration pages: users and rights, network and DHCP, MAC
// address, Wi-Fi, channel names, IP channels and their search, time. Conversions
// alone, then against the Python fake ZV device, which packs its pages from the
// device's offset tables and records every write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "family_services.h"
#include "test_support.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/sdk_families.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"
#include "zvnet/tests/net_fake_device.h"

namespace {

using nlohmann::json;
using Bytes = std::vector<uint8_t>;
using Diff = std::map<size_t, uint8_t>; // offset -> new byte

constexpr char kDevice[] = "fake/zv_backend_device.py";

// Digits are taken in pairs, so "24000000" gives {0x24, 0, 0, 0}. An odd last digit is dropped,
// and std::stoi throws on a pair that starts with no hex digit.
Bytes hexBytes(const std::string &hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Offsets where `after` differs from `before` (same size expected).
Diff diff(const Bytes &before, const Bytes &after) {
    Diff d;
    // A size mismatch is reported but does not end the helper. The loop therefore stops at the
    // shorter length and never reads past either buffer.
    EXPECT_EQ(before.size(), after.size());
    for (size_t i = 0; i < std::min(before.size(), after.size()); ++i)
        if (before[i] != after[i])
            d[i] = after[i];
    return d;
}

// Expected changes: each (offset, bytes) where the bytes differ from `before`.
Diff expected(const Bytes &before, const std::vector<std::pair<size_t, Bytes>> &fields) {
    // The patch goes onto a copy that is then diffed, so patched bytes that already had the new
    // value drop out. A test can thus name a whole field: u32(3) over 0x203 leaves just the second
    // byte as a change. Each patch must fit inside `before`, since nothing here checks its end.
    Bytes after = before;
    for (const auto &f : fields)
        std::copy(f.second.begin(), f.second.end(), after.begin() + long(f.first));
    return diff(before, after);
}

// Short text is padded with zeros up to the field width, and longer text is cut there. A text that
// fills the width exactly has no terminating zero.
Bytes text(const std::string &s, size_t width) {
    Bytes b(s.begin(), s.end());
    b.resize(width, 0);
    return b;
}

// Little-endian by explicit shifts, whatever the host's byte order: 0xFFFF0021 becomes 21 00 FF
// FF.
Bytes u32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// A string cannot be built from the list's iterators, so the braces pick the vector's range
// constructor, which converts each literal to a std::string.
std::vector<std::string> names(std::initializer_list<const char *> l) {
    return {l.begin(), l.end()};
}

// --- conversions

Bytes rightsBlock(uint32_t general, std::array<uint32_t, 4> masks, std::array<uint8_t, 4> flags,
                  uint8_t stream, uint8_t role) {
    // Layout of the 40-byte rights block: the general bits at 0, the preview, playback, backup and
    // PTZ channel masks at 4, 8, 12 and 16, one flag byte per mask at 20 to 23, the stream bits at
    // 24 and the role bits at 25. The rest stays zero. In a mask, bit n stands for channel n.
    Bytes b(40, 0);
    // The vector returned by u32 lives until the end of the full expression, so copying from its
    // begin() is valid here.
    auto put = [&](size_t at, uint32_t v) { std::copy_n(u32(v).begin(), 4, b.begin() + long(at)); };
    put(0, general);
    for (int i = 0; i < 4; ++i)
        put(4 + 4 * size_t(i), masks[size_t(i)]);
    std::copy(flags.begin(), flags.end(), b.begin() + 20);
    b[24] = stream;
    b[25] = role;
    return b;
}

// One block and the names it must yield for the given channel count. `listed` is compared as a
// vector, so the order of the names matters as well as their presence.
struct RightsCase {
    const char *name;
    Bytes block;
    int channels;
    std::vector<std::string> listed;
};

// Reading direction of the rights conversion. In the "order of the kinds" case 0x103 sets general
// bits 0, 1 and 8, the masks 1, 2, 4 and 8 pick channels 0 to 3 of the four kinds in turn, 0xA0
// sets stream bits 5 and 7, and 0x03 sets role bits 0 and 1. The names must come out in that same
// sequence.
TEST(ZvRights, BlockToNames) {
    const std::vector<RightsCase> cases = {
        {"bit 9 never shown", rightsBlock(0x201, {}, {}, 0, 0), 4, names({"Settings Parameters"})},
        {"preview channels 0 and 2", rightsBlock(0, {5, 0, 0, 0}, {1, 0, 0, 0}, 0, 0), 4,
         names({"Preview channel0", "Preview channel2"})},
        {"flag off hides the mask", rightsBlock(0, {5, 0, 0, 0}, {0, 0, 0, 0}, 0, 0), 4, {}},
        {"stream bit 0", rightsBlock(0, {}, {}, 0x01, 0), 4, names({"Main stream"})},
        {"UserRtsp alone", rightsBlock(0, {}, {}, 0x10, 0), 4, {}},
        {"video user role", rightsBlock(0, {}, {}, 0, 0x04), 4, names({"Video user"})},
        {"order of the kinds", rightsBlock(0x103, {1, 2, 4, 8}, {1, 1, 1, 1}, 0xA0, 0x03), 4,
         names({"Settings Parameters", "Disk Management", "Audio permission", "Preview channel0",
                "PlayBack channel1", "Backup channel2", "PTZ control channel3", "Reser 1", "Reser 3",
                "Administrator rights", "Operator rights"})},
        // Channel 33 has no bit: bit 1 belongs to channel 1 only.
        {"channels past 32", rightsBlock(0, {2, 0, 0, 0}, {1, 0, 0, 0}, 0, 0), 40,
         names({"Preview channel1"})},
    };
    // The case name is streamed into the failure message, because the line number is the same for
    // the whole table.
    for (const auto &c : cases)
        EXPECT_EQ(ZvsdkInterface::rightsToPermissionNames(c.block.data(), c.channels), c.listed) << c.name;
}

// Writing direction. A channel number is read leniently: " 15" gives bit 15 and "+2x" gives bit 2,
// so the masks become 1 << 15 and 4, and the flag of each mask used is set too. A name that is not
// known is skipped without failing the call, while a per-channel name without a usable number
// fails it.
TEST(ZvRights, NamesToBlock) {
    struct Case {
        const char *name;
        std::vector<std::string> names;
        bool ok;
        Bytes block;
    };
    const std::vector<Case> cases = {
        {"bare preview name is key 9", names({"Preview channel", "Settings Parameters"}), true,
         rightsBlock(0x201, {}, {}, 0, 0)},
        {"per-channel names", names({"PlayBack channel3", "PTZ control channel 15", "Backup channel+2x"}),
         true, rightsBlock(0, {0, 8, 4, 1u << 15}, {0, 1, 1, 1}, 0, 0)},
        {"stream and roles", names({"Reser 2", "Main stream", "Video user", "unknown"}), true,
         rightsBlock(0, {}, {}, 0x41, 0x04)},
        {"channel 33 and -1 set nothing", names({"Preview channel33", "Preview channel-1"}), true,
         rightsBlock(0, {}, {}, 0, 0)},
        {"not a number", names({"Main stream", "PlayBack channelx"}), false, Bytes(40, 0xEE)},
        {"bare per-channel name", names({"PlayBack channel"}), false, Bytes(40, 0xEE)},
        {"out of int range", names({"Backup channel99999999999"}), false, Bytes(40, 0xEE)},
    };
    for (const auto &c : cases) {
        // The 0xEE fill tells an untouched block from a cleared one. Success must overwrite the
        // full 40 bytes, zeros included. Failure must leave the fill alone, even when a valid name
        // such as "Main stream" came before the bad one.
        Bytes block(40, 0xEE);
        EXPECT_EQ(ZvsdkInterface::permissionNamesToRights(c.names, block.data()), c.ok) << c.name;
        EXPECT_EQ(block, c.block) << c.name;
    }
}

// Builds one 528-byte IP-channel element: size at 0, selector at 4, port at 12, user at 16,
// password at 52, protocol at 89, enable at 90, status at 92, MAC text at 104, type text at 176
// and address text at 328.
Bytes ipcElement(uint32_t selector, uint8_t enable, uint8_t status, uint8_t protocol) {
    // Bytes that no line below sets keep the nonzero 0x5A, so a converter that reads from a wrong
    // offset gets garbage rather than a harmless zero.
    Bytes e(528, 0x5A);
    std::copy_n(u32(528).begin(), 4, e.begin());
    std::copy_n(u32(selector).begin(), 4, e.begin() + 4);
    std::copy_n(u32(554).begin(), 4, e.begin() + 12);
    auto put = [&](size_t at, const Bytes &b) { std::copy(b.begin(), b.end(), e.begin() + long(at)); };
    put(16, text("cam", 36));
    put(52, text("pw", 36));
    e[89] = protocol;
    e[90] = enable;
    e[92] = status;
    put(104, text("00-11-aa-BB", 72));
    put(176, Bytes(36, 'T')); // fills its field: the text ends there
    // sIPAddr runs to the element's end without a zero byte.
    std::fill(e.begin() + 328, e.end(), '7');
    // Laid over the sevens, this makes the text "10.1.2." followed by 193 sevens, with no end
    // inside the element.
    put(328, Bytes{'1', '0', '.', '1', '.', '2', '.'});
    return e;
}

// Covers the selector forms. A value with 0xFFFF in its upper half holds the channel number in the
// lower half, so 0xFFFF0021 is channel 33. Otherwise the highest set bit counts: 8 is channel 3
// and 0x80000001 is channel 31. Status 0 maps to 2, 2 and 3 map to 0, and 1 and 9 map to 1.
// Protocol 4 becomes 1, while 0 and 1 become 0.
TEST(ZvDigitalChannels, ElementToRecord) {
    struct Case {
        uint32_t selector;
        uint8_t status, protocol;
        int32_t channel, wantStatus, wantProtocol;
    };
    const std::vector<Case> cases = {{8, 0, 4, 3, 2, 1},
                                     {0xFFFF0021, 2, 0, 33, 0, 0},
                                     {0x80000001, 3, 1, 31, 0, 0},
                                     {1, 1, 0, 0, 1, 0},
                                     {0, 9, 0, 1, 1, 0}};
    VSDK_DigitalChannelDecorderConfig config;
    ZvsdkInterface::collectDigitalChannel(ipcElement(1, 0, 0, 0).data(), &config); // not in use
    for (const auto &c : cases) {
        VSDK_DigitalChannelDecorderConfig one;
        // Selector 0 has no bit to give a channel, so the record's position is used. One record is
        // placed in front for that case, which makes the new one index 1 and its expected channel
        // 1.
        one.channels.resize(size_t(c.channel == 1 && c.selector == 0 ? 1 : 0));
        ZvsdkInterface::collectDigitalChannel(ipcElement(c.selector, 1, c.status, c.protocol).data(), &one);
        // The converter appends to the list, so the new record is the last one, also when a record
        // was placed in front.
        const VSDK_DigitalChannelEntry &e = one.channels.back();
        EXPECT_EQ(e.channel, c.channel) << std::hex << c.selector;
        EXPECT_EQ(e.status, c.wantStatus) << int(c.status);
        EXPECT_EQ(e.protocol, c.wantProtocol);
        EXPECT_EQ(e.userName, "cam");
        EXPECT_EQ(e.password, "pw");
        EXPECT_EQ(e.port, 554);
        EXPECT_EQ(e.macAddress, "00:11:aa:BB");
        EXPECT_EQ(e.configName, std::string(36, 'T'));
        // The address text runs to the element's end: its last octet does not parse.
        EXPECT_EQ(Bytes(e.ipAddress, e.ipAddress + 4), (Bytes{10, 1, 2, 0}));
    }
    // An element that is not enabled still adds a record, which keeps list positions in step with
    // the device's elements. Its other fields stay at their defaults although the element holds
    // "cam" and port 554.
    ASSERT_EQ(config.channels.size(), 1u);
    EXPECT_EQ(config.channels[0].enable, 0);
    EXPECT_TRUE(config.channels[0].userName.empty());
    EXPECT_EQ(config.channels[0].port, 0);
}

// --- against the fake device

class ZvParams : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name into its argument, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zv_params_XXXXXX";
        const char *made = ::mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        dir = made;
        // The library, its family hooks and the export table are process-wide, so they are brought
        // back to a known state before the Zv family is installed and the library is initialised.
        VSDK_cleanup(nullptr);
        vsdk::resetSdkFamilyHooks();
        vsdk::zv::resetZvNetExports();
        ZvsdkInterface::install(vsdk_test::familyServices(vsdk::SdkFamily::Zv));
        // No waiting for the digital channels during these tests. The setting is static and
        // outlives the fixture, so TearDown puts 2000 back.
        ZvsdkInterface::setDigitalChannelWaitMs(0);
        ASSERT_TRUE(VSDK_init(nullptr));
        ASSERT_TRUE(VSDK_setTimeout(2, 8000, nullptr));
        ASSERT_TRUE(VSDK_setTimeout(3, 50, nullptr));
    }
    // A fresh library between two devices of one test.
    static void restart() {
        // Repeats the library part of SetUp and leaves the directory and the wait setting alone.
        // The current device object stays until the next start() replaces it. An ASSERT that fails
        // in here ends only this function, not the test that called it.
        VSDK_cleanup(nullptr);
        vsdk::resetSdkFamilyHooks();
        vsdk::zv::resetZvNetExports();
        ZvsdkInterface::install(vsdk_test::familyServices(vsdk::SdkFamily::Zv));
        ASSERT_TRUE(VSDK_init(nullptr));
        ASSERT_TRUE(VSDK_setTimeout(2, 8000, nullptr));
        ASSERT_TRUE(VSDK_setTimeout(3, 50, nullptr));
    }
    void TearDown() override {
        // The library is shut down before the device goes away, so that it closes its sessions
        // while the other end still exists.
        VSDK_cleanup(nullptr);
        device.reset();
        vsdk::resetSdkFamilyHooks();
        ZvsdkInterface::setDigitalChannelWaitMs(2000);
        std::error_code ec;
        // The error_code overload does not throw, so a directory that cannot be removed does not
        // fail the test.
        std::filesystem::remove_all(dir, ec);
    }

    // A 4-channel recorder (2 analog) with the given pages and options; logs in.
    VSDK_LoginId start(const json &pages, std::vector<std::string> args = {}) {
        // The log has the same path for each device of a test. The old file is removed first, so
        // ops() does not count entries left by an earlier device.
        logPath = dir + "/device.jsonl";
        std::filesystem::remove(logPath);
        // The common options go after those of the test: 4 channels of which 2 are analog, which
        // leaves 2 IP channels, and a fixed user key that the search test looks for.
        args.insert(args.end(), {"--log", logPath, "--param-pages", pages.dump(), "--channels", "4",
                                 "--analog", "2", "--user-key", "0xA1B2C3D4"});
        device = std::make_unique<zvtest::FakeDevice>(args, kDevice);
        // ASSERT macros need a function returning void, so the failure is recorded with EXPECT and
        // 0 is returned. Callers check the id against 0 before they go on.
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
        // Kept after the login, with what VSDK_login filled in, because VSDK_changePassword takes
        // the login record and not the id.
        login = info;
        return info.loginId;
    }
    // The device's log entries of one operation on one page, in order.
    std::vector<json> ops(const std::string &op, int page) const {
        // The file is read afresh on each call, so the result includes what the device has logged
        // up to now. back() is then the latest entry. The result may be empty, so back() and [0]
        // are valid only where at least one such operation took place.
        std::vector<json> out;
        std::ifstream in(logPath);
        std::string line;
        while (std::getline(in, line)) {
            // Parsing without exceptions turns a malformed or half-written line into a discarded
            // value, which the test below skips.
            auto j = json::parse(line, nullptr, false);
            if (!j.is_discarded() && j.value("task", "") == "param" && j.value("op", "") == op &&
                j.value("page", -1) == page)
                out.push_back(j);
        }
        return out;
    }
    // An entry without a head gives an empty buffer rather than an exception.
    static Bytes head(const json &entry) { return hexBytes(entry.value("head", "")); }
    // `i` has to be below the number of elements in the entry, since indexing a const json array
    // is not bounds-checked.
    static Bytes element(const json &entry, size_t i) {
        return hexBytes(entry["elements"][i].get<std::string>());
    }

    std::string dir, logPath;
    VSDK_LoginInfo login;
    std::unique_ptr<zvtest::FakeDevice> device;
};

// Base page for the network tests. Mode 2 with dhcp 0 is a device with DHCP off, so switching DHCP
// on has to change both values.
const json kNet = {{"net",
                    {{"ip", {192, 168, 1, 20}},
                     {"mask", {255, 255, 255, 0}},
                     {"gateway", {192, 168, 1, 1}},
                     {"dns1", {8, 8, 8, 8}},
                     {"dns2", {1, 1, 1, 1}},
                     {"mode", 2},
                     {"dhcp", 0}}}};

// Setting the address is a read, an overlay of the record's fields and a write of the whole page.
// The written page is therefore compared with the one the device served last, and any other
// changed byte would show up.
TEST_F(ZvParams, NetworkReadAndWriteBack) {
    const VSDK_LoginId id = start(kNet);
    ASSERT_NE(id, 0u);
    VSDK_DeviceIpInfo ip;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_getDeviceIpInfo(id, &ip, &r));
    EXPECT_EQ(Bytes(ip.address, ip.address + 4), (Bytes{192, 168, 1, 20}));
    EXPECT_EQ(Bytes(ip.mask, ip.mask + 4), (Bytes{255, 255, 255, 0}));
    EXPECT_EQ(Bytes(ip.gateway, ip.gateway + 4), (Bytes{192, 168, 1, 1}));
    EXPECT_EQ(Bytes(ip.dns1, ip.dns1 + 4), (Bytes{8, 8, 8, 8}));
    EXPECT_EQ(Bytes(ip.dns2, ip.dns2 + 4), (Bytes{1, 1, 1, 1}));

    // The same record back: the page goes out unchanged.
    ASSERT_TRUE(VSDK_setDeviceIpInfo(id, &ip, &r)) << r.code;
    const Bytes served = head(ops("serve", 511).back());
    ASSERT_EQ(ops("write", 511).size(), 1u);
    EXPECT_EQ(head(ops("write", 511)[0]), served);

    ip.address[3] = 99;
    ip.dns2[0] = 9;
    ASSERT_TRUE(VSDK_setDeviceIpInfo(id, &ip, &r));
    // The address starts at offset 4 and dns2 at 32, so changing address[3] and dns2[0] may alter
    // just bytes 7 and 32.
    EXPECT_EQ(diff(head(ops("serve", 511).back()), head(ops("write", 511).back())), (Diff{{7, 99}, {32, 9}}));
    // Queries of page 511 are self-sized Ex reads without a request.
    EXPECT_EQ(ops("query", 511).back().value("request", "x"), "");
}

// Mode 0 alone means that DHCP is on; 1 and 2 both read as off. Switching it on sends the same
// page twice.
TEST_F(ZvParams, DhcpStateAndItsTwoWrites) {
    for (int mode : {0, 1, 2}) {
        json pages = kNet;
        pages["net"]["mode"] = mode;
        const VSDK_LoginId id = start(pages);
        ASSERT_NE(id, 0u);
        // Starts as the opposite of the expected answer, so a getter that returns true without
        // storing a value is caught.
        bool on = mode != 0;
        VSDK_Result r;
        ASSERT_TRUE(VSDK_getDhcpState(id, &on, &r));
        EXPECT_EQ(on, mode == 0) << mode;
        restart();
    }
    const VSDK_LoginId id = start(kNet);
    VSDK_Result r;
    ASSERT_TRUE(VSDK_setDhcpState(id, true, &r)) << r.code;
    const auto writes = ops("write", 511);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(head(writes[0]), head(writes[1]));
    // Byte 24 is the mode, going from 2 to 0, and byte 268 is the dhcp value, going from 0 to 1.
    EXPECT_EQ(diff(head(ops("serve", 511).back()), head(writes[1])), (Diff{{24, 0}, {268, 1}}));
}

// The listed answers are given to the writes in order. With "0,1" the first write fails and the
// second is applied, which counts as success; "1,0" is the reverse and fails.
TEST_F(ZvParams, DhcpAndAddressWriteAnswers) {
    struct Case {
        const char *answers;
        bool ok;
    };
    // The first answer does not count; a refusal (2) is a failure.
    for (const Case c : {Case{"0,1", true}, Case{"1,0", false}, Case{"1,2", false}}) {
        const VSDK_LoginId id = start(kNet, {"--write-answer", std::string("511=") + c.answers});
        ASSERT_NE(id, 0u);
        VSDK_Result r;
        EXPECT_EQ(VSDK_setDhcpState(id, false, &r), c.ok) << c.answers;
        EXPECT_EQ(r.code, c.ok ? 0 : 23) << c.answers;
        restart();
    }
    // Setting the address sends a single write, so here the first answer already decides the
    // result.
    const VSDK_LoginId id = start(kNet, {"--write-answer", "511=2"});
    VSDK_DeviceIpInfo ip;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_getDeviceIpInfo(id, &ip, &r));
    EXPECT_FALSE(VSDK_setDeviceIpInfo(id, &ip, &r));
    EXPECT_EQ(r.code, 52);
}

// Without the page there is nothing to lay the new values over, so the setters must fail before
// they write. The address calls report 52 for a failed read and a failed write alike, while the
// DHCP calls use 24 for the read and 23 for the write.
TEST_F(ZvParams, NetworkReadFailures) {
    const VSDK_LoginId id = start(kNet, {"--refuse-page", "511"});
    ASSERT_NE(id, 0u);
    VSDK_DeviceIpInfo ip;
    // A marker value: the caller's record has to come through a failed read unchanged.
    ip.address[0] = 7;
    VSDK_Result r;
    EXPECT_FALSE(VSDK_getDeviceIpInfo(id, &ip, &r));
    EXPECT_EQ(r.code, 52);
    EXPECT_EQ(ip.address[0], 7);
    EXPECT_FALSE(VSDK_setDeviceIpInfo(id, &ip, &r));
    EXPECT_EQ(r.code, 52);
    bool on = false;
    EXPECT_FALSE(VSDK_getDhcpState(id, &on, &r));
    EXPECT_EQ(r.code, 24);
    EXPECT_FALSE(VSDK_setDhcpState(id, true, &r));
    EXPECT_EQ(r.code, 24);
    EXPECT_TRUE(ops("write", 511).empty());
}

// Reading the MAC address has a side effect that the search relies on: it keeps the user key given
// to the device in start(). The search afterwards sends 0xA1B2C3D4 low byte first, as d4c3b2a1.
TEST_F(ZvParams, MacAddressKeepsTheSearchKey) {
    const json pages = {{"found",
                         {{{"ip", {10, 0, 0, 5}},
                           {"mask", {255, 0, 0, 0}},
                           {"gateway", {10, 0, 0, 1}},
                           {"port", 9988},
                           {"type", "IPC-8X"},
                           {"protocol", 0},
                           {"mac", "aa-bb-cc-dd-ee-ff"}},
                          {{"protocol", 1}, {"type", "OTHER"}},
                          {{"protocol", 4}, {"type", "ONVIFCAM"}, {"port", 80}}}}};
    const VSDK_LoginId id = start(pages, {"--mac", "AA-BB-CC-00-11-22"});
    ASSERT_NE(id, 0u);
    VSDK_Result r;
    VSDK_DigitalChannelSearch search;
    ASSERT_TRUE(VSDK_digitChannelConfig_SearchDevice(id, &search, &r)) << r.code;
    EXPECT_EQ(ops("query", 310).back().value("request", ""), "00000000");

    std::string mac;
    ASSERT_TRUE(VSDK_getAddressMAC(id, &mac, &r));
    EXPECT_EQ(mac, "AA-BB-CC-00-11-22");
    // Emptied so that the count below covers the second search alone.
    search.devices.clear();
    ASSERT_TRUE(VSDK_digitChannelConfig_SearchDevice(id, &search, &r));
    EXPECT_EQ(ops("query", 310).back().value("request", ""), "d4c3b2a1");
    ASSERT_EQ(search.devices.size(), 2u); // protocol 1 is not offered
    const auto &d = search.devices[0];
    // The type text is taken at its full width of 8 bytes, so a shorter one keeps its trailing
    // zeros. The explicit length is needed, as the literal would otherwise end at its first zero.
    EXPECT_EQ(d.name, std::string("IPC-8X\0\0", 8));
    EXPECT_EQ(Bytes(d.ipAddress, d.ipAddress + 4), (Bytes{10, 0, 0, 5}));
    EXPECT_EQ(Bytes(d.subnetMask, d.subnetMask + 4), (Bytes{255, 0, 0, 0}));
    EXPECT_EQ(Bytes(d.gateway, d.gateway + 4), (Bytes{10, 0, 0, 1}));
    EXPECT_EQ(d.port, 9988);
    // A found device's MAC gets colons in place of dashes with its letter case kept, whereas
    // VSDK_getAddressMAC above returns the text with its dashes.
    EXPECT_EQ(d.macAddress, "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(d.protocol, 0);
    EXPECT_EQ(d.deviceType, 2);
    EXPECT_EQ(search.devices[1].name, "ONVIFCAM");
    // Device protocol 4 is reported as 1, the same mapping as for the configured digital channels.
    EXPECT_EQ(search.devices[1].protocol, 1);
}

TEST_F(ZvParams, SearchAndMacFailures) {
    const VSDK_LoginId id = start(json::object(), {"--fail-search"});
    ASSERT_NE(id, 0u);
    vsdk_test::LogCapture log;
    VSDK_Result r;
    VSDK_DigitalChannelSearch search;
    EXPECT_FALSE(VSDK_digitChannelConfig_SearchDevice(id, &search, &r));
    EXPECT_EQ(r.code, 63);
    EXPECT_TRUE(log.contains("#VSDK# search digital channels failed \n"));
    // Page 502, then the device information, failing after the login.
    std::string mac = "kept";
    // Replaces one entry of the export table, so the page read still works and just the step after
    // it fails, which gives code 21.
    vsdk::zv::zvnetExports().getDevInfo = [](ZVNetConnection *, void *, int) { return 0; };
    EXPECT_FALSE(VSDK_getAddressMAC(id, &mac, &r));
    EXPECT_EQ(r.code, 21);
    // Now both steps would fail. Code 20 instead of 21 shows that the page is read first and that
    // its failure ends the call.
    vsdk::zv::zvnetExports().queryParamEx = [](ZVNetConnection *, void *) { return 0; };
    EXPECT_FALSE(VSDK_getAddressMAC(id, &mac, &r));
    EXPECT_EQ(r.code, 20);
    EXPECT_EQ(mac, "kept");
    // TearDown does not reset the export table, so the real functions are put back here before its
    // cleanup runs.
    vsdk::zv::resetZvNetExports();
}

// Without the capability the getter succeeds without asking the device for page 532, while the
// setter and the scan return false with the code set to 0. The preset 99 proves that the code is
// really written.
TEST_F(ZvParams, WifiOnlyWhereSupported) {
    VSDK_WifiSettings wifi;
    VSDK_Result r;
    {
        const VSDK_LoginId id = start({{"wifi", "HomeNet-5G"}});
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(VSDK_getWIFIsettings(id, &wifi, &r));
        EXPECT_TRUE(ops("query", 532).empty());
        r.code = 99;
        EXPECT_FALSE(VSDK_setWIFIsettings(id, &wifi, &r));
        EXPECT_EQ(r.code, 0);
        r.code = 99;
        EXPECT_FALSE(VSDK_wifiScan(id, &wifi, &r));
        EXPECT_EQ(r.code, 0);
        restart();
    }
    // 0x40000 is bit 18 of the capability word. With it set, the same call does query page 532.
    const VSDK_LoginId id = start({{"wifi", "HomeNet-5G"}}, {"--caps-word", "0x40000"});
    ASSERT_NE(id, 0u);
    vsdk_test::LogCapture log;
    ASSERT_TRUE(VSDK_getWIFIsettings(id, &wifi, &r));
    EXPECT_EQ(ops("query", 532).size(), 1u);
    // The network name reaches the trace on a line of its own, hence the line breaks in the
    // searched text.
    EXPECT_NE(log.trace().find("\nHomeNet-5G\n"), std::string::npos) << log.trace();
}

// A name occupies 40 bytes from offset 16 of its element. It may fill them without a terminating
// zero, so reading has to stop at the field's end.
TEST_F(ZvParams, ChannelNames) {
    const std::string full40(40, 'N');
    const VSDK_LoginId id = start({{"names", {"Door", full40, "Yard", "Hall"}}});
    ASSERT_NE(id, 0u);
    std::vector<VSDK_ChannelInfo> channels;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_getChannelsInfo(id, &channels, &r));
    ASSERT_EQ(channels.size(), 4u);
    EXPECT_EQ(channels[0].name, "Door");
    EXPECT_EQ(channels[1].name, full40); // the text ends with its field
    // Every query of a per-channel page selects all channels.
    EXPECT_EQ(ops("query", 573).back().value("request", ""), "24000000"
                                                             "24000000" +
                                                                 std::string(64, 'f'));

    vsdk_test::LogCapture log;
    // Five characters more than the field holds: the X's must be cut and must not spill into the
    // bytes after it.
    const std::string long45 = std::string(40, 'L') + "XXXXX";
    channels = {{"0123456789"}, {long45}, {"Yard"}, {""}};
    ASSERT_TRUE(VSDK_setChannelsInfo(id, &channels, &r)) << r.code;
    EXPECT_NE(log.trace().find("\nZVNetSetParam MsgParamModifyLiving success :"), std::string::npos);
    const auto served = ops("serve", 573).back();
    const auto write = ops("write", 573).back();
    ASSERT_EQ(write["elements"].size(), 4u);
    // The comparison covers the zero padding too, so nothing of the old name "Door" may remain
    // behind the new one.
    EXPECT_EQ(diff(element(served, 0), element(write, 0)),
              expected(element(served, 0), {{16, text("0123456789", 40)}}));
    EXPECT_EQ(diff(element(served, 1), element(write, 1)),
              expected(element(served, 1), {{16, Bytes(40, 'L')}}));
    // "Yard" is the name already stored, so the element has to go out exactly as it was served.
    EXPECT_TRUE(diff(element(served, 2), element(write, 2)).empty());
    EXPECT_EQ(diff(element(served, 3), element(write, 3)),
              expected(element(served, 3), {{16, Bytes(40, 0)}}));
}

TEST_F(ZvParams, ChannelNamesRefusedShortOrTooFew) {
    const json pages = {{"names", {"A", "B", "C", "D"}}};
    std::vector<VSDK_ChannelInfo> four = {{"a"}, {"b"}, {"c"}, {"d"}};
    VSDK_Result r;
    {
        // Refused for lack of rights: a failure with the write's code.
        const VSDK_LoginId id = start(pages, {"--write-answer", "573=2"});
        ASSERT_NE(id, 0u);
        vsdk_test::LogCapture log;
        EXPECT_FALSE(VSDK_setChannelsInfo(id, &four, &r));
        EXPECT_EQ(r.code, 22);
        EXPECT_NE(log.trace().find("\nZVNetSetParam error:"), std::string::npos);
        // Three names for four channels are turned down with code 5 before a write is sent.
        std::vector<VSDK_ChannelInfo> three = {{"a"}, {"b"}, {"c"}};
        // The refused write above is in the log as well, so the count is compared with its earlier
        // value and not with zero.
        const size_t before = ops("write", 573).size();
        EXPECT_FALSE(VSDK_setChannelsInfo(id, &three, &r));
        EXPECT_EQ(r.code, 5);
        EXPECT_EQ(ops("write", 573).size(), before);
        restart();
    }
    // A device answering 2 elements for its 4 channels: nothing is written.
    const VSDK_LoginId id = start(pages, {"--short-page", "573=2"});
    ASSERT_NE(id, 0u);
    EXPECT_FALSE(VSDK_setChannelsInfo(id, &four, &r));
    EXPECT_TRUE(ops("write", 573).empty());
    std::vector<VSDK_ChannelInfo> got;
    // Reading accepts the short page and returns the two names it has, though the setter would not
    // write on that basis.
    ASSERT_TRUE(VSDK_getChannelsInfo(id, &got, &r));
    EXPECT_EQ(got.size(), 2u);
}

// Unlike the name and network pages, the elements are built from zero and not laid over what the
// device served. Element 3 can therefore be compared as a whole, which also proves that the unset
// fields are zero.
TEST_F(ZvParams, DigitalChannelsWriteAndReadBack) {
    const json pages = {{"ipc",
                         {{{"enable", 1},
                           {"status", 2},
                           {"protocol", 4},
                           {"user", "cam"},
                           {"password", "pw"},
                           {"port", 80},
                           {"ip", "10.0.0.9"},
                           {"mac", "00-01-02-03-04-05"},
                           {"type", "IPC"}},
                          {{"enable", 0}}}}};
    const VSDK_LoginId id = start(pages);
    ASSERT_NE(id, 0u);
    VSDK_DigitalChannelDecorderConfig config;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_getDigitalChannelSettings(id, &config, &r)) << r.code;
    EXPECT_EQ(config.channelOffset, 2); // the IP-channel count
    ASSERT_EQ(config.channels.size(), 2u);
    const auto &c0 = config.channels[0];
    EXPECT_EQ(c0.enable, 1);
    EXPECT_EQ(c0.userName, "cam");
    EXPECT_EQ(c0.password, "pw");
    EXPECT_EQ(Bytes(c0.ipAddress, c0.ipAddress + 4), (Bytes{10, 0, 0, 9}));
    EXPECT_EQ(c0.protocol, 1);
    EXPECT_EQ(c0.port, 80);
    EXPECT_EQ(c0.status, 0);
    EXPECT_EQ(c0.channel, 0);
    EXPECT_EQ(c0.macAddress, "00:01:02:03:04:05");
    EXPECT_EQ(c0.configName, "IPC");
    EXPECT_EQ(config.channels[1].enable, 0);

    // 34 records: index 3 and index 33 carry the two selector forms.
    VSDK_DigitalChannelDecorderConfig out;
    out.channels.resize(34);
    for (size_t j = 0; j < out.channels.size(); ++j) {
        auto &c = out.channels[j];
        c.enable = 1;
        c.userName = "user" + std::to_string(j);
        // 35 characters is the longest password accepted, because the 36-byte field keeps one byte
        // for the terminating zero.
        c.password = std::string(35, 'p');
        c.ipAddress[0] = 192;
        c.ipAddress[1] = 168;
        c.ipAddress[2] = 0;
        c.ipAddress[3] = uint8_t(j);
        c.port = int32_t(8000 + j);
        // Odd records get protocol 1, which is written as 4, so elements 3 and 33 both carry 4 at
        // byte 89.
        c.protocol = j % 2;
        // The MAC is not sent: the expected element 3 has zeros in that field.
        c.macAddress = "ignored";
    }
    out.channels[5].ipAddress[0] = 0;
    // A user name that is too long is cut to 35 characters and does not fail the call, in contrast
    // to a password that is too long.
    out.channels[5].userName = std::string(40, 'u');
    ASSERT_TRUE(VSDK_setDigitalChannelSettings(id, &out, &r)) << r.code;
    const auto write = ops("write", 530).back();
    ASSERT_EQ(write["elements"].size(), 34u);
    Bytes e3(528, 0);
    auto put = [](Bytes &e, size_t at, const Bytes &b) {
        std::copy(b.begin(), b.end(), e.begin() + long(at));
    };
    put(e3, 0, u32(528));
    // Channel 3 is written as the bit 1 << 3, which is 8.
    put(e3, 4, u32(8));
    put(e3, 12, u32(8003));
    put(e3, 16, text("user3", 36));
    put(e3, 52, text(std::string(35, 'p'), 36));
    e3[89] = 4;
    e3[90] = 1;
    put(e3, 328, text("192.168.0.3", 64));
    EXPECT_EQ(element(write, 3), e3);
    const Bytes e33 = element(write, 33);
    // A 32-bit mask has no bit for channel 33, so the selector holds 0xFFFF in its upper half and
    // the number 0x21 in its lower half.
    EXPECT_EQ(Bytes(e33.begin() + 4, e33.begin() + 8), u32(0xFFFF0021));
    EXPECT_EQ(e33[89], 4);
    const Bytes e5 = element(write, 5);
    EXPECT_EQ(Bytes(e5.begin() + 328, e5.end()), Bytes(200, 0)); // 0.x.x.x: no address
    EXPECT_EQ(Bytes(e5.begin() + 16, e5.begin() + 52), text(std::string(35, 'u'), 36));

    // The device keeps what it applied: channel 33 and 3 read back by their selectors.
    config = {};
    ASSERT_TRUE(VSDK_getDigitalChannelSettings(id, &config, &r));
    ASSERT_EQ(config.channels.size(), 34u);
    EXPECT_EQ(config.channels[3].channel, 3);
    EXPECT_EQ(config.channels[33].channel, 33);
    EXPECT_EQ(config.channels[33].userName, "user33");
}

TEST_F(ZvParams, DigitalChannelsRefusedOrTooLongPassword) {
    const VSDK_LoginId id = start({{"ipc", json::array()}}, {"--write-answer", "530=2"});
    ASSERT_NE(id, 0u);
    vsdk_test::LogCapture log;
    VSDK_DigitalChannelDecorderConfig out;
    out.channels.resize(1);
    // One character over the limit leaves no room for the terminating zero. It is refused with
    // code 5 before anything is sent.
    out.channels[0].password = std::string(36, 'p');
    VSDK_Result r;
    EXPECT_FALSE(VSDK_setDigitalChannelSettings(id, &out, &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(ops("write", 530).empty());
    out.channels[0].password = "ok";
    EXPECT_FALSE(VSDK_setDigitalChannelSettings(id, &out, &r));
    EXPECT_EQ(r.code, 63);
    EXPECT_TRUE(log.contains("#VSDK# set digital channels failed \n"));
    // An empty list is written with count 0.
    out.channels.clear();
    EXPECT_FALSE(VSDK_setDigitalChannelSettings(id, &out, &r));
    // The empty list still goes out as a write, although the call reports failure.
    EXPECT_EQ(ops("write", 530).back()["elements"].size(), 0u);
}

// The year counts from 2000, so 26 reads as 2026. Zone 40 lies outside the known zones on purpose.
const json kTime = {{"time",
                     {{"year", 26},
                      {"month", 12},
                      {"day", 15},
                      {"hour", 8},
                      {"minute", 9},
                      {"second", 10},
                      {"dst", 1},
                      {"ntp_addr", 0},
                      {"use_ntp", 1},
                      {"zone", 40}}}};

// Reading and writing are not exact mirrors. An unknown zone reads as 14, zone 23 is written as
// 14, and the seconds are written as 0.
TEST_F(ZvParams, TimeReadSetAndReadBack) {
    const VSDK_LoginId id = start(kTime);
    ASSERT_NE(id, 0u);
    VSDK_TimeSettings t;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_GetTimeAndTimeSettings(id, &t, &r));
    EXPECT_EQ(t.timeZone, 14); // 40 is no zone
    EXPECT_EQ(t.deviceTime.year, 2026);
    EXPECT_EQ(t.deviceTime.month, 12);
    EXPECT_EQ(t.deviceTime.day, 15);
    EXPECT_EQ(t.deviceTime.hour, 8);
    EXPECT_EQ(t.deviceTime.minute, 9);
    EXPECT_EQ(t.deviceTime.second, 10);
    EXPECT_EQ(t.daylightSaving, 1);
    EXPECT_EQ(t.ntpEnabled, 1);
    EXPECT_EQ(t.ntpServer, 2); // device 0

    VSDK_TimeSettings s;
    s.timeZone = 23; // UTC+5:45 is written as UTC
    s.daylightSaving = 0;
    s.ntpEnabled = 0;
    s.ntpServer = 0;
    s.deviceTime.year = 2027;
    s.deviceTime.month = 1;
    s.deviceTime.day = 2;
    s.deviceTime.hour = 12;
    s.deviceTime.minute = 34;
    s.deviceTime.second = 56;
    ASSERT_TRUE(VSDK_SetTimeAndTimeSettings(id, &s, &r)) << r.code;
    const Bytes served = head(ops("serve", 524).back());
    const Bytes written = head(ops("write", 524).back());
    // Offset 8 holds 2027 - 2000 = 27 as two bytes, and offset 10 holds month, day, hour, minute
    // and a zero where second 56 was given. The byte at 57 is the zone, 14. Fields that already
    // had the listed value drop out of both sides of the comparison.
    EXPECT_EQ(diff(served, written),
              expected(served, {{4, u32(44)},
                                {8, {27, 0}},
                                {10, {1, 2, 12, 34, 0}},
                                {17, {2, 0}},
                                {32, {3, 4, 1, 0, 1, 0, 0, 0, 10, 4, 1, 0, 1, 0, 0, 0}},
                                {48, u32(20)},
                                {52, {2}},
                                {56, {0, 14}},
                                {64, u32(60)}}));
    // The fake device keeps the page it was sent, so this read shows what is left of the settings
    // after the round trip.
    ASSERT_TRUE(VSDK_GetTimeAndTimeSettings(id, &t, &r));
    EXPECT_EQ(t.ntpServer, 0);
    EXPECT_EQ(t.timeZone, 14);
    EXPECT_EQ(t.deviceTime.year, 2027);
    EXPECT_EQ(t.deviceTime.second, 0);
}

// Zone 23 is a valid zone when read, so the change to 14 belongs to the writing side alone.
TEST_F(ZvParams, TimeZoneTwentyThreeReadsAsItself) {
    json pages = kTime;
    pages["time"]["zone"] = 23;
    const VSDK_LoginId id = start(pages, {"--write-answer", "524=2"});
    ASSERT_NE(id, 0u);
    VSDK_TimeSettings t;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_GetTimeAndTimeSettings(id, &t, &r));
    EXPECT_EQ(t.timeZone, 23);
    vsdk_test::LogCapture log;
    EXPECT_FALSE(VSDK_SetTimeAndTimeSettings(id, &t, &r));
    EXPECT_EQ(r.code, 62);
    // The subcode is logged as an unsigned 32-bit number, so the cast is needed for the text to
    // match if the value is negative.
    EXPECT_TRUE(
        log.contains("#VSDK# set sdkSysTime failed with code " + std::to_string(uint32_t(r.subcode))));
}

TEST_F(ZvParams, TimeReadFailureLeavesTheRecord) {
    const VSDK_LoginId id = start(kTime, {"--refuse-page", "524"});
    ASSERT_NE(id, 0u);
    vsdk_test::LogCapture log;
    VSDK_TimeSettings t;
    // A marker that a failed read must not overwrite.
    t.timeZone = 7;
    VSDK_Result r;
    EXPECT_FALSE(VSDK_GetTimeAndTimeSettings(id, &t, &r));
    EXPECT_EQ(r.code, 62);
    EXPECT_EQ(t.timeZone, 7);
    // The setter has to read page 524 first, so the refused page makes it fail with the same code
    // 62 and no write is sent.
    EXPECT_FALSE(VSDK_SetTimeAndTimeSettings(id, &t, &r));
    EXPECT_EQ(r.code, 62);
    EXPECT_TRUE(log.contains("#VSDK# get sdkSysTime failed with code "));
    EXPECT_TRUE(ops("write", 524).empty());
}

// The first account's 0x203 sets general bits 0, 1 and 9, mask 5 with its flag on gives preview
// channels 0 and 2, and stream 0x11 sets bits 0 and 4. General bit 9 and stream bit 4 have no name
// when listed. The second account has "have" 0 and reads as not enabled.
const json kUsers = {{"users",
                      {{{"name", "admin"},
                        {"password", "secret"},
                        {"set_right", 0x203},
                        {"masks", {5, 0, 0, 0}},
                        {"flags", {1, 0, 0, 0}},
                        {"stream", 0x11},
                        {"role", 0x01}},
                       {{"name", "Boss"}, {"password", "b0ss"}, {"have", 0}, {"role", 0x04}}}}};

// The device knows just users, so each one also yields a group that has the upper-cased user name
// and the same rights.
TEST_F(ZvParams, UsersAsUsersAndGroups) {
    const VSDK_LoginId id = start(kUsers);
    ASSERT_NE(id, 0u);
    VSDK_UserPermissionsManager m;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_FillUserPermissionsManager(id, &m, &r));
    ASSERT_EQ(m.users.size(), 2u);
    ASSERT_EQ(m.groups.size(), 2u);
    const std::vector<std::string> adminRights =
        names({"Settings Parameters", "Disk Management", "Preview channel0", "Preview channel2",
               "Main stream", "Administrator rights"});
    EXPECT_EQ(m.users[0].name, "admin");
    EXPECT_EQ(m.users[0].password, "secret");
    EXPECT_EQ(m.users[0].groupName, "ADMIN");
    EXPECT_TRUE(m.users[0].enabled);
    EXPECT_EQ(m.users[0].rights, adminRights);
    EXPECT_EQ(m.groups[0].name, "ADMIN");
    EXPECT_EQ(m.groups[0].rights, adminRights);
    EXPECT_EQ(m.users[1].groupName, "BOSS");
    EXPECT_FALSE(m.users[1].enabled);
    EXPECT_EQ(m.users[1].rights, names({"Video user"}));
    // With 4 channels: 9 general names at 0 to 8, 4 kinds of 4 channels at 9 to 24, then 10 stream
    // and role names at 25 to 34.
    ASSERT_EQ(m.allRights.size(), 35u);
    EXPECT_EQ(m.allRights[8], "Audio permission");
    EXPECT_EQ(m.allRights[9], "Preview channel0");
    EXPECT_EQ(m.allRights[13], "PlayBack channel0");
    EXPECT_EQ(m.allRights[24], "PTZ control channel3");
    EXPECT_EQ(m.allRights[25], "Main stream");
    EXPECT_EQ(m.allRights[34], "Video user");
}

TEST_F(ZvParams, ModifyUserAndGroup) {
    const VSDK_LoginId id = start(kUsers);
    ASSERT_NE(id, 0u);
    VSDK_UserPermissionsManager m;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_FillUserPermissionsManager(id, &m, &r));
    // Taken before the first change, so both writes below are compared with the original account
    // and not with each other.
    const Bytes served = element(ops("serve", 505).back(), 0);
    const Bytes servedHead = head(ops("serve", 505).back());

    // Names written back: UserRtsp (stream bit 4) goes, the rest stays; an empty
    // password keeps the one read.
    VSDK_UserInfo user = m.users[0];
    user.rights.push_back("Preview channel33"); // no bit of its own: nothing set
    ASSERT_TRUE(VSDK_ModifyUser(id, "admin", "", &user, &r));
    auto write = ops("write", 505).back();
    // The head goes out as served and is followed by a single element, that of the account being
    // changed.
    EXPECT_EQ(head(write), servedHead);
    ASSERT_EQ(write["elements"].size(), 1u);
    // The rights block starts at offset 40 of the element. General bit 9 has no name in the list,
    // so writing the names back turns 0x203 into 3. Stream 0x11 becomes 0x01 at 64 in the same
    // way.
    EXPECT_EQ(diff(served, element(write, 0)), expected(served, {{36, {0}}, {40, u32(3)}, {64, {0x01}}}));

    // Group of a lower-case account: found through its upper-case name.
    VSDK_GroupInfo group = m.groups[0];
    group.rights = names({"PTZ control channel1"});
    ASSERT_TRUE(VSDK_ModifyGroup(id, "ADMIN", &group, &r));
    // The group's rights replace the old ones completely: the general bits and the preview mask
    // are cleared, the PTZ mask at 56 becomes 1 << 1 = 2, its flag at 63 is set, and the stream
    // and role bytes become 0.
    write = ops("write", 505).back();
    EXPECT_EQ(
        diff(served, element(write, 0)),
        expected(served, {{36, {0}}, {40, u32(0)}, {44, u32(0)}, {56, u32(2)}, {60, {0, 0, 0, 1, 0, 0}}}));
    // "Boss" has an upper-case letter: its group cannot be found.
    const size_t writes = ops("write", 505).size();
    EXPECT_FALSE(VSDK_ModifyGroup(id, "BOSS", &m.groups[1], &r));
    EXPECT_EQ(ops("write", 505).size(), writes);
}

// The answers "1,2" are used up by writes in order, so the refused calls must not send any, or the
// two writes at the end would get the wrong answers.
TEST_F(ZvParams, ModifyUserRefusesWhatItCannotWrite) {
    const VSDK_LoginId id = start(kUsers, {"--write-answer", "505=1,2"});
    ASSERT_NE(id, 0u);
    VSDK_UserPermissionsManager m;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_FillUserPermissionsManager(id, &m, &r));
    VSDK_UserInfo user = m.users[0];
    // 40 characters do not fit the 32-byte password field, so the call ends with code 5.
    EXPECT_FALSE(VSDK_ModifyUser(id, "admin", std::string(40, 'x'), &user, &r));
    EXPECT_EQ(r.code, 5);
    user.rights = names({"Backup channel?"});
    EXPECT_FALSE(VSDK_ModifyUser(id, "admin", "new", &user, &r));
    EXPECT_EQ(r.code, 5);
    VSDK_GroupInfo group = m.groups[0];
    group.rights = names({"PTZ control channel"});
    EXPECT_FALSE(VSDK_ModifyGroup(id, "ADMIN", &group, &r));
    EXPECT_EQ(r.code, 5);
    // The record itself is valid, so the failure comes from the account name, which the device
    // does not list.
    EXPECT_FALSE(VSDK_ModifyUser(id, "nobody", "new", &m.users[0], &r));
    EXPECT_TRUE(ops("write", 505).empty());

    // First write applied, the second refused for lack of rights.
    user = m.users[0];
    user.name = "admin";
    ASSERT_TRUE(VSDK_ModifyUser(id, "admin", "n3w", &user, &r));
    EXPECT_FALSE(VSDK_ModifyUser(id, "admin", "n3w", &user, &r));
    // The refused write reached the device too, so both are in the log.
    EXPECT_EQ(ops("write", 505).size(), 2u);
}

// Changing the password uses the login record kept by start(), lays the new text over the served
// account and must not leak it to the log.
TEST_F(ZvParams, ChangePasswordTracesNoPassword) {
    const VSDK_LoginId id = start(kUsers);
    ASSERT_NE(id, 0u);
    vsdk_test::LogCapture log;
    VSDK_Result r;
    // The field holds 32 bytes including the terminating zero, so 32 characters are one too many
    // and nothing is written.
    EXPECT_FALSE(VSDK_changePassword(&login, std::string(32, 'z'), &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(ops("write", 505).empty());
    ASSERT_TRUE(VSDK_changePassword(&login, "Brand-New-9", &r)) << r.code;
    EXPECT_TRUE(log.contains("#VSDK# Password changed: \n"));
    // Searches the complete captured log, not just the message checked above.
    EXPECT_EQ(log.all().find("Brand-New-9"), std::string::npos);
    const Bytes served = element(ops("serve", 505).back(), 0);
    const Bytes written = element(ops("write", 505).back(), 0);
    // The password sits at offset 80. Its zero padding wipes what is left of the old one, and no
    // other byte of the account may change.
    EXPECT_EQ(diff(served, written), expected(served, {{80, text("Brand-New-9", 32)}}));
}

} // namespace
