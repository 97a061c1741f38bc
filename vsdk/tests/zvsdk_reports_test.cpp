// Device reports, the channel status table, the analytics events and smart reports
// of the ZV backend, fed straight into its callbacks over a scripted ZVNet (device
// information and the acknowledgement command). Report bytes are packed by the
// Python fake's packer from the protocol's byte tables.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "family_services.h"
#include "test_support.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/alarm_callbacks.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"
#include "vsdk/zvsdk/zvsdk_reports.h"
#include "zvnet/tests/net_fake_device.h"

namespace {

using nlohmann::json;
using vsdk::zv::zvnetExports;

// --- what the scripted ZVNet answers and was asked
struct Script {
    // The block that getDevInfo hands out. It stays all zeros until setDevice writes its three
    // bytes, so a test that skips setDevice describes a device of kind 0 with no channels.
    std::vector<uint8_t> devInfo = std::vector<uint8_t>(1232, 0);
    // While this is true the scripted getDevInfo answers 0 and leaves the caller's buffer
    // unwritten, as for a device whose information cannot be read.
    bool devInfoFails = false;
    std::vector<std::pair<uint32_t, uint32_t>> commands; // main, sub of ZVNetSimpleCmd
};
// Global because the lambdas in installScript capture nothing. Tests change it between reports to
// alter what the next query sees, and SetUp replaces it so that nothing carries over from the test
// before.
Script script;
// Only its address matters: it gives Peek a non-null connection handle. The scripted functions
// ignore their connection argument and do not read through it.
char handleByte;

// Overwrites two entries of the shared export table and leaves the others as they are. The table
// outlives a test, so this has to be paired with the resetZvNetExports call in TearDown.
void installScript() {
    script = Script();
    auto &e = zvnetExports();
    e.getDevInfo = [](ZVNetConnection *, void *buffer, int size) {
        if (script.devInfoFails)
            return 0;
        // The smaller of the two sizes is copied, so neither the caller's buffer nor the scripted
        // block is overrun; a caller asking for 100 bytes gets the first 100.
        std::memcpy(buffer, script.devInfo.data(), std::min<size_t>(size_t(size), script.devInfo.size()));
        return 1;
    };
    e.simpleCmd = [](ZVNetConnection *, void *record) {
        const auto *p = static_cast<const uint8_t *>(record);
        // Reads two 32-bit words, at offsets 0 and 4, so the record must hold at least 8 bytes.
        script.commands.emplace_back(vsdk::zv::readU32(p), vsdk::zv::readU32(p + 4));
    };
}

// kind: low nibble of byte 5; channels: byte 166; flags: byte 247.
void setDevice(int kind, int channels, int flags = 0) {
    // Starting from zeros matters when a test switches devices halfway: no kind, channel count or
    // flag of the previous device survives the call.
    script.devInfo.assign(1232, 0);
    script.devInfo[5] = uint8_t(kind);
    script.devInfo[166] = uint8_t(channels);
    script.devInfo[247] = uint8_t(flags);
}

// Report bytes from the fake device's packer (zvnet/tests/fake/zv_reports.py).
std::vector<std::string> pack(const json &descriptions, bool smart = false) {
    // The script reads a JSON array of descriptions from stdin and prints a JSON array of hex
    // strings in the same order. The packers return tuples, with the bytes at index 2 for smart
    // reports and at index 1 for device reports. One run handles the whole array.
    const std::string code = "import sys, json\n"
                             "sys.path.insert(0, '" +
                             zvtest::TestDir() +
                             "/fake')\n"
                             "import zv_reports as zr\n"
                             "ds = json.load(sys.stdin)\n" +
                             (smart ? "print(json.dumps([zr.pack_smart(d)[2].hex() for d in ds]))\n"
                                    : "print(json.dumps([zr.pack_device(d)[1].hex() for d in ds]))\n");
    std::string out;
    // EXPECT rather than ASSERT, because an ASSERT macro cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(zvtest::RunPython({"-c", code}, descriptions.dump(), out)) << out;
    std::vector<std::string> packed;
    for (const auto &hex : json::parse(out)) {
        std::string bytes;
        const std::string h = hex.get<std::string>();
        // Two hex digits make one byte, so "414243" becomes "ABC". The bound i + 1 < size keeps
        // substr from pairing a last odd digit with nothing.
        for (size_t i = 0; i + 1 < h.size(); i += 2)
            bytes.push_back(char(std::stoi(h.substr(i, 2), nullptr, 16)));
        packed.push_back(bytes);
    }
    return packed;
}
// Wraps the description in an array of one and starts a Python process for it. If the packer gave
// nothing back the result is an empty string, which report() then sends as a null pointer.
std::string packOne(const json &description, bool smart = false) {
    auto all = pack(json::array({description}), smart);
    return all.empty() ? std::string() : all[0];
}

// --- the alarm callback list's view
struct Event {
    VSDK_LoginId loginId;
    int channel;
    int alarmType;
    std::string text;
};
struct Events {
    // Guards the list, which callback() appends to and take() empties, so the two may run on
    // different threads.
    std::mutex m;
    std::vector<Event> list;
    // Static so that it can be registered as a plain function; the user pointer carries the Events
    // object given to addAlarmCallback in SetUp.
    static void callback(VSDK_LoginId id, int channel, int type, std::string text, void *user) {
        auto *self = static_cast<Events *>(user);
        std::lock_guard<std::mutex> l(self->m);
        self->list.push_back({id, channel, type, std::move(text)});
    }
    std::vector<Event> take() {
        std::lock_guard<std::mutex> l(m);
        auto out = std::move(list);
        // A moved-from vector is valid but its content is unspecified. The clear makes it
        // certainly empty, so the next take() returns just the events raised after this one.
        list.clear();
        return out;
    }
};

// The backend under test, opened up so that tests can read and seed the channel status table and
// its changed flag directly instead of inferring them from logged text.
class Peek : public ZvsdkInterface {
public:
    Peek() : ZvsdkInterface(vsdk_test::familyServices(vsdk::SdkFamily::Zv), false) {
        // A non-null handle makes the backend look connected without any real connection behind
        // it.
        connectionHandle.store(reinterpret_cast<ZVNetConnection *>(&handleByte));
    }
    // Runs before the base class destructor, which therefore finds a null handle and not the
    // address of handleByte, which is no real connection object.
    ~Peek() override { connectionHandle.store(nullptr); }
    // A row is the 79 status bytes of one channel. The index must lie inside the table; the setter
    // tests treat -1 and 256 as outside it.
    const std::array<uint8_t, 79> &row(int c) const { return channelStatus[size_t(c)]; }
    std::array<uint8_t, 79> &row(int c) { return channelStatus[size_t(c)]; }
    bool changed() const { return channelStatusChanged; }
    void setChanged(bool v) { channelStatusChanged = v; }
};

// Each test gets a fresh backend, event list and log capture. The script, the alarm clock, the
// callback registration and the filter timestamps live outside the fixture, so SetUp installs them
// or TearDown undoes them.
class ZvReports : public ::testing::Test {
protected:
    void SetUp() override {
        installScript();
        uint32_t now = 1000;
        // The fake time moves only when a test adds to clock_, which makes the edges of the 10
        // second filter window exact.
        clock_ = now;
        // The lambda captures this, so the clock must be taken out again in TearDown before the
        // fixture is destroyed.
        vsdk::setAlarmClock([this] { return clock_; });
        vsdk::addAlarmCallback(&Events::callback, &events_, nullptr);
    }
    void TearDown() override {
        // Removal passes the same callback, user pointer and null as the registration. Without it
        // the list would keep a pointer to an events_ that no longer exists.
        vsdk::removeAlarmCallback(&Events::callback, &events_, nullptr);
        vsdk::setAlarmClock({});
        // The filter's timestamps outlast the backend, while the clock starts at 1000 again in the
        // next test. Left in place, they could swallow that test's first event for the same
        // channel and type.
        BaseSdkInterface::forgetAlarmTimestamps(0);
        vsdk::zv::resetZvNetExports();
    }
    // Calls the static callback as ZVNet would, with the backend as user data. An empty string
    // goes in as a null pointer with length 0, so a test can send a report without data.
    void report(uint16_t type, const std::string &bytes) {
        ZvsdkInterface::alarmsCallback(type, bytes.empty() ? nullptr : bytes.data(), int(bytes.size()),
                                       &backend_);
    }
    // The {name: json} pairs handleOldAlarms logged.
    std::vector<std::pair<std::string, std::string>> logged() {
        std::vector<std::pair<std::string, std::string>> out;
        const std::string tag = "handleOldAlarms name = ";
        for (const std::string &line : log_.lines()) {
            const size_t at = line.find(tag);
            if (at == std::string::npos)
                continue;
            // The name lies between the tag and " json = ", and 8 is the length of that separator.
            // Searching from the tag onwards keeps an earlier match in the line from being taken.
            const size_t js = line.find(" json = ", at);
            std::string text = line.substr(js + 8);
            // The logged line may end in newlines; they are stripped because some tests compare
            // the text exactly.
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            out.emplace_back(line.substr(at + tag.size(), js - at - tag.size()), text);
        }
        return out;
    }
    // The log grows over the whole test, so later tables overwrite earlier ones here and the
    // newest wins. If no table was logged the result is a null JSON value, which equals none of
    // the expected numbers.
    json lastTable() {
        json table;
        for (const auto &p : logged())
            if (p.first == "ZVSDKAlarmStatus")
                table = json::parse(p.second);
        return table;
    }
    // Lets a test tell a repeated table from none at all, which lastTable cannot show because it
    // would return the old one.
    size_t tablesLogged() {
        size_t n = 0;
        for (const auto &p : logged())
            n += p.first == "ZVSDKAlarmStatus";
        return n;
    }

    uint32_t clock_ = 0;
    Events events_;
    // Built with the fixture, before SetUp runs, so its constructor does not see the scripted
    // exports.
    Peek backend_;
    // Declared after backend_ and so constructed after it; the capture does not cover what the
    // backend's constructor does.
    vsdk_test::LogCapture log_;
};

// ------------------------------------------------------------------ device report values

struct ValueCase {
    const char *name;
    // Passed to setDevice unchanged. The same report type can build a different value, or none,
    // depending on them.
    int kind, channels, flags;
    // Input for the packer. Its "type" member is also the report type passed to the callback, so
    // the two cannot disagree.
    json description;
    const char *reportName; // nullptr: nothing is logged
    const char *value;      // expected JSON (member order free)
};

// Without this googletest would print the struct as a dump of raw bytes in its messages.
void PrintTo(const ValueCase &c, std::ostream *os) {
    *os << c.name;
}

class ZvReportValues : public ZvReports, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ZvReportValues, BuildTheNamedValue) {
    const ValueCase &c = GetParam();
    setDevice(c.kind, c.channels, c.flags);
    const json d = c.description;
    report(uint16_t(d["type"].get<int>()), packOne(d));
    std::vector<std::pair<std::string, std::string>> values;
    // The status table may be logged alongside the value under the same tag. It has tests of its
    // own and is left out here.
    for (const auto &p : logged())
        if (p.first != "ZVSDKAlarmStatus")
            values.push_back(p);
    if (!c.reportName) {
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(values.empty()) << values.front().first << " " << values.front().second;
        // Leaves before c.value is used, since it is nullptr in these cases and cannot be parsed.
        return;
    }
    // ASSERT, because the lines below index values[0].
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].first, c.reportName);
    // This text must pass through untouched, including the space in {"a": 1}, which the check for
    // compact output further down would reject.
    if (values[0].first == "MsgAlarmJsonInfo") {
        EXPECT_EQ(values[0].second, c.value); // as the device sent it
        return;
    }
    EXPECT_EQ(json::parse(values[0].second), json::parse(c.value)) << values[0].second;
    // Compact, keys in ascending order.
    EXPECT_EQ(values[0].second, json::parse(c.value).dump());
}

// Year, month, day, hour, minute and second; the reports render it as "2024-03-05-07-08-09". It
// must stay above the case table, since namespace variables in one file are initialised in the
// order they are defined.
const json kDate = {2024, 3, 5, 7, 8, 9};

// Several cases turn on single bits. Charge status 5 is binary 101, so channels 0 and 2 of four
// report 1. Video loss with channel mask 5 lists channels 0 and 2, and status 4 has just bit 2
// set, so channel 0 gets state 0 and channel 2 state 1. Mask 6 in the channel mode report names
// channels 1 and 2. The upgrade bytes 32 01 give pos 50 and status 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ZvReportValues,
    ::testing::Values(
        ValueCase{"MotionFromExtendedCamera",
                  4,
                  4,
                  4,
                  {{"type", 191},
                   {"layout", "616"},
                   {"channel", 5},
                   {"status", 1},
                   {"time", kDate},
                   {"protocol", 7},
                   {"abilities", 9},
                   {"channel_ex", {1, 2, 3, 4, 5, 6, 7, 8}},
                   {"ipc_flag", 0x10203},
                   {"valid_flag", 1},
                   {"box", 2},
                   {"alarm_type", 0x208},
                   {"abilities_ex", 77}},
                  "MsgMotionAlarm",
                  R"({"Abilities":9,"AbilitiesEx":77,"AlarmTime":"2024-03-05-07-08-09","AlarmType":520,
                      "Channel":5,"Channel_EX":[1,2,3,4,5,6,7,8],"IPCDevTypeFlag":66051,"MsgValidFlagIPCWeb":1,
                      "ProtocolType":7,"Status":1,"bBoxDisplay":true,"bBoxEnable":false})"},
        ValueCase{
            "MotionFromShortCamera",
            4,
            4,
            0,
            {{"type", 191},
             {"layout", "36"},
             {"channel", 2},
             {"status", -1},
             {"time", kDate},
             {"protocol", 3},
             {"abilities", 4},
             {"alarm_type", 5},
             {"ipc_flag", 6},
             {"valid_flag", 1},
             {"abilities_ex", 8}},
            "MsgMotionAlarm",
            R"({"Abilities":4,"AbilitiesEx":8,"AlarmTime":"2024-03-05-07-08-09","AlarmType":5,"Channel":2,
                      "IPCDevTypeFlag":6,"MsgValidFlagIPCWeb":1,"ProtocolType":3,"Status":-1})"},
        ValueCase{
            "MotionFromKind3RecorderIsAlarmIntManage",
            3,
            4,
            0,
            {{"type", 191}, {"layout", "616"}, {"channel", 1}, {"status", 1}, {"box", 3}},
            "MsgAlarmIntManage",
            R"({"Abilities":0,"AbilitiesEx":0,"AlarmTime":"0000-00-00-00-00-00","AlarmType":0,"Channel":1,
                      "Channel_EX":[0,0,0,0,0,0,0,0],"IPCDevTypeFlag":0,"MsgValidFlagIPCWeb":0,"ProtocolType":0,
                      "Status":1})"},
        ValueCase{"MotionFromKind6RecorderBuildsNothing",
                  6,
                  4,
                  4,
                  {{"type", 191}, {"layout", "616"}},
                  nullptr,
                  nullptr},
        ValueCase{
            "SoundFromKind6Recorder",
            6,
            4,
            0,
            {{"type", 272}, {"layout", "36"}, {"channel", 1}},
            "MsgSoundAlarmReport",
            R"({"Abilities":0,"AbilitiesEx":0,"AlarmTime":"0000-00-00-00-00-00","AlarmType":0,"Channel":1,
                      "IPCDevTypeFlag":0,"MsgValidFlagIPCWeb":0,"ProtocolType":0,"Status":0})"},
        ValueCase{"DevStatWithoutFlagFromCameraBuildsNothing",
                  4,
                  4,
                  0,
                  {{"type", 190}, {"layout", "36"}},
                  nullptr,
                  nullptr},
        ValueCase{"DevStatWithoutFlagFromKind3",
                  3,
                  4,
                  0,
                  {{"type", 190},
                   {"layout", "36"},
                   {"channel", 3},
                   {"status", 2},
                   {"protocol", 16},
                   {"abilities", 20},
                   {"ipc_flag", 28},
                   {"abilities_ex", 32}},
                  "MsgDevStatReport",
                  R"({"Data":{"Abilities":20,"AbilitiesEx":32,"AlarmTime":"0000-00-00-00-00-00","Channel":3,
                      "IPCDevTypeFlag":28,"ProtocolType":16,"Status":2}})"},
        ValueCase{
            "DevStatExtended",
            1,
            2,
            4,
            {{"type", 190},
             {"layout", "616"},
             {"channel", 3},
             {"status", 1},
             {"rec", {-1, 2, -3, 4}},
             {"ipc_flag", 5},
             {"inputs", 4},
             {"outputs", 2},
             {"chn_mode", 9},
             {"abilities_ex", 1},
             {"wireless", 6}},
            "MsgDevStatReport",
            R"({"Abilities":0,"AbilitiesEx":1,"AlarmTime":"0000-00-00-00-00-00","Channel":3,"CurRecType":2,
                      "IPCDevTypeFlag":5,"InputNum":4,"OutputNum":2,"ProtocolType":0,"RecEnable":4,"RecState":-1,
                      "Schedule":-3,"Status":1,"bChnMode":9,"chnMode":9,"u8WirelessIpcType":6})"},
        ValueCase{"ChargePowerOfEveryChannel",
                  1,
                  4,
                  0,
                  {{"type", 184}, {"layout", "616"}, {"status", 5}},
                  "MsgChargePower",
                  R"([{"Channel":0,"Status":1},{"Channel":1,"Status":0},{"Channel":2,"Status":1},
                      {"Channel":3,"Status":0}])"},
        ValueCase{"PowerChange",
                  1,
                  2,
                  0,
                  {{"type", 185}, {"layout", "616"}, {"power", {3, 4}}},
                  "MsgPowerChange",
                  R"([{"Channel":0,"PowerStat":3},{"Channel":1,"PowerStat":4}])"},
        ValueCase{"VideoLossFromKind6",
                  6,
                  3,
                  0,
                  {{"type", 189}, {"layout", "616"}, {"channel", 5}, {"status", 4}},
                  "MsgVLossAlarm",
                  R"([{"ch":0,"state":0},{"ch":2,"state":1}])"},
        ValueCase{"VideoHide",
                  1,
                  1,
                  0,
                  {{"type", 207}, {"layout", "hex"}, {"hex", "0300000001000000e80703050708090080"}},
                  "MsgVideoHideAlarm",
                  R"({"AlarmTime":"2024-03-05-07-08-09","Channel":3,"RecState":-128,"Status":1})"},
        ValueCase{
            "RecordStatus",
            4,
            1,
            0,
            {{"type", 212},
             {"layout", "212"},
             {"kind", 2},
             {"time", kDate},
             {"channel", 1},
             {"record_status", 1},
             {"all", 9}},
            "MsgRecordStatusReport",
            R"({"AllChanRecState":9,"AlarmTime":"2024-03-05-07-08-09","Channel":1,"RecordStatus":1,"Type":2})"},
        ValueCase{"HddStatus",
                  1,
                  1,
                  0,
                  {{"type", 213}, {"layout", "213"}, {"hdd", 1}, {"sn", "WD-123"}, {"time", kDate}},
                  "MsgHddStatusReport",
                  R"({"AlarmTime":"2024-03-05-07-08-09","Channel":0,"HddSN":"WD-123","HddStatus":1})"},
        ValueCase{"FtpUpgrade",
                  1,
                  1,
                  0,
                  {{"type", 203}, {"layout", "hex"}, {"hex", "3201ffff"}},
                  "MsgFtpUpgradeAlarm",
                  R"({"pos":50,"status":1})"},
        ValueCase{"ChannelModesOfMaskedChannels",
                  1,
                  3,
                  0,
                  {{"type", 259}, {"layout", "616"}, {"channel", 6}, {"chn_mode", 2}},
                  "MsgDevChModeReport",
                  R"({"arrChMode":[{"Channel":1,"bChnMode":2},{"Channel":2,"bChnMode":2}]})"},
        ValueCase{"IgnoredTypes", 4, 1, 4, {{"type", 205}, {"layout", "616"}}, nullptr, nullptr},
        ValueCase{"UnknownType", 4, 1, 4, {{"type", 999}, {"layout", "616"}}, nullptr, nullptr},
        ValueCase{"JsonInfoTextUnchanged",
                  1,
                  1,
                  0,
                  {{"type", 287}, {"layout", "hex"}, {"hex", "7b2261223a20317d00ffff"}},
                  "MsgAlarmJsonInfo",
                  R"({"a": 1})"}),
    [](const ::testing::TestParamInfo<ValueCase> &info) { return std::string(info.param.name); });

TEST_F(ZvReports, HighChannelsAndFullTextFields) {
    // Channel 33's status bit is bit 1 of the first high word; a report cut after it
    // reads as zeros beyond.
    setDevice(1, 34);
    report(274, packOne({{"type", 274}, {"layout", "616"}, {"status_ex", json::array({2})}, {"cut", 64}}));
    // A name that fills its 256 bytes ends at the field.
    report(255,
           packOne({{"type", 255}, {"layout", "hex"}, {"hex", "0000000002000000" + std::string(600, '6')}}));
    const auto values = logged();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].first, "MsgAudioReport");
    const json audio = json::parse(values[0].second);
    // ASSERT, because the loop indexes 34 elements.
    ASSERT_EQ(audio.size(), 34u);
    for (int c = 0; c < 34; ++c)
        EXPECT_EQ(audio[c], (json{{"Channel", c}, {"Status", c == 33 ? 1 : 0}})) << c;
    EXPECT_EQ(values[1].first, "MsgChNameChange");
    // Six hundred '6' digits are 300 bytes of 0x66, the letter f, and 256 of them come back. The
    // channel 2 comes from the bytes 02 00 00 00 that follow the first four.
    EXPECT_EQ(json::parse(values[1].second), (json{{"chn", 2}, {"Name", std::string(256, 'f')}}));
}

TEST_F(ZvReports, OddReportsAreHandledQuietly) {
    setDevice(1, 1);
    // Type 254 reads nothing, not even the device information.
    int reads = 0;
    // A static pointer can be used in a lambda without being captured, which a local counter
    // cannot. It points at a local variable, so the replaced getDevInfo must not be called after
    // this test body ends; TearDown resets the exports.
    static int *readsSeen;
    readsSeen = &reads;
    // Takes the place of the scripted function for the rest of the test and also reports failure,
    // so the name report below is logged without any device information.
    zvnetExports().getDevInfo = [](ZVNetConnection *, void *, int) {
        ++*readsSeen;
        return 0;
    };
    // Filled with ones rather than zeros, so a mask or status read by mistake would not look
    // empty.
    report(254, std::string(616, '\1'));
    EXPECT_EQ(reads, 0);
    // A JSON report of length 0 and a null report do nothing.
    report(287, "");
    // The length claims 40 bytes but the pointer is null, so the pointer has to be checked as well
    // as the size.
    ZvsdkInterface::alarmsCallback(287, nullptr, 40, &backend_);
    // Device texts that are not UTF-8 are logged all the same.
    report(256, std::string(8, '\0') + "\xff\xfe name");
    const auto values = logged();
    // One value for the whole test: the type 254 report, the empty one and the null one logged
    // nothing.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].first, "MsgDevNameChange");
    // The bytes ff fe cannot occur in UTF-8, and nlohmann's dump() throws on such text by default.
    // The check covers the readable part alone and leaves open how the two bytes are shown.
    EXPECT_NE(values[0].second.find("name"), std::string::npos);
}

TEST_F(ZvReports, VideoLossIsAcknowledgedByEveryKindOfDevice) {
    for (int kind : {1, 4, 6}) {
        setDevice(kind, 2);
        // Emptied for each kind, so the size check below counts the acknowledgements of one
        // report.
        script.commands.clear();
        report(189, packOne({{"type", 189}, {"layout", "616"}, {"channel", 1}}));
        ASSERT_EQ(script.commands.size(), 1u) << kind;
        // The u suffixes give the pair the same unsigned element type as the recorded commands.
        EXPECT_EQ(script.commands[0], std::make_pair(890u, 610u));
    }
    // Without device information too.
    script.devInfoFails = true;
    script.commands.clear();
    // The empty report arrives as a null pointer of length 0, so the acknowledgement depends on
    // neither the device information nor the report's data.
    report(189, "");
    EXPECT_EQ(script.commands.size(), 1u);
}

// ------------------------------------------------------------------ channel-mask events

TEST_F(ZvReports, ChannelAlarmsRaiseOneFixedEventPerChannelThroughTheFilter) {
    setDevice(1, 8);
    struct Kind {
        uint16_t type;
        int alarmType;
        const char *source;
    };
    // Types 248, 249 and 250 share alarm type 5, so without a reset between them the filter would
    // see the later ones as repeats on the same channels.
    const Kind kinds[] = {{187, 7, "CAM_PIR_EVENT"},       {191, 8, "CAM_MOTION_EVENT"},
                          {192, 4, "CAM_ALARM_IN_EVENT"},  {248, 5, "CAM_INTRUSION_EVENT"},
                          {249, 5, "CAM_INTRUSION_EVENT"}, {250, 5, "CAM_INTRUSION_EVENT"},
                          {272, 12, "CAM_AUDIO_EVENT"}};
    for (const Kind &k : kinds) {
        BaseSdkInterface::forgetAlarmTimestamps(0);
        // Mask 5 is binary 101 and selects channels 0 and 2, which is why the loop below expects
        // channel i * 2.
        report(k.type, packOne({{"type", k.type}, {"layout", "36"}, {"channel", 5}}));
        const auto events = events_.take();
        ASSERT_EQ(events.size(), 2u) << k.type;
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(events[i].channel, int(i * 2));
            EXPECT_EQ(events[i].alarmType, k.alarmType);
            EXPECT_EQ(events[i].loginId, 0u); // not a filed session
            // Compared character by character, including the spaces around the colons. This fixed
            // text is laid out differently from the compact JSON of the analytics events.
            EXPECT_EQ(events[i].text, std::string("{\"source\" : \"") + k.source + "\", \"data\" : \"\"}");
        }
    }
    // Within 10 s the same channel and type raise nothing; later they do again.
    BaseSdkInterface::forgetAlarmTimestamps(0);
    report(191, packOne({{"type", 191}, {"layout", "36"}, {"channel", 1}}));
    // Exactly 10 seconds later still counts as inside the window. Mask 3 then selects channels 0
    // and 1: channel 0 is held back and channel 1, not seen before, gets through.
    clock_ += 10;
    report(191, packOne({{"type", 191}, {"layout", "36"}, {"channel", 3}}));
    auto events = events_.take();
    // Both reports are collected together: channel 0 from the first and channel 1 from the second.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].channel, 1);
    // Now 11 seconds have passed since channel 0's last event, but just 1 since its suppressed
    // repeat. The event expected below shows that a suppressed alarm does not restart the window.
    clock_ += 1;
    report(191, packOne({{"type", 191}, {"layout", "36"}, {"channel", 1}}));
    EXPECT_EQ(events_.take().size(), 1u);
    // Mask 0, a device status report and a report shorter than the mask: no event.
    report(191, packOne({{"type", 191}, {"layout", "36"}}));
    report(190, packOne({{"type", 190}, {"layout", "616"}, {"channel", 1}}));
    report(191, "\x01\x00");
    EXPECT_TRUE(events_.take().empty());
    // The figure logged as max channel is 0 for an empty mask, and 32 further down, where bit 31
    // is the highest bit set.
    EXPECT_TRUE(log_.contains("ZVSDK Channel alarm: 0 max channel 0"));
    EXPECT_TRUE(log_.contains("ZVSDK alarmsCallback: 191 data = 0x"));
    // Only the first 32 channels of a report's mask raise events.
    BaseSdkInterface::forgetAlarmTimestamps(0);
    // 0x80000000 is bit 31, channel 31. The 0xFF in the extended mask would be channels 32 to 39
    // and must raise nothing. The device was set up with 8 channels, so these events follow the
    // mask and not the channel count.
    report(192, packOne({{"type", 192},
                         {"layout", "616"},
                         {"channel", 0x80000000u},
                         {"channel_ex", json::array({0xFF})}}));
    events = events_.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].channel, 31);
    EXPECT_TRUE(log_.contains("ZVSDK Channel alarm: 2147483648 max channel 32"));
}

// ------------------------------------------------------------------ the status table

TEST_F(ZvReports, SettersFollowTheTable) {
    // Type 191 is stored in byte 6 of the row. With 255 as the last argument, an alarm that is on
    // is stored as 2, the value the record tests below treat as held.
    backend_.setChannelStatus(3, 191, 1, 255);
    EXPECT_EQ(backend_.row(3)[6], 2);
    EXPECT_TRUE(backend_.changed());
    backend_.setChannelStatus(3, 191, 0x100, 0); // only the low byte of on counts
    EXPECT_EQ(backend_.row(3)[6], 0);
    backend_.setChannelStatus(3, 207, 1, 0);
    EXPECT_EQ(backend_.row(3)[9], 1);
    const auto before = backend_.row(3);
    backend_.setChannelStatus(3, 999, 1, 1);
    EXPECT_EQ(backend_.row(3), before);
    // The flag was true at the check above and the test has not reset it since, so the setter
    // itself must have written false. It tells whether a recent call changed something and does
    // not stay set for good.
    EXPECT_FALSE(backend_.changed());

    // Byte 10 is the smart state the kinds are copied from. Byte 19 is seeded with 9 to show that
    // a kind missing from the mask is cleared and not left alone.
    backend_.row(4)[10] = 2;
    backend_.row(4)[19] = 9;
    // 0x28 is 0x08 and 0x20. Those two bits fill bytes 15 and 16 with the value of byte 10, here
    // 2, and the other four bytes become 0.
    backend_.setSmartAlarmKinds(4, 0x28);
    EXPECT_EQ(std::vector<int>(backend_.row(4).begin() + 15, backend_.row(4).begin() + 21),
              (std::vector<int>{2, 2, 0, 0, 0, 0}));
    backend_.row(4)[10] = 0;
    // 0x3E8 has six bits set (0x8, 0x20, 0x40, 0x80, 0x100 and 0x200), one for each of the bytes
    // 15 to 20. With the smart state at 0 they still come out as 0.
    backend_.setSmartAlarmKinds(4, 0x3E8);
    EXPECT_EQ(std::vector<int>(backend_.row(4).begin() + 15, backend_.row(4).begin() + 21),
              (std::vector<int>(6, 0)));
    // Channels outside the table are ignored.
    backend_.setChanged(false);
    backend_.setChannelStatus(256, 191, 1, 0);
    backend_.setChannelStatus(-1, 191, 1, 0);
    backend_.setSmartAlarmKinds(256, 0x8);
    EXPECT_FALSE(backend_.changed());
}

TEST_F(ZvReports, CameraMotionSetsItsChannelAndEmitsTheTable) {
    setDevice(4, 4, 4);
    // Mask 4 is bit 2, so the motion belongs to channel 2.
    report(191, packOne({{"type", 191}, {"layout", "616"}, {"channel", 4}, {"status", 1}}));
    const json table = lastTable();
    // The table has one element for each of the device's channels, in channel order, so the index
    // is the channel number.
    ASSERT_EQ(table.size(), 4u);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(table[c]["motion"], c == 2 ? 1 : 0);
        EXPECT_EQ(table[c].size(), 16u);
    }
    // Channel 0 was not in the mask, so this also shows that the update for channel 2 did not
    // reach another row.
    EXPECT_EQ(table[0].dump(),
              R"({"hdd":0,"io":0,"lcd":0,"lens cover":0,"motion":0,"pid":0,"pir":0,"record":0,)"
              R"("smart":0,"smart cc":0,"smart fd":0,"smart lcd":0,"smart pd":0,"smart pid":0,)"
              R"("smart sod":0,"sod":0})");
    // A mask with no bit below the channel count updates channel 0.
    report(192, packOne({{"type", 192}, {"layout", "616"}, {"channel", 0x10}, {"status", 1}}));
    // 0x10 is bit 4, one past the last of the channels 0 to 3. The report is not dropped; its
    // state goes to row 0.
    EXPECT_EQ(lastTable()[0]["io"], 1);
}

TEST_F(ZvReports, RecordReportsHoldTheirAlarmsUntilTheirEnd) {
    setDevice(4, 2, 4);
    // Mask 2 is bit 1, so the table checks look at element 1. The record lambda below addresses
    // the same row.
    auto motion = [&](int status) {
        report(191, packOne({{"type", 191}, {"layout", "616"}, {"channel", 2}, {"status", status}}));
    };
    auto record = [&](int kind, int recordStatus) {
        report(212, packOne({{"type", 212},
                             {"layout", "212"},
                             {"kind", kind},
                             {"channel", 2},
                             {"record_status", recordStatus}}));
    };
    // Kind 2 sets motion to 2, meaning held by a recording, and leaves the "record" column alone.
    record(2, 1);
    EXPECT_EQ(lastTable()[1]["motion"], 2);
    EXPECT_EQ(lastTable()[1]["record"], 0);
    // An ordinary report that motion has stopped does not release the hold; the 2 stays until the
    // record report of kind 5 arrives.
    motion(0);
    EXPECT_EQ(lastTable()[1]["motion"], 2);
    record(5, 0);
    EXPECT_EQ(lastTable()[1]["motion"], 0);
    // Once released, plain motion reports count again and store 1, not 2.
    motion(1);
    EXPECT_EQ(lastTable()[1]["motion"], 1);
    record(0, 1);
    EXPECT_EQ(lastTable()[1]["record"], 2);
    // Kinds 13 and 14 start and end the smart hold, and 15 and 16 do the same for pir. The record
    // status is 0 in all four calls, so here the kind alone decides.
    record(13, 0);
    EXPECT_EQ(lastTable()[1]["smart"], 2);
    record(14, 0);
    EXPECT_EQ(lastTable()[1]["smart"], 0);
    record(15, 0);
    EXPECT_EQ(lastTable()[1]["pir"], 2);
    // An ordinary pir report during the hold must not overwrite the 2.
    report(187, packOne({{"type", 187}, {"layout", "616"}, {"channel", 2}}));
    EXPECT_EQ(lastTable()[1]["pir"], 2);
    record(16, 0);
    EXPECT_EQ(lastTable()[1]["pir"], 0);
    record(3, 1);
    EXPECT_EQ(lastTable()[1]["io"], 2);
    record(6, 0);
    EXPECT_EQ(lastTable()[1]["io"], 0);
}

TEST_F(ZvReports, RecorderAlarmsChangeNothingButTheChangedTableStillComes) {
    setDevice(1, 2, 0);
    report(191, packOne({{"type", 191}, {"layout", "616"}, {"channel", 1}, {"status", 1}}));
    EXPECT_EQ(tablesLogged(), 0u); // a kind-1 recorder builds no motion value at all
    setDevice(3, 2, 0);
    report(191, packOne({{"type", 191}, {"layout", "616"}, {"channel", 1}, {"status", 1}}));
    // A kind-3 recorder does build a value for this report, as the case table shows, but the
    // status table has not changed and so is not logged.
    EXPECT_EQ(tablesLogged(), 0u);
    // Once the table changed, every report shows it whole again.
    report(207, packOne({{"type", 207}, {"layout", "hex"}, {"hex", "0100000001000000"}}));
    ASSERT_EQ(tablesLogged(), 1u);
    // This motion report changes nothing itself, as motion stays 0 below, yet the table is logged
    // a second time with the lens cover state still in it.
    report(191, packOne({{"type", 191}, {"layout", "616"}, {"channel", 1}, {"status", 1}}));
    EXPECT_EQ(tablesLogged(), 2u);
    EXPECT_EQ(lastTable()[0]["lens cover"], 1);
    EXPECT_EQ(lastTable()[0]["motion"], 0);
    // Device information that cannot be read leaves the table alone.
    script.devInfoFails = true;
    report(207, packOne({{"type", 207}, {"layout", "hex"}, {"hex", "0100000000000000"}}));
    // The status in this report is 0, which would have switched the lens cover off and logged a
    // third table. The unchanged count shows that no table was sent.
    EXPECT_EQ(tablesLogged(), 2u);
}

TEST_F(ZvReports, SmartStatesOfRecordersAndCameras) {
    setDevice(3, 4, 0);
    report(251,
           packOne({{"type", 251}, {"layout", "616"}, {"channel", 3}, {"status", 3}, {"alarm_type", 0x208}}));
    // Mask 3 and status 3 switch on channels 0 and 1. The alarm type 0x208 is 0x200 for "smart cc"
    // plus 0x08 for "smart lcd", so "smart sod" stays 0.
    json table = lastTable();
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(table[c]["smart"], 1) << c;
        EXPECT_EQ(table[c]["smart lcd"], 1) << c;
        EXPECT_EQ(table[c]["smart cc"], 1) << c;
        EXPECT_EQ(table[c]["smart sod"], 0) << c;
    }
    EXPECT_EQ(table[2]["smart"], 0);
    // Channels from 32 on come from the extended mask and have no status bit.
    setDevice(6, 40, 0);
    // Seeded with 1 so that the clearing is visible. Extended word 2 is bit 1, channel 32 + 1 =
    // 33. The status has all of its 32 bits set, but none belongs to channel 33, so its state
    // becomes 0.
    backend_.row(33)[10] = 1;
    report(251,
           packOne({{"type", 251}, {"layout", "616"}, {"channel_ex", json::array({2})}, {"status", -1}}));
    EXPECT_EQ(lastTable()[33]["smart"], 0);

    setDevice(4, 2, 4);
    report(251,
           packOne({{"type", 251}, {"layout", "616"}, {"channel", 2}, {"status", 1}, {"alarm_type", 0x48}}));
    // Mask 2 is channel 1, and 0x48 is 0x40 for "smart pid" plus 0x08 for "smart lcd".
    table = lastTable();
    EXPECT_EQ(table[1]["smart"], 1);
    EXPECT_EQ(table[1]["smart lcd"], 1);
    EXPECT_EQ(table[1]["smart pid"], 1);
    // The web flag leaves the smart state; the kinds follow it.
    report(251, packOne({{"type", 251},
                         {"layout", "616"},
                         {"channel", 2},
                         {"status", 0},
                         {"valid_flag", 1},
                         {"alarm_type", 0x20}}));
    table = lastTable();
    // Status 0 would have cleared the state, but valid_flag is 1, so the earlier 1 remains. The
    // kinds are rewritten from 0x20 with that value, so "smart sod" becomes 1 and "smart lcd" goes
    // back to 0.
    EXPECT_EQ(table[1]["smart"], 1);
    EXPECT_EQ(table[1]["smart lcd"], 0);
    EXPECT_EQ(table[1]["smart sod"], 1);
}

TEST_F(ZvReports, DiskHealthByKindLivesInChannelZero) {
    // Device kind, reported disk state and expected table value. The two kinds read the state in
    // opposite ways: 2 is stored as 2 for kind 1, while for kind 4 it is 1 that gives 2. The
    // backend is shared by the cases, so the second one must actively clear the 2 left by the
    // first.
    for (auto c : {std::make_tuple(1, 2, 2), std::make_tuple(1, 1, 0), std::make_tuple(4, 2, 0),
                   std::make_tuple(4, 1, 2)}) {
        setDevice(std::get<0>(c), 1);
        report(213, packOne({{"type", 213}, {"layout", "213"}, {"hdd", std::get<1>(c)}}));
        EXPECT_EQ(lastTable()[0]["hdd"], std::get<2>(c)) << std::get<0>(c) << " " << std::get<1>(c);
    }
}

// ------------------------------------------------------------------ "ZVSDKAlarmStatus" events

TEST_F(ZvReports, AlarmStatusRaisesAnalyticsEvents) {
    // Hands a finished table straight to handleOldAlarms, so no device or report is involved and
    // odd values can be tried.
    auto status = [&](const json &table) {
        ZvsdkInterface::handleOldAlarms(&backend_, "ZVSDKAlarmStatus", table.dump());
    };
    // "motion" is set in every element to show that it raises no event here. The five smart
    // members have to be present, as the malformed elements at the end of the test show.
    auto element = [](int smart, int cc, int lcd, int sod, int pid) {
        return json{{"smart", smart},   {"smart cc", cc},   {"smart lcd", lcd},
                    {"smart sod", sod}, {"smart pid", pid}, {"motion", 1}};
    };
    // The first element has its kinds set but "smart" at 0, so it raises nothing. The second
    // raises one event, on channel 1 because that is its index in the array.
    status(json::array({element(0, 1, 1, 1, 1), element(2, 2, 0, 0, 0)}));
    auto events = events_.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].channel, 1);
    EXPECT_EQ(events[0].alarmType, 13);
    // "in" carries the value of "smart cc", which is 2 here and 1 in the next table.
    EXPECT_EQ(events[0].text,
              R"({"data":{"in":2,"out":0,"total_in":0,"total_out":0},"source":"CAM_CROSS_COUNTING_EVENT"})");

    // Just the third element is active, so the events carry channel 2. They come in a fixed order:
    // counting, line crossing, stationary object, intrusion.
    const json both = json::array({element(0, 0, 0, 0, 0), element(0, 0, 0, 0, 0), element(1, 1, 1, 1, 1)});
    status(both);
    events = events_.take();
    ASSERT_EQ(events.size(), 4u);
    const std::vector<std::pair<int, std::string>> expected = {
        {13, R"({"data":{"in":1,"out":0,"total_in":0,"total_out":0},"source":"CAM_CROSS_COUNTING_EVENT"})"},
        {14, R"({"data":{},"source":"CAM_LINE_CROSSING_EVENT"})"},
        {15, R"({"data":{},"source":"CAM_STATIONARY_OBJECT_EVENT"})"},
        {5, R"({"data":{},"source":"CAM_INTRUSION_EVENT"})"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].channel, 2);
        EXPECT_EQ(events[i].alarmType, expected[i].first);
        EXPECT_EQ(events[i].text, expected[i].second);
    }
    // Within 10 s: the counting event again, the filtered three not.
    clock_ += 5;
    status(both);
    events = events_.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].alarmType, 13);

    // Other names, empty arrays and malformed elements raise nothing.
    ZvsdkInterface::handleOldAlarms(&backend_, "MsgMotionAlarm", both.dump());
    status(json::array());
    // An object where an array is expected.
    ZvsdkInterface::handleOldAlarms(&backend_, "ZVSDKAlarmStatus", "{\"smart\":1}");
    // The text stops before its closing bracket, so parsing fails as a whole and the valid-looking
    // element in it raises nothing.
    ZvsdkInterface::handleOldAlarms(&backend_, "ZVSDKAlarmStatus", "[1, \"x\", {\"smart\":1,\"smart cc\":1}");
    // A number, a string, an object without some of the smart members, and objects whose "smart"
    // is the string "1" or the fraction 1.5. None is converted to a usable state.
    status(json::array(
        {1, "x", json{{"smart", 1}, {"smart cc", 1}},
         json{{"smart", "1"}, {"smart cc", 1}, {"smart lcd", 1}, {"smart sod", 1}, {"smart pid", 1}},
         json{{"smart", 1.5}, {"smart cc", 1}, {"smart lcd", 1}, {"smart sod", 1}, {"smart pid", 1}}}));
    EXPECT_TRUE(events_.take().empty());
    // Other names raise no events but are still logged.
    EXPECT_TRUE(log_.contains("handleOldAlarms name = MsgMotionAlarm json = [{"));
}

// ------------------------------------------------------------------ smart reports

void smartReport(Peek &backend, uint8_t type, uint8_t version, const std::string &bytes) {
    // An 8-byte header with the type in byte 0 and the version in byte 1. The body travels
    // separately, with its own size.
    const uint8_t head[8] = {type, version, 0, 0, 0, 0, 0, 0};
    ZvsdkInterface::alarmRequestInfoDataCallback(bytes.data(), unsigned(bytes.size()), head, &backend);
}

TEST_F(ZvReports, JsonFacesAndObjects) {
    const std::string faces = R"({"FaceInfo":[{"Chn":3,"Image2":"AAA=","Image3":"BBB=","Image4":{"x":1}},)"
                              R"({"Image2":"CCC=","Image4":"DDD="}]})";
    smartReport(backend_, 1, 1, faces);
    auto events = events_.take();
    // Both faces carry channel 3 and arrive at the same fake time, so face events do not go
    // through the 10 second filter.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].channel, 3);
    EXPECT_EQ(events[0].alarmType, 6);
    // Image2 becomes faceImage, Image3 bodyImage and Image4 fullImage. An Image4 that is an object
    // is passed on as its JSON text inside a string.
    EXPECT_EQ(
        events[0].text,
        R"({"data":{"bodyImage":"BBB=","faceImage":"AAA=","fullImage":"{\"x\":1}"},"source":"CAM_FACE_EVENT"})");
    EXPECT_EQ(events[1].channel, 3); // no "Chn": the item before it
    // The second item has no Image3, and the event leaves bodyImage out instead of sending it
    // empty.
    EXPECT_EQ(events[1].text,
              R"({"data":{"faceImage":"CCC=","fullImage":"DDD="},"source":"CAM_FACE_EVENT"})");

    smartReport(backend_, 2, 1,
                R"({"SnapedObjInfo":[{"Type":2,"Chn":7,"ObjectImage":"X"},{"Type":1,"ObjectImage":"EEE=",)"
                R"("Background":"FFF="},{"Type":"1","Chn":1}]})");
    events = events_.take();
    // Just the item with the number 1 as Type counts; Type 2 and the string "1" raise nothing.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].channel, 0); // the skipped item's channel is not taken
    EXPECT_EQ(events[0].alarmType, 3);
    EXPECT_EQ(events[0].text,
              R"({"data":{"fullImage":"FFF=","objectImage":"EEE="},"source":"CAM_HUMAN_EVENT"})");

    // Read within its size: no zero byte needed, one ends the text early.
    const std::string face = R"({"FaceInfo":[{"Chn":1,"Image2":"QQ=="}]})";
    smartReport(backend_, 1, 1, face);
    // The explicit length 8 keeps the leading zero byte; built from the literal alone, the string
    // would be empty.
    smartReport(backend_, 1, 1, face + std::string("\0garbage", 8));
    EXPECT_EQ(events_.take().size(), 2u);
}

TEST_F(ZvReports, MalformedJsonEndsTheReport) {
    struct Case {
        uint8_t type;
        std::string text;
        size_t events;
    };
    // Items are handled in order, so events raised before the bad one stand and the rest of the
    // report is lost: of Chn 1, "two" and 3, just the first arrives. The last case holds the byte
    // ff, which is not valid UTF-8.
    const Case cases[] = {{1, "not json", 0},
                          {1, "[1,2]", 0},
                          {1, R"({"Faces":[]})", 0},
                          {1, R"({"FaceInfo":{"a":1}})", 0},
                          {1, R"({"FaceInfo":[{"Chn":1},{"Chn":"two"},{"Chn":3}]})", 1},
                          {1, R"({"FaceInfo":[{"Chn":1},7]})", 1},
                          {2, R"({"SnapedObjInfo":"x"})", 0},
                          {2, "{\"SnapedObjInfo\":[{\"Type\":1,\"Background\":\"\xff\"}]}", 0}};
    for (const Case &c : cases) {
        // A capture for each case, so that a message left by an earlier case cannot satisfy the
        // checks below.
        vsdk_test::LogCapture log;
        smartReport(backend_, c.type, 1, c.text);
        EXPECT_EQ(events_.take().size(), c.events) << c.text;
        EXPECT_TRUE(log.contains("\nJson error! = ")) << c.text;
        EXPECT_TRUE(log.contains(" data = " + c.text + "\n\n\n")) << c.text;
    }
}

// Small pictures whose Base64 is known: "ABC", "DEF", "GHI", "JKL".
const json kA = {{"hex", "414243"}}, kD = {{"hex", "444546"}}, kG = {{"hex", "474849"}},
           kJ = {{"hex", "4a4b4c"}};

struct BinaryCase {
    const char *name;
    json report;
    std::vector<std::pair<int, std::string>> events; // alarm type, text (channel 1 unless noted)
    // The JSON after "object = " in the log, in item order. People and other objects produce such
    // lines; faces do not.
    std::vector<std::string> objects;                // debug texts
};

void PrintTo(const BinaryCase &c, std::ostream *os) {
    *os << c.name;
}

class ZvSmartBinary : public ZvReports, public ::testing::WithParamInterface<BinaryCase> {};

TEST_P(ZvSmartBinary, DecodesItemsIntoEvents) {
    const BinaryCase &c = GetParam();
    // A copy, because the parameter is const and the type and default version are still to be
    // filled in.
    json d = c.report;
    d["type"] = 0;
    if (!d.contains("version"))
        d["version"] = 4;
    const std::string bytes = packOne(d, true);
    smartReport(backend_, 0, uint8_t(d["version"].get<int>()), bytes);
    const auto events = events_.take();
    ASSERT_EQ(events.size(), c.events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].alarmType, c.events[i].first) << i;
        EXPECT_EQ(events[i].text, c.events[i].second) << i;
        EXPECT_EQ(events[i].channel, 1) << i;
    }
    std::vector<std::string> objects;
    for (const std::string &line : log_.lines()) {
        const size_t at = line.find("object = ");
        // 9 is the length of "object = ", and the further 1 taken off drops the newline at the end
        // of the line.
        if (at != std::string::npos)
            objects.push_back(line.substr(at + 9, line.size() - at - 10));
    }
    EXPECT_EQ(objects, c.objects);
}

// "QUJD" is Base64 for "ABC", the picture in kA.
const char kFaceA[] = R"({"data":{"faceImage":"QUJD"},"source":"CAM_FACE_EVENT"})";

// Face events come before human ones whatever the item order: in the people case the face is the
// last item and the first event. Kind 1 is Type 1 with sub 0, a person, and Type 7 with sub 1,
// which gets just a debug line. Date fields of zero mean month 0 and day 0 of 2000, that is 30
// November 1999, or 943920000. A picture past the end also costs the good items before it their
// events, so nothing may be raised until the whole report has been decoded.
INSTANTIATE_TEST_SUITE_P(
    Report, ZvSmartBinary,
    ::testing::Values(
        BinaryCase{"VersionOneIsIgnored",
                   {{"version", 1}, {"items", {{{"kind", 0}, {"chn", 1}, {"image1", kA}}}}},
                   {},
                   {}},
        BinaryCase{"OnlyTheBackground", {{"items", json::array()}, {"background", kA}}, {}, {}},
        BinaryCase{
            "CountZeroWithBackground", {{"items", json::array()}, {"background", kA}, {"count", 0}}, {}, {}},
        BinaryCase{
            "FaceWithItsOwnPictures",
            {{"items",
              {{{"kind", 0}, {"chn", 1}, {"image1", kA}, {"image2", kD}, {"feature", 9}, {"image3", kG}},
               {{"kind", 0}, {"chn", 1}}}}},
            {{6,
              R"({"data":{"bodyImage":"REVG","faceImage":"QUJD","fullImage":"R0hJ"},"source":"CAM_FACE_EVENT"})"},
             {6, R"({"data":{},"source":"CAM_FACE_EVENT"})"}},
            {}},
        BinaryCase{"BackgroundFillsMissingScenes",
                   {{"items",
                     {{{"kind", 0}, {"chn", 1}, {"image1", kA}}, {{"kind", 0}, {"chn", 1}, {"image3", kG}}}},
                    {"background", kJ}},
                   {{6, R"({"data":{"faceImage":"QUJD","fullImage":"SktM"},"source":"CAM_FACE_EVENT"})"},
                    {6, R"({"data":{"fullImage":"R0hJ"},"source":"CAM_FACE_EVENT"})"}},
                   {}},
        BinaryCase{
            "PeopleAreHumanEventsOtherObjectsOnlyDebugLines",
            {{"items",
              {{{"kind", 1}, {"sub", 0}, {"chn", 1}, {"snap", 5}, {"image1", kA}},
               {{"kind", 1}, {"sub", 1}, {"chn", 1}, {"snap", 6}, {"image1", kA}},
               {{"kind", 2}, {"chn", 1}, {"snap", 7}, {"image1", kD}, {"image3", kG}},
               {{"kind", 0}, {"chn", 1}, {"image1", kA}}}}},
            {{6, kFaceA}, {3, R"({"data":{"objectImage":"QUJD"},"source":"CAM_HUMAN_EVENT"})"}},
            {R"({"Chn":1,"EndTime":943920000,"ObjectImage":"QUJD","SnapId":5,"StartTime":943920000,"Type":1})",
             R"({"Chn":1,"EndTime":943920000,"ObjectImage":"QUJD","SnapId":6,"StartTime":943920000,"Type":7})",
             R"({"Background":"R0hJ","Chn":1,"EndTime":943920000,"ObjectImage":"REVG","SnapId":7,)"
             R"("StartTime":943920000,"Type":2})"}},
        BinaryCase{"VersionThreeSkipsTheFeatureAndHasNoScene",
                   {{"version", 3},
                    {"items",
                     {{{"kind", 0}, {"chn", 1}, {"image1", kA}, {"feature", 5}, {"len3", 3}},
                      {{"kind", 0}, {"chn", 1}, {"image1", kA}}}}},
                   {{6, kFaceA}, {6, kFaceA}},
                   {}},
        BinaryCase{"ShortItemHeadersReadAsZero",
                   {{"items", {{{"kind", 0}, {"chn", 1}, {"len", 16}, {"image1", kA}, {"image3", kG}}}}},
                   {{6, kFaceA}},
                   {}},
        BinaryCase{"APictureBeyondTheEndDropsTheWholeReport",
                   {{"items",
                     {{{"kind", 0}, {"chn", 1}, {"image1", kA}},
                      {{"kind", 0}, {"chn", 1}, {"image1", kA}},
                      {{"kind", 0}, {"chn", 1}, {"image1", kA}, {"len2", 4000}},
                      {{"kind", 0}, {"chn", 1}, {"image1", kA}},
                      {{"kind", 1}, {"chn", 1}, {"image1", kA}}}}},
                   {},
                   {}},
        BinaryCase{
            "AForgedCountOfEmptyItemsIsDropped",
            {{"items", {{{"kind", 0}, {"chn", 1}, {"image1", kA}}}}, {"count", -1}, {"tail", "00000000"}},
            {},
            {}},
        BinaryCase{"ABackgroundBeyondTheEndDropsTheReport",
                   {{"items", {{{"kind", 0}, {"chn", 1}, {"image1", kA}}}}, {"background", kJ}, {"cut", -1}},
                   {},
                   {}}),
    [](const ::testing::TestParamInfo<BinaryCase> &info) { return std::string(info.param.name); });

// Years count from 2000, so 24 is 2024 and 106 is 2106. The start becomes 1709622489 and an end
// ten seconds later 1709622499. The values also check signedness: channel -2 stays negative, and
// snap 4000000000, beyond the signed 32-bit range, stays positive.
TEST_F(ZvReports, SmartTimesAreTheDevicesFieldsAsUtc) {
    // 2024-03-05 07:08:09, and an end of 2106-02-07 06:28:16, 2^32 s: 0 in 32 bits, so the start.
    smartReport(backend_, 0, 4,
                packOne({{"type", 0},
                         {"version", 4},
                         {"items",
                          {{{"kind", 3},
                            {"sub", 2},
                            {"chn", -2},
                            {"snap", 4000000000u},
                            {"start", {24, 3, 5, 7, 8, 9}},
                            {"end", {24, 3, 5, 7, 8, 19}}},
                           {{"kind", 9},
                            {"chn", 1},
                            {"start", {24, 3, 5, 7, 8, 9}},
                            {"end", {106, 2, 7, 6, 28, 16}},
                            {"image1", kA},
                            {"image3", kG}}}}},
                        true));
    EXPECT_TRUE(log_.contains(
        R"(object = {"Chn":-2,"EndTime":1709622499,"SnapId":4000000000,"StartTime":1709622489,"Type":5})"));
    EXPECT_TRUE(log_.contains(
        R"(object = {"Chn":1,"EndTime":1709622489,"SnapId":0,"StartTime":1709622489,"Type":9})"));
    // Types 5 and 9 are neither faces nor people, so they leave debug lines and no events.
    EXPECT_TRUE(events_.take().empty());
}

TEST_F(ZvReports, CountingReports) {
    // The description is taken by value so that the type can be added to it. In each record the
    // first number is its size in bytes, followed by in, out, total in and total out.
    auto counts = [&](json d) {
        d["type"] = 5;
        smartReport(backend_, 5, 1, packOne(d, true));
        return events_.take();
    };
    auto events = counts({{"records", {{20, 1, 2, 3, 4}, {24, 5, 6, 7, 8}}}});
    // Two events for the same channel and type at the same fake time: counting reports are not
    // filtered. The second record is found by stepping over the size of the first.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].channel, 0);
    EXPECT_EQ(events[0].alarmType, 13);
    EXPECT_EQ(events[0].text,
              R"({"data":{"in":1,"out":2,"total_in":3,"total_out":4},"source":"CAM_CROSS_COUNTING_EVENT"})");
    EXPECT_EQ(events[1].text,
              R"({"data":{"in":5,"out":6,"total_in":7,"total_out":8},"source":"CAM_CROSS_COUNTING_EVENT"})");
    EXPECT_TRUE(log_.contains("SRT_CrossCount"));
    // A count of 3 over two records: two events. A 24-byte record ends 4 bytes short.
    EXPECT_EQ(counts({{"count", 3}, {"records", {{20, 1, 2, 3, 4}, {20, 5, 6, 7, 8}}}}).size(), 2u);
    EXPECT_EQ(counts({{"records", {{20, 1, 2, 3, 4}, {24, 5, 6, 7, 8}}}, {"count", 3}}).size(), 2u);
    // A size below 20 stops the walk; a first record beyond the report or no records: nothing.
    EXPECT_EQ(counts({{"records", {{20, 1, 2, 3, 4}, {19, 5, 6, 7, 8}, {20, 0, 0, 0, 0}}}}).size(), 1u);
    // A size of 0 would not move the walk forward, so it has to stop here and not read the same
    // record again.
    EXPECT_EQ(counts({{"records", {{0, 1, 2, 3, 4}}}}).size(), 0u);
    EXPECT_EQ(counts({{"records", json::array()}, {"count", 0}}).size(), 0u);
    // Explicit lengths keep the zero bytes in these literals. The first report has six bytes and
    // starts with ff, pointing past its end; the second ends after two.
    smartReport(backend_, 5, 1, std::string("\xff\x00\x00\x00\x01\x00", 6));
    smartReport(backend_, 5, 1, std::string("\x06\x00", 2));
    EXPECT_TRUE(events_.take().empty());
}

TEST_F(ZvReports, StatusNoticesAndOtherTypesOnlyTrace) {
    ZvsdkInterface::alarmRequestStatusCallback(2, &backend_);
    // The spelling is that of the logged message and has to match it exactly.
    EXPECT_TRUE(log_.contains("ZVSDK smart alasrms alarmRequestStatusCallback: wparam = 2 lparam = "));
    smartReport(backend_, 3, 9, "{}");
    // The body would be a valid face report under type 1. Under type 4 it raises nothing, so the
    // header decides and not the content.
    smartReport(backend_, 4, 1, R"({"FaceInfo":[{"Chn":1}]})");
    // With a null header there is no type or version to read, so the callback has to check the
    // pointer before it traces them.
    ZvsdkInterface::alarmRequestInfoDataCallback(nullptr, 0, nullptr, &backend_);
    EXPECT_TRUE(events_.take().empty());
    // Size 2 is the length of "{}", and 3 and 9 are the two header bytes set by smartReport.
    EXPECT_TRUE(log_.contains("\n\n\nZVSDK smart alasrms alarmRequestInfoDataCallback: size = 2 "
                              "report_head->ReportType = 3 report_head->Version = 9"));
}

} // namespace
