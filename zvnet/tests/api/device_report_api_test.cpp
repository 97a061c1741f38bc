// Device reports of a logged-in media-port connection: what the fake device sends
// on mains 890 and 891 reaches the connection's message callback as (report type,
// bytes, size, user data), in the order sent.
#include "ZVNet.h"

#include "../net_fake_device.h"
#include "api_test_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using zvtest::login_wait;

struct Report {
    unsigned short type;
    std::string data;
    void *user;
};

// The status callback's login wait first, so both callbacks share the user data.
struct Listener : login_wait {
    Listener() : login_wait{101} {}
    zvtest::event_sink<Report> reports;
    static void on_message(unsigned short type, const char *data, int size, void *user) {
        auto *self = static_cast<Listener *>(static_cast<login_wait *>(user));
        self->reports.add({type, data ? std::string(data, size_t(size)) : std::string(), user});
    }
};

// Asks the fake to send one report (main, type, bytes) after its reply.
int SendReport(ZVNetConnection *h, uint16_t main, uint16_t type, const std::string &bytes) {
    std::string request(4, '\0');
    std::memcpy(&request[0], &main, 2);
    std::memcpy(&request[2], &type, 2);
    request += bytes;
    uint8_t record[40] = {};
    const uint32_t code = 1207, len = uint32_t(request.size()), timeout = 5000;
    const void *req = request.data();
    std::memcpy(record, &code, 4);
    std::memcpy(record + 8, &req, 8);
    std::memcpy(record + 16, &len, 4);
    std::memcpy(record + 36, &timeout, 4);
    return ZVNetReqControl(h, record);
}

TEST(DeviceReportApi, ReportsReachTheMessageCallback) {
    ASSERT_EQ(ZVNetInit(), 1);
    {
        zvtest::FakeDevice dev({"--srp", "4"});
        ASSERT_TRUE(dev.ok());
        Listener listener;
        ZVNetConnectionParamV1 p{};
        p.base.address = "127.0.0.1";
        p.base.port = dev.port();
        p.base.user = "admin";
        p.base.password = "secret";
        p.base.user_data = static_cast<login_wait *>(&listener);
        p.base.status_cb = &login_wait::on_status;
        p.base.message_cb = &Listener::on_message;
        p.protocol = 1;
        p.has_real_protocol = 1;
        ZVNetConnection *h = ZVNetConnectionStartV1(&p);
        ASSERT_NE(h, nullptr);
        // The connection stops before the listener goes, whatever fails below.
        struct Stop {
            ZVNetConnection *&h;
            ~Stop() { ZVNetConnectionStop(&h); }
        } stop{h};
        ASSERT_TRUE(listener.wait());

        const std::string motion("\x05\x00\x00\x00\x01\x00\x00\x00", 8);
        ASSERT_EQ(SendReport(h, 890, 191, motion), 1);
        ASSERT_EQ(SendReport(h, 891, 213, std::string(44, '\x7f')), 1);
        ASSERT_EQ(SendReport(h, 890, 287, ""), 1);
        ASSERT_TRUE(listener.reports.wait(3));
        const auto got = listener.reports.take();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].type, 191);
        EXPECT_EQ(got[0].data, motion);
        EXPECT_EQ(got[0].user, static_cast<void *>(static_cast<login_wait *>(&listener)));
        EXPECT_EQ(got[1].type, 213);
        EXPECT_EQ(got[1].data, std::string(44, '\x7f'));
        EXPECT_EQ(got[2].type, 287);
        EXPECT_TRUE(got[2].data.empty());
    }
    EXPECT_EQ(ZVNetRelease(), 0);
}

} // namespace
