// Alarms of a logged-in ZV device end to end: the Python fake device pushes device
// reports on its connection and smart reports through the alarm subscription, both
// packed from the protocol's byte tables, and the events reach a callback
// registered with VSDK_registerAlarmCallback. Pictures are JPEGs made by ffmpeg;
// Python decodes the events' Base64 and compares it with the files.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "family_services.h"
#include "test_support.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/sdk_families.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"
#include "wait_until.h"
#include "zvnet/tests/net_fake_device.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr char kPassword[] = "r3p0rt-Pw";

struct Event {
    VSDK_LoginId loginId;
    int channel;
    int alarmType;
    std::string text;
};

// Collects what the callback delivers. The callback may run while the test thread is polling, so
// list is touched only with m held.
struct Events {
    std::mutex m;
    std::vector<Event> list;
    // Static, so that its address can be registered as a plain function; the object comes back
    // through user. That object must outlive the registration, which TearDown ends before the
    // fixture is destroyed.
    static void callback(VSDK_LoginId id, int channel, int type, std::string text, void *user) {
        auto *self = static_cast<Events *>(user);
        std::lock_guard<std::mutex> l(self->m);
        self->list.push_back({id, channel, type, std::move(text)});
    }
    std::vector<Event> snapshot() {
        std::lock_guard<std::mutex> l(m);
        return list;
    }
    // Waits (bounded) until at least n events came.
    std::vector<Event> waitFor(size_t n, int ms = 10000) {
        // The outcome of the wait is dropped: after a timeout the caller just gets a shorter list
        // and has to check its size. Each poll takes and releases the lock, which lets the
        // callback in between.
        testsupport::wait_until([&] { return snapshot().size() >= n; }, std::chrono::milliseconds(ms));
        return snapshot();
    }
};

// A file that cannot be opened reads as an empty string, so a log the fake has not created yet
// simply has no lines. Binary mode keeps the JPEG bytes as they are.
std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The JSON lines of the fake's log.
std::vector<json> logLines(const std::string &path) {
    std::vector<json> out;
    std::istringstream in(slurp(path));
    std::string line;
    // Parsing with exceptions off turns a line that is only half written into a discarded value
    // instead of a throw. Such values stay in the list, so callers test is_object() first.
    while (std::getline(in, line))
        if (!line.empty())
            out.push_back(json::parse(line, nullptr, false));
    return out;
}

// Counts the log lines that hold each key of match with an equal value; further keys in a line do
// not matter. With {"task": "ack", "main": 890, "sub": 610} a line that differs in sub is not
// counted.
size_t countLines(const std::string &path, const json &match) {
    size_t n = 0;
    for (const json &l : logLines(path)) {
        bool all = l.is_object();
        for (auto it = match.begin(); all && it != match.end(); ++it)
            all = l.contains(it.key()) && l[it.key()] == it.value();
        n += all;
    }
    return n;
}

bool waitUntil(const std::function<bool()> &done, int ms = 10000) {
    return testsupport::wait_until(done, std::chrono::milliseconds(ms));
}

// Fixture for one fake device and one client. push() hands the fake a script, the backend turns
// the reports into alarms, and Events::callback stores them; the tests synchronise on the fake's
// log, on the trace or on the number of events. Each test gets a fresh fixture, hence its own
// directory, log and event list.
class ZvAlarms : public ::testing::Test {
protected:
    void SetUp() override {
        // The SDK state, the family hooks and the export table are shared by the whole process, so
        // leftovers of an earlier test go first.
        VSDK_cleanup(nullptr);
        vsdk::resetSdkFamilyHooks();
        vsdk::zv::resetZvNetExports();
        ZvsdkInterface::install(vsdk_test::familyServices(vsdk::SdkFamily::Zv));
        ASSERT_TRUE(VSDK_init(nullptr));
        ASSERT_TRUE(VSDK_setTimeout(2, 8000, nullptr));
        ASSERT_TRUE(VSDK_setTimeout(3, 50, nullptr));
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/zvsdk-alarms-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        reports_ = dir_ + "/reports.json";
        log_ = dir_ + "/log.jsonl";
        ASSERT_TRUE(VSDK_registerAlarmCallback(&Events::callback, &events_, nullptr));
    }
    // Runs after a failed SetUp too. The callback is unregistered with the same function and
    // pointer it was registered with, and before the cleanup, so that shutdown work no longer
    // reports into events_.
    void TearDown() override {
        VSDK_unregisterAlarmCallback(&Events::callback, &events_, nullptr);
        VSDK_cleanup(nullptr);
        vsdk::zv::resetZvNetExports();
        vsdk::resetSdkFamilyHooks();
        vsdk_test::runCommand("rm -rf '" + dir_ + "'");
    }
    // EXPECT is used because a failing ASSERT returns without a value and cannot stand in a
    // function with a result. The test keeps the returned pointer as a local, so the fake is gone
    // before TearDown runs.
    std::unique_ptr<zvtest::FakeDevice> device(std::vector<std::string> args) {
        args.insert(args.end(),
                    {"--password", kPassword, "--reports", reports_, "--log", log_, "--alarm-frames", "0"});
        auto d = std::make_unique<zvtest::FakeDevice>(args, "fake/zv_backend_device.py");
        EXPECT_TRUE(d->ok());
        return d;
    }
    VSDK_LoginId login(uint16_t port) {
        VSDK_LoginInfo info;
        info.sdkType = 7;
        info.connectStr = "127.0.0.1:" + std::to_string(port);
        info.userName = "admin";
        info.password = kPassword;
        info.extraConnection = 1;
        VSDK_Result r;
        EXPECT_TRUE(VSDK_login(&info, &r)) << r.code << " " << r.subcode;
        return info.loginId;
    }
    // The fake sends what the reports file holds when it gets SIGUSR1.
    void push(const zvtest::FakeDevice &dev, const json &script) {
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // complete and closed before the signal is sent.
        std::ofstream(reports_) << script.dump();
        ASSERT_EQ(::kill(dev.pid(), SIGUSR1), 0);
        ++pushes_;
        // The log keeps growing, so the n-th push waits for n lines with "pushed". This also keeps
        // the next script from overwriting the file too early. It does not show that the client
        // has handled the reports; the tests wait for that themselves.
        ASSERT_TRUE(waitUntil([&] {
            size_t n = 0;
            for (const json &l : logLines(log_))
                n += l.is_object() && l.contains("pushed");
            return n >= pushes_;
        })) << slurp(log_);
    }
    // source goes into the shell command without quotes and must hold no characters special to the
    // shell. If ffmpeg fails, the missing file reads as 0 bytes and the size check reports it.
    std::string picture(const std::string &name, const std::string &source) {
        const std::string path = dir_ + "/" + name + ".jpg";
        vsdk_test::runCommand("ffmpeg -v error -y -f lavfi -i " + source +
                              " -frames:v 1 -c:v mjpeg -f image2 -update 1 '" + path + "' 2>&1");
        EXPECT_GT(slurp(path).size(), 100u) << path;
        return path;
    }

    std::string dir_, reports_, log_;
    size_t pushes_ = 0;
    Events events_;
    vsdk_test::LogCapture trace_;
};

TEST_F(ZvAlarms, DeviceReportsReachTheCallbackOncePerChannelWithinTheFilter) {
    auto dev = device({"--kind", "4", "--channels", "4", "--dev-flags", "4"});
    const VSDK_LoginId id = login(dev->port());
    ASSERT_NE(id, 0u);
    // The channel value is a bit mask: 5 has bits 0 and 2 set and raises events for channels 0 and
    // 2. The hex body 08000000 is the little-endian number 8, bit 3, hence channel 3. Five reports
    // thus give six events.
    const json batch = {{"device",
                         {{{"type", 191}, {"layout", "616"}, {"channel", 5}, {"status", 1}},
                          {{"type", 192}, {"layout", "616"}, {"channel", 2}, {"status", 1}},
                          {{"type", 187}, {"layout", "616"}, {"channel", 1}, {"status", 1}},
                          {{"type", 248}, {"layout", "hex"}, {"hex", "08000000"}},
                          {{"type", 272}, {"layout", "616"}, {"channel", 4}, {"status", 1}},
                          // Acknowledged by the client: it comes last, so its acknowledgement shows
                          // that everything before it was handled.
                          {{"type", 189}, {"layout", "616"}, {"channel", 1}}}}};
    push(*dev, batch);
    ASSERT_TRUE(waitUntil([&] {
        return countLines(log_, {{"task", "ack"}, {"main", 890}, {"sub", 610}}) == 1;
    })) << slurp(log_);
    const auto events = events_.snapshot();
    struct Expected {
        int channel, alarmType;
        const char *source;
    };
    // The order counts: reports in the order sent, and within the first one the lower channel
    // first.
    const Expected expected[] = {{0, 8, "CAM_MOTION_EVENT"},    {2, 8, "CAM_MOTION_EVENT"},
                                 {1, 4, "CAM_ALARM_IN_EVENT"},  {0, 7, "CAM_PIR_EVENT"},
                                 {3, 5, "CAM_INTRUSION_EVENT"}, {2, 12, "CAM_AUDIO_EVENT"}};
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].loginId, id);
        EXPECT_EQ(events[i].channel, expected[i].channel) << i;
        EXPECT_EQ(events[i].alarmType, expected[i].alarmType) << i;
        // Compared as literal text, including the blanks around the colon and the empty data
        // string; the smart reports in the next test use a compact form instead.
        EXPECT_EQ(events[i].text,
                  std::string("{\"source\" : \"") + expected[i].source + "\", \"data\" : \"\"}");
    }
    // The camera's motion, I/O and PIR states went into the status table.
    ASSERT_TRUE(trace_.contains("handleOldAlarms name = ZVSDKAlarmStatus json = [{"));

    // The same reports again within 10 s: filtered, and acknowledged again.
    push(*dev, batch);
    ASSERT_TRUE(waitUntil([&] {
        return countLines(log_, {{"task", "ack"}, {"main", 890}, {"sub", 610}}) == 2;
    }));
    EXPECT_EQ(events_.snapshot().size(), std::size(expected));

    // Reports cut short or of unknown types raise nothing and the link stays up.
    push(*dev, {{"device",
                 {{{"type", 191}, {"layout", "hex"}, {"hex", "01"}},
                  {{"type", 4242}, {"layout", "hex"}, {"hex", "ffffffff"}},
                  {{"type", 287}, {"layout", "hex"}, {"hex", "7b"}},
                  {{"type", 189}, {"layout", "hex"}, {"hex", ""}}}}});
    // The 189 report is acknowledged even with an empty body, so it marks the end of this batch as
    // well.
    ASSERT_TRUE(waitUntil([&] {
        return countLines(log_, {{"task", "ack"}, {"main", 890}, {"sub", 610}}) == 3;
    }));
    EXPECT_EQ(events_.snapshot().size(), std::size(expected));
    VSDK_Result r;
    EXPECT_TRUE(VSDK_logout(id, &r));
}

TEST_F(ZvAlarms, SmartReportsCarryTheExactPicturesAndNumbers) {
    const std::string face = picture("face", "testsrc=size=48x48");
    const std::string body = picture("body", "color=c=blue:size=32x64");
    const std::string scene = picture("scene", "testsrc2=size=96x64");
    const std::string background = picture("background", "color=c=green:size=80x48");
    const std::string object = picture("object", "rgbtestsrc=size=40x40");
    auto dev = device({"--srp", "4", "--kind", "1", "--channels", "8"});
    const VSDK_LoginId id = login(dev->port());
    ASSERT_NE(id, 0u);
    // Smart reports travel over the subscription, so nothing may be pushed before its status
    // callback has left this line in the trace.
    ASSERT_TRUE(waitUntil([&] {
        return trace_.contains("ZVSDK smart alasrms alarmRequestStatusCallback: wparam = 1 lparam = ");
    })) << "no smart-alarm subscription";

    // Four items that make three events. The first has its own image3, which becomes fullImage;
    // the second and third lack it and get the shared background. The item of kind 2 raises
    // nothing.
    const json binary = {{"type", 0},
                         {"version", 4},
                         {"items",
                          {{{"kind", 0},
                            {"chn", 2},
                            {"snap", 11},
                            {"image1", face},
                            {"image2", body},
                            {"feature", 16},
                            {"image3", scene},
                            {"start", {24, 3, 5, 7, 8, 9}}},
                           {{"kind", 0}, {"chn", 3}, {"image1", face}, {"len", 72}},
                           {{"kind", 1},
                            {"chn", 1},
                            {"snap", 12},
                            {"image1", object},
                            {"start", {24, 3, 5, 7, 8, 9}},
                            {"end", {24, 3, 5, 7, 8, 19}}},
                           {{"kind", 2}, {"chn", 6}, {"snap", 13}, {"image1", object}}}},
                         {"background", background}};
    json cut = binary;
    cut["cut"] = 300; // the first face's picture runs past the end: nothing of it
    const json script = {
        {"smart",
         {binary,
          cut,
          {{"type", 1},
           {"version", 1},
           {"json", {{"FaceInfo", {{{"Chn", 4}, {"Image2", "QUJD"}, {"Image4", "REVG"}}}}}}},
          {{"type", 2},
           {"version", 1},
           {"json",
            {{"SnapedObjInfo", {{{"Type", 1}, {"Chn", 5}, {"ObjectImage", "R0hJ"}}, {{"Type", 3}}}}}}},
          {{"type", 1}, {"version", 1}, {"text", "{\"FaceInfo\": [ not json"}},
          {{"type", 5}, {"version", 1}, {"records", {{20, 3, 1, 10, 4}, {20, 9, 8, 7, 6}}}}}}};
    push(*dev, script);
    // Binary report 3, cut copy 0, face JSON 1, object JSON 1 (its Type 3 entry raises nothing),
    // malformed text 0, counting records 2: 7 events in all.
    const auto events = events_.waitFor(7);
    ASSERT_EQ(events.size(), 7u);
    for (const Event &e : events)
        EXPECT_EQ(e.loginId, id);

    // Faces before objects; pictures compared by Python's own Base64 decoding.
    const std::vector<std::tuple<int, int, json>> pictures = {
        {2, 6, {{"faceImage", face}, {"bodyImage", body}, {"fullImage", scene}}},
        {3, 6, {{"faceImage", face}, {"fullImage", background}}},
        {1, 3, {{"objectImage", object}, {"fullImage", background}}}};
    json checks = json::array();
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(events[i].channel, std::get<0>(pictures[i])) << i;
        EXPECT_EQ(events[i].alarmType, std::get<1>(pictures[i])) << i;
        checks.push_back({{"text", events[i].text}, {"pictures", std::get<2>(pictures[i])}});
    }
    // The key sets must be equal, so a surplus picture fails as well as a missing one. The last
    // assertion dumps the event again with sorted keys and no blanks and expects the same text. OK
    // is printed only after the whole list has passed.
    const std::string checker =
        "import base64, json, sys\n"
        "for c in json.load(sys.stdin):\n"
        "    ev = json.loads(c['text'])\n"
        "    assert sorted(ev) == ['data', 'source'], ev.keys()\n"
        "    assert sorted(ev['data']) == sorted(c['pictures']), (sorted(ev['data']), "
        "sorted(c['pictures']))\n"
        "    for key, path in c['pictures'].items():\n"
        "        assert base64.b64decode(ev['data'][key], validate=True) == open(path, 'rb').read(), key\n"
        "    assert json.dumps(ev, sort_keys=True, separators=(',', ':')) == c['text'], c['text'][:80]\n"
        "print('OK')\n";
    std::string out;
    EXPECT_TRUE(zvtest::RunPython({"-c", checker}, checks.dump(), out)) << out;
    EXPECT_EQ(out, "OK\n");

    EXPECT_EQ(events[3].channel, 4);
    EXPECT_EQ(events[3].text,
              R"({"data":{"faceImage":"QUJD","fullImage":"REVG"},"source":"CAM_FACE_EVENT"})");
    EXPECT_EQ(events[4].channel, 5);
    EXPECT_EQ(events[4].text, R"({"data":{"objectImage":"R0hJ"},"source":"CAM_HUMAN_EVENT"})");
    for (size_t i = 5; i < 7; ++i) {
        EXPECT_EQ(events[i].channel, 0);
        EXPECT_EQ(events[i].alarmType, 13);
    }
    // From the record {20, 3, 1, 10, 4} the last four numbers become in, out, total_in and
    // total_out; the leading 20 does not show in the event.
    EXPECT_EQ(events[5].text,
              R"({"data":{"in":3,"out":1,"total_in":10,"total_out":4},"source":"CAM_CROSS_COUNTING_EVENT"})");
    EXPECT_EQ(events[6].text,
              R"({"data":{"in":9,"out":8,"total_in":7,"total_out":6},"source":"CAM_CROSS_COUNTING_EVENT"})");
    // The object items' debug lines; the malformed JSON report's error line.
    const std::string all = trace_.all();
    size_t objects = 0;
    for (size_t at = all.find("object = {"); at != std::string::npos; at = all.find("object = {", at + 1))
        ++objects;
    EXPECT_EQ(objects, 2u);
    // The start {24, 3, 5, 7, 8, 9} is 2024-03-05 07:08:09, with the year counted from 2000. Taken
    // as UTC that is 1709622489, and the end ten seconds later is 1709622499.
    EXPECT_NE(all.find(R"("Chn":1,"EndTime":1709622499,)"), std::string::npos);
    EXPECT_NE(all.find(R"("SnapId":12,"StartTime":1709622489,"Type":1})"), std::string::npos);
    EXPECT_NE(all.find("\nJson error! = "), std::string::npos);
    // waitFor returned as soon as seven events were there; this shows that no eighth has followed
    // since.
    EXPECT_EQ(events_.snapshot().size(), 7u);
    VSDK_Result r;
    EXPECT_TRUE(VSDK_logout(id, &r));
}

} // namespace
