// The record searches against the Python fake ZV device on the media port: its month and
// day answers as JSON, each "index" beside the one tests/fake/record_ids.py computes from
// the device's items, the extended answer by "count" and by the device's new-detail bit,
// and its refusals; downloads of its recording; playback thumbnails, a camera upgrade, the
// configuration transfer, and the HTTP client against python3's http.server.
#include "ZVSDKWrapper.h"
#include "api/text_helpers.h"
#include "device/record_info_table.h"
#include "device/wrapper_device.h"
#include "playback_watch.h"
#include "wait_until.h"
#include "wrapper_test_support.h"

#include "../../recordfile/private_record_file.h"
#include "../../zvnet/tests/net_fake_device.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

using wrapper_test::wait_until;

// Gathers what the library's callbacks report during one operation. A pointer to it goes in as the
// user argument, so it has to stay alive until the operation's handle is stopped. The mutex lets a
// test poll the texts while callbacks are still adding to them.
struct answers {
    std::mutex m;
    std::vector<std::string> texts; // "null" for the end marker
    std::string last_status;
    // A null text is stored as the word "null". values() then parses it into a null Json::Value,
    // so a test recognises the end marker with isNull() at its place in the order of answers.
    static void on_answer(const char *json, void *user) {
        auto *a = static_cast<answers *>(user);
        std::lock_guard<std::mutex> l(a->m);
        a->texts.push_back(json ? json : "null");
    }
    // Statuses are appended, each with a semicolon after it, so a wait can search for "success;"
    // even when other statuses came before it, and a failed assertion can print the whole
    // sequence.
    static void on_status(const char *json, void *user) {
        auto *a = static_cast<answers *>(user);
        Json::Value v;
        Json::Reader().parse(json, v);
        std::lock_guard<std::mutex> l(a->m);
        a->last_status += v["status"].asString() + ";";
    }
    static void on_alarm(const char *, const char *, void *) {}
    // Waits until the newest text is the close report. The empty check comes first because back()
    // on an empty vector is undefined.
    bool closed() {
        return wait_until([&] {
            std::lock_guard<std::mutex> l(m);
            return !texts.empty() && texts.back().find("download close") != std::string::npos;
        });
    }
    bool ended(size_t texts) {
        // Both conditions must hold: enough texts have come, and the newest is the end marker or a
        // refusal. A search expected to give three files passes 4, the marker included, so a
        // marker that comes after fewer files does not satisfy the wait. The parameter hides the
        // member of the same name, hence this->.
        return wait_until([&] {
            std::lock_guard<std::mutex> l(m);
            return texts <= this->texts.size() && !this->texts.empty() &&
                   (this->texts.back() == "null" ||
                    this->texts.back().find("no authority") != std::string::npos);
        });
    }
    // Parses under the lock and returns a copy, so callers can walk the result without holding the
    // mutex.
    std::vector<Json::Value> values() {
        std::lock_guard<std::mutex> l(m);
        std::vector<Json::Value> out;
        for (auto &t : texts) {
            Json::Value v;
            Json::Reader().parse(t, v);
            out.push_back(v);
        }
        return out;
    }
};

// Base fixture: one library initialisation per suite, and one device handle and fake device per
// test. Logging in is left to the test, because the fake's arguments and protocol differ from one
// to the next.
class WrapperRecordSearch : public ::testing::Test {
protected:
    // A derived fixture that declares its own SetUpTestSuite hides this one and must call it by
    // name, or the library is never initialised for that suite.
    static void SetUpTestSuite() { ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK); }
    static void TearDownTestSuite() { EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK); }
    void SetUp() override { dev_ = zv_create_device(); }
    // The handle is destroyed here, while fake_ and login_ still exist. They go later, with the
    // fixture object, so the device never outlives its peer or the object its login callbacks
    // write to.
    void TearDown() override { zv_destroy_device(dev_); }

    void login(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--dev-type", "6", "--channels", "4"};
        // The extra options go after the defaults, so a test can add switches without repeating
        // the device type and channel count.
        args.insert(args.end(), extra.begin(), extra.end());
        connect(args, "fake/zv_fake_device.py",
                R"("user": "admin", "password": "secret", "protocol": "media")");
    }
    // Starts the fake and logs in to it with the rest of the login JSON.
    void connect(const std::vector<std::string> &args, const std::string &script, const std::string &rest) {
        {
            std::lock_guard<std::mutex> l(login_.m);
            login_.last_status.clear(); // so the wait is for this login's success
        }
        // The new fake is started before the assignment destroys the old one, so a test can
        // connect again on the same handle. Later calls take the port from the new process.
        fake_ = std::make_unique<zvtest::FakeDevice>(args, script);
        // A failed ASSERT returns from this helper, not from the test that called it.
        ASSERT_TRUE(fake_->ok());
        const std::string json =
            R"({"ip or id": "127.0.0.1", "port": )" + std::to_string(fake_->port()) + ", " + rest + "}";
        // A return of 0 does not yet mean logged in. The outcome arrives through on_status, which
        // is why the wait on "success;" follows.
        ASSERT_EQ(zv_device_login(dev_, json.c_str(), &answers::on_status, &answers::on_alarm, &login_), 0);
        ASSERT_TRUE(wait_until([&] {
            std::lock_guard<std::mutex> l(login_.m);
            return login_.last_status.find("success;") != std::string::npos;
        })) << login_.last_status;
    }
    // The identifiers record_ids.py gives the device's items of that channel and form.
    std::vector<uint32_t> expected_ids(int channel, int form, const std::string &which = "") {
        int status = -1;
        // The script queries the running fake on its port, so connect() must have succeeded
        // before. The tests here ask for form 28 beside plain answers and form 48 beside extended
        // ones.
        const std::string out = zvtest::run(
            zvtest::Python() + " '" + zvtest::TestDir() +
                "/../../zvwrapper/tests/fake/record_ids.py' 127.0.0.1 " + std::to_string(fake_->port()) +
                " " + std::to_string(channel) + " " + std::to_string(form) + " " + which,
            &status);
        EXPECT_EQ(status, 0) << out;
        std::istringstream in(out);
        std::vector<uint32_t> ids;
        // Reads numbers separated by white space and stops at the end or at the first thing that
        // is not a number. Callers therefore check the size or use at() before trusting an
        // element.
        for (uint32_t id; in >> id;)
            ids.push_back(id);
        return ids;
    }
    // The count includes the end marker: three files make 4.
    std::vector<Json::Value> day(const std::string &json, size_t texts) {
        return search(&zv_search_record_by_day, json, texts);
    }
    // The answers of one search until its end marker or refusal.
    template <class Start>
    std::vector<Json::Value> search(Start start, const std::string &json, size_t texts) {
        // The collector is local, so the search has to be stopped before this function returns.
        // Otherwise a late answer would write to a dead object.
        answers a;
        void *s = start(dev_, json.c_str(), &answers::on_answer, &a);
        // EXPECT with an early return, because the ASSERT macros need a function that returns
        // void.
        EXPECT_NE(s, nullptr);
        if (!s)
            return {};
        EXPECT_TRUE(a.ended(texts));
        EXPECT_EQ(zv_stop_search_record(s), 0);
        return a.values();
    }
    // The library's opaque handle. Tests that look into the record store cast it to
    // zvwrapper::wrapper_device.
    void *dev_ = nullptr;
    // A member and not a local, because the login callbacks keep its address for as long as the
    // device may report a status.
    answers login_;
    std::unique_ptr<zvtest::FakeDevice> fake_;
};

TEST_F(WrapperRecordSearch, MonthDaysThenDayFilesWithTheirIdentifiers) {
    login();
    answers m;
    void *s =
        zv_search_record_by_month(dev_, R"({"channel": "all", "time": "2026-12"})", &answers::on_answer, &m);
    ASSERT_NE(s, nullptr);
    // Three marked days and the end marker.
    ASSERT_TRUE(m.ended(4));
    EXPECT_EQ(zv_stop_search_record(s), 0);
    const auto days = m.values();
    ASSERT_EQ(days.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(days[size_t(i)]["day"].asInt(), i + 1);
    EXPECT_TRUE(days[3].isNull());

    // The range covers three days and the fake gives one file a day, so again three answers and
    // the marker.
    const auto files =
        day(R"({"channel": 2, "begin time": "2026-12-01 00:00:00", "end time": "2026-12-03 23:59:59"})", 4);
    const auto ids = expected_ids(2, 28);
    ASSERT_EQ(files.size(), 4u);
    ASSERT_EQ(ids.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(files[i]["index"].asUInt(), ids[i]);
        // Builds the expected span from the loop index: for i = 1 it is "2026-12-02 01:02:03 -
        // 2026-12-02 04:05:06".
        char time[64];
        std::snprintf(time, sizeof time, "2026-12-%02d 01:02:03 - 2026-12-%02d 04:05:06", int(i + 1),
                      int(i + 1));
        EXPECT_EQ(files[i]["time"].asString(), time);
        EXPECT_EQ(files[i]["type"].asUInt(), i + 1);
        EXPECT_EQ(files[i]["size"].asUInt(), 2 + i); // the fake's sizes count from the channel
        // The plain form carries no "record id"; its absence shows that the extended form was not
        // used when neither "count" nor the device's bit asked for it.
        EXPECT_FALSE(files[i].isMember("record id"));
    }
    EXPECT_TRUE(files[3].isNull());
    auto *d = static_cast<zvwrapper::wrapper_device *>(dev_);
    zvwrapper::found_record f;
    // The day search also leaves its files in the device's store, where channel and identifier
    // together find them again. The neighbouring number must miss, so the lookup is exact.
    EXPECT_TRUE(d->records().find_item(2, ids[1], f));
    EXPECT_EQ(f.channel, 2);
    EXPECT_FALSE(d->records().find_item(2, ids[1] + 1, f));
}

TEST_F(WrapperRecordSearch, ExtendedFilesByCountAndByTheDevicesNewDetailBit) {
    // Two ways to the same extended answer. The first round uses channel 3 and puts "count" in the
    // request; the second uses channel 1, leaves "count" out and relies on the bit the fake
    // reports at login.
    for (bool new_detail : {false, true}) {
        SCOPED_TRACE(new_detail);
        if (new_detail)
            login({"--control-bit2", "128"});
        else
            login();
        // A channel of its own each round: a store keeps the login it was made at.
        const int channel = new_detail ? 1 : 3;
        const std::string json =
            R"({"channel": )" + std::to_string(channel) + R"(, "begin time": "2026-12-01 00:00:00", )" +
            R"("end time": "2026-12-03 23:59:59")" + (new_detail ? "}" : R"(, "count": 1})");
        // Four texts are expected in both rounds, so a "count" of 1 does not limit the answer to
        // one file.
        const auto files = day(json, 4);
        const auto ids = expected_ids(channel, 48);
        ASSERT_EQ(files.size(), 4u);
        // The fake numbers its extended fields by position: the record ids are 100, 101, 102, the
        // disk event ids 200, 201, 202, and the flag alternates 0, 1, 0.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(files[i]["index"].asUInt(), ids.at(i));
            EXPECT_EQ(files[i]["record id"].asInt(), int(100 + i));
            EXPECT_EQ(files[i]["disk event id"].asInt(), int(200 + i));
            EXPECT_EQ(files[i]["dst flag"].asInt(), int(i % 2));
        }
        // Ends this round's session so that the next round can log in on the same handle to a fake
        // started with other options.
        zv_device_logout(dev_);
        login_.last_status.clear();
    }
}

// ZVNet's media path hands an empty list after the refusal, which ends the answer.
void expect_refusal(const std::vector<Json::Value> &texts) {
    // The lower bound has to be a fatal check, since the next lines index the first element.
    ASSERT_GE(texts.size(), 1u);
    ASSERT_LE(texts.size(), 2u);
    EXPECT_EQ(texts[0]["status"].asString(), "no authority");
    if (texts.size() == 2) {
        EXPECT_TRUE(texts[1].isNull()) << texts[1];
    }
}

TEST_F(WrapperRecordSearch, RefusalsSayNoAuthority) {
    login();
    // The fake refuses a search whose first word is 0xEE03: channel 60931, or that month mask.
    expect_refusal(day(
        R"({"channel": 60931, "begin time": "2026-12-01 00:00:00", "end time": "2026-12-01 23:59:59"})", 1));
    answers m;
    // The channel list becomes a bit mask: channels 0 and 1 give 0x0003, channels 9, 10 and 11
    // give 0x0E00, and 13, 14 and 15 give 0xE000. Together they make 0xEE03, the value the fake
    // refuses.
    void *s = zv_search_record_by_month(dev_, R"({"channel": "0 1 9 10 11 13 14 15", "time": "2026-12"})",
                                        &answers::on_answer, &m);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(m.ended(1));
    ASSERT_TRUE(testsupport::wait_threads_idle()); // an end marker that follows has come by then
    EXPECT_EQ(zv_stop_search_record(s), 0);
    expect_refusal(m.values());
}

// Downloads of a time range of a file the day search named, from the fake's recording of an
// ffmpeg clip, into MP4 and AVI files that ffprobe reads; a caller's veto of every frame.
class WrapperRecordDownload : public WrapperRecordSearch {
protected:
    // The clip is made once for the suite: 50 pictures at 25 a second, so two seconds, with a key
    // frame at least every 10 pictures and no B-frames. The fakes stream it as their recording.
    static void SetUpTestSuite() {
        WrapperRecordSearch::SetUpTestSuite();
        dir_ = wrapper_test::temp_dir("download");
        clip_ = dir_ + "/clip.h264";
        int status = -1;
        zvtest::run("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 50 -c:v libx264 "
                    "-preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p -x264-params aud=1 -f h264 '" +
                        clip_ + "'",
                    &status);
        ASSERT_EQ(status, 0);
    }
    // Logs in to a fake that serves the clip, runs a day search and returns the first file's
    // identifier, or 0 when nothing came. The search is needed even if the number were known,
    // because a download looks up its index among the files found before.
    uint32_t first_file(std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--clip", clip_, "--dl-tail", "0.5"});
        login(extra);
        const auto files = day(
            R"({"channel": 2, "begin time": "2026-12-01 00:00:00", "end time": "2026-12-01 23:59:59"})", 4);
        EXPECT_EQ(files.size(), 4u);
        return files.empty() ? 0 : files[0]["index"].asUInt();
    }
    // One second from the start of the fake's first file, which begins at 01:02:03. The file name
    // goes into the JSON unescaped, so it must hold no quote or backslash.
    std::string range(uint32_t id, const std::string &name) {
        return R"({"channel": 2, "index": )" + std::to_string(id) + R"(, "file name": ")" + name +
               R"(", "begin time": "2026-12-01 01:02:03", "end time": "2026-12-01 01:02:04"})";
    }
    // Counts the pictures by decoding them, not by trusting the container's header. Gives -1 when
    // ffprobe fails, for instance on a missing file, and 0 when it prints no number.
    static int video_frames(const std::string &file) {
        int status = -1;
        const std::string out =
            zvtest::run("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                        "stream=nb_read_frames -of csv=p=0 '" +
                            file + "'",
                        &status);
        return status == 0 ? std::atoi(out.c_str()) : -1;
    }
    // Shared by the tests of a suite and set in SetUpTestSuite. WrapperHttpRecordSearch inherits
    // both that function and these fields, so its suite makes the directory and clip again.
    static inline std::string dir_, clip_;
};

TEST_F(WrapperRecordDownload, ARangeIntoMp4AviAndThePrivateFormWithProgressToTheClose) {
    const uint32_t id = first_file();
    for (const char *ext : {".mp4", ".avi"}) {
        SCOPED_TRACE(ext);
        const std::string name = dir_ + "/range" + ext;
        answers st;
        void *d = zv_start_download_by_time(dev_, range(id, name).c_str(), &answers::on_answer, &st);
        ASSERT_NE(d, nullptr);
        // The close report is awaited before the stop, so the download runs to its own end and is
        // not cut short. The file is probed only after the stop.
        ASSERT_TRUE(st.closed());
        EXPECT_EQ(zv_stop_download(d), 0);
        const auto v = st.values();
        EXPECT_EQ(v.front()["status"].asString(), "download percent");
        EXPECT_EQ(v.back()["status"].asString(), "download close");
        // The range and ZVNet's tail past it: a few seconds of 25 pictures each.
        EXPECT_GE(video_frames(name), 25);
    }
    // The private form, read back frame by frame.
    const std::string name = dir_ + "/range.bin";
    answers st;
    void *d = zv_start_download_by_time(dev_, range(id, name).c_str(), &answers::on_answer, &st);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(st.closed());
    EXPECT_EQ(zv_stop_download(d), 0);
    CZVPrivateRecordFile f;
    ASSERT_EQ(f.Open(name.c_str(), 1, nullptr, false, nullptr, false), 0);
    std::vector<uint8_t> buf(recordfile::kMaxFrameSize);
    int pictures = 0, keys = 0;
    // The bound keeps the loop finite should ReadFrame go on succeeding; normally its first
    // nonzero result ends it.
    for (int i = 0; i < 10000; ++i) {
        uint32_t size = uint32_t(buf.size());
        if (f.ReadFrame(buf.data(), size) != 0)
            break;
        // The fifth byte of a frame gives its kind. An 'I' counts both as a picture and as a key
        // frame, a 'P' only as a picture, and frames of another kind are passed over.
        pictures += buf[4] == 'I' || buf[4] == 'P';
        keys += buf[4] == 'I';
    }
    f.Close();
    EXPECT_GE(pictures, 25);
    EXPECT_GE(keys, 1);

    // A download by file needs an index that a search has reported. Index 1 is expected to match
    // none, so the start itself fails with null and there is no handle to stop.
    answers none;
    EXPECT_EQ(zv_start_download_by_file(dev_, R"({"channel": 2, "index": 1, "file name": "/tmp/x.mp4"})",
                                        &answers::on_answer, &none),
              nullptr);
}

TEST_F(WrapperRecordDownload, AFrameVetoWritesNoPictures) {
    const uint32_t id = first_file();
    const std::string name = dir_ + "/vetoed.mp4";
    const std::string json = range(id, name);
    // Static, so that the callback below can reach it without a capture; a lambda with captures
    // would not convert to the plain function pointer the parameter block takes.
    static std::atomic<int> seen{0};
    zv_download_start_param b{};
    b.device = dev_;
    // The block only borrows the text, so the string is a named local that lives on past the call.
    b.json = json.c_str();
    answers st;
    b.status_cb = &answers::on_answer;
    // Counts the frame and returns 0, the value that keeps it out of the file.
    b.frame_cb = [](const void *, int, void *) -> int64_t { return ++seen, 0; };
    b.user = &st;
    void *d = zv_start_download_by_time_v1(&b);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(st.closed());
    EXPECT_EQ(zv_stop_download(d), 0);
    // Shows that frames did reach the callback, so the lack of pictures checked next comes from
    // the veto and not from a download that delivered nothing.
    EXPECT_GT(seen.load(), 25);
    EXPECT_LE(video_frames(name), 0) << "no file, or one without pictures";
}

TEST_F(WrapperRecordDownload, MaxSingleFileSizeSplitsTheOutput) {
    // Pictures padded to about 120 kB each: a second of them fills several 1-MiB files.
    const uint32_t id = first_file({"--dl-pad", "120000"});
    // A directory of its own, so that the listing below meets no files but this download's parts.
    const std::string sub = dir_ + "/split";
    std::filesystem::create_directories(sub);
    std::string json = range(id, sub + "/part.mp4");
    // Puts the option in front of the closing brace, which is the last character of the text
    // range() builds. With the limit at 1, 25 pictures of 120,000 bytes make 3,000,000 bytes,
    // almost three files' worth.
    json.insert(json.size() - 1, R"(, "max single file size": 1)");
    answers st;
    void *d = zv_start_download_by_time(dev_, json.c_str(), &answers::on_answer, &st);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(st.closed());
    EXPECT_EQ(zv_stop_download(d), 0);
    int files = 0, pictures = 0;
    for (const auto &e : std::filesystem::directory_iterator(sub)) {
        ++files;
        // A part that ffprobe cannot read gives -1, which must not lower the sum.
        pictures += std::max(0, video_frames(e.path().string()));
    }
    EXPECT_GE(files, 2); // ZVNet starts the next file at a key frame
    EXPECT_GE(pictures, 25);
}

TEST_F(WrapperRecordDownload, AFileByIndexIntoMp4) {
    // Record type 0xEE10 makes the fake's files two seconds long.
    login({"--clip", clip_});
    // 60944 is 0xEE10. With it the first file runs from 01:02:03 to 01:02:05, short enough to
    // download whole.
    const auto files = day(R"({"channel": 2, "record type": 60944, "begin time": "2026-12-01 00:00:00", )"
                           R"("end time": "2026-12-01 23:59:59"})",
                           4);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0]["time"].asString(), "2026-12-01 01:02:03 - 2026-12-01 01:02:05");
    const std::string name = dir_ + "/file.mp4";
    const std::string json =
        R"({"channel": 2, "index": )" + files[0]["index"].asString() + R"(, "file name": ")" + name + R"("})";
    answers st;
    void *d = zv_start_download_by_file(dev_, json.c_str(), &answers::on_answer, &st);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(st.closed());
    EXPECT_EQ(zv_stop_download(d), 0);
    bool ok = false;
    // "download ok" is looked for among all the reports, because the last one is the close.
    for (auto &v : st.values())
        ok = ok || v["status"].asString() == "download ok";
    EXPECT_TRUE(ok);
    EXPECT_GE(video_frames(name), 25); // two seconds of 25 pictures
}

// Playback thumbnails of the fake's record files (pictures made by ffmpeg), their deletion,
// a camera upgrade through the recorder, and the configuration import and export.
std::string file_bytes(const std::string &path) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<Json::Value> device_log(const std::string &path, const std::string &task) {
    // The fake writes one JSON object a line. Lines that do not parse and entries of other tasks
    // are skipped.
    std::vector<Json::Value> out;
    std::istringstream lines(file_bytes(path));
    for (std::string line; std::getline(lines, line);) {
        Json::Value v;
        if (Json::Reader().parse(line, v) && v["task"].asString() == task)
            out.push_back(v);
    }
    return out;
}

std::string sha1_of(const std::string &path) {
    int status = -1;
    const std::string out = zvtest::run("sha1sum '" + path + "'", &status);
    // sha1sum prints the digest before the file name, and a SHA-1 digest is 40 hexadecimal digits.
    // On failure the result is empty.
    return status == 0 ? out.substr(0, 40) : std::string();
}

class WrapperTransfers : public WrapperRecordSearch {
protected:
    static void SetUpTestSuite() {
        WrapperRecordSearch::SetUpTestSuite();
        dir_ = wrapper_test::temp_dir("transfers");
        png_ = dir_ + "/picture.png";
        int status = -1;
        zvtest::run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48 -frames:v 1 '" + png_ + "'", &status);
        ASSERT_EQ(status, 0);
    }
    void login_logged(std::vector<std::string> extra = {}) {
        // Each login gets a log of its own. The directory is shared by the whole suite and the
        // counter is static, so no test reads entries that an earlier login left behind.
        log_ = dir_ + "/device" + std::to_string(++logs_) + ".log";
        extra.insert(extra.end(), {"--png", png_, "--log", log_});
        login(extra);
    }
    // The answers up to the picture task's end.
    std::vector<Json::Value> thumbnails(void *s, answers &a) {
        // Waits for the end marker but leaves the handle open, because the test by day still
        // deletes pictures through it.
        EXPECT_NE(s, nullptr);
        EXPECT_TRUE(wait_until([&] {
            std::lock_guard<std::mutex> l(a.m);
            return !a.texts.empty() && a.texts.back() == "null";
        }));
        return a.values();
    }
    static inline std::string dir_, png_;
    std::string log_;
    static inline int logs_ = 0;
};

TEST_F(WrapperTransfers, ThumbnailsByDaySavedAndDeleted) {
    login_logged();
    const std::string pics = dir_ + "/by_day/a/b"; // made by ZVNet, parents too
    answers a;
    void *s = zv_start_playback_thumbnails(dev_,
                                           (R"({"channel": 2, "begin time": "2026-12-01 00:00:00",
        "end time": "2026-12-03 23:59:59", "picture type": "png", "reverse callback": true, "file directory": ")" +
                                            pics + "\"}")
                                               .c_str(),
                                           &answers::on_answer, &a);
    const auto v = thumbnails(s, a);
    // Five answers: the list of files, one answer for each of the three pictures, and the end
    // marker.
    ASSERT_EQ(v.size(), 5u);
    const Json::Value &day = v[0]["detail info"];
    ASSERT_EQ(day.size(), 3u);
    // Links the list to the later answers by recording time, so the checks do not depend on the
    // order in which the pictures arrive.
    std::map<std::string, int> index_of_time;
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        // The types run 3, 2, 1 because the request asks for the reverse order, while the indexes
        // still rise by one from entry to entry.
        EXPECT_EQ(day[i]["type"].asUInt(), 3 - i) << "the device's order reversed";
        if (i) {
            EXPECT_EQ(day[i]["index"].asInt(), day[i - 1]["index"].asInt() + 1);
        }
        index_of_time[day[i]["time"].asString()] = day[i]["index"].asInt();
    }
    const std::string picture = file_bytes(png_);
    for (size_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i]["callback type"], "thumbnail search");
        const Json::Value &e = v[i]["detail info"][0];
        EXPECT_EQ(e["index"].asInt(), index_of_time.at(e["time"].asString()));
        const std::string name = v[i]["file name"].asString();
        // rfind with position 0 tests for a prefix: the picture must lie in the requested
        // directory.
        EXPECT_EQ(name.rfind(pics + "/", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".png");
        EXPECT_EQ(file_bytes(name), picture);
    }
    // Every reported file deleted; the fake refuses the one of an even record type.
    const std::string del = "{\"index\": [" + day[0]["index"].asString() + ", " + day[1]["index"].asString() +
                            ", " + day[2]["index"].asString() + ", 999]}";
    ASSERT_EQ(zv_delete_playback_thumbnails(s, del.c_str()), 0);
    // The deletion's answer comes through the same callback after the end marker, as the sixth
    // text.
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> l(a.m);
        return a.texts.size() == 6;
    }));
    const Json::Value answer = a.values()[5];
    EXPECT_EQ(answer["callback type"], "thumbnail delete");
    ASSERT_EQ(answer["detail info"].size(), 3u);
    for (const Json::Value &e : answer["detail info"]) {
        // Types 1 and 3 are odd and succeed; type 2 is even and is refused.
        EXPECT_EQ(e["status"].asString(), e["type"].asUInt() % 2 ? "success" : "fail") << e;
        EXPECT_EQ(e["index"].asInt(), index_of_time.at(e["time"].asString()));
    }
    EXPECT_EQ(zv_stop_playback_thumbnails(s), 0);
}

TEST_F(WrapperTransfers, ThumbnailsByTheIdentifiersOfADaySearch) {
    login_logged();
    const auto files = day(R"({"channel": 3, "count": 1, "begin time": "2026-12-01 00:00:00", )"
                           R"("end time": "2026-12-03 23:59:59"})",
                           4);
    ASSERT_EQ(files.size(), 4u);
    // Asks for the third and first files and leaves out the second, so the test also shows that
    // the selection is respected.
    const std::string json = "{\"channel\": 3, \"index\": [" + files[2]["index"].asString() + ", " +
                             files[0]["index"].asString() + "], \"file directory\": \"" + dir_ +
                             "/by_index\"}";
    answers a;
    const auto v =
        thumbnails(zv_start_playback_thumbnails_index(dev_, json.c_str(), &answers::on_answer, &a), a);
    // Two pictures and the end marker; unlike the request by day, no list comes first.
    ASSERT_EQ(v.size(), 3u);
    std::set<uint32_t> got;
    for (size_t i = 0; i < 2; ++i) {
        got.insert(v[i]["detail info"][0]["index"].asUInt());
        // The fake answers a begin hour of 1 with a PNG, whatever was asked.
        EXPECT_EQ(file_bytes(v[i]["file name"].asString()), file_bytes(png_));
    }
    EXPECT_EQ(got, (std::set<uint32_t>{files[0]["index"].asUInt(), files[2]["index"].asUInt()}));
    const auto asked = device_log(log_, "thumbnail");
    ASSERT_FALSE(asked.empty());
    // Both files travel in one request to the device, not in one request each.
    EXPECT_EQ(asked[0]["count"].asInt(), 2);
    // An index that no search reported and an empty list are both turned down at the start, with a
    // null handle.
    for (auto *s : {zv_start_playback_thumbnails_index(dev_, R"({"channel": 3, "index": [7]})",
                                                       &answers::on_answer, &a),
                    zv_start_playback_thumbnails_index(dev_, R"({"channel": 3, "index": []})",
                                                       &answers::on_answer, &a)})
        EXPECT_EQ(s, nullptr);
}

// The status reports of an upgrade, until one of them has that status the given times.
std::vector<Json::Value> upgrade_reports(void *device, const std::string &json, const char *until,
                                         int times) {
    struct reports {
        std::mutex m;
        std::vector<Json::Value> v;
    } r;
    void *s = zv_start_upgrade(
        device, json.c_str(),
        [](const char *text, int, void *user) {
            auto *r = static_cast<reports *>(user);
            Json::Value v;
            Json::Reader().parse(text, v);
            std::lock_guard<std::mutex> l(r->m);
            r->v.push_back(v);
        },
        &r);
    EXPECT_NE(s, nullptr);
    if (!s)
        return {};
    EXPECT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> l(r.m);
        // Waits for an exact number of matching reports, because an upgrade of several cameras
        // reports success once for each of them.
        return std::count_if(r.v.begin(), r.v.end(), [&](auto &v) { return v["status"] == until; }) == times;
    }));
    EXPECT_EQ(zv_stop_upgrade(s), 0);
    // Read without the lock, which relies on no report arriving once zv_stop_upgrade has returned.
    return r.v;
}

TEST_F(WrapperTransfers, CameraUpgradeThroughTheRecorder) {
    login_logged();
    const std::string fw = dir_ + "/camera.bin";
    {
        std::ofstream out(fw, std::ios::binary);
        // The added i / 251 keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte
        // 256 is 1793 mod 256, which is 1. Swapped blocks would therefore change the checksum
        // compared below.
        for (int i = 0; i < 30000; ++i)
            out.put(char(i * 7 + i / 251));
    }
    // Two success reports are awaited, one each for channels 0 and 33.
    const auto reports =
        upgrade_reports(dev_, R"({"file type": "zv ipc", "channel": "0 33", "file name": ")" + fw + "\"}",
                        "ipc upgrade success", 2);
    std::set<int> in_progress;
    bool hundred = false;
    for (const Json::Value &v : reports) {
        if (v["status"] == "percent")
            hundred = hundred || v["percent"].asInt() == 100;
        if (v["status"] == "ipc upgrade percent") {
            EXPECT_EQ(v["percent"].asInt(), 50);
            in_progress.insert(v["channel"].asInt());
        }
    }
    EXPECT_TRUE(hundred);
    EXPECT_EQ(in_progress, (std::set<int>{0, 33}));
    bool received = false;
    for (const Json::Value &e : device_log(log_, "upgrade"))
        if (e.isMember("received")) {
            received = true;
            EXPECT_EQ(e["received"].asInt(), 30000);
            EXPECT_EQ(e["data_sha"].asString(), sha1_of(fw));
        }
    EXPECT_TRUE(received);
}

TEST_F(WrapperTransfers, DeviceImageUpgradeEndsWithUpgradeOk) {
    login_logged();
    const std::string fw = dir_ + "/device.img";
    int status = -1;
    // The script writes the image and prints a checksum, which is kept to compare with the one in
    // the fake's log. The image holds a section of 40,000 bytes, and that is the amount the device
    // must receive.
    const std::string sha = zvtest::run(zvtest::Python() + " '" + zvtest::TestDir() +
                                            "/fake/firmware_image.py' '" + fw + "' --sections 40000:0",
                                        &status);
    ASSERT_EQ(status, 0) << sha;
    const auto reports =
        upgrade_reports(dev_, R"({"file type": "normal", "file name": ")" + fw + "\"}", "upgrade ok", 1);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back()["status"], "upgrade ok");
    // The sending's percents up to 100, then the device's flashing: its start, then its percents.
    int sent = -1, flashed = -1;
    // Sending and flashing both report under the status "percent". The first "write flash
    // progress" marks the change, so later percents go to flashed and earlier ones to sent. Each
    // variable keeps its last value, which must be 100.
    bool flashing = false;
    for (const Json::Value &v : reports) {
        flashing = flashing || v["status"] == "write flash progress";
        if (v["status"] == "percent")
            (flashing ? flashed : sent) = v["percent"].asInt();
    }
    EXPECT_TRUE(flashing);
    EXPECT_EQ(sent, 100);
    EXPECT_EQ(flashed, 100);
    bool received = false;
    for (const Json::Value &e : device_log(log_, "upgrade"))
        if (e.isMember("received")) {
            received = true;
            EXPECT_EQ(e["received"].asInt(), 40000);
            EXPECT_EQ(e["data_sha"].asString(), sha.substr(0, 40)) << "what arrived is the image's section";
        }
    EXPECT_TRUE(received);
}

TEST_F(WrapperTransfers, ConfigurationExportAndImport) {
    login_logged({"--backup-size", "70000"});
    std::string got;
    zv_remote_export_param e{dev_,
                             [](const void *d, int n, void *user) {
                                 static_cast<std::string *>(user)->append(static_cast<const char *>(d),
                                                                          size_t(n));
                             },
                             &got};
    ASSERT_EQ(zv_remote_export(&e), 0);
    // What the device sends: its own backup bytes, from the fake's table.
    const std::string expected = dir_ + "/backup.bin";
    int status = -1;
    zvtest::run(zvtest::Python() + " -c \"import sys; sys.path.insert(0, '" + zvtest::TestDir() +
                    "/fake'); import job_tasks; open('" + expected +
                    "', 'wb').write(job_tasks.backup_bytes(70000))\"",
                &status);
    ASSERT_EQ(status, 0);
    // Compared without a wait, since the export call returns only after the data has been handed
    // over.
    EXPECT_EQ(got, file_bytes(expected));

    const std::string sent = got.substr(0, 5000);
    // The block points into sent, and the same block is used again after both later logins, so
    // sent must stay alive and unchanged to the end of the test.
    zv_remote_import_param p{dev_, sent.data(), int32_t(sent.size()), {}};
    ASSERT_EQ(zv_remote_import(&p), 0);
    const std::string sent_file = dir_ + "/import.bin";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // sha1sum reads it.
    std::ofstream(sent_file, std::ios::binary) << sent;
    bool data = false;
    // An import leaves more than one kind of log entry; the size and checksum are in those whose
    // "data" is true.
    for (const Json::Value &v : device_log(log_, "import"))
        if (v["data"].asBool()) {
            data = true;
            EXPECT_EQ(v["n"].asInt(), 5000);
            EXPECT_EQ(v["sha1"].asString(), sha1_of(sent_file));
        }
    EXPECT_TRUE(data);
    zv_device_logout(dev_);

    // Refused for lack of rights, refused otherwise, and no answer to an export.
    login_logged({"--refuse", "414:50", "--refuse", "415:50"});
    EXPECT_EQ(zv_remote_import(&p), ZV_NO_RIGHT);
    // Emptied first, so that the check below shows the refused export handed over no bytes.
    got.clear();
    EXPECT_EQ(zv_remote_export(&e), ZV_NO_RIGHT);
    EXPECT_TRUE(got.empty());
    zv_device_logout(dev_);
    // Another failure result from the device must come back as the general ZV_FAIL, distinct from
    // the missing right above.
    login_logged({"--import-result", "3"});
    EXPECT_EQ(zv_remote_import(&p), ZV_FAIL);
}

// The HTTP client against python3's http.server on loopback.
TEST(WrapperHttpClient, GetAndPostThroughHttpServer) {
    // A plain test without the fixture, so it initialises and releases the library itself. The
    // inner block ends the server before the release.
    ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK);
    {
        // The helper that runs the fake devices serves any script that listens on a port; the path
        // is relative to its own test directory.
        zvtest::FakeDevice server({"127.0.0.1"}, "../../zvwrapper/tests/fake/http_echo.py");
        ASSERT_TRUE(server.ok());
        const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
        // The third case pins down that the method's case matters: "GET" in capitals is sent as a
        // POST, as is a request that names no method. The 404 case leaves method and body blank,
        // because the loop stops at the code.
        struct Case {
            std::string json, method, body;
            int code;
        } cases[] = {
            {R"({"http_method": "get", "url": ")" + base + "/a?x=1\"}", "GET", "", 200},
            {R"({"url": ")" + base + R"(/b", "post_data": "{\"k\": 2}"})", "POST", "{\"k\": 2}", 200},
            {R"({"http_method": "GET", "url": ")" + base + "/c\"}", "POST", "", 200},
            {R"({"http_method": "get", "url": ")" + base + "/missing\"}", "", "", 404},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.json);
            answers a;
            zv_http_client_start_param p{c.json.c_str(), &answers::on_answer, &a};
            void *s = zv_start_http_client(&p);
            ASSERT_NE(s, nullptr);
            // One answer completes a request and no end marker is awaited, so any text ends the
            // wait.
            ASSERT_TRUE(wait_until([&] {
                std::lock_guard<std::mutex> l(a.m);
                return !a.texts.empty();
            }));
            EXPECT_EQ(zv_stop_http_client(s), 0);
            const Json::Value result = a.values().at(0);
            EXPECT_EQ(result["http_code"].asInt(), c.code) << result;
            if (c.code != 200)
                continue;
            EXPECT_EQ(result["status"], "success");
            Json::Value echo;
            // "http_body" is a string that itself holds JSON, the server's echo of the request, so
            // it is parsed a second time.
            ASSERT_TRUE(Json::Reader().parse(result["http_body"].asString(), echo));
            EXPECT_EQ(echo["method"], c.method);
            EXPECT_EQ(echo["body"], c.body);
        }
        // A malformed address fails at the start. No callback is expected, which is why the user
        // pointer can be null.
        zv_http_client_start_param bad{R"({"url": "not a url at all"})", &answers::on_answer, nullptr};
        EXPECT_EQ(zv_start_http_client(&bad), nullptr);
    }
    EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK);
}

// The HTTP-API road: the month and day searches of a device that speaks the HTTP API
// (python3's http.server), their answers, identifiers and refusals.
class WrapperHttpRecordSearch : public WrapperRecordDownload {
protected:
    void login_http() {
        connect({}, "fake/recsearch_http_device.py",
                R"("user": "admin", "password": "pw", "real_protocol": "http")");
    }
};

TEST_F(WrapperHttpRecordSearch, MonthDayAndRefusalOverTheHttpApi) {
    login_http();
    // The device's month answer marks days 2 and 3.
    const auto days = search(&zv_search_record_by_month, R"({"channel": "1", "time": "2026-12"})", 3);
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0]["day"].asInt(), 2);
    EXPECT_EQ(days[1]["day"].asInt(), 3);
    EXPECT_TRUE(days[2].isNull());

    // Its day answer: two recordings, extended, each "index" beside record_ids.py's.
    const auto files =
        day(R"({"channel": 1, "begin time": "2026-12-05 00:00:00", "end time": "2026-12-05 23:59:59"})", 3);
    const auto ids = expected_ids(1, 48, "http");
    ASSERT_EQ(files.size(), 3u);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(files[0]["time"], "2026-12-05 01:02:03 - 2026-12-05 01:12:13");
    // The second recording runs past midnight and past the end of the search, yet it is reported
    // with its full span.
    EXPECT_EQ(files[1]["time"], "2026-12-05 10:20:30 - 2026-12-06 00:00:01");
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(files[i]["index"].asUInt(), ids[i]);
        EXPECT_EQ(files[i]["record id"].asInt(), int(77 + i));
        EXPECT_EQ(files[i]["dst flag"].asInt(), i == 0 ? 1 : 0);
    }
    EXPECT_TRUE(files[2].isNull());
    zvwrapper::found_record_ex f;
    // Answers from the HTTP road are kept in the extended store, so the lookup is the extended
    // one.
    EXPECT_TRUE(static_cast<zvwrapper::wrapper_device *>(dev_)->records().find_item_ex(1, ids[1], f));

    // Record type 90: the device's "no_permission".
    const auto refused = day(R"({"channel": 1, "record type": 90, "begin time": "2026-12-05 00:00:00", )"
                             R"("end time": "2026-12-05 23:59:59"})",
                             1);
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused[0]["status"], "no authority");
}

// A file of the HTTP-API device's day answer downloaded over its JSON stream port into MP4.
TEST_F(WrapperHttpRecordSearch, DownloadOfAFileOverTheHttpApi) {
    const std::string log = dir_ + "/http_stream.log";
    connect({"--log", log, "--clip", clip_, "--frames", "25", "--end", "7"},
            "../../zvwrapper/tests/fake/http_record_device.py",
            R"("user": "admin", "password": "pw", "real_protocol": "http")");
    // The search has to come first here too, as it supplies the index and fills the store the
    // download looks it up in.
    const auto files =
        day(R"({"channel": 1, "begin time": "2026-12-05 00:00:00", "end time": "2026-12-05 23:59:59"})", 3);
    ASSERT_EQ(files.size(), 3u);
    const std::string name = dir_ + "/http_file.mp4";
    const std::string json =
        R"({"channel": 1, "index": )" + files[0]["index"].asString() + R"(, "file name": ")" + name + R"("})";
    answers st;
    void *d = zv_start_download_by_file(dev_, json.c_str(), &answers::on_answer, &st);
    ASSERT_NE(d, nullptr);
    // On a timeout the fake's own log is printed, to show how far the stream got.
    ASSERT_TRUE(st.closed()) << file_bytes(log);
    EXPECT_EQ(zv_stop_download(d), 0);
    bool ok = false;
    for (auto &v : st.values())
        ok = ok || v["status"].asString() == "download ok";
    EXPECT_TRUE(ok);
    EXPECT_GE(video_frames(name), 10); // of the 25 sent, those from the first key frame on
}

} // namespace
