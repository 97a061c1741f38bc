// Against the fake device: the search through the device (control kind 13), the
// "OPLocalSearch" request it checks and the caller's block of a count and at most
// 100 device records, each compared byte for byte with the record the fake lays out
// from the byte table; and the RS-485 port record read through the library's own
// configuration manager.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "OptrinetAPI.h"
#include "exchange/json_reader.h"
#include "exchange/json_value.h"
#include "logged_in_test.h"

namespace {

using namespace optrinettest;

constexpr size_t kBlock = 82804;
constexpr size_t kRecord = 828;

class SearchAndPortsTest : public LoggedInTest {
protected:
    // The RS-485 port is read and written only on a device whose build time the
    // login learnt from its system information.
    void LogInWithPort() {
        LogInWithBuildTime();
        device.Ok("value Uart.RS485.[0] " +
                  Hex(R"({"ProtocolName":"PELCOD","DeviceNo":3,"NumberInMatrixs":4,"PortNo":1,)"
                      R"("Attribute":[2400,"Odd",8,1]})"));
    }
    // The member of the last set the device took, checked to be its only body.
    Json::Value LastSetPort() {
        const auto sets = device.Ok("sets");
        EXPECT_EQ(sets.at(1), "-");
        EXPECT_EQ(sets.at(2), "1040");
        Json::Value root;
        Json::Reader().parse(Unhex(sets.at(4)), root, true);
        EXPECT_EQ(root["Name"].asString(), "Uart.RS485.[0]");
        return root["Uart.RS485.[0]"];
    }
    int32_t CountOf(const std::vector<char> &block) {
        int32_t n;
        std::memcpy(&n, block.data(), sizeof n);
        return n;
    }
    std::string RecordOf(const std::vector<char> &block, int i) {
        return std::string(block.data() + 4 + size_t(i) * kRecord, kRecord);
    }
};

TEST_F(SearchAndPortsTest, ReturnsTheFirstHundredDevicesAsTheirRecords) {
    device.Ok("localsearch 150 100");
    std::vector<char> block(kBlock, '\x5a');
    ASSERT_EQ(Optrinet_SearchDeviceEX(handle, block.data(), 2, 3000), 1);
    EXPECT_EQ(Optrinet_GetLastError(), 0);
    EXPECT_EQ(CountOf(block), 100);
    // 0 plain, 1 a host name of 100 characters, 2 without "SN", 4 without "ChannelNum",
    // 99 the last one copied.
    for (int i : {0, 1, 2, 4, 14, 99}) {
        const std::string expected = Unhex(device.Ok("localrecord " + std::to_string(i)).at(0));
        EXPECT_EQ(Hex(RecordOf(block, i)), Hex(expected)) << "device " << i;
    }
    const auto searched = device.Ok("localsearched");
    EXPECT_EQ(searched.at(0), "1");
    EXPECT_EQ(searched.at(1), "-");
    EXPECT_EQ(searched.at(2), "MAC"); // value 2 of the protocol names
}

TEST_F(SearchAndPortsTest, AnswersWithoutDevicesOrRetAndRefusals) {
    struct Case {
        std::string setting;
        int32_t protocol;
        const char *word;
        int32_t waitMs;
        uint8_t result;
        int32_t error;
        int32_t count;
    };
    const Case cases[] = {
        {"localsearch 0 noret", 128, "ONVIF-Default", 3000, 1, 0, 0},
        {"localsearch 3 100", 1, "ONVIF", 3000, 1, 0, 3},
        // An unknown protocol value goes out as the table's last word.
        {"localsearch 1 100", 77, "RTSP", 3000, 1, 0, 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting + " " + std::to_string(c.protocol));
        device.Ok(c.setting);
        std::vector<char> block(kBlock, '\x5a');
        EXPECT_EQ(Optrinet_SearchDeviceEX(handle, block.data(), c.protocol, c.waitMs), c.result);
        EXPECT_EQ(Optrinet_GetLastError(), c.error);
        EXPECT_EQ(CountOf(block), c.count);
        // Entries past the count are zero, not left as the caller's bytes.
        EXPECT_EQ(RecordOf(block, c.count), std::string(kRecord, '\0'));
        const auto searched = device.Ok("localsearched");
        EXPECT_EQ(searched.at(0), std::to_string(++n));
        EXPECT_EQ(searched.at(1), "-");
        EXPECT_EQ(searched.at(2), c.word);
    }

    device.Ok("answer silent");
    std::vector<char> block(kBlock, '\0');
    EXPECT_EQ(Optrinet_SearchDeviceEX(handle, block.data(), 1, 300), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10005);
    EXPECT_EQ(Optrinet_SearchDeviceEX(handle, nullptr, 1, 300), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
}

TEST_F(SearchAndPortsTest, TheRs485PortReadsThroughTheConfigurationManager) {
    LogInWithPort();
    std::vector<char> port(60, '\x5a');
    uint32_t returned = 0;
    ASSERT_GE(Optrinet_GetDevConfig(handle, 105, 0, port.data(), int32_t(port.size()), &returned, 3000), 0)
        << Optrinet_GetLastError();
    EXPECT_EQ(returned, 60u);
    // ProtocolName (32), DeviceNo, NumberInMatrixs, PortNo, then the attribute words:
    // data bits, stop bits, parity, baud rate.
    std::string expected("PELCOD", 6);
    expected.resize(32, '\0');
    for (int32_t v : {3, 4, 1, 8, 1, 1, 2400})
        expected.append(reinterpret_cast<const char *>(&v), 4);
    EXPECT_EQ(Hex(std::string(port.data(), port.size())), Hex(expected));
    EXPECT_EQ(device.Ok("queries").at(3), Hex("Uart.RS485.[0]"));
}

void OnSerial(OptrinetHandle, int32_t, char *, int32_t, void *) {}

TEST_F(SearchAndPortsTest, TheRs485PortGoesTransparentAndBackThroughTheConfigurationManager) {
    LogInWithPort();
    // The port record of the last set: its protocol and "Attribute" as the device reads it.
    auto lastSet = [this] {
        Json::Value port = LastSetPort();
        Json::Value &a = port["Attribute"];
        return port["ProtocolName"].asString() + " " + std::to_string(port["DeviceNo"].asInt()) + " " +
               std::to_string(port["PortNo"].asInt()) + " [" + std::to_string(a[0].asInt()) + " " +
               a[1].asString() + " " + std::to_string(a[2].asInt()) + " " + std::to_string(a[3].asInt()) +
               "]";
    };
    // Baud rate, data bits, stop bits, parity (2 "Even").
    const int32_t params[5] = {1, 19200, 8, 1, 2};
    ASSERT_EQ(Optrinet_OpenTransComChannel(handle, params, OnSerial, nullptr), 1) << Optrinet_GetLastError();
    EXPECT_EQ(lastSet(), "Transparent 3 1 [19200 Even 8 1]");
    EXPECT_EQ(device.Ok("serial").at(1), "Start");

    EXPECT_NE(Optrinet_CloseTransComChannel(handle, 1), 0);
    EXPECT_EQ(lastSet(), "PELCOD 3 1 [2400 Odd 8 1]") << "the kept port goes back";
    EXPECT_EQ(device.Ok("serial").at(1), "Stop");
}

} // namespace
