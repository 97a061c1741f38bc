// Each message record writes the JSON its table gives (judged by Python's json
// module, types compared strictly) and reads back to the same record; then the
// edge cases of the mappings one by one.
#include "exchange/exchange_al.h"
#include "exchange/message_records.h"
#include "json_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using jsontest::Fast;
using jsontest::Hex;
using jsontest::Parse;

// One record's trip out to JSON, back in and out again. Python judges text against want, while
// again is compared with text in C++, so the record types need no equality operator.
struct Written {
    std::string label;
    std::string text;  // toJson of the record
    std::string again; // toJson of what fromJson made of text
    std::string want;  // the JSON the record must give
};

// Writes the record, reads that text into a fresh back and writes back once more. The
// value-initialised back starts from zeros or empty members, so a member that fromJson fails to
// fill shows up as a difference between again and text whenever the record held something else
// there.
template <typename T> Written write(const char *label, const T &record, const std::string &want) {
    Written w{label, "", "", want};
    TExchangeAL<T>::toJson(&record, &w.text);
    T back{};
    TExchangeAL<T>::fromJson(w.text, &back);
    TExchangeAL<T>::toJson(&back, &w.again);
    return w;
}

// The two literal zeros fill the fourth and the eighth member, which do not appear in the JSON
// form: at(2020, 1, 2, 3, 4, 5) is written as "2020-01-02 03:04:05".
SDK_SYSTEM_TIME at(int y, int mo, int d, int h, int mi, int s) {
    return SDK_SYSTEM_TIME{y, mo, d, 0, h, mi, s, 0};
}

// Clears every byte, so fixed char arrays start as empty texts and counts as 0. Use it only for
// records of plain data; memset over a std::string or std::vector member would destroy that
// object's internal state.
template <typename T> T zeroed() {
    T record;
    std::memset(&record, 0, sizeof record);
    return record;
}

// Builds the cases one after another, with the expected JSON spelled out by hand. Brace
// initialisers follow the member order of the record, while the keys in the expected texts stand
// in alphabetical order, so the two sequences rarely match.
std::vector<Written> everyRecord() {
    std::vector<Written> all;
    LoginRequest login;
    login.UserName = "admin";
    login.PassWord = "tlJwpbo6";
    // Enumerated members are plain numbers in the record and names in JSON: here 1 becomes "MD5"
    // and 2 becomes "DEVIP-Web".
    login.EncryptType = 1;
    login.LoginType = 2;
    all.push_back(
        write("LoginRequest", login,
              R"({"EncryptType":"MD5","LoginType":"DEVIP-Web","PassWord":"tlJwpbo6","UserName":"admin"})"));
    // By position, 16 is ChannelNum, 20 AliveInterval, 100 Ret, 3 the device type "HVR", 0x1B the
    // session, 2 ExtraChannel and 1 SmartDevType. The session number is written as text with eight
    // upper-case hex digits, the counts as JSON numbers.
    all.push_back(
        write("LoginResponse", LoginResponse{16, 20, 100, 3, 0x1B, 2, 1},
              R"({"AliveInterval":20,"ChannelNum":16,"DeviceType":"HVR","ExtraChannel":2,"Ret":100,)"
              R"("SessionID":"0x0000001B","SmartDevType":1})"));
    ModifyPasswordRequest password{0x1A, 1, "admin", "old", "new"};
    all.push_back(
        write("ModifyPasswordRequest", password,
              R"({"EncryptType":"MD5","NewPassWord":"new","PassWord":"old","SessionID":"0x0000001A",)"
              R"("UserName":"admin"})"));
    all.push_back(write("AuthorityList", AuthorityList{"ShutDown", "Monitor"}, R"(["ShutDown","Monitor"])"));
    // This record is used again below as a list element and as a nested object, so changing it
    // means changing three expected texts besides its own.
    UserConfig user{{"Monitor"}, "user", "memo", "guest", "pw", false, true};
    all.push_back(
        write("UserConfig", user,
              R"({"AuthorityList":["Monitor"],"Group":"user","Memo":"memo","Name":"guest","Password":"pw",)"
              R"("Reserved":false,"Sharable":true})"));
    // A list record becomes a bare JSON array with no key around it, and equal elements are kept,
    // not merged.
    all.push_back(
        write("UserConfigList", UserConfigList{user, user},
              R"([{"AuthorityList":["Monitor"],"Group":"user","Memo":"memo","Name":"guest","Password":"pw",)"
              R"("Reserved":false,"Sharable":true},{"AuthorityList":["Monitor"],"Group":"user",)"
              R"("Memo":"memo","Name":"guest","Password":"pw","Reserved":false,"Sharable":true}])"));
    GroupConfig group{{"Monitor", "Replay"}, "m", "user"};
    all.push_back(
        write("GroupConfig", group, R"({"AuthorityList":["Monitor","Replay"],"Memo":"m","Name":"user"})"));
    all.push_back(write("GroupConfigList", GroupConfigList{group},
                        R"([{"AuthorityList":["Monitor","Replay"],"Memo":"m","Name":"user"}])"));
    all.push_back(write("ModifyUserConfig", ModifyUserConfig{"guest", user},
                        R"({"Name":"guest","User":{"AuthorityList":["Monitor"],"Group":"user","Memo":"memo",)"
                        R"("Name":"guest","Password":"pw","Reserved":false,"Sharable":true}})"));
    // The leading name goes under "GroupName" here, whereas ModifyUserConfig puts its own under
    // "Name".
    all.push_back(write(
        "ModifyGroupConfig", ModifyGroupConfig{"user", group},
        R"({"Group":{"AuthorityList":["Monitor","Replay"],"Memo":"m","Name":"user"},"GroupName":"user"})"));
    all.push_back(write("DeleteAccountRequest", DeleteAccountRequest{26, "guest"},
                        R"({"Name":"guest","SessionID":"0x0000001A"})"));
    // ChannelNum is hex text in this message, 8 giving "0x00000008", although LoginResponse writes
    // a key of the same name as a plain number.
    all.push_back(
        write("DASLoginInfo", DASLoginInfo{"admin", "tlJwpbo6", 1, "SN01", 0, 8},
              R"({"ChannelNum":"0x00000008","DeviceID":"SN01","DeviceType":"DVR","EncryptType":"MD5",)"
              R"("PassWord":"tlJwpbo6","UserName":"admin"})"));
    all.push_back(write("CarPlateConfig", CarPlateConfig{"A12345"}, R"({"PlateName":"A12345"})"));
    all.push_back(
        write("SerialNoAbility", SerialNoAbility{"SN9", "IPC"}, R"({"ProductType":"IPC","SerialNo":"SN9"})"));
    // The negative coordinate must stay a signed number through both directions.
    all.push_back(write("NVR_OPERATION_UI", NVR_OPERATION_UI{1, 100, -5},
                        R"({"MouseType":1,"XPoint":100,"YPoint":-5})"));

    // Action stays at the top level and the other members move into "Parameter". Stream type 1
    // gives "Extra1", transport 0 gives "TCP" and combination 0 gives "NONE", which is the last
    // row of its table even though its value is 0.
    all.push_back(
        write("MonitorControl", MonitorControl{0, 3, 1, 0, 0},
              R"({"Action":"Start","Parameter":{"Channel":3,"CombinMode":"NONE","StreamType":"Extra1",)"
              R"("TransMode":"TCP"}})"));
    // Both times stay outside "Parameter", and the record takes the start before the end. Action 9
    // is "DownloadStart"; the play mode and transport, both 1, become "ByTime" and "UDP", while
    // Stream_Type and Value remain numbers.
    PlayBackControl playback{9, 1, "001.h264", at(2020, 1, 2, 3, 4, 5), at(2020, 1, 2, 4, 0, 0), 1, 3, 1};
    all.push_back(write(
        "PlayBackControl", playback,
        R"({"Action":"DownloadStart","EndTime":"2020-01-02 04:00:00","Parameter":{"FileName":"001.h264",)"
        R"("PlayMode":"ByTime","Stream_Type":1,"TransMode":"UDP","Value":3},)"
        R"("StartTime":"2020-01-02 03:04:05"})"));
    // Type and Event are fixed char arrays, hence strcpy. License is left empty and is still
    // written as "", and both the mask and the stream type come out as hex text, 65535 as
    // "0x0000FFFF".
    SearchCondition search = zeroed<SearchCondition>();
    search.Channel = 2;
    std::strcpy(search.Type, "h264");
    std::strcpy(search.Event, "*");
    search.DriverTypeMask = 65535;
    search.BeginTime = at(2020, 1, 2, 0, 0, 0);
    search.EndTime = at(2020, 1, 2, 23, 59, 59);
    search.StreamType = 1;
    all.push_back(
        write("SearchCondition", search,
              R"({"BeginTime":"2020-01-02 00:00:00","Channel":2,"DriverTypeMask":"0x0000FFFF",)"
              R"("EndTime":"2020-01-02 23:59:59","Event":"*","License":"","StreamType":"0x00000001",)"
              R"("Type":"h264"})"));
    // Channels are plain numbers but the two stream-type masks are hex text. HighStreamType is
    // never set, which shows that a zero mask is written and not left out.
    SearchByTime byTime = zeroed<SearchByTime>();
    byTime.HighChannel = 0;
    byTime.LowChannel = 15;
    std::strcpy(byTime.Type, "h264");
    std::strcpy(byTime.Event, "AMR");
    byTime.BeginTime = at(2021, 6, 7, 8, 9, 10);
    byTime.EndTime = at(2021, 6, 7, 9, 9, 10);
    byTime.Sync = 1;
    byTime.LowStreamType = 0xFFFF;
    all.push_back(write("SearchByTime", byTime,
                        R"({"BeginTime":"2021-06-07 08:09:10","EndTime":"2021-06-07 09:09:10","Event":"AMR",)"
                        R"("HighChannel":0,"HighStreamType":"0x00000000","LowChannel":15,)"
                        R"("LowStreamType":"0x0000FFFF","Sync":1,"Type":"h264"})"));
    all.push_back(write(
        "LogSearchCondition", LogSearchCondition{4, 10, at(2021, 1, 1, 0, 0, 0), at(2021, 1, 2, 0, 0, 0)},
        R"({"BeginTime":"2021-01-01 00:00:00","EndTime":"2021-01-02 00:00:00","LogPosition":10,)"
        R"("Type":"LogAlarm"})"));
    all.push_back(
        write("FacePictureControl", FacePictureControl{0, 1, 2, 3, 1},
              R"({"Action":"Start","Parameter":{"ChannelId":2,"DeviceId":1,"FeatureEn":1,"StreamId":3}})"));
    // The channel is the last member here, whereas FacePictureControl has it third, so the
    // initialiser cannot be copied from one to the other.
    all.push_back(
        write("FaceCompareResultControl", FaceCompareResultControl{1, 1, 1, 0, 1, 4},
              R"({"Action":"Stop","Parameter":{"AlarmEn":0,"CaptureEn":1,"ChannelId":4,"FeatureEn":1,)"
              R"("LibPicEn":1}})"));
    all.push_back(write("FaceBlackAndWhitelListControl", FaceBlackAndWhitelListControl{0, 5},
                        R"({"Action":"Start","Parameter":{"ChannelId":5}})"));
    all.push_back(write("CarLicensePalateControl", CarLicensePalateControl{1}, R"({"Action":"Stop"})"));
    // The ten parameters carry the distinct values 1 to 10, so two members mapped to each other's
    // keys cannot cancel out: FaceAttrEn must be 4 and BodyPicEn must be 9.
    all.push_back(
        write("FaceMonitorControl", FaceMonitorControl{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
              R"({"Action":"Start","Parameter":{"BodyPicEn":9,"CaptureEn":6,"ChannelId":2,"DeviceId":1,)"
              R"("FaceAttrEn":4,"FaceCmpInfoEn":5,"FramePicEn":7,"LibPicEn":8,"StreamId":3,)"
              R"("UserExDataEn1":10}})"));
    all.push_back(write("FaceMonitorRequest", FaceMonitorRequest{5, 1, 2, 0},
                        R"({"Action":"Request","Parameter":{"ChannelId":2,"DeviceId":1,"StreamId":0}})"));
    all.push_back(write("_SDK_MachineControl_S", _SDK_MachineControl_S{0, 1, 0},
                        R"({"Action":"Reboot","ResetNet":1,"ResetUser":0})"));
    // Each index of Restore has its own key, index 6 being "CommPtz". The nine parts that are not
    // set are written as false rather than omitted.
    DefaultConfigControl defaults = zeroed<DefaultConfigControl>();
    defaults.Restore[6] = true;
    all.push_back(
        write("DefaultConfigControl", defaults,
              R"({"Account":false,"Alarm":false,"CameraPARAM":false,"CommPtz":true,"Encode":false,)"
              R"("General":false,"NetCommon":false,"NetServer":false,"Preview":false,"Record":false})"));
    all.push_back(write("LogControl", LogControl{0}, R"({"Action":"RemoveAll"})"));
    // Action decides which keys this record writes. After it come SerialNo, PartNo, Type and the
    // two sizes; SetType writes Type through the partition type names, so 1 is "ReadOnly", and
    // drops the sizes.
    all.push_back(write("StorageDeviceControl SetType", StorageDeviceControl{0, 1, 2, 1, {0, 0}},
                        R"({"Action":"SetType","PartNo":2,"SerialNo":1,"Type":"ReadOnly"})"));
    // The record holds a Type of 1 and sizes 80 and 20, yet Recover writes none of them.
    all.push_back(write("StorageDeviceControl Recover", StorageDeviceControl{1, 1, 2, 1, {80, 20}},
                        R"({"Action":"Recover","PartNo":2,"SerialNo":1})"));
    // Partition writes the sizes as an array of one-key objects, index 0 as "Record" and index 1
    // as "SnapShot", and leaves out Type.
    all.push_back(write("StorageDeviceControl Partition", StorageDeviceControl{2, 0, 0, 1, {80, 20}},
                        R"({"Action":"Partition","PartNo":0,"PartitionSize":[{"Record":80},{"SnapShot":20}],)"
                        R"("SerialNo":0})"));
    // Clear reads the same Type member through another table, so the 1 that meant "ReadOnly" under
    // SetType is "Partition" here.
    all.push_back(write("StorageDeviceControl Clear", StorageDeviceControl{3, 0, 1, 1, {0, 0}},
                        R"({"Action":"Clear","PartNo":1,"SerialNo":0,"Type":"Partition"})"));
    // After the command come channel 1, step 5, preset 2, tour 3, pattern 2 ("Start"), menu option
    // 0 ("Enter"), then AUX number 1 with status 1 ("Off"). The point is given as left, top,
    // right, bottom: 10, 20, 30, 40.
    all.push_back(
        write("PTZControl", PTZControl{0, 1, 5, 2, 3, 2, 0, 1, 1, 10, 20, 30, 40},
              R"({"Command":"DirectionUp","Parameter":{"AUX":{"Number":1,"Status":"Off"},"Channel":1,)"
              R"("MenuOpts":"Enter","POINT":{"bottom":40,"left":10,"right":30,"top":20},"Pattern":"Start",)"
              R"("Preset":2,"Step":5,"Tour":3}})"));
    // The "0" is the name of key value 0, so it must be a JSON string and not a number.
    all.push_back(write("NetKeyBoardData", NetKeyBoardData{0, 1}, R"({"Status":"KeyUp","Value":"0"})"));
    // Event is a bare number in this record; SDK_ALARM_INFO below writes its Event as a name.
    all.push_back(write("NetAlarmInfo", NetAlarmInfo{3, 1}, R"({"Event":3,"State":1})"));
    all.push_back(write("NetSnap", NetSnap{2}, R"({"Channel":2})"));
    all.push_back(
        write("TransparentComm", TransparentComm{1, 0}, R"({"Action":"Start","CommName":"RS485"})"));
    all.push_back(write("UpLoadData", UpLoadData{3}, R"({"UpLoadDataType":3})"));
    all.push_back(
        write("NetFileControl", NetFileControl{2, "/mnt/sd"}, R"({"Path":"/mnt/sd","iAction":"RemoveAll"})"));
    all.push_back(write("GPIO_CONTROL_INFO_S", GPIO_CONTROL_INFO_S{30}, R"({"GPIOSec":30})"));
    MusicPlayControl music = zeroed<MusicPlayControl>();
    music.Action = 1;
    std::strcpy(music.FileName, "bell.pcm");
    all.push_back(write("MusicPlayControl", music, R"({"Action":1,"FileName":"bell.pcm"})"));
    // The encode type's name is taken from the table, so this case checks that value 1 goes
    // through AudioEncodeTypeNames and does not depend on how that row is spelled.
    all.push_back(write("TalkControl", TalkControl{0, {64, 8000, 16, 1}},
                        R"({"Action":"Start","AudioFormat":{"BitRate":64,"EncodeType":")" +
                            std::string(findValueEntry(AudioEncodeTypeNames, 1)->name) +
                            R"(","SampleBit":16,"SampleRate":8000}})"));
    all.push_back(write("TalkChannelControl", TalkChannelControl{2, 3}, R"({"Action":"Claim","Channel":3})"));
    // 0xDEADBEEF has its top bit set, so the CRC must be handled as unsigned in both directions to
    // keep its eight digits.
    all.push_back(
        write("UpgradeControl", UpgradeControl{0, 0, "fw.bin", 1024, 0xDEADBEEF, "abc"},
              R"({"Action":"Start","CRC":"0xDEADBEEF","FileLength":1024,"FileName":"fw.bin","Md5":"abc",)"
              R"("Type":"System"})"));

    // ExtInfo is empty here, and an empty ExtInfo leaves its key out altogether. The zero members
    // change and out are written all the same.
    SDK_ALARM_INFO alarm = zeroed<SDK_ALARM_INFO>();
    alarm.Channel = 2;
    alarm.Event = 4;
    alarm.Status = 0;
    alarm.in = 1;
    alarm.StartTime = at(2020, 1, 2, 3, 4, 5);
    all.push_back(
        write("SDK_ALARM_INFO", alarm,
              R"({"Channel":2,"Event":"VideoMotion","StartTime":"2020-01-02 03:04:05","Status":"Start",)"
              R"("change":0,"in":1,"out":0})"));
    // The same record with ExtInfo filled now writes the key. Status 4 gives "Pulse", the third
    // row of its table, so the lookup goes by value and not by row position.
    std::strcpy(alarm.ExtInfo, "zone 3");
    alarm.Status = 4;
    all.push_back(
        write("SDK_ALARM_INFO with ExtInfo", alarm,
              R"({"Channel":2,"Event":"VideoMotion","ExtInfo":"zone 3","StartTime":"2020-01-02 03:04:05",)"
              R"("Status":"Pulse","change":0,"in":1,"out":0})"));
    all.push_back(write("RecordStateInfo", RecordStateInfo{1, 2}, R"({"Channel":1,"RecordState":2})"));
    all.push_back(write("DigitStateInfo", DigitStateInfo{1, 6}, R"({"Channel":1,"DigitState":"Offline"})"));
    all.push_back(write("TitleNameInfo", TitleNameInfo{1, "Gate"}, R"({"Channel":1,"TitleName":"Gate"})"));
    all.push_back(
        write("NatStatusInfo", NatStatusInfo{1, "NAT01"}, R"({"NaInfoCode":"NAT01","NatStatus":"Probing"})"));
    // Begin and End are direct members of the record but are nested under "LogoArea" in JSON, as
    // hex text.
    all.push_back(
        write("UpgradeInfo", UpgradeInfo{"S1", "H1", "V1", 0x10, 0x20},
              R"({"Hardware":"H1","LogoArea":{"Begin":"0x00000010","End":"0x00000020"},"Serial":"S1",)"
              R"("Vendor":"V1"})"));
    // Num says how many elements of Files are written, so the one filled entry gives an array of
    // one. The entry starts with DiskNo 1, SerialNo 2 and a length of 4096, which becomes
    // "0x00001000".
    auto files = std::make_unique<FileList>(zeroed<FileList>());
    files->Num = 1;
    files->Files[0] = FileListEntry{1, 2, 4096, "001.h264", at(2020, 1, 2, 3, 4, 5), at(2020, 1, 2, 4, 0, 0)};
    all.push_back(write("FileList", *files,
                        R"([{"BeginTime":"2020-01-02 03:04:05","DiskNo":1,"EndTime":"2020-01-02 04:00:00",)"
                        R"("FileLength":"0x00001000","FileName":"001.h264","SerialNo":2}])"));
    // The second entry has an empty Data, which is written as "" and not dropped as an empty
    // ExtInfo is.
    auto logs = std::make_unique<LogList>(zeroed<LogList>());
    logs->Num = 2;
    logs->Logs[0] = LogListEntry{"LogIn", "admin", "Remote", at(2021, 2, 3, 4, 5, 6), 7};
    logs->Logs[1] = LogListEntry{"LogOut", "admin", "", at(2021, 2, 3, 5, 5, 6), 8};
    all.push_back(
        write("LogList", *logs,
              R"([{"Data":"Remote","Position":7,"Time":"2021-02-03 04:05:06","Type":"LogIn","User":"admin"},)"
              R"({"Data":"","Position":8,"Time":"2021-02-03 05:05:06","Type":"LogOut","User":"admin"}])"));
    // There is no count for the names, so all eight slots are written: two names and six empty
    // texts.
    MusicFileList songs = zeroed<MusicFileList>();
    songs.Action = 2;
    std::strcpy(songs.FileName[0], "a.pcm");
    std::strcpy(songs.FileName[1], "b.pcm");
    all.push_back(
        write("MusicFileList", songs, R"({"Action":2,"FileName":["a.pcm","b.pcm","","","","","",""]})"));
    return all;
}

// One Python run judges the whole batch, one line per record. Verdicts are matched to records by
// position, so lines must keep the order of all.
TEST(MessageMappings, EveryRecordWritesItsTableAndReadsBack) {
    const std::vector<Written> all = everyRecord();
    std::vector<std::string> lines;
    for (const Written &w : all)
        lines.push_back(Hex(w.text) + " " + Hex(w.want));
    const std::vector<std::string> verdicts = jsontest::RunPython("body_oracle.py", "", lines);
    // This has to be an ASSERT: the loop below indexes verdicts by the size of all, and a run that
    // gave no answer would be read out of bounds.
    ASSERT_EQ(verdicts.size(), all.size()) << "body_oracle.py did not answer";
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].label + ": " + all[i].text);
        EXPECT_EQ(verdicts[i], "OK");
        // Comparing the two texts covers only members that reach the JSON; those a branch leaves
        // out, such as the sizes under Recover, are not compared.
        EXPECT_EQ(all[i].again, all[i].text);
    }
}

// Reads into a value-initialised record, so a key missing from body normally shows as zero or
// empty. Tests that must tell "set to 0" from "not touched" fill the record themselves, as the
// LogoArea loop does.
template <typename T> T read(const char *body) {
    T record{};
    TExchangeAL<T>::fromJson(body, &record);
    return record;
}

TEST(MessageMappings, ReadingEdgeCases) {
    // A number where the list belongs gives an empty list and does not stop the other keys from
    // being read.
    const UserConfig user = read<UserConfig>(R"({"AuthorityList":5,"Name":"x"})");
    EXPECT_TRUE(user.AuthorityList.empty());
    EXPECT_EQ(user.Name, "x");

    // Unknown names read as the last row of their tables.
    const LoginRequest login = read<LoginRequest>(R"({"EncryptType":"ROT13","LoginType":"Fax"})");
    // 4 belongs to "GIGA" and 12 to "DEVIP-QD030", the end rows pinned in the name table tests.
    // Appending a row to such a table changes these results.
    EXPECT_EQ(login.EncryptType, 4);
    EXPECT_EQ(login.LoginType, 12);
    EXPECT_EQ(read<MonitorControl>(R"({"Action":"Jump"})").Action, 15);
    EXPECT_EQ(read<TalkControl>(R"({"Action":"Jump"})").Action, 5);
    EXPECT_EQ(read<StorageDeviceControl>(R"({"Action":"Jump"})").Action, 3);
    // The last row of this table is "GENERAL" with value 0, so the fallback looks like the first
    // row, "None".
    EXPECT_EQ(read<DigitStateInfo>(R"({"DigitState":"Asleep"})").DigitState, 0);
    EXPECT_EQ(read<NatStatusInfo>(R"({"NatStatus":"Asleep"})").NatStatus, 3);
    // A known name as the counterpart: it must give its own value and not the fallback 3.
    EXPECT_EQ(read<NatStatusInfo>(R"({"NatStatus":"Probing"})").NatStatus, 1);

    // The alarm message as a device sends it.
    const SDK_ALARM_INFO alarm = read<SDK_ALARM_INFO>(
        R"({"Channel":2,"Event":"VideoMotion","StartTime":"2020-01-02 03:04:05","Status":"Start"})");
    EXPECT_EQ(alarm.Channel, 2);
    EXPECT_EQ(alarm.Event, 4);
    EXPECT_EQ(alarm.Status, 0);
    EXPECT_EQ(alarm.StartTime.year, 2020);
    EXPECT_EQ(alarm.StartTime.month, 1);
    EXPECT_EQ(alarm.StartTime.day, 2);
    EXPECT_EQ(alarm.StartTime.hour, 3);
    EXPECT_EQ(alarm.StartTime.minute, 4);
    EXPECT_EQ(alarm.StartTime.second, 5);
    EXPECT_STREQ(alarm.ExtInfo, "");
    // A name that stands twice in the table reads as its first row: 39 comes back as 32.
    std::string text;
    // Value 39 stands in row 33 as "Smart.Brightness", but reading that name stops at row 26,
    // whose value is 32.
    SDK_ALARM_INFO smart{};
    smart.Event = 39;
    TExchangeAL<SDK_ALARM_INFO>::toJson(&smart, &text);
    EXPECT_EQ(read<SDK_ALARM_INFO>(text.c_str()).Event, 32);
    // 300 characters are cut to 127, which leaves room for the terminating zero.
    const std::string longText(300, 'x');
    EXPECT_EQ(std::strlen(read<SDK_ALARM_INFO>(("{\"ExtInfo\":\"" + longText + "\"}").c_str()).ExtInfo),
              127u);

    // "LogoArea" is read only when both members are texts.
    struct Area {
        const char *body;
        uint32_t begin, end;
    };
    // Only the first body has both members as texts. One missing member, numbers instead of texts,
    // or no "LogoArea" at all must each give 0 for both, never half an area.
    const Area areas[] = {
        {R"({"LogoArea":{"Begin":"0x00000010","End":"0x00000020"}})", 16, 32},
        {R"({"LogoArea":{"Begin":"0x00000010"}})", 0, 0},
        {R"({"LogoArea":{"Begin":16,"End":32}})", 0, 0},
        {R"({"Serial":"S"})", 0, 0},
    };
    for (const Area &a : areas) {
        SCOPED_TRACE(a.body);
        UpgradeInfo info{};
        // 99 is none of the expected results, so a pass with 0 proves that fromJson cleared both
        // members instead of leaving them alone.
        info.Begin = info.End = 99;
        TExchangeAL<UpgradeInfo>::fromJson(a.body, &info);
        EXPECT_EQ(info.Begin, a.begin);
        EXPECT_EQ(info.End, a.end);
    }

    // A music list of two names reads six empty ones besides.
    const MusicFileList songs = read<MusicFileList>(R"({"Action":2,"FileName":["a.pcm","b.pcm"]})");
    EXPECT_STREQ(songs.FileName[1], "b.pcm");
    EXPECT_STREQ(songs.FileName[2], "");
    EXPECT_STREQ(songs.FileName[7], "");

    // The storage reply takes its branch from the action it carries.
    const StorageDeviceControl partition = read<StorageDeviceControl>(
        R"({"Action":"Partition","PartitionSize":[{"Record":70},{"SnapShot":30}]})");
    EXPECT_EQ(partition.PartitionSize[0], 70);
    EXPECT_EQ(partition.PartitionSize[1], 30);
    // Under Clear the name goes through the clear type names, where "Data" is 0.
    EXPECT_EQ(read<StorageDeviceControl>(R"({"Action":"Clear","Type":"Data"})").Type, 0);

    // A file-list element's length is a hex text.
    const auto files = std::make_unique<FileList>(read<FileList>(R"([{"FileLength":"0x00001000"},{},{}])"));
    // Empty objects still count as elements, so three elements give Num 3 though only the first
    // carries a length.
    EXPECT_EQ(files->Num, 3);
    EXPECT_EQ(files->Files[0].FileLength, 4096u);
    EXPECT_EQ(files->Files[3].FileLength, 0u);
}

TEST(MessageMappings, WritingEdgeCases) {
    std::string text;
    // Values no row holds are written as the last row's name.
    const MonitorControl monitor{8, 0, 1, 0, 26};
    TExchangeAL<MonitorControl>::toJson(&monitor, &text);
    const Json::Value v = Parse(text);
    // No row has value 8, although the table's values run from 0 to 15, so the name of the last
    // row is written.
    EXPECT_STREQ(v["Action"].asCString(), "DownloadContinue");
    EXPECT_STREQ(v["Parameter"]["CombinMode"].asCString(), "NONE");
    const DigitStateInfo digit{0, 77};
    TExchangeAL<DigitStateInfo>::toJson(&digit, &text);
    // The whole text is compared here, which also pins the layout: spaces around braces and colons
    // and a newline at the end.
    EXPECT_EQ(text, "{ \"Channel\" : 0, \"DigitState\" : \"GENERAL\" }\n");
    LoginRequest login;
    login.LoginType = 99;
    login.EncryptType = 99;
    TExchangeAL<LoginRequest>::toJson(&login, &text);
    EXPECT_EQ(text, "{ \"EncryptType\" : \"GIGA\", \"LoginType\" : \"DEVIP-QD030\", \"PassWord\" : \"\", "
                    "\"UserName\" : \"\" }\n");
    // An unterminated fixed text is written up to its width.
    MusicPlayControl music;
    // The record is not initialised, so both members must be set before toJson reads them.
    music.Action = 0;
    std::memset(music.FileName, 'a', sizeof music.FileName);
    TExchangeAL<MusicPlayControl>::toJson(&music, &text);
    // FileName has no terminating zero, so the writer must stop at the array's width of 20 and not
    // search on for one.
    EXPECT_EQ(Parse(text)["FileName"].asString(), std::string(20, 'a'));
    // Direction 0 leaves the record as it was.
    Json::Value scratch;
    auto before = std::make_unique<FileList>();
    // A non-zero pattern in every byte makes a stray write visible anywhere in the record,
    // including entries past Num. It also leaves the fixed texts without a terminator.
    std::memset(before.get(), 0x11, sizeof *before);
    // Must follow the memset and come before the copy: the pattern would otherwise be taken as a
    // huge count of entries to write.
    before->Num = 2;
    auto copy = std::make_unique<FileList>(*before);
    TExchangeAL<FileList>::exchange(scratch, before.get(), 0);
    EXPECT_EQ(std::memcmp(before.get(), copy.get(), sizeof *copy), 0);
    // Two elements show that the exchange really ran, so the unchanged bytes above are not the
    // result of a call that did nothing.
    EXPECT_EQ(scratch.size(), 2u);
    (void)Fast;
}

} // namespace
