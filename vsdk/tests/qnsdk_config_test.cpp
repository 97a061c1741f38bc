// The Optrinet-family backend's network, DHCP, MAC, password, reboot, reset and person
// slots through the real OptrinetAPI against the family's Python fake device, and the
// fake face terminal for the person database.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OptrinetAPI.h"
#include "core/util/settings.h"
#include "fake_terminal.h"
#include "family_services.h"
#include "media_test_support.h"
#include "py_peer.h"
#include "vsdk/qnsdk/QnsdkInterface.h"

namespace {

using nlohmann::json;
using optrinettest::Hex;
using optrinettest::PyPeer;
using optrinettest::Unhex;
using optrinettest::Words;

// An address as the device's JSON carries it: the 32-bit number whose bytes, lowest
// first, are the octets in order, as "0x%08X".
std::string hexAddress(const uint8_t (&a)[4]) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X%02X%02X%02X", a[3], a[2], a[1], a[0]);
    return text;
}

// Makes the four octets comparable by value. The length is given explicitly because an address may
// contain zero bytes, which would end a C string early.
std::string bytesOf(const uint8_t (&a)[4]) {
    return std::string(reinterpret_cast<const char *>(a), 4);
}

// Logs a real backend in to a fake device that has been given a known network record, DNS record
// and DHCP list. Tests change the device's answers with setanswer for writes and getanswer for
// reads, and look at what arrived through written().
class QnsdkConfig : public ::testing::Test {
protected:
    void SetUp() override {
        // Short waits keep the tests quick. The last value, 200 ms, is the pause after a factory
        // reset, which RebootAndFactoryReset measures.
        setWaits(3000, 3000, 3000, 3000, 200);
        VSDK_Result r{};
        ASSERT_TRUE(QnsdkInterface::initSdk(&r));
        ASSERT_TRUE(device.ok());
        // The device must know the key, the password and the records before the login below.
        device.Ok(std::string("key ") + kOptrinetScramblerKey);
        device.Ok("password " + Hex("pw"));
        device.Ok("value NetWork.NetCommon " + Hex(common.dump()));
        device.Ok("value NetWork.NetDNS " + Hex(dns.dump()));
        device.Ok("value NetWork.NetDHCP " + Hex(dhcp.dump()));
        info->host = "127.0.0.1";
        info->port = device.port();
        info->userName = "admin";
        info->password = "pw";
        ASSERT_TRUE(backend->login(info, &r)) << r.code << " " << r.subcode;
    }
    void TearDown() override {
        // The backend goes first, so that it is destroyed while the SDK is still initialised.
        backend.reset();
        VSDK_Result r{};
        EXPECT_TRUE(QnsdkInterface::releaseSdk(&r));
        // The settings are shared by every backend in the program, so the values of a fresh
        // Settings are put back for later tests. The person database port is not covered by
        // setWaits and is cleared separately.
        const QnsdkInterface::Settings defaults;
        setWaits(defaults.configMs, defaults.networkMs, defaults.passwordMs, defaults.rebootMs,
                 defaults.resetPauseMs);
        QnsdkInterface::settings().personDbPort = 0;
    }
    static void setWaits(int config, int network, int password, int reboot, int resetPause) {
        QnsdkInterface::Settings &s = QnsdkInterface::settings();
        s.configMs = config;
        s.networkMs = network;
        s.passwordMs = password;
        s.rebootMs = reboot;
        s.resetPauseMs = resetPause;
    }
    // Writes of a name so far, and the last written value.
    std::pair<int, json> written(const std::string &name) {
        // The device answers with two words: the number of writes and the last value in hex, or
        // "-" when there is none, which becomes a null value here. An answer of another shape
        // gives a count of -1, which no real count can equal.
        const std::vector<std::string> w = device.Ok("written " + name);
        if (w.size() != 2)
            return {-1, json()};
        return {std::stoi(w[0]), w[1] == "-" ? json() : json::parse(Unhex(w[1]))};
    }
    // Reboots are counted as writes of OPMachine. The action is looked at only after a first
    // write, since value() throws on the null that stands for no write.
    int reboots() {
        const auto [count, last] = written("OPMachine");
        if (count > 0) {
            EXPECT_EQ(last.value("Action", ""), "Reboot");
        }
        return count;
    }

    const uint8_t ip[4] = {192, 168, 1, 10}, mask[4] = {255, 255, 255, 0}, gateway[4] = {192, 168, 1, 1};
    const uint8_t dns1[4] = {8, 8, 4, 4}, dns2[4] = {1, 0, 0, 1};
    const json common = {{"HostName", "cam"},
                         {"HostIP", hexAddress(ip)},
                         {"Submask", hexAddress(mask)},
                         {"GateWay", hexAddress(gateway)},
                         {"HttpPort", 80},
                         {"TCPPort", 34567},
                         {"MAC", "00:12:34:56:78:9a"}};
    const json dns = {{"Address", hexAddress(dns1)}, {"SpareAddress", hexAddress(dns2)}};
    // Entry 0 is off while entries 1 and 2 are on, so code that looked at the wrong entry would
    // give a different answer.
    const json dhcp = json::array({{{"Enable", false}, {"Interface", "eth0"}},
                                   {{"Enable", true}, {"Interface", "eth1"}},
                                   {{"Enable", true}, {"Interface", "wlan0"}},
                                   {{"Enable", false}, {"Interface", "ppp0"}}});
    PyPeer device{{}, "optrinet_device.py"};
    VSDK_LoginInfoInternalPtr info = std::make_shared<VSDK_LoginInfoInternal>();
    std::unique_ptr<QnsdkInterface> backend =
        std::make_unique<QnsdkInterface>(vsdk_test::familyServices(vsdk::SdkFamily::Optrinet));
};

// Reads the two records into one structure and checks each address. Then each record is refused in
// turn, to tell the error codes of the two reads apart.
TEST_F(QnsdkConfig, ReadsTheAddressesByteForByte) {
    VSDK_DeviceIpInfo got;
    VSDK_Result r{};
    ASSERT_TRUE(backend->getDeviceIpInfo(&got, &r)) << r.code << " " << r.subcode;
    EXPECT_EQ(r.code, VSDK_SUCCESS);
    EXPECT_EQ(bytesOf(got.address), bytesOf(ip));
    EXPECT_EQ(bytesOf(got.mask), bytesOf(mask));
    EXPECT_EQ(bytesOf(got.gateway), bytesOf(gateway));
    EXPECT_EQ(bytesOf(got.dns1), bytesOf(dns1));
    EXPECT_EQ(bytesOf(got.dns2), bytesOf(dns2));

    // A refused read ends in the record's own code, the device's error as sub-code.
    const struct {
        const char *refused;
        int32_t code;
    } cases[] = {{"NetWork.NetCommon", VSDK_ERR_NETWORK_SETTINGS_1},
                 {"NetWork.NetDNS", VSDK_ERR_NETWORK_SETTINGS_2}};
    for (const auto &c : cases) {
        device.Ok(std::string("getanswer ") + c.refused + " 104");
        EXPECT_FALSE(backend->getDeviceIpInfo(&got, &r)) << c.refused;
        EXPECT_EQ(r.code, c.code) << c.refused;
        EXPECT_EQ(r.subcode, -11305) << c.refused;
        // Lifts the refusal again, so that the next case meets only its own.
        device.Ok(std::string("getanswer ") + c.refused + " -");
    }
}

// Runs one address change against nine pairs of answers, to the DNS write and to the network
// write. The DNS record goes first: when it is refused, the network record is not written at all.
// An answer of 603 to either write sets the flag and causes one reboot. A missing answer does not
// fail the change.
TEST_F(QnsdkConfig, NetworkWriteAnswers) {
    // Device Ret per write: 603 must reboot to apply (-11401), 108 no answer (-10005),
    // 104 a refusal (-11305), 0 no answer at all (the wait runs out: -10005).
    const struct {
        // dns and net are the answers to the two writes. The last three columns are the flag in
        // the result, the reboots caused and the network writes that reached the device. A refused
        // write still counts as one that arrived, as the last row shows.
        int dns, net;
        bool ok;
        int32_t code, subcode;
        int flag, reboots, netWrites;
    } cases[] = {
        {100, 100, true, 0, 0, 0, 0, 1},
        {603, 100, true, 0, 0, 1, 1, 1},
        {100, 603, true, 0, 0, 1, 1, 1},
        {603, 108, true, 0, 0, 1, 1, 1},
        {100, 108, true, 0, 0, 0, 0, 1},
        {108, 100, true, 0, 0, 0, 0, 1},
        {100, 0, true, 0, 0, 0, 0, 1},
        {104, 100, false, VSDK_ERR_NETWORK_SETTINGS_1, -11305, 0, 0, 0},
        {100, 104, false, VSDK_ERR_NETWORK_SETTINGS_1, -11305, 0, 0, 1},
    };
    VSDK_DeviceIpInfo next;
    // Only the address and the first DNS server change; mask, gateway and second DNS server are
    // given their old values.
    const uint8_t newIp[4] = {10, 0, 0, 7}, newDns[4] = {9, 9, 9, 9};
    std::copy(newIp, newIp + 4, next.address);
    std::copy(mask, mask + 4, next.mask);
    std::copy(gateway, gateway + 4, next.gateway);
    std::copy(newDns, newDns + 4, next.dns1);
    std::copy(dns2, dns2 + 4, next.dns2);
    for (const auto &c : cases) {
        const std::string label = std::to_string(c.dns) + "/" + std::to_string(c.net);
        device.Ok("setanswer NetWork.NetDNS " + std::to_string(c.dns));
        device.Ok("setanswer NetWork.NetCommon " + (c.net ? std::to_string(c.net) : std::string("silent")));
        // Only the silent case has to sit out the whole wait, so only that one is cut to 300 ms.
        QnsdkInterface::settings().networkMs = c.net ? 3000 : 300;
        // The device's counters run on through all the cases, so each case compares them with
        // their values just before the call.
        const int rebootsBefore = reboots();
        const int netBefore = written("NetWork.NetCommon").first;
        VSDK_Result r{};
        EXPECT_EQ(backend->setDeviceIpInfo(&next, &r), c.ok) << label;
        EXPECT_EQ(r.code, c.code) << label;
        EXPECT_EQ(r.subcode, c.subcode) << label;
        EXPECT_EQ(r.flag, c.flag) << label;
        EXPECT_EQ(reboots() - rebootsBefore, c.reboots) << label;
        EXPECT_EQ(written("NetWork.NetCommon").first - netBefore, c.netWrites) << label;
    }
    // What went out: the new addresses, every other field as the device had it.
    const json dnsOut = written("NetWork.NetDNS").second;
    EXPECT_EQ(dnsOut.value("Address", ""), hexAddress(newDns));
    EXPECT_EQ(dnsOut.value("SpareAddress", ""), hexAddress(dns2));
    const json netOut = written("NetWork.NetCommon").second;
    EXPECT_EQ(netOut.value("HostIP", ""), hexAddress(newIp));
    EXPECT_EQ(netOut.value("Submask", ""), hexAddress(mask));
    EXPECT_EQ(netOut.value("GateWay", ""), hexAddress(gateway));
    // The caller's structure was not given a host name, port or MAC, so these can be right only if
    // the write started from the record the device holds.
    EXPECT_EQ(netOut.value("HostName", ""), "cam");
    EXPECT_EQ(netOut.value("TCPPort", 0), 34567);
    EXPECT_EQ(netOut.value("MAC", ""), "00:12:34:56:78:9a");
}

// Reading and writing the DHCP state both concern entry 0, but the device takes the list as a
// whole. A write therefore has to send all four entries back with only the first one changed.
TEST_F(QnsdkConfig, DhcpIsEntryZeroOnly) {
    bool on = true;
    VSDK_Result r{};
    ASSERT_TRUE(backend->getDhcpState(&on, &r));
    EXPECT_FALSE(on); // entry 0, though entries 1 and 2 are on

    ASSERT_TRUE(backend->setDhcpState(true, &r)) << r.code;
    EXPECT_EQ(r.flag, 0);
    json sent = written("NetWork.NetDHCP").second;
    ASSERT_TRUE(sent.is_array());
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0]["Enable"], true);
    EXPECT_EQ(sent[0]["Interface"], "eth0");
    // Entries 1 to 3 must return exactly as they were read, or switching one interface would alter
    // the others.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(sent[i], dhcp[i]) << i;
    EXPECT_EQ(reboots(), 0);

    // The change was taken but needs a reboot: the call succeeds with flag 1 and the backend
    // reboots the device itself. No reboot had happened before, so the count is exactly 1.
    device.Ok("setanswer NetWork.NetDHCP 603");
    ASSERT_TRUE(backend->setDhcpState(false, &r));
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(reboots(), 1);

    device.Ok("setanswer NetWork.NetDHCP 104");
    EXPECT_FALSE(backend->setDhcpState(true, &r));
    EXPECT_EQ(r.code, VSDK_ERR_DHCP_WRITE);
    EXPECT_EQ(r.subcode, -11305);

    // Writes are still set to be refused, yet setDhcpState now ends with the read code. That shows
    // it reads the list before it writes.
    device.Ok("getanswer NetWork.NetDHCP 104");
    EXPECT_FALSE(backend->getDhcpState(&on, &r));
    EXPECT_EQ(r.code, VSDK_ERR_NETCFG_READ);
    const int writes = written("NetWork.NetDHCP").first;
    EXPECT_FALSE(backend->setDhcpState(true, &r));
    EXPECT_EQ(r.code, VSDK_ERR_NETCFG_READ);
    EXPECT_EQ(written("NetWork.NetDHCP").first, writes); // nothing written over an unread record
}

TEST_F(QnsdkConfig, MacAddress) {
    std::string mac;
    VSDK_Result r{};
    // The method also prints the address, so standard output is captured around the call. The
    // capture ends before the first assertion, because a failing ASSERT would leave the test with
    // output still captured.
    testing::internal::CaptureStdout();
    const bool ok = backend->getMacAddress(&mac, &r);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << r.code;
    EXPECT_EQ(mac, "00:12:34:56:78:9a");
    // The line is matched whole, with a newline on each side and the MorvikInterface name as
    // printed. A change to that text breaks this test.
    EXPECT_NE(out.find("\nMorvikInterface::getMacAddress mac 00:12:34:56:78:9a\n"), std::string::npos) << out;

    // A failed read says so with a code (it used to be false with code 0).
    device.Ok("getanswer NetWork.NetCommon 104");
    EXPECT_FALSE(backend->getMacAddress(&mac, &r));
    EXPECT_EQ(r.code, VSDK_ERR_NETWORK_SETTINGS_1);
    EXPECT_EQ(r.subcode, -11305);
}

TEST_F(QnsdkConfig, PasswordChange) {
    VSDK_Result r{};
    // 31 characters is the longest new password that is accepted; with the terminator it takes 32
    // bytes.
    ASSERT_TRUE(backend->changePassword(info, std::string(31, 'n'), &r)) << r.code << " " << r.subcode;
    // The device records password changes under the name 1488. The request carries the user name
    // with both the old and the new password.
    const auto [count, sent] = written("1488");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(sent.value("UserName", ""), "admin");
    EXPECT_EQ(sent.value("PassWord", ""), "pw");
    EXPECT_EQ(sent.value("NewPassWord", ""), std::string(31, 'n'));
    EXPECT_EQ(info->password, "pw"); // the stored login is the caller's to change

    // No room for the terminator: refused before the device is asked, never cut.
    EXPECT_FALSE(backend->changePassword(info, std::string(32, 'n'), &r));
    EXPECT_EQ(r.code, VSDK_ERR_PASSWORD);
    // The count is still 1, so the call with 32 characters ended before anything was sent.
    EXPECT_EQ(written("1488").first, 1);

    device.Ok("setanswer 1488 104");
    // The old password is taken from info, which the first change left alone.
    EXPECT_FALSE(backend->changePassword(info, "next", &r));
    EXPECT_EQ(r.code, VSDK_ERR_PASSWORD);
    EXPECT_EQ(r.subcode, -11305);
}

// A reboot is one OPMachine write and a factory reset one OPDefaultConfig write. Both report a
// refusal with the same code, VSDK_ERR_REBOOT.
TEST_F(QnsdkConfig, RebootAndFactoryReset) {
    VSDK_Result r{};
    ASSERT_TRUE(backend->rebootDevice(&r));
    EXPECT_EQ(reboots(), 1);
    device.Ok("setanswer OPMachine 104");
    EXPECT_FALSE(backend->rebootDevice(&r));
    EXPECT_EQ(r.code, VSDK_ERR_REBOOT);

    // Taken, taken with a reboot, or unanswered: done after the pause; a refusal is
    // reported and needs no pause.
    const struct {
        // ret is the device's answer to the reset. 108, which stands for no answer, counts as done
        // just like 100 and 603; only 104 fails.
        int ret;
        bool ok;
        int32_t subcode;
    } cases[] = {{100, true, 0}, {603, true, 0}, {108, true, 0}, {104, false, -11305}};
    for (const auto &c : cases) {
        device.Ok("setanswer OPDefaultConfig " + std::to_string(c.ret));
        const auto start = std::chrono::steady_clock::now();
        // OPMachine was set to refuse above and still does, so a successful reset does not depend
        // on the device accepting a reboot.
        EXPECT_EQ(backend->resetDevice(&r), c.ok) << c.ret;
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.code, c.ok ? VSDK_SUCCESS : VSDK_ERR_REBOOT) << c.ret;
        // r is reused from call to call, so the zero after a success also shows that an earlier
        // sub-code does not linger.
        EXPECT_EQ(r.subcode, c.subcode) << c.ret;
        if (c.ok) {
            // The 200 ms here must match the reset pause set in SetUp. Only a lower bound is
            // checked, so a slow machine does not fail the test.
            EXPECT_GE(took, std::chrono::milliseconds(200)) << c.ret;
        }
    }
    const auto [count, groups] = written("OPDefaultConfig");
    // One write for each of the four cases, the refused one included: a reset is not sent a second
    // time after a missing answer or a refusal.
    EXPECT_EQ(count, 4);
    ASSERT_TRUE(groups.is_object());
    // The reset names ten groups of settings and switches every one of them on.
    EXPECT_EQ(groups.size(), 10u);
    for (const auto &g : groups.items())
        EXPECT_EQ(g.value(), true) << g.key();

    EXPECT_EQ(backend->getVideoOptions(0, "{}"), "");
}

// The eight person slots, each as its client operation.
VSDK_STD_Person person(const char *id, const char *name = "") {
    VSDK_STD_Person p;
    p.id = id;
    p.personName = name;
    p.personType = 1;
    return p;
}
using PersonSlot = std::function<VSDK_STD_Status(QnsdkInterface &, VSDK_Result *)>;
// The order matters when the slots run against one terminal: p9 is added, p1 is edited, then p2
// and p3 are deleted. The last slot asks for p1, which is still there. The tests use each slot's
// name as the label of a failure.
const std::vector<std::pair<const char *, PersonSlot>> &personSlots() {
    static const std::vector<std::pair<const char *, PersonSlot>> slots = {
        {"getPersons",
         [](QnsdkInterface &b, VSDK_Result *r) { return b.STD_getPersons(r, 1, 1, 10, 0).status; }},
        {"addPerson",
         [](QnsdkInterface &b, VSDK_Result *r) { return b.STD_addPerson(r, person("p9"), "UEhPVE8="); }},
        {"editPerson",
         [](QnsdkInterface &b, VSDK_Result *r) { return b.STD_editPerson(r, person("p1", "Ann B"), ""); }},
        {"deletePerson",
         [](QnsdkInterface &b, VSDK_Result *r) { return b.STD_deletePerson(r, person("p2")); }},
        {"deletePersons",
         [](QnsdkInterface &b, VSDK_Result *r) {
             const VSDK_STD_Person gone[] = {person("p3")};
             return b.STD_deletePersons(r, 1, gone, 1);
         }},
        {"getPersonsCount",
         [](QnsdkInterface &b, VSDK_Result *r) { return b.STD_getPersonsCount(r, 1).status; }},
        {"requestAttendance",
         [](QnsdkInterface &b, VSDK_Result *r) {
             // Default times are enough here, as only the status of the answer is used.
             const VSDK_DateTime from, to;
             return b.STD_requestAttendance(r, 1, 1, 10, &from, &to).status;
         }},
        {"getPersonDetails",
         [](QnsdkInterface &b, VSDK_Result *r) { return b.STD_getPersonDetails(r, 1, "p1").status; }},
    };
    return slots;
}

// Adds a face terminal to the device of the base fixture. The inherited TearDown clears the person
// database port again, so later tests do not inherit it.
class QnsdkPersons : public QnsdkConfig {
protected:
    // Left empty so that the login of the base class does not run yet; each test calls start() for
    // that.
    void SetUp() override {}
    // The terminal answers as it keeps its lists, or raw bytes to every request.
    void start(const std::string &raw = {}) {
        // The order is fixed: the terminal has to run before its port is known, and the port has
        // to be in the settings before the login, because the login makes the client for the
        // person database.
        ASSERT_TRUE(terminal.start(tmp.path.string(), raw));
        QnsdkInterface::settings().personDbPort = terminal.port;
        QnsdkConfig::SetUp();
    }
    mediatest::TempDir tmp;
    vsdk_test::FakeTerminal terminal;
};

// Runs every slot against a terminal that keeps its lists, then reads the persons back to see that
// the changes took effect.
TEST_F(QnsdkPersons, AcceptedIsCodeZero) {
    start();
    for (const auto &[name, slot] : personSlots()) {
        // The result starts out with an error code, so a slot that forgot to write success would
        // be caught.
        VSDK_Result r{VSDK_ERR_LOGIN, 0, 0};
        const VSDK_STD_Status s = slot(*backend, &r);
        EXPECT_EQ(s.code, 1) << name;
        EXPECT_EQ(r.code, VSDK_SUCCESS) << name;
    }
    // A null result pointer is allowed; the answer is then judged by the returned record alone.
    EXPECT_EQ(backend->STD_getPersonDetails(nullptr, 1, "p1").person.personName, "Ann B");
    EXPECT_EQ(backend->STD_getPersonDetails(nullptr, 1, "p9").person.personPhoto, "UEhPVE8=");
    // Three persons at the start, one added and two deleted.
    EXPECT_EQ(backend->STD_getPersonsCount(nullptr, 1).count, 2); // p1 and p9 are left
}

// The client is made by the login attempt, not by its success, so person calls work even after the
// device has refused the login.
TEST_F(QnsdkPersons, EveryLoginAttemptMakesTheClient) {
    start();
    // Replaces the backend that start() logged in with one that has not tried yet.
    backend = std::make_unique<QnsdkInterface>(vsdk_test::familyServices(vsdk::SdkFamily::Optrinet));
    VSDK_Result r{};
    EXPECT_EQ(backend->STD_getPersonsCount(&r, 1).status.code, 0); // no attempt yet: no client
    EXPECT_EQ(r.code, VSDK_ERR_BAD_ARGUMENT);
    // A copy, so that the fixture's own login keeps its user name.
    auto refused = std::make_shared<VSDK_LoginInfoInternal>(*info);
    // A user name of 32 characters makes this login fail, while the host stays valid for the
    // person client.
    refused->userName = std::string(32, 'u');
    EXPECT_FALSE(backend->login(refused, &r));
    EXPECT_EQ(backend->STD_getPersonsCount(&r, 1).count, 3);
    EXPECT_EQ(r.code, VSDK_SUCCESS);
}

// The terminal gives one fixed reply to every request, whatever was asked, so all the slots meet
// the same refusal.
TEST_F(QnsdkPersons, NotAcceptedIsCodeFiveWithTheRecord) {
    // A result of 7 sets this answer apart from the status with zeros that a failed exchange
    // gives.
    const std::string body = R"({"Code":0,"Data":{"Result":7}})";
    // The length is computed from the body, because a wrong one would get the reply dropped and
    // the 7 lost.
    start("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    for (const auto &[name, slot] : personSlots()) {
        VSDK_Result r{};
        const VSDK_STD_Status s = slot(*backend, &r);
        // The refusal is reported twice: as an error code in r for the caller of the SDK, and
        // unchanged in the returned status.
        EXPECT_EQ(r.code, VSDK_ERR_BAD_ARGUMENT) << name;
        EXPECT_EQ(s.code, 0) << name;
        EXPECT_EQ(s.result, 7) << name; // the record as the terminal answered it
    }
}

} // namespace
