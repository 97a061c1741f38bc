// The channel classes' own logic: locate on calendar seconds, face monitor
// reassembly, the firmware sender, the upload queue and the control replies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/proto/frame_header.h"
#include "core/session/channels.h"
#include "core/session/dvr_device.h"
#include "core/util/settings.h"
#include "null_connection.h"
#include "wait_until.h"

namespace {

// Each case turns the start into seconds, adds the offset and turns the sum back into a date, so
// carries run through minute, hour, day, month and year. For 2024-02-28 23:59:30 plus 60 s the
// result is 2024-02-29 00:00:30, while the same start in 2023 lands on 1 March.
TEST(ChannelClasses, LocateMovesByCalendarSeconds) {
    struct Case {
        SDK_SYSTEM_TIME start;
        int64_t offset;
        SDK_SYSTEM_TIME want;
    } cases[] = {
        {{2024, 2, 28, 0, 23, 59, 30, 0}, 60, {2024, 2, 29, 0, 0, 0, 30, 0}}, // leap year
        {{2023, 2, 28, 0, 23, 59, 30, 0}, 60, {2023, 3, 1, 0, 0, 0, 30, 0}},
        {{2024, 1, 31, 0, 12, 0, 0, 0},
         86400 * 2 + 3600,
         {2024, 2, 2, 0, 13, 0, 0, 0}}, // over a day and a month
        {{2024, 12, 31, 0, 23, 0, 0, 0}, 7200, {2025, 1, 1, 0, 1, 0, 0, 0}},
        {{2024, 4, 30, 0, 0, 0, 59, 0}, 1, {2024, 4, 30, 0, 0, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        const SDK_SYSTEM_TIME got = CalendarTime(CalendarSeconds(c.start) + c.offset);
        // Six fields are compared as one vector, so a mismatch prints the whole date at once. The
        // fourth and eighth members of SDK_SYSTEM_TIME are left out of the comparison.
        EXPECT_EQ(std::vector<int>({got.year, got.month, got.day, got.hour, got.minute, got.second}),
                  std::vector<int>(
                      {c.want.year, c.want.month, c.want.day, c.want.hour, c.want.minute, c.want.second}));
    }
}

// Stands in for the caller's callback. It copies the bytes, so a message can be checked after the
// channel has reused or dropped its buffer.
struct Delivery {
    std::vector<std::string> messages;
    static int32_t Callback(CDvrChannel *, char *data, int32_t length, void *, void *user) {
        static_cast<Delivery *>(user)->messages.emplace_back(data, size_t(length));
        // A value other than the 1 that OnData gives when nothing is delivered. A 7 coming back
        // from feed therefore proves that the callback ran during that call.
        return 7;
    }
};

// Wraps a body in a frame whose param1 tells the channel how to treat it: 0xF1 starts a message
// and 0xFD continues one. The message id is the same for both, so the marker alone makes the
// difference.
std::string MonitorFrame(uint8_t marker, const std::string &body) {
    OptrinetFrameHeader h;
    h.param1 = marker;
    h.messageId = 2142;
    return BuildOptrinetFrame(h, body.data(), body.size());
}

// Builds the 256-byte head with 32-bit sizes from offset 168, four bytes apart, and zeros
// elsewhere. {0, 0, 100} puts 100 at offset 176, which makes a message of 256 + 100 = 356 bytes.
// At most 22 sizes fit before the head ends.
std::string MonitorHead(const std::vector<uint32_t> &sizes) {
    std::string head(256, '\0');
    for (size_t i = 0; i < sizes.size(); ++i)
        std::memcpy(&head[168 + 4 * i], &sizes[i], 4);
    return head;
}

// Feeds frames straight into OnData with no device behind the channel. The return value shows the
// state: 1 while nothing is delivered, 7 once the callback has received a complete message.
TEST(ChannelClasses, FaceMonitorReassemblesBoundedMessages) {
    Delivery seen;
    ShortOpenInfo info;
    info.callback = &Delivery::Callback;
    info.user = &seen;
    CDvrFaceMonitorChannel channel(nullptr, kChannelFaceMonitor, info);
    // OnData takes a mutable pointer and the length of the whole frame, header included, so each
    // call builds its own writable copy.
    auto feed = [&](uint8_t marker, const std::string &body) {
        std::string f = MonitorFrame(marker, body);
        return channel.OnData(&f[0], int32_t(f.size()));
    };

    // Split over three frames: delivered once, after the third.
    const std::string head = MonitorHead({0, 0, 100});
    // The first frame brings 256 + 40 = 296 of the 356 bytes. The second brings 336, and the third
    // supplies the last 20 and triggers the delivery.
    EXPECT_EQ(feed(0xF1, head + std::string(40, 'a')), 1);
    EXPECT_EQ(feed(0xFD, std::string(40, 'b')), 1);
    EXPECT_EQ(feed(0xFD, std::string(20, 'c')), 7);
    // An assertion that stops the test here, because the next line indexes the first message.
    ASSERT_EQ(seen.messages.size(), 1u);
    EXPECT_EQ(seen.messages[0], head + std::string(40, 'a') + std::string(40, 'b') + std::string(20, 'c'));

    // A whole message in its first frame goes at once.
    EXPECT_EQ(feed(0xF1, MonitorHead({0, 0, 4}) + "abcd"), 7);
    ASSERT_EQ(seen.messages.size(), 2u);

    // Sizes that add up past 2 MiB (and past 32 bits) deliver nothing, nor do
    // their continuations, a stray continuation, or an unknown marker.
    EXPECT_EQ(feed(0xF1, MonitorHead({0xFFFFFFFFu, 0xFFFFFFFFu, 2})), 1);
    // The refused head must leave no message open, or these two bytes would be appended to it.
    EXPECT_EQ(feed(0xFD, "xx"), 1);
    EXPECT_EQ(feed(0x00, ""), 1);
    EXPECT_EQ(feed(0xF1, MonitorHead({2u * 1024 * 1024})), 1);
    EXPECT_EQ(feed(0xFD, std::string(100, 'z')), 1);
    EXPECT_EQ(seen.messages.size(), 2u);
}

// A main connection that records frames; Send answers from a script (1 when empty).
struct Recording : optrinettest::NullConnection {
    std::mutex m;
    std::vector<OptrinetFrameHeader> sent;
    std::vector<int> script;
    // Each call takes one result from the front of the script, and a frame is recorded only when
    // that result is positive. With {-3} the first call returns -3 and leaves no trace, and the
    // next one returns 1 and is recorded. The lock is needed because the firmware sender and the
    // test's own thread can both get here.
    int Send(int, int, const char *bytes, int) override {
        std::lock_guard<std::mutex> l(m);
        int r = 1;
        if (!script.empty()) {
            r = script.front();
            script.erase(script.begin());
        }
        // Only the header is kept, so the tests judge a packet by its sequence, dataLength and
        // endFlag and not by its payload.
        if (r > 0)
            sent.push_back(OptrinetFrameHeader::Read(reinterpret_cast<const uint8_t *>(bytes)));
        return r;
    }
    size_t Count() {
        std::lock_guard<std::mutex> l(m);
        return sent.size();
    }
};

struct Progress {
    std::mutex m;
    std::vector<std::vector<int32_t>> calls; // total, done, state
    // Can be called from the sender as well as from inside OnData, hence the lock around the
    // append.
    static int32_t Callback(CDvrChannel *, int32_t total, int32_t done, int32_t state, void *user) {
        auto *p = static_cast<Progress *>(user);
        std::lock_guard<std::mutex> l(p->m);
        p->calls.push_back({total, done, state});
        return 0;
    }
    size_t Count() {
        std::lock_guard<std::mutex> l(m);
        return calls.size();
    }
};

// Gives the condition up to three seconds, well beyond the 300 ms acknowledgement wait set by the
// fixture. Conditions on shared state take their own lock, as the Count methods do.
template <typename F> bool Eventually(F f, int ms = 3000) {
    return testsupport::wait_until(f, std::chrono::milliseconds(ms));
}

// Runs the firmware sender on a real device object whose main connection is a Recording, so
// nothing touches the network. The test thread plays the device by passing replies to OnData.
class UpgradeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Short enough that a test which leaves the sender without an acknowledgement still ends
        // quickly.
        OptrinetSettings().upgradeAckWaitMs = 300;
        // The process id keeps test processes that run at the same time from overwriting or
        // removing each other's file.
        std::snprintf(path, sizeof path, "/tmp/optrinet_upgrade_%d.bin", int(::getpid()));
        FILE *f = std::fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        // The size is chosen so that the file goes out as a single data packet: the tests expect
        // one frame with dataLength 32768 and then the empty end packet.
        const std::string bytes(32768, 'F');
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        auto c = std::make_unique<Recording>();
        // The raw pointer has to be taken before the move. From then on the device owns the
        // connection, so main is usable only as long as the device lives.
        main = c.get();
        device = new CDvrDevice(0, DeviceLoginInfo{}, std::move(c), "127.0.0.1", "", 1, "", "", nullptr,
                                nullptr, 0);
        info.upgradeCallback = &Progress::Callback;
        info.user = &progress;
        std::strcpy(info.filePath, path);
        info.fileSize = 32768;
    }
    void TearDown() override {
        // Gives up the fixture's reference before the file goes away. The settings are reset last
        // so that the shortened or lengthened acknowledgement wait does not reach later tests.
        device->device_DecRef();
        std::remove(path);
        OptrinetSettings().Reset();
    }
    char path[64];
    Recording *main = nullptr;
    CDvrDevice *device = nullptr;
    Progress progress;
    UpgradeOpenInfo info;
};

TEST_F(UpgradeTest, OnePacketThenTheEndPacketAfterItsAcknowledgement) {
    main->script = {-3}; // the first try finds the connection full
    auto *channel = static_cast<CDvrUpgradeChannel *>(device->OpenChannel(kChannelUpgrade, &info, 16));
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->Control(0, nullptr), 1);
    // The first report comes only after the packet is accepted, so reaching it shows that the
    // sender tried again after the -3.
    ASSERT_TRUE(Eventually([&] { return progress.Count() >= 1; }));
    EXPECT_EQ(progress.calls[0], (std::vector<int32_t>{32768, 32768, 0}));
    char ack[] = "{ \"Ret\" : 100 }";
    // sizeof counts the closing zero byte too, so the reply arrives as a terminated string.
    channel->OnData(ack, int32_t(sizeof ack));
    ASSERT_TRUE(Eventually([&] { return main->Count() >= 2; }));
    // Sequence 0 on the first recorded frame shows that the failed attempt used up no number. The
    // end packet then takes 1.
    EXPECT_EQ(main->sent[0].sequence, 0u);
    EXPECT_EQ(main->sent[0].dataLength, 32768u);
    EXPECT_EQ(main->sent[1].sequence, 1u);
    EXPECT_EQ(main->sent[1].endFlag, 1);
    EXPECT_EQ(main->sent[1].dataLength, 0u);
    // Device progress 1..99 reports state 4; 100 reports nothing.
    char percent[] = "{ \"Ret\" : 42 }";
    channel->OnData(percent, int32_t(sizeof percent));
    // Read without waiting, since the report is expected to be made before OnData returns.
    EXPECT_EQ(progress.calls.back(), (std::vector<int32_t>{0, 42, 4}));
    EXPECT_TRUE(channel->Close());
    // Close sends an end packet when none has gone out, as the next test shows. Here the sender
    // has already done so, and the count must stay at two.
    EXPECT_EQ(main->Count(), 2u) << "the end packet went out once";
    channel->channel_DecRef();
}

// Covers the two ways out of the acknowledgement wait other than success: a refusal from the
// device, and a Close while the sender is still waiting.
TEST_F(UpgradeTest, RefusalAndSilenceEndWithStateThreeAndCloseJoins) {
    auto *channel = static_cast<CDvrUpgradeChannel *>(device->OpenChannel(kChannelUpgrade, &info, 16));
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->Control(0, nullptr), 1);
    ASSERT_TRUE(Eventually([&] { return progress.Count() >= 1; }));
    char refused[] = "{ \"Ret\" : 512 }";
    channel->OnData(refused, int32_t(sizeof refused));
    // Three reports are one for the data packet and two for the refusal. Both refusal reports hold
    // {0, 0, 3}, so the checks pass in whichever order they arrive.
    ASSERT_TRUE(Eventually([&] { return progress.Count() >= 3; }));
    EXPECT_EQ(progress.calls[1], (std::vector<int32_t>{0, 0, 3})) << "from the reply";
    EXPECT_EQ(progress.calls[2], (std::vector<int32_t>{0, 0, 3})) << "from the sender";
    // Every byte went out but no end packet: Close sends it.
    EXPECT_TRUE(channel->Close());
    ASSERT_EQ(main->Count(), 2u);
    EXPECT_EQ(main->sent[1].endFlag, 1);
    channel->channel_DecRef();

    // A sender still waiting for its acknowledgement is stopped and joined by Close.
    OptrinetSettings().upgradeAckWaitMs = 60000;
    auto *waiting = static_cast<CDvrUpgradeChannel *>(device->OpenChannel(kChannelUpgrade, &info, 16));
    ASSERT_NE(waiting, nullptr);
    ASSERT_EQ(waiting->Control(0, nullptr), 1);
    // The progress list is shared with the first channel, which left three entries, so the fourth
    // belongs to this sender.
    ASSERT_TRUE(Eventually([&] { return progress.Count() >= 4; }));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(waiting->Close());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    waiting->channel_DecRef();
}

TEST(ChannelClasses, UploadQueuesByKindAndRemovesTheLastKind) {
    struct Got {
        std::mutex m;
        std::vector<std::pair<int32_t, std::string>> items;
    } got;
    // A lambda without captures is needed for a plain function pointer, and the user argument is
    // taken by the tag check, so the results are reached through this static pointer.
    static Got *sink = nullptr;
    sink = &got;
    KindOpenInfo info;
    info.kind = 1;
    static int tag = 0;
    info.kindCallback = [](int64_t, int32_t kind, char *data, int32_t length, void *user) {
        EXPECT_EQ(user, &tag);
        std::lock_guard<std::mutex> l(sink->m);
        sink->items.emplace_back(kind, std::string(data, size_t(length)));
    };
    info.kindUser = &tag;
    auto *upload = new CUploadChannel(nullptr, kChannelUpload, info);
    char bytes[] = "12345678";
    EXPECT_EQ(upload->OnDataEx(bytes, 8, 2), 0) << "no callback for kind 2";
    EXPECT_EQ(upload->OnDataEx(bytes, 8, 1), 1);
    // Delivery may come after OnDataEx has returned, because that call queues the data. The test
    // therefore waits before it looks at the items.
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> l(got.m);
        return got.items.size() == 1;
    }));
    EXPECT_EQ(got.items[0], std::make_pair(int32_t(1), std::string("12345678")));
    EXPECT_FALSE(upload->AddKind(info)) << "kind 1 is registered";
    info.kind = 3;
    EXPECT_TRUE(upload->AddKind(info));
    // The result tells the caller what is left: 1 when the kind was removed and others remain, 0
    // when it was not registered, 2 when the last one went. Kind 3 was added above, so removing
    // kind 1 gives 1.
    EXPECT_EQ(upload->RemoveKind(1), 1);
    EXPECT_EQ(upload->RemoveKind(1), 0);
    EXPECT_EQ(upload->RemoveKind(3), 2);
    upload->channel_DecRef();
}

TEST(ChannelClasses, ControlRepliesByCommandKind) {
    struct Got {
        std::string data;
        // -99 marks a callback that never ran. The callback itself writes -1 when it gets no
        // result pointer, so the two cases stay apart.
        int32_t length = -99;
        int32_t ret = -99;
    };
    auto callback = [](CDvrChannel *, char *data, int32_t length, void *extra, void *user) -> int32_t {
        auto *g = static_cast<Got *>(user);
        g->data = data && length > 0 ? std::string(data, size_t(length)) : std::string();
        g->length = length;
        g->ret = extra ? *static_cast<int32_t *>(extra) : -1;
        return 5;
    };
    Got got;
    ControlOpenInfo info;
    info.callback = callback;
    info.user = &got;

    info.kind = 10; // a start/stop request: an empty body is success
    CDvrControlChannel plain(nullptr, kChannelControl, info);
    char empty[] = "";
    // The 5 is the callback's own return value passed through. The result 100 is supplied by the
    // channel, as there is no body to read it from.
    EXPECT_EQ(plain.OnData(empty, 0), 5);
    EXPECT_EQ(got.ret, 100);
    char refused[] = "{ \"Ret\" : 103 }";
    plain.OnData(refused, int32_t(sizeof refused));
    EXPECT_EQ(got.ret, 103);

    info.kind = 16; // the audio file list: at most 8 names, whatever Action says
    CDvrControlChannel music(nullptr, kChannelControl, info);
    char list[] =
        "{ \"Name\" : \"OPMusicFileQuery\", \"OPMusicFileQuery\" : { \"Action\" : 50, \"FileName\" : "
        "[ \"a.wav\", \"b.wav\" ] }, \"Ret\" : 100 }";
    music.OnData(list, int32_t(sizeof list));
    // The length is 164 although Action says 50 and the list holds two names, so neither number
    // decides the size of the record.
    EXPECT_EQ(got.length, 164);
    EXPECT_EQ(got.ret, 100);

    info.kind = 25; // raw: result 0 whatever the callback says
    CDvrControlChannel raw(nullptr, kChannelControl, info);
    char body[] = "raw";
    // The callback returns 5 here as well, but a raw request gives 0. The length of 3 leaves out
    // the closing zero, and the callback must see exactly those bytes.
    EXPECT_EQ(raw.OnData(body, 3), 0);
    EXPECT_EQ(got.data, "raw");
}

} // namespace
