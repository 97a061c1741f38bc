// The configuration manager over a stand-in channel port: the port plays the device
// by feeding its scripted answers through the search channels' reply handler (or
// the set channel's Ret) before the opener waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "commands/device_config.h"
#include "commands/search_reply.h"
#include "core/session/dvr_device.h"
#include "fake_sdk_services.h"
#include "mappings/general_records.h"
#include "mappings/record_readers.h"

namespace {

// What one Open was asked for. The deviceType field is filled for search opens only and data for
// set opens only, so a test must read the fields that fit the type.
struct Opened {
    int32_t type;
    int32_t messageId;
    std::string name;
    int64_t channel;
    int32_t commandId;
    int32_t deviceType;
    std::vector<uint8_t> data;
};

// Answers run inside Open, on the opener's own thread and before the channel is returned, so a
// scripted reply is complete by the time the opener starts to wait. Only lateMs moves the answer
// to a second thread.
struct ScriptPort : ConfigChannelPort {
    CDvrDevice *device = nullptr;
    bool refuse = false;
    bool closeAnswer = true;
    // Each search open takes one entry off the front. Within an entry, an empty string is
    // delivered as a null body of length 0, the end message of a paged reply.
    std::deque<std::vector<std::string>> answers; // per open: bodies; empty: silence
    // Each set open takes one value off the front; with nothing left the answer is 100.
    std::vector<int32_t> setRets;                 // per set open; -2: silence
    std::vector<Opened> opened;
    CDvrChannel *lastChannel = nullptr;
    // Copy of the last search open's view, so that a test or Close can feed another reply after
    // Open has returned.
    SearchChannelView lastView;
    std::vector<std::string> atClose;  // bodies that reach the last search channel just before its close
    int lateMs = 0;                    // answer from another thread, this late
    std::atomic<bool> lateDone{false}; // set just before that thread lets go
    std::thread late;

    CDvrChannel *Open(CDvrDevice *d, int32_t type, ChannelOpenInfo &info, int32_t) override {
        // A refusal comes before anything is created or recorded, so opened does not grow.
        if (refuse)
            return nullptr;
        auto *channel = new CDvrChannel(d, type, 0);
        // Filing the channel with the device is what lets GetChannel find it and lets CloseChannel
        // take it out again.
        d->FileChannel(channel);
        lastChannel = channel;
        Opened o{type, 0, "", 0, 0, 0, {}};
        if (type == kChannelSearch) {
            // The channel type alone decides what info really is: a search carries a
            // QueryOpenInfo, and the other branch treats it as a ConfigSetOpenInfo.
            auto &q = static_cast<QueryOpenInfo &>(info);
            o.messageId = q.messageId, o.name = q.name, o.channel = q.channel, o.commandId = q.commandId;
            o.deviceType = q.deviceType;
            SearchChannelView v;
            v.channel = channel, v.callback = q.callback, v.user = q.user, v.channelNo = q.channel;
            v.queryKind = q.queryKind, v.messageId = q.messageId, v.deviceType = q.deviceType,
            v.name = q.name;
            lastView = v;
            if (lateMs) {
                // The opener may time out and close the channel while the thread still sleeps.
                // This extra reference keeps the channel alive until the thread's own DecRef.
                channel->channel_AddRef(); // the dispatcher's reference for its call
                // The view is captured by value because the open info belongs to the caller. One
                // late open per test: assigning to a thread that is still joinable ends the
                // program.
                late = std::thread([this, v, channel] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
                    // 12 is the 11 characters of the text plus its zero byte.
                    ParseSearchReply(v, "{\"Ret\":100}", 12);
                    lateDone = true;
                    channel->channel_DecRef();
                });
                opened.push_back(o);
                return channel;
            }
            std::vector<std::string> bodies;
            if (!answers.empty()) {
                bodies = answers.front();
                answers.pop_front();
            }
            // Bodies are fed in order. The length counts the zero byte, so a body of 11 characters
            // goes in as 12.
            for (const std::string &b : bodies)
                ParseSearchReply(v, b.empty() ? nullptr : b.c_str(), b.empty() ? 0 : int32_t(b.size() + 1));
        } else {
            auto &s = static_cast<ConfigSetOpenInfo &>(info);
            o.messageId = s.messageId, o.name = s.name, o.channel = s.channel, o.commandId = s.commandId;
            // The bytes are copied now, since the test looks at them after SetDevConfig has
            // returned and its buffers may be gone.
            o.data.assign(static_cast<const uint8_t *>(s.data),
                          static_cast<const uint8_t *>(s.data) + s.dataLength);
            int32_t ret = setRets.empty() ? 100 : setRets.front();
            if (!setRets.empty())
                setRets.erase(setRets.begin());
            // The device's Ret travels as a 4-byte integer in the record argument, with no status
            // pointer. For -2 the callback is not called, which leaves the opener to its timeout.
            if (ret != -2)
                s.callback(channel, reinterpret_cast<char *>(&ret), 4, nullptr, s.user);
        }
        opened.push_back(o);
        return channel;
    }
    bool Close(CDvrChannel *channel) override {
        // What the deal thread delivers between the opener's wake-up and its close.
        for (const std::string &b : atClose)
            ParseSearchReply(lastView, b.empty() ? nullptr : b.c_str(),
                             b.empty() ? 0 : int32_t(b.size() + 1));
        atClose.clear();
        channel->Device()->CloseChannel(channel);
        // closeAnswer changes only what the opener is told; the channel has been closed either
        // way.
        return closeAnswer;
    }
};

// Stands in for a real mapping: it ignores the JSON and fills the 260 bytes it was registered
// with, so the values in the reply don't matter.
void FormatReader(const std::string &, const std::string &, void *record) {
    std::memset(record, 0x22, 260);
}
void InfoReader(const std::string &, const std::string &, void *record) {
    std::memset(record, 0x33, 496);
}

// The port and the services are declared before config because config is built from them; being
// destroyed in reverse order, it goes first.
struct Config : ::testing::Test {
    ScriptPort port;
    optrinettest::FakeSdkServices sdk;
    Cdeviceconfig config{sdk, &port};
    CDvrDevice *device = nullptr;

    void SetUp() override {
        // The static initializer runs once per process, so the readers are registered a single
        // time however many tests use the fixture.
        static bool registered = [] {
            RegisterConfigurationReaders(); // "Record" is read by its mapping
            RegisterSearchRecordReader(1042, "Storage.format", 260, FormatReader);
            RegisterSearchRecordReader(1020, "SystemInfo", 496, InfoReader);
            return true;
        }();
        (void)registered;
        DeviceLoginInfo login;
        login.DeviceType = 1;
        login.ChannelNum = 8;
        device = new CDvrDevice(0, login, SocketFactory(kOptrinetSocketInert), "127.0.0.1", "", 34567, "", "",
                                nullptr, nullptr, kOptrinetSocketInert);
        // A build time well after 4 August 2011 lets the commands that depend on it through,
        // unless a test sets another one.
        SDK_SYSTEM_TIME built{2020, 1, 1, 0, 0, 0, 0, 0};
        device->SetBuildTime(built);
        // Calls are accepted only for a listed device; FailureTable shows -10003 for one that is
        // not.
        sdk.List(device);
        port.device = device;
    }
    void TearDown() override {
        // The late thread uses the port and the channel, so it has to finish before the device is
        // given up.
        if (port.late.joinable())
            port.late.join();
        sdk.Unlist(device);
        device->device_DecRef();
    }
    int32_t Get(int32_t id, int32_t channel, std::vector<uint8_t> &buffer, uint32_t *returned,
                int32_t waitMs = 200) {
        return config.GetDevConfig(device, id, channel, buffer.data(), int32_t(buffer.size()), returned,
                                   waitMs);
    }
};

TEST_F(Config, GetCopiesTheRecord) {
    port.answers.push_back({"{\"Ret\":100,\"Record.[3]\":{\"PreRecord\":17}}"});
    // The 0xEE fill makes stale bytes visible. PreRecord 17 is 0x11, which must replace the first
    // of them.
    std::vector<uint8_t> buffer(1360, 0xEE);
    uint32_t returned = 0;
    EXPECT_EQ(Get(43, 3, buffer, &returned), 0);
    EXPECT_EQ(returned, 1360u);
    EXPECT_EQ(buffer[0], 0x11);
    ASSERT_EQ(port.opened.size(), 1u);
    EXPECT_EQ(port.opened[0].messageId, 1042);
    EXPECT_EQ(port.opened[0].name, "Record.[3]");
    EXPECT_EQ(port.opened[0].commandId, 43);
    EXPECT_EQ(port.opened[0].deviceType, 1);
    EXPECT_EQ(device->GetChannel(kChannelSearch, 0, 0), nullptr) << "closed after the reply";
}

TEST_F(Config, FailureTable) {
    std::vector<uint8_t> buffer(1360, 0xEE);
    uint32_t returned = 9;
    EXPECT_EQ(config.GetDevConfig(device, 43, 3, nullptr, 1360, &returned, 100), -10002);
    EXPECT_EQ(Get(43, 3, buffer, nullptr), -10002);
    // Command 43 needs a real channel, so -1 is refused, but only after the buffer has been
    // zeroed.
    EXPECT_EQ(Get(43, -1, buffer, &returned), -10002);
    EXPECT_EQ(buffer[5], 0) << "cleared before the size check";
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    // The address is not a device at all. It must be found missing from the list before anything
    // reads through it, and the zeroed buffer shows that clearing comes earlier still.
    EXPECT_EQ(
        config.GetDevConfig(reinterpret_cast<CDvrDevice *>(0x1234), 43, 3, buffer.data(), 1360, &returned, 1),
        -10003);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(Get(9, 3, buffer, &returned), -1);
    EXPECT_EQ(Get(240, 3, buffer, &returned), -1);
    EXPECT_EQ(Get(22, 3, buffer, &returned), -1) << "set only";
    EXPECT_TRUE(port.opened.empty()) << "nothing sent";

    // From here on the request gets as far as the port, and each way of failing there has its own
    // code.
    port.refuse = true;
    EXPECT_EQ(Get(43, 3, buffer, &returned), -11200);
    port.refuse = false;
    // An entry without bodies is silence, so the get runs out its 30 ms and reports the timeout
    // code -10005.
    port.answers.push_back({});
    EXPECT_EQ(Get(43, 3, buffer, &returned, 30), -10005);
    port.answers.push_back({"{\"Ret\":103}"});
    EXPECT_EQ(Get(43, 3, buffer, &returned), -10000);
    port.answers.push_back({"{\"Record.[3]\":{}}"});
    EXPECT_EQ(Get(43, 3, buffer, &returned), -11000) << "no Ret is no success";
    port.answers.push_back({"{\"Ret\":100}"});
    // The reply itself is good; a close that answers false still turns the get into -11201.
    port.closeAnswer = false;
    EXPECT_EQ(Get(43, 3, buffer, &returned), -11201);
    port.closeAnswer = true;

    std::vector<uint8_t> small(52);
    port.answers.push_back({"{\"Ret\":100}"});
    EXPECT_EQ(Get(222, 0, small, &returned), -11000) << "a record longer than the buffer fails";
    EXPECT_EQ(returned, 0u);

    std::vector<uint8_t> general(357);
    // No answer is scripted here, yet the result is -11000 and not the -10005 of a timeout.
    EXPECT_EQ(Get(38, -1, general, &returned), -11000);
}

TEST_F(Config, TimeoutZeroReleasesTheChannelAtItsReply) {
    std::vector<uint8_t> buffer(1360, 0xEE);
    uint32_t returned = 5;
    // With a wait of 0 the get returns success at once with a zeroed buffer, and the channel stays
    // open for the reply to release.
    EXPECT_EQ(Get(43, 3, buffer, &returned, 0), 0);
    EXPECT_EQ(buffer[0], 0);
    CDvrChannel *kept = device->GetChannel(kChannelSearch, 0, 0);
    ASSERT_NE(kept, nullptr) << "waiting in the session's list";
    // GetChannel handed out a reference. Unless it is given back, the channel would outlive the
    // reply that is meant to release it.
    kept->channel_DecRef();
    EXPECT_EQ(ParseSearchReply(port.lastView, "{\"Ret\":100}", 12), -1);
    EXPECT_EQ(device->GetChannel(kChannelSearch, 0, 0), nullptr) << "the reply let it go";
}

TEST_F(Config, AReplyInItsCallbackOutlivesNoWaitRecord) {
    port.lateMs = 80;
    std::vector<uint8_t> buffer(1360);
    uint32_t returned = 0;
    // The wait ends at 20 ms and the answer comes at 80 ms. The result is still the timeout, but
    // the get may not return before the thread is done with the callback, or the reply would write
    // into a wait record that is gone.
    EXPECT_EQ(Get(43, 3, buffer, &returned, 20), -10005);
    EXPECT_TRUE(port.lateDone.load()) << "the get returned while a reply was writing its wait record";
}

TEST_F(Config, PeopleCountingPages) {
    const std::string page = "{\"Ret\":100,\"OPCPCData\":{}}";
    std::vector<uint8_t> buffer(155668);
    uint32_t returned = 0;
    // Three pages and the end message give a count of 3, stored in the buffer's first four bytes.
    port.answers.push_back({page, page, page, ""});
    EXPECT_EQ(Get(143, -1, buffer, &returned), 0);
    int32_t count;
    std::memcpy(&count, buffer.data(), 4);
    EXPECT_EQ(count, 3);
    // Four pages are the limit; the fifth fails the whole get even though an end message follows.
    port.answers.push_back({page, page, page, page, page, ""});
    EXPECT_EQ(Get(143, -1, buffer, &returned), -11000) << "a fifth page";
    // The end message right behind the fifth page, while the opener wakes: the get
    // is decided by the fifth page.
    port.answers.push_back({page, page, page, page, page});
    port.atClose = {""};
    EXPECT_EQ(Get(143, -1, buffer, &returned), -11000) << "the end message after the failure";
}

TEST_F(Config, DeviceTypeAndBuildTime) {
    std::vector<uint8_t> info(496);
    uint32_t returned = 0;
    port.answers.push_back({"{\"Ret\":100}"});
    EXPECT_EQ(Get(37, -1, info, &returned), 0);
    int32_t type;
    // InfoReader fills the record with 0x33, so a 1 at offset 332 can only have been written after
    // the reader ran. It is the DeviceType given at login.
    std::memcpy(&type, info.data() + 332, 4);
    EXPECT_EQ(type, 1);

    std::vector<uint8_t> rs485(60);
    // One second before the limit: both get and set are refused with -11001.
    SDK_SYSTEM_TIME early{2011, 8, 3, 0, 23, 59, 59, 0};
    device->SetBuildTime(early);
    EXPECT_EQ(Get(105, 0, rs485, &returned), -11001);
    EXPECT_EQ(config.SetDevConfig(device, 105, 0, rs485.data(), 60, 100), -11001);
    device->SetBuildTime(SDK_SYSTEM_TIME{});
    EXPECT_EQ(Get(105, 0, rs485, &returned), -11001) << "never recorded";
    SDK_SYSTEM_TIME first{2011, 8, 4, 0, 0, 0, 0, 0};
    device->SetBuildTime(first);
    port.answers.push_back({"{\"Ret\":100}"});
    // The result is left unchecked; the recorded open with its name is enough to show that the
    // build time check let the command through.
    Get(105, 0, rs485, &returned);
    ASSERT_FALSE(port.opened.empty());
    EXPECT_EQ(port.opened.back().name, "Uart.RS485.[0]");
}

TEST_F(Config, SetPaths) {
    SDK_SYSTEM_TIME now{2024, 1, 1, 0, 0, 0, 0, 0};
    // Silence tells the commands apart: 107 and 117 report 0 without a reply, while 118 waits its
    // 30 ms and reports -10005.
    port.setRets = {-2};
    EXPECT_EQ(config.SetDevConfig(device, 107, 0, &now, 32, 5000), 0) << "no reply awaited";
    std::vector<uint8_t> record(1576);
    port.setRets = {-2};
    EXPECT_EQ(config.SetDevConfig(device, 117, -1, record.data(), 1556, 30), 0);
    port.setRets = {-2};
    EXPECT_EQ(config.SetDevConfig(device, 118, -1, record.data(), 1576, 30), -10005) << record.size();
    // A device answer of 102 comes back to the caller as -11001.
    port.setRets = {102};
    std::vector<uint8_t> rec(1360);
    EXPECT_EQ(config.SetDevConfig(device, 43, 2, rec.data(), 1360, 100), -11001);
    EXPECT_EQ(port.opened.back().name, "Record.[2]");
    // Missing data, and a set of command 37, which is only read elsewhere in these tests, both
    // give -1.
    EXPECT_EQ(config.SetDevConfig(device, 43, 2, nullptr, 1360, 100), -1);
    EXPECT_EQ(config.SetDevConfig(device, 37, 2, rec.data(), 496, 100), -1);
}

TEST_F(Config, GeneralSetSendsBothRecords) {
    std::vector<uint8_t> data(400, 0);
    GeneralSettingsRecord record{};
    record.LocalNo = 7;
    std::snprintf(record.MachineName, sizeof record.MachineName, "gate");
    record.FontSize = 3;
    record.TimeLen = 9;
    record.Location[0] = 0x44;
    std::memcpy(data.data(), &record, sizeof record);
    EXPECT_EQ(config.SetDevConfig(device, 38, -1, data.data(), 355, 100), -10002);
    // One set of command 38 becomes two requests. The second is sent although the first got 103,
    // and its 100 does not hide the first one's failure.
    port.setRets = {103, 100};
    EXPECT_EQ(config.SetDevConfig(device, 38, -1, data.data(), 400, 100), -10000)
        << "the failed first request";
    // Exactly two opens also proves that the 355-byte call above, too short for the record, sent
    // nothing.
    ASSERT_EQ(port.opened.size(), 2u);
    EXPECT_EQ(port.opened[0].name, "General.General");
    ASSERT_EQ(port.opened[0].data.size(), 240u);
    GeneralConfig sent;
    // The fields sit at other places in the sent 240 bytes than in the caller's record, so they
    // are compared by name after copying into a GeneralConfig.
    std::memcpy(&sent, port.opened[0].data.data(), 240);
    EXPECT_EQ(sent.LocalNo, 7);
    EXPECT_STREQ(sent.MachineName, "gate");
    EXPECT_EQ(sent.FontSize, 3);
    EXPECT_EQ(sent.TimeLen, 9);
    EXPECT_EQ(port.opened[1].name, "General.Location");
    ASSERT_EQ(port.opened[1].data.size(), 76u);
    EXPECT_EQ(port.opened[1].data[0], 0x44);
}

TEST(DeviceTimeTest, FourthOfAugust2011) {
    // The limit is inclusive: 23:59:59 on 3 August fails and midnight of 4 August passes. The
    // fourth value is the weekday, not the hour.
    SDK_SYSTEM_TIME t{2011, 8, 3, 0, 23, 59, 59, 0};
    EXPECT_FALSE(IsValidDeviceTime(&t));
    t = {2011, 8, 4, 0, 0, 0, 0, 0};
    EXPECT_TRUE(IsValidDeviceTime(&t));
    EXPECT_FALSE(IsValidDeviceTime(nullptr));
}

} // namespace
