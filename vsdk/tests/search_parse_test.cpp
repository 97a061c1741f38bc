// Turning a device's discovery answer into a VSDK_Search_DeviceInfo, and the codes
// of the LAN search commands.
#include "vsdk/search/SdkSearch.h"
#include "vsdk/search/SdkSearchWorker.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A complete answer; each case edits one member by key ("" leaves it whole).
std::string reply(const std::map<std::string, std::string> &edits = {}) {
    // Values are raw JSON text, so a string brings its own quotes. The map sorts its keys:
    // DEVICE_CONFIG comes first and WIRED_IFACE last whatever the order here, and the comma cases
    // below rely on that ending.
    std::map<std::string, std::string> m{
        {"DEVICE_MAC_ADDR", "\"aa:bb:cc:00:11:22\""},
        {"DEVICE_IP_ADDR", "\"192.168.1.64\""},
        {"DEVICE_IP_MASK", "\"255.255.255.0\""},
        {"DEVICE_IP_GW", "\"192.168.1.1\""},
        {"DEVICE_DNS1", "\"8.8.8.8\""},
        {"DEVICE_DNS2", "\"1.1.1.1\""},
        {"WIRED_IFACE", "true"},
        {"UDID", "7"},
        {"SUPPORTED_SDK",
         "[{\"UDID\": 4, \"DATA\": {\"PORT\": 37777}}, {\"UDID\": 7, \"DATA\": {\"PORT\": 34568}}]"},
        {"DEVICE_CONFIG",
         "{\"DEVICE_TYPE\": 2, \"DEVICE_MODEL\": \"NVR8\", \"FIRMWARE_BOARD\": \"B1\", "
         "\"FIRMWARE_MODULES\": \"M2\", \"FIRMWARE_STAMP\": \"S3\", \"FIRMWARE_DATE\": \"2024-05-17\"}"},
    };
    // An edit replaces a member or adds a new one, as EXTRA_KEY does; the absent marker drops the
    // key altogether.
    for (const auto &[k, v] : edits) {
        if (v == "<absent>")
            m.erase(k);
        else
            m[k] = v;
    }
    // A size of 1 means only the opening brace is there, so the first member takes no comma.
    std::string out = "{";
    for (const auto &[k, v] : m)
        out += (out.size() > 1 ? ",\n \"" : "\n \"") + k + "\": " + v;
    return out + "\n}";
}

// The firmware version joins four members: U with the UDID, B with the board, C with the modules
// and S with the stamp. The MAC address comes back in capitals.
TEST(SearchParse, FillsEveryField) {
    VSDK_Search_DeviceInfo d;
    VSDK_Result r;
    r.code = 99;
    ASSERT_TRUE(SdkSearchWorker::parseDeviceJSON(reply(), d, &r));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(d.udid, 7);
    EXPECT_EQ(d.deviceType, 2);
    EXPECT_EQ(d.model, "NVR8");
    EXPECT_EQ(d.firmwareVersion, "U.7.B.B1.C.M2.S.S3");
    EXPECT_EQ(d.firmwareDate, "2024-05-17");
    EXPECT_TRUE(d.wired);
    EXPECT_EQ(d.macAddress, "AA:BB:CC:00:11:22");
    EXPECT_EQ(d.ipAddress, "192.168.1.64");
    EXPECT_EQ(d.port, 34568); // the element of the device's own UDID
    EXPECT_EQ(d.netmask, "255.255.255.0");
    EXPECT_EQ(d.gateway, "192.168.1.1");
    EXPECT_EQ(d.dns1, "8.8.8.8");
    EXPECT_EQ(d.dns2, "1.1.1.1");
    EXPECT_TRUE(d.valid);
}

// Loose forms that are accepted: 0 and 3 read as false and true, a UDID given as a string or as
// true (1), a number as an address text. Port 80 under the device's own UDID becomes 34567, while
// 34568 above passes unchanged. A list without that UDID gives port 0 and is no error.
TEST(SearchParse, ValueForms) {
    struct Case {
        const char *key, *value;
        void (*check)(const VSDK_Search_DeviceInfo &);
    } cases[] = {
        {"WIRED_IFACE", "0", [](const VSDK_Search_DeviceInfo &d) { EXPECT_FALSE(d.wired); }},
        {"WIRED_IFACE", "3", [](const VSDK_Search_DeviceInfo &d) { EXPECT_TRUE(d.wired); }},
        {"SUPPORTED_SDK", "[{\"UDID\": 7, \"DATA\": {\"PORT\": 80}}]",
         [](const VSDK_Search_DeviceInfo &d) { EXPECT_EQ(d.port, 34567); }},
        {"SUPPORTED_SDK", "[{\"UDID\": 4, \"DATA\": {\"PORT\": 80}}]",
         [](const VSDK_Search_DeviceInfo &d) { EXPECT_EQ(d.port, 0); }},
        {"SUPPORTED_SDK", "[]", [](const VSDK_Search_DeviceInfo &d) { EXPECT_EQ(d.port, 0); }},
        {"UDID", "\"14\"",
         [](const VSDK_Search_DeviceInfo &d) { EXPECT_EQ(d.firmwareVersion.substr(0, 5), "U.14."); }},
        {"UDID", "true", [](const VSDK_Search_DeviceInfo &d) { EXPECT_EQ(d.udid, 1); }},
        {"DEVICE_DNS2", "42", [](const VSDK_Search_DeviceInfo &d) { EXPECT_EQ(d.dns2, "42"); }},
        {"DEVICE_MAC_ADDR", "\"02:0a:ff:00:00:01\"",
         [](const VSDK_Search_DeviceInfo &d) { EXPECT_EQ(d.macAddress, "02:0A:FF:00:00:01"); }},
        {"EXTRA_KEY", "{\"ignored\": [1, 2]}", [](const VSDK_Search_DeviceInfo &d) { EXPECT_TRUE(d.valid); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        VSDK_Search_DeviceInfo d;
        VSDK_Result r;
        ASSERT_TRUE(SdkSearchWorker::parseDeviceJSON(reply({{c.key, c.value}}), d, &r));
        c.check(d);
    }
}

// Code 43 is for an empty MAC or IP address; wrong types, absent members and broken text give 42.
// 4294967296 is 2 to the power of 32, one more than 32 bits can hold, and 7a fails because leading
// digits are not enough.
TEST(SearchParse, RejectsWithCodesAndLeavesTheRecord) {
    struct Case {
        std::string text;
        int code;
    } cases[] = {
        {reply({{"DEVICE_MAC_ADDR", "\"\""}}), 43},
        {reply({{"DEVICE_IP_ADDR", "\"\""}}), 43},
        {reply({{"WIRED_IFACE", "\"yes\""}}), 42},
        {reply({{"WIRED_IFACE", "1.5"}}), 42},
        {reply({{"SUPPORTED_SDK", "{}"}}), 42},
        {reply({{"DEVICE_CONFIG", "[]"}}), 42},
        {reply({{"UDID", "\"7a\""}}), 42},
        {reply({{"UDID", "4294967296"}}), 42},
        {reply({{"UDID", "<absent>"}}), 42},
        {reply({{"DEVICE_DNS1", "<absent>"}}), 42},
        {reply({{"SUPPORTED_SDK", "[{\"DATA\": {\"PORT\": 1}}]"}}), 42},
        {reply({{"SUPPORTED_SDK", "[{\"UDID\": 7, \"DATA\": {}}]"}}), 42},
        {"[1, 2]", 42},
        {"not json", 42},
        {"", 42},
        {reply().substr(0, 40), 42},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        VSDK_Search_DeviceInfo d;
        // The model sits in DEVICE_CONFIG, ahead of the UDID and WIRED_IFACE in the text, so this
        // marker would be lost if members were stored before the whole answer had passed.
        d.model = "untouched";
        VSDK_Result r;
        EXPECT_FALSE(SdkSearchWorker::parseDeviceJSON(c.text, d, &r));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(d.model, "untouched");
        EXPECT_FALSE(d.valid);
    }
}

TEST(SearchParse, RepairsACommaBeforeWhiteSpaceAndAClosingBracket) {
    VSDK_Search_DeviceInfo d;
    VSDK_Result r;
    std::string text = reply();
    // The text ends in a line feed and a brace, so this lands right after the last value, true.
    text.insert(text.size() - 2, ","); // "...\"},\n}"
    EXPECT_TRUE(SdkSearchWorker::parseDeviceJSON(text, d, &r));

    // Two repairs in one text: a comma before a brace and one before the list's bracket.
    std::string inArray =
        reply({{"SUPPORTED_SDK", "[{\"UDID\": 7, \"DATA\": {\"PORT\": 9000, \t\r\n}},\n ]"}});
    ASSERT_TRUE(SdkSearchWorker::parseDeviceJSON(inArray, d, &r));
    EXPECT_EQ(d.port, 9000);

    // No white space between the comma and the brace: not repaired.
    std::string tight = reply();
    tight.replace(tight.size() - 2, 2, ",}");
    EXPECT_FALSE(SdkSearchWorker::parseDeviceJSON(tight, d, &r));
    EXPECT_EQ(r.code, 42);

    // A very long run of white space must not exhaust anything.
    std::string longRun = reply();
    longRun.insert(longRun.size() - 1, "," + std::string(9000, ' '));
    EXPECT_TRUE(SdkSearchWorker::parseDeviceJSON(longRun, d, &r));
}

// Answers 1 to 5 become 44 to 48, the answer plus 43, and 0 stays 0. The values tried outside that
// range, negative or large, give 1.
TEST(SearchCommandCode, MapsLibraryAnswers) {
    const std::pair<int, int> table[] = {{0, 0},  {1, 44}, {2, 45}, {3, 46}, {4, 47},
                                         {5, 48}, {-1, 1}, {6, 1},  {-5, 1}, {1000, 1}};
    for (const auto &[r, code] : table)
        EXPECT_EQ(searchCommandCode(r), code) << r;
}

} // namespace
