// The device key fetch against python3 http.server, plain and under TLS with a
// certificate openssl makes for the run: the session's cookie and CSRF token go with
// the request, and only a 200 with a first "id_keys" element of two non-empty texts
// succeeds.
#include "tasks/private_key.h"

#include "http_test_util.h"
#include "platform/debug_output.h"
#include "session/connection.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <mutex>

namespace {

// "a1" 32 times, 64 characters in all. It must equal the key the Python server sends, because the
// tests also search the captured log for it.
const std::string kKey1 = [] {
    std::string s;
    for (int i = 0; i < 32; ++i)
        s += "a1";
    return s;
}();

// Runs one plain and one TLS key server for the whole suite, while connection, fetcher and
// captured log belong to a single test. A test calls fetcher() to log in a connection whose cookie
// and token name the reply it wants from the server, then calls Fetch and looks at the outputs,
// the server's request log or the debug lines.
class PrivateKeyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zvnet::io_context_pool::instance().start();
        dir_ = http_test::make_temp_dir("keyfetch");
        // The certificate and key must exist before the TLS server below is started with their
        // paths.
        ASSERT_EQ(http_test::run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir_ +
                                 "/k.pem -out " + dir_ + "/c.pem -days 1 -subj /CN=device >/dev/null 2>&1"),
                  0);
        plain_ = new http_test::fake_server("key_server.py");
        tls_ = new http_test::fake_server("key_server.py",
                                          {"--cert", dir_ + "/c.pem", "--key", dir_ + "/k.pem"});
    }
    static void TearDownTestSuite() {
        delete plain_;
        delete tls_;
        // Removed last, since the TLS server was given files from this folder.
        http_test::run("rm -rf " + dir_);
    }
    void SetUp() override {
        zvnet::gEnableHttpStatus = true;
        // Debug lines may come from other threads, so the sink appends under the mutex that
        // lines() also takes. It captures this, which is why TearDown has to remove it before the
        // fixture goes away.
        platform::setDebugSink([this](const std::string &l) {
            std::lock_guard<std::mutex> g(m_);
            lines_ += l;
        });
    }
    void TearDown() override {
        platform::setDebugSink(nullptr);
        zvnet::gEnableHttpStatus = false;
        if (conn_)
            zvnet::unregister_connection(conn_.get());
    }

    // A connection logged in over the device HTTP API of the given server.
    GetPrivateKey &fetcher(const std::string &protocol, const std::string &mode, int port, bool p2p = false) {
        conn_ = zvnet::make_connection();
        zvnet::conn_desc d;
        d.ip = "127.0.0.1";
        d.port = uint32_t(port);
        d.protocol = protocol;
        d.log_dev = "[keydev:1]";
        // The mode travels in both the cookie and the token, so one running server can give a
        // different reply for each session.
        d.cookie = "sid=" + mode;
        d.csrf_token = "tok-" + mode;
        // With this set, Fetch reports login type 24; without it, 0.
        d.tunnel_type_24 = p2p;
        conn_->SetLoginState(1, d);
        // Replaces the previous fetcher, so a reference returned by an earlier call is no longer
        // valid.
        key_ = std::make_unique<GetPrivateKey>(conn_);
        // Fetch fails on an object that has not been through Reset.
        key_->Reset();
        return *key_;
    }

    std::string lines() {
        std::lock_guard<std::mutex> g(m_);
        return lines_;
    }

    static std::string dir_;
    static http_test::fake_server *plain_;
    static http_test::fake_server *tls_;
    std::shared_ptr<ZVNetConnection> conn_;
    std::unique_ptr<GetPrivateKey> key_;
    std::mutex m_;
    std::string lines_;
};
std::string PrivateKeyTest::dir_;
http_test::fake_server *PrivateKeyTest::plain_;
http_test::fake_server *PrivateKeyTest::tls_;

TEST_F(PrivateKeyTest, FetchesInsideTheSessionOverHttpAndHttps) {
    for (const char *protocol : {"http", "https"}) {
        SCOPED_TRACE(protocol);
        http_test::fake_server *srv = std::string(protocol) == "https" ? tls_ : plain_;
        // The server's log keeps growing across tests, so the entries of this round are found by
        // counting from here.
        const size_t before = http_test::json_lines(srv->log()).size();
        GetPrivateKey &k = fetcher(protocol, "good", srv->port());
        std::string id, key;
        // version and login_type start at values the fetch must change, so the checks below prove
        // they were written.
        bool version = false;
        int login_type = -1;
        ASSERT_TRUE(k.Fetch(id, key, version, login_type));
        EXPECT_EQ(id, "kid-1");
        EXPECT_EQ(key, kKey1);
        EXPECT_TRUE(version);
        EXPECT_EQ(login_type, 0);
        // The client stays for the next fetch.
        ASSERT_TRUE(k.Fetch(id, key, version, login_type));

        const auto seen = http_test::json_lines(srv->log());
        // Two fetches make two requests. The first of them, at index before, is the one examined.
        ASSERT_EQ(seen.size(), before + 2);
        const Json::Value &r = seen[before];
        EXPECT_EQ(r["method"].asString(), "POST");
        EXPECT_EQ(r["path"].asString(), "/API/Web/Get_Private_Key");
        EXPECT_EQ(r["body"].asString(), "{\"number\":1}");
        EXPECT_EQ(r["headers"]["cookie"].asString(), "sid=good");
        EXPECT_EQ(r["headers"]["x-csrftoken"].asString(), "tok-good");
        EXPECT_EQ(r["headers"]["content-type"].asString(), "application/json");
    }
    const std::string log = lines();
    // Shows that the capture really holds lines of the fetch; without it the three absence checks
    // below would also pass on an empty log.
    EXPECT_NE(log.find("preview_ch_0"), std::string::npos);
    EXPECT_EQ(log.find(kKey1), std::string::npos);
    EXPECT_EQ(log.find("tok-good"), std::string::npos);
    EXPECT_EQ(log.find("sid=good"), std::string::npos);
}

TEST_F(PrivateKeyTest, OnlyTheFirstElementOfAGoodReplyCounts) {
    GetPrivateKey &k = fetcher("http", "two", plain_->port());
    std::string id, key;
    bool version = false;
    int login_type = 0;
    ASSERT_TRUE(k.Fetch(id, key, version, login_type));
    EXPECT_EQ(id, "kid-1");
    EXPECT_EQ(key, kKey1);
    EXPECT_EQ(login_type, 0);
}

TEST_F(PrivateKeyTest, RefusedEmptyAndForeignRepliesFail) {
    // Covers refusal by status (401, 403) as well as replies whose body yields no usable key. Each
    // mode gets a new connection and fetcher, and its own empty strings, so nothing carries over
    // from the mode before.
    for (const char *mode : {"401", "403", "emptykey", "nonjson", "empty", "missing"}) {
        SCOPED_TRACE(mode);
        GetPrivateKey &k = fetcher("http", mode, plain_->port());
        std::string id, key;
        bool version = false;
        int login_type = -1;
        EXPECT_FALSE(k.Fetch(id, key, version, login_type));
        EXPECT_TRUE(key.empty());
        // Filled whatever the outcome.
        EXPECT_TRUE(version);
        EXPECT_EQ(login_type, 0);
    }
    // The 401 and 403 carried a key in their bodies: no line shows it.
    EXPECT_EQ(lines().find(kKey1), std::string::npos);
    EXPECT_NE(lines().find("body withheld"), std::string::npos) << lines();
}

TEST_F(PrivateKeyTest, NoFetchWithoutResetOrPeer) {
    // With no connection at all, Fetch has to return false and not touch the null pointer.
    GetPrivateKey unprepared(nullptr);
    std::string id, key;
    bool version = false;
    int login_type = 0;
    EXPECT_FALSE(unprepared.Fetch(id, key, version, login_type));

    // The port comes from free_port, so no server is behind it and the fetch fails at the
    // connection. The login type is still filled in, as it comes from the session and not from a
    // reply.
    GetPrivateKey &k = fetcher("http", "good", http_test::free_port(), true);
    EXPECT_FALSE(k.Fetch(id, key, version, login_type)); // nobody listens
    EXPECT_EQ(login_type, 24);                           // a ZV P2P session
    GetPrivateKey fresh(conn_);
    EXPECT_FALSE(fresh.Fetch(id, key, version, login_type)); // no Reset yet
}

} // namespace
