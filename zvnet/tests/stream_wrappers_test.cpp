// The stream wrappers: start documents and their tables, the playback request with its
// resume position after start_reset (forwards and backwards), range ends, talk with
// sealed or clear outgoing audio, and session updates.
#include "stream_test_util.h"

#include <ctime>

namespace {
using namespace stream_test;

using StreamWrapperTest = fixture;

// timegm reads the fields as UTC, so the result doesn't shift with the machine's time zone. Years
// count from 1900 and months from 0: 2024 and 3 become 124 and 2. The cast comes before the
// factor, so the microseconds are computed in 64 bits and can be compared with a frame's time_us.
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

// Both begin texts go into the document as given, which lets a test pass all-zero or malformed
// times. The end times are fixed, so requests differ by the speed and the begin times.
Json::Value playback(int speed, const char *begin, const char *orig_begin) {
    return obj({{"stream type", "main stream"},
                {"begin time", begin},
                {"end time", "2024-03-05 11:00:00"},
                {"original begin time", orig_begin},
                {"original end time", "2024-03-05 11:00:00"},
                {"record type", 4},
                {"request frame count", 7},
                {"speed control", speed}});
}

// The frames lie 200 ms apart with a key frame once a second, so the seven delivered on the first
// link run from 10:00:00.0 to 10:00:01.2. The reset has to go back to the key frame at 10:00:01,
// because a P frame can't be decoded without the frames before it.
TEST_F(StreamWrapperTest, PlaybackResumesAfterTheLastDeliveredFrame) {
    const uint64_t t0 = utc_us(2024, 3, 5, 10, 0, 0);
    device dev({"--frames", "14", "--wait-every", "7", "--encrypt", "part"});
    sink s;
    s.refuse_at = 7; // holds the device at its first wait
    zv::zv_remote_playback_client_wrapper w;
    const std::string document = doc(dev.port(), playback(1, "2024-03-05 10:00:00", "2024-03-05 10:00:00"));
    zv::stream_start_info info = s.start(document);
    info.notice_0 = 1;
    ASSERT_EQ(w.start_stream(info), 0);
    ASSERT_TRUE(s.wait_frames(7)) << log.text();
    // A window for a request while held: what is checked is that none goes out.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(dev.of_type(5).empty());

    // The second argument picks the link: 1 is the one start_stream opened, 2 the one start_reset
    // opens further down.
    const auto first = dev.of_type(2, 1);
    ASSERT_EQ(first.size(), 1u);
    const Json::Value &b = first[0]["body"];
    EXPECT_EQ(b["stream_mode"].asString(), "Mainstream");
    EXPECT_EQ(b["need_frame_num"].asInt(), 7);
    EXPECT_EQ(b["play_speed"].asInt(), 1);
    EXPECT_EQ(b["record_type"].asUInt(), 4u);
    EXPECT_EQ(b["start_date"].asString(), "03/05/2024");
    EXPECT_EQ(b["start_time"].asString(), "10:00:00");
    EXPECT_EQ(b["end_date"].asString(), "03/05/2024");
    EXPECT_EQ(b["end_time"].asString(), "11:00:00");
    EXPECT_TRUE(log.has("<start_outside>, playback_ch_1, stream:Mainstream, time:03/05/2024 10:00:00 --- "
                        "03/05/2024 11:00:00, speed:I continuous"));

    // The notice came before the first frame, once.
    ASSERT_EQ(s.notices.size(), 1u);
    EXPECT_EQ(std::memcmp(s.notices[0].data(), "ZVFmI", 5), 0);
    EXPECT_EQ(s.notices[0][8], 0);

    // The same document goes in again, its begin time still 10:00:00. The later start in the
    // second request therefore comes from the position kept from the delivered frames.
    ASSERT_EQ(w.start_reset(document.c_str()), 0);
    ASSERT_TRUE(s.wait_frames(9)) << log.text();
    w.stop("resume done");
    const auto again = dev.of_type(2, 2);
    ASSERT_EQ(again.size(), 1u);
    // The last frame that was not P: the key frame at 10:00:01.
    EXPECT_EQ(again[0]["body"]["start_time"].asString(), "10:00:01");
    EXPECT_EQ(dev.of_type(10, 2)[0]["head"]["key_id"].asString(), "key-1");
    const auto frames = s.frame_list();
    EXPECT_EQ(frames[6].time_us, t0 + 1200000);
    // 10:00:01.0 to .8 were delivered or repeated: dropped; the next key frame goes on.
    EXPECT_EQ(frames[7].time_us, t0 + 2000000);
    EXPECT_EQ(frames[7].type, 'I');
    EXPECT_EQ(frames[8].time_us, t0 + 2200000);
    // The five are the frames at 1.0, 1.2, 1.4, 1.6 and 1.8 s. The first two had been delivered
    // before the reset; the other three are dropped too, because delivery starts again at a key
    // frame.
    EXPECT_TRUE(log.has(", drop:5"));
    EXPECT_TRUE(log.has("<start_reset>, playback_ch_1, stream:Mainstream"));
}

// In reverse the document's begin time is the point playback runs back from, so it becomes the
// request's end time, and the original begin time becomes its start. Frame times fall by 200 ms a
// step.
TEST_F(StreamWrapperTest, ReversePlaybackResumesBackwards) {
    const uint64_t t0 = utc_us(2024, 3, 5, 10, 0, 0);
    device dev({"--frames", "14", "--wait-every", "7"});
    sink s;
    s.refuse_at = 7;
    zv::zv_remote_playback_client_wrapper w;
    const std::string document = doc(dev.port(), playback(-2, "2024-03-05 10:00:00", "0000-00-00 00:00:00"));
    ASSERT_EQ(w.start_stream(s.start(document)), 0);
    ASSERT_TRUE(s.wait_frames(7)) << log.text();
    const auto first = dev.of_type(2, 1);
    ASSERT_EQ(first.size(), 1u);
    // An all-zero original begin time goes out here as 00:00:00, while an all-zero begin time at
    // speed 0 goes out as empty text, as the range test checks.
    EXPECT_EQ(first[0]["body"]["start_time"].asString(), "00:00:00");
    EXPECT_EQ(first[0]["body"]["end_time"].asString(), "10:00:00");
    EXPECT_TRUE(log.has("speed:reverse I skip 1"));

    ASSERT_EQ(w.start_reset(document.c_str()), 0);
    ASSERT_TRUE(s.wait_frames(8)) << log.text();
    w.stop("reverse done");
    const auto again = dev.of_type(2, 2);
    ASSERT_EQ(again.size(), 1u);
    // The last key frame delivered was 1.0 s before t0, at 09:59:59. It now limits the request
    // from above.
    EXPECT_EQ(again[0]["body"]["end_time"].asString(), "09:59:59");
    const auto frames = s.frame_list();
    EXPECT_EQ(frames[6].time_us, t0 - 1200000);
    EXPECT_EQ(frames[7].time_us, t0 - 2000000); // the first key frame before the last delivered one
    EXPECT_TRUE(log.has(", drop:5"));
}

TEST_F(StreamWrapperTest, PlaybackRangeEndsAndTimeValues) {
    for (int end : {6, 7}) {
        SCOPED_TRACE(end);
        device dev({"--frames", "2", "--end", std::to_string(end)});
        sink s;
        zv::zv_remote_playback_client_wrapper w;
        ASSERT_EQ(w.start_stream(
                      s.start(doc(dev.port(), playback(0, "0000-00-00 00:00:00", "0000-00-00 00:00:00")))),
                  0);
        ASSERT_TRUE(s.wait([](sink &x) { return x.ends == 1; })) << log.text();
        EXPECT_EQ(s.count(end == 6 ? "record no data" : "file net end"), 1u);
        w.stop("range done");
        // Both are back at zero after the range end and the stop, so a finished range leaves no
        // old position in the wrapper.
        EXPECT_EQ(w.last_number, 0u);
        EXPECT_EQ(w.last_time, 0u);
        const auto req = dev.of_type(2);
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(req[0]["body"]["start_date"].asString(), "");
        EXPECT_EQ(req[0]["body"]["start_time"].asString(), "");
        EXPECT_TRUE(log.has("speed:normal"));
    }
    // No device runs for this part, so the results have to come from the start data alone: -14 for
    // a bad time, -3 for cut-off JSON, -1 for a null data callback.
    sink s;
    zv::zv_remote_playback_client_wrapper w;
    EXPECT_EQ(w.start_stream(s.start(doc(1, playback(1, "2024/03/05 10:00:00", "")))), -14);
    // The begin time is valid here, so the refusal comes from the original begin time with its
    // three-digit month.
    EXPECT_EQ(w.start_stream(s.start(doc(1, playback(1, "2024-03-05 10:00:00", "2024-123-01 00:00:00")))),
              -14);
    EXPECT_EQ(w.start_stream(s.start("{\"begin time\":")), -3);
    zv::stream_start_info no_data = s.start(doc(1));
    no_data.data_cb = nullptr;
    EXPECT_EQ(w.start_stream(no_data), -1);
    w.stop("refused starts");
    EXPECT_TRUE(s.status_list().empty());
}

// Sealing needs both a nonzero encrypt value in the device's answer and a device that isn't v1. So
// "sealed" and "whole device" send sealed audio, the other two cases send it clear.
TEST_F(StreamWrapperTest, TalkSealsOutgoingAudioOnlyAfterAnEncryptedAnswer) {
    struct talk_case {
        const char *name;
        int device_encrypt;
        bool v1;
        bool whole_device;
        bool half_duplex;
    };
    const talk_case cases[] = {
        {"sealed", 64, false, false, true},
        {"clear answer", 0, false, false, false},
        {"v1 device", 64, true, false, false},
        {"whole device", 64, false, true, false},
    };
    for (const talk_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The four cases share one log, so the searches below start at this mark. Without it a
        // talk_ch_1 line of an earlier case could satisfy a later one.
        const size_t at = log.mark();
        std::vector<std::string> args{"--talk-encrypt", std::to_string(c.device_encrypt)};
        if (c.v1)
            args.push_back("--v1");
        device dev(args);
        sink s;
        zv::zv_talk_client_wrapper w;
        // The client is made by hand because the test calls the two start methods on the
        // talk_client itself. The dynamic_cast gives null if another kind was created.
        w.client = zv::create_client(zv::tcp_client::kind_talk, &w);
        auto *talk = dynamic_cast<zv::talk_client *>(w.client.get());
        ASSERT_NE(talk, nullptr);
        Json::Value extra = obj({{"half duplex", c.half_duplex}});
        if (c.v1)
            extra["version"] = "v1";
        const zv::stream_start_info info = s.start(doc(dev.port(), extra));
        ASSERT_EQ(c.whole_device ? talk->start_outside_whole_device(info) : talk->start_outside(info), 0);
        ASSERT_TRUE(s.wait_status("open stream success")) << log.text();
        if (c.half_duplex) { // reported right after the answer's open result
            EXPECT_TRUE(s.wait_status("network frame arrieved"));
        }
        std::string sent;
        for (int i = 0; i < 3; ++i) {
            // Blocks of a, b and c, so a lost, repeated or swapped block changes the 480 bytes
            // compared below.
            std::string audio(160, char('a' + i));
            sent += audio;
            EXPECT_EQ(w.client->send_outside(audio.data(), audio.size()), 0);
        }
        const auto wait_media = [&] { return dev.of_type(8).size() >= 3; };
        // Polls for about two seconds at most. Running out isn't reported here; the size check
        // after the stop does that.
        for (int i = 0; i < 100 && !wait_media(); ++i)
            std::this_thread::sleep_for(20ms);
        w.stop("talk done");
        EXPECT_EQ(s.count("network frame arrieved"), c.half_duplex ? 1u : 0u);

        const auto media = dev.of_type(8);
        ASSERT_EQ(media.size(), 3u);
        const bool sealed = c.device_encrypt && !c.v1;
        std::string got;
        for (const auto &m : media) {
            // Sealing adds 28 bytes to a block, so 160 become 188. The total must grow by the same
            // 28 beyond head, body and audio.
            EXPECT_EQ(m["body"]["encrypt_length"].asUInt(), sealed ? 188u : 0u);
            EXPECT_EQ(m["total_size"].asUInt(),
                      m["head_size"].asUInt() + m["body_size"].asUInt() + 160u + (sealed ? 28u : 0u));
            got += m["media"].asString();
        }
        EXPECT_EQ(got, http_test::to_hex(sent));
        const auto open = dev.of_type(11);
        ASSERT_EQ(open.size(), 1u);
        // A whole-device talk leaves the channel out of the open request, and the log shows it as
        // -1.
        EXPECT_EQ(open[0]["body"].isMember("channel"), !c.whole_device);
        if (!c.whole_device) {
            EXPECT_EQ(open[0]["body"]["channel"].asInt(), 1);
        }
        EXPECT_TRUE(
            log.has_since(at, c.whole_device ? "<start_outside>, talk_ch_-1" : "<start_outside>, talk_ch_1"));
        // The line tells whether the answer asked for sealing (a v1 device still sends clear).
        EXPECT_TRUE(
            log.has_since(at, c.device_encrypt ? "send A01 encrypt_frame:1" : "send A01 encrypt_frame:0"));
    }
}

TEST_F(StreamWrapperTest, StartResetTakesNewSessionDataAndRefusesNonJson) {
    device dev({"--frames", "40", "--frame-ms", "10"});
    sink s;
    zv::zv_live_client_wrapper w;
    const std::string document = doc(dev.port(), obj({{"stream type", "zero stream"}}));
    ASSERT_EQ(w.start_stream(s.start(document)), 0);
    ASSERT_TRUE(s.wait_frames(3));
    // Tells the clients apart: a refused reset must leave this one in place, an accepted one must
    // put another in w.client.
    const auto running = w.client;
    EXPECT_EQ(w.start_reset("this is not json"), -3);
    EXPECT_EQ(w.client, running);
    const size_t before = s.frame_list().size();
    ASSERT_TRUE(s.wait_frames(before + 3)); // still streaming

    // This document has no stream type, yet the second link must still ask for Zerostream: the
    // reset takes the new id and channel and keeps the stream chosen at the start.
    ASSERT_EQ(w.start_reset(doc(dev.port(), obj({{"id", "key-2"}, {"channel", 4}})).c_str()), 0);
    EXPECT_NE(w.client, running);
    // The 2 asks for the second occurrence, since the first start has already reported both
    // statuses.
    ASSERT_TRUE(s.wait_status("start open stream", 2));
    ASSERT_TRUE(s.wait_status("open stream success", 2));
    w.stop("reset done");
    EXPECT_TRUE(log.has("<start_reset>, preview_ch_4, stream:Zerostream"));
    EXPECT_TRUE(log.has("msg:net_update_session_info"));
    const auto second = dev.of_type(10, 2);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["head"]["key_id"].asString(), "key-2");
    EXPECT_EQ(dev.of_type(1, 2)[0]["body"]["channel"].asInt(), 4);
    EXPECT_EQ(dev.of_type(1, 2)[0]["body"]["stream_mode"].asString(), "Zerostream");
}

TEST(StreamWrapperTables, StreamNamesSpeedsAndConnectionData) {
    const std::pair<const char *, const char *> names[] = {
        {"main stream", "Mainstream"},     {"sub stream", "Substream"},
        {"mobile stream", "Mobilestream"}, {"fourth stream", "Fourthstream"},
        {"zero stream", "Zerostream"},     {"Zero stream", "Mainstream"},
        {"zero  stream", "Mainstream"},    {"", "Mainstream"},
    };
    // Names match exactly: a capital letter or a second space falls back to Mainstream, as empty
    // text does.
    for (const auto &n : names)
        EXPECT_STREQ(zv::stream_mode_of(n.first), n.second) << n.first;
    // The skip count is one less than the size of the speed: -7 skips 6 and 9 skips 8. The values
    // -8 and 11 lie outside the named range.
    EXPECT_STREQ(zv::speed_name(-7), "reverse I skip 6");
    EXPECT_STREQ(zv::speed_name(-1), "reverse I continuous");
    EXPECT_STREQ(zv::speed_name(0), "normal");
    EXPECT_STREQ(zv::speed_name(2), "I skip 1");
    EXPECT_STREQ(zv::speed_name(9), "I skip 8");
    EXPECT_STREQ(zv::speed_name(10), "unknown");
    EXPECT_STREQ(zv::speed_name(11), "err msg");
    EXPECT_STREQ(zv::speed_name(-8), "err msg");

    zv::zv_live_client_wrapper w;
    w.read_conn_info("{\"ip\":\"192.168.1.10\",\"media port\":9000,\"key\":\"0aF1b\",\"channel\":5,"
                     "\"version\":\"v1\",\"session_index\":2,\"login_type_zv_p2p\":true,\"id\":\"k\"}",
                     false);
    // The log name keeps the first three and last two characters of the address, with stars
    // between, then the port.
    EXPECT_EQ(w.conn.log_name, "192***10_9000");
    EXPECT_EQ(w.conn.key_bytes, (std::vector<uint8_t>{0x0a, 0xf1})); // the odd last digit is left
    EXPECT_STREQ(w.conn.key_text.data(), "0aF1b");
    EXPECT_EQ(w.conn.channel, 5);
    EXPECT_TRUE(w.conn.v1);
    EXPECT_EQ(w.conn.session_index, 2);
    EXPECT_TRUE(w.conn.p2p);
    // A second read into the same wrapper shows what survives. The true turns the channel into -1
    // despite the 9, a key that isn't hex empties key_bytes instead of leaving 0a f1, and the
    // absent id keeps its "k".
    w.read_conn_info("{\"log_dev\":\"[dev:1]\",\"version\":\"v0\",\"key\":\"zz11\",\"channel\":9}", true);
    EXPECT_EQ(w.conn.log_name, "[dev:1]");
    EXPECT_TRUE(w.conn.v1); // never reset
    EXPECT_EQ(w.conn.channel, -1);
    EXPECT_TRUE(w.conn.key_bytes.empty());
    EXPECT_EQ(w.conn.id, "k");

    std::string date, time;
    EXPECT_TRUE(zv::split_request_time("2024-12-31 23:59:58", true, date, time));
    EXPECT_EQ(date, "12/31/2024");
    EXPECT_EQ(time, "23:59:58");
    EXPECT_FALSE(zv::split_request_time("2024-12-31 23-59", true, date, time));
}

} // namespace
