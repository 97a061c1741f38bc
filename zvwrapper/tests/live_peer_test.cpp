// Live video, talk, PTZ and snapshots against the Python fake ZV device: H.264 clips made
// by ffmpeg reach the preview's picture callback (count and size beside ffprobe's count,
// pixels beside ffmpeg's own decode), the stream switches and comes back, local records
// that ffprobe reads; talk through a PulseAudio server of the test's own, its microphone
// audio kept by the device and decoded by ffmpeg, the device's audio recorded from the
// sink; PTZ blocks decoded by the device; snapshots that are the device's JPEG.
#include "ZVSDKWrapper.h"
#include "api/text_helpers.h"
#include "wait_until.h"
#include "wrapper_test_support.h"

#include "../../zvnet/tests/net_fake_device.h"
#include "../../zvplay/tests/pulse_server.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// The output is read to its end even when nobody wants it, so the command never blocks on a full
// pipe or loses its reader. The result is pclose's wait status, not the exit code: 0 means
// success, while an exit code of 1 comes back as 256.
int shell(const std::string &cmd, std::string *out = nullptr) {
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        if (out)
            out->append(buf, n);
    return ::pclose(p);
}

// A missing file reads as empty, so callers can poll a file that another process has yet to
// create.
std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The whole log is read again on each call, which lets callers poll it while the device writes.
// Lines that do not parse are skipped, such as a last line caught half written.
std::vector<Json::Value> log_entries(const std::string &path, const std::string &task) {
    std::vector<Json::Value> out;
    std::istringstream lines(read_file(path));
    std::string line;
    while (std::getline(lines, line)) {
        Json::Value v;
        if (zvwrapper::parse_json_text(line.c_str(), v) && v["task"].asString() == task)
            out.push_back(v);
    }
    return out;
}

// What ffprobe reads of a video file: frames, width, height (-1 when it read nothing).
struct probe {
    int frames = -1, width = 0, height = 0;
    std::string codec;
};
// -count_frames makes ffprobe read the stream and count instead of quoting a header. The format is
// given for raw H.264, which has no container to recognise. The output looks like
// "h264,1920,1080,25".
probe ffprobe(const std::string &file, const char *format = nullptr) {
    std::string out;
    shell(std::string("ffprobe -v error ") + (format ? std::string("-f ") + format + " " : "") +
              "-count_frames -select_streams v:0 -show_entries stream=codec_name,width,height,nb_read_frames "
              "-of csv=p=0 '" +
              file + "' 2>/dev/null",
          &out);
    probe p;
    char codec[32] = {};
    // All four fields must be read before the codec is set; a failed probe therefore shows as an
    // empty codec, and frames stays -1 if its number was not reached. The width of 31 leaves room
    // for the terminator.
    if (std::sscanf(out.c_str(), "%31[^,],%d,%d,%d", codec, &p.width, &p.height, &p.frames) == 4)
        p.codec = codec;
    return p;
}

// Every status text the callbacks saw.
struct seen {
    // Guards texts, which callbacks fill while the test's thread searches it; cv wakes that thread
    // after each addition.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> texts;
    // The user pointer is the seen object, so it has to outlive the session or login it was given
    // to. A text that does not parse fails the test but is still recorded, with an empty status.
    static void on_status(const char *json, void *user) {
        Json::Value v;
        EXPECT_TRUE(zvwrapper::parse_json_text(json, v)) << json;
        auto *self = static_cast<seen *>(user);
        std::lock_guard<std::mutex> l(self->m);
        self->texts.push_back(v["status"].asString());
        self->cv.notify_all();
    }
    // Searches everything received so far, so a status that came before the call counts too.
    // Nothing is consumed: a second wait for the same text returns at once, and cannot show that
    // it came again.
    bool wait(const std::string &text) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l, [&] { return std::find(texts.begin(), texts.end(), text) != texts.end(); }, 20s);
    }
    std::string all() {
        std::lock_guard<std::mutex> l(m);
        std::string s;
        for (auto &t : texts)
            s += "'" + t + "' ";
        return s;
    }
};

class WrapperLive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The player's vendor decoders are the stand-ins of the build, not beside this program.
        zvwrapper::calls().ZVPlayInitPlayLib = [](int mode, int reserved, const char *) {
            const char *dir = std::getenv("ZVPLAY_STANDIN_DIR");
            // With the variable unset or empty the player gets a null folder, whatever folder the
            // caller passed.
            return ::ZVPlayInitPlayLib(mode, reserved, dir && *dir ? dir : nullptr);
        };
        // Initialised only after the table entry above is replaced, because the start of the
        // player goes through that table.
        ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK);
        dir_ = wrapper_test::temp_dir("live");
        clip_ = dir_ + "/testsrc_1080.h264";
        // No B frames, and access unit delimiters for the fake device to cut at.
        ASSERT_EQ(
            shell(
                "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1920x1080:rate=25 "
                "-frames:v 25 -g 10 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 "
                "-x264-params aud=1 -f h264 '" +
                clip_ + "'"),
            0);
        // The 160 by 120 size is what the snapshot test later expects ffprobe to report.
        jpeg_ = dir_ + "/snapshot.jpg";
        ASSERT_EQ(shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120 -frames:v 1 "
                        "-c:v mjpeg -f image2 -update 1 '" +
                        jpeg_ + "'"),
                  0);
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK);
        // The real entry is put back only after the uninitialisation, so the replacement serves
        // the whole life of the suite.
        zvwrapper::calls().ZVPlayInitPlayLib = ::ZVPlayInitPlayLib;
    }
    void SetUp() override {
        zvwrapper::set_log_callback(wrapper_test::on_log);
        // Drops lines left from an earlier test, so that the checks see only this one's.
        wrapper_test::take_log();
        // A parameterised name holds a slash, as in
        // "PicturesAreFfmpegsDecodeOfTheStream/1920x1080", which would otherwise be taken for a
        // folder in the log's path.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_'); // parameterised names
        log_ = dir_ + "/" + name + ".jsonl";
        // Creates the log empty, so counts of its entries start at zero for each test.
        std::ofstream(log_).close();
        dev_ = zv_create_device();
    }
    void TearDown() override {
        // The device goes before the log callback is removed and before status_ is destroyed with
        // the fixture, so both are still there for what the teardown reports.
        zv_destroy_device(dev_);
        zvwrapper::set_log_callback(nullptr);
    }

    // Starts the fake with its log and logs the device in over the media port.
    std::unique_ptr<zvtest::FakeDevice> device(std::vector<std::string> args) {
        args.insert(args.begin(), {"--log", log_});
        auto fake = std::make_unique<zvtest::FakeDevice>(args);
        // EXPECT and a plain return are used because gtest's ASSERT macros only work in functions
        // returning void. Callers therefore have to check the pointer themselves.
        EXPECT_TRUE(fake->ok());
        if (!fake->ok())
            return nullptr;
        const std::string json = R"({"ip or id": "127.0.0.1", "port": )" + std::to_string(fake->port()) +
                                 R"(, "user": "admin", "password": "secret", "protocol": "media"})";
        EXPECT_EQ(zv_device_login(dev_, json.c_str(), &seen::on_status, nullptr, &status_), 0);
        // Login answers through the callback, so a result of 0 only means it was begun. Returning
        // before "success" would let a test use a connection that is not up yet.
        EXPECT_TRUE(status_.wait("success")) << status_.all();
        return fake;
    }

    // The derived fixtures share these statics with the base, and each suite's set-up fills them
    // again.
    static inline std::string dir_, clip_, jpeg_;
    std::string log_;
    void *dev_ = nullptr;
    seen status_;
};

// ---- preview ----

// Pictures by their time: the player hands a shown picture again when it redraws.
struct pictures {
    int want_width = 1920, want_height = 1080;
    // Atomics, since the picture callback writes them while the test's thread polls; only the
    // larger copy in first needs the mutex.
    std::atomic<int> count{0};
    std::atomic<uint64_t> last_time{0};
    std::atomic<int> wrong_size{0};
    std::atomic<int> width{0}, height{0};
    std::mutex m;
    std::string first; // the first BMP's pixel rows
    seen statuses;
    static void on_picture(const void *record, void *user) {
        auto *self = static_cast<pictures *>(user);
        // The record is read by offset: the BMP's address at 0, its size at 8 and the picture's
        // time at 16. memcpy avoids any demand on alignment.
        const uint8_t *bmp;
        int32_t size;
        std::memcpy(&bmp, record, 8);
        std::memcpy(&size, static_cast<const uint8_t *>(record) + 8, 4);
        uint64_t time;
        std::memcpy(&time, static_cast<const uint8_t *>(record) + 16, 8);
        // The exchange stores the new time and compares it with the one before in a single step,
        // so a redraw of the same picture is not counted. As last_time starts at 0, a first
        // picture stamped 0 would be passed over as well.
        if (time == self->last_time.exchange(time))
            return;
        int32_t w = 0, h = 0;
        // 54 bytes are the two BMP headers, 14 and 40; width and height are signed 32-bit values
        // at 18 and 22. Anything shorter leaves both at 0 and is counted as a wrong size.
        if (bmp && size > 54) {
            std::memcpy(&w, bmp + 18, 4);
            std::memcpy(&h, bmp + 22, 4);
        }
        self->width = w;
        self->height = h;
        // A BMP height is negative when its rows run top down, hence the absolute value. No row
        // padding is allowed for: 1920 * 3 = 5760 and 352 * 3 = 1056 are already multiples of 4.
        // At 1080p the size must be 54 + 6220800 = 6220854.
        if (w != self->want_width || std::abs(h) != self->want_height ||
            size != 54 + self->want_width * self->want_height * 3)
            ++self->wrong_size;
        // fetch_add returns the count before the addition, so only the first picture is copied.
        // The count rises before the copy is made, so a count of 1 does not yet mean that first is
        // filled.
        if (self->count.fetch_add(1) == 0 && size > 54) {
            std::lock_guard<std::mutex> l(self->m);
            self->first.assign(reinterpret_cast<const char *>(bmp) + 54, size_t(size - 54));
        }
    }
    std::atomic<int> frames{0};
    static void on_status(const char *json, void *user) {
        seen::on_status(json, &static_cast<pictures *>(user)->statuses);
    }
    static int on_frame(const void *, int, void *user) {
        // Counts frames as they arrive; the number goes into the failure text, to tell missing
        // frames from frames that gave no picture.
        ++static_cast<pictures *>(user)->frames;
        return 1;
    }
};

zv_preview_start_param picture_block(void *dev, const char *json, pictures &p) {
    // The block stores the pointers as given. The caller keeps json alive while the block is in
    // use, and p until the session is stopped, because the callbacks write into it.
    zv_preview_start_param b{};
    b.device = dev;
    b.json = json;
    b.status_cb = &pictures::on_status;
    b.picture_cb = &pictures::on_picture;
    b.user = &p;
    b.frame_filter = &pictures::on_frame;
    return b;
}

// 1080p and CIF clips of ffmpeg's test source.
class WrapperPreviewSizes : public WrapperLive, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(WrapperPreviewSizes, PicturesAreFfmpegsDecodeOfTheStream) {
    const int width = GetParam().first, height = GetParam().second;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string clip_file = dir_ + "/testsrc_" + size + ".h264";
    // No B frames, 4:2:0, and access unit delimiters for the fake device to cut at.
    ASSERT_EQ(
        shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=" + size +
              ":rate=25 -frames:v 25 -g 10 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -tune zerolatency "
              "-bf 0 -x264-params aud=1 -f h264 '" +
              clip_file + "'"),
        0);
    // ffprobe's reading of the clip is the yardstick for the count and size checks below; 25
    // frames at 50 per second are sent in about half a second.
    const probe clip = ffprobe(clip_file, "h264");
    ASSERT_EQ(clip.frames, 25);
    // Sealed frames (the device's SRP login): each frame arrives whole on its own.
    auto fake = device({"--clip", clip_file, "--clip-size", size, "--frames", "25", "--fps", "50"});
    ASSERT_TRUE(fake);
    pictures seen_pictures;
    seen_pictures.want_width = width;
    seen_pictures.want_height = height;
    const auto block =
        picture_block(dev_, R"({"channel": 0, "disable hardware decode": true})", seen_pictures);
    void *session = zv_start_preview(&block);
    ASSERT_NE(session, nullptr);
    // Waits for at least the clip's count; the exact count is checked afterwards, once extra
    // pictures have had time to arrive.
    EXPECT_TRUE(testsupport::wait_until([&] { return seen_pictures.count >= clip.frames; }, 20s))
        << seen_pictures.count << " pictures of " << seen_pictures.frames << " frames; "
        << seen_pictures.statuses.all();
    // No picture beyond the clip's may follow: the window is the check.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(seen_pictures.count, clip.frames);
    EXPECT_EQ(seen_pictures.wrong_size, 0);
    EXPECT_EQ(seen_pictures.width, clip.width);
    EXPECT_EQ(std::abs(seen_pictures.height), clip.height);
    EXPECT_TRUE(seen_pictures.statuses.wait("open stream success")) << seen_pictures.statuses.all();
    EXPECT_TRUE(seen_pictures.statuses.wait("network frame arrieved")) << seen_pictures.statuses.all();

    // The first picture beside ffmpeg's own decode of the first frame (BMP rows are B, G, R).
    std::string reference;
    // Raw bgr24 has no header and no padding, just like the rows kept in first, so equal picture
    // sizes give equal byte counts.
    shell("ffmpeg -hide_banner -loglevel error -f h264 -i '" + clip_file +
              "' -frames:v 1 -f rawvideo -pix_fmt bgr24 - 2>/dev/null",
          &reference);
    {
        std::lock_guard<std::mutex> l(seen_pictures.m);
        ASSERT_EQ(seen_pictures.first.size(), reference.size());
        double sum = 0;
        // Byte i is compared with byte i, so the order of rows and colours has to agree as well as
        // the values. The cast to uint8_t comes first because char may be signed: 200 would
        // otherwise read as -56.
        for (size_t i = 0; i < reference.size(); ++i)
            sum += std::abs(int(uint8_t(seen_pictures.first[i])) - int(uint8_t(reference[i])));
        // A mean is used since two decoders' colour conversions may round differently. Rows in the
        // wrong order or swapped colours would push it far beyond 3.
        EXPECT_LT(sum / double(reference.size()), 3.0) << "mean difference per byte";
    }
    // Empties the log so that what is taken after the stop belongs to the stop.
    wrapper_test::take_log();
    EXPECT_EQ(zv_stop_preview(session), 0);
    const auto lines = wrapper_test::take_messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[127.0.0.1 ch:0] call <preview stop> result:success\n");
}

INSTANTIATE_TEST_SUITE_P(Clips, WrapperPreviewSizes,
                         ::testing::Values(std::make_pair(1920, 1080), std::make_pair(352, 288)),
                         [](const ::testing::TestParamInfo<std::pair<int, int>> &i) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so the sizes are joined with an "x".
                             return std::to_string(i.param.first) + "x" + std::to_string(i.param.second);
                         });

TEST_F(WrapperLive, PreviewSwitchesToTheSubStreamAndBackAndRecordsMp4AndAvi) {
    // 100000 frames at 50 per second last 2000 seconds, so the stream does not run out during the
    // switches and recordings.
    auto fake = device({"--clip", clip_, "--frames", "100000", "--fps", "50"});
    ASSERT_TRUE(fake);
    pictures seen_pictures;
    const auto block = picture_block(dev_, R"({"channel": 0, "stream type": "main stream"})", seen_pictures);
    void *session = zv_start_preview(&block);
    ASSERT_NE(session, nullptr);
    // Recording starts only once pictures are flowing, so the first file does not depend on how
    // long the stream takes to open.
    ASSERT_TRUE(testsupport::wait_until([&] { return seen_pictures.count >= 5; }, 20s));

    // Records until 40 more pictures have been shown, then has ffprobe read the closed file. The
    // bound of 10 frames is far below 40, so frames missing at either end of the recording do not
    // fail it.
    auto record = [&](const std::string &file) {
        const std::string json = R"({"file name": ")" + file + R"("})";
        EXPECT_EQ(zv_start_record(session, json.c_str()), 0);
        // The count is taken after the recording has begun, so the 40 pictures fall within it.
        const int at = seen_pictures.count;
        EXPECT_TRUE(testsupport::wait_until([&] { return seen_pictures.count >= at + 40; }, 20s));
        zv_record_times times{};
        EXPECT_EQ(zv_stop_record_ex(session, &times), 0);
        EXPECT_GT(times.end, times.begin);
        const probe p = ffprobe(file);
        EXPECT_EQ(p.codec, "h264") << file;
        EXPECT_GT(p.frames, 10) << file;
        EXPECT_EQ(p.width, 1920) << file;
        EXPECT_EQ(p.height, 1080) << file;
    };
    record(dir_ + "/live.mp4");

    auto opens = [&] { return log_entries(log_, "preview"); };
    // The payload is logged as hex, two digits a byte, so characters 8 and 9 are byte 4, the
    // stream type: "0000000001" gives 1. The checks below expect 0 for the main stream and 1 for
    // the sub stream.
    auto type_of = [](const Json::Value &open) {
        const std::string hex = open["payload"].asString();
        return std::stoi(hex.substr(8, 2), nullptr, 16);
    };
    // Only entries with a payload count as opens; other preview entries in the log are left out.
    auto opens_with_payload = [&] {
        std::vector<Json::Value> out;
        for (auto &e : opens())
            if (e.isMember("payload"))
                out.push_back(e);
        return out;
    };
    ASSERT_EQ(opens_with_payload().size(), 1u);
    EXPECT_EQ(type_of(opens_with_payload()[0]), 0);
    // The main stream is already playing, so this succeeds without a new open. The switch after it
    // must then be the second open, not the third.
    EXPECT_EQ(zv_switch_stream_type(session, R"({"stream type": "main stream"})"), 0);
    EXPECT_EQ(zv_switch_stream_type(session, R"({"stream type": "sub stream"})"), 0);
    ASSERT_TRUE(testsupport::wait_until([&] { return opens_with_payload().size() == 2; }, 10s));
    EXPECT_EQ(type_of(opens_with_payload()[1]), 1);
    // Taken once the device has logged the new open, so the ten further pictures are counted from
    // there.
    int at = seen_pictures.count;
    EXPECT_TRUE(testsupport::wait_until([&] { return seen_pictures.count >= at + 10; }, 20s))
        << "pictures of the sub stream";
    // JSON without a stream type selects the main stream, as the type byte of the third open
    // shows.
    EXPECT_EQ(zv_switch_stream_type(session, "{}"), 0);
    ASSERT_TRUE(testsupport::wait_until([&] { return opens_with_payload().size() == 3; }, 10s));
    EXPECT_EQ(type_of(opens_with_payload()[2]), 0);
    at = seen_pictures.count;
    EXPECT_TRUE(testsupport::wait_until([&] { return seen_pictures.count >= at + 10; }, 20s))
        << "pictures of the main stream again";
    record(dir_ + "/live.avi");

    EXPECT_EQ(zv_stop_preview(session), 0);
    // Three opens in all: main at the start, sub, then main again.
    EXPECT_EQ(opens_with_payload().size(), 3u) << "the repeated type opened nothing";
}

TEST_F(WrapperLive, PreviewOfADeviceNotLoggedInFails) {
    pictures seen_pictures;
    const auto block = picture_block(dev_, "{}", seen_pictures);
    EXPECT_EQ(zv_start_preview(&block), nullptr);
    const auto lines = wrapper_test::take_messages();
    ASSERT_FALSE(lines.empty());
    // The address in the line is empty because this device never logged in, while the channel is
    // still the 0 used for "{}".
    EXPECT_EQ(lines[0], "[ ch:0] call <preview start> result:fail\n");
}

// ---- PTZ and snapshot ----

struct ptz_case {
    // One request, the result it must return, the fields the device must have decoded and the log
    // line. In the second table line stays null, since the expected text there follows from
    // whether anything is sent.
    const char *json;
    int answer;
    // What the device decoded (members of its log entry); empty when nothing may be sent.
    std::map<std::string, Json::Value> sent;
    const char *line;
};

TEST_F(WrapperLive, PtzBlocksReachTheDeviceAsTabled) {
    auto fake = device({});
    ASSERT_TRUE(fake);
    // Builds the same 32 presets twice: as the JSON array the device should report, and as the
    // text "1,2,...,32" for the request.
    Json::Value presets32(Json::arrayValue);
    std::string pps;
    for (int i = 1; i <= 32; ++i) {
        presets32.append(i);
        pps += (i > 1 ? "," : "") + std::to_string(i);
    }
    // The speed of 300 does not fit a byte: the device is expected to read 300 - 256 = 44. This
    // string has to outlive the table, which keeps only its c_str pointer.
    const std::string set32 =
        R"({"ptz type": "set cruise", "channel": 1, "preset count": 32, "speed": 300, "pps": [)" + pps + "]}";
    // The request below names three presets but lists only 7, so the two missing ones are expected
    // as zeros.
    Json::Value three(Json::arrayValue);
    three.append(7);
    three.append(0);
    three.append(0);
    const char *normal = "[127.0.0.1] call <ptz_control start normal> result:success\n";
    const char *param_error = "[127.0.0.1] call <ptz_control start> error:zv_parse_ptz_param_error\n";
    // Some edges in the table: a preset index counts from 0 but is sent from 1, so index 6 becomes
    // preset 7. An unknown flag such as "later" acts as a start. Channel 2147483648 is one more
    // than a 32-bit int holds and is refused, as is channel -1.
    const std::vector<ptz_case> cases = {
        {R"({"ptz type": "normal", "operation": "up", "speed": 5})",
         0,
         {{"code", 1}, {"channel", 0}, {"stop", 0}, {"speed", 5}, {"zero_tail", true}},
         normal},
        {R"({"ptz type": "normal", "channel": 1, "operation": "zoom in", "flag": "stop", "speed": -3})",
         0,
         {{"code", 11}, {"channel", 1}, {"stop", 1}, {"speed", -3}},
         normal},
        {R"({"ptz type": "normal", "operation": "privacy mode", "flag": "later"})",
         0,
         {{"code", 121}, {"stop", 0}},
         normal},
        {R"({"ptz type": "normal", "operation": "spin"})", ZV_PTZ_PARAM_ERROR, {}, param_error},
        {R"({"ptz type": "normal", "operation": "up", "channel": 2147483648})",
         ZV_PTZ_PARAM_ERROR,
         {},
         param_error},
        {R"({"ptz type": "preset", "channel": 2, "operation": "call", "index": 0})",
         0,
         {{"code", 93}, {"channel", 2}, {"preset", 1}, {"word", 3}, {"zero_tail", true}},
         "[127.0.0.1] call <ptz_control start preset> result:success\n"},
        {R"({"ptz type": "preset", "operation": "clear", "index": 6})",
         0,
         {{"code", 92}, {"preset", 7}},
         "[127.0.0.1] call <ptz_control start preset> result:success\n"},
        {R"({"ptz type": "preset", "channel": -1, "operation": "set"})", ZV_PTZ_PARAM_ERROR, {}, param_error},
        {R"({"ptz type": "cruise", "channel": 3, "speed": 4, "time": 10})",
         0,
         {{"code", 51}, {"channel", 3}, {"stop", 0}, {"speed", 1}, {"time", 10}, {"speed16", 4}},
         "[127.0.0.1] call <ptz_control start cruise> result:success\n"},
        {set32.c_str(),
         0,
         {{"code", 53},
          {"word", 1},
          {"count", 32},
          {"five", 5},
          {"speed", 44},
          {"zero", 0},
          {"presets", presets32}},
         "[127.0.0.1] call <ptz_control set cruise> result:success\n"},
        {R"({"ptz type": "set cruise", "preset count": 3, "pps": [7]})",
         0,
         {{"code", 53}, {"count", 3}, {"presets", three}, {"zero_tail", true}},
         "[127.0.0.1] call <ptz_control set cruise> result:success\n"},
        {R"({"ptz type": "set cruise", "preset count": 33})", ZV_PTZ_PARAM_ERROR, {}, param_error},
        {R"({"ptz type": "call cruise", "channel": 5})",
         0,
         {{"code", 54}, {"channel", 5}, {"word", 1}, {"word8", 0}},
         "[127.0.0.1] call <ptz_control call cruise> result:success\n"},
        {R"({"ptz type": "tour"})", ZV_PTZ_PARAM_ERROR, {}, param_error},
        // Refused for lack of rights: -18, and the line still says success.
        {R"({"ptz type": "normal", "channel": 1050, "operation": "left"})",
         ZV_NO_RIGHT,
         {{"code", 3}},
         normal},
        {R"({"ptz type": "normal", "channel": 1001, "operation": "left"})",
         ZV_FAIL,
         {{"code", 3}},
         "[127.0.0.1] call <ptz_control start normal> result:fail\n"},
    };
    // The number of entries the device should have logged so far. The log is never cleared within
    // the test, so the count runs on through both tables.
    size_t sent = 0;
    for (const auto &c : cases) {
        wrapper_test::take_log();
        EXPECT_EQ(zv_ptz_control(dev_, c.json), c.answer) << c.json;
        // The comparison covers the whole list, so a second line from the same call would fail
        // too.
        EXPECT_EQ(wrapper_test::take_messages(), std::vector<std::string>{c.line}) << c.json;
        if (c.sent.empty())
            continue;
        ++sent;
        const auto entries = log_entries(log_, "ptz");
        // The log is read without waiting, so the test relies on the device having written its
        // entry by the time the call returns. The exact count also catches a request sent twice.
        ASSERT_EQ(entries.size(), sent) << c.json;
        const Json::Value &e = entries.back();
        // Every block has the same 44 bytes, whichever kind of request it carries.
        EXPECT_EQ(e["size"], 44) << c.json;
        // Only the fields a case names are compared; others in the entry are left unchecked.
        for (const auto &kv : c.sent)
            EXPECT_EQ(e[kv.first], kv.second) << c.json << " " << kv.first;
    }
    EXPECT_EQ(log_entries(log_, "ptz").size(), sent) << "refused requests sent nothing";

    // Here zoom in and zoom out share code 103 and differ in the action, 1 and 0, while a stop is
    // action 2, as with "focus far". "up", accepted by zv_ptz_control above, is refused by this
    // entry.
    const std::vector<ptz_case> newer = {
        {R"({"ptz type": "normal", "operation": "zoom in", "flag": "start", "speed": 3})",
         0,
         {{"code", 103}, {"action", 1}, {"speed", 3}},
         nullptr},
        {R"({"ptz type": "normal", "operation": "zoom out", "flag": "start"})",
         0,
         {{"code", 103}, {"action", 0}},
         nullptr},
        {R"({"ptz type": "normal", "channel": 2, "operation": "focus far", "flag": "stop"})",
         0,
         {{"code", 104}, {"channel", 2}, {"action", 2}},
         nullptr},
        {R"({"ptz type": "normal", "operation": "zoom position", "speed": 77})",
         0,
         {{"code", 101}, {"action", 0}, {"speed", 77}},
         nullptr},
        {R"({"ptz type": "normal", "operation": "refresh"})", 0, {{"code", 107}}, nullptr},
        {R"({"ptz type": "normal", "operation": "up"})", ZV_PTZ_PARAM_ERROR, {}, nullptr},
        {R"({"ptz type": "preset", "operation": "restore"})", ZV_PTZ_PARAM_ERROR, {}, nullptr},
    };
    for (const auto &c : newer) {
        wrapper_test::take_log();
        EXPECT_EQ(zv_new_ptz_control(dev_, c.json), c.answer) << c.json;
        const auto lines = wrapper_test::take_messages();
        // An empty sent marks a refused request, and the expected line is chosen by that.
        EXPECT_EQ(lines,
                  std::vector<std::string>{c.sent.empty() ? "[127.0.0.1] call <new_ptz_control start> "
                                                            "error:zv_parse_ptz_param_error\n"
                                                          : "[127.0.0.1] call <new_ptz_control start normal> "
                                                            "result:success\n"})
            << c.json;
        if (c.sent.empty())
            continue;
        // Carries on from the first table's total, because both write to the same device log.
        ++sent;
        const auto entries = log_entries(log_, "ptz");
        ASSERT_EQ(entries.size(), sent) << c.json;
        for (const auto &kv : c.sent)
            EXPECT_EQ(entries.back()[kv.first], kv.second) << c.json << " " << kv.first;
    }

    // Logged out, the device has no connection: parameter error, nothing sent.
    EXPECT_EQ(zv_device_logout(dev_), 0);
    // The same request was accepted while logged in, so the result comes from the lost connection
    // and not from the JSON.
    EXPECT_EQ(zv_ptz_control(dev_, R"({"ptz type": "normal", "operation": "up"})"), ZV_PTZ_PARAM_ERROR);
    EXPECT_EQ(log_entries(log_, "ptz").size(), sent);
}

TEST_F(WrapperLive, SnapshotsAreTheDevicesPicture) {
    auto fake = device({"--jpeg", jpeg_});
    ASSERT_TRUE(fake);
    const std::string file = dir_ + "/device_snapshot.jpg";
    const std::string json = R"({"channel": 0, "picture name": ")" + file + R"("})";
    EXPECT_EQ(zv_capture_picture_from_device(dev_, json.c_str()), 0);
    // Equal bytes show that the picture was stored as received, without being decoded and encoded
    // again.
    EXPECT_EQ(read_file(file), read_file(jpeg_));
    // ffprobe reads a JPEG as a video stream of codec mjpeg, so the same helper serves.
    const probe p = ffprobe(file);
    EXPECT_EQ(p.codec, "mjpeg");
    EXPECT_EQ(p.width, 160);
    EXPECT_EQ(p.height, 120);
    auto shots = log_entries(log_, "capture");
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0]["channel"], 0);

    // A name of 300 characters keeps its first 259.
    const std::string folder = dir_ + "/" + std::string(150, 'd');
    ::mkdir(folder.c_str(), 0700);
    // The folder takes up at least 151 of the 300 characters, leaving fewer than 150 for the
    // file's own name. A single name of nearly 300 would exceed the usual limit of 255 for one
    // path component, and the file could not be created.
    std::string long_name = folder + "/" + std::string(300 - folder.size() - 1, 'p');
    ASSERT_EQ(long_name.size(), 300u);
    const std::string long_json = R"({"channel": 0, "picture name": ")" + long_name + R"("})";
    EXPECT_EQ(zv_capture_picture_from_device(dev_, long_json.c_str()), 0);
    // The file is looked up under the shortened name: the cut falls within the last component, so
    // the folder is still the one made above.
    EXPECT_EQ(read_file(long_name.substr(0, 259)), read_file(jpeg_));

    // The device refuses: -1, nothing logged.
    wrapper_test::take_log();
    EXPECT_EQ(
        zv_capture_picture_from_device(dev_, R"({"channel": 1003, "picture name": "/nonexistent/x.jpg"})"),
        ZV_FAIL);
    EXPECT_TRUE(wrapper_test::take_messages().empty());

    EXPECT_EQ(zv_device_logout(dev_), 0);
    // A snapshot without a login has an error code of its own, unlike PTZ, which answers with its
    // parameter error.
    EXPECT_EQ(zv_capture_picture_from_device(dev_, json.c_str()), ZV_NEED_LOGIN_FIRST);
}

// ---- talk ----

// The tone in 16-bit samples: its frequency from the crossings of zero over the loud
// part, and how many samples were loud.
double tone_hz(const std::string &s16, size_t *loud_samples = nullptr) {
    // The division drops an odd last byte, and text of fewer than two samples gives 0.
    std::vector<int16_t> pcm(s16.size() / 2);
    std::memcpy(pcm.data(), s16.data(), pcm.size() * 2);
    size_t crossings = 0, span = 0;
    for (size_t i = 1; i < pcm.size(); ++i) {
        // A pair is skipped only when both samples are quiet. A sample close to zero in the middle
        // of a loud wave is kept with its neighbour, so its crossing is not lost, while silence
        // before and after the tone does not thin out the result.
        if (std::abs(int(pcm[i])) < 1000 && std::abs(int(pcm[i - 1])) < 1000)
            continue;
        ++span;
        crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    }
    if (loud_samples)
        *loud_samples = span;
    // A tone crosses zero twice per cycle. At 8000 samples a second, 1000 crossings in 8000 loud
    // samples give 1000 * 8000 / 2 / 8000 = 500 Hz. Without loud samples the result is 0, which
    // avoids a division by zero.
    return span ? double(crossings) * 8000.0 / 2.0 / double(span) : 0;
}

struct talk_reports {
    std::mutex m;
    std::vector<std::string> texts;
    static void on_report(const char *json, void *user) {
        auto *self = static_cast<talk_reports *>(user);
        // Reports arrive by callback while the test polls, so the text is copied under the lock;
        // it is parsed later, by the readers below.
        std::lock_guard<std::mutex> l(self->m);
        self->texts.emplace_back(json);
    }
    // The "status" texts and the highest "record db".
    bool has_status(const std::string &status) {
        // Level reports have no status, so they never match. As the list is kept, a status stays
        // found once it has arrived.
        std::lock_guard<std::mutex> l(m);
        for (auto &t : texts) {
            Json::Value v;
            if (zvwrapper::parse_json_text(t.c_str(), v) && v["status"] == status)
                return true;
        }
        return false;
    }
    int highest_record_db() {
        std::lock_guard<std::mutex> l(m);
        // Stays -1 when no level report came, which fails the caller's check for more than 50. The
        // highest value is used because reports made before the tone arrives may be low.
        int best = -1;
        for (auto &t : texts) {
            Json::Value v;
            if (zvwrapper::parse_json_text(t.c_str(), v) && v.isMember("record db")) {
                best = std::max(best, v["record db"].asInt());
                // Checked on every level report in passing: the playback level is expected to be 0
                // even while the device's audio plays.
                EXPECT_EQ(v["play db"], 0);
            }
        }
        return best;
    }
};

class WrapperTalk : public WrapperLive {
protected:
    static void SetUpTestSuite() {
        // This function hides the base's one, and gtest calls only the one it finds for this
        // fixture, so the library and the clips have to be set up by an explicit call.
        WrapperLive::SetUpTestSuite();
        pulse_ = std::make_unique<zvtest::PulseServer>();
        pulse_->SetUp();
        // A non-empty reason means there is no usable server, so no sinks are configured.
        if (!zvtest::PulseServer::reason_.empty())
            return;
        // The microphone: a sink of its own whose monitor is the default source, so the
        // device's audio played to zvsink does not mix into it.
        zvtest::run("pactl load-module module-null-sink sink_name=micsink rate=8000 channels=1 >/dev/null; "
                    "pactl set-default-source micsink.monitor");
    }
    static void TearDownTestSuite() {
        // Taken down in the reverse order of the set-up: first the audio server, then the library.
        if (pulse_)
            pulse_->TearDown();
        pulse_.reset();
        WrapperLive::TearDownTestSuite();
    }
    static inline std::unique_ptr<zvtest::PulseServer> pulse_;
};

TEST_F(WrapperTalk, AudioGoesBothWaysWithLevelReports) {
    NEED_PULSE();
    zvtest::TempDir tmp;
    // The two directions carry different tones, 500 Hz from the microphone and 300 Hz from the
    // device, so audio looped back to the wrong side would show in the frequency.
    ASSERT_EQ(
        shell("ffmpeg -v error -y -f lavfi -i \"sine=frequency=500:sample_rate=8000,volume=4\" -t 8 -ac 1 '" +
              tmp.path("mic.wav") + "'"),
        0);
    ASSERT_EQ(
        shell("ffmpeg -v error -y -f lavfi -i \"sine=frequency=300:sample_rate=8000,volume=4\" -t 3 -ac 1 "
              "-f alaw '" +
              tmp.path("device.alaw") + "'"),
        0);
    const std::string kept = tmp.path("kept.alaw");
    auto fake = device({"--audio", tmp.path("device.alaw"), "--talk-keep", kept});
    ASSERT_TRUE(fake);
    zvtest::Background mic(tmp, "paplay --device=micsink '" + tmp.path("mic.wav") + "' >/dev/null");
    zvtest::Background speaker(tmp,
                               "parec --device=zvsink.monitor --rate=8000 --channels=1 --format=s16le --raw "
                               "> '" +
                                   tmp.path("speaker.s16") + "'");
    // The microphone plays and the speaker records before the talk starts.
    ASSERT_TRUE(testsupport::wait_until(
        [] {
            // Both greps have to succeed, so the wait ends only when the player and the recorder
            // are connected to the server. Starting them does not mean that they are connected
            // yet.
            return shell("pactl list sink-inputs | grep -q 'application.name = \"paplay\"' && "
                         "pactl list source-outputs | grep -q 'application.name = \"parec\"'") == 0;
        },
        10s));

    talk_reports reports;
    void *session = zv_start_talk_to_device(dev_, R"({"talk mode": "full duplex", "enable db": true})",
                                            &talk_reports::on_report, &reports);
    ASSERT_NE(session, nullptr);
    // Two seconds of microphone audio at the device.
    EXPECT_TRUE(testsupport::wait_until([&] { return read_file(kept).size() >= 16000; }, 20s))
        << read_file(kept).size();
    // Three seconds of 16-bit samples, 2 * 8000 * 3 = 48000 bytes. This includes any silence
    // recorded before the talk, which tone_hz leaves out later.
    EXPECT_TRUE(testsupport::wait_until(
        [&] { return read_file(tmp.path("speaker.s16")).size() >= 2 * 8000 * 3; }, 20s));
    // The talk ends before its recordings are judged, and the helpers are stopped after it so that
    // they cover its whole length.
    EXPECT_EQ(zv_stop_talk(session), 0);
    mic.stop();
    speaker.stop();

    // What the device kept is the microphone's tone, as ffmpeg decodes the G.711.
    std::string decoded;
    ASSERT_EQ(
        shell("ffmpeg -v error -f alaw -ar 8000 -ac 1 -i '" + kept + "' -f s16le - 2>/dev/null", &decoded),
        0);
    size_t loud = 0;
    EXPECT_NEAR(tone_hz(decoded, &loud), 500.0, 25.0);
    // More than 8000 loud samples is over a second of tone; a short burst at the right frequency
    // would not be enough.
    EXPECT_GT(loud, 8000u);
    // The device's audio reached the speaker.
    EXPECT_NEAR(tone_hz(read_file(tmp.path("speaker.s16")), &loud), 300.0, 25.0);
    EXPECT_GT(loud, 8000u);
    EXPECT_GT(reports.highest_record_db(), 50) << "the microphone's level";
    EXPECT_FALSE(log_entries(log_, "talk").empty());
    // The talk mode is visible in the device's first entry: 143 here, while the "old mode" of the
    // next test gives 141.
    EXPECT_EQ(log_entries(log_, "talk")[0]["main"], 143) << "full duplex to the device";
    // Each frame the device read is its head and the payload the head counts, no more.
    for (const auto &e : log_entries(log_, "talk")) {
        // Opens and other entries have no audio member and no lengths to compare.
        if (e.isMember("audio")) {
            EXPECT_EQ(e["len"].asInt(), e["head_len"].asInt())
                << "a talk frame carried bytes beyond its payload";
        }
    }
}

TEST_F(WrapperTalk, BusyAndClosedTalksAreReported) {
    NEED_PULSE();
    auto fake = device({"--scenario", "busy"});
    ASSERT_TRUE(fake);
    talk_reports busy;
    void *session = zv_start_talk_to_device(dev_, "{}", &talk_reports::on_report, &busy);
    ASSERT_NE(session, nullptr);
    // The start itself succeeds, since the refusal comes later from the device. The session
    // therefore still has to be stopped, even though no talk took place.
    EXPECT_TRUE(testsupport::wait_until([&] { return busy.has_status("talk busy"); }, 20s));
    EXPECT_EQ(zv_stop_talk(session), 0);

    // The next link is not refused; the device then goes away.
    talk_reports closed;
    // This entry takes the same device, JSON, callback and user pointer in one block. The
    // callback's target is a second talk_reports, so the reports of the two sessions cannot mix.
    zv_talk_start_param p{};
    p.device = dev_;
    p.json = R"({"talk mode": "old mode"})";
    p.callback = &talk_reports::on_report;
    p.user = &closed;
    session = zv_start_talk_to_device_v1(&p);
    ASSERT_NE(session, nullptr);
    // The opens only: the first link's beats and audio may still be logged after it.
    const auto opens = [&] {
        std::vector<Json::Value> out;
        for (const Json::Value &e : log_entries(log_, "talk"))
            if (e.isMember("main"))
                out.push_back(e);
        return out;
    };
    // The first open belongs to the refused talk. Waiting for two makes sure that the last one is
    // this talk's, and not the earlier entry read too soon.
    ASSERT_TRUE(testsupport::wait_until([&] { return opens().size() >= 2; }, 10s));
    EXPECT_EQ(opens().back()["main"], 141) << "old mode";
    // Destroying the fake makes the device go away during a running talk, which must be reported
    // as a close and not as busy. The local pointer is empty afterwards, so nothing more can be
    // asked of this device.
    fake.reset();
    EXPECT_TRUE(testsupport::wait_until([&] { return closed.has_status("talk close"); }, 20s));
    EXPECT_FALSE(closed.has_status("talk busy"));
    // The session outlives the lost connection and is still the test's to stop. This comes before
    // closed goes out of scope, because the callback writes into it.
    EXPECT_EQ(zv_stop_talk(session), 0);
}

} // namespace
