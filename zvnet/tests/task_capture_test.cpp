// Snapshots against the fake media device (JPEG and PNG pictures made by ffmpeg,
// written files byte-compared and opened by ffprobe) on both wire forms, the HTTP
// screenshot against a python3 http.server device with its session check and
// Python's Base64, and the asynchronous capture task with its stops.
#include "ZVNet.h"
#include "base/last_error.h"
#include "platform/last_error.h"
#include "task_job_util.h"
#include "tasks/capture.h"

#include <gtest/gtest.h>

namespace {
using namespace job_test;

// Adds a builder for capture parameters to the shared job fixture, which supplies the connection,
// the login helpers and the temporary folder.
class TaskCapture : public job_fixture {
protected:
    // Fills in fixed values for the format and the two extra numbers, so the wire test can find
    // them again in the payload. A file name too long for the array is cut by snprintf.
    ZVNetCaptureParam request(uint32_t channel, const std::string &file) {
        ZVNetCaptureParam p{};
        p.channel = int32_t(channel);
        std::snprintf(p.file_name, sizeof p.file_name, "%s", file.c_str());
        p.format = 8;
        p.value1 = 0x1234;
        p.value2 = 0xBEEF;
        return p;
    }
};

TEST_F(TaskCapture, MediaRoadWritesTheDevicesPictureOnBothWireForms) {
    const std::string jpeg = media_clips::jpeg_picture(), png = media_clips::png_picture();
    // Without the two sample pictures the comparisons below would match empty against empty.
    ASSERT_FALSE(jpeg.empty() || png.empty());
    for (const wire_case &w : wire_cases()) {
        SCOPED_TRACE(w.name);
        media_device dev(device_args(w.args));
        ASSERT_NE(dev.port(), 0);
        login(media_desc(dev.port(), w.protect_mode));
        const std::string a = folder_ + "/" + w.name + "_a.jpg", b = folder_ + "/" + w.name + "_b.png";
        // The device answers channel 0 with the JPEG and channel 1 with the PNG. Both requests
        // carry format 8, so the files show that the device's bytes are written as they came.
        auto pa = request(0, a), pb = request(1, b);
        EXPECT_EQ(ZVNetCapture(handle(), &pa), 1);
        EXPECT_EQ(ZVNetCapture(handle(), &pb), 1);
        EXPECT_EQ(http_test::read_file(a), http_test::read_file(jpeg));
        EXPECT_EQ(http_test::read_file(b), http_test::read_file(png));
        EXPECT_EQ(probe_picture(a), "mjpeg,160,120");
        EXPECT_EQ(probe_picture(b), "png,160,120");

        // Two captures make two requests in the order of the calls, so index 1 is the one for
        // channel 1.
        const auto sent = dev.messages("capture", 306);
        ASSERT_EQ(sent.size(), 2u);
        const auto p = hex_bytes(sent[1]["payload"].asString());
        // Four 32-bit words and two 16-bit values make the 20 bytes: length, login handle,
        // channel, format, value1, value2.
        ASSERT_EQ(p.size(), 20u);
        EXPECT_EQ(rd32(p.data()), 20u);
        EXPECT_EQ(rd32(p.data() + 4), kLoginHandle);
        EXPECT_EQ(rd32(p.data() + 8), 1u);
        EXPECT_EQ(rd32(p.data() + 12), 8u);
        EXPECT_EQ(rd16(p.data() + 16), 0x1234);
        EXPECT_EQ(rd16(p.data() + 18), 0xBEEF);
        EXPECT_EQ(sent[1]["sub"].asInt(), 0);
        if (w.protect_mode == 1) {
            EXPECT_EQ(sent[0]["flags"].asInt(), 2) << "the connection's protection bits";
        }
        logout();
    }
}

TEST_F(TaskCapture, MediaRoadFailuresWriteNoFileAndLeaveTheLastErrorAlone) {
    media_device dev(device_args({"--srp", "0", "--wire", "1"}));
    ASSERT_NE(dev.port(), 0);
    struct row {
        const char *what;
        uint32_t channel;
        bool bad_folder;
    };
    login(media_desc(dev.port(), 1));
    // The channel number picks the fault the device plays. 1050 and 1051 stand for a refusal with
    // the code above 1000, and the last row uses the good channel 0 with a folder that is missing.
    for (const row &r : {row{"picture size 0", 2, false}, row{"refused with 50", 1050, false},
                         row{"refused with 51", 1051, false}, row{"picture cut short", 3, false},
                         row{"no answer", 4, false}, row{"folder missing", 0, true}}) {
        SCOPED_TRACE(r.what);
        const std::string file = folder_ + (r.bad_folder ? "/missing/x.jpg" : "/x.jpg");
        auto p = request(r.channel, file);
        int result = -1;
        uint32_t error = 1;
        // The error is cleared, the capture made and the error read on one thread of its own, so
        // nothing the test's thread did can show up in it. The start values -1 and 1 fail the
        // checks if the thread never got that far.
        std::thread([&] {
            platform::setLastError(0);
            result = ZVNetCapture(handle(), &p);
            error = zvnet::zvnet_last_error();
        }).join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(error, 0u) << "the snapshot sets no last error";
        EXPECT_FALSE(file_exists(file));
    }
    // Logged out: no link at all.
    const size_t links = dev.messages("capture").size();
    logout();
    auto p = request(0, folder_ + "/y.jpg");
    EXPECT_EQ(ZVNetCapture(handle(), &p), 0);
    EXPECT_EQ(dev.messages("capture").size(), links);
}

TEST_F(TaskCapture, HttpRoadAsksForTheChannelAndDecodesTheBase64Picture) {
    const std::string jpeg = media_clips::jpeg_picture(), png = media_clips::png_picture();
    http_test::fake_server dev("job_http_device.py", {"--jpeg", jpeg, "--png", png, "--stall", "30"});
    zvnet::conn_desc d = http_desc(uint16_t(dev.port()));
    d.cookie = "sid=42; path=/";
    d.csrf_token = "tok-9";
    // With two analog channels, channels 0 and 1 are CH1 and CH2 and the rest count from IP_CH1.
    // Channel 4 becomes IP_CH3, as 4 - 2 + 1 = 3.
    d.analog_channel_num = 2;
    login(d);
    struct row {
        uint32_t channel;
        const char *text;
        const std::string *expected; // null: the call fails
    };
    const std::vector<row> rows = {
        {0, "CH1", &jpeg},
        {1, "CH2", &png},
        {2, "IP_CH1", &png},
        {4, "IP_CH3", &jpeg},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        const std::string file = folder_ + "/http_" + r.text;
        auto p = request(r.channel, file);
        EXPECT_EQ(ZVNetCapture(handle(), &p), 1);
        EXPECT_EQ(http_test::read_file(file), http_test::read_file(*r.expected));
    }
    const auto log = http_test::json_lines(dev.log());
    ASSERT_GE(log.size(), rows.size());
    // The captures run one after the other, so line i of the device's log belongs to row i.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(log[i]["path"].asString(), "/API/screenshots/Get");
        EXPECT_EQ(log[i]["cookie"].asString(), "sid=42; path=/");
        EXPECT_EQ(log[i]["token"].asString(), "tok-9");
        Json::Value body;
        std::istringstream in(log[i]["body"].asString());
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &body, nullptr));
        EXPECT_EQ(body["version"].asString(), "1.0");
        EXPECT_EQ(body["data"]["channel"].asString(), rows[i].text);
    }

    // The answers that hold no picture; without analog channels every channel is CH.
    d.analog_channel_num = 0;
    // A new login is needed for the changed description to take effect. Channels 2 to 5 are now
    // CH3 to CH6, for which the device has its bad answers.
    login(d);
    for (uint32_t channel : {2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(channel);
        const std::string file = folder_ + "/bad_" + std::to_string(channel);
        auto p = request(channel, file);
        EXPECT_EQ(ZVNetCapture(handle(), &p), 0);
        EXPECT_FALSE(file_exists(file));
    }
    // Base64 without its padding still gives the whole picture.
    auto p7 = request(6, folder_ + "/unpadded.jpg");
    EXPECT_EQ(ZVNetCapture(handle(), &p7), 1);
    EXPECT_EQ(http_test::read_file(folder_ + "/unpadded.jpg"), http_test::read_file(jpeg));
    EXPECT_EQ(probe_picture(folder_ + "/unpadded.jpg"), "mjpeg,160,120");

    // Without the session's cookie nothing is asked.
    const size_t asked = http_test::json_lines(dev.log()).size();
    d.cookie.clear();
    login(d);
    auto p0 = request(0, folder_ + "/no_cookie.jpg");
    EXPECT_EQ(ZVNetCapture(handle(), &p0), 0);
    EXPECT_EQ(http_test::json_lines(dev.log()).size(), asked);
}

TEST(CaptureText, Base64DecodingStopsAtPaddingOrAForeignCharacter) {
    struct row {
        const char *text;
        const char *bytes;
    };
    // TW!u stops at the third character. T and W give 12 bits, of which the first eight are M and
    // the other four are dropped. A lone T has six bits and gives no byte. A line break is a
    // foreign character too, so the second group after it is lost.
    for (const row &r : {row{"TWFu", "Man"}, row{"TWE=", "Ma"}, row{"TQ==", "M"}, row{"TW!u", "M"},
                         row{"TQ", "M"}, row{"T", ""}, row{"", ""}, row{"TWFuTWFu", "ManMan"},
                         row{"TWFu\nTWFu", "Man"}, row{"+/+/", "\xfb\xff\xbf"}}) {
        SCOPED_TRACE(r.text);
        const auto out = zvnet::decode_picture_base64(r.text, std::strlen(r.text));
        EXPECT_EQ(std::string(out.begin(), out.end()), r.bytes);
    }
}

TEST(CaptureText, ChannelTextsOfTheScreenshot) {
    struct row {
        int32_t analog;
        uint32_t channel;
        const char *text;
    };
    // With 4 analog channels, channel 5 is IP_CH2, as 5 - 4 + 1 = 2. A count of zero or below
    // means there is no split, so channel 9 is simply CH10.
    for (const row &r : {row{0, 0, "CH1"}, row{8, 7, "CH8"}, row{8, 8, "IP_CH1"}, row{4, 2, "CH3"},
                         row{4, 5, "IP_CH2"}, row{-1, 9, "CH10"}}) {
        EXPECT_EQ(zvnet::screenshot_channel_text(r.analog, r.channel), r.text);
    }
    EXPECT_EQ(zvnet::screenshot_picture_text(R"({"data":{"img_data":"TWFu"}})"), "TWFu");
    // Empty text, a wrong type at any level and JSON that is cut off all give an empty string
    // instead of an exception.
    for (const char *bad : {"", "[]", R"({"data":[1]})", R"({"data":{"img_data":5}})", "{\"data\":"})
        EXPECT_EQ(zvnet::screenshot_picture_text(bad), "") << bad;
}

TEST_F(TaskCapture, AsyncCaptureWritesThePictureAndItsStopsEndTheWorker) {
    const std::string jpeg = media_clips::jpeg_picture();
    media_device dev(device_args({"--srp", "4"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 4));
    const std::string file = folder_ + "/async.jpg";
    auto p = request(0, file);
    ZVNetAsyncCaptureTask *t = ZVNetAsyncCapture(handle(), &p);
    ASSERT_NE(t, nullptr);
    // The call returns before the picture is there, so the file is polled until it holds all the
    // bytes.
    EXPECT_TRUE(eventually([&] { return http_test::read_file(file) == http_test::read_file(jpeg); }));
    // Needed although the work is done, as it ends the task and clears the handle.
    ZVNetStopCapture(&t);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(probe_picture(file), "mjpeg,160,120");

    // A device that never answers: the stop ends the receive at once.
    auto silent = request(4, folder_ + "/never.jpg");
    t = ZVNetAsyncCapture(handle(), &silent);
    ASSERT_NE(t, nullptr);
    // Waits until the second request has reached the device, so the stop meets the worker in its
    // receive and not while it still connects.
    ASSERT_TRUE(dev.wait_messages("capture", 306, 0, 2));
    auto t0 = clock_type::now();
    ZVNetStopCapture(&t);
    EXPECT_LT(clock_type::now() - t0, 500ms);
    EXPECT_FALSE(file_exists(folder_ + "/never.jpg"));

    // Logged out: the worker waits for the login until the stop wakes it.
    logout();
    t = ZVNetAsyncCapture(handle(), &p);
    ASSERT_NE(t, nullptr);
    // Gives the worker time to reach its wait for the login before the stop comes.
    std::this_thread::sleep_for(50ms);
    t0 = clock_type::now();
    ZVNetStopCapture(&t);
    EXPECT_LT(clock_type::now() - t0, 1s);
    EXPECT_EQ(zvnet::live_task_count(), 0u);
    // One request from the finished capture and one from the silent channel. The logged-out task
    // added none.
    EXPECT_EQ(dev.messages("capture").size(), 2u);
}

} // namespace
