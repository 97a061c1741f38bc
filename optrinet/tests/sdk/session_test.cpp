// The device session's tables, references, sub-connection slots and keep-alive
// packet, the wait record's copying callback and the Ret maps.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "core/crypto/scrambler.h"
#include "core/proto/frame_header.h"
#include "core/sdk/sdk_errors.h"
#include "core/session/dvr_device.h"
#include "core/util/library_log.h"
#include "core/util/text_convert.h"
#include "null_connection.h"

namespace {

// A connection that records what the session asks of it.
struct FakeConnection : optrinettest::NullConnection {
    // Borrowed from the test. The destructor writes to it as well, so the vector has to outlive
    // the connection and whatever session or slot holds it.
    std::vector<std::string> *log;
    explicit FakeConnection(std::vector<std::string> *l) : log(l) {}
    ~FakeConnection() override { log->push_back("deleted"); }
    void Close() override { log->push_back("close"); }
    // Keeps its own copy of the packet, taken by length because the frame is binary and can hold
    // zero bytes, so KeepAliveFrameAndTicks can parse it afterwards.
    void SetHeartbeat(const char *packet, int length, int period, int idle) override {
        heartbeat.assign(packet, size_t(length));
        log->push_back("heartbeat " + std::to_string(period) + " " + std::to_string(idle));
    }
    // Only the event callback decides the entry: a null one is logged as "detach", whatever the
    // other arguments are.
    void SetCallbacks(OptrinetConnEventCallback e, OptrinetPacketCallback, OptrinetPacketCallback,
                      void *) override {
        log->push_back(e ? "attach" : "detach");
    }
    int HeartbeatTick() override {
        log->push_back("tick");
        return 1;
    }
    std::string heartbeat;
};

// A channel whose destructor raises a flag owned by the test, so a test can tell a dropped
// reference from a deleted object without touching freed memory.
struct Probe : CDvrChannel {
    bool *gone;
    Probe(int32_t type, int32_t n, bool *g, int32_t seq = 0, int32_t kind = 0)
        : CDvrChannel(nullptr, type, n, seq, kind), gone(g) {}
    ~Probe() override { *gone = true; }
};

class SessionTest : public ::testing::Test {
protected:
    // The caller owns the session's single starting reference and ends it with device_DecRef.
    CDvrDevice *Make() {
        auto conn = std::make_unique<FakeConnection>(&mainLog);
        // Taken before the move empties the pointer. The session owns the connection, so main
        // dangles once the session is deleted.
        main = conn.get();
        return new CDvrDevice(0, DeviceLoginInfo{}, std::move(conn), "127.0.0.1", "", 34567, "admin", "pw",
                              nullptr, nullptr, 0);
    }
    // A member of the fixture rather than a local, so it is still there when the main connection
    // logs "deleted" at the session's end.
    std::vector<std::string> mainLog;
    FakeConnection *main = nullptr;
};

TEST_F(SessionTest, ReferenceCountEndsTheSessionOnceAndNeverRevives) {
    std::vector<std::string> lines;
    OptrinetLog::SetCapture([&](const std::string &l) { lines.push_back(l); });
    CDvrDevice *d = Make();
    EXPECT_EQ(d->RefCount(), 1);
    EXPECT_EQ(d->device_AddRef(), 2);
    EXPECT_EQ(d->device_DecRef(), 1);
    EXPECT_EQ(d->device_DecRef(), 0);
    // The capture refers to the local lines, so it is removed before the first ASSERT, which could
    // leave the test early and let later log output reach a dead vector.
    OptrinetLog::SetCapture(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "CDvrDevice::device_DecRef delete device object! LifeCount = 0\n");
    EXPECT_EQ(lines[1], "delete tcp socket!\n");
    EXPECT_EQ(mainLog.back(), "deleted");
}

TEST_F(SessionTest, LookupsHonourTheirKeysAndBounds) {
    CDvrDevice *d = Make();
    bool g1 = false, g2 = false, g3 = false;
    auto *media = new Probe(kChannelMedia, 63, &g1);
    // Filed under sequence 7 and kind 5, not under its number 0: the lookups below find it only
    // when both match.
    auto *search = new Probe(kChannelSearch, 0, &g2, 7, 5);
    auto *control = new Probe(kChannelControl, 0, &g3);
    ASSERT_TRUE(d->FileChannel(media));
    ASSERT_TRUE(d->FileChannel(search));
    ASSERT_TRUE(d->FileChannel(control));
    // The refused call must not take a reference either, or the counts of 3 checked below would be
    // 4.
    EXPECT_FALSE(d->FileChannel(media)) << "a taken slot";

    // Slot 63 is found while 64 and -1 give null instead of reading outside the table. The control
    // channel has the number 0 and is still found with 99, so its index plays no part.
    struct Case {
        int32_t type, index, kind;
        CDvrChannel *want;
    } cases[] = {
        {kChannelMedia, 63, 0, media},   {kChannelMedia, 64, 0, nullptr},
        {kChannelMedia, -1, 0, nullptr}, {5, 0, 0, nullptr},
        {kChannelSearch, 7, 5, search},  {kChannelSearch, 7, 0, nullptr},
        {kChannelSearch, 8, 5, nullptr}, {kChannelControl, 99, 0, control},
    };
    for (const Case &c : cases) {
        CDvrChannel *got = d->GetChannel(c.type, c.index, c.kind);
        EXPECT_EQ(got, c.want) << c.type << "/" << c.index << "/" << c.kind;
        if (got) {
            EXPECT_EQ(got->RefCount(), 3); // opener, table, lookup
            // A successful lookup hands out a reference of its own. Kept, it would leave 2 instead
            // of 1 after the CloseChannel below.
            got->channel_DecRef();
        }
    }
    for (CDvrChannel *c : {static_cast<CDvrChannel *>(media), static_cast<CDvrChannel *>(search),
                           static_cast<CDvrChannel *>(control)}) {
        // Closing takes the channel out of the table and drops only the table's reference, 2 to 1.
        // The opener's own release then deletes it.
        d->CloseChannel(c);
        EXPECT_EQ(c->RefCount(), 1);
        c->channel_DecRef();
    }
    EXPECT_TRUE(g1 && g2 && g3);
    d->device_DecRef();
}

// An opener that still holds its channel when the session goes must not touch
// freed memory: the table's own reference goes, the opener's stays.
TEST_F(SessionTest, SessionEndLeavesOpenersTheirChannels) {
    CDvrDevice *d = Make();
    bool gone = false;
    auto *media = new Probe(kChannelMedia, 2, &gone);
    ASSERT_TRUE(d->FileChannel(media));
    d->device_DecRef();
    EXPECT_FALSE(gone);
    EXPECT_EQ(media->RefCount(), 1);
    EXPECT_EQ(media->channel_DecRef(), 0);
    EXPECT_TRUE(gone);
}

TEST_F(SessionTest, MediaSubConnectionStaysForReuseAfterClose) {
    CDvrDevice *d = Make();
    std::vector<std::string> subLog;
    ASSERT_TRUE(d->SetSubConnection(1, 5, std::make_unique<FakeConnection>(&subLog)));
    bool gone = false;
    auto *media = new Probe(kChannelMedia, 5, &gone);
    ASSERT_TRUE(d->FileChannel(media));
    d->CloseChannel(media);
    // The order matters: the callbacks come off before the close. There is no "deleted" entry,
    // because the slot goes on owning the connection.
    EXPECT_EQ(subLog, (std::vector<std::string>{"detach", "close"}));
    EXPECT_NE(d->SubConnection(1, 5), nullptr);
    media->channel_DecRef();
    d->device_DecRef();
    EXPECT_EQ(subLog.back(), "deleted");
}

// A sender holds the sub-connection it was handed: a slot replaced meanwhile (a new
// open, the session's end) frees the old object only after the sender let go of it.
TEST_F(SessionTest, AHandedOutSubConnectionOutlivesItsReplacement) {
    CDvrDevice *d = Make();
    std::vector<std::string> oldLog, newLog;
    for (const int32_t role : {1, 2, 5, 7}) {
        oldLog.clear();
        ASSERT_TRUE(d->SetSubConnection(role, 0, std::make_unique<FakeConnection>(&oldLog)));
        // Shares ownership with the slot, so replacing the slot's content below removes one owner
        // of two.
        auto held = d->SubConnection(role, 0);
        ASSERT_TRUE(held);
        ASSERT_TRUE(d->SetSubConnection(role, 0, std::make_unique<FakeConnection>(&newLog)));
        EXPECT_TRUE(oldLog.empty()) << "role " << role << ": freed while handed out";
        EXPECT_EQ(held->Send(0, 0, "x", 1), 1);
        held = nullptr;
        EXPECT_EQ(oldLog, (std::vector<std::string>{"deleted"})) << "role " << role;
    }
    d->device_DecRef();
}

// The shared download and playback connection goes with the last channel that
// uses it; dropping the slot (its connection's own event) leaves a holder's copy.
TEST_F(SessionTest, SharedDownloadConnectionGoesWithItsLastUser) {
    CDvrDevice *d = Make();
    std::vector<std::string> subLog;
    d->SetDownloadConnection(std::make_shared<FakeConnection>(&subLog));
    bool g1 = false, g2 = false;
    auto *download = new Probe(kChannelDownload, 1, &g1);
    auto *playback = new Probe(kChannelPlayback, 1, &g2);
    ASSERT_TRUE(d->FileChannel(download));
    ASSERT_TRUE(d->FileChannel(playback));
    // Playback still uses the connection, so closing the download channel must not even detach it.
    d->CloseChannel(download);
    EXPECT_TRUE(subLog.empty());
    CDvrChannel *still = d->GetChannel(kChannelPlayback, 1, 0);
    EXPECT_EQ(still, playback);
    still->channel_DecRef();
    d->CloseChannel(playback);
    EXPECT_EQ(subLog, (std::vector<std::string>{"detach", "close", "deleted"}));
    download->channel_DecRef();
    playback->channel_DecRef();

    std::vector<std::string> log2;
    d->SetDownloadConnection(std::make_shared<FakeConnection>(&log2));
    std::shared_ptr<ISocketInterface> user = d->DownloadConnection();
    // Only empties the slot: nothing is detached or closed, and the object lives on until user,
    // its last owner, lets go.
    d->DropDownloadConnection();
    EXPECT_TRUE(log2.empty());
    EXPECT_EQ(d->DownloadConnection(), nullptr);
    user.reset();
    EXPECT_EQ(log2, (std::vector<std::string>{"deleted"}));
    d->device_DecRef();
}

TEST_F(SessionTest, KeepAliveFrameAndTicks) {
    CDvrDevice *d = Make();
    const uint32_t id = 0x12;
    d->SetParam(CDvrDevice::kParamSessionId, &id);
    d->SendKeepAlive(20, 30);
    ASSERT_EQ(mainLog.back(), "heartbeat 20 30");
    const std::string &f = main->heartbeat;
    ASSERT_GT(f.size(), 20u);
    const OptrinetFrameHeader h = OptrinetFrameHeader::Read(reinterpret_cast<const uint8_t *>(f.data()));
    EXPECT_EQ(h.messageId, 1006);
    EXPECT_EQ(h.sessionId, 0x12u);
    EXPECT_EQ(h.sequence, 0u);
    // The length covers the body alone, without the 20 header bytes but with the terminating zero.
    EXPECT_EQ(h.dataLength, f.size() - 20);
    std::string body = f.substr(20);
    EXPECT_EQ(body.back(), '\0');
    // Applying the scrambling a second time gives the text back. The zero at the end was already
    // plain before this call and stays so.
    ScramblePayload(&body[0]);
    EXPECT_EQ(std::string(body.c_str()), "{ \"Name\" : \"KeepAlive\", \"SessionID\" : \"0x00000012\" }\n");
    EXPECT_EQ(body.size(), std::strlen(body.c_str()) + 1);

    std::vector<std::string> talkLog;
    d->SetSubConnection(2, 0, std::make_unique<FakeConnection>(&talkLog));
    mainLog.clear();
    // The flag chooses the reach: false ticks the main connection only, true ticks the
    // sub-connections too, here the one with role 2.
    d->SetParamFlag(CDvrDevice::kParamKeepAliveTick, false);
    EXPECT_EQ(mainLog, (std::vector<std::string>{"tick"}));
    EXPECT_TRUE(talkLog.empty());
    d->SetParamFlag(CDvrDevice::kParamKeepAliveTick, true);
    EXPECT_EQ(talkLog, (std::vector<std::string>{"tick"}));
    uint32_t out = 0;
    EXPECT_EQ(d->GetParam(6, &out), 0);
    EXPECT_EQ(out, 0x12u);
    EXPECT_EQ(d->GetParam(6, nullptr), -1);
    d->device_DecRef();
}

TEST(SyncReplyContextTest, CopyingCallbackNeverReportsSuccessWithoutTheReply) {
    SyncReplyContext fresh;
    EXPECT_EQ(fresh.ret, 0);
    EXPECT_EQ(fresh.buffer, nullptr);
    EXPECT_FALSE(fresh.replyEvent.isSet());
    EXPECT_EQ(CopyReplyToContext(nullptr, "x", 1), -1);

    char buf[4] = {};
    // A marker value: still -7 after the failed copy, it shows that no length was reported.
    int32_t got = -7;
    SyncReplyContext c;
    c.ret = 100;
    c.buffer = buf;
    c.capacity = sizeof buf;
    c.resultLength = &got;
    // Five bytes do not fit into four, so the call fails and stores an error in ret. The event is
    // set all the same, so that a waiting thread wakes to the error instead of running into its
    // timeout.
    EXPECT_EQ(CopyReplyToContext(&c, "12345", 5), -1);
    EXPECT_EQ(c.ret, -11000);
    EXPECT_TRUE(c.replyEvent.isSet());
    EXPECT_EQ(got, -7);
    c.replyEvent.reset();
    // An exact fit is accepted, with no room kept for a terminator. Success is 1 as the return
    // value but 0 in ret, which replaces the earlier error.
    EXPECT_EQ(CopyReplyToContext(&c, "1234", 4), 1);
    EXPECT_EQ(c.ret, 0);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(std::memcmp(buf, "1234", 4), 0);
}

TEST(DeviceLoginInfoTest, DefaultsAndCopies) {
    DeviceLoginInfo a;
    EXPECT_EQ(a.ChannelNum, 1);
    EXPECT_EQ(a.DeviceType, 2);
    a = DeviceLoginInfo{1, 8, 2, 6, 9};
    DeviceLoginInfo b(a);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(RetMapsTest, RefusalsAndListResults) {
    // A code without an entry comes back negated, as 150 and 218 do. Different codes may share an
    // error: 203 and 106 both give -11301.
    const std::pair<int32_t, int32_t> sdk[] = {
        {202, -11306}, {107, -11300}, {203, -11301}, {205, -11302}, {217, -11316}, {602, -11400},
        {609, -11405}, {101, -10009}, {102, -11001}, {103, -10000}, {104, -11305}, {106, -11301},
        {108, -10005}, {109, -11501}, {116, -11700}, {150, -150},   {218, -218}};
    for (auto &c : sdk)
        EXPECT_EQ(DevRetToSdkError(c.first), c.second) << c.first;
    // From 160 to 178 the tested results follow 159 minus the code, so 170 gives -11 and 178 gives
    // -19. Just past that range, 179 is simply negated.
    const std::pair<int32_t, int32_t> list[] = {{100, 1},   {160, -1},   {161, -2}, {170, -11},
                                                {178, -19}, {179, -179}, {5, -5}};
    for (auto &c : list)
        EXPECT_EQ(DevRetToResult(c.first), c.second) << c.first;
}

TEST(TextConvertTest, CutsTerminatesAndRefusesBrokenText) {
    const char *old = std::setlocale(LC_CTYPE, nullptr);
    // Copied at once, because the next setlocale call may overwrite the string that old points to.
    const std::string saved = old ? old : "C";
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    // Room for five bytes and the terminator: "caf" and the two bytes of the accented letter fill
    // it, and the "!" is cut.
    char out[6];
    LocalToUtf8("caf\xc3\xa9!", -1, out, sizeof out);
    EXPECT_STREQ(out, "caf\xc3\xa9");
    LocalToUtf8("caf\xc3\xa9!", 3, out, sizeof out);
    EXPECT_STREQ(out, "caf");
    // The byte 0xff never occurs in UTF-8. The whole result is emptied, so the valid "ab" before
    // it is not passed on as if it were the full text.
    LocalToUtf8("ab\xff", -1, out, sizeof out);
    EXPECT_STREQ(out, "");
    Utf8ToLocal("", out, sizeof out);
    EXPECT_STREQ(out, "");
    Utf8ToLocal("\xc3\xa9\xc3\xa9\xc3\xa9", out, sizeof out); // a character is never split
    EXPECT_STREQ(out, "\xc3\xa9\xc3\xa9");
    // The locale belongs to the whole process, so tests running later would otherwise inherit this
    // one.
    std::setlocale(LC_CTYPE, saved.c_str());
}

} // namespace
