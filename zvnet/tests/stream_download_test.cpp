// The download stream client and its record writer without a device: the writer chosen
// by the file name, the status texts of failed and filtered frames, the percent, the
// start document, the resumed request and the file kept across a session update.
#include "http_test_util.h"
#include "private_record_file.h"
#include "record_full_disk.h"
#include "stream/download_client.h"
#include "stream/start_document.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {
using namespace std::chrono_literals;

// timegm reads the fields as UTC, so the result does not shift with the machine's time zone.
// struct tm counts years from 1900 and months from 0: 2024 and 3 are stored as 124 and 2. The cast
// comes before the multiplication, so the microseconds are computed in 64 bits.
uint64_t utc_us(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return uint64_t(timegm(&tm)) * 1000000;
}

// A video frame of length bytes in all (ZVFrameHead and payload).
std::vector<uint8_t> frame(char kind, uint32_t number, uint64_t time_us, size_t length = 400) {
    return recordtest::zv_video_frame(kind, number, time_us, length);
}

// Collects what the wrapper reports. Every callback gets this object back through its user
// pointer, so a test that installs one must also set task_value to the address of a statuses.
struct statuses {
    std::mutex m;
    std::vector<std::string> texts;
    // What the filter answers: 1 lets the frame go on to the writer, 0 refuses it, which the
    // wrapper reports like a failed write.
    int filter_result = 1;
    int filtered = 0;
    int failures = 0;
    static void failed(void *u) { ++static_cast<statuses *>(u)->failures; }
    static void status(const char *json, void *u) {
        auto *s = static_cast<statuses *>(u);
        std::lock_guard<std::mutex> l(s->m);
        s->texts.push_back(json);
    }
    static int filter(const uint8_t *, int, void *u) {
        auto *s = static_cast<statuses *>(u);
        std::lock_guard<std::mutex> l(s->m);
        ++s->filtered;
        return s->filter_result;
    }
    // Moves the texts out and leaves the list empty, so each check sees only what was reported
    // since the previous take().
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> l(m);
        return std::move(texts);
    }
};

// The tests compare whole strings, so the blank after the comma is part of what is expected.
std::string percent(int p) {
    return "{\"status\":\"download percent\", \"percent\":" + std::to_string(p) + "}";
}
const std::string kFailed = "{\"status\":\"write frame failed\"}";

// Feeds frames straight into a wrapper, without a connection. gtest builds a new fixture object
// for each test, so written bytes, percent and writer start fresh every time.
class DownloadWrapper : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zvnet::io_context_pool::instance().start(); }
    void SetUp() override {
        dir_ = http_test::make_temp_dir("dlwrap");
        w_.task_status_cb = &statuses::status;
        w_.task_value = &s_;
    }
    void TearDown() override {
        // The stop comes before the directory is removed, so a client left by the test is not
        // still at work on it. The result is ignored because many tests never give the wrapper a
        // client, and stop then answers -1.
        w_.stop("test");
        http_test::run("rm -rf '" + dir_ + "'");
    }
    void write(const std::vector<uint8_t> &f) {
        zv::zv_download_client_wrapper::forward_frame(f.data(), int(f.size()), &w_);
    }

    std::string dir_;
    // Declared before w_ and therefore destroyed after it: the wrapper holds a pointer to this
    // object in task_value.
    statuses s_;
    zv::zv_download_client_wrapper w_;
};

TEST_F(DownloadWrapper, TheFileNameChoosesTheWriter) {
    struct row {
        const char *name;
        const char *magic; // at offset 0, or "ftyp" at 4 for MP4; null: private file
        size_t at;
    };
    const uint64_t t = utc_us(2024, 3, 5, 10, 0, 0);
    // The ending decides, and in exact case: a.MP4 gets the private format although a.mp4 gets
    // MP4, and a.mp4x.avi is an AVI despite the mp4 in the middle.
    for (const row &r : {row{"a.avi", "RIFF", 0}, row{"a.mp4", "ftyp", 4}, row{"a.MP4", nullptr, 0},
                         row{"a.bin", nullptr, 0}, row{"a.mp4x.avi", "RIFF", 0}}) {
        SCOPED_TRACE(r.name);
        w_.file_name = dir_ + "/" + r.name;
        write(frame('I', 1, t));
        write(frame('P', 2, t + 40000));
        EXPECT_TRUE(s_.take().empty());
        // Closing comes before reading, because the checks below need the finished file.
        w_.close_record_file();
        EXPECT_EQ(w_.writer, nullptr);
        const std::string bytes = http_test::read_file(w_.file_name);
        // More than 8 bytes keeps both substr calls in range, the farther one reading bytes 4 to
        // 7.
        ASSERT_GT(bytes.size(), 8u);
        if (r.magic) {
            EXPECT_EQ(bytes.substr(r.at, 4), r.magic);
        } else {
            // A private file is recognised by its own reader: it must open, and its first frame
            // must come back with its type letter at byte 4 of the frame head.
            CZVPrivateRecordFile f;
            ASSERT_EQ(f.Open(w_.file_name.c_str(), 1, nullptr, false, nullptr, false), 0);
            std::vector<uint8_t> buf(recordfile::kMaxFrameSize);
            uint32_t size = uint32_t(buf.size());
            ASSERT_EQ(f.ReadFrame(buf.data(), size), 0);
            EXPECT_EQ(buf[4], 'I');
        }
    }
}

TEST_F(DownloadWrapper, FailedAndFilteredFramesAreReportedAndStillCounted) {
    // Frames are 400 bytes by default, so four of them give 40, 80, 120 and 160 percent of 1000;
    // the last two are capped at 100. Each frame yields its failure first and its percent second.
    w_.file_size = 1000;
    // A name without '.': no writer, every frame fails, the percent goes on.
    w_.file_name = dir_ + "/noextension";
    const uint64_t t = utc_us(2024, 3, 5, 10, 0, 0);
    for (int i = 0; i < 4; ++i)
        write(frame(i ? 'P' : 'I', uint32_t(i + 1), t + 40000u * uint64_t(i)));
    EXPECT_EQ(s_.take(), (std::vector<std::string>{kFailed, percent(40), kFailed, percent(80), kFailed,
                                                   percent(100), kFailed, percent(100)}))
        << "past the announced size every frame says 100 again";
    EXPECT_FALSE(std::filesystem::exists(w_.file_name));

    // A filter that refuses: reported as failed, counted, nothing written.
    w_.file_name = dir_ + "/filtered.mp4";
    // Both counters go back to 0 so the second half starts its own progress, with file_size still
    // 1000. Each 250-byte frame then adds 25 percent, refused or not.
    w_.written = 0;
    w_.last_percent = 0;
    w_.task_data_cb = &statuses::filter;
    s_.filter_result = 0;
    write(frame('I', 1, t, 250));
    write(frame('P', 2, t + 40000, 250));
    EXPECT_EQ(s_.take(), (std::vector<std::string>{kFailed, percent(25), kFailed, percent(50)}));
    EXPECT_EQ(s_.filtered, 2);
    EXPECT_FALSE(std::filesystem::exists(w_.file_name));
    s_.filter_result = 1;
    // The first accepted frame creates the file. The two refused ones still count, so the percent
    // stands at 750 of 1000.
    write(frame('I', 3, t + 80000, 250));
    EXPECT_EQ(s_.take(), (std::vector<std::string>{percent(75)}));
    EXPECT_TRUE(std::filesystem::exists(w_.file_name));

    // No frame, or a length of 0: the end marker writes and reports nothing.
    zv::zv_download_client_wrapper::forward_frame(nullptr, 0, &w_);
    EXPECT_TRUE(s_.take().empty());
}

// file_size stays 0 here, so no percent is sent and any text in the list would be a failure.
TEST_F(DownloadWrapper, WithoutASizeNothingIsReportedAndADayChangeIsAWrittenFrame) {
    for (const char *ext : {"mp4", "avi", "bin"}) {
        SCOPED_TRACE(ext);
        w_.file_name = dir_ + "/midnight." + ext;
        // Frames from 23:59:59 to 00:00:01: the writers see the new UTC day.
        const uint64_t t = utc_us(2024, 3, 5, 23, 59, 59);
        for (int i = 0; i < 60; ++i)
            write(frame(i % 10 ? 'P' : 'I', uint32_t(i + 1), t + 40000u * uint64_t(i)));
        EXPECT_TRUE(s_.take().empty()) << "a new day was reported as a failure";
        w_.close_record_file();
    }
    CZVPrivateRecordFile f;
    ASSERT_EQ(f.Open((dir_ + "/midnight.bin").c_str(), 1, nullptr, false, nullptr, false), 0);
    std::vector<uint8_t> buf(recordfile::kMaxFrameSize);
    int n = 0;
    // size tells ReadFrame how much room the buffer has, so it is set back to the full capacity
    // before each call. The loop ends at the first result other than 0.
    for (uint32_t size = uint32_t(buf.size()); f.ReadFrame(buf.data(), size) == 0;
         size = uint32_t(buf.size()))
        ++n;
    EXPECT_EQ(n, 60);
}

TEST_F(DownloadWrapper, ThePasswordProtectsAPrivateFile) {
    // The password is set before the first frame, since that frame creates the file.
    w_.set_password("s3cret");
    w_.file_name = dir_ + "/locked.bin";
    write(frame('I', 1, utc_us(2024, 3, 5, 10, 0, 0)));
    EXPECT_TRUE(s_.take().empty());
    w_.close_record_file();
    CZVPrivateRecordFile without, with;
    // A missing password has its own result code, so a caller can tell it from a file that cannot
    // be opened for another reason.
    EXPECT_EQ(without.Open(w_.file_name.c_str(), 1, nullptr, true, nullptr, false),
              recordfile::kPasswordNeeded);
    EXPECT_EQ(with.Open(w_.file_name.c_str(), 1, "s3cret", true, nullptr, false), 0);
}

TEST_F(DownloadWrapper, TheStartDocumentAndItsRefusals) {
    // create_client hands back a base pointer; the cast is needed to reach the download client's
    // own packer_json_body and msg_type.
    auto client =
        std::dynamic_pointer_cast<zv::download_client>(zv::create_client(zv::tcp_client::kind_download, &w_));
    ASSERT_NE(client, nullptr);
    zv::zv_remote_playback_client_wrapper other;
    EXPECT_EQ(zv::create_client(zv::tcp_client::kind_download, &other), nullptr)
        << "a download client writes into a download wrapper only";
    EXPECT_EQ(client->start_outside(nullptr, false), zv::wrapper_missing);
    EXPECT_EQ(client->start_outside("not json", false), zv::wrapper_not_json);
    // A date without a time of day is refused as a bad time.
    EXPECT_EQ(client->start_outside("{\"begin time\":\"2024-03-05\"}", false), zv::wrapper_bad_time);
    // A recorded file needs its size.
    const char *by_record =
        "{\"ip\":\"127.0.0.1\",\"media port\":1,\"channel\":3,\"stream type\":\"sub stream\","
        "\"begin time\":\"0000-00-00 00:00:00\",\"end time\":\"2024-03-05 10:20:30\","
        "\"record type\":4,\"request frame count\":200,\"file name\":\"x.mp4\",\"file size\":0,"
        "\"disk event id\":9,\"record id\":8,\"password\":\"pw\"}";
    // A file size of 0 gives the same code as a bad time. The wrapper's fields are filled in
    // before this refusal, which is why the checks below can read them although the start failed.
    EXPECT_EQ(client->start_outside(by_record, true), zv::wrapper_bad_time);
    EXPECT_TRUE(w_.by_record);
    EXPECT_EQ(w_.disk_event_id, 9u);
    EXPECT_EQ(w_.record_id, 8u);
    EXPECT_EQ(w_.password, "pw");
    EXPECT_EQ(w_.stream_mode, "Substream");
    EXPECT_EQ(w_.start_date, "00/00/0000") << "zeros are sent as they are";
    EXPECT_EQ(w_.start_time, "00:00:00");
    EXPECT_EQ(w_.end_date, "03/05/2024");
    EXPECT_EQ(w_.file_name, "x.mp4");

    // The request body: one second before the last non-P frame, and the record's ids.
    w_.last_nonp_time = utc_us(2024, 3, 5, 10, 20, 30) + 700000;
    Json::Value body;
    client->packer_json_body(body);
    EXPECT_EQ(body["start_date"].asString(), "03/05/2024");
    EXPECT_EQ(body["start_time"].asString(), "10:20:29");
    EXPECT_EQ(body["end_time"].asString(), "10:20:30");
    EXPECT_EQ(body["channel"].asInt(), 3);
    EXPECT_EQ(body["need_frame_num"].asInt(), 200);
    EXPECT_EQ(body["stream_mode"].asString(), "Substream");
    EXPECT_EQ(body["record_type"].asUInt(), 4u);
    EXPECT_EQ(body["disk_event_id"].asUInt(), 9u);
    EXPECT_EQ(body["record_id"].asUInt(), 8u);
    // Packing uses up the resume time, so a later request is not moved back a second time.
    EXPECT_EQ(w_.last_nonp_time, 0u);
    Json::Value head;
    client->msg_type(head);
    EXPECT_EQ(head["msg_type"].asInt(), 3);
    // A time range: no record ids; a resume time of a second or less moves nothing.
    w_.by_record = false;
    // Exactly one second is still too small to resume from. The start time stays 10:20:29 because
    // the first packing stored it in the wrapper, and the value is cleared all the same.
    w_.last_nonp_time = 1000000;
    Json::Value range;
    client->packer_json_body(range);
    EXPECT_EQ(range["start_time"].asString(), "10:20:29");
    EXPECT_FALSE(range.isMember("disk_event_id"));
    EXPECT_FALSE(range.isMember("record_id"));
    EXPECT_EQ(w_.last_nonp_time, 0u);
}

TEST_F(DownloadWrapper, ASessionUpdateKeepsTheFileAndTheStopClosesIt) {
    const int port = http_test::free_port(); // nothing listens: the clients only try
    const std::string doc =
        "{\"ip\":\"127.0.0.1\",\"media port\":" + std::to_string(port) +
        ",\"channel\":1,\"id\":\"k\",\"key\":\"00\",\"file name\":\"" + dir_ +
        "/kept.bin\",\"begin time\":\"2024-03-05 10:00:00\",\"end time\":\"2024-03-05 10:10:00\"}";
    // The client is stored in the wrapper because start_reset and stop work on w_.client.
    w_.client = zv::create_client(zv::tcp_client::kind_download, &w_);
    auto *client = dynamic_cast<zv::download_client *>(w_.client.get());
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->start_outside(doc.c_str(), false), zv::wrapper_ok);
    const uint64_t t = utc_us(2024, 3, 5, 10, 0, 0);
    write(frame('I', 1, t));
    // Kept as a bare pointer only to compare identity: the same address after the update means the
    // writer was not replaced.
    CBaseRecordFile *writer = w_.writer.get();
    ASSERT_NE(writer, nullptr);
    // A refused update comes first, to show that it too leaves the writer alone.
    EXPECT_EQ(w_.start_reset("not json"), zv::wrapper_not_json);
    ASSERT_EQ(w_.start_reset("{\"ip\":\"127.0.0.1\",\"media port\":1,\"session_index\":2}"), zv::wrapper_ok);
    EXPECT_EQ(w_.writer.get(), writer) << "the session update closed the file";
    EXPECT_EQ(w_.conn.session_index, 2);
    write(frame('P', 2, t + 40000));
    EXPECT_EQ(w_.stop("done"), 0);
    EXPECT_EQ(w_.writer, nullptr);
    // The first stop let the client go, so the second finds none and answers -1.
    EXPECT_EQ(w_.stop("again"), -1);
    CZVPrivateRecordFile f;
    ASSERT_EQ(f.Open((dir_ + "/kept.bin").c_str(), 1, nullptr, false, nullptr, false), 0);
    std::vector<uint8_t> buf(recordfile::kMaxFrameSize);
    int n = 0;
    for (uint32_t size = uint32_t(buf.size()); f.ReadFrame(buf.data(), size) == 0;
         size = uint32_t(buf.size()))
        ++n;
    // Both frames are in one file: the one written after the update was appended and did not start
    // the file again.
    EXPECT_EQ(n, 2);
}

// A full disk: the first frame the writer refuses is reported once, the file goes, and
// nothing more is written or counted as progress; the task hears of it once.
TEST_F(DownloadWrapper, AFullDiskIsToldOnceAndLeavesNoFile) {
    // Tried once before the loop, so a machine that cannot provide a small disk skips the whole
    // test.
    smalldisk::SmallDisk probe_disk(4096);
    if (!probe_disk.ok())
        GTEST_SKIP() << probe_disk.why();
    for (const char *name : {"full.avi", "full.bin", "full.mp4"}) {
        SCOPED_TRACE(name);
        smalldisk::SmallDisk disk(64 * 1024);
        // Each format gets its own wrapper and statuses, because a storage failure stays set in
        // the wrapper and would silence the next round.
        zv::zv_download_client_wrapper w;
        statuses s;
        w.task_status_cb = &statuses::status;
        w.task_failure_cb = &statuses::failed;
        w.task_value = &s;
        // Equal to 200 frames of 2000 bytes, so progress would reach 100 if the disk held them
        // all.
        w.file_size = 400000;
        w.file_name = disk / name;
        const uint64_t t = utc_us(2024, 3, 5, 10, 0, 0);
        // 200 frames of 2 KB: six times what the disk holds.
        for (int i = 0; i < 200; ++i) {
            const auto f = frame(i % 25 ? 'P' : 'I', uint32_t(i + 1), t + 40000u * uint64_t(i), 2000);
            zv::zv_download_client_wrapper::forward_frame(f.data(), int(f.size()), &w);
        }
        zv::zv_download_client_wrapper::forward_status("{\"status\":\"file play end\",\"session_index\":1}",
                                                       &w);
        const auto texts = s.take();
        // Unlike a missing writer or a refusing filter, which report every frame, a storage
        // failure is reported once although many more frames follow.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), kFailed), 1);
        const auto failed = std::find(texts.begin(), texts.end(), kFailed);
        ASSERT_NE(failed, texts.end());
        // Counting starts at the failure, since percents for frames that still fitted are
        // legitimate.
        EXPECT_EQ(std::count_if(failed, texts.end(),
                                [](const std::string &x) { return x.find("percent") != x.npos; }),
                  0)
            << "progress went on after the failure";
        // The end status is passed on even after the failure, and as the last text.
        EXPECT_EQ(texts.back(), "{\"status\":\"file play end\",\"session_index\":1}");
        EXPECT_EQ(s.failures, 1);
        EXPECT_TRUE(w.storage_failed());
        EXPECT_EQ(w.writer, nullptr);
        EXPECT_TRUE(disk.names().empty()) << "the cut file stayed";
    }
}

// The end of the stream finishes the file before the task hears of it: what the task is
// told is done is on disk, whole; a frame after the end opens nothing again.
TEST_F(DownloadWrapper, TheEndOfTheStreamFinishesTheFileFirst) {
    // Opens the file inside the callback itself: a check made after forward_status returns could
    // not tell whether the file was finished before or after the task was told.
    struct seen {
        std::string file;
        bool whole = false;
        static void status(const char *json, void *u) {
            auto *v = static_cast<seen *>(u);
            if (std::strstr(json, "file play end")) {
                CZVPrivateRecordFile f;
                v->whole = f.Open(v->file.c_str(), 1, nullptr, false, nullptr, false) == 0;
            }
        }
    } v;
    v.file = w_.file_name = dir_ + "/ended.bin";
    w_.task_status_cb = &seen::status;
    w_.task_value = &v;
    const uint64_t t = utc_us(2024, 3, 5, 10, 0, 0);
    write(frame('I', 1, t));
    write(frame('P', 2, t + 40000));
    zv::zv_download_client_wrapper::forward_status("{\"status\":\"file play end\",\"session_index\":1}", &w_);
    EXPECT_TRUE(v.whole) << "the task heard of the end before the file was finished";
    EXPECT_EQ(w_.writer, nullptr);
    // The size is taken before the late frame, so a single appended byte would show.
    const auto size = std::filesystem::file_size(v.file);
    write(frame('I', 3, t + 80000));
    EXPECT_EQ(w_.writer, nullptr) << "a late frame opened the finished file again";
    EXPECT_EQ(std::filesystem::file_size(v.file), size);
}

} // namespace
