// The record download task against the Python fake media device (recordings made of
// ffmpeg's H.264 and G.711 A-law, as packs and as sealed frames): downloads by file into
// MP4, AVI and private files, by time to its end, splits at a size limit, resumption
// after a lost link, refusals, output failures and the device's orderly closes; and
// against the fake stream device on the HTTP-API road. The files are checked with
// ffprobe and the private-file reader.
#include "ZVNet.h"
#include "private_record_file.h"
#include "record_full_disk.h"
#include "task_media_util.h"
#include "tasks/download_task.h"
#include "tasks/task_interface.h"
#include "test_time.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace {
using namespace task_test;

// Narrows each part without a range check, so callers must pass values that fit the fields.
ZVNetDateTime date_time(int y, int mo, int d, int h, int mi, int s) {
    ZVNetDateTime t{};
    t.year = uint16_t(y);
    t.month = uint8_t(mo);
    t.day = uint8_t(d);
    t.hour = uint8_t(h);
    t.minute = uint8_t(mi);
    t.second = uint8_t(s);
    return t;
}

// Turns a date into microseconds since 1970, the unit of the frame times in private files.
uint64_t utc_us(const ZVNetDateTime &t) {
    return uint64_t(ZVNetDateTimeToSeconds(t)) * 1000000;
}

// A 48-byte record item.
std::vector<uint8_t> item_v1(const ZVNetDateTime &b, const ZVNetDateTime &e, uint32_t size,
                             int32_t record_id = 7, int32_t disk_event_id = 9, uint32_t type = 2) {
    // The item holds its length at 0, the begin at 4, the end at 12, the type at 20, the size at
    // 24, the record id at 28 and the disk event id at 32. The last twelve bytes stay zero. The
    // two dates are copied as eight raw bytes each.
    std::vector<uint8_t> it(48, 0);
    zvnet::wr32(it.data(), 48);
    std::memcpy(it.data() + 4, &b, 8);
    std::memcpy(it.data() + 12, &e, 8);
    zvnet::wr32(it.data() + 20, type);
    zvnet::wr32(it.data() + 24, size);
    zvnet::wr32(it.data() + 28, uint32_t(record_id));
    zvnet::wr32(it.data() + 32, uint32_t(disk_event_id));
    return it;
}

// What a download tells its caller.
struct progress {
    // One report of the progress callback, stamped with the time at which it arrived.
    struct entry {
        int code, value, index;
        clock_type::time_point at{};
        // Leaves out the time, so a test can compare a whole list with expected entries that have
        // none.
        bool operator==(const entry &o) const {
            return code == o.code && value == o.value && index == o.index;
        }
    };
    // Guards the lists and the frame counter, which the task's threads fill while the test reads
    // them.
    std::mutex m;
    std::condition_variable cv;
    std::vector<entry> list;
    std::vector<std::string> json;
    int frames = 0;
    // What the frame filter answers: 0 refuses a frame, 1 keeps it. Set it before the download
    // starts, as the callback reads it from then on.
    int filter_result = 1;

    // Records the report under the lock and wakes the waiting test after releasing it, so the test
    // does not wake into a mutex that is still held.
    static void cb(int code, int value, int index, void *u) {
        auto *p = static_cast<progress *>(u);
        {
            std::lock_guard<std::mutex> l(p->m);
            p->list.push_back({code, value, index, clock_type::now()});
        }
        p->cv.notify_all();
    }
    static void json_cb(const char *text, void *u) {
        auto *p = static_cast<progress *>(u);
        {
            std::lock_guard<std::mutex> l(p->m);
            // Makes a copy of the text, so the list does not depend on how long the caller's
            // buffer lasts.
            p->json.push_back(text);
        }
        p->cv.notify_all();
    }
    // Counts the frame and returns the chosen verdict. It wakes nobody, as no wait here depends on
    // the frame count.
    static int frame_cb(const uint8_t *, int, void *u) {
        auto *p = static_cast<progress *>(u);
        std::lock_guard<std::mutex> l(p->m);
        ++p->frames;
        return p->filter_result;
    }
    // The predicate runs with the mutex held. It may read the lists directly but must not call
    // milestones(), percents() or all(), which lock the same mutex again and would hang.
    template <class P> bool wait(P pred, std::chrono::milliseconds limit = 8s) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l, [&] { return pred(*this); }, limit);
    }
    // Looks through the whole list, so a report that came before the wait began counts as well.
    bool wait_code(int code, std::chrono::milliseconds limit = 8s) {
        return wait(
            [code](progress &p) {
                for (const auto &e : p.list)
                    if (e.code == code)
                        return true;
                return false;
            },
            limit);
    }
    // Matches a part of the text, so a caller need not give the whole JSON line.
    bool wait_json(const std::string &text, std::chrono::milliseconds limit = 8s) {
        return wait(
            [&](progress &p) {
                for (const auto &j : p.json)
                    if (j.find(text) != std::string::npos)
                        return true;
                return false;
            },
            limit);
    }
    // Every report but the percent values (295 with 1, "a file opened", stays; a slow run
    // also reports a percent of 1 right after it, which is left out).
    std::vector<entry> milestones() {
        // Reports of {295, 1, 0}, {295, 1, 0}, {295, 40, 0}, {291, 0, 0} come out as {295, 1, 0},
        // {291, 0, 0}. The comparison is with the last entry kept, so a file opened for the next
        // item, which has another index, stays in.
        std::lock_guard<std::mutex> l(m);
        std::vector<entry> out;
        for (const auto &e : list)
            if ((e.code != 295 || e.value == 1) && !(e.code == 295 && !out.empty() && out.back() == e))
                out.push_back(e);
        return out;
    }
    // A value of 1 is left out, because it cannot be told from the report that a file was opened.
    std::vector<int> percents() {
        std::lock_guard<std::mutex> l(m);
        std::vector<int> out;
        for (const auto &e : list)
            if (e.code == 295 && e.value != 1)
                out.push_back(e.value);
        return out;
    }
    // The shortest time between two percent reports.
    // The mean gap between percent reports (0 with fewer than two).
    std::chrono::milliseconds mean_percent_gap() {
        std::lock_guard<std::mutex> l(m);
        clock_type::time_point first{}, last{};
        int n = 0;
        for (const auto &e : list)
            if (e.code == 295 && e.value != 1) {
                if (n++ == 0)
                    first = e.at;
                last = e.at;
            }
        // Divides by the number of gaps, not of reports. Three reports at 0, 50 and 100 ms give
        // 100 / 2 = 50 ms.
        return n < 2 ? std::chrono::milliseconds(0)
                     : std::chrono::duration_cast<std::chrono::milliseconds>(last - first) / (n - 1);
    }
    // Returns the largest possible duration when there are fewer than two reports. A check for a
    // lower bound passes then, so a caller must first make sure there are enough of them.
    std::chrono::milliseconds closest_percents() {
        std::lock_guard<std::mutex> l(m);
        auto best = std::chrono::milliseconds::max();
        clock_type::time_point last{};
        for (const auto &e : list)
            if (e.code == 295 && e.value != 1) {
                // A time point that is still at its default marks that no percent has been seen
                // yet, so the first report makes no gap.
                if (last != clock_type::time_point{})
                    best = std::min(best, std::chrono::duration_cast<std::chrono::milliseconds>(e.at - last));
                last = e.at;
            }
        return best;
    }
    // Hands out a copy, so the caller can compare it while reports may still come in.
    std::vector<entry> all() {
        std::lock_guard<std::mutex> l(m);
        return list;
    }
};

// What ffprobe reads of a container: packets per stream kind, decoded video frames, the
// video packets' times and the file's duration.
struct container_probe {
    std::map<std::string, int> packets;
    // Stays -1 when ffprobe printed nothing, which keeps an unreadable file apart from one with
    // zero frames.
    int decoded = -1;
    std::vector<double> video_times;
    double duration = 0;
    std::string errors;
};

// Runs ffprobe four times: for the packets per stream, for a full decode, for the packet times and
// for the duration. The name goes into a shell command between single quotes, so it must not
// contain one itself.
container_probe probe(const std::string &file) {
    container_probe r;
    std::string out;
    capture("ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets -of csv=p=0 '" +
                file + "' 2>/dev/null",
            out);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        // A line such as "video,50" sets packets["video"] to 50. Lines without a comma are passed
        // over.
        if (comma != std::string::npos)
            r.packets[line.substr(0, comma)] = std::atoi(line.c_str() + comma + 1);
    }
    // Decodes the whole video and sends the complaints to a file beside the recording. Its name
    // ends in .err, so the tests that walk the folder by extension do not take it for a recording.
    capture("ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of "
            "csv=p=0 '" +
                file + "' 2>'" + file + ".err'",
            out);
    r.decoded = out.empty() ? -1 : std::atoi(out.c_str());
    r.errors = http_test::read_file(file + ".err");
    capture("ffprobe -v error -select_streams v:0 -show_entries packet=dts_time -of csv=p=0 '" + file + "'",
            out);
    std::istringstream times(out);
    // An empty line would be read as time 0 and break the check for rising times.
    while (std::getline(times, line))
        if (!line.empty())
            r.video_times.push_back(std::atof(line.c_str()));
    capture("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'", out);
    r.duration = std::atof(out.c_str());
    return r;
}

// Equal neighbours fail too, which is how a frame written twice shows up. A list with fewer than
// two times passes, so the tests check the frame count as well.
bool strictly_increasing(std::vector<double> v) {
    for (size_t i = 1; i < v.size(); ++i)
        if (!(v[i] > v[i - 1]))
            return false;
    return true;
}

// The frames of a private record file, by kind, with their times.
struct private_frames {
    // Starts at a value other than 0, the result that counts as opened.
    int opened = -100;
    std::map<char, int> kinds;
    std::vector<uint64_t> video_times;
};

// Reads a private file from start to end with the library's own reader and sorts the frames by
// kind. When the open fails the rest stays empty, so check opened first.
private_frames read_private(const std::string &file) {
    private_frames r;
    CZVPrivateRecordFile f;
    r.opened = f.Open(file.c_str(), 1, nullptr, false, nullptr, false);
    if (r.opened != 0)
        return r;
    std::vector<uint8_t> buf(recordfile::kMaxFrameSize);
    // The limit keeps a reader that never reports the end from looping for ever.
    for (int i = 0; i < 100000; ++i) {
        uint32_t size = uint32_t(buf.size());
        if (f.ReadFrame(buf.data(), size) != 0)
            break;
        // Byte 4 of a frame is its kind, and A is audio. Any other kind is treated as video, with
        // its time in the eight bytes at offset 16.
        ++r.kinds[char(buf[4])];
        if (buf[4] != 'A')
            r.video_times.push_back(rd64(buf.data() + 16));
    }
    f.Close();
    return r;
}

// True for anything stat can find, a folder included.
bool file_exists(const std::string &p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Stops its download when it goes out of scope, so a failed ASSERT does not leave a task running.
// Declare it after the progress object: it is then destroyed first, and no callback can reach a
// progress that is gone.
struct download_handle {
    ZVNetDownloadTask *h = nullptr;
    ~download_handle() { stop(); }
    // Passes the address, so the export clears h. The destructor's call after an explicit stop
    // then hands in a null handle.
    void stop() { ZVNetStopDownloadFile(&h); }
};

// Sets up short timeouts, sample media and a temporary folder, and builds the parameter blocks for
// both kinds of download.
class DownloadTask : public task_fixture {
protected:
    // The waits are cut down so that retries and lost links play out within the tests' limits.
    // They must be set before a download starts. A missing clip or sound sample ends the test here
    // rather than in a confusing count later.
    void SetUp() override {
        task_fixture::SetUp();
        zvnet::install_download_task();
        zvnet::download_settings s;
        s.recv_timeout_ms = 1500;
        s.connect_timeout_ms = 2000;
        s.retry_wait_ms = 100;
        s.percent_interval_ms = 300;
        s.session_wait_slice_ms = 50;
        zvnet::set_download_settings(s);
        dir_ = http_test::make_temp_dir("download");
        clip_ = media_clips::h264_1080();
        audio_ = media_clips::alaw();
        ASSERT_FALSE(clip_.empty());
        ASSERT_FALSE(audio_.empty());
    }
    // Puts the default settings back, since they would carry over to later tests. The folder goes
    // last, once the base has taken down its part.
    void TearDown() override {
        zvnet::set_download_settings(zvnet::download_settings());
        task_fixture::TearDown();
        ::chmod(dir_.c_str(), 0755);
        http_test::run("rm -rf '" + dir_ + "'");
    }
    // The extra options come after the common ones. The srp argument chooses how the link is
    // protected; the by-time test passes 4 to get sealed frames.
    std::vector<std::string> device_args(std::vector<std::string> more, const char *srp = "0") {
        std::vector<std::string> a{"--srp", srp, "--wire", "1", "--clip", clip_, "--audio", audio_};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    // A download by file of the items into the names (each 512 bytes).
    ZVNetDownloadTask *by_file(progress &p, const std::vector<std::vector<uint8_t>> &items,
                               const std::vector<std::string> &names, int max_mib = 0, int channel = 3,
                               ZVNetFrameCallback filter = nullptr) {
        // The parameter block points into these two members, which outlive this call while the
        // worker goes on. A second by_file overwrites them, so the download before it must be
        // stopped first.
        items_.clear();
        names_.assign(names.size() * 512, 0);
        for (const auto &it : items)
            items_.insert(items_.end(), it.begin(), it.end());
        // Each name has a slot of 512 bytes that starts out as zeros. Copying at most 511 of them
        // leaves a terminating zero for a name of any length.
        for (size_t i = 0; i < names.size(); ++i)
            std::memcpy(names_.data() + 512 * i, names[i].data(), std::min<size_t>(names[i].size(), 511));
        ZVNetDownloadByFileParam prm{};
        prm.channel = channel;
        prm.stream_type = 1;
        prm.item_kind = 2;
        prm.items = items_.data();
        prm.names = names_.data();
        // Counts the items, not the names. A surplus name is never announced to the library, which
        // the HTTP test with two names and one item makes use of.
        prm.count = int(items.size());
        prm.progress_cb = &progress::cb;
        prm.user_data = &p;
        prm.max_file_mib = max_mib;
        // A value that is easy to find again: the test by file looks for it in the request the
        // device received.
        prm.option = 0x55;
        prm.json_status_cb = &progress::json_cb;
        prm.frame_cb = filter;
        return ZVNetStartDownloadByFile(handle(), &prm);
    }
    // A download by time on the logged-in connection.
    ZVNetDownloadTask *by_time(progress &p, const ZVNetDateTime &b, const ZVNetDateTime &e,
                               const std::string &name) {
        ZVNetDownloadByTimeParam prm = time_param(p, b, e, name);
        return ZVNetStartDownloadByTime(handle(), &prm);
    }

    // The same over the HTTP API of the stream device on `port`, logged in first.
    ZVNetDownloadTask *http_by_time(int port, progress &p, const ZVNetDateTime &b, const ZVNetDateTime &e,
                                    const std::string &name) {
        // Logs the connection in to the HTTP device first, which takes the place of any login it
        // had before.
        login(http_desc(uint16_t(port)));
        return by_time(p, b, e, name);
    }

    // Kept apart from by_time so a test can change the block before the start, for example to add
    // a password, a size limit or a frame filter.
    ZVNetDownloadByTimeParam time_param(progress &p, const ZVNetDateTime &b, const ZVNetDateTime &e,
                                        const std::string &name) {
        ZVNetDownloadByTimeParam prm{};
        prm.channel = 2;
        prm.record_type = 4;
        prm.stream_type = 0;
        prm.begin = b;
        prm.end = e;
        // The name goes into a fixed array of the block and is cut if it does not fit.
        std::snprintf(prm.file_name, sizeof prm.file_name, "%s", name.c_str());
        prm.value1 = 1;
        prm.progress_cb = &progress::cb;
        prm.user_data = &p;
        prm.json_status_cb = &progress::json_cb;
        return prm;
    }

    std::string dir_, clip_, audio_;
    std::vector<uint8_t> items_;
    std::vector<char> names_;
};

using entry = progress::entry;
// The common begin, 1709634030 seconds after 1970, as the calendar test below lists it.
const ZVNetDateTime kBegin = date_time(2024, 3, 5, 10, 20, 30);

// Three items of two seconds each go into three kinds of file through one task. The extension of
// each name decides the format, and the results are read back with ffprobe or the private reader.
TEST_F(DownloadTask, ByFileWritesMp4AviAndPrivateFilesAndReportsEachItem) {
    media_device dev(device_args({}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    progress p;
    const auto i0 = item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 32), 500000, 11, 21);
    const auto i1 = item_v1(date_time(2024, 3, 5, 11, 0, 0), date_time(2024, 3, 5, 11, 0, 2), 500000, 12, 22);
    // Announces a size of 0. The item must still be downloaded and reported as done.
    const auto i2 = item_v1(date_time(2024, 3, 5, 12, 0, 0), date_time(2024, 3, 5, 12, 0, 2), 0, 13, 23);
    const std::vector<std::string> names{dir_ + "/rec0.mp4", dir_ + "/rec1.avi", dir_ + "/rec2.bin"};
    download_handle h;
    h.h = by_file(p, {i0, i1, i2}, names);
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(p.wait_code(290));
    // A window for a late report: what is checked is that none comes.
    std::this_thread::sleep_for(100ms);
    // Each item gives 295 with 1 when its file is opened and 291 when it is complete, both with
    // its index. 290 comes once at the very end.
    EXPECT_EQ(
        p.milestones(),
        (std::vector<entry>{
            {295, 1, 0}, {291, 0, 0}, {295, 1, 1}, {291, 0, 1}, {295, 1, 2}, {291, 0, 2}, {290, 0, 0}}));
    for (int v : p.percents())
        EXPECT_LE(v, 100);
    h.stop();

    // One request for all three items, as the device's tables give it.
    const auto req = dev.with("download", "items");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0]["main"].asInt(), 131);
    EXPECT_EQ(req[0]["sub"].asInt(), 0);
    EXPECT_EQ(req[0]["reserved"].asInt(), 0) << "by file";
    // The head of 24 bytes and three items of 48 make 168 bytes.
    EXPECT_EQ(req[0]["size"].asInt(), 24 + 3 * 48);
    EXPECT_EQ(req[0]["head_len"].asInt(), 24);
    EXPECT_EQ(req[0]["handle"].asUInt(), kLoginHandle);
    EXPECT_EQ(req[0]["channel"].asInt(), 3);
    EXPECT_EQ(req[0]["stream"].asInt(), 1);
    EXPECT_EQ(req[0]["v1"].asInt(), 1);
    EXPECT_EQ(req[0]["option"].asInt(), 0x55);
    // The middle item must arrive byte for byte as the caller laid it out, ids and trailing zeros
    // included.
    EXPECT_EQ(req[0]["items"][1].asString(), http_test::to_hex(std::string(i1.begin(), i1.end())));

    // Just the first two files are containers that ffprobe knows. Two seconds at 25 frames a
    // second make the 50 video packets.
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(names[k]);
        container_probe c = probe(names[k]);
        EXPECT_EQ(c.packets["video"], 50);
        EXPECT_EQ(c.packets["audio"], 50);
        EXPECT_EQ(c.decoded, 50);
        EXPECT_TRUE(strictly_increasing(c.video_times));
        EXPECT_NEAR(c.duration, 2.0, 0.1);
        EXPECT_EQ(c.errors, "");
    }
    private_frames b = read_private(names[2]);
    ASSERT_EQ(b.opened, 0);
    EXPECT_EQ(b.kinds['I'] + b.kinds['P'], 50);
    EXPECT_EQ(b.kinds['A'], 50);
    ASSERT_FALSE(b.video_times.empty());
    // The private file keeps the recording's own clock: its first video frame carries 12:00:00,
    // not a time counted from zero.
    EXPECT_EQ(b.video_times.front(), utc_us(date_time(2024, 3, 5, 12, 0, 0)));
}

// A download by time names no record, so the task builds the item itself and decides from the
// frame times where to end.
TEST_F(DownloadTask, ByTimeOnASealedLinkEndsAtTheFirstKeyFrameFiveSecondsPastTheEnd) {
    media_device dev(device_args({}, "4"));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 4));
    progress p;
    const ZVNetDateTime end = date_time(2024, 3, 5, 10, 20, 32);
    const std::string name = dir_ + "/bytime.mp4";
    download_handle h;
    h.h = by_time(p, kBegin, end, name);
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(p.wait_code(290));
    // A window for a late report: what is checked is that none comes.
    std::this_thread::sleep_for(100ms);
    // There is no 291 on this path. The end of the range is reported by 290 alone.
    EXPECT_EQ(p.milestones(), (std::vector<entry>{{295, 1, 0}, {290, 0, 0}}));
    h.stop();
    const auto req = dev.with("download", "items");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0]["mode"].asInt(), 4);
    EXPECT_EQ(req[0]["reserved"].asInt(), 1) << "by time";
    EXPECT_EQ(req[0]["v1"].asInt(), 0);
    // The item made for a time range has a size of 0 and both ids with all bits set, since no
    // particular record is meant.
    const auto item = hex_bytes(req[0]["items"][0].asString());
    ASSERT_EQ(item.size(), 48u);
    EXPECT_EQ(rd32(item.data() + 20), 4u) << "record type";
    EXPECT_EQ(rd32(item.data() + 24), 0u) << "size";
    EXPECT_EQ(rd32(item.data() + 28), 0xFFFFFFFFu) << "record id";
    EXPECT_EQ(rd32(item.data() + 32), 0xFFFFFFFFu) << "disk event id";
    // Frames from 10:20:30 to the key frame at 10:20:37.4, the first after 10:20:37.
    container_probe c = probe(name);
    // From 10:20:30 to 10:20:37.4 there are 7.4 s at 25 frames, which is 185, and the key frame
    // that ends the range is written too.
    EXPECT_EQ(c.packets["video"], 186);
    EXPECT_EQ(c.decoded, 186);
    EXPECT_TRUE(strictly_increasing(c.video_times));
    EXPECT_EQ(c.errors, "");
}

// The task must ask again from an earlier second to start on a key frame, then drop what it has
// already written, so the file has neither a gap nor a repeat.
TEST_F(DownloadTask, ALostLinkResumesOneSecondBeforeTheLastKeyFrameWithoutDuplicates) {
    // The link goes after 60 frames: the last key frame written is the one at 10:20:32.
    media_device dev(device_args({"--dl-drop", "60"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    progress p;
    const std::string name = dir_ + "/resumed.mp4";
    download_handle h;
    h.h = by_file(p, {item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 33), 900000)}, {name});
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(p.wait_code(290));
    h.stop();
    EXPECT_EQ(p.milestones(), (std::vector<entry>{{295, 1, 0}, {291, 0, 0}, {290, 0, 0}}));
    const auto req = dev.with("download", "items");
    // One request before the loss and one after it.
    ASSERT_EQ(req.size(), 2u);
    const auto first = hex_bytes(req[0]["items"][0].asString());
    const auto second = hex_bytes(req[1]["items"][0].asString());
    EXPECT_EQ(std::memcmp(first.data() + 4, &kBegin, 8), 0);
    const ZVNetDateTime moved = date_time(2024, 3, 5, 10, 20, 31);
    EXPECT_EQ(std::memcmp(second.data() + 4, &moved, 8), 0)
        << "begin not moved to a second before the key frame";
    // Compares the 36 bytes from offset 12 to the end of the item, so nothing but the begin may
    // change on a resume.
    EXPECT_EQ(std::memcmp(second.data() + 12, first.data() + 12, 36), 0) << "the rest of the item changed";
    container_probe c = probe(name);
    // Three seconds at 25 frames make 75. Frames of the second session that were sent twice would
    // raise the number, and a gap would lower it.
    EXPECT_EQ(c.packets["video"], 75);
    EXPECT_EQ(c.packets["audio"], 75);
    EXPECT_EQ(c.decoded, 75);
    EXPECT_TRUE(strictly_increasing(c.video_times)) << "a frame was written twice";
    EXPECT_EQ(std::set<double>(c.video_times.begin(), c.video_times.end()).size(), c.video_times.size());
    EXPECT_NEAR(c.duration, 3.0, 0.1);
}

TEST_F(DownloadTask, ListedRefusalsReportOnceAndEndOthersAreTriedAgain) {
    media_device dev(device_args({}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    // Pairs of the device's refusal and the code the caller gets. 50 and 407 are both reported as
    // 310.
    const std::vector<std::pair<int, int>> listed{{322, 306}, {325, 307}, {68, 308},
                                                  {50, 310},  {407, 310}, {360, 311}};
    for (const auto &row : listed) {
        SCOPED_TRACE(row.first);
        progress p;
        download_handle h;
        // The device refuses a channel above 1000 with the rest as its code. Channel 1322 is
        // refused with 322, which the caller sees as 306.
        h.h = by_file(p, {item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 31), 1000)}, {dir_ + "/r.mp4"}, 0,
                      1000 + row.first);
        ASSERT_NE(h.h, nullptr);
        ASSERT_TRUE(p.wait_code(row.second));
        // A window for a late report: what is checked is that none comes.
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(p.all(), (std::vector<entry>{{row.second, 0, 0}}));
        h.stop();
    }
    // One request for each listed refusal. Any more would mean that a final answer was asked for
    // again.
    EXPECT_EQ(dev.with("download", "items").size(), listed.size()) << "a listed refusal was tried again";
    // 51 is no final answer: the device is asked again after the pause.
    progress p;
    download_handle h;
    h.h = by_file(p, {item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 31), 1000)}, {dir_ + "/r.mp4"}, 0, 1051);
    // Three further requests show that the retry repeats and is not limited to a single second
    // attempt.
    ASSERT_TRUE(dev.wait(
        [&](const media_device &d) { return d.with("download", "items").size() >= listed.size() + 3; }, 5s));
    h.stop();
    // A refusal that is tried again stays silent, and no file is made before there are frames to
    // write.
    EXPECT_TRUE(p.all().empty());
    EXPECT_FALSE(file_exists(dir_ + "/r.mp4"));
}

TEST_F(DownloadTask, OutputThatCannotBeWrittenReports294AndEnds) {
    media_device dev(device_args({}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    const std::string locked = dir_ + "/locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
    // Root may write to a folder whatever its permission bits say, so the read-only row would not
    // fail for it and is left out.
    const bool root = ::geteuid() == 0;
    struct row {
        const char *what;
        std::string name;
        int index;
    };
    std::vector<row> rows{{"a name without '.'", dir_ + "/noextension", 1},
                          {"a folder that does not exist", dir_ + "/missing/rec.mp4", 1}};
    if (!root)
        rows.push_back({"a read-only folder", locked + "/rec.avi", 1});
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        progress p;
        download_handle h;
        const auto i0 = item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 31), 100000);
        const auto i1 = item_v1(date_time(2024, 3, 5, 10, 30, 0), date_time(2024, 3, 5, 10, 30, 1), 100000);
        // The first name is good and the second is not. The failure must carry index 1 and leave
        // the first item's report in place.
        h.h = by_file(p, {i0, i1}, {dir_ + "/first.bin", r.name});
        ASSERT_NE(h.h, nullptr);
        ASSERT_TRUE(p.wait_code(294));
        // A window for a late report: what is checked is that none comes.
        std::this_thread::sleep_for(150ms);
        // 294 takes the place of 290: a task that fails on its output does not report a normal end
        // as well.
        EXPECT_EQ(p.milestones(), (std::vector<entry>{{295, 1, 0}, {291, 0, 0}, {294, 0, r.index}}));
        h.stop();
    }
}

// A file may pass its limit, since a new one can start just at a key frame. The new name is made
// from the first frame's time in whole seconds, so several cuts can fall on the same name.
TEST_F(DownloadTask, FilesAreSplitAtTheFirstKeyFrameAfterTheLimit) {
    // Video frames of more than 120 KB: ten of them pass 1 MiB. Key frames come at 0, 0.4
    // and 0.8 s of every second.
    media_device dev(device_args({"--dl-pad", "120000"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    progress p;
    const std::string name = dir_ + "/rec.mp4";
    download_handle h;
    // The limit is 1 MiB. The second file starts with the frame at 30.4 s, which rounds to :30,
    // and ends at the next key frame past the limit, ten frames later at 30.8 s.
    h.h = by_file(p, {item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 33), 9500000)}, {name}, 1);
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(p.wait_code(290, 15s));
    h.stop();
    // Splitting is not visible in the reports. The item opens once and completes once, however
    // many files it fills.
    EXPECT_EQ(p.milestones(), (std::vector<entry>{{295, 1, 0}, {291, 0, 0}, {290, 0, 0}}));
    // Cut at frames 10, 20, 45 and 70. A file named by its first frame's second: the key
    // frame at 30.8 s rounds to :31, the one at 31.4 s too, so that file goes on (a new one
    // of the same name would replace it) until the key frame at 31.8 s.
    const std::map<std::string, int> expected{{"rec.mp4", 10},
                                              {"rec_2024-03-05-10-20-30.mp4", 10},
                                              {"rec_2024-03-05-10-20-31.mp4", 25},
                                              {"rec_2024-03-05-10-20-32.mp4", 25},
                                              {"rec_2024-03-05-10-20-33.mp4", 5}};
    std::map<std::string, int> got;
    for (const auto &e : std::filesystem::directory_iterator(dir_))
        if (e.path().extension() == ".mp4") {
            container_probe c = probe(e.path().string());
            // Every packet must decode, which holds just if each part starts on a key frame.
            EXPECT_EQ(c.decoded, c.packets["video"]) << e.path();
            EXPECT_EQ(c.errors, "") << e.path();
            got[e.path().filename().string()] = c.packets["video"];
        }
    // Comparing the whole map catches a missing part, an extra one and a frame that landed in the
    // wrong file.
    EXPECT_EQ(got, expected);
}

TEST_F(DownloadTask, ByTimeSplitsIntoPrivateFilesTheReaderOpens) {
    media_device dev(device_args({"--dl-pad", "120000"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    progress p;
    // A range of one second: it ends at the first key frame after 10:20:35, at 35.4 s.
    ZVNetDownloadByTimeParam prm = time_param(p, kBegin, kBegin, dir_ + "/time.bin");
    prm.max_file_mib = 1;
    download_handle h;
    h.h = ZVNetStartDownloadByTime(handle(), &prm);
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(p.wait_code(290, 20s));
    h.stop();
    EXPECT_EQ(p.milestones(), (std::vector<entry>{{295, 1, 0}, {290, 0, 0}}));
    int video = 0, files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir_)) {
        if (e.path().extension() != ".bin")
            continue;
        SCOPED_TRACE(e.path().string());
        ++files;
        private_frames b = read_private(e.path().string());
        ASSERT_EQ(b.opened, 0);
        video += b.kinds['I'] + b.kinds['P'];
        EXPECT_TRUE(std::is_sorted(b.video_times.begin(), b.video_times.end()));
        if (e.path().filename() != "time.bin") {
            ASSERT_FALSE(b.video_times.empty());
            // The name of a part must follow from the time of the first video frame stored in it,
            // so the name and the content are checked against each other.
            EXPECT_EQ(e.path().filename().string(),
                      zvnet::download_split_name("time.bin", b.video_times.front()));
        }
    }
    EXPECT_GE(files, 5);
    // 5.4 s at 25 frames are 135, plus the closing key frame. The sum over all parts shows that no
    // frame was lost at a cut.
    EXPECT_EQ(video, 136);
}

// The first file opens normally. The failure comes at the first cut, when the longer name cannot
// be created.
TEST_F(DownloadTask, ASplitNameTheFileSystemRefusesReports294) {
    media_device dev(device_args({"--dl-pad", "120000"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    progress p;
    // 250 bytes of name: its split names have 270, past what a file name may hold.
    const std::string name = dir_ + "/" + std::string(246, 'n') + ".mp4";
    download_handle h;
    h.h = by_file(p, {item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 33), 9500000)}, {name}, 1);
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(p.wait_code(294));
    // A window for a late report: what is checked is that none comes.
    std::this_thread::sleep_for(100ms);
    // The item was opened but never completed, so 291 must be absent although one whole part had
    // been written.
    EXPECT_EQ(p.milestones(), (std::vector<entry>{{295, 1, 0}, {294, 0, 0}}));
    h.stop();
    // The item failed: its first file, closed at the split, goes with it.
    EXPECT_FALSE(file_exists(name));
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// The time is rounded to the nearest second: 499999 microseconds stay at :30, 500000 go up to :31.
// The date goes before the last dot of the file name. A name without a dot gives an empty result.
TEST(DownloadSplitName, TheFirstFramesSecondBetweenStemAndExtension) {
    const uint64_t at = uint64_t(ZVNetDateTimeToSeconds(kBegin)) * 1000000;
    EXPECT_EQ(zvnet::download_split_name("/x/a.b/rec.mp4", at + 499999),
              "/x/a.b/rec_2024-03-05-10-20-30.mp4");
    EXPECT_EQ(zvnet::download_split_name("rec.mp4", at + 500000), "rec_2024-03-05-10-20-31.mp4");
    EXPECT_EQ(zvnet::download_split_name("rec.tar.bin", at), "rec.tar_2024-03-05-10-20-30.bin");
    EXPECT_EQ(zvnet::download_split_name("noext", at), "");
    // Any length: the name is never cut.
    const std::string long_name = "/tmp/" + std::string(300, 'n') + ".avi";
    // The underscore and the 19 characters of the date add 20.
    EXPECT_EQ(zvnet::download_split_name(long_name, at).size(), long_name.size() + 20);
}

// Percent follows what is received, not what is written, so it must advance although the filter
// throws every frame away.
TEST_F(DownloadTask, AFilterThatRefusesEveryFrameWritesNothingWhilePercentAdvances) {
    media_device dev(device_args({"--dl-fps", "100"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    // Starts from the fixture's settings and changes one field, so the short timeouts stay in
    // force. The small interval lets several reports fit into a short download.
    zvnet::download_settings s = zvnet::get_download_settings();
    s.percent_interval_ms = 20;
    zvnet::set_download_settings(s);
    progress p;
    p.filter_result = 0;
    const std::string name = dir_ + "/filtered.mp4";
    download_handle h;
    h.h = by_file(p, {item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 32), 400000)}, {name}, 0, 3,
                  &progress::frame_cb);
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(p.wait_code(290, 15s));
    h.stop();
    EXPECT_FALSE(file_exists(name)) << "a refused frame was written";
    const std::vector<int> pc = p.percents();
    // Needed before the checks on the gaps below, since with too few reports they would say
    // nothing.
    ASSERT_GE(pc.size(), 3u) << "no percent while frames were refused";
    EXPECT_TRUE(std::is_sorted(pc.begin(), pc.end()));
    // Finds two equal neighbours. In a sorted list that covers any value reported twice.
    EXPECT_EQ(std::adjacent_find(pc.begin(), pc.end()), pc.end()) << "a percent was reported twice";
    // Timed where the callback runs: a report held up on a busy, slowed build comes
    // closer to the next than the library sent it, so there only the mean is strict.
    EXPECT_GE(p.mean_percent_gap(), 20ms) << "percent reports more often than their interval";
    if (zvtest::time_factor() == 1) {
        EXPECT_GE(p.closest_percents(), 20ms) << "percent reports closer than their interval";
    }
    EXPECT_LE(pc.back(), 100);
    // No file is no completed item: "no file" for it, then the end of the task.
    EXPECT_EQ(p.milestones(), (std::vector<entry>{{292, 0, 0}, {290, 0, 0}})) << "a file was opened";
    std::lock_guard<std::mutex> l(p.m);
    // Two seconds hold 50 video and 50 audio frames.
    EXPECT_EQ(p.frames, 100) << "every video and audio frame passes the filter";
}

// Runs the same one-second download with both verdicts of the filter and by both kinds of request.
// The refused rows give the same reports either way. The written ones differ, as a download by
// time has no 291.
TEST_F(DownloadTask, EveryFrameRefusedReportsNoFileWhereAWrittenOneReportsItsItem) {
    media_device dev(device_args({}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    struct row {
        const char *what;
        bool by_time;
        int filter_result;
        std::vector<entry> milestones;
    };
    const std::vector<row> rows{
        {"by file, all refused", false, 0, {{292, 0, 0}, {290, 0, 0}}},
        {"by file, all written", false, 1, {{295, 1, 0}, {291, 0, 0}, {290, 0, 0}}},
        {"by time, all refused", true, 0, {{292, 0, 0}, {290, 0, 0}}},
        {"by time, all written", true, 1, {{295, 1, 0}, {290, 0, 0}}},
    };
    int n = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        progress p;
        p.filter_result = r.filter_result;
        // A new name for each row, so a file left by the row before cannot stand in for this one.
        const std::string name = dir_ + "/veto" + std::to_string(n++) + ".mp4";
        download_handle h;
        if (r.by_time) {
            ZVNetDownloadByTimeParam prm = time_param(p, kBegin, date_time(2024, 3, 5, 10, 20, 31), name);
            prm.frame_cb = &progress::frame_cb;
            h.h = ZVNetStartDownloadByTime(handle(), &prm);
        } else {
            h.h = by_file(p, {item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 31), 0)}, {name}, 0, 3,
                          &progress::frame_cb);
        }
        ASSERT_NE(h.h, nullptr);
        ASSERT_TRUE(p.wait_code(290, 15s));
        // A window for a late report: what is checked is that none comes.
        std::this_thread::sleep_for(100ms);
        h.stop();
        EXPECT_EQ(p.milestones(), r.milestones);
        // The file must exist exactly when the filter let the frames through.
        EXPECT_EQ(file_exists(name), r.filter_result != 0);
    }
}

// The device takes the request and closes in good order each time. The task asks again up to the
// sixth close and then ends in silence, with neither 290 nor an error.
TEST_F(DownloadTask, SixOrderlyClosesEndTheTaskWithoutAReport) {
    media_device dev(device_args({"--dl-close"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    progress p;
    download_handle h;
    h.h = by_file(p, {item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 31), 1000)}, {dir_ + "/r.mp4"});
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(
        dev.wait([](const media_device &d) { return d.with("download", "closed_at_once").size() >= 6; }));
    // A window for a late report: what is checked is that none comes.
    std::this_thread::sleep_for(500ms);
    // The window above is five times the retry pause of 100 ms, so a seventh request would have
    // been seen.
    EXPECT_EQ(dev.with("download", "items").size(), 6u) << "more than six closes were taken";
    EXPECT_TRUE(p.all().empty());
    h.stop();
}

// Four seconds around midnight make 100 frames at 25 a second. They must all land in one file,
// with one opening reported, for each of the three formats.
TEST_F(DownloadTask, ADownloadAcrossUtcMidnightGoesOnInTheSameFile) {
    media_device dev(device_args({}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    for (const char *ext : {"mp4", "avi", "bin"}) {
        SCOPED_TRACE(ext);
        progress p;
        const std::string name = dir_ + "/midnight." + ext;
        download_handle h;
        h.h = by_file(p, {item_v1(date_time(2024, 3, 5, 23, 59, 58), date_time(2024, 3, 6, 0, 0, 2), 0)},
                      {name});
        ASSERT_NE(h.h, nullptr);
        ASSERT_TRUE(p.wait_code(290));
        h.stop();
        EXPECT_EQ(p.milestones(), (std::vector<entry>{{295, 1, 0}, {291, 0, 0}, {290, 0, 0}}));
        // ffprobe does not read the private format, so that one goes through the library's reader.
        if (std::string(ext) == "bin") {
            private_frames b = read_private(name);
            EXPECT_EQ(b.kinds['I'] + b.kinds['P'], 100);
        } else {
            EXPECT_EQ(probe(name).packets["video"], 100);
        }
    }
}

// A task may be started without a login and then waits for one. The stop has to wake it from
// there, and the device must not have seen a request.
TEST_F(DownloadTask, StopOnALoggedOutConnectionReturnsWithoutALink) {
    media_device dev(device_args({}));
    ASSERT_NE(dev.port(), 0);
    progress p;
    download_handle h;
    h.h = by_file(p, {item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 31), 1000)}, {dir_ + "/r.mp4"});
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(testsupport::wait_threads_idle()); // the task waits for a login
    const auto t0 = clock_type::now();
    h.stop();
    EXPECT_LT(clock_type::now() - t0, 2s);
    EXPECT_EQ(h.h, nullptr);
    EXPECT_TRUE(dev.with("download", "items").empty());
    EXPECT_TRUE(p.all().empty());
}

TEST(DownloadDateTime, SecondsFollowTheGregorianCalendar) {
    struct row {
        ZVNetDateTime t;
        int64_t seconds;
    };
    // 2000 is a leap year because 400 divides it, while 2100 is not, so 1 March 2100 follows 28
    // February. The results are also compared with the C library's timegm.
    for (const row &r :
         {row{date_time(1970, 1, 1, 0, 0, 0), 0}, row{date_time(2000, 2, 29, 12, 0, 1), 951825601},
          row{date_time(2024, 3, 5, 10, 20, 30), 1709634030},
          row{date_time(2100, 3, 1, 0, 0, 0), 4107542400}}) {
        std::tm tm{};
        // struct tm counts years from 1900 and months from 0.
        tm.tm_year = r.t.year - 1900;
        tm.tm_mon = r.t.month - 1;
        tm.tm_mday = r.t.day;
        tm.tm_hour = r.t.hour;
        tm.tm_min = r.t.minute;
        tm.tm_sec = r.t.second;
        EXPECT_EQ(ZVNetDateTimeToSeconds(r.t), r.seconds);
        EXPECT_EQ(ZVNetDateTimeToSeconds(r.t), int64_t(timegm(&tm)));
    }
}

// ---- the HTTP-API road ----

TEST_F(DownloadTask, HttpApiDownloadResumesAfterALostSessionAndEndsWithDownloadOkAndClose) {
    // The first connection goes after 12 frames; the device then serves the whole range.
    http_test::fake_server dev("stream_device.py", {"--http-key", "--clip", clip_, "--frames", "25", "--end",
                                                    "7", "--close-after", "12", "--close-conns", "1"});
    // Goes through the HTTP-API description, which sends the download down the other road: a key
    // fetch over HTTP and then a stream session.
    login(http_desc(uint16_t(dev.port())));
    // Every log switch on: no line may carry the download password.
    const std::string log = dir_ + "/zvnet.log";
    ASSERT_TRUE(zvnet::log_file_open(log));
    for (auto *flag : {&zvnet::gEnableDownloadRecordStatus, &zvnet::gEnableNetErr, &zvnet::gEnableHttpStatus,
                       &zvnet::gEnableHttpStreamHeartBeatStatus})
        flag->store(true);
    progress p;
    const std::string name = dir_ + "/http.mp4";
    ZVNetDownloadByTimeParam prm = time_param(p, kBegin, date_time(2024, 3, 5, 10, 20, 35), name);
    prm.password = "pw-never-logged";
    download_handle h;
    h.h = ZVNetStartDownloadByTime(handle(), &prm);
    ASSERT_NE(h.h, nullptr);
    // Kept in a variable instead of asserted at once, so the log is closed and its switches are
    // reset even when the wait fails.
    const bool closed = p.wait_json("download close", 10s);
    h.stop();
    zvnet::log_file_close();
    zvnet::log_flags_reset();
    ASSERT_TRUE(closed) << dev.log();
    std::vector<std::string> texts;
    {
        std::lock_guard<std::mutex> l(p.m);
        texts = p.json;
    }
    // The two closing texts must stand next to each other in this order, with nothing reported
    // between them.
    const auto ok = std::find(texts.begin(), texts.end(), "{\"status\":\"download ok\"}");
    ASSERT_NE(ok, texts.end());
    ASSERT_NE(ok + 1, texts.end());
    EXPECT_EQ(*(ok + 1), "{\"status\":\"download close\"}");
    // The device's own word for the end of the file must not get through. The caller gets the
    // library's text in its place.
    for (const auto &t : texts)
        EXPECT_EQ(t.find("file net end"), std::string::npos) << "the end went out unchanged";
    EXPECT_TRUE(p.all().empty()) << "the HTTP-API road reports through the JSON callback only";
    // Two sessions: two key fetches and two download requests, the second one second
    // before the last key frame handed out.
    std::vector<Json::Value> requests;
    size_t fetches = 0;
    // The device logs the stream messages with a head, where type 3 is the download request, and
    // the key fetches with an http member.
    for (const auto &e : http_test::json_lines(dev.log())) {
        if (e.isMember("head") && e["head"]["msg_type"].asInt() == 3)
            requests.push_back(e["body"]);
        fetches += e.isMember("http");
    }
    ASSERT_EQ(requests.size(), 2u) << dev.log();
    EXPECT_EQ(fetches, 2u);
    EXPECT_EQ(requests[0]["start_date"].asString(), "03/05/2024");
    EXPECT_EQ(requests[0]["start_time"].asString(), "10:20:30");
    EXPECT_EQ(requests[0]["end_time"].asString(), "10:20:35");
    EXPECT_EQ(requests[0]["channel"].asInt(), 2);
    EXPECT_EQ(requests[0]["stream_mode"].asString(), "Mainstream");
    EXPECT_EQ(requests[0]["record_type"].asUInt(), 4u);
    EXPECT_EQ(requests[0]["need_frame_num"].asInt(), 200);
    // A download by time has no record to name, so the field must be absent rather than sent as
    // some default.
    EXPECT_FALSE(requests[0].isMember("record_id"));
    // 12 frames of 200 ms went out: the last key frame was at 10:20:32.
    EXPECT_EQ(requests[1]["start_time"].asString(), "10:20:31");
    container_probe c = probe(name);
    // The 12 frames of the first session, then the 18 after them of the second.
    EXPECT_EQ(c.packets["video"], 30);
    EXPECT_EQ(c.decoded, 30);
    EXPECT_TRUE(strictly_increasing(c.video_times)) << "a frame was written twice";
    EXPECT_EQ(c.errors, "");
    const std::string written = http_test::read_file(log);
    // Shows that the switches did write to the log. Without this, an empty log would pass the
    // password check that follows.
    EXPECT_NE(written.find("download_ch_2"), std::string::npos) << "the log switches wrote nothing";
    EXPECT_EQ(written.find("pw-never-logged"), std::string::npos) << "the password reached the log";
}

// The device refuses three key fetches. The fourth works, and the download must then run to its
// end as if nothing had happened.
TEST_F(DownloadTask, HttpApiKeyFetchFailuresAreTriedAgainAfterAPause) {
    http_test::fake_server dev("stream_device.py",
                               {"--http-key", "--key-fail", "3", "--frames", "5", "--end", "7"});
    login(http_desc(uint16_t(dev.port())));
    zvnet::download_settings s = zvnet::get_download_settings();
    // Longer than the fixture's pause, so the gaps stand out. The check below asks for 0.25 s and
    // leaves 50 ms of slack for the device's time stamps.
    s.retry_wait_ms = 300;
    zvnet::set_download_settings(s);
    progress p;
    const std::string name = dir_ + "/keys.bin";
    download_handle h;
    h.h = by_time(p, kBegin, date_time(2024, 3, 5, 10, 20, 35), name);
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(p.wait_json("download close", 10s)) << dev.log();
    h.stop();
    std::vector<double> times;
    for (const auto &e : http_test::json_lines(dev.log()))
        if (e.isMember("http"))
            times.push_back(e["t"].asDouble());
    ASSERT_EQ(times.size(), 4u) << "three refused fetches, then one that worked";
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 0.25) << "no pause before fetch " << i;
    private_frames b = read_private(name);
    ASSERT_EQ(b.opened, 0);
    EXPECT_EQ(b.kinds['I'] + b.kinds['P'], 5);
}

TEST_F(DownloadTask, HttpApiDownloadByFileCarriesTheRecordAndItsPercent) {
    http_test::fake_server dev("stream_device.py", {"--http-key", "--frames", "10", "--end", "7"});
    login(http_desc(uint16_t(dev.port())));
    progress p;
    const std::string name = dir_ + "/record.bin";
    download_handle h;
    // Ten frames of 1040 bytes announced as 5000: the percent reaches 100 at the fifth.
    h.h = by_file(p, {item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 40), 5000, 77, 88)}, {name, "unused.mp4"},
                  0, 6);
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(p.wait_json("download close", 10s)) << dev.log();
    h.stop();
    Json::Value request;
    for (const auto &e : http_test::json_lines(dev.log()))
        if (e.isMember("head") && e["head"]["msg_type"].asInt() == 3)
            request = e["body"];
    // The request must take both ids from the caller's item: 77 is the record id and 88 the disk
    // event id.
    EXPECT_EQ(request["disk_event_id"].asUInt(), 88u);
    EXPECT_EQ(request["record_id"].asUInt(), 77u);
    EXPECT_EQ(request["channel"].asInt(), 6);
    // Stream type 1 is sent as Substream. The download by time above uses 0 and gets Mainstream.
    EXPECT_EQ(request["stream_mode"].asString(), "Substream");
    EXPECT_EQ(request["start_time"].asString(), "10:20:30");
    std::vector<std::string> texts;
    {
        std::lock_guard<std::mutex> l(p.m);
        texts = p.json;
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "{\"status\":\"download percent\", \"percent\":20}"),
              texts.end());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "{\"status\":\"download percent\", \"percent\":100}"), 6)
        << "past the announced size every frame says 100 again";
    private_frames b = read_private(name);
    ASSERT_EQ(b.opened, 0);
    EXPECT_EQ(b.kinds['I'] + b.kinds['P'], 10);
    EXPECT_FALSE(file_exists(dir_ + "/unused.mp4")) << "the road downloads the first item only";
}

// The key fetch succeeds each time and the start after it fails. The task has to pause before it
// begins again with a new fetch.
TEST_F(DownloadTask, HttpApiStartThatFailsIsTriedAgainAfterAPause) {
    http_test::fake_server dev("stream_device.py", {"--http-key", "--frames", "5"});
    login(http_desc(uint16_t(dev.port())));
    zvnet::download_settings s = zvnet::get_download_settings();
    s.retry_wait_ms = 250;
    zvnet::set_download_settings(s);
    progress p;
    download_handle h;
    // Reads the device's log anew on each call, as it grows while the task runs.
    auto fetch_count = [&] {
        const auto lines = http_test::json_lines(dev.log());
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [](const Json::Value &e) { return e.isMember("http"); }));
    };
    const auto started = std::chrono::steady_clock::now();
    // A recorded file of size 0 cannot be asked for: the client refuses to start.
    h.h = by_file(p, {item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 40), 0)}, {dir_ + "/none.mp4"});
    ASSERT_NE(h.h, nullptr);
    testsupport::wait_until([&] { return fetch_count() >= 3; }, 5s);
    h.stop();
    const auto ran = std::chrono::steady_clock::now() - started;
    std::vector<double> fetches;
    size_t streams = 0;
    for (const auto &e : http_test::json_lines(dev.log())) {
        if (e.isMember("http"))
            fetches.push_back(e["t"].asDouble());
        streams += e.isMember("head");
    }
    // The stream session must never open, since the refusal happens before anything is sent.
    EXPECT_EQ(streams, 0u);
    ASSERT_GE(fetches.size(), 3u) << "the task sits without a download";
    // Allows one fetch at the start and one for each 200 ms that passed. A run of 600 ms may show
    // four at most, while the pause of 250 ms gives three.
    EXPECT_LE(fetches.size(), size_t(1 + ran / 200ms)) << "tried again without a pause";
    for (size_t i = 1; i < fetches.size(); ++i)
        EXPECT_GE(fetches[i] - fetches[i - 1], 0.2);
}

TEST_F(DownloadTask, HttpApiRefusalsReportTheirCodeOnceAndEndTheTask) {
    struct row {
        const char *result;
        const char *text;
        int code;
    };
    // The device's result codes map to the same numbers as on the media road: 310 for no
    // authority, 308 for bandwidth and 306 for playback on the device.
    for (const row &r : {row{"408", "no authority", 310}, row{"413", "not enough bandwidth", 308},
                         row{"414", "device playback", 306}}) {
        SCOPED_TRACE(r.text);
        http_test::fake_server dev("stream_device.py", {"--http-key", "--frames", "5", "--fault", "refuse",
                                                        "--refuse-result", r.result});
        progress p;
        const std::string name = dir_ + "/refused.mp4";
        download_handle h;
        h.h = http_by_time(dev.port(), p, kBegin, date_time(2024, 3, 5, 10, 20, 35), name);
        ASSERT_NE(h.h, nullptr);
        ASSERT_TRUE(p.wait_code(r.code, 5s));
        // A window for a late report: what is checked is that none comes.
        std::this_thread::sleep_for(500ms);
        h.stop();
        // The code must come once and alone, with no 290 or 294 after it.
        EXPECT_EQ(p.all(), (std::vector<entry>{{r.code, 0, 0}}));
        size_t requests = 0;
        for (const auto &e : http_test::json_lines(dev.log()))
            requests += e.isMember("head") && e["head"]["msg_type"].asInt() == 3;
        EXPECT_EQ(requests, 1u) << "a refused download was asked for again";
        std::lock_guard<std::mutex> l(p.m);
        const std::string said = std::string("{\"status\":\"") + r.text + "\",\"session_index\":1}";
        EXPECT_EQ(std::count(p.json.begin(), p.json.end(), said), 1) << "the device's text goes on unchanged";
        // The session ends after a refusal as it does after a finished file, so the two must not
        // be mixed up.
        for (const auto &j : p.json)
            EXPECT_EQ(j.find("download ok"), std::string::npos) << "a refusal read as the end of the file";
        EXPECT_FALSE(file_exists(name));
    }
}

// The device breaks off each session after two frames. Unlike a refusal this is tried again, but
// not more than six sessions in all.
TEST_F(DownloadTask, HttpApiSessionsTheDeviceEndsAreLimitedToSix) {
    // Every connection goes after two frames: without a limit the task would ask for ever.
    http_test::fake_server dev("stream_device.py", {"--http-key", "--clip", clip_, "--frames", "25",
                                                    "--close-after", "2", "--close-conns", "1000"});
    progress p;
    const std::string name = dir_ + "/closed.mp4";
    download_handle h;
    h.h = http_by_time(dev.port(), p, kBegin, date_time(2024, 3, 5, 10, 20, 35), name);
    ASSERT_NE(h.h, nullptr);
    auto requests = [&] {
        size_t n = 0;
        for (const auto &e : http_test::json_lines(dev.log()))
            n += e.isMember("head") && e["head"]["msg_type"].asInt() == 3;
        return n;
    };
    // The result is not checked here, as the exact count after the window covers too few sessions
    // as well as too many.
    testsupport::wait_until([&] { return requests() >= 6; }, 10s);
    // A window for a seventh session: what is checked is that none is asked for.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(requests(), 6u) << dev.log();
    EXPECT_TRUE(p.all().empty());
    h.stop();
    // Running out of sessions is not treated like a failed write or a stop half-way, which take
    // their files with them.
    EXPECT_TRUE(file_exists(name)) << "what the sessions brought is kept";
}

// ---- a full disk and a stop half-way ----------------------------------------------------

// A disk too small for the item: the download ends with 294, never with the item's 291
// or the end's 290, and leaves no file that looks like the recording.
void expect_full_disk_fails(progress &p, const smalldisk::SmallDisk &disk) {
    // An ASSERT leaves just this helper, so the caller still goes on to stop its download.
    ASSERT_TRUE(p.wait_code(294, 15s));
    // A window for a late report: what is checked is that none comes.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(p.milestones(), (std::vector<progress::entry>{{295, 1, 0}, {294, 0, 0}}));
    EXPECT_TRUE(disk.names().empty()) << "a file was left on the full disk";
}

// Runs the same failure on both roads with a file system of its own that is too small for the
// recording.
class DownloadOnAFullDisk : public DownloadTask {
protected:
    void run_media(const std::string &file) {
        // Declared first and so destroyed last, after the download that writes to it has been
        // stopped. A machine that cannot provide such a disk skips the test.
        smalldisk::SmallDisk disk(200 * 1024);
        if (!disk.ok())
            GTEST_SKIP() << disk.why();
        // Fifty video frames of 20 KB and more: a megabyte for a disk of 200 KB.
        media_device dev(device_args({"--dl-pad", "20000"}));
        ASSERT_NE(dev.port(), 0);
        login(media_desc(dev.port(), 1));
        progress p;
        download_handle h;
        h.h = by_file(p, {item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 32), 1100000)}, {disk / file});
        ASSERT_NE(h.h, nullptr);
        // Checks the reports and the disk while the task handle is still held. The look at the
        // disk after the stop shows that the stop leaves nothing behind either.
        expect_full_disk_fails(p, disk);
        h.stop();
        EXPECT_TRUE(disk.names().empty());
    }
    // The HTTP-API counterpart. This road gives no 295 or 291, so the one numeric report is 294,
    // and the JSON texts have to tell of the failure as well.
    void run_stream(const std::string &file) {
        smalldisk::SmallDisk disk(64 * 1024);
        if (!disk.ok())
            GTEST_SKIP() << disk.why();
        // 200 frames of the 1080p clip (its key frames carry the parameter sets an MP4
        // needs): more than the disk holds.
        http_test::fake_server dev("stream_device.py",
                                   {"--http-key", "--clip", clip_, "--frames", "200", "--end", "7"});
        login(http_desc(uint16_t(dev.port())));
        progress p;
        download_handle h;
        h.h = by_file(p, {item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 40), 208000)}, {disk / file}, 0, 6);
        ASSERT_NE(h.h, nullptr);
        ASSERT_TRUE(p.wait_code(294, 15s)) << dev.log();
        h.stop();
        EXPECT_EQ(p.all(), (std::vector<progress::entry>{{294, 0, 0}}));
        std::lock_guard<std::mutex> l(p.m);
        // One text for the failed write, not one for each frame that arrives afterwards.
        EXPECT_EQ(std::count(p.json.begin(), p.json.end(), "{\"status\":\"write frame failed\"}"), 1);
        for (const auto &j : p.json) {
            EXPECT_EQ(j.find("download ok"), std::string::npos) << "a failed download reported as done";
            EXPECT_EQ(j.find("\"percent\":100"), std::string::npos) << "a failed download at 100 %";
        }
        EXPECT_TRUE(disk.names().empty()) << "a file was left on the full disk";
    }
};

TEST_F(DownloadOnAFullDisk, AviAndPrivateFilesEndWith294AndGo) {
    for (const char *file : {"rec.avi", "rec.bin"}) {
        SCOPED_TRACE(file);
        run_media(file);
    }
}

// A test of its own for MP4, apart from the two other formats.
TEST_F(DownloadOnAFullDisk, Mp4FileEndsWith294AndGoes) {
    run_media("rec.mp4");
}

TEST_F(DownloadOnAFullDisk, HttpApiDownloadEndsWith294AndNeverSaysDone) {
    for (const char *file : {"rec.avi", "rec.bin"}) {
        SCOPED_TRACE(file);
        run_stream(file);
    }
}

TEST_F(DownloadOnAFullDisk, HttpApiMp4DownloadEndsWith294) {
    run_stream("rec.mp4");
}

// A stop half-way through an item takes that item's files with it; the items done before
// stay as they were reported.
TEST_F(DownloadTask, AStopHalfWayRemovesTheUnfinishedItem) {
    // Slows the device to 25 frames a second, so the second item, ten minutes long, cannot be
    // finished when the stop comes.
    media_device dev(device_args({"--dl-fps", "25"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    progress p;
    const std::vector<std::string> names{dir_ + "/done.avi", dir_ + "/half.mp4"};
    const auto i0 = item_v1(kBegin, date_time(2024, 3, 5, 10, 20, 31), 100000);
    const auto i1 = item_v1(date_time(2024, 3, 5, 11, 0, 0), date_time(2024, 3, 5, 11, 10, 0), 90000000);
    download_handle h;
    h.h = by_file(p, {i0, i1}, names);
    ASSERT_NE(h.h, nullptr);
    // Waits for the second item's file by its index. Waiting for the code 295 alone would be
    // satisfied by the first item.
    ASSERT_TRUE(p.wait(
        [](progress &q) {
            for (const auto &e : q.list)
                if (e.code == 295 && e.value == 1 && e.index == 1)
                    return true;
            return false;
        },
        15s));
    // The file must be there before the stop, or its absence afterwards would prove nothing.
    ASSERT_TRUE(file_exists(names[1]));
    h.stop();
    EXPECT_FALSE(file_exists(names[1])) << "the stopped item's file stayed";
    // The finished item stays whole: one second, 25 frames, all of them decodable.
    container_probe c = probe(names[0]);
    EXPECT_EQ(c.packets["video"], 25);
    EXPECT_EQ(c.decoded, 25);

    // The same on the HTTP-API road: the file of a download stopped before its end goes.
    http_test::fake_server http("stream_device.py", {"--http-key", "--frames", "400", "--frame-ms", "20"});
    progress q;
    const std::string name = dir_ + "/stopped.bin";
    download_handle hh;
    hh.h = http_by_time(http.port(), q, kBegin, date_time(2024, 3, 5, 10, 40, 0), name);
    ASSERT_NE(hh.h, nullptr);
    // Looks for the file itself, since this road does not report 295 when it opens one.
    ASSERT_TRUE(testsupport::wait_until([&] { return file_exists(name); }, 10s)) << http.log();
    hh.stop();
    EXPECT_FALSE(file_exists(name)) << "the stopped download's file stayed";
}

} // namespace
