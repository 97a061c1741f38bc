// The general and status records beyond what the record checker reaches: values no
// reply can give written by their tables' last rows, the records owning texts, and
// their rows in the reply handler (the caller's general settings, the device
// information with the login's words untouched, the status items).
#include "commands/search_reply.h"
#include "mappings/general_records.h"
#include "mappings/record_readers.h"
#include "mappings/status_records.h"

#include "../exchange/json_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes a record with its own exchange and parses the text back, so the tests can ask for
// members. It takes the record by reference, not a copy, which lets a test check afterwards that
// writing has left the record as it was.
template <typename T> Json::Value written(T &record) {
    std::string text;
    TExchangeAL<T>::toJson(&record, &text);
    return jsontest::Parse(text);
}

// The last argument gives the direction: 1 reads the JSON into the record. The parsed value is a
// named variable because the same exchange function also serves writing and takes it as something
// it may change.
template <typename T> void read(const std::string &json, T *record) {
    Json::Value value = jsontest::Parse(json);
    TExchangeAL<T>::exchange(value, record, 1);
}

TEST(SystemRecordsWrite, UnlistedValuesTakeTheLastRow) {
    LocationConfig location{};
    // None of these numbers has a row in its table. The writer must fall back to the last row and
    // not index past the end: 40 becomes "Extra", 3 becomes "24" and 2 becomes "/".
    location.Language = 40;
    location.TimeFormat = 3;
    location.DateSeparator = 2;
    const Json::Value l = written(location);
    EXPECT_EQ(l["Language"].asString(), "Extra");
    EXPECT_EQ(l["TimeFormat"].asString(), "24");
    EXPECT_EQ(l["DateSeparator"].asString(), "/");

    GPSStatusInfo gps{};
    gps.PositoningStatus = 7;
    EXPECT_EQ(written(gps)["PositoningStatus"].asString(), "Invalid");
    WifiStatusInfo wifi{9, 0};
    WirelessStatusInfo mobile{5, 0};
    // A negative value takes the last row as well; used as an index it would point before the
    // table.
    DASStatusInfo das{-1};
    EXPECT_EQ(written(wifi)["ConnectStatus"].asString(), "Invalid");
    EXPECT_EQ(written(mobile)["ConnectStatus"].asString(), "Invalid");
    EXPECT_EQ(written(das)["ConnectStatus"].asString(), "Invalid");
}

TEST(SystemRecordsWrite, TitlesAndDisksHaveTheirCounts) {
    SDK_GUISetConfig gui{};
    const Json::Value g = written(gui);
    ASSERT_EQ(g["OSDTitle"].type(), Json::arrayValue);
    // A zeroed record still sends four titles: their number is fixed and does not depend on the
    // contents.
    EXPECT_EQ(g["OSDTitle"].size(), 4u);

    StorageDeviceInformationAll disks{};
    disks.disks[0].PlysicalNo = 7; // beyond the count: not written, and left as it is
    // A count of 0 or below does not give an empty array but one blank entry, with "PlysicalNo" 0.
    // The 7 stored in the first disk shows that this entry is not taken from the record, and that
    // the record is not cleared to produce it.
    for (int count : {0, -5}) {
        disks.count = count;
        const Json::Value d = written(disks);
        ASSERT_EQ(d.size(), 1u) << count;
        EXPECT_EQ(d[0u]["PlysicalNo"].asInt(), 0) << count;
        EXPECT_EQ(disks.disks[0].PlysicalNo, 7);
    }
    // The upper end: a count of 100 is cut to the eight disks written, so the array behind it is
    // not overrun.
    disks.count = 100;
    EXPECT_EQ(written(disks).size(), 8u);
}

TEST(SystemRecordsOwning, AccessPointsMakerAndLinks) {
    jsontest::TraceCapture quiet;
    NetWifiDeviceAll aps;
    // Starts at a value the reply does not contain, so the 2 below can come only from the read.
    aps.Numbers = -1;
    // The signal names test the table lookup. "NoSignal" is no row of it and ends as 5, while
    // "nosingnal" finds its row, 0, in spite of the lower case.
    read(R"({"Numbers":2,"WifiAP":[{"SSID":"home","RSSI":"NoSignal","Channel":6,"Auth":"WPA2"},)"
         R"({"SSID":"cafe","RSSI":"nosingnal","EncrypType":"AES"}]})",
         &aps);
    EXPECT_EQ(aps.Numbers, 2);
    EXPECT_EQ(aps.WifiAP[0].SSID, "home");
    EXPECT_EQ(aps.WifiAP[0].RSSI, 5); // the table's row is "NoSingnal"
    EXPECT_EQ(aps.WifiAP[0].Channel, 6);
    EXPECT_EQ(aps.WifiAP[1].RSSI, 0);
    EXPECT_EQ(aps.WifiAP[1].EncrypType, "AES");
    // The reply gives two access points, yet the third entry has changed too: the read goes on
    // past the given ones and a missing signal name also becomes 5.
    EXPECT_EQ(aps.WifiAP[2].RSSI, 5);
    const Json::Value w = written(aps);
    // Writing does not go by "Numbers": all 32 entries are sent although it says 2.
    EXPECT_EQ(w["WifiAP"].size(), 32u);
    EXPECT_EQ(w["WifiAP"][1u]["RSSI"].asString(), "NoSingnal");

    OEMInfo oem;
    read(R"({"OEMID":12,"Name":"Maker","Telephone":"+1 555","Address":"Street 1"})", &oem);
    EXPECT_EQ(oem.OEMID, 12);
    EXPECT_EQ(oem.Address, "Street 1");
    EXPECT_EQ(written(oem)["Telephone"].asString(), "+1 555");

    AppLinkConfig links;
    read(R"({"IOSEnable":true,"IOSLink":"https://a","OtherName":"x"})", &links);
    EXPECT_TRUE(links.IOSEnable);
    // A switch missing from the reply reads as false.
    EXPECT_FALSE(links.AndroidEnable);
    EXPECT_EQ(links.IOSLink, "https://a");
    EXPECT_EQ(written(links)["OtherName"].asString(), "x");
}

struct Handed {
    std::vector<uint8_t> record;
};
std::vector<Handed> g_handed;

// Copies the record for the test to look at after the handler has returned; a null record becomes
// an empty one. The unnamed namespace keeps this function and its list apart from those of the
// same name in other tests.
int32_t Keep(CDvrChannel *, char *record, int32_t length, void *, void *) {
    g_handed.push_back({std::vector<uint8_t>(record, record + (record ? length : 0))});
    return 1;
}

// Runs one reply through the handler. The message id is an argument here because the rows come
// from two queries, 1042 for the settings and 1020 for the information and status items. The
// channel is -1 throughout, and the length includes the terminating zero.
int32_t Feed(int32_t messageId, const std::string &name, const std::string &body) {
    SearchChannelView v;
    v.callback = Keep;
    v.queryKind = 5; // a named query
    v.messageId = messageId;
    v.name = name;
    v.channelNo = -1;
    return ParseSearchReply(v, body.c_str(), int32_t(body.size() + 1));
}

// Puts the member's value under the reply's own name: "OEMInfo" with {} gives
// {"Name":"OEMInfo","Ret":100,"SessionID":"0x1","OEMInfo":{}}. The value is pasted in as it
// stands, so it has to be valid JSON by itself.
std::string reply(const std::string &name, const std::string &member) {
    return R"({"Name":")" + name + R"(","Ret":100,"SessionID":"0x1",")" + name + R"(":)" + member + "}";
}

TEST(SystemRecordRows, HandTheCallersRecords) {
    RegisterConfigurationReaders();
    struct Row {
        int32_t messageId;
        const char *name;
        const char *member;
        size_t size;
        size_t offset; // of the int32 the member sets
        // Offsets are written as sums where an entry is addressed. A "WifiAP" record is a count
        // and 32 entries of 140 bytes (4 + 32 x 140 = 4484), so 4 + 140 + 40 is the second entry's
        // channel. In "NetWork.RemoteDeviceV2", 2 * 6788 + 4 + 200 is the port of channel 2's
        // first device: the empty list before it still takes up its channel. In "fVideo.VideoOut"
        // the height comes before the width, and in "StorageInfo" the first int32 is the number of
        // disks in the reply.
        int32_t want;
    } const rows[] = {
        {1042, "General.General", R"({"LocalNo":9,"OverWrite":0,"Port":8000})", 356, 32, 9},
        {1042, "General.General", R"({"OverWrite":1})", 356, 36, 1},
        {1042, "General.General", R"({"Port":8000})", 356, 272, 8000},
        {1042, "General.Location", R"({"Language":"German"})", 76, 4, 8},
        {1042, "General.AutoMaintain", R"({"AutoRebootHour":3})", 12, 4, 3},
        {1042, "fVideo.GUISet", R"({"WindowAlpha":200})", 416, 0, 200},
        {1042, "fVideo.VideoOut", R"({"Mode":{"Width":1920,"Height":1080}})", 8, 0, 1080},
        {1020, "SystemInfo", R"({"VideoInChannel":16,"DigChannel":4})", 496, 288, 16},
        {1020, "StorageInfo", R"([{"PlysicalNo":1},{"PlysicalNo":2}])", 2500, 0, 2},
        {1020, "WorkState", R"({"AlarmState":{"AlarmOut":5}})", 276, 272, 5},
        {1020, "GPSStatus", R"({"PositoningStatus":"NoData"})", 20, 0, 2},
        {1020, "WifiStatus", R"({"ConnectStatus":"Off","Strength":70})", 8, 4, 70},
        {1020, "3GStatus", R"({"ConnectStatus":"NoDevice"})", 8, 0, 2},
        {1020, "DASStatus", R"({"ConnectStatus":"On"})", 4, 0, 0},
        {1020, "WifiAP", R"({"Numbers":2,"WifiAP":[{},{"Channel":11}]})", 4484, 4 + 140 + 40, 11},
        {1020, "WifiAP", R"({"Numbers":90})", 4484, 0, 32}, // no count past the 32 entries
        {1020, "WifiAP", R"({"Numbers":-4})", 4484, 0, 0},
        {1020, "OEMInfo", R"({"OEMID":77,"Name":"maker"})", 388, 0, 77},
        {1042, "NetWork.Net3G", R"({"NetType":"wcdma","DialIP":"0x00000007"})", 268, 4, 2},
        {1042, "NetWork.Net3G", R"({"DialIP":"0x00000007"})", 268, 264, 7},
        {1042, "NetWork.Wifi", R"({"Channel":7,"SSID":"s"})", 284, 40, 7},
        {1042, "NetWork.RemoteDeviceV2", R"([[{},{}],[],[{"Port":7}]])", 217216, 2 * 6788 + 4 + 200, 7},
        {1042, "NetWork.RemoteDeviceV2", R"([[{},{}],[],[{"Port":7}]])", 217216, 0, 2},
        // An empty device list still carries the channel's own fields; its count is 0.
        {1042, "NetWork.RemoteDeviceV3", R"([{},{},{},{"TourIntv":7,"Decoder":[]}])", 619264, 3 * 19352 + 8,
         7},
        {1042, "NetWork.RemoteDeviceV3", R"([{"Decoder":[{},{"Port":9}]}])", 619264, 19348, 2},
        {1042, "NetWork.RemoteDeviceV3", R"([{"Decoder":[{},{"Port":9}]}])", 619264, 20 + 604 + 264, 9},
        {1042, "NetWork.BaiduCloud", R"({"recordFileTime":7,"state":5})", 1716, 1584, 7},
        {1042, "NetWork.BaiduCloud", R"({"recordFileTime":7,"state":5})", 1716, 1284, 0},
    };
    for (const Row &r : rows) {
        g_handed.clear();
        EXPECT_EQ(Feed(r.messageId, r.name, reply(r.name, r.member)), 1) << r.name;
        ASSERT_EQ(g_handed.size(), 1u) << r.name;
        // Stops the test before the copy below, which would otherwise read outside a record
        // shorter than its offset.
        ASSERT_EQ(g_handed[0].record.size(), r.size) << r.name;
        int32_t got;
        std::memcpy(&got, g_handed[0].record.data() + r.offset, 4);
        // The member's text is part of the message because several rows share one name.
        EXPECT_EQ(got, r.want) << r.name << " " << r.member;
    }
}

// The texts of the rebuilt rows are cut to their fields, a terminator kept; entries
// past the count stay zero.
TEST(SystemRecordRows, RebuiltTextsStayInTheirFields) {
    RegisterConfigurationReaders();
    // Longer than each of the fields it is put into below, so every one of them has to cut it.
    const std::string longText(300, 'x');
    g_handed.clear();
    ASSERT_EQ(Feed(1020, "WifiAP",
                   reply("WifiAP", R"({"Numbers":1,"WifiAP":[{"SSID":")" + longText + R"(","Auth":")" +
                                       longText + R"("},{"SSID":"second"}]})")),
              1);
    ASSERT_EQ(g_handed.size(), 1u);
    const std::vector<uint8_t> &aps = g_handed[0].record;
    // The string is built up to the first zero byte, so the comparison checks the terminator as
    // well as the cut: 35 characters and a zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(aps.data() + 4)), std::string(35, 'x'));
    // This text starts at 108 of a 140-byte entry, which leaves 32 bytes: 31 characters and the
    // terminator. One byte more would land in the next entry.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(aps.data() + 4 + 108)), std::string(31, 'x'));
    EXPECT_EQ(aps[4 + 140], 0) << "the second entry is past the count";

    // 40 remote devices on channel 0: the first 32 and count 32.
    std::string devices = "[[";
    // Device i gets port i + 1, so each port tells which device it came from: port 32 belongs to
    // index 31.
    for (int i = 0; i < 40; ++i)
        devices += std::string(i ? "," : "") + R"({"Port":)" + std::to_string(i + 1) + "}";
    devices += "]]";
    g_handed.clear();
    ASSERT_EQ(Feed(1042, "NetWork.RemoteDeviceV2", reply("NetWork.RemoteDeviceV2", devices)), 1);
    ASSERT_EQ(g_handed.size(), 1u);
    int32_t count = 0, lastPort = 0;
    std::memcpy(&count, g_handed[0].record.data(), 4);
    // Skips the count and 31 devices of 212 bytes to reach the port of the last device that fits.
    // Port 32 there shows that the first 32 were kept, in their order.
    std::memcpy(&lastPort, g_handed[0].record.data() + 4 + 31 * 212 + 200, 4);
    EXPECT_EQ(count, 32);
    EXPECT_EQ(lastPort, 32);
    // The count of channel 1 directly follows channel 0's last device. It must still be 0, which
    // it would not be if device 33 had been written too.
    std::memcpy(&count, g_handed[0].record.data() + 6788, 4);
    EXPECT_EQ(count, 0);

    g_handed.clear();
    ASSERT_EQ(Feed(1020, "OEMInfo", reply("OEMInfo", R"({"Name":")" + longText + R"(","Address":"street"})")),
              1);
    ASSERT_EQ(g_handed.size(), 1u);
    const std::vector<uint8_t> &oem = g_handed[0].record;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(oem.data() + 4)), std::string(127, 'x'));
    // The address behind the cut name is intact, so the 300 characters did not run into it.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(oem.data() + 260)), "street");
}

} // namespace
