// Request exports over a logged-in media-port connection to the fake device:
// answers, rights refusal, deadlines, and the cases that must not touch the network.
#include "ZVNet.h"

#include "../net_fake_device.h"
#include "api_test_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace std::chrono_literals;

namespace {

using zvtest::login_wait;

// The mode-3 record by its offsets: u32 main, u16 sub at 4, request pointer at 8 and
// u32 length at 16, answer pointer at 24 and u32 size at 32, u32 timeout at 36.
struct req_control_record {
    uint8_t raw[40] = {};
    std::string request; // the record points into it
    req_control_record(uint32_t main, std::string req_bytes, char *answer, uint32_t size, uint32_t timeout)
        : request(std::move(req_bytes)) {
        const void *req = request.data();
        const uint32_t len = uint32_t(request.size());
        std::memcpy(raw + 0, &main, 4);
        std::memcpy(raw + 8, &req, 8);
        std::memcpy(raw + 16, &len, 4);
        std::memcpy(raw + 24, &answer, 8);
        std::memcpy(raw + 32, &size, 4);
        std::memcpy(raw + 36, &timeout, 4);
    }
};

class ConnRequestApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(ZVNetInit(), 1); }
    static void TearDownTestSuite() { EXPECT_EQ(ZVNetRelease(), 0); }
    void TearDown() override { ZVNetConnectionStop(&h_); }
    void connect(int port, uint8_t protocol) {
        ZVNetConnectionParamV1 p{};
        p.base.address = "127.0.0.1";
        p.base.port = port;
        p.base.user = "admin";
        p.base.password = "secret";
        p.base.user_data = &login_;
        p.base.status_cb = &login_wait::on_status;
        p.http_login_cb = &login_wait::on_http;
        p.protocol = protocol;
        p.has_real_protocol = 1;
        h_ = ZVNetConnectionStartV1(&p);
        ASSERT_NE(h_, nullptr);
    }
    login_wait login_{101, 151, 152}; // media port, HTTP or HTTPS
    ZVNetConnection *h_ = nullptr;
};

TEST_F(ConnRequestApi, WaitedRequestOutcomes) {
    zvtest::FakeDevice dev({"--srp", "4", "--wire", "1"});
    ASSERT_TRUE(dev.ok());
    connect(dev.port(), 1);
    ASSERT_TRUE(login_.wait());
    struct Case {
        uint32_t main;
        uint32_t timeout_ms;
        int result;
        const char *answer;
    } cases[] = {
        {1200, 0, 1, "ping"}, // echo
        {1202, 0, 2, ""},     // ack 50: no right
        {1201, 300, 0, ""},   // never answered: the record's deadline
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.main);
        char answer[16] = {};
        req_control_record r(c.main, "ping", answer, 4, c.timeout_ms);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(ZVNetReqControl(h_, r.raw), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
        EXPECT_STREQ(answer, c.answer);
    }
    // An answer longer than the buffer is cut to its size.
    char small[4] = {'x', 'x', 'x', 'x'};
    req_control_record r(1200, "abcdefgh", small, 3, 0);
    EXPECT_EQ(ZVNetReqControl(h_, r.raw), 1);
    EXPECT_EQ(std::string(small, 4), "abcx");
    // Cancels of unknown or zero ids are harmless.
    ZVNetAsyncQueryRecordFileStop(h_, 0);
    ZVNetAsyncQueryRecordStop(h_, 12345);
}

TEST_F(ConnRequestApi, NoMediaLinkAnswersZeroAtOnce) {
    char answer[8] = {};
    req_control_record r(1200, "ping", answer, 4, 0);
    // Null handle or record, a foreign pointer.
    EXPECT_EQ(ZVNetReqControl(nullptr, r.raw), 0);
    EXPECT_EQ(ZVNetPTZControl(nullptr, 1, r.raw), 0);
    int dummy = 0;
    EXPECT_EQ(ZVNetReqControl(reinterpret_cast<ZVNetConnection *>(&dummy), r.raw), 0);
    // A handle that never logs in: nothing goes out.
    ZVNetConnection *idle = ZVNetStartSavePasword(&dummy);
    EXPECT_EQ(ZVNetReqControl(idle, r.raw), 0);
    EXPECT_EQ(ZVNetPTZControl(idle, 1, nullptr), 0);
    EXPECT_EQ(ZVNetSetParam(idle, nullptr), 0);
    ZVNetSimpleCmd(idle, nullptr);
    ZVNetConnectionStop(&idle);
    // Logged in over the HTTP API: no media link.
    zvtest::FakeDevice dev({"--announce"}, "fake/conn_http_device.py");
    ASSERT_TRUE(dev.ok());
    connect(dev.port(), 2);
    ASSERT_TRUE(login_.wait());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ZVNetReqControl(h_, r.raw), 0);
    EXPECT_EQ(ZVNetPTZControl(h_, 1, nullptr), 0); // the record is checked too
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
}

} // namespace
