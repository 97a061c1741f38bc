// Channel opening over sub-connections against the fake device, and the channel
// classes' own logic (locate, face monitor reassembly, firmware sender, upload
// queue, control replies) against scripted connections.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OptrinetAPI.h"
#include "api/library.h"
#include "core/crypto/scrambler.h"
#include "core/proto/frame_header.h"
#include "core/session/channels.h"
#include "core/session/dvr_device.h"
#include "core/util/settings.h"
#include "null_connection.h"
#include "py_peer.h"
#include "wait_until.h"

namespace {

using namespace optrinettest;
using Clock = std::chrono::steady_clock;

// What a channel callback saw.
struct Seen {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> data;
    std::vector<int32_t> lengths;
    // Keeps one entry in both vectors per call, so the same index describes the same delivery. A
    // length of zero or below stores an empty string, and only lengths tells an end mark (-1) from
    // an empty message (0).
    static int32_t Callback(CDvrChannel *, char *data, int32_t length, void *, void *user) {
        auto *s = static_cast<Seen *>(user);
        std::lock_guard<std::mutex> l(s->m);
        s->data.push_back(data && length > 0 ? std::string(data, size_t(length)) : std::string());
        s->lengths.push_back(length);
        s->cv.notify_all();
        return 1;
    }
    // Waits for the total since the object was made, not for new deliveries: after one message has
    // been seen, the next wait must ask for 2.
    bool WaitCount(size_t n, int ms = 3000) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l, [&] { return lengths.size() >= n; }, std::chrono::milliseconds(ms));
    }
};

// The fifth field of the peer's "last" reply is the frame body in hex. A shorter reply gives an
// empty string, so a missing frame fails the text checks instead of reading past the vector.
std::string Json(const std::vector<std::string> &last) {
    return last.size() >= 5 ? Unhex(last[4]) : "";
}

// Logs in to a fake device through the public API and then works on the device object directly.
// The peer is a member, so it is still running when TearDown calls Optrinet_Cleanup, and it is
// destroyed afterwards.
class ChannelOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        OptrinetSettings().Reset();
        // Bounds how long an open waits for an unanswered claim. The silent-device test measures
        // against this value.
        OptrinetSettings().openWaitMs = 400;
        ASSERT_TRUE(peer.ok());
        // The key and the password must reach the peer before the login, which depends on both
        // sides holding the same ones.
        peer.Ok("key " + std::string(OptrinetSettings().ScramblerKey()));
        peer.Ok("password " + Hex("pw"));
        ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
        int32_t error = 0;
        handle = Optrinet_Login("127.0.0.1", peer.port(), "admin", "pw", nullptr, &error, 0);
        ASSERT_NE(handle, 0);
        // The handle is the address of the device object, which lets the tests call methods that
        // the public API does not offer.
        device = reinterpret_cast<CDvrDevice *>(handle);
    }
    void TearDown() override {
        Optrinet_Cleanup();
        OptrinetSettings().Reset();
    }
    // Returns the channel with a reference that the caller gives up through channel_DecRef, or
    // null when the open fails. Some tests rely on the null and then read GetOpenError.
    CDvrChannel *OpenMedia(int32_t n, Seen *seen) {
        ShortOpenInfo info;
        info.callback = &Seen::Callback;
        info.user = seen;
        info.channel = n;
        info.kind = 1;
        info.values[0] = 0;
        return device->OpenChannel(kChannelMedia, &info, 16);
    }
    int Count(int id) { return std::stoi(peer.Ok("count " + std::to_string(id)).at(0)); }
    // The peer has received n frames of the id (the last send may still travel).
    bool Received(int id, int n) {
        // Polls until at least n frames have arrived, so a surplus passes too. Tests that care
        // about an exact number compare Count themselves.
        return testsupport::wait_until([&] { return Count(id) >= n; }, std::chrono::seconds(2));
    }

    PyPeer peer{{}, "optrinet_device.py"};
    OptrinetHandle handle = 0;
    CDvrDevice *device = nullptr;
};

// Follows one media channel from the range check through claim, delivery and close. The claim
// count on the peer shows which opens got as far as the network.
TEST_F(ChannelOpenTest, MediaClaimsItsConnectionDeliversAndClosesOnce) {
    Seen seen;
    // The login gave 4 + 1 channels: 5 and -1 fail their check without a claim.
    EXPECT_EQ(OpenMedia(5, &seen), nullptr);
    EXPECT_EQ(OpenMedia(-1, &seen), nullptr);
    // The valid channels are 0 to 4, so both numbers are turned down locally and the peer has seen
    // no claim.
    EXPECT_EQ(Count(1413), 0);

    CDvrChannel *media = OpenMedia(2, &seen);
    ASSERT_NE(media, nullptr);
    const std::vector<std::string> claim = peer.Ok("last 1413");
    EXPECT_EQ(claim.at(0), "2") << "the header's channel";
    const std::string text = Json(claim);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The part
    // between this prefix and the tail checked next is left open.
    EXPECT_EQ(text.rfind("{ \"Name\" : \"OPMonitor\", \"OPMonitor\" : { \"Action\" : \"Claim\", "
                         "\"Parameter\" : { \"Channel\" : 2, ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\"TransMode\" : \"TCP\" } }, \"SessionID\" : \"0x12\" }\n"), std::string::npos)
        << text;
    // HasChannel takes a pointer to open info, so the lambda fills a static object that is still
    // alive when the call uses it.
    EXPECT_TRUE(device->HasChannel(kChannelMedia, [] {
        static ShortOpenInfo i;
        i.channel = 2;
        return &i;
    }()));
    EXPECT_EQ(OpenMedia(2, &seen), nullptr) << "already open";
    // The second open was stopped by the channel table and sent nothing, so the count is still the
    // one from the first open.
    EXPECT_EQ(Count(1413), 1);

    // Live media travels raw, zero bytes and all.
    std::string payload = "\x00\x01\x02\xff" + std::string("frame");
    payload[0] = '\0';
    // The first number picks the connection by the id that claimed it, and the second is the id of
    // the frame to send on it.
    peer.Ok("push 1413 1412 2 0 0 " + Hex(payload) + " raw");
    ASSERT_TRUE(seen.WaitCount(1));
    EXPECT_EQ(seen.data[0], payload);

    EXPECT_TRUE(media->Close());
    // Only the first Close reports success. The object stays valid for this second call because
    // the test still holds its reference.
    EXPECT_FALSE(media->Close());
    EXPECT_FALSE(device->HasChannel(kChannelMedia, [] {
        static ShortOpenInfo i;
        i.channel = 2;
        return &i;
    }()));
    media->channel_DecRef();
}

// Opens the same channel four times while the peer changes its answer. Each failure has its own
// error code, and the connection in the slot must survive all of them.
TEST_F(ChannelOpenTest, RefusedClaimsGiveTheirCodesAndTheConnectionIsReused) {
    Seen seen;
    peer.Ok("claimret 1413 122");
    EXPECT_EQ(OpenMedia(1, &seen), nullptr);
    // 122 in the claim reply becomes -11204, and 101 below becomes -11502. The playback test gets
    // -11200 for the same 101, so the mapping depends on the channel type.
    EXPECT_EQ(device->GetOpenError(), -11204);
    // A plain pointer without ownership, kept only to compare identity after the later opens.
    ISocketInterface *kept = device->SubConnection(1, 1).get();
    ASSERT_NE(kept, nullptr) << "kept in its slot, closed";

    peer.Ok("claimret 1413 101");
    EXPECT_EQ(OpenMedia(1, &seen), nullptr);
    EXPECT_EQ(device->GetOpenError(), -11502);

    peer.Ok("claimret 1413 never");
    const auto t0 = Clock::now();
    EXPECT_EQ(OpenMedia(1, &seen), nullptr);
    EXPECT_EQ(device->GetOpenError(), -10005);
    // The wait is set to 400 ms. The limit of 350 leaves some room for timer inaccuracy and still
    // proves that the open waited.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(350));

    peer.Ok("claimret 1413 100");
    CDvrChannel *media = OpenMedia(1, &seen);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(device->SubConnection(1, 1).get(), kept) << "the same object, connected anew";
    // One claim for each attempt: refused with 122, refused with 101, unanswered, accepted. The
    // unanswered one counts because the peer did receive it.
    EXPECT_EQ(Count(1413), 4);
    media->Close();
    media->channel_DecRef();
}

// Fills the raw file entry by offset: channel at 0, file name at 8, start time at 116 and end time
// at 148. The range is 60 s long and crosses midnight into 29 February, which the locate check
// uses.
PlaybackOpenInfo Playback(Seen *seen, int32_t channel, bool download) {
    PlaybackOpenInfo info;
    info.callback = &Seen::Callback;
    info.user = seen;
    // The entry is a byte array, so values are copied in with memcpy and not written through a
    // cast pointer, which could break alignment rules.
    std::memcpy(info.entry, &channel, 4);
    std::strcpy(reinterpret_cast<char *>(info.entry + 8), "/idea0/2024-02-28/001.h264");
    SDK_SYSTEM_TIME start{2024, 2, 28, 0, 23, 59, 30, 0}, end{2024, 2, 29, 0, 0, 0, 30, 0};
    std::memcpy(info.entry + 116, &start, sizeof start);
    std::memcpy(info.entry + 148, &end, sizeof end);
    info.values[0] = 0;
    // The flag that sets a download apart from a playback. The channel type passed to OpenChannel
    // has to agree with it.
    info.values[1] = download ? 1 : 0;
    info.values[2] = 0;
    return info;
}

// Opens a playback and a download for the same device channel over one connection. The frame id
// then decides which of the two receives a message.
TEST_F(ChannelOpenTest, PlaybackAndDownloadShareOneClaimedConnection) {
    Seen play, load;
    PlaybackOpenInfo p = Playback(&play, 0, false);
    CDvrChannel *playback = device->OpenChannel(kChannelPlayback, &p, 16);
    ASSERT_NE(playback, nullptr);
    ASSERT_TRUE(Received(1424, 1));
    const std::string claim = Json(peer.Ok("last 1424"));
    EXPECT_NE(claim.find("\"Action\" : \"Claim\""), std::string::npos) << claim;
    EXPECT_NE(claim.find("\"FileName\" : \"/idea0/2024-02-28/001.h264\""), std::string::npos) << claim;
    EXPECT_NE(claim.find("\"StartTime\" : \"2024-02-28 23:59:30\""), std::string::npos) << claim;
    EXPECT_EQ(device->OpenChannel(kChannelPlayback, &p, 16), nullptr) << "an occupied playback slot";

    PlaybackOpenInfo d = Playback(&load, 0, true);
    CDvrChannel *download = device->OpenChannel(kChannelDownload, &d, 16);
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(Count(1424), 1) << "the connection was up: no second claim";

    // 1422 reaches the playback and 1426 the download, although both travel on the connection
    // claimed with 1424. A dash stands for an empty body.
    peer.Ok("push 1424 1422 0 0 0 " + Hex("play") + " raw");
    peer.Ok("push 1424 1426 0 1 0 - raw"); // the end mark
    ASSERT_TRUE(play.WaitCount(1));
    ASSERT_TRUE(load.WaitCount(1));
    EXPECT_EQ(play.data[0], "play");
    // The frame with the end mark arrives as length -1, while an empty frame without it arrives as
    // 0 further down.
    EXPECT_EQ(load.lengths[0], -1);

    // Locate by 50 %: 60 s over midnight, 30 s in.
    LocateRequest half{50, 1};
    // Counted beforehand, because playback control requests share the id 1420 and only a new one
    // may satisfy the wait.
    const int locates = Count(1420);
    EXPECT_EQ(playback->Control(2, &half), 1);
    ASSERT_TRUE(Received(1420, locates + 1));
    const std::string locate = Json(peer.Ok("last 1420"));
    EXPECT_NE(locate.find("\"Action\" : \"Locate\""), std::string::npos) << locate;
    EXPECT_NE(locate.find("\"StartTime\" : \"2024-02-29 00:00:00\""), std::string::npos) << locate;
    LocateRequest bad{100, 1};
    // A position of 100 % is turned down with -1.
    EXPECT_EQ(playback->Control(2, &bad), -1);

    // An empty data message ends the download: its Close sends no stop but still
    // leaves the table, so the slot opens again.
    peer.Ok("push 1424 1426 0 0 0 - raw");
    ASSERT_TRUE(load.WaitCount(2));
    EXPECT_EQ(load.lengths[1], 0);
    // The baseline for both closes: the download must leave it unchanged, and the playback must
    // raise it by one with its stop request.
    const int before = Count(1420);
    EXPECT_TRUE(download->Close());
    EXPECT_EQ(device->GetChannel(kChannelDownload, 0, 0), nullptr);
    EXPECT_EQ(Count(1420), before);
    EXPECT_TRUE(playback->Close());
    ASSERT_TRUE(Received(1420, before + 1));
    const std::string stop = Json(peer.Ok("last 1420"));
    EXPECT_NE(stop.find("\"Action\" : \"Stop\""), std::string::npos) << stop;
    download->channel_DecRef();
    playback->channel_DecRef();
}

// A caller that closes its download when the end arrives, from inside that callback:
// the device ended the stream, so no stop goes out.
TEST_F(ChannelOpenTest, ADownloadClosedFromItsEndCallbackSendsNoStop) {
    struct Closer {
        Seen seen;
        bool closed = false;
        static int32_t Callback(CDvrChannel *channel, char *data, int32_t length, void *x, void *user) {
            auto *c = static_cast<Closer *>(user);
            // The length of 0 is the end of the stream. Close is called from inside the delivery
            // here, so it must not wait for that same delivery to finish.
            if (length == 0)
                c->closed = channel->Close();
            // Recorded after Close on purpose. The test wakes on this entry, so closed is already
            // set when it is read.
            return Seen::Callback(channel, data, length, x, &c->seen);
        }
    } closer;
    PlaybackOpenInfo d = Playback(&closer.seen, 0, true);
    // Replaces the callback and user that Playback filled in, so that deliveries pass through
    // Closer first and reach its Seen from there.
    d.callback = &Closer::Callback;
    d.user = &closer;
    CDvrChannel *download = device->OpenChannel(kChannelDownload, &d, 16);
    ASSERT_NE(download, nullptr);
    ASSERT_TRUE(Received(1424, 1));
    const int stops = Count(1420);
    peer.Ok("push 1424 1426 0 0 0 - raw");
    ASSERT_TRUE(closer.seen.WaitCount(1));
    EXPECT_TRUE(closer.closed);
    EXPECT_EQ(device->GetChannel(kChannelDownload, 0, 0), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a stop would be on its way: none may go
    EXPECT_EQ(Count(1420), stops);
    download->channel_DecRef();
}

// A refused playback claim must give no channel and its own code. The talk channel claims with a
// different id, 1434, so the refusal set for 1424 does not touch it.
TEST_F(ChannelOpenTest, RefusedPlaybackAndTalkClaims) {
    Seen seen;
    peer.Ok("claimret 1424 101");
    PlaybackOpenInfo p = Playback(&seen, 0, false);
    EXPECT_EQ(device->OpenChannel(kChannelPlayback, &p, 16), nullptr);
    EXPECT_EQ(device->GetOpenError(), -11200);

    ShortOpenInfo talk;
    talk.callback = &Seen::Callback;
    talk.user = &seen;
    CDvrChannel *t = device->OpenChannel(kChannelTalk, &talk, 16);
    ASSERT_NE(t, nullptr);
    const std::string claim = Json(peer.Ok("last 1434"));
    EXPECT_NE(claim.find(
                  "\"AudioFormat\" : { \"BitRate\" : 128, \"EncodeType\" : \"G711_ALAW\", \"SampleBit\" : 8, "
                  "\"SampleRate\" : 8000 }"),
              std::string::npos)
        << claim;
    char audio[] = "\x01\x02\x03";
    // Three bytes with the length given explicitly, since audio is binary and the zero that ends
    // the literal is not part of it.
    TalkAudioBlock block{audio, 3};
    EXPECT_EQ(t->Control(0, &block), 1);
    t->Close();
    t->channel_DecRef();
}

TEST_F(ChannelOpenTest, FaceAndPlateChannelsClaimAndDeliver) {
    // One row per channel type: the id it claims with, the id its data arrives under, and a piece
    // of text the claim must contain. A dataId of 0 skips the delivery step.
    struct Row {
        int32_t type;
        int claimId;
        int dataId;
        const char *needle;
    } rows[] = {
        {kChannelFacePicture, 2100, 2108, "\"OPFaceImage\" : { \"Action\" : \"Start\""},
        {kChannelFaceCompare, 2109, 0, "\"OPFaceCompare\""},
        {kChannelWbList, 2104, 2125,
         "\"OPFaceWbList\" : { \"Action\" : \"Start\", \"Parameter\" : { \"ChannelId\" : 0 } }"},
        {kChannelCarPlate, 2200, 2204, "\"Name\" : \"NULL\""},
        {kChannelFaceMonitor, 2138, 0, "\"OPFaceMonitor\""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.claimId);
        // A fresh object for each row, so waiting for one delivery cannot be satisfied by the row
        // before. The channel is closed before this object goes out of scope.
        Seen seen;
        ShortOpenInfo info;
        info.callback = &Seen::Callback;
        info.user = &seen;
        info.channel = 0;
        info.kind = 0;
        CDvrChannel *c = device->OpenChannel(r.type, &info, 16);
        ASSERT_NE(c, nullptr);
        const std::string claim = Json(peer.Ok("last " + std::to_string(r.claimId)));
        EXPECT_NE(claim.find(r.needle), std::string::npos) << claim;
        if (r.dataId) {
            peer.Ok("push " + std::to_string(r.claimId) + " " + std::to_string(r.dataId) + " 0 0 0 " +
                    Hex("pic") + " raw");
            ASSERT_TRUE(seen.WaitCount(1));
            // Only the last three bytes are compared, which leaves room for a channel that puts a
            // record in front of the picture data.
            EXPECT_EQ(seen.data[0].substr(seen.data[0].size() - 3), "pic");
        }
        EXPECT_TRUE(c->Close());
        c->channel_DecRef();
    }
}

TEST_F(ChannelOpenTest, AlarmChannelSubscribesAndDeliversTheRecord) {
    std::vector<SDK_ALARM_INFO> got;
    std::mutex m;
    std::condition_variable cv;
    // The callback is a plain function without captures, so pointers to the test's locals travel
    // through the user argument.
    struct Ctx {
        std::vector<SDK_ALARM_INFO> *got;
        std::mutex *m;
        std::condition_variable *cv;
    } ctx{&got, &m, &cv};
    ShortOpenInfo info;
    info.callback = [](CDvrChannel *, char *data, int32_t length, void *, void *user) -> int32_t {
        auto *c = static_cast<Ctx *>(user);
        // The alarm arrives as one fixed record of 184 bytes, not as JSON. Its size is checked
        // before the copy into SDK_ALARM_INFO.
        EXPECT_EQ(length, 184);
        SDK_ALARM_INFO a;
        std::memcpy(&a, data, sizeof a);
        std::lock_guard<std::mutex> l(*c->m);
        c->got->push_back(a);
        c->cv->notify_all();
        return 1;
    };
    info.user = &ctx;
    CDvrChannel *alarm = device->OpenChannel(kChannelAlarm, &info, 16);
    ASSERT_NE(alarm, nullptr);
    ASSERT_TRUE(Received(1500, 1));
    // The subscription writes the session id with eight digits, unlike the short 0x12 in the
    // claims, and leaves the name empty.
    EXPECT_EQ(Json(peer.Ok("last 1500")), "{ \"Name\" : \"\", \"SessionID\" : \"0x00000012\" }\n");
    // Alarms come over the main connection, so the push names main and not a claim id.
    peer.Ok("push main 1504 0 0 0 " +
            Hex("{\"AlarmInfo\":{\"Channel\":3,\"Event\":\"VideoMotion\",\"Status\":\"Stop\","
                "\"StartTime\":\"2024-05-06 07:08:09\"},\"Name\":\"AlarmInfo\",\"SessionID\":\"0x12\"}"));
    std::unique_lock<std::mutex> l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(3), [&] { return !got.empty(); }));
    EXPECT_EQ(got[0].Channel, 3);
    // The texts are turned into numbers on the way: VideoMotion becomes 4 and Stop becomes 1.
    EXPECT_EQ(got[0].Event, 4);
    EXPECT_EQ(got[0].Status, 1);
    EXPECT_EQ(got[0].StartTime.hour, 7);
    EXPECT_STREQ(got[0].ExtInfo, "");
    // Released before Close because the callback takes the same mutex. An alarm still being
    // delivered could otherwise block while this thread holds it.
    l.unlock();
    alarm->Close();
    alarm->channel_DecRef();
}

// A main connection that records frames and answers Send with a scripted result.
struct ScriptedConnection : optrinettest::NullConnection {
    std::mutex m;
    std::vector<std::string> frames;
    std::vector<int> results; // taken from the front; 1 when empty
    // A scripted failure uses up its result but records no frame, so Frames shows only what the
    // device would have received.
    int Send(int, int, const char *bytes, int length) override {
        std::lock_guard<std::mutex> l(m);
        int r = 1;
        if (!results.empty()) {
            r = results.front();
            results.erase(results.begin());
        }
        if (r > 0)
            frames.emplace_back(bytes, size_t(length));
        return r;
    }
    // Returns a copy made under the lock, so the caller can index it while further sends go on.
    std::vector<std::string> Frames() {
        std::lock_guard<std::mutex> l(m);
        return frames;
    }
};

// A device with four channels on a scripted main connection. The device owns the connection, so
// main is valid only until the destructor gives up the device reference.
struct Session {
    ScriptedConnection *main;
    CDvrDevice *device;
    explicit Session(int32_t socketKind, std::vector<int> results = {}) {
        auto c = std::make_unique<ScriptedConnection>();
        // Set before the connection is handed over, so that the very first Send already follows
        // the script.
        c->results = std::move(results);
        main = c.get();
        DeviceLoginInfo login;
        login.ChannelNum = 4;
        device =
            new CDvrDevice(0, login, std::move(c), "127.0.0.1", "", 1, "", "", nullptr, nullptr, socketKind);
    }
    ~Session() { device->device_DecRef(); }
};

uint16_t IdOf(const std::string &frame) {
    return OptrinetFrameHeader::ReadMessageId(reinterpret_cast<const uint8_t *>(frame.data()));
}

// With an accepted socket the library does not connect out itself. It asks the device over the
// main connection to connect back and waits. The blocks cover a device that stays silent, requests
// that cannot be sent, and requests that open nothing.
TEST(ChannelOpenFaults, ConnectBackAndSubscribeThatFailGiveNoChannel) {
    OptrinetSettings().openWaitMs = 200;
    {
        // An actively registered device that never connects back.
        Session s(kOptrinetSocketAccepted);
        ShortOpenInfo info;
        info.channel = 1;
        const auto t0 = Clock::now();
        EXPECT_EQ(s.device->OpenChannel(kChannelMedia, &info, 16), nullptr);
        // The wait is set to 200 ms, and the limit is 20 ms lower to allow for timer inaccuracy.
        EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(180));
        EXPECT_EQ(s.device->GetOpenError(), -11203);
        // The count of waiting opens must return to zero after a timeout as well.
        EXPECT_EQ(s.device->waiting.load(), 0);
        ASSERT_EQ(s.main->Frames().size(), 1u);
        EXPECT_EQ(IdOf(s.main->Frames()[0]), 1410);
    }
    {
        // The connect-back request and the alarm subscription could not be sent.
        Session s(kOptrinetSocketAccepted, {-1, -1});
        // One -1 for each request sent in this block: the first fails the playback's connect-back,
        // the second the alarm subscription.
        PlaybackOpenInfo p;
        EXPECT_EQ(s.device->OpenChannel(kChannelPlayback, &p, 16), nullptr);
        EXPECT_EQ(s.device->GetOpenError(), -11203);
        // Both failures give -11203. Clearing the result in between ensures that the second check
        // sees the alarm's own error and not the playback's.
        s.device->SetClaimResult(0);
        ShortOpenInfo alarm;
        EXPECT_EQ(s.device->OpenChannel(kChannelAlarm, &alarm, 16), nullptr);
        EXPECT_EQ(s.device->GetOpenError(), -11203);
    }
    {
        // A car-plate connect-back request goes out as 2202; kind 27 opens nothing.
        Session s(kOptrinetSocketAccepted);
        ShortOpenInfo plate;
        EXPECT_EQ(s.device->OpenChannel(kChannelCarPlate, &plate, 16), nullptr);
        ASSERT_EQ(s.main->Frames().size(), 1u);
        EXPECT_EQ(IdOf(s.main->Frames()[0]), 2202);
        ControlOpenInfo control;
        control.kind = 27;
        EXPECT_EQ(s.device->OpenChannel(kChannelControl, &control, 16), nullptr);
        control.kind = 1;
        control.value2 = 1;
        EXPECT_EQ(s.device->OpenChannel(kChannelControl, &control, 16), nullptr) << "no channel to stop";
    }
    OptrinetSettings().Reset();
}

// A session has one control slot. An open that finds it taken waits for a limited time, then
// either gets the slot or gives null.
TEST(ChannelOpenFaults, ControlExchangesOfOneSessionTakeTurns) {
    // Long enough for the close after 50 ms below to fall within the wait, and short enough that
    // the open meant to fail ends soon.
    OptrinetSettings().controlSlotWaitMs = 150;
    Session s(kOptrinetSocketTcpClient);
    ControlOpenInfo info;
    info.kind = 0;
    CDvrChannel *first = s.device->OpenChannel(kChannelControl, &info, 16);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(s.device->OpenChannel(kChannelControl, &info, 16), nullptr) << "the first exchange is open";
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        first->Close();
    });
    // Blocks in this thread until the closer frees the slot about 50 ms later, or gives null once
    // 150 ms have passed.
    CDvrChannel *second = s.device->OpenChannel(kChannelControl, &info, 16);
    // Joined before the assertion. A failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the whole program.
    closer.join();
    ASSERT_NE(second, nullptr) << "it waited for the first to close";
    second->Close();
    second->channel_DecRef();
    first->channel_DecRef();
    OptrinetSettings().Reset();
}

} // namespace
