// The parameter pages against the Python fake device, whose records are packed from
// the device's byte tables and whose log says what it served (with the answer the
// tables give) and what each write carried, record by record.
#include "ZVSDKWrapper.h"
#include "api/text_helpers.h"
#include "wait_until.h"
#include "wrapper_test_support.h"

#include "../../zvnet/tests/net_fake_device.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>

namespace {

using namespace std::chrono_literals;

// Passed as the user pointer of both login callbacks, so it has to stay alive until the device
// handle is destroyed. The mutex guards success, which is set in the callback and read by the
// waiting test.
struct login_wait {
    std::mutex m;
    std::condition_variable cv;
    bool success = false;
    // Without an alarm callback a device of type 6 never reports its login (seen in the login code).
    static void on_alarm(const char *, const char *, void *) {}
    static void on_status(const char *json, void *user) {
        // Other statuses and unreadable text are ignored, so a rejected login isn't told apart
        // from a silent one: both show up as wait() running out its 20 seconds.
        auto *self = static_cast<login_wait *>(user);
        Json::Value v;
        if (zvwrapper::parse_json_text(json, v) && v["status"] == "success") {
            std::lock_guard<std::mutex> l(self->m);
            self->success = true;
            self->cv.notify_all();
        }
    }
    bool wait() {
        // The flag is never reset, so a login reported before the test gets here still counts.
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l, [&] { return success; }, 20s);
    }
};

// Turns pairs of hex digits into raw bytes: "0aff" gives the two bytes 0x0A and 0xFF. An odd last
// digit is dropped, and a pair that doesn't start with a hex digit makes std::stoi throw.
std::string hex_bytes(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Unreadable text is recorded as a failure with the text itself, but the caller goes on with
// whatever v holds, because an ASSERT can't be used in a function that returns a value.
Json::Value parse(const std::string &text) {
    Json::Value v;
    EXPECT_TRUE(zvwrapper::parse_json_text(text.c_str(), v)) << text;
    return v;
}

// One fake device and a device handle logged in to it.
class page_device {
public:
    explicit page_device(std::vector<std::string> args, const std::string &tag) {
        // The tag goes into the directory name, so devices that live in the same test need
        // different tags to keep their logs apart.
        log_ = wrapper_test::temp_dir("params_" + tag) + "/device.log";
        std::vector<std::string> all{"--srp", "4", "--dev-type", "6", "--channels", "4", "--log", log_};
        // The test's own arguments come after the defaults, so a repeated option such as
        // "--channels" or "--dev-type" follows the default one and is meant to replace it.
        all.insert(all.end(), args.begin(), args.end());
        fake_ = std::make_unique<zvtest::FakeDevice>(all, "../../zvwrapper/tests/fake/param_device.py");
        dev_ = zv_create_device();
    }
    // The destructor body runs before the members are destroyed, so the handle goes while the fake
    // device and wait_, which the callbacks point at, still exist.
    ~page_device() { zv_destroy_device(dev_); }

    bool login() {
        // Without a running fake there is no port to connect to, so this fails at once instead of
        // waiting for the login to time out.
        if (!fake_->ok())
            return false;
        const std::string json = R"({"ip or id": "127.0.0.1", "port": )" + std::to_string(fake_->port()) +
                                 R"(, "user": "admin", "password": "secret", "protocol": "media"})";
        // A zero return isn't enough to count as logged in; the status callback must also report
        // success. A nonzero return skips the wait.
        return zv_device_login(dev_, json.c_str(), &login_wait::on_status, &login_wait::on_alarm, &wait_) ==
                   0 &&
               wait_.wait();
    }
    void *handle() const { return dev_; }

    // Sends one page query and returns the wrapper's code unchanged, so tests can tell ZV_NO_RIGHT
    // from ZV_FAIL. In the tests below type 1000 reads the current page, 1200 the default page,
    // and a small number such as 2 a single channel.
    int query(int message, int type, std::string &out) {
        std::vector<char> buf(1 << 20);
        const std::string req =
            R"({"message": )" + std::to_string(message) + R"(, "type": )" + std::to_string(type) + "}";
        const int rc = zv_query_param(dev_, req.c_str(), buf.data(), int(buf.size()));
        // On failure the caller's string is emptied, so an answer from an earlier query can't be
        // mistaken for this one.
        out = rc == 0 ? std::string(buf.data()) : std::string();
        return rc;
    }
    // Writes a page from JSON text. For most pages the wrapper starts from the records kept by an
    // earlier query on the same handle, so a test has to query first; pages 720, 521 and 828 are
    // also set without that.
    int set(int message, const std::string &data, int type = 2000) {
        const std::string req =
            R"({"message": )" + std::to_string(message) + R"(, "type": )" + std::to_string(type) + "}";
        return zv_set_param(dev_, req.c_str(), data.c_str());
    }

    // The page entries of the device's log, of that op (and page, when given).
    std::vector<Json::Value> entries(const std::string &op, int page = -1) const {
        std::vector<Json::Value> out;
        // The log is opened and read anew on each call, so lines added since the last call are
        // found. The result keeps file order: [0] is the oldest match and back() the latest. A log
        // that can't be opened gives an empty list.
        std::ifstream in(log_);
        std::string line;
        while (std::getline(in, line)) {
            Json::Value v;
            // Lines that don't parse are skipped instead of failing the test. A negative page
            // matches entries of that op for any page.
            if (zvwrapper::parse_json_text(line.c_str(), v) && v["task"] == "page" && v["op"] == op &&
                (page < 0 || v["page"].asInt() == page))
                out.push_back(v);
        }
        return out;
    }
    // Decodes the raw records of one log entry, in order, so that tests can check single byte
    // offsets. An entry without "records" gives an empty list.
    std::vector<std::string> records(const Json::Value &entry) const {
        std::vector<std::string> out;
        for (auto &h : entry["records"])
            out.push_back(hex_bytes(h.asString()));
        return out;
    }

private:
    std::string log_;
    std::unique_ptr<zvtest::FakeDevice> fake_;
    void *dev_ = nullptr;
    login_wait wait_;
};

// The library is initialised once for all tests here and shut down after the last. Each
// page_device is local to its test, so its handle is destroyed before the shutdown.
class WrapperParams : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK); }
    static void TearDownTestSuite() { EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK); }
};

// Bytes that differ between what the device served and what a set wrote back.
std::set<size_t> differing(const std::string &served, const std::string &written) {
    // Collects offsets counted from the start of the record: "abc" against "axc" gives {1}. A
    // length mismatch is reported as a failure, and only the common part is compared so that
    // neither string is read past its end.
    std::set<size_t> out;
    EXPECT_EQ(served.size(), written.size());
    for (size_t i = 0; i < std::min(served.size(), written.size()); ++i)
        if (served[i] != written[i])
            out.insert(i);
    return out;
}

// For each page the answer must equal what the fake computed from its own tables, and sending that
// same answer back must produce the served bytes again. The first check covers reading, the second
// writing.
TEST_F(WrapperParams, EveryPageAnswersWhatTheByteTablesGiveAndWritesItBackUnchanged) {
    page_device dev({}, "roundtrip");
    ASSERT_TRUE(dev.login());
    struct page_case {
        int message;
        int type; // the ZVNet type the device sees
        // Offsets that may differ after the round trip. A listed byte is allowed to change but
        // isn't required to.
        std::set<size_t> rewritten;
    };
    // Main and alarm streams read "AudioEncType" on a set but never answer it.
    const page_case cases[] = {{570, 570, {117}}, {571, 571, {}}, {572, 572, {}}, {518, 518, {}},
                               {808, 808, {}},    {516, 516, {}}, {723, 723, {}}, {573, 573, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        std::string answer;
        ASSERT_EQ(dev.query(c.message, 1000, answer), 0);
        ASSERT_EQ(answer.back(), '\n');
        ASSERT_EQ(answer.find(' '), std::string::npos) << "compact form";
        const auto served = dev.entries("serve", c.type);
        ASSERT_FALSE(served.empty());
        // Only the latest serve is compared, so earlier reads of the same page don't matter.
        EXPECT_EQ(parse(answer), served.back()["expect"]);
        ASSERT_EQ(dev.set(c.message, answer), 0);
        const auto writes = dev.entries("write", c.type);
        // Each type appears once in the table, so a count of one also shows that no other page's
        // set wrote to it.
        ASSERT_EQ(writes.size(), 1u);
        const auto before = dev.records(served.back());
        const auto after = dev.records(writes.back());
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i)
            for (size_t at : differing(before[i], after[i]))
                EXPECT_TRUE(c.rewritten.count(at)) << "record " << i << " byte " << at;
        // The answer's record count and lists.
        const Json::Value v = parse(answer);
        // Page 808 yields three entries per record, so four channels give 12; the other pages give
        // one entry per channel.
        EXPECT_EQ(v.size(), c.message == 808 ? 12u : 4u);
        if (c.type == 570) {
            for (const char *list :
                 {"BitrateRange", "FrameRateMin", "FrameRateMax", "ResolutionWidth", "ResolutionHight"})
                EXPECT_EQ(v[3][list].size(), 8u) << list;
        }
    }
}

TEST_F(WrapperParams, AlarmStreamIsAnsweredBesideTheMainStreamAndWrittenFirst) {
    // Three alarm records against four main ones leave channel 3 without a partner, which tests
    // the merge where the counts differ.
    page_device dev({"--page-records", "815=3"}, "alarm_stream");
    ASSERT_TRUE(dev.login());
    std::string answer;
    ASSERT_EQ(dev.query(815, 1000, answer), 0);
    const Json::Value v = parse(answer);
    const Json::Value alarm = dev.entries("serve", 815).back()["expect"];
    const Json::Value main = dev.entries("serve", 570).back()["expect"];
    ASSERT_EQ(v.size(), 4u);
    for (Json::ArrayIndex i = 0; i < 4; ++i) {
        // Works on a copy without the nested member: what remains must be exactly the main stream
        // record, so the merge may add nothing else.
        Json::Value top = v[i];
        top.removeMember("AlarmStream");
        EXPECT_EQ(top, main[i]);
        if (i < 3)
            EXPECT_EQ(v[i]["AlarmStream"], alarm[i]);
        else
            EXPECT_FALSE(v[i].isMember("AlarmStream")) << "no 815 record for channel 3";
    }
    Json::Value edit = v;
    // One edit per stream, in different records, so that a mix-up of page or channel would show.
    // The top-level value must reach page 570, where one byte turns 300 into 300 - 256 = 44; the
    // nested value must reach record 1 of page 815.
    edit[0]["Fps"] = 300;
    edit[1]["AlarmStream"]["Fps"] = 7;
    ASSERT_EQ(dev.set(815, zvwrapper::write_json(edit)), 0);
    const auto alarm_writes = dev.entries("write", 815);
    const auto main_writes = dev.entries("write", 570);
    ASSERT_EQ(alarm_writes.size(), 1u);
    ASSERT_EQ(main_writes.size(), 1u);
    EXPECT_LT(alarm_writes[0]["t"].asDouble(), main_writes[0]["t"].asDouble());
    EXPECT_EQ(main_writes[0]["fields"][0]["Fps"], 44) << "300 mod 256";
    EXPECT_EQ(alarm_writes[0]["fields"][1]["Fps"], 7);
    // The write carries the three records the device served, not one for each of the four entries
    // in the JSON.
    EXPECT_EQ(alarm_writes[0]["records"].size(), 3u);
}

TEST_F(WrapperParams, RefusedWritesOfTheAlarmStreamAnswerNoRight) {
    {
        // The fake answers the 815 write with 2, which the wrapper must report as ZV_NO_RIGHT. The
        // second block does the same to the 570 write, which is only reached once 815 has been
        // accepted.
        page_device dev({"--page-write-answer", "815=2"}, "alarm_refused");
        ASSERT_TRUE(dev.login());
        std::string answer;
        ASSERT_EQ(dev.query(815, 1000, answer), 0);
        EXPECT_EQ(dev.set(815, answer), ZV_NO_RIGHT);
        EXPECT_TRUE(dev.entries("write", 570).empty()) << "a refused 815 write stops before 570";
    }
    {
        page_device dev({"--page-write-answer", "570=2"}, "main_refused");
        ASSERT_TRUE(dev.login());
        std::string answer;
        ASSERT_EQ(dev.query(815, 1000, answer), 0);
        EXPECT_EQ(dev.set(815, answer), ZV_NO_RIGHT) << "a refused 570 write is no success";
        EXPECT_EQ(dev.entries("write", 570).size(), 1u);
    }
}

TEST_F(WrapperParams, RefusalsAndFailuresOfQueriesAndWrites) {
    // The list "516=2,0" is used up one answer per write: the first write gets 2 and returns
    // ZV_NO_RIGHT, the second gets 0 and returns ZV_FAIL.
    page_device dev({"--page-refuse", "571", "--page-refuse-default", "570", "--page-refuse-default", "573",
                     "--page-fail", "518", "--page-write-answer", "516=2,0"},
                    "refusals");
    ASSERT_TRUE(dev.login());
    std::string answer;
    EXPECT_EQ(dev.query(571, 1000, answer), ZV_NO_RIGHT);
    EXPECT_EQ(dev.query(570, 1200, answer), 0);
    EXPECT_EQ(answer, "[]\n") << "a refused default page delivers no records";
    EXPECT_EQ(dev.query(573, 1200, answer), ZV_NO_RIGHT)
        << "the OSD page maps the refusal on its default page";
    EXPECT_EQ(dev.query(518, 1000, answer), ZV_FAIL);
    // Only the default page of 570 is refused, so the current page must still be readable on the
    // same login after the failures above.
    EXPECT_EQ(dev.query(570, 1000, answer), 0);
    // This query has to succeed before the sets: with no kept records they would fail for that
    // reason, and the checks on refused answers and broken text would prove nothing.
    ASSERT_EQ(dev.query(516, 1000, answer), 0);
    EXPECT_EQ(dev.set(516, answer), ZV_NO_RIGHT);
    EXPECT_EQ(dev.set(516, answer), ZV_FAIL);
    EXPECT_EQ(dev.set(516, "null"), ZV_FAIL);
    EXPECT_EQ(dev.set(516, "[{"), ZV_FAIL);
    EXPECT_EQ(dev.entries("write", 516).size(), 2u) << "nothing sent for null or broken text";
    // Default pages go out with main 217 and are answered from the same records.
    ASSERT_EQ(dev.query(572, 1200, answer), 0);
    const auto served = dev.entries("serve", 572);
    ASSERT_FALSE(served.empty());
    EXPECT_TRUE(served.back()["default"].asBool());
    EXPECT_EQ(parse(answer), served.back()["expect"]);
}

TEST_F(WrapperParams, TwoDevicesThroughOnePageNeverMixRecords) {
    // Different channel counts make the origin of a record visible: a write from a must carry four
    // records, and two would mean it picked up those of b.
    page_device a({"--channels", "4"}, "mix_a");
    page_device b({"--channels", "2"}, "mix_b");
    page_device c({"--channels", "3"}, "mix_c");
    ASSERT_TRUE(a.login());
    ASSERT_TRUE(b.login());
    ASSERT_TRUE(c.login());
    std::string answer_a, answer_b;
    ASSERT_EQ(a.query(573, 1000, answer_a), 0);
    ASSERT_EQ(b.query(573, 1000, answer_b), 0);
    // A set on a, after b's query of the same page, writes a's own four records.
    ASSERT_EQ(a.set(573, answer_a), 0);
    const auto writes = a.entries("write", 573);
    ASSERT_EQ(writes.size(), 1u);
    // Compares the raw bytes with what a was served, so content that came from b would show up as
    // well as a wrong count.
    EXPECT_EQ(a.records(writes[0]), a.records(a.entries("serve", 573).back()));
    EXPECT_TRUE(b.entries("write", 573).empty());
    // c never queried the page: there is nothing of its own to write.
    EXPECT_EQ(c.set(573, answer_a), ZV_FAIL);
    EXPECT_TRUE(c.entries("write", 573).empty());
}

TEST_F(WrapperParams, MobileStreamUsesTheExtendedRecordWhenThePageControlAsks) {
    // With this page control the wrapper must use page 704 in place of 572 for both reading and
    // writing, while the caller keeps using message 572. The video format given here comes back as
    // TvSystem.
    page_device dev({"--page-control", "16", "--video-format", "2"}, "mobile_ex");
    ASSERT_TRUE(dev.login());
    std::string answer;
    // Asks for the default page on purpose; the log must still show a read of the current one.
    ASSERT_EQ(dev.query(572, 1200, answer), 0);
    const auto served = dev.entries("serve", 704);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_FALSE(served[0]["default"].asBool()) << "the extended record is read from the current page";
    EXPECT_TRUE(dev.entries("serve", 572).empty());
    Json::Value v = parse(answer);
    EXPECT_EQ(v, served[0]["expect"]);
    EXPECT_EQ(v[0]["TvSystem"], 2);
    EXPECT_EQ(v[1]["rect"]["x"], 11);
    EXPECT_EQ(v[0]["res_w"], 1920);
    // Edits two different records, one nested member and one plain, and looks for each in the
    // matching record of the write.
    v[1]["rect"]["w"] = 320;
    v[2]["areaSwitch"] = 1;
    ASSERT_EQ(dev.set(572, zvwrapper::write_json(v)), 0);
    const auto writes = dev.entries("write", 704);
    ASSERT_EQ(writes.size(), 1u);
    const auto written = dev.records(writes[0]);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0].size(), 160u);
    EXPECT_EQ(writes[0]["fields"][1]["rect"]["w"], 320);
    EXPECT_EQ(writes[0]["fields"][2]["areaSwitch"], 1);
    // An area member below zero is refused before anything is sent.
    v[0]["rect"]["x"] = -1;
    EXPECT_EQ(dev.set(572, zvwrapper::write_json(v)), ZV_FAIL);
    EXPECT_EQ(dev.entries("write", 704).size(), 1u);
}

TEST_F(WrapperParams, AlarmInputsFollowTheDeviceTypeAndItsAlarmOutputs) {
    {
        // The caller still uses message 518; for device type 4 both the read and the write must go
        // to page 531.
        page_device dev({"--dev-type", "4", "--alarm-out", "1"}, "alarm_io_4");
        ASSERT_TRUE(dev.login());
        std::string answer;
        ASSERT_EQ(dev.query(518, 1000, answer), 0);
        ASSERT_EQ(dev.entries("serve", 531).size(), 1u) << "device type 4 asks for type 531";
        Json::Value v = parse(answer);
        EXPECT_FALSE(v[0].isMember("AlarmOutManager"));
        EXPECT_EQ(v, dev.entries("serve", 531)[0]["expect"]);
        // With a single output the answer leaves this list out, so it is added by hand. Its first
        // element must still land in byte 20 of the record.
        v[0]["AlarmOutManager"] = Json::Value(Json::arrayValue);
        v[0]["AlarmOutManager"].append(9);
        // Sets up absent and null side by side: c2CloudNotify (byte 39) keeps the device's value
        // in both cases, while an absent Record (byte 36) is written as 0.
        v[1].removeMember("c2CloudNotify");
        v[2]["c2CloudNotify"] = Json::Value();
        v[3].removeMember("Record");
        // The largest unsigned 32-bit value, which would be lost if it passed through a signed
        // int.
        v[0]["RecordChannel"] = 4294967295u;
        ASSERT_EQ(dev.set(518, zvwrapper::write_json(v)), 0);
        const auto writes = dev.entries("write", 531);
        ASSERT_EQ(writes.size(), 1u);
        const auto served = dev.records(dev.entries("serve", 531)[0]);
        const auto written = dev.records(writes[0]);
        EXPECT_EQ(uint8_t(written[0][20]), 9) << "one output: byte 0 is still written";
        EXPECT_EQ(written[1][39], served[1][39]) << "absent c2CloudNotify keeps the device's byte";
        EXPECT_EQ(written[2][39], served[2][39]) << "null c2CloudNotify keeps it too";
        EXPECT_EQ(written[3][36], 0) << "other absent keys write 0";
        EXPECT_EQ(writes[0]["fields"][0]["RecordChannel"].asUInt(), 4294967295u);
    }
    {
        // More outputs than the field holds: 16 are shown and written.
        page_device dev({"--alarm-out", "20"}, "alarm_io_20");
        ASSERT_TRUE(dev.login());
        std::string answer;
        ASSERT_EQ(dev.query(518, 1000, answer), 0);
        Json::Value v = parse(answer);
        EXPECT_EQ(v[0]["AlarmOutManager"].size(), 16u);
        // Assigning past the end grows the array from 16 to 20 entries. Only the first 16 may be
        // written, to bytes 20 to 35, so byte 36 must keep its served value.
        for (Json::ArrayIndex k = 0; k < 20; ++k)
            v[0]["AlarmOutManager"][k] = 200;
        ASSERT_EQ(dev.set(518, zvwrapper::write_json(v)), 0);
        const auto served = dev.records(dev.entries("serve", 518)[0]);
        const auto written = dev.records(dev.entries("write", 518)[0]);
        for (size_t at = 20; at < 36; ++at)
            EXPECT_EQ(uint8_t(written[0][at]), 200);
        EXPECT_EQ(written[0][36], served[0][36]) << "nothing past the field";
    }
}

TEST_F(WrapperParams, NewAlarmInputsListBlocksRecordMajorAndNeedKeptRecords) {
    page_device dev({"--page-records", "808=2"}, "new_io");
    ASSERT_TRUE(dev.login());
    EXPECT_EQ(dev.set(808, "[]"), ZV_FAIL) << "no kept records";
    std::string answer;
    ASSERT_EQ(dev.query(808, 1000, answer), 0);
    Json::Value v = parse(answer);
    ASSERT_EQ(v.size(), 6u);
    // With N = 2 records, entry i belongs to block i / 2 and record i % 2: entry 3 is block 1 of
    // record 1, entry 4 is block 2 of record 0. Swapping the two would put the edits in the wrong
    // record.
    v[3]["LinkFlag"] = 77;           // block 1 of record 1
    v[4]["LinkagePtzMode"][255] = 5; // block 2 of record 0
    v.append(v[0]);                  // past 3N: no block to place it in
    ASSERT_EQ(dev.set(808, zvwrapper::write_json(v)), 0);
    const auto written = dev.records(dev.entries("write", 808)[0]);
    ASSERT_EQ(written.size(), 2u);
    // Block 1 starts one 152-byte step after offset 8, and the field is 5 bytes in: 8 + 152 + 5 =
    // 165. The next check works the same way with 256-byte rows: 2864 + 512 + 255 = 3631, the last
    // byte of the third row.
    EXPECT_EQ(uint8_t(written[1][8 + 152 + 5]), 77);
    EXPECT_EQ(uint8_t(written[0][2864 + 2 * 256 + 255]), 5);
    // The surplus seventh entry above was ignored, but a negative number fails the whole set, and
    // the write count stays at one.
    v[0]["Record"] = -1;
    EXPECT_EQ(dev.set(808, zvwrapper::write_json(v)), ZV_FAIL) << "negative where unsigned";
    EXPECT_EQ(dev.entries("write", 808).size(), 1u);
}

TEST_F(WrapperParams, MotionRegionFormFollowsTheKeptRowsAndSubPagesRefreshByMask) {
    // With these rows, record 0 is written in the rectangle form and record 1 in the block form.
    // The mask 6 has bits 1 and 2 set (2 + 4), and records of page 723 are cut to 300 bytes.
    page_device dev({"--mb-row", "201,22", "--page-sub-mask", "516=6", "--page-short", "723=300"}, "motion");
    ASSERT_TRUE(dev.login());
    std::string answer;
    EXPECT_EQ(dev.query(516, 2, answer), ZV_FAIL) << "no kept record 2 yet";
    ASSERT_EQ(dev.query(516, 1000, answer), 0);
    Json::Value v = parse(answer);
    // Stored in 16 bits, -1 becomes FF FF at bytes 76 and 77. Byte 72 must keep its served value,
    // which shows that the 99 set in BlockRegion wasn't used.
    v[0]["RectRegion"]["Rect"][0]["x"] = -1;
    v[0]["BlockRegion"][0] = 99; // record 0 is in the rectangle form: ignored
    Json::Value ten(Json::arrayValue);
    for (int k = 0; k < 10; ++k)
        ten.append(k + 1);
    v[1]["BlockRegion"] = ten; // record 1: block form, bytes 72-81 only
    // Belongs to the form that record 1 doesn't use. Bytes 82 to 271 are compared with the served
    // ones below, so neither this value nor padding after the ten block entries may reach them.
    v[1]["RectRegion"]["MotionNum"][0] = 42;
    // Forty values for a field of 32 bytes at offset 20: bytes 20 to 51 take the value, and byte
    // 52 must stay as served.
    Json::Value long_region(Json::arrayValue);
    for (int k = 0; k < 40; ++k)
        long_region.append(3);
    v[2]["RegionSetting"] = long_region;
    ASSERT_EQ(dev.set(516, zvwrapper::write_json(v)), 0);
    const auto served = dev.records(dev.entries("serve", 516)[0]);
    const auto written = dev.records(dev.entries("write", 516)[0]);
    EXPECT_EQ(uint8_t(written[0][76]), 0xFF);
    EXPECT_EQ(uint8_t(written[0][77]), 0xFF);
    EXPECT_EQ(written[0][72], served[0][72]);
    for (size_t k = 0; k < 10; ++k)
        EXPECT_EQ(written[1][72 + k], char(k + 1));
    EXPECT_EQ(written[1].substr(82, 190), served[1].substr(82, 190));
    EXPECT_EQ(written[2].substr(20, 32), std::string(32, '\3'));
    EXPECT_EQ(written[2][52], served[2][52]) << "nothing past the 32 region bytes";
    EXPECT_EQ(dev.entries("write", 516)[0]["fields"][0]["RectRegion"]["Rect"][0]["x"], -1);

    // Channel 2 alone; the reply carries bits 1 and 2, so records 1 and 2 take it.
    ASSERT_EQ(dev.query(516, 2, answer), 0);
    const Json::Value one = parse(answer);
    EXPECT_TRUE(one.isObject());
    EXPECT_EQ(one["ch"], 2);
    const auto sub = dev.entries("serve", 516).back();
    EXPECT_EQ(sub["channel"], 2);
    ASSERT_EQ(dev.query(516, 1000, answer), 0); // refills from the device's records
    // PIR records sent short read zero past what came.
    ASSERT_EQ(dev.query(723, 1000, answer), 0);
    const Json::Value pir = parse(answer);
    EXPECT_EQ(pir, dev.entries("serve", 723).back()["expect"]);
    // These members lie in the part the device didn't send, so they must read as 0 and not as
    // leftover memory.
    EXPECT_EQ(pir[0]["DetectArea"][7]["x"], 0);
    EXPECT_EQ(pir[0]["RecordChannel_EX"][7], 0);
}

TEST_F(WrapperParams, OsdTextsKeepTheirWidthAndModesShareAByte) {
    page_device dev({}, "osd");
    ASSERT_TRUE(dev.login());
    std::string answer;
    ASSERT_EQ(dev.query(573, 1000, answer), 0);
    Json::Value v = parse(answer);
    // All 40 bytes are text, so reading has to stop at the field width and can't rely on a
    // terminator.
    EXPECT_EQ(v[1]["ChnName"], std::string(40, 'N')) << "a full field without its zero";
    v[0]["ChnName"] = std::string(45, 'x');
    // TimeMode takes the low half of byte 58 and DateMode the high half. 18 is 0x12 and keeps only
    // its low nibble 2; with DateMode 3 the byte becomes 0x32.
    v[0]["TimeMode"] = 18;
    v[0]["DateMode"] = 3;
    // One key absent and one null: both must leave the device's bytes 70 and 71 alone, unlike the
    // absent DateMode further down, which is written as 0.
    v[0].removeMember("signalStrength");
    v[0]["ShowLiveFpsFlag"] = Json::Value();
    // Three rows of 64 bytes from offset 264. A shorter list clears the remaining rows, so the
    // eight rows from 264 + 192 = 456 must be all zero.
    v[1]["MulitRowOsdContent"] = Json::Value(Json::arrayValue);
    for (const char *row : {"a", "b", "c"})
        v[1]["MulitRowOsdContent"].append(row);
    v[1].removeMember("DateMode");
    v[2]["ChnName2"] = 5; // a number where a text belongs
    // A single value of the wrong type fails the whole set before anything is sent, although the
    // other edits are valid. The same document goes through once that value is corrected.
    EXPECT_EQ(dev.set(573, zvwrapper::write_json(v)), ZV_FAIL);
    EXPECT_TRUE(dev.entries("write", 573).empty());
    v[2]["ChnName2"] = "second";
    ASSERT_EQ(dev.set(573, zvwrapper::write_json(v)), 0);
    const auto served = dev.records(dev.entries("serve", 573)[0]);
    const auto written = dev.records(dev.entries("write", 573)[0]);
    EXPECT_EQ(written[0].substr(16, 40), std::string(40, 'x'));
    EXPECT_EQ(uint8_t(written[0][58]), 0x32);
    EXPECT_EQ(written[0][71], served[0][71]);
    EXPECT_EQ(written[0][70], served[0][70]);
    EXPECT_EQ(uint8_t(written[1][58]) >> 4, 0) << "an absent DateMode clears its nibble";
    EXPECT_EQ(written[1].substr(264, 64), std::string("a") + std::string(63, '\0'));
    EXPECT_EQ(written[1].substr(264 + 3 * 64, 8 * 64), std::string(8 * 64, '\0'));
    // The 40 characters come back.
    ASSERT_EQ(dev.query(573, 1000, answer), 0);
    // This value comes from a new query, so it shows that the cut name was stored by the device
    // and is read back at full width.
    EXPECT_EQ(parse(answer)[0]["ChnName"], std::string(40, 'x'));
}

} // namespace

namespace {

// The pages of the whole device and the device log, against the fake's byte tables.
TEST_F(WrapperParams, WizardDefaultsDropboxAndLogReachTheDevice) {
    // The masks include 18446744073709551615, which is 2^64 - 1: it survives only if it is handled
    // as an unsigned 64-bit integer all the way, not as a signed number or a double.
    const std::string wizard = R"({"Year": 2026, "Month": 12, "Day": 16, "Hour": 4, "Minute": 5, "Second": 6,
        "LanguageMask": 18446744073709551615, "AreaMask": 6, "selLanguage": 3, "selArea": 1, "TimeMode": 1,
        "TimeDisplayMode": 2, "DateMode": 2, "TimeZone": 21, "Frequency": 1, "NetworkTimeCheck": 1,
        "cityName": "Velmora"})";
    const std::string log_records = R"({"records": [{"main": 2, "channel": 5, "time": [2026, 3, 4, 5, 6, 7]},
        {"main": 1, "detail": "admin", "sub": 513}]})";
    page_device dev({"--wizard", wizard, "--log-records", log_records}, "device_pages");
    ASSERT_TRUE(dev.login());
    std::string answer;
    ASSERT_EQ(dev.query(720, 1000, answer), 0);
    auto served = dev.entries("serve", 720);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(parse(answer), served[0]["expect"]) << answer;
    EXPECT_EQ(parse(answer)["LanguageMask"].asUInt64(), 18446744073709551615ull);
    EXPECT_EQ(served[0]["request"], "") << "no request data";
    ASSERT_EQ(dev.query(720, 1200, answer), 0);
    EXPECT_TRUE(dev.entries("serve", 720).back()["default"].asBool());

    // The answer written back is the record the device holds.
    ASSERT_EQ(dev.set(720, answer), 0);
    auto writes = dev.entries("write", 720);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]["fields"], served[0]["expect"]);
    // Set without an earlier query and with only two flags given. The loop below expects 0 for the
    // flags that weren't named; "zero" is an entry of the log that must be true.
    ASSERT_EQ(dev.set(521, R"({"NetworkSet_flag": 1, "IntelligentSet_flag": 1})"), 0);
    writes = dev.entries("write", 521);
    ASSERT_EQ(writes.size(), 1u);
    for (const auto &key : writes[0]["fields"].getMemberNames())
        EXPECT_EQ(writes[0]["fields"][key].asInt(),
                  key == "NetworkSet_flag" || key == "IntelligentSet_flag" || key == "zero" ? 1 : 0)
            << key;
    // 300 characters for a field of 256 bytes: the text must be cut to its first 256, without an
    // error.
    const std::string token(300, 'k');
    ASSERT_EQ(dev.set(828, R"({"token": ")" + token + "\"}"), 0);
    writes = dev.entries("write", 828);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]["fields"]["token"], token.substr(0, 256));
    EXPECT_TRUE(writes[0]["fields"]["zero"].asBool());

    // The device log for a span and a kind.
    Json::Value req;
    // Built by hand because page_device::query sends no "data" member. The value of "data" is
    // itself JSON text held in a string, not a nested object.
    req["message"] = 160608;
    req["type"] = 900;
    req["data"] =
        R"({"year1": 2026, "month1": 1, "day1": 1, "year2": 2026, "month2": 12, "day2": 31, "MainType": 2})";
    std::vector<char> buf(1 << 16);
    ASSERT_EQ(zv_query_param(dev.handle(), zvwrapper::write_json(req).c_str(), buf.data(), int(buf.size())),
              0);
    const Json::Value log = parse(buf.data());
    // Both records come back although the second has main 1 and the request names MainType 2, so
    // the wrapper passes on what the device sends without filtering it.
    ASSERT_EQ(log["logArr"].size(), 2u) << buf.data();
    EXPECT_EQ(log["logArr"][0]["MainType"], 2);
    EXPECT_EQ(log["logArr"][0]["time"], "2026-03-04 05:06:07");
    EXPECT_EQ(log["logArr"][0]["LogInfo"]["ChnID"], 5);
    EXPECT_EQ(log["logArr"][1]["Operation"], 513);
    EXPECT_EQ(log["logArr"][1]["LogInfo"]["UserName"], "admin");
    // The detail text of the record fills both UserName and MaxSize.
    EXPECT_EQ(log["logArr"][1]["LogInfo"]["MaxSize"], "admin");
    req["data"] = R"({"MainType": 1003})"; // the fake answers result 3: a failure
    EXPECT_EQ(zv_query_param(dev.handle(), zvwrapper::write_json(req).c_str(), buf.data(), int(buf.size())),
              ZV_FAIL);
}

TEST_F(WrapperParams, WizardRefusedForLackOfRightsIsNoSuccess) {
    page_device dev({"--page-refuse", "720"}, "wizard_refused");
    ASSERT_TRUE(dev.login());
    std::string answer;
    EXPECT_EQ(dev.query(720, 1000, answer), ZV_NO_RIGHT);
    // The refused query left nothing to start from, yet the set is still sent: this page needs no
    // kept record, unlike 516 or 808. The ZV_NO_RIGHT therefore comes from the device's answer to
    // the write.
    EXPECT_EQ(dev.set(720, R"({"cityName": "x"})"), ZV_NO_RIGHT);
    EXPECT_EQ(dev.entries("write", 720).size(), 1u) << "the write reached the device";
}

} // namespace
