// The network records that own texts or lists (mobile data, Wi-Fi, the LAN search
// result, the remote devices of the second and third generations), and the count
// forms, which carry at most the 32 channels the record holds.
#include "mappings/device_records.h"
#include "mappings/mobile_access_records.h"
#include "mappings/platform_access_records.h"
#include "mappings/remote_device_records.h"

#include "../exchange/json_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Parses a text and writes it again in one form, so that two texts can be compared although one of
// them is broken over lines and indented.
std::string canonical(const std::string &text) {
    return jsontest::Fast(jsontest::Parse(text));
}

TEST(RemoteDeviceLists, SecondGenerationKeepsEachChannelsList) {
    jsontest::TraceCapture quiet;
    auto r = std::make_unique<NetDecorderConfigAll_V2>();
    // Channel 5 is not in the array at all, which ends at index 3. The two devices put here must
    // be gone afterwards: a read replaces the whole record and not just the channels it finds.
    r->channels[5].resize(2); // replaced by the read
    TExchangeAL<NetDecorderConfigAll_V2>::fromJson(
        R"([[{"Port":1},{"Port":2},{"UserName":"u"}],[],{"Port":9},null])", r.get());
    // Asserted, not expected, because the lines below index into the list.
    ASSERT_EQ(r->channels[0].size(), 3u);
    EXPECT_EQ(r->channels[0][1].Port, 2);
    EXPECT_STREQ(r->channels[0][2].UserName, "u");
    EXPECT_EQ(r->channels[0][2].Protocol, 1); // missing: "UDP", the last row
    EXPECT_TRUE(r->channels[1].empty());
    EXPECT_TRUE(r->channels[2].empty()); // an object is no list
    EXPECT_TRUE(r->channels[5].empty());

    // Only channel 2 has entries: the array ends there, the channels before are null.
    auto w = std::make_unique<NetDecorderConfigAll_V2>();
    // The new devices are value-initialized, so the protocol is 0 and goes out as "TCP". That
    // differs from reading, where a missing protocol becomes 1.
    w->channels[2].resize(1);
    w->channels[2][0].Port = 7;
    std::string text;
    TExchangeAL<NetDecorderConfigAll_V2>::toJson(w.get(), &text);
    const Json::Value out = jsontest::Parse(text);
    // Channels 3 to 31 are empty and leave no trace; channels 0 and 1 are just as empty but are
    // sent as null, since the device of channel 2 would otherwise move to index 0.
    ASSERT_EQ(out.size(), 3u) << text;
    EXPECT_TRUE(out[0].isNull());
    EXPECT_TRUE(out[1].isNull());
    EXPECT_EQ(out[2][0]["Port"].asInt(), 7);
    EXPECT_EQ(out[2][0]["Protocol"].asString(), "TCP");

    auto none = std::make_unique<NetDecorderConfigAll_V2>();
    text.clear();
    TExchangeAL<NetDecorderConfigAll_V2>::toJson(none.get(), &text);
    // With no device on any channel not even an array is made: the value stays null, and the line
    // break comes from the JSON writer.
    EXPECT_EQ(text, "null\n");
}

TEST(RemoteDeviceLists, ThirdGenerationDecoderList) {
    jsontest::TraceCapture quiet;
    NetDecorderConfig_V3 empty{};
    // The connection id travels as a text of eight hex digits, so 0xAB is expected as "0x000000AB"
    // and has to come back as the same number.
    empty.SingleConnId = 0xABu;
    std::string text;
    TExchangeAL<NetDecorderConfig_V3>::toJson(&empty, &text);
    EXPECT_EQ(canonical(text),
              canonical(R"({"ConnType":"SINGLE","Decoder":null,"EnCheckTime":false,"Enable":false,
                                             "SingleConnId":"0x000000AB","TourIntv":0})"));
    NetDecorderConfig_V3 back{};
    // Filled beforehand so that the null "Decoder" has something to remove; a reader that skipped
    // null would leave four devices.
    back.Decoder.resize(4);
    TExchangeAL<NetDecorderConfig_V3>::fromJson(text, &back);
    EXPECT_TRUE(back.Decoder.empty());
    EXPECT_EQ(back.SingleConnId, 0xABu);

    NetDecorderConfig_V3 read{};
    // The second device's protocol is a number where a text belongs. It is not taken over as 9 but
    // ends as 5, like a name the table does not know.
    TExchangeAL<NetDecorderConfig_V3>::fromJson(
        R"({"ConnType":"x","Decoder":[{"Protocol":"onvif","IPAddress":"10.0.0.2"},{"Protocol":9}]})", &read);
    EXPECT_EQ(read.ConnType, 1); // "MULTI", the last row
    ASSERT_EQ(read.Decoder.size(), 2u);
    EXPECT_EQ(read.Decoder[0].Protocol, 1);
    EXPECT_STREQ(read.Decoder[0].IPAddress, "10.0.0.2");
    EXPECT_EQ(read.Decoder[1].Protocol, 5);
    // Now the 9 is put into the record itself, past the end of the table, and the writer must take
    // the last row, "RTSP".
    read.Decoder[1].Protocol = 9;
    text.clear();
    TExchangeAL<NetDecorderConfig_V3>::toJson(&read, &text);
    EXPECT_EQ(jsontest::Parse(text)["Decoder"][1]["Protocol"].asString(), "RTSP");
}

// Count forms: above 32 the record's 32 channels, a negative count none.
TEST(RemoteDeviceLists, CountFormsStayWithinTheRecord) {
    jsontest::TraceCapture quiet;
    auto all = std::make_unique<NetDecorderConfigAll_V3>();
    all->channels[31].TourIntv = 31;
    // The counts lie on both sides of each limit: 40 is cut to 32, 32 and 2 are taken as they are,
    // and 0 and -1 give no entries.
    for (const int count : {40, 32, 2, 0, -1}) {
        Json::Value v;
        // A direction of 0 writes the record into the value. The value is made anew in each round,
        // so its size comes from this count alone.
        TExchangeAL<NetDecorderConfigAll_V3>::exchangeCount(v, all.get(), 0, count);
        const unsigned want = count < 0 ? 0u : unsigned(std::min(count, 32));
        EXPECT_EQ(v.size(), want) << count;
    }
    auto first = std::make_unique<NetDecorderConfigAll>();
    Json::Value v = jsontest::Parse(R"([{"Port":1},{"Port":2},{"Port":3}])");
    // Reading with a count of 2 stops after channels 0 and 1, although the array has a third
    // entry; its port 3 must not reach channel 2, which stays 0.
    TExchangeAL<NetDecorderConfigAll>::exchangeCount(v, first.get(), 1, 2);
    EXPECT_EQ(first->channels[1].Port, 2);
    EXPECT_EQ(first->channels[2].Port, 0);
    Json::Value big = jsontest::Parse("[]");
    // Here the value is already an empty array and not null. It is filled in the same way, and a
    // count of 1000 still ends at 32.
    TExchangeAL<NetDecorderConfigAll>::exchangeCount(big, first.get(), 0, 1000);
    EXPECT_EQ(big.size(), 32u);
}

TEST(NetworkTextRecords, MobileWifiAndTheSearchList) {
    jsontest::TraceCapture quiet;
    Net3GConfig mobile;
    TExchangeAL<Net3GConfig>::fromJson(R"({"NetType":"wcdma","APN":"internet","DialIP":"0x0A000001"})",
                                       &mobile);
    EXPECT_EQ(mobile.NetType, 2);
    EXPECT_EQ(mobile.APN, "internet");
    // The address is read from its hex text as one number, without any reordering of its bytes.
    EXPECT_EQ(mobile.DialIP, 0x0A000001u);
    // No network type has the number 9, so the last row of the table, "4G", is written.
    mobile.NetType = 9;
    std::string text;
    TExchangeAL<Net3GConfig>::toJson(&mobile, &text);
    EXPECT_EQ(jsontest::Parse(text)["NetType"].asString(), "4G");

    NetWifiConfig wifi;
    wifi.HostIP = 0x12345678u;
    TExchangeAL<NetWifiConfig>::fromJson(
        R"({"SSID":"long ssid beyond any field of the fixed records","Keys":7,
                                             "HostIP":"10.0.0.1"})",
        &wifi);
    EXPECT_EQ(wifi.SSID, "long ssid beyond any field of the fixed records");
    EXPECT_EQ(wifi.Keys, "");
    EXPECT_EQ(wifi.HostIP, 0x12345678u); // a dotted address leaves the field

    NetCommonConfigList list;
    // An entry without members counts too: the fourth is blank, and "e" keeps its place at index
    // 4.
    TExchangeAL<NetCommonConfigList>::fromJson(
        R"([{"HostName":"a","TCPPort":1},{"HostName":"b"},{"HostName":"c"},{},{"HostName":"e"}])", &list);
    ASSERT_EQ(list.devices.size(), 5u);
    EXPECT_STREQ(list.devices[1].HostName, "b");
    EXPECT_STREQ(list.devices[4].HostName, "e");
    EXPECT_EQ(list.devices[0].TCPPort, 1);
    NetCommonConfigList empty;
    text.clear();
    TExchangeAL<NetCommonConfigList>::toJson(&empty, &text);
    // As with the device lists, an empty list is written as null and not as [].
    EXPECT_EQ(text, "null\n");
    text.clear();
    TExchangeAL<NetCommonConfigList>::toJson(&list, &text);
    const Json::Value out = jsontest::Parse(text);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[2]["HostName"].asString(), "c");
    EXPECT_EQ(out[0]["EncryptType"].asInt(), 0);
}

TEST(NetworkTextRecords, CloudChannelListsAndTheLocalSearch) {
    jsontest::TraceCapture quiet;
    BaiduCloudCfg cloud;
    // Preset so that the read has something to clear: the reply has no "channelExtra", and the
    // list must be empty afterwards.
    cloud.channelExtra = {9};
    // This field must come through the read untouched, although the missing list beside it is
    // emptied.
    std::strcpy(cloud.reserved, "kept");
    TExchangeAL<BaiduCloudCfg>::fromJson(
        R"({"channelMain":[1,2,3],"refreshTime":"2024-05-06 07:08:09","APIKey":"k","recordFileTime":5})",
        &cloud);
    EXPECT_EQ(cloud.channelMain, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(cloud.channelExtra.empty());
    EXPECT_EQ(cloud.refreshTime.year, 2024);
    EXPECT_EQ(cloud.refreshTime.second, 9);
    EXPECT_EQ(cloud.recordFileTime, 5);
    EXPECT_STREQ(cloud.reserved, "kept");
    std::string text;
    TExchangeAL<BaiduCloudCfg>::toJson(&cloud, &text);
    const Json::Value out = jsontest::Parse(text);
    EXPECT_EQ(out["channelMain"].size(), 3u) << text;
    // The whole text is searched, because an empty channel list is left out altogether and not
    // written as null or [].
    EXPECT_EQ(text.find("channelExtra"), std::string::npos) << text;
    EXPECT_EQ(out["refreshTime"].asString(), "2024-05-06 07:08:09");

    NetSearchDeviceList found;
    TExchangeAL<NetSearchDeviceList>::fromJson(R"([{"SN":"abc","HostName":"one"},{"HostName":"two"}])",
                                               &found);
    ASSERT_EQ(found.devices.size(), 2u);
    EXPECT_STREQ(found.devices[0].SN, "abc");
    // A missing serial number gives an empty text, whereas the missing channel number of the same
    // entry gives 1 and not 0.
    EXPECT_STREQ(found.devices[1].SN, "");
    EXPECT_EQ(found.devices[1].ChannelNum, 1); // absent: one channel
    NetSearchDeviceList none;
    TExchangeAL<NetSearchDeviceList>::fromJson("null", &none);
    EXPECT_TRUE(none.devices.empty());
}

TEST(NetworkTextRecords, DeviceRecordsWithoutACommand) {
    jsontest::TraceCapture quiet;
    DigitalDeviceConfig digital;
    // Shows that a missing inner record is skipped as a whole and its fields are not reset. The
    // second read below does bring a login, which then replaces this name.
    digital.LoginCfg.UserName = "kept";
    TExchangeAL<DigitalDeviceConfig>::fromJson(
        R"({"devtype":"hvr","Netcfg":{"HostName":"cam","TCPPort":34567}})", &digital);
    EXPECT_EQ(digital.devtype, 2);
    EXPECT_STREQ(digital.Netcfg.HostName, "cam");
    EXPECT_EQ(digital.LoginCfg.UserName, "kept"); // no "LoginCfg": the login stays
    TExchangeAL<DigitalDeviceConfig>::fromJson(R"({"LoginCfg":{"UserName":"admin","EncryptType":1}})",
                                               &digital);
    EXPECT_EQ(digital.LoginCfg.UserName, "admin");
    EXPECT_EQ(digital.LoginCfg.EncryptType, 1);
    DigitalDeviceConfig blank;
    std::string text;
    TExchangeAL<DigitalDeviceConfig>::toJson(&blank, &text);
    EXPECT_EQ(jsontest::Parse(text)["LoginCfg"]["UserName"].asString(), "") << text;
    EXPECT_EQ(jsontest::Parse(text)["Netcfg"]["EncryptType"].asInt(), 0) << text;

    NetStringList texts;
    TExchangeAL<NetStringList>::fromJson(R"(["a",7,"c"])", &texts);
    // A number in a list of texts becomes an empty text and is not dropped, so "c" stays at index
    // 2.
    EXPECT_EQ(texts.texts, (std::vector<std::string>{"a", "", "c"}));
    ConsumerAlarmDevList devices;
    TExchangeAL<ConsumerAlarmDevList>::fromJson(
        R"({"ConsumerAlarmDevList":[{"DevID":"0123456789abcdefXYZ"},{"DevName":"door"}]})", &devices);
    ASSERT_EQ(devices.devices.size(), 2u);
    // The id has 19 characters and 15 are kept, which leaves room for the terminator in a field of
    // 16.
    EXPECT_STREQ(devices.devices[0].DevID, "0123456789abcde");
    EXPECT_STREQ(devices.devices[1].DevName, "door");
    // Null stands for an empty list here, not for an error.
    NetDecorderDeviceList decoders;
    TExchangeAL<NetDecorderDeviceList>::fromJson(R"({"Decoder":null})", &decoders);
    EXPECT_TRUE(decoders.Decoder.empty());
    FileServerConfig files;
    TExchangeAL<FileServerConfig>::fromJson(R"({"ServerAddr":"192.168.100.200.1","DowloadPath":"/d"})",
                                            &files);
    // The 17 characters are cut to 15, the length of the longest dotted IPv4 address, while the
    // path beside it is a string that has no fixed field to fit.
    EXPECT_STREQ(files.ServerAddr, "192.168.100.200");
    EXPECT_EQ(files.DowloadPath, "/d");
}

} // namespace
