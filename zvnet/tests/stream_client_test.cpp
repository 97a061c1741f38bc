// The JSON stream protocol against the Python fake stream device: the two opening
// requests, sealed and clear media in every cut, waits and their answers, and every
// kind of broken frame or refusal ending with its text and one "network closed".
#include "stream_test_util.h"

namespace {
using namespace stream_test;

using StreamProtocolTest = fixture;

TEST_F(StreamProtocolTest, LiveStreamOpensDeliversAndAnswersWaits) {
    // The device is started first because the start document needs its port. With 12 frames and a
    // wait after every fifth, it asks twice.
    device dev({"--frames", "12", "--wait-every", "5", "--encrypt", "part"});
    sink s;
    const std::string document = doc(dev.port(), obj({{"stream type", "sub stream"}}));
    {
        // The inner scope destroys the client before the collected statuses and frames are
        // examined.
        zv::zv_live_client_wrapper w;
        ASSERT_EQ(w.start_stream(s.start(document)), 0);
        ASSERT_TRUE(s.wait_frames(12)) << log.text();
        EXPECT_EQ(w.stop("test end"), 0);
        EXPECT_EQ(w.stop("again"), -1); // no client any more
    }
    const auto st = s.status_list();
    // The whole list is compared, so a repeated status fails too: two stop calls must still yield
    // a single "network closed". The texts are matched letter for letter, spelling included.
    ASSERT_EQ(st, (std::vector<std::string>{"start open stream", "open stream success",
                                            "network frame arrieved", "network closed"}));
    EXPECT_EQ(s.texts[0], "{\"status\":\"start open stream\",\"session_index\":3}");
    for (const auto &f : s.frame_list()) {
        EXPECT_TRUE(f.intact) << f.number;
        EXPECT_EQ(f.length, 1040);
    }

    // Type 10 is the opening request. It names the key but carries no session id, since the device
    // has not given one yet; the type 1 request that follows must carry the session and check ids.
    const auto first = dev.of_type(10);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["head"]["key_id"].asString(), "key-1");
    EXPECT_FALSE(first[0]["head"].isMember("session_id"));
    // The starting number is read from the device's log rather than assumed; the next request must
    // be exactly one higher.
    const uint32_t seq = first[0]["body"]["seq"].asUInt();
    const auto open = dev.of_type(1);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]["head"]["session_id"].asString(), "sess-1");
    EXPECT_EQ(open[0]["body"]["check_id"].asString(), "check-1");
    EXPECT_EQ(open[0]["body"]["seq"].asUInt(), seq + 1);
    EXPECT_EQ(open[0]["body"]["channel"].asInt(), 1);
    // The document's "sub stream" is sent to the device as "Substream".
    EXPECT_EQ(open[0]["body"]["stream_mode"].asString(), "Substream");
    // Two waits (after frames 5 and 10), each answered once, counting on.
    const auto more = dev.of_type(5);
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[0]["body"]["check_id"].asString(), "check-1");
    EXPECT_GT(more[1]["body"]["seq"].asUInt(), more[0]["body"]["seq"].asUInt());
    EXPECT_EQ(dev.of_type(5)[0]["tag"].asString(), "MPTg");

    EXPECT_TRUE(log.has("<packer> first success, use_session_id:0, version:0"));
    EXPECT_TRUE(log.has("<packer> second success"));
    EXPECT_TRUE(log.has("recv A01 encrypt_frame:1"));
    // Nothing of the key or the start document reaches the log.
    const std::string all = log.text();
    EXPECT_EQ(all.find(kKeyHex), std::string::npos);
    EXPECT_EQ(all.find("00112233445566778899aabb"), std::string::npos);
    EXPECT_EQ(all.find("\"media port\""), std::string::npos);
}

TEST_F(StreamProtocolTest, MediaInEveryCutArrivesIntact) {
    // The v1 flag is kept apart from the device arguments because the client must be told the
    // version too, through the start document.
    struct cut {
        const char *name;
        std::vector<std::string> args;
        bool v1;
    };
    const cut cuts[] = {
        {"sealed whole", {"--encrypt", "full"}, false},
        {"sealed head only", {"--encrypt", "part"}, false},
        {"clear media", {"--encrypt", "none"}, false},
        {"split into 7-byte reads", {"--encrypt", "part", "--split", "7", "--frame-size", "300"}, false},
        {"many frames per read", {"--encrypt", "full", "--batch"}, false},
        {"v1 in clear", {"--v1", "--encrypt", "none"}, true},
    };
    for (const cut &c : cuts) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--frames", "6"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        device dev(args);
        sink s;
        zv::zv_live_client_wrapper w;
        Json::Value extra(Json::objectValue);
        if (c.v1)
            extra["version"] = "v1";
        ASSERT_EQ(w.start_stream(s.start(doc(dev.port(), extra))), 0);
        ASSERT_TRUE(s.wait_frames(6)) << log.text();
        // Stopping before the count means the exact size also catches a frame delivered twice.
        w.stop("cut done");
        const auto frames = s.frame_list();
        ASSERT_EQ(frames.size(), 6u); // each once, in order
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_TRUE(frames[i].intact) << i;
            // Numbers are compared with the previous frame only, so the device may start counting
            // anywhere.
            if (i) {
                EXPECT_EQ(frames[i].number, frames[i - 1].number + 1);
            }
        }
        const auto first = dev.of_type(10);
        ASSERT_EQ(first.size(), 1u);
        // Only v1 sends the body of the first request in clear. The "clear media" case still
        // expects it sealed, because its option affects the media and not the opening request.
        EXPECT_EQ(first[0]["body_clear"].asBool(), c.v1);
    }
}

TEST_F(StreamProtocolTest, BrokenFramesAndRefusalsEndWithTheirTexts) {
    // The name doubles as the device's --fault option; statuses is the complete expected list, and
    // line must appear in the log.
    struct fault {
        const char *name;
        std::vector<std::string> statuses;
        const char *line;
    };
    // Which list applies depends on when the fault strikes: a broken or refused opening never
    // reports success, while a bad media frame comes after the stream was opened. Both refusals,
    // 402 and 401, add "id not found" before the close.
    const std::vector<std::string> failed{"start open stream", "open stream failed", "network closed"};
    const std::vector<std::string> opened{"start open stream", "open stream success", "network closed"};
    const fault faults[] = {
        {"oversize", failed, "<unpacker> err, head_size_too_big"},
        {"zerohead", failed, "<unpacker> err, frame_head_size_incorrect"},
        {"wrapsum", failed, "<unpacker> err, frame_head_size_incorrect"},
        {"badtag", failed, "<unpacker> err, decript_error"},
        {"badaad", failed, "<unpacker> err, decript_error"},
        {"nonjson", failed, "<unpacker> err, unknown"},
        {"nocheckid", failed, "<parse_json> err, not found \"msg_type\" or \"check_id\" or \"result\""},
        {"refuse10",
         {"start open stream", "open stream failed", "id not found", "network closed"},
         "<parse_json> err, result(402) is not equal to 200"},
        {"refuse",
         {"start open stream", "open stream failed", "id not found", "network closed"},
         "<parse_json> err, result(401) is not equal to 200"},
        {"badframetag", opened, "<unpacker> err, frame_tag_error_or_size_too_big"},
        {"exact40", opened, "<unpacker> err, frame_body_size_error"},
        {"shortpayload", opened, "<unpacker> err, frame_body_size_error"},
    };
    for (const fault &f : faults) {
        SCOPED_TRACE(f.name);
        // The log keeps growing over all rounds. Without this mark, the "unpacker error" line of
        // an earlier fault would satisfy the check for a later one.
        const size_t at = log.mark();
        device dev({"--fault", f.name, "--frames", "3"});
        sink s;
        zv::zv_live_client_wrapper w;
        // Starting returns 0 even when the opening is going to fail; the failure arrives later as
        // a status.
        ASSERT_EQ(w.start_stream(s.start(doc(dev.port()))), 0);
        ASSERT_TRUE(s.wait_status("network closed")) << log.text();
        // Logged before the close is reported.
        EXPECT_TRUE(log.has_since(at, "message:unpacker error"));
        EXPECT_TRUE(log.has_since(at, f.line)) << log.since(at);
        w.stop("fault done");
        // Read after stop, so a second "network closed" added by stop would show up here.
        EXPECT_EQ(s.status_list(), f.statuses);
        // The device was told to send three frames, but none may reach the sink from a broken
        // stream.
        EXPECT_TRUE(s.frame_list().empty());
    }
}

TEST_F(StreamProtocolTest, RelayPrefixGoesBeforeTheFirstFrameOfEachConnection) {
    device dev({"--p2p", "--frames", "2"});
    sink s;
    zv::zv_live_client_wrapper w;
    ASSERT_EQ(w.start_stream(s.start(doc(dev.port(), obj({{"login_type_zv_p2p", true}, {"channel", 7}})))),
              0);
    ASSERT_TRUE(s.wait_frames(2)) << log.text();
    w.stop("relay done");
    const auto e = dev.entries();
    ASSERT_FALSE(e.empty());
    // The first logged entry holds the relay prefix, whose route is built from the stream kind and
    // the document's channel 7.
    EXPECT_EQ(e[0]["prefix"].asString(), "ZVP2PMSG");
    EXPECT_EQ(e[0]["route"].asString(), "preview_ch_7");
    EXPECT_TRUE(e[0]["zero"].asBool());
    EXPECT_EQ(dev.of_type(1).size(), 1u); // the later frames parse without a prefix
}

TEST_F(StreamProtocolTest, ARefusedFrameStopsTheRequestsForMore) {
    device dev({"--frames", "20", "--wait-every", "3"});
    sink s;
    // The refusal falls on the third frame, which the sink still records, hence the count of 3.
    // The device also asks for a wait after that frame, and this request must go unanswered.
    s.refuse_at = 2;
    zv::zv_live_client_wrapper w;
    ASSERT_EQ(w.start_stream(s.start(doc(dev.port()))), 0);
    ASSERT_TRUE(s.wait_frames(3)) << log.text();
    // A window for a frame or a request after the refusal: what is checked is that none comes.
    std::this_thread::sleep_for(300ms);
    // Stopping comes before both checks, so the counts can no longer grow while they are read.
    w.stop("refused");
    EXPECT_EQ(s.frame_list().size(), 3u);
    EXPECT_TRUE(dev.of_type(5).empty());
}

TEST(StreamProtocolTables, PrefixNoticeAndTexts) {
    const std::string p = zv::p2p_route_prefix(zv::tcp_client::kind_talk, 12);
    // Eight bytes of marker, a little-endian length and the route: "talk_ch_12" has 10 characters
    // plus its terminator, so the length is 11 and the total 8 + 4 + 11 = 23. The explicit size is
    // needed because the text contains zero bytes.
    EXPECT_EQ(p, std::string("ZVP2PMSG\x0b\0\0\0talk_ch_12\0", 23));
    // An unknown kind gives "unknown_" and the number, without the "ch_" part.
    EXPECT_EQ(zv::p2p_route_prefix(9, -1).substr(12), std::string("unknown_-1\0", 11));
    // The lowest int gives the longest number, 11 characters with its sign: 8 + 4 + 11 + 1 = 24
    // bytes of route. It is written as a subtraction because 2147483648 does not fit an int.
    const std::string longest = zv::p2p_route_prefix(zv::tcp_client::kind_download, -2147483647 - 1);
    EXPECT_EQ(longest.substr(12), std::string("download_ch_-2147483648\0", 24));

    const uint8_t head[8] = {'Z', 'V', 'F', 'm', 'I', 9, 0x33, 0xFF};
    // The buffer is left uninitialised, so the zeros checked below must be written by the function
    // itself. Seven head bytes are copied; the eighth, 0xFF on input, becomes 0x81, and the second
    // argument follows it.
    uint8_t n[32];
    zv::build_first_frame_notice(head, 1, n);
    EXPECT_EQ(std::memcmp(n, head, 7), 0);
    EXPECT_EQ(n[7], 0x81);
    EXPECT_EQ(n[8], 1);
    for (int i = 9; i < 32; ++i)
        EXPECT_EQ(n[i], 0) << i;

    EXPECT_STREQ(zv::error_text(-11), "head_size_too_big");
    EXPECT_STREQ(zv::error_text(-5), "unknown");
    EXPECT_STREQ(zv::error_text(-16), "need openssl");
    EXPECT_STREQ(zv::stream_status_text(16), "decrypt faild");
    // Codes without a text give a null pointer, not an empty string, so callers have to test the
    // result before using it.
    EXPECT_EQ(zv::stream_status_text(18), nullptr);
    EXPECT_EQ(zv::stream_status_text(1), nullptr);
}

} // namespace
