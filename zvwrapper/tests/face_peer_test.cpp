// Face reports and face parameters against the Python fake ZV device: its AI link sends
// the binary face and object reports packed from the byte tables (zv_reports.py), with
// JPEG pictures made by ffmpeg, and the JSON reports of HTTP-API devices; Python's own
// Base64 decoding compares every picture. The parameter channel echoes what it is sent.
#include "ZVSDKWrapper.h"
#include "api/text_helpers.h"
#include "wait_until.h"
#include "wrapper_test_support.h"

#include "../../zvnet/tests/net_fake_device.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// A file that is missing or cannot be opened comes back as an empty string, not as an error, so
// callers can poll a log that does not exist yet.
std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The lines of the device's log that hold `what`.
size_t log_lines_with(const std::string &path, const std::string &what) {
    // The whole file is read afresh on each call, so a polling caller sees what the device has
    // added since. A line counts once however often it holds the text.
    std::istringstream in(slurp(path));
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(what) != std::string::npos;
    return n;
}

// A failed parse marks the test as failed and prints the text, but does not end it; the caller
// goes on with whatever v holds.
Json::Value parse(const std::string &text) {
    Json::Value v;
    EXPECT_TRUE(zvwrapper::parse_json_text(text.c_str(), v)) << text;
    return v;
}

// What the sessions handed over, under one lock, with a bounded wait.
struct face_events {
    // Guards all the fields below. The callbacks write them while the test thread waits, so a test
    // takes this lock for any read made outside wait().
    std::mutex m;
    std::condition_variable cv;
    bool logged_in = false;
    std::vector<std::string> statuses, data;
    std::vector<std::pair<Json::Value, std::string>> reports; // head, payload
    static void on_login(const char *json, void *user) {
        auto *self = static_cast<face_events *>(user);
        std::lock_guard<std::mutex> l(self->m);
        // Once set, the flag stays set, so a later login message without "success" cannot undo it
        // before the waiting test looks.
        self->logged_in = self->logged_in || std::strstr(json, "\"success\"");
        self->cv.notify_all();
    }
    static void on_alarm(const char *, const char *, void *) {}
    static void on_status(const char *json, void *user) {
        auto *self = static_cast<face_events *>(user);
        Json::Value v;
        // Parsing happens before the lock is taken, which keeps the locked part short. A message
        // without a "status" is stored as an empty string and so still takes its place in the
        // order that the tests compare.
        zvwrapper::parse_json_text(json, v);
        std::lock_guard<std::mutex> l(self->m);
        self->statuses.push_back(v["status"].asString());
        self->cv.notify_all();
    }
    static void on_report(const void *payload, unsigned size, const char *head, void *user) {
        auto *self = static_cast<face_events *>(user);
        Json::Value h;
        zvwrapper::parse_json_text(head, h);
        std::lock_guard<std::mutex> l(self->m);
        // The payload is copied by its size, not as a C string, so bytes after an embedded zero
        // are kept and nothing here points into the caller's buffer after the return.
        self->reports.emplace_back(h, std::string(static_cast<const char *>(payload), size));
        self->cv.notify_all();
    }
    static void on_data(const void *data, unsigned size, void *user) {
        auto *self = static_cast<face_events *>(user);
        std::lock_guard<std::mutex> l(self->m);
        self->data.emplace_back(static_cast<const char *>(data), size);
        self->cv.notify_all();
    }
    // The lock is taken here, so the condition reads the fields directly. It must not lock m
    // itself, since a std::mutex cannot be locked twice by one thread.
    bool wait(const std::function<bool()> &done, std::chrono::seconds limit = 20s) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(cv, l, done, limit);
    }
};

class WrapperFace : public ::testing::Test {
protected:
    // The library is set up once for the whole suite and torn down after its last test; the tests
    // share that state but each has its own device, fake and directory.
    static void SetUpTestSuite() { ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK); }
    static void TearDownTestSuite() { EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK); }
    void SetUp() override {
        dir_ = wrapper_test::temp_dir("face");
        reports_ = dir_ + "/reports.json";
        log_ = dir_ + "/device.jsonl";
    }
    void TearDown() override {
        // The order matters: the device handle goes first, while its peer still runs and ev_,
        // which its callbacks write to, still exists. Then the fake goes, and last the directory
        // that holds its log and reports file. dev_ is still null when a test fails before
        // creating it.
        if (dev_)
            zv_destroy_device(dev_);
        fake_.reset();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    void start_device(std::vector<std::string> args) {
        // The caller's own options come first and the common ones follow. The reports and log
        // paths are the fixture's, which is how push() and the log checks reach this same fake.
        args.insert(args.end(), {"--password", "face-secret", "--reports", reports_, "--log", log_,
                                 "--alarm-frames", "0", "--kind", "1", "--channels", "4"});
        fake_ = std::make_unique<zvtest::FakeDevice>(args, "fake/zv_backend_device.py");
        ASSERT_TRUE(fake_->ok());
        dev_ = zv_create_device();
        // The port is known only once the fake is up, so the login text is put together after the
        // ok() check.
        const std::string json = R"({"ip or id": "127.0.0.1", "port": )" + std::to_string(fake_->port()) +
                                 R"(, "user": "admin", "password": "face-secret", "protocol": "media"})";
        ASSERT_EQ(zv_device_login(dev_, json.c_str(), &face_events::on_login, &face_events::on_alarm, &ev_),
                  0);
        // The zero returned by the login call is not taken as a login; the outcome arrives through
        // on_login, and the tests open their channels only after it.
        ASSERT_TRUE(ev_.wait([&] { return ev_.logged_in; })) << "no login";
    }
    // The device sends what the reports file holds when it gets SIGUSR1.
    void push(const Json::Value &script) {
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before the signal below makes the device read it. A named stream still open at that
        // point could leave the device with a partial script.
        std::ofstream(reports_) << zvwrapper::write_json(script);
        ASSERT_EQ(::kill(fake_->pid(), SIGUSR1), 0);
    }
    std::string picture(const std::string &name, const std::string &source) {
        const std::string path = dir_ + "/" + name + ".jpg";
        std::system(("ffmpeg -v error -y -f lavfi -i " + source +
                     " -frames:v 1 -c:v mjpeg -f image2 -update 1 '" + path + "' 2>&1")
                        .c_str());
        // The exit status of ffmpeg is not looked at; this check stands in for it. If no picture
        // was written, slurp gives an empty string and 0 > 100 fails here, with the path in the
        // message.
        EXPECT_GT(slurp(path).size(), 100u) << path;
        return path;
    }
    std::string dir_, reports_, log_;
    std::unique_ptr<zvtest::FakeDevice> fake_;
    void *dev_ = nullptr;
    face_events ev_;
};

// Builds one entry of a report script. The pairs map a picture's key to the path of its file, not
// to its bytes, and a key that is left out means the item has no such picture.
Json::Value item(int kind, int chn, int snap,
                 std::initializer_list<std::pair<const char *, std::string>> pictures) {
    Json::Value it;
    it["kind"] = kind;
    it["chn"] = chn;
    it["snap"] = snap;
    for (const auto &p : pictures)
        it[p.first] = p.second;
    return it;
}

TEST_F(WrapperFace, ReportsWithTheirPicturesAfterADroppedLink) {
    // Five different pictures, so that one landing in the wrong field fails the byte comparison
    // further down.
    const std::string face = picture("face", "testsrc=size=48x48");
    const std::string body = picture("body", "color=c=blue:size=32x64");
    const std::string scene = picture("scene", "testsrc2=size=96x64");
    const std::string background = picture("background", "color=c=green:size=80x48");
    const std::string object = picture("object", "rgbtestsrc=size=40x40");
    // The device drops the first AI link right after accepting it.
    start_device({"--scenario", "drop", "--times", "1"});
    // The callback travels as a plain pointer, so the compiler cannot check its signature. Reports
    // need on_report with its head argument, while the parameter channel takes on_data without
    // one; mixing them up would still compile.
    zv_human_face_start_param start{dev_, reinterpret_cast<void *>(&face_events::on_report),
                                    &face_events::on_status, &ev_};
    void *s = zv_start_human_face_alarm_report(&start);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(ev_.wait([&] { return ev_.statuses.size() >= 3; })) << "the link did not come back";
    {
        std::lock_guard<std::mutex> l(ev_.m);
        EXPECT_EQ(std::vector<std::string>(ev_.statuses.begin(), ev_.statuses.begin() + 3),
                  (std::vector<std::string>{"success", "fail", "success"}));
    }

    Json::Value binary;
    binary["type"] = 0;
    binary["version"] = 4;
    // The four items are split by kind: the two of kind 0 come back under FaceInfo, those of kinds
    // 1 and 4 under SnapedObjInfo. One binary report therefore causes two callbacks.
    Json::Value first = item(0, 2, 11, {{"image1", face}, {"image2", body}, {"image3", scene}});
    first["feature"] = 16;
    first["start"] = Json::Value(Json::arrayValue);
    // Year since 2000, month, day, hour, minute, second. 24, 3, 5, 7, 8, 9 must come back as
    // 1709622489, which is that time read as UTC with no zone shift.
    for (int v : {24, 3, 5, 7, 8, 9})
        first["start"].append(v);
    binary["items"].append(first);
    // This face has no image3 of its own, so the report's background is expected in its Image4,
    // whereas the first face keeps its own scene there.
    binary["items"].append(item(0, 3, 12, {{"image1", face}}));
    binary["items"].append(item(1, 1, 13, {{"image1", object}}));
    binary["items"].append(item(4, 6, 14, {{"image1", object}}));
    binary["items"][3]["sub"] = 2;
    binary["background"] = background;
    // Json::Value copies deeply, so this has to follow the last change to binary; the cut then
    // affects the copy alone.
    Json::Value cut = binary;
    cut["cut"] = 300; // the first face's picture runs past the end: nothing of the report
    Json::Value faces_json, objects_json, counting;
    faces_json["type"] = 1;
    faces_json["version"] = 1;
    faces_json["text"] = R"({"FaceInfo": [{"Chn": 4, "Image2": "QUJD"}]})";
    objects_json["type"] = 2;
    objects_json["version"] = 3;
    objects_json["text"] = R"({"SnapedObjInfo": []})";
    // A type that is neither faces nor objects, expected to cause no callback.
    counting["type"] = 5;
    counting["version"] = 1;
    Json::Value script;
    for (const Json::Value &r : {binary, cut, faces_json, objects_json, counting})
        script["smart"].append(r);
    push(script);
    ASSERT_TRUE(ev_.wait([&] { return ev_.reports.size() >= 4; })) << slurp(log_);
    // Nothing more may come once the device has sent all five and the threads have
    // handled what came.
    ASSERT_TRUE(testsupport::wait_until([&] { return log_lines_with(log_, "\"pushed\"") == 1; }, 20s))
        << slurp(log_);
    ASSERT_TRUE(testsupport::wait_threads_idle());
    // A copy taken under the lock lets the long run of checks below, including a Python process,
    // work without holding up the callbacks.
    std::vector<std::pair<Json::Value, std::string>> got;
    {
        std::lock_guard<std::mutex> l(ev_.m);
        got = ev_.reports;
    }
    // Five reports sent, four callbacks: two from the binary one, none from the cut one, one each
    // from the two JSON texts and none from the counting one. They are checked in the order sent,
    // faces before objects.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].first["report type"], 1);
    EXPECT_EQ(got[0].first["version"], 4);
    EXPECT_EQ(got[1].first["report type"], 2);
    EXPECT_EQ(got[2].second, faces_json["text"].asString()) << "passed on unchanged";
    EXPECT_EQ(got[2].first["report type"], 1);
    EXPECT_EQ(got[3].first["version"], 3);

    const Json::Value faces = parse(got[0].second)["FaceInfo"];
    const Json::Value objects = parse(got[1].second)["SnapedObjInfo"];
    ASSERT_EQ(faces.size(), 2u);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(faces[0]["Chn"], 2);
    EXPECT_EQ(faces[0]["SnapId"], 11);
    EXPECT_EQ(faces[0]["StartTime"].asUInt(), 1709622489u) << "2024-03-05 07:08:09";
    EXPECT_EQ(objects[0]["Type"], 1);
    EXPECT_EQ(objects[1]["Type"], 6);
    // Every picture as Python decodes it; the feature block is the fake's 16 zero bytes.
    Json::Value checks(Json::arrayValue);
    // Collects the comparisons so that one Python run does them all; the key is carried along only
    // to name the field that differs.
    auto check = [&](const Json::Value &o, const char *key, const std::string &path) {
        Json::Value c;
        c["b64"] = o[key];
        c["path"] = path;
        c["key"] = key;
        checks.append(c);
    };
    // The numbering shifts by one on the way: image1 arrives as Image2, image2 as Image3 and
    // image3 as Image4.
    check(faces[0], "Image2", face);
    check(faces[0], "Image3", body);
    check(faces[0], "Image4", scene);
    check(faces[1], "Image2", face);
    check(faces[1], "Image4", background);
    check(objects[0], "ObjectImage", object);
    check(objects[0], "Background", background);
    check(objects[1], "Background", background);
    // With validate=True Python rejects characters outside the Base64 alphabet, such as line
    // breaks, instead of skipping them. The first mismatch raises before OK is printed, so the
    // exact output is compared too.
    const std::string checker =
        "import base64, json, sys\n"
        "for c in json.load(sys.stdin):\n"
        "    assert base64.b64decode(c['b64'], validate=True) == open(c['path'], 'rb').read(), c['key']\n"
        "print('OK')\n";
    std::string out;
    EXPECT_TRUE(zvtest::RunPython({"-c", checker}, zvwrapper::write_json(checks), out)) << out;
    EXPECT_EQ(out, "OK\n");
    // Sixteen bytes make five groups of three, giving 20 characters, and one byte left over,
    // giving "AA==": 24 in all.
    EXPECT_EQ(faces[0]["Feature"], "AAAAAAAAAAAAAAAAAAAAAA==");

    EXPECT_EQ(zv_stop_human_face_alarm_report(s), 0);
    // The same script goes out again after the stop. The log is cumulative, so the second "pushed"
    // line shows that the device has dealt with it; without that wait the unchanged count could
    // just mean that nothing had been sent yet.
    push(script);
    ASSERT_TRUE(testsupport::wait_until([&] { return log_lines_with(log_, "\"pushed\"") == 2; }, 20s))
        << slurp(log_);
    ASSERT_TRUE(testsupport::wait_threads_idle());
    std::lock_guard<std::mutex> l(ev_.m);
    EXPECT_EQ(ev_.reports.size(), 4u) << "nothing after the stop";
}

TEST_F(WrapperFace, ParametersTravelBothWaysUnchanged) {
    start_device({});
    zv_human_face_start_param start{dev_, reinterpret_cast<void *>(&face_events::on_data),
                                    &face_events::on_status, &ev_};
    void *s = zv_start_human_face_param(&start);
    ASSERT_NE(s, nullptr);
    // The first message comes from the device unasked, before the test has sent anything.
    ASSERT_TRUE(ev_.wait([&] { return !ev_.data.empty(); }));
    {
        std::lock_guard<std::mutex> l(ev_.m);
        EXPECT_EQ(parse(ev_.data[0])["hello"], 1);
        EXPECT_EQ(ev_.statuses.at(0), "success");
    }
    // The ü takes two bytes in UTF-8, so the text is 38 characters but 39 bytes. The size the
    // device reports back must match the byte count, which would expose a length counted in
    // characters.
    const std::string text = R"({"FaceLib": {"name": "Grün", "id": 7}})";
    EXPECT_EQ(zv_send_human_face_param(s, text.c_str(), int(text.size())), 0);
    ASSERT_TRUE(ev_.wait([&] { return ev_.data.size() >= 2; }));
    {
        std::lock_guard<std::mutex> l(ev_.m);
        EXPECT_EQ(parse(ev_.data[1])["size"], int(text.size()));
    }
    EXPECT_NE(slurp(log_).find("\"main\": 283"), std::string::npos) << slurp(log_);
    EXPECT_EQ(zv_stop_human_face_param(s), 0);
}

// An HTTP-API device: ZVNet polls its AI reports and hands over their "data"; the
// faces and object snapshots reach the caller unchanged, other kinds do not.
TEST_F(WrapperFace, HttpDeviceReportsPassOnAsSent) {
    const std::string jpeg = picture("face", "testsrc=size=32x32");
    const std::string script = dir_ + "/script.json";
    // One entry answers one poll. The first and third hold faces and objects and must arrive; the
    // second and fourth must not. The stream closes with this statement, before the fake is
    // started with the file.
    std::ofstream(script) << R"([
        {"data": {"FaceInfo": [{"Chn": 1, "Image2": "QUJD"}]}},
        {"data": {"PlateInfo": "AB-123"}},
        {"data": {"SnapedObjInfo": [{"Type": 1, "Chn": 0}]}},
        {"data": {"Motion": true}}
    ])";
    // This device needs another script and other options than start_device gives, but it is kept
    // in the same members, so TearDown cleans up as usual.
    fake_ = std::make_unique<zvtest::FakeDevice>(
        std::vector<std::string>{"--announce", "--jpeg", jpeg, "--png", jpeg, "--alarm-script", script,
                                 "--stall", "30", "--log", log_},
        "fake/job_http_device.py");
    ASSERT_TRUE(fake_->ok());
    dev_ = zv_create_device();
    const std::string json = R"({"ip or id": "127.0.0.1", "port": )" + std::to_string(fake_->port()) +
                             R"(, "user": "admin", "password": "pw", "real_protocol": "http"})";
    ASSERT_EQ(zv_device_login(dev_, json.c_str(), &face_events::on_login, &face_events::on_alarm, &ev_), 0);
    ASSERT_TRUE(ev_.wait([&] { return ev_.logged_in; })) << "no login";
    zv_human_face_start_param start{dev_, reinterpret_cast<void *>(&face_events::on_report),
                                    &face_events::on_status, &ev_};
    void *s = zv_start_human_face_alarm_report(&start);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(ev_.wait([&] { return ev_.reports.size() >= 2; })) << slurp(log_);
    // The poll that follows the script is held: nothing else comes once it is at the
    // device and the threads have handled the script's last answer.
    ASSERT_TRUE(testsupport::wait_until([&] { return log_lines_with(log_, "processAlarm") >= 5; }, 20s))
        << slurp(log_);
    // Four entries use up four polls, so the fifth "processAlarm" line means the answer to the
    // fourth has been taken in; only its handling may still be running.
    ASSERT_TRUE(testsupport::wait_threads_idle());
    EXPECT_EQ(zv_stop_human_face_alarm_report(s), 0);
    std::lock_guard<std::mutex> l(ev_.m);
    ASSERT_EQ(ev_.reports.size(), 2u);
    EXPECT_EQ(ev_.reports[0].first["report type"], 1);
    // The script's entries carry no version, and the head then reports 0.
    EXPECT_EQ(ev_.reports[0].first["version"], 0);
    EXPECT_EQ(parse(ev_.reports[0].second)["FaceInfo"][0]["Image2"], "QUJD");
    EXPECT_EQ(ev_.reports[1].first["report type"], 2);
    EXPECT_EQ(parse(ev_.reports[1].second)["SnapedObjInfo"][0]["Type"], 1);
    EXPECT_EQ(ev_.statuses.at(0), "success");
}

} // namespace
