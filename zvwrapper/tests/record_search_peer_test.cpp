// The record searches against the Python fake ZV device on the media port: its month and
// day answers as JSON, each "index" beside the one tests/fake/record_ids.py computes from
// the device's items, the extended answer by "count" and by the device's new-detail bit,
// and its refusals.
#include "ZVSDKWrapper.h"
#include "device/record_info_table.h"
#include "device/wrapper_device.h"
#include "playback_watch.h"
#include "wrapper_test_support.h"

#include "../../recordfile/private_record_file.h"
#include "../../zvnet/tests/net_fake_device.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using wrapper_test::wait_until;

struct answers {
    std::mutex m;
    std::vector<std::string> texts; // "null" for the end marker
    std::string last_status;
    static void on_answer(const char *json, void *user) {
        auto *a = static_cast<answers *>(user);
        std::lock_guard<std::mutex> l(a->m);
        a->texts.push_back(json ? json : "null");
    }
    static void on_status(const char *json, void *user) {
        auto *a = static_cast<answers *>(user);
        Json::Value v;
        Json::Reader().parse(json, v);
        std::lock_guard<std::mutex> l(a->m);
        a->last_status += v["status"].asString() + ";";
    }
    static void on_alarm(const char *, const char *, void *) {}
    bool closed() {
        return wait_until([&] {
            std::lock_guard<std::mutex> l(m);
            return !texts.empty() && texts.back().find("download close") != std::string::npos;
        });
    }
    bool ended(size_t texts) {
        return wait_until([&] {
            std::lock_guard<std::mutex> l(m);
            return texts <= this->texts.size() && !this->texts.empty() &&
                   (this->texts.back() == "null" || this->texts.back().find("no authority") != std::string::npos);
        });
    }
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

class WrapperRecordSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK); }
    static void TearDownTestSuite() { EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK); }
    void SetUp() override { dev_ = zv_create_device(); }
    void TearDown() override { zv_destroy_device(dev_); }

    void login(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--dev-type", "6", "--channels", "4"};
        args.insert(args.end(), extra.begin(), extra.end());
        fake_ = std::make_unique<zvtest::FakeDevice>(args);
        ASSERT_TRUE(fake_->ok());
        const std::string json = R"({"ip or id": "127.0.0.1", "port": )" + std::to_string(fake_->port()) +
                                 R"(, "user": "admin", "password": "secret", "protocol": "media"})";
        ASSERT_EQ(zv_device_login(dev_, json.c_str(), &answers::on_status, &answers::on_alarm, &login_), 0);
        ASSERT_TRUE(wait_until([&] {
            std::lock_guard<std::mutex> l(login_.m);
            return login_.last_status.find("success;") != std::string::npos;
        })) << login_.last_status;
    }
    // The identifiers record_ids.py gives the device's items of that channel and form.
    std::vector<uint32_t> expected_ids(int channel, int form) {
        int status = -1;
        const std::string out = zvtest::run(zvtest::Python() + " '" + zvtest::TestDir() + "/../../zvwrapper/tests/fake/record_ids.py' 127.0.0.1 " +
                                                std::to_string(fake_->port()) + " " + std::to_string(channel) + " " +
                                                std::to_string(form),
                                            &status);
        EXPECT_EQ(status, 0) << out;
        std::istringstream in(out);
        std::vector<uint32_t> ids;
        for (uint32_t id; in >> id;)
            ids.push_back(id);
        return ids;
    }
    std::vector<Json::Value> day(const std::string &json, size_t texts) {
        answers a;
        void *s = zv_search_record_by_day(dev_, json.c_str(), &answers::on_answer, &a);
        EXPECT_NE(s, nullptr);
        if (!s)
            return {};
        EXPECT_TRUE(a.ended(texts));
        EXPECT_EQ(zv_stop_search_record(s), 0);
        return a.values();
    }
    void *dev_ = nullptr;
    answers login_;
    std::unique_ptr<zvtest::FakeDevice> fake_;
};

TEST_F(WrapperRecordSearch, MonthDaysThenDayFilesWithTheirIdentifiers) {
    login();
    answers m;
    void *s = zv_search_record_by_month(dev_, R"({"channel": "all", "time": "2026-12"})", &answers::on_answer, &m);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(m.ended(4));
    EXPECT_EQ(zv_stop_search_record(s), 0);
    const auto days = m.values();
    ASSERT_EQ(days.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(days[size_t(i)]["day"].asInt(), i + 1);
    EXPECT_TRUE(days[3].isNull());

    const auto files = day(R"({"channel": 2, "begin time": "2026-12-01 00:00:00", "end time": "2026-12-03 23:59:59"})", 4);
    const auto ids = expected_ids(2, 28);
    ASSERT_EQ(files.size(), 4u);
    ASSERT_EQ(ids.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(files[i]["index"].asUInt(), ids[i]);
        char time[64];
        std::snprintf(time, sizeof time, "2026-12-%02d 01:02:03 - 2026-12-%02d 04:05:06", int(i + 1), int(i + 1));
        EXPECT_EQ(files[i]["time"].asString(), time);
        EXPECT_EQ(files[i]["type"].asUInt(), i + 1);
        EXPECT_EQ(files[i]["size"].asUInt(), 2 + i); // the fake's sizes count from the channel
        EXPECT_FALSE(files[i].isMember("record id"));
    }
    EXPECT_TRUE(files[3].isNull());
    auto *d = static_cast<zvwrapper::wrapper_device *>(dev_);
    zvwrapper::found_record f;
    EXPECT_TRUE(d->records().find_item(2, ids[1], f));
    EXPECT_EQ(f.channel, 2);
    EXPECT_FALSE(d->records().find_item(2, ids[1] + 1, f));
}

TEST_F(WrapperRecordSearch, ExtendedFilesByCountAndByTheDevicesNewDetailBit) {
    for (bool new_detail : {false, true}) {
        SCOPED_TRACE(new_detail);
        if (new_detail)
            login({"--control-bit2", "128"});
        else
            login();
        // A channel of its own each round: a store keeps the login it was made at.
        const int channel = new_detail ? 1 : 3;
        const std::string json = R"({"channel": )" + std::to_string(channel) + R"(, "begin time": "2026-12-01 00:00:00", )" +
                                 R"("end time": "2026-12-03 23:59:59")" + (new_detail ? "}" : R"(, "count": 1})");
        const auto files = day(json, 4);
        const auto ids = expected_ids(channel, 48);
        ASSERT_EQ(files.size(), 4u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(files[i]["index"].asUInt(), ids.at(i));
            EXPECT_EQ(files[i]["record id"].asInt(), int(100 + i));
            EXPECT_EQ(files[i]["disk event id"].asInt(), int(200 + i));
            EXPECT_EQ(files[i]["dst flag"].asInt(), int(i % 2));
        }
        zv_device_logout(dev_);
        login_.last_status.clear();
    }
}

// ZVNet's media path hands an empty list after the refusal, which ends the answer.
void expect_refusal(const std::vector<Json::Value> &texts) {
    ASSERT_GE(texts.size(), 1u);
    ASSERT_LE(texts.size(), 2u);
    EXPECT_EQ(texts[0]["status"].asString(), "no authority");
    if (texts.size() == 2)
        EXPECT_TRUE(texts[1].isNull()) << texts[1];
}

TEST_F(WrapperRecordSearch, RefusalsSayNoAuthority) {
    login();
    // The fake refuses a search whose first word is 0xEE03: channel 60931, or that month mask.
    expect_refusal(day(R"({"channel": 60931, "begin time": "2026-12-01 00:00:00", "end time": "2026-12-01 23:59:59"})", 1));
    answers m;
    void *s = zv_search_record_by_month(dev_, R"({"channel": "0 1 9 10 11 13 14 15", "time": "2026-12"})",
                                        &answers::on_answer, &m);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(m.ended(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // an end marker that follows has come by then
    EXPECT_EQ(zv_stop_search_record(s), 0);
    expect_refusal(m.values());
}

// Downloads of a time range of a file the day search named, from the fake's recording of an
// ffmpeg clip, into MP4 and AVI files that ffprobe reads; a caller's veto of every frame.
class WrapperRecordDownload : public WrapperRecordSearch {
protected:
    static void SetUpTestSuite() {
        WrapperRecordSearch::SetUpTestSuite();
        dir_ = wrapper_test::temp_dir("download");
        clip_ = dir_ + "/clip.h264";
        int status = -1;
        zvtest::run("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 50 -c:v libx264 "
                    "-preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p -x264-params aud=1 -f h264 '" + clip_ + "'",
                    &status);
        ASSERT_EQ(status, 0);
    }
    uint32_t first_file(std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--clip", clip_, "--dl-tail", "0.5"});
        login(extra);
        const auto files = day(R"({"channel": 2, "begin time": "2026-12-01 00:00:00", "end time": "2026-12-01 23:59:59"})", 4);
        EXPECT_EQ(files.size(), 4u);
        return files.empty() ? 0 : files[0]["index"].asUInt();
    }
    std::string range(uint32_t id, const std::string &name) {
        return R"({"channel": 2, "index": )" + std::to_string(id) + R"(, "file name": ")" + name +
               R"(", "begin time": "2026-12-01 01:02:03", "end time": "2026-12-01 01:02:04"})";
    }
    static int video_frames(const std::string &file) {
        int status = -1;
        const std::string out = zvtest::run("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                            "stream=nb_read_frames -of csv=p=0 '" + file + "'", &status);
        return status == 0 ? std::atoi(out.c_str()) : -1;
    }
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
    for (int i = 0; i < 10000; ++i) {
        uint32_t size = uint32_t(buf.size());
        if (f.ReadFrame(buf.data(), size) != 0)
            break;
        pictures += buf[4] == 'I' || buf[4] == 'P';
        keys += buf[4] == 'I';
    }
    f.Close();
    EXPECT_GE(pictures, 25);
    EXPECT_GE(keys, 1);

    answers none;
    EXPECT_EQ(zv_start_download_by_file(dev_, R"({"channel": 2, "index": 1, "file name": "/tmp/x.mp4"})",
                                        &answers::on_answer, &none),
              nullptr);
}

TEST_F(WrapperRecordDownload, AFrameVetoWritesNoPictures) {
    const uint32_t id = first_file();
    const std::string name = dir_ + "/vetoed.mp4";
    const std::string json = range(id, name);
    static std::atomic<int> seen{0};
    zv_download_start_param b{};
    b.device = dev_;
    b.json = json.c_str();
    answers st;
    b.status_cb = &answers::on_answer;
    b.frame_cb = [](const void *, int, void *) -> int64_t { return ++seen, 0; };
    b.user = &st;
    void *d = zv_start_download_by_time_v1(&b);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(st.closed());
    EXPECT_EQ(zv_stop_download(d), 0);
    EXPECT_GT(seen.load(), 25);
    EXPECT_LE(video_frames(name), 0) << "no file, or one without pictures";
}

TEST_F(WrapperRecordDownload, MaxSingleFileSizeSplitsTheOutput) {
    // Pictures padded to about 120 kB each: a second of them fills several 1-MiB files.
    const uint32_t id = first_file({"--dl-pad", "120000"});
    const std::string sub = dir_ + "/split";
    std::filesystem::create_directories(sub);
    std::string json = range(id, sub + "/part.mp4");
    json.insert(json.size() - 1, R"(, "max single file size": 1)");
    answers st;
    void *d = zv_start_download_by_time(dev_, json.c_str(), &answers::on_answer, &st);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(st.closed());
    EXPECT_EQ(zv_stop_download(d), 0);
    int files = 0, pictures = 0;
    for (const auto &e : std::filesystem::directory_iterator(sub)) {
        ++files;
        pictures += std::max(0, video_frames(e.path().string()));
    }
    EXPECT_GE(files, 2); // ZVNet starts the next file at a key frame
    EXPECT_GE(pictures, 25);
}

TEST_F(WrapperRecordDownload, AFileByIndexIntoMp4) {
    // Record type 0xEE10 makes the fake's files two seconds long.
    login({"--clip", clip_});
    const auto files = day(R"({"channel": 2, "record type": 60944, "begin time": "2026-12-01 00:00:00", )"
                           R"("end time": "2026-12-01 23:59:59"})", 4);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0]["time"].asString(), "2026-12-01 01:02:03 - 2026-12-01 01:02:05");
    const std::string name = dir_ + "/file.mp4";
    const std::string json = R"({"channel": 2, "index": )" + files[0]["index"].asString() + R"(, "file name": ")" +
                             name + R"("})";
    answers st;
    void *d = zv_start_download_by_file(dev_, json.c_str(), &answers::on_answer, &st);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(st.closed());
    EXPECT_EQ(zv_stop_download(d), 0);
    bool ok = false;
    for (auto &v : st.values())
        ok = ok || v["status"].asString() == "download ok";
    EXPECT_TRUE(ok);
    EXPECT_GE(video_frames(name), 25); // two seconds of 25 pictures
}

} // namespace
