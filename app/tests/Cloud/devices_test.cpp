// Cloud device access, device list, streams, timeline, archive and firmware
// requests against the fake cloud and firmware server.
#include "Cloud/RestApiCloud.h"
#include "cloud_test_support.h"
#include "vsdk/api/VSDK.h"

#include <cpprest/http_client.h>

#include <fstream>

using Cloud::RestApiCloud;
using nlohmann::json;

namespace {

// Runs the cloud client against a fake server and checks three things for a call: the returned
// code, what was written to the caller's output, and the request the server logged. Tests script
// the server's answers through control or reply, make the call, then read the logged request back
// with last. Tests that need a session call loginTo first; it fills the fixture's record, which
// getDeviceList takes and whose short token ends up in the playlist address. Code 8 stands for
// input, an answer or a transfer the client could not use, while most cloud error codes come back
// as they are. Many outputs are preset to a marker value, so that "left alone" can be told from
// "written".
constexpr uint64_t gateHwid = 73588229205u; // 00:11:22:33:44:55

// A copy of an object with one member replaced.
json with(json object, const char *name, const json &value) {
    // Assigning through operator[] also adds a member that is absent. Passing nullptr stores a
    // JSON null under the name, so the key stays present; a test that needs the key gone has to
    // call erase instead.
    object[name] = value;
    return object;
}

class CloudDevices : public FakeCloudTest {
protected:
    // ASSERT_EQ returns only from this helper, so after a failed login the calling test still runs
    // on with an unfilled record.
    void loginTo(RestApiCloud &cloud) {
        VSDK_CLOUD_secureLoginRequest request;
        request.email = "user@example.com";
        // The password holds characters that mean something in a form body: sent unescaped, &
        // would end the field, + would turn into a blank and %41 into A. The last two bytes are
        // one UTF-8 letter.
        request.password = "p&ss=w+rd%41 \xc3\xb6";
        ASSERT_EQ(cloud.login(record, request), 0);
    }
    // The body is dumped to text first, because the server's script takes it as a string and not
    // as nested JSON. Answers that are no valid JSON, or no answer at all, therefore have to be
    // set through control directly.
    void reply(const std::string &path, const json &body, int status = 200) {
        control({{"replies", {{path, {{"status", status}, {"body", body.dump()}}}}}});
    }
    // Filled by the login and read by later calls, so its contents depend on loginTo having run.
    // Changing groupId here changes what the next getDeviceList asks for.
    VSDK_CLOUD_tokenInfo record;
};

TEST_F(CloudDevices, AccessRequestsSendDecimalFieldsAndMapRefusals) {
    RestApiCloud cloud; // no login needed
    CloudAccessRequest request;
    request.devicePort = 80;
    request.hardwareId = gateHwid;
    // The & and = must reach the server as part of one value. Unescaped, the address would be cut
    // at & and an extra field x would appear, which the field count of extAccessDevice below would
    // show.
    request.deviceAddress = "10.0.0.7&x=1";
    CloudAccessReply relay;
    EXPECT_EQ(cloud.accessDevice(relay, request), 0);
    EXPECT_EQ(relay.serverAddress, "127.0.0.1");
    EXPECT_EQ(relay.serverPort, 40080);
    json entry = last("/access/accessDevice");
    EXPECT_EQ(formValue(entry, "device_hwid"), "73588229205");
    EXPECT_EQ(formValue(entry, "device_port"), "80");
    EXPECT_EQ(formValue(entry, "connection_count"), "1");
    // Exactly hardware id, port and connection count: accessDevice leaves out the device address
    // although the request holds one. Only extAccessDevice sends it, next to the client key.
    EXPECT_EQ(entry["form"].size(), 3u);

    EXPECT_EQ(cloud.extAccessDevice(relay, "9e3b7d10a6c4f2e85b1d0a7c3e6f4b28", request), 0);
    entry = last("/access/extAccessDevice");
    EXPECT_EQ(formValue(entry, "device_address"), "10.0.0.7&x=1");
    EXPECT_EQ(formValue(entry, "client_key"), "9e3b7d10a6c4f2e85b1d0a7c3e6f4b28");
    EXPECT_EQ(entry["form"].size(), 4u);

    // The cloud's 4000: accessDevice reports offline, extAccessDevice keeps the code.
    request.hardwareId = 1;
    // The flag does not go out as it stands: 2 is sent as a connection_count of 3, where the
    // untouched default above was sent as 1.
    request.connectionFlag = 2;
    // Preset values show whether a refusal writes to the reply. Both calls must leave the address
    // and the port as they are.
    CloudAccessReply untouched{"kept", 7};
    EXPECT_EQ(cloud.accessDevice(untouched, request), 4001);
    EXPECT_EQ(formValue(last("/access/accessDevice"), "connection_count"), "3");
    EXPECT_EQ(cloud.extAccessDevice(untouched, "k", request), 4000);
    EXPECT_EQ(untouched.serverAddress, "kept");
    EXPECT_EQ(untouched.serverPort, 7);

    // Unreadable answers.
    control({{"replies",
              {{"/access/accessDevice", {{"body", R"({"error_code":0,"server_addr":"h"})"}}},
               {"/access/extAccessDevice",
                {{"body", R"({"error_code":0,"server_addr":"h","server_port":"x"})"}}}}}});
    // The answer lacks server_port. accessDevice reports this with the same 4001 as a refusal and
    // keeps the caller's reply, so 4001 alone does not tell the two apart.
    EXPECT_EQ(cloud.accessDevice(untouched, request), 4001);
    EXPECT_EQ(untouched.serverAddress, "kept");
    // Here the port is present but not a number. Unlike accessDevice, this call returns 8 and
    // leaves the address empty, so a caller cannot count on its earlier address after a failure.
    EXPECT_EQ(cloud.extAccessDevice(untouched, "k", request), 8);
    EXPECT_EQ(untouched.serverAddress, "");

    control({{"replies", {{"/access/accessDevice", {{"mode", "drop"}}}}}});
    // Without any answer accessDevice returns 8 and not 4001; 4001 is kept for the case where the
    // cloud did reply.
    EXPECT_EQ(cloud.accessDevice(untouched, request), 8); // no reply at all
}

TEST_F(CloudDevices, ProbePostsTheHardwareIdAsDecimal) {
    RestApiCloud cloud;
    VSDK_GeneralDeviceInfo info;
    EXPECT_EQ(cloud.probeDevice(&info, "00:11:22:33:44:55"), 0);
    const json entry = last("/access/probeDevice");
    EXPECT_EQ(entry["method"], "POST");
    // The hardware id travels in the query even though the method is POST. The body stays empty,
    // and so no content type may be sent either.
    EXPECT_EQ(entry["raw_query"], "device_hwid=73588229205");
    EXPECT_EQ(entry["body"], "");
    EXPECT_FALSE(entry["headers"].contains("content-type"));
    EXPECT_EQ(info.deviceType, 7);
    EXPECT_EQ(info.udid, 14);
    EXPECT_EQ(info.deviceModel, "ZV-N8");
    EXPECT_EQ(info.firmwareDate, "2021-03-04");
    EXPECT_EQ(info.firmwareBoard, "B1");
    EXPECT_EQ(info.firmwareStamp, "S1");
    EXPECT_EQ(info.cloudProtocol, 2);
    EXPECT_EQ(info.cloudModuleName, "zvcloud");
    EXPECT_TRUE(info.cloudModuleIsLatest);

    // The two bad calls, an address that is not hexadecimal and a null output, must be turned down
    // before anything is sent. The unchanged length of the request log proves it.
    const size_t before = journal().size();
    EXPECT_EQ(cloud.probeDevice(&info, "zz:not-hex"), 8);
    EXPECT_EQ(cloud.probeDevice(nullptr, "00:11:22:33:44:55"), 8);
    EXPECT_EQ(journal().size(), before);

    // A complete answer with all nine members that probeDevice reads. The udid is a text and the
    // last flag a number, so the rows below also cover these loose forms.
    const json good = {{"error_code", 0},          {"device_type", 7},
                       {"device_udid", "14"},      {"device_model", "M"},
                       {"firmware_date", "d"},     {"firmware_board", "b"},
                       {"firmware_stamp", "s"},    {"cloud_protocol", 1},
                       {"cloud_module_name", "n"}, {"cloud_module_is_latest", 0}};
    // In each row, code is the expected return value and type the expected deviceType. A text is
    // read as a number from its start: "  -3abc" skips the blanks, takes -3 and ignores the tail,
    // while "abc" has no digits and fails. In failing rows type is the marker -1 set before the
    // call.
    const struct {
        const char *name;
        json body;
        int code;
        int32_t type;
    } cases[] = {
        {"type as a number", good, 0, 7},
        {"type with blanks and a tail", with(good, "device_type", "  -3abc"), 0, -3},
        {"type without digits", with(good, "device_type", "abc"), 8, -1},
        {"member missing",
         [&] {
             // Works on a copy, since good is still needed whole by the other rows. The device
             // type in this answer is readable, yet the row expects -1, as one missing member must
             // hold back the rest.
             json j = good;
             j.erase("cloud_protocol");
             return j;
         }(),
         8, -1},
        {"refusal", json{{"error_code", 4000}}, 8, -1},
    };
    for (const auto &c : cases) {
        reply("/access/probeDevice", c.body);
        VSDK_GeneralDeviceInfo probed;
        probed.deviceType = -1;
        // Emptied per row, so that an error line found afterwards belongs to this row and not to
        // an earlier failure.
        clearOutput();
        EXPECT_EQ(cloud.probeDevice(&probed, "00:11:22:33:44:55"), c.code) << c.name;
        EXPECT_EQ(probed.deviceType, c.type) << c.name; // written only when all nine were read
        // Checks both directions: the line must be printed when the call returns 8 and must be
        // absent when it returns 0.
        EXPECT_EQ(output().find("Error while parse probeDevice json\n") != std::string::npos, c.code == 8)
            << c.name;
    }
}

TEST_F(CloudDevices, DeviceListComesBackWhole) {
    RestApiCloud cloud;
    loginTo(cloud);
    VSDK_CLOUD_userDeviceList list;
    ASSERT_EQ(cloud.getDeviceList(&list, &record), 0);
    // The record has no group id after the login, and then the parameter is left out altogether
    // instead of being sent empty.
    EXPECT_EQ(last("/rest/DeviceList/getDeviceList")["raw_query"], "");
    EXPECT_EQ(list.groupId, 1);
    EXPECT_EQ(list.groupName, "Root");
    EXPECT_EQ(list.rootGroupId, 1);
    EXPECT_EQ(list.groupFullPath, "/");
    ASSERT_EQ(list.cameraGroups.size(), 2u);
    EXPECT_EQ(list.cameraGroups[0].id, 12);
    // Group ids are signed, so a negative one has to come through unchanged.
    EXPECT_EQ(list.cameraGroups[1].id, -5);
    EXPECT_EQ(list.cameraGroups[1].name, "\xc3\x85rhus");

    ASSERT_EQ(list.userDevices.size(), 2u);
    const VSDK_CLOUD_userDevice &gate = list.userDevices[0];
    EXPECT_EQ(gate.hwid, 73588229205);
    EXPECT_EQ(gate.name, "Gate NVR");
    EXPECT_EQ(gate.login, "admin");
    EXPECT_EQ(gate.password, "pa$$");
    EXPECT_EQ(gate.udid, 7);
    EXPECT_EQ(gate.type, 1);
    EXPECT_EQ(gate.channelCount, 2);
    EXPECT_EQ(gate.timezone, -3600);
    EXPECT_EQ(gate.timezoneName, "");
    EXPECT_TRUE(gate.isOnline);
    EXPECT_TRUE(gate.isCredentialsValid);
    ASSERT_EQ(gate.cameras.size(), 2u);
    EXPECT_EQ(gate.cameras[0].id, 101u);
    EXPECT_EQ(gate.cameras[0].name, "Gate");
    EXPECT_TRUE(gate.cameras[0].isActive);
    EXPECT_FALSE(gate.cameras[0].isArmed);
    EXPECT_TRUE(gate.cameras[0].hasCloudRecording);
    EXPECT_FALSE(gate.cameras[0].hasCloudStreaming);
    EXPECT_TRUE(gate.cameras[0].hasCloudSnapshots);
    EXPECT_TRUE(gate.cameras[0].usesHlsStorage);
    // The value is above 2147483647, the largest signed 32-bit number, so camera ids in the list
    // must be kept unsigned.
    EXPECT_EQ(gate.cameras[1].id, 4000000000u); // a decimal text
    EXPECT_EQ(gate.cameras[1].channel, 1);
    const VSDK_CLOUD_userDevice &lobby = list.userDevices[1];
    // Needs more than 32 bits; a hardware id narrowed on the way would not match.
    EXPECT_EQ(lobby.hwid, 1234567890123); // a decimal text
    EXPECT_EQ(lobby.type, 2);             // 2.9 truncated
    EXPECT_EQ(lobby.timezone, 7200);
    EXPECT_FALSE(lobby.isOnline);
    EXPECT_TRUE(lobby.cameras.empty());

    ASSERT_EQ(list.sharedCameras.size(), 1u);
    EXPECT_EQ(list.sharedCameras[0].cameraId, 77);
    EXPECT_EQ(list.sharedCameras[0].cameraName, "Neighbour");
    EXPECT_EQ(list.sharedCameras[0].deviceTimezoneName, "Europe/Prague");
    EXPECT_TRUE(list.sharedCameras[0].shareLive);
    EXPECT_FALSE(list.sharedCameras[0].shareArchive);

    ASSERT_EQ(list.viewPresets.size(), 1u);
    EXPECT_EQ(list.viewPresets[0].id, 5);
    EXPECT_EQ(list.viewPresets[0].name, "Entrance");
    ASSERT_EQ(list.viewPresets[0].devices.size(), 1u);
    const VSDK_CLOUD_viewPresetDevice &tile = list.viewPresets[0].devices[0];
    EXPECT_EQ(tile.cameraPosition, 2);
    EXPECT_EQ(tile.device.hwid, 73588229205);
    // The same device has -3600 in the main list above. A device taken from a view preset is
    // therefore not a full substitute for its entry in userDevices.
    EXPECT_EQ(tile.device.timezone, 0); // not read for presets
    ASSERT_EQ(tile.device.cameras.size(), 1u);
    // The same flag is true for the first camera of the main list. A member that the preset does
    // not carry leaves the flag false, which does not mean that the camera lacks the feature.
    EXPECT_FALSE(tile.device.cameras[0].hasCloudSnapshots); // not in the preset's cameras
    EXPECT_TRUE(tile.device.cameras[0].hasCloudRecording);

    // A group id is sent as its query; an empty one again sends none.
    record.groupId = "12";
    // A fresh list for each request, so that nothing read by an earlier call can satisfy the
    // checks.
    VSDK_CLOUD_userDeviceList office;
    ASSERT_EQ(cloud.getDeviceList(&office, &record), 0);
    EXPECT_EQ(last("/rest/DeviceList/getDeviceList")["raw_query"], "group_id=12");
    EXPECT_EQ(office.groupName, "Office");
    EXPECT_TRUE(office.userDevices.empty() && office.cameraGroups.empty() && office.viewPresets.empty());
    record.groupId.clear();
    VSDK_CLOUD_userDeviceList root;
    ASSERT_EQ(cloud.getDeviceList(&root, &record), 0);
    EXPECT_EQ(last("/rest/DeviceList/getDeviceList")["raw_query"], "");

    // A null list and a null record are both answered with 8 instead of being dereferenced.
    EXPECT_EQ(cloud.getDeviceList(nullptr, &record), 8);
    EXPECT_EQ(cloud.getDeviceList(&root, nullptr), 8);
}

TEST_F(CloudDevices, DeviceListFailuresKeepWhatWasRead) {
    RestApiCloud cloud;
    loginTo(cloud);
    // Builds a device with every member the reader needs, so that each case below breaks exactly
    // one thing.
    auto device = [](int64_t hwid) {
        return json{{"device_hwid", hwid},
                    {"device_name", "d"},
                    {"device_login", "l"},
                    {"device_password", "p"},
                    {"device_udid", 7},
                    {"device_type", 1},
                    {"device_channels", 1},
                    {"is_online", true},
                    {"is_credentials_valid", true},
                    {"device_timezone", 0},
                    {"device_cameras", json::array()}};
    };
    json body = {{"error_code", 0},
                 {"cameras_group_id", 1},
                 {"cameras_group_name", "Root"},
                 {"cameras_group_root_id", 1},
                 {"cameras_group_full_path", "/"},
                 {"cameras_groups", json::array({{{"id", 3}, {"name", "g"}}})},
                 {"user_devices", json::array({device(1), device(2)})},
                 {"shared_access", json::array()},
                 {"view_presets", json::array()}};
    // Only the second device is broken. Groups are kept, and devices are appended one by one once
    // complete, so the list ends up with one group and the first device although the call returns
    // 8. A caller must go by the code, not by whether the list has entries.
    body["user_devices"][1].erase("device_timezone");
    reply("/rest/DeviceList/getDeviceList", body);
    VSDK_CLOUD_userDeviceList list;
    EXPECT_EQ(cloud.getDeviceList(&list, &record), 8);
    EXPECT_EQ(list.cameraGroups.size(), 1u);
    ASSERT_EQ(list.userDevices.size(), 1u); // the device before the broken one
    EXPECT_EQ(list.userDevices[0].hwid, 1);

    body["user_devices"] = json::array({device(1)});
    // The list is stricter than probeDevice, which accepts a udid given as text.
    body["user_devices"][0]["device_udid"] = "7"; // only hardware and camera ids may be texts
    reply("/rest/DeviceList/getDeviceList", body);
    VSDK_CLOUD_userDeviceList second;
    EXPECT_EQ(cloud.getDeviceList(&second, &record), 8);
    EXPECT_TRUE(second.userDevices.empty());

    // Empty arrays are a valid answer: the call returns 0, which sets an account without devices
    // apart from a failed read.
    body["user_devices"] = json::array();
    body["cameras_groups"] = json::array();
    reply("/rest/DeviceList/getDeviceList", body);
    VSDK_CLOUD_userDeviceList empty;
    EXPECT_EQ(cloud.getDeviceList(&empty, &record), 0);
    EXPECT_TRUE(empty.cameraGroups.empty() && empty.userDevices.empty() && empty.sharedCameras.empty() &&
                empty.viewPresets.empty());

    // The HTTP status is 400, but the body is still read and its own code, 3001, is what the
    // caller gets.
    reply("/rest/DeviceList/getDeviceList", json{{"error_code", 3001}}, 400);
    EXPECT_EQ(cloud.getDeviceList(&empty, &record), 3001);
}

TEST_F(CloudDevices, StreamsTimelineAndFragments) {
    RestApiCloud cloud;
    loginTo(cloud);
    std::string link = "before";
    EXPECT_EQ(cloud.getCloudLinks(101, &link), 0);
    EXPECT_EQ(link, "rtmp://old.test.invalid/live/101");
    json entry = last("/rest/Camera/CloudLink/getCloudLinks");
    EXPECT_EQ(entry["raw_query"], "camera_id=101&update_streaming_key=0&hostname=old.test.invalid");
    // The camera id goes out as an unsigned 32-bit number, so -1 is sent as 4294967295 and is not
    // refused.
    EXPECT_EQ(cloud.getCloudLinks(-1, &link), 0);
    EXPECT_EQ(last("/rest/Camera/CloudLink/getCloudLinks")["query"]["camera_id"][0], "4294967295");

    std::string url;
    EXPECT_EQ(cloud.getPrivateStream(101, url), 0);
    EXPECT_EQ(url, "rtsp://127.0.0.1/private/101");
    EXPECT_EQ(cloud.getWebStream(gateHwid, &url), 0);
    EXPECT_EQ(url, "https://127.0.0.1/web/73588229205");
    bool web = false;
    EXPECT_EQ(cloud.getCloudConfiguration(gateHwid, &web), 0);
    EXPECT_TRUE(web);
    EXPECT_EQ(last("/rest/Device/CloudConfiguration/getCloudConfiguration")["raw_query"],
              "device_hwid=73588229205");

    VSDK_CLOUD_ArchiveSearchInfo search;
    search.cameraId = 0x1'0000'0007; // its low 32 bits are sent
    search.date = "2021-03-04T00:00:00";
    // The 9 is there to show that getTimeline adds to the vector. A caller that reuses one has to
    // clear it first, or old values stay in front.
    std::vector<int32_t> values{9};
    EXPECT_EQ(cloud.getTimeline(search, &values), 0);
    EXPECT_EQ(values, (std::vector<int32_t>{9, 0, 1, 2})); // appended
    // The slice duration of 30 is not set by this test, so it comes from the defaults. The colons
    // of the date are sent unescaped.
    EXPECT_EQ(last("/rest/Video/getTimeline")["raw_query"],
              "camera_id=7&date=2021-03-04T00:00:00&slice_duration=30");

    VSDK_CLOUD_getVideoPlaybackURLRequest request;
    request.cameraId = 7;
    request.dateFrom = "2021-03-04T00:00:00";
    request.dateTo = "2021-03-04T05:06:07";
    // Three blank entries tell replacing from appending: two returned fragments must leave 2
    // entries, where appending would leave 5.
    std::vector<CloudVideoFragment> fragments(3);
    EXPECT_EQ(cloud.getVideoPlaybackURL(request, &fragments), 0);
    EXPECT_EQ(last("/rest/Video/getVideoPlaybackURL")["raw_query"],
              "camera_id=7&date_from=2021-03-04T00:00:00&date_to=2021-03-04T05:06:07&mode=ALL");
    ASSERT_EQ(fragments.size(), 2u); // replaced
    // This is 2^53 + 1, the first whole number a double cannot hold. Read through a double it
    // would come out as 9007199254740992, so the id has to be parsed as an integer.
    EXPECT_EQ(fragments[0].id, 9007199254740993u);
    EXPECT_EQ(fragments[0].duration, 60);
    EXPECT_TRUE(fragments[0].isMotion);
    EXPECT_EQ(fragments[0].videoDate, "2021-03-04T05:00:00");
    EXPECT_EQ(fragments[0].videoUrl, cloudOrigin() + "/files/frag1.mp4");
    EXPECT_EQ(fragments[1].id, 42u);
    EXPECT_FALSE(fragments[1].isMotion);

    // The HLS address is built here; nothing is sent.
    const size_t before = journal().size();
    VSDK_CLOUD_getVideoPlaybackExtRequest hls;
    hls.cameraId = 42;
    hls.date = "2021-03-04T05:06:07";
    VSDK_CLOUD_getVideoPlaybackExtResponse response;
    EXPECT_EQ(cloud.getVideoPlaybackExtURL(hls, response), 0);
    // The address contains the short token from the login, so it can only be right after loginTo
    // has filled record.
    EXPECT_EQ(response.playlistUrl, cloudOrigin() + "/extPlayList/" + record.shortToken +
                                        "/42/2021-03-04T05:06:07/ALL/playlist.m3u8");
    EXPECT_EQ(response.date, "2021-03-04T05:06:07");
    EXPECT_EQ(journal().size(), before);
}

TEST_F(CloudDevices, OptionalAndRequiredStreamMembers) {
    RestApiCloud cloud;
    loginTo(cloud);
    std::string link = "before";
    // A missing or empty list is a success without an address, while an entry that lacks its
    // address is an unusable answer with code 8.
    const struct {
        const char *name;
        json body;
        int code;
    } links[] = {
        {"empty list", {{"error_code", 0}, {"cloud_link_main_stream", json::array()}}, 0},
        {"no list", {{"error_code", 0}}, 0},
        {"entry without the address",
         {{"error_code", 0}, {"cloud_link_main_stream", json::array({json::object()})}},
         8},
        {"refused", {{"error_code", 4002}}, 4002},
    };
    for (const auto &c : links) {
        reply("/rest/Camera/CloudLink/getCloudLinks", c.body);
        EXPECT_EQ(cloud.getCloudLinks(1, &link), c.code) << c.name;
        // The link keeps its old text even in the rows that return 0. A caller that wants to know
        // whether an address came has to empty the string before the call and look at it
        // afterwards.
        EXPECT_EQ(link, "before") << c.name;
    }
    std::string url = "before";
    reply("/rest/Video/getPrivateStream", {{"error_code", 0}});
    EXPECT_EQ(cloud.getPrivateStream(1, url), 0);
    // The two stream calls differ when the address is missing: getPrivateStream returns 0 and
    // keeps the caller's text, getWebStream below returns 8.
    EXPECT_EQ(url, "before");
    reply("/rest/Video/getWebStream", {{"error_code", 0}});
    EXPECT_EQ(cloud.getWebStream(1, &url), 8);
    control({{"replies", {{"/rest/Video/getPrivateStream", {{"body", "x {\"error_code\":0} y"}}}}}});
    EXPECT_EQ(cloud.getPrivateStream(1, url), 8); // these read the whole body, no cut

    // The second item has no "v". The value of the first one has been appended by then and stays,
    // so the vector holds {1} next to the code 8.
    reply("/rest/Video/getTimeline", {{"error_code", 0}, {"data", json::array({{{"v", 1}}, {{"w", 2}}})}});
    std::vector<int32_t> values;
    EXPECT_EQ(cloud.getTimeline(VSDK_CLOUD_ArchiveSearchInfo(), &values), 8);
    EXPECT_EQ(values, std::vector<int32_t>{1});

    // One entry is enough to tell the two failures apart: a body that is no JSON fails before the
    // list is touched, while a parsed one empties the list first and then fails on the incomplete
    // item.
    std::vector<CloudVideoFragment> fragments(1);
    control({{"replies", {{"/rest/Video/getVideoPlaybackURL", {{"body", "<html>"}}}}}});
    EXPECT_EQ(cloud.getVideoPlaybackURL(VSDK_CLOUD_getVideoPlaybackURLRequest(), &fragments), 8);
    EXPECT_EQ(fragments.size(), 1u); // no JSON: the list stays
    reply("/rest/Video/getVideoPlaybackURL", {{"error_code", 0}, {"data", json::array({{{"id", 1}}})}});
    EXPECT_EQ(cloud.getVideoPlaybackURL(VSDK_CLOUD_getVideoPlaybackURLRequest(), &fragments), 8);
    EXPECT_TRUE(fragments.empty());
}

TEST_F(CloudDevices, ArchiveFileNameMustStayUnderTheCloud) {
    RestApiCloud cloud;
    loginTo(cloud);
    VSDK_CLOUD_getVideoPlaybackURLRequest request;
    request.cameraId = 7;
    request.dateFrom = "2021-03-04T05:00:00";
    request.dateTo = "2021-03-04T05:10:00";
    // The format is only a request parameter. The file name is whatever the cloud answers, here
    // one ending in .mp4.
    request.videoFormat = "mov";
    request.fullEncoding = 1;
    std::string name;
    ASSERT_EQ(cloud.downloadVideoArchive(request, &name), 0);
    EXPECT_EQ(name, "/files/archive_7.mp4");
    EXPECT_EQ(
        last("/rest/Video/downloadVideoArchive")["raw_query"],
        "camera_id=7&date_from=2021-03-04T05:00:00&date_to=2021-03-04T05:10:00&video_format=mov&mode=ALL"
        "&full_encoding=1");
    EXPECT_NE(output().find("#VSDK# Request -> ?camera_id=7&"), std::string::npos);

    // The name downloads whole from under the cloud's address.
    QTemporaryDir folder;
    Cloud::ApiInteraction api;
    // Only the last part of the cloud's name is used in the folder; "/files" is dropped. The
    // doubled slash is part of the returned text and is compared exactly, though the file system
    // treats it like a single one.
    EXPECT_EQ(api.getFile(name, folder.path().toStdString(), pplx::cancellation_token::none(), nullptr),
              folder.path().toStdString() + "//archive_7.mp4");

    const struct {
        const char *name;
        json body;
        int code;
    } cases[] = {
        {"not ready", {{"error_code", 4101}}, 4101},
        {"still not ready", {{"error_code", 4102}}, 4102},
        {"another host", {{"error_code", 0}, {"filename", "https://evil.example/a.mp4"}}, 8},
        {"network path", {{"error_code", 0}, {"filename", "//evil.example/a.mp4"}}, 8},
        {"user part", {{"error_code", 0}, {"filename", "@evil.example/a.mp4"}}, 8},
        {"no name", {{"error_code", 0}}, 8},
    };
    for (const auto &c : cases) {
        reply("/rest/Video/downloadVideoArchive", c.body);
        std::string kept = "as it was";
        EXPECT_EQ(cloud.downloadVideoArchive(request, &kept), c.code) << c.name;
        EXPECT_EQ(kept, "as it was") << c.name;
    }
}

TEST_F(CloudDevices, LatestFirmwareFromTheFirmwareServer) {
    RestApiCloud cloud; // no cloud login needed
    VSDK_FirmwareVersionInfo info;
    // A successful read leaves status alone, so the marker must still be there afterwards. A
    // caller that tests status has to set it before the call.
    info.status = 77;
    ASSERT_TRUE(cloud.getLastFirmware(&info, "ZV-N8"));
    EXPECT_EQ(info.status, 77);
    EXPECT_EQ(info.id, 15);
    EXPECT_EQ(info.date, "2021-03-04");
    EXPECT_EQ(info.url, "http://127.0.0.1/fw/N1.A2.B3.20210304123456V1.2.3.bin");
    EXPECT_EQ(info.version, "V1.2.3.bin");
    EXPECT_EQ(info.hash, "9f86d081");
    EXPECT_EQ(last("/api/firmwares/public/info/latest")["raw_query"], "code=ZV-N8");

    // The last part of the url, "d", is too short to hold a version, so version is empty in all
    // the rows below, filled or not.
    const json entry = {{"id", "16"}, {"date", "d"}, {"url", "/a.b.c.d"}, {"hash", "h"}};
    // An answer that cannot be used gives false and sets status to 2. The 0 in the filled rows is
    // the value status had from the start.
    const struct {
        const char *name;
        json answer;
        bool filled;
        int32_t status, id;
    } cases[] = {
        {"id as text", json::array({entry}), true, 0, 16},
        {"empty list", json::array(), false, 2, 0},
        {"not a list", entry, false, 2, 0},
        {"no hash", json::array({with(entry, "hash", nullptr)}), true, 0, 16},
        {"hash missing",
         [&] {
             // A hash that is null still counts as read, as the row above shows, but a missing one
             // fails. By then the id has been stored, so the row expects 16 together with false.
             json e = entry;
             e.erase("hash");
             return json::array({e});
         }(),
         false, 2, 16},
        {"id not a number", json::array({with(entry, "id", "x")}), false, 2, 0},
    };
    for (const auto &c : cases) {
        control({{"firmware", c.answer}});
        VSDK_FirmwareVersionInfo read;
        EXPECT_EQ(cloud.getLastFirmware(&read, "ZV"), c.filled) << c.name;
        EXPECT_EQ(read.status, c.status) << c.name;
        EXPECT_EQ(read.id, c.id) << c.name;
        EXPECT_EQ(read.version, "") << c.name;
    }

    // The settings are copied, changed in one member and put back before the next client is
    // created, so that this client uses the new address. Port 1 normally has no listener, and the
    // connection fails.
    Cloud::TransportSettings s = Cloud::transportSettings();
    s.updateFirmWaresUrl = "http://127.0.0.1:1/api/firmwares/public/info/latest";
    Cloud::setTransportSettings(s);
    RestApiCloud unreachable;
    VSDK_FirmwareVersionInfo untouched;
    // With no answer at all status keeps its 5, unlike an unusable answer, which sets it to 2.
    untouched.status = 5;
    EXPECT_FALSE(unreachable.getLastFirmware(&untouched, "ZV"));
    EXPECT_EQ(untouched.status, 5);
    EXPECT_FALSE(unreachable.getLastFirmware(nullptr, "ZV"));
}

// The version is found by taking the last part of the path, splitting it at the dots, joining
// everything from the fourth part on and dropping 14 characters. For the first row the joined text
// is 20210304123456V1.2.3.bin, which leaves V1.2.3.bin. The dots after the fourth part belong to
// the version, so the file ending stays in it.
TEST(CloudFirmwareVersion, CutFromTheFileName) {
    const struct {
        const char *url, *version;
    } cases[] = {
        {"http://h/fw/N1.A2.B3.20210304123456V1.2.3.bin", "V1.2.3.bin"},
        {"http://h/fw/a.b.c.d", ""}, // d is shorter than the 14 dropped characters
        {"http://h/fw/a.b.c", ""},   // three parts
        {"http://h/fw/a.b.c.12345678901234X", "X"},
        {"", ""},
        {"N1.A2.B3.20210304123456V9", "V9"},                           // no '/': the whole text is the name
        {"http://h/N1.A2.B3.20210304123456V1.2.3.bin/", "V1.2.3.bin"}, // a final '/' adds no part
        {"a..b.20210304123456V1..x", "V1..x"},                         // empty parts count
    };
    for (const auto &c : cases)
        EXPECT_EQ(RestApiCloud::splitVersion(c.url), c.version) << c.url;
}

TEST_F(CloudDevices, VsdkLayerReachesTheInstalledClient) {
    // Installed before VSDK_init, so that the client the layer works with comes from this factory.
    Cloud::installRestClient();
    // The object returned by create lives until the end of the full expression, long enough for
    // the cast and the comparison; the raw pointer must not be kept beyond it.
    EXPECT_NE(dynamic_cast<RestApiCloud *>(ApiCloud::create().get()), nullptr);
    VSDK_init(nullptr);
    VSDK_GeneralDeviceInfo info;
    EXPECT_TRUE(VSDK_probeDevice("00:11:22:33:44:55", &info));
    EXPECT_EQ(info.deviceModel, "ZV-N8");
    EXPECT_EQ(last("/access/probeDevice")["raw_query"], "device_hwid=73588229205");
    VSDK_cleanup(nullptr);
    // The factory is shared by the whole process. Resetting it keeps later tests from getting the
    // REST client, and the next line checks that it is gone.
    ApiCloud::setFactory(nullptr);
    EXPECT_EQ(dynamic_cast<RestApiCloud *>(ApiCloud::create().get()), nullptr);
}

} // namespace
