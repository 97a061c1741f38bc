// Basic and Digest logins against a real Apache (mod_auth_basic, mod_auth_digest with
// MD5 and qop=auth) that the suite starts on a loopback port, through the HTTP client
// and through the generic HTTP export.
#include "http/http_client.h"
#include "http/http_export_core.h"
#include "http_test_util.h"
#include "wait_until.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>

#include <future>

namespace {
using namespace std::chrono_literals;
using boost::system::error_code;

// Returns the MD5 digest as 32 lower-case hex digits, the form the digest password file needs.
std::string md5hex(const std::string &s) {
    unsigned char b[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(s.data(), s.size(), b, &n, EVP_md5(), nullptr);
    std::string out;
    // Two hex digits and the terminating NUL that snprintf writes.
    char two[3];
    for (unsigned i = 0; i < n; ++i) {
        snprintf(two, sizeof two, "%02x", b[i]);
        out += two;
    }
    return out;
}

// Returns the SHA-1 digest in Base64 for the {SHA} entry of the basic password file. The 20 digest
// bytes become 28 characters plus a NUL, which fits the 64-byte buffer.
std::string sha1_b64(const std::string &s) {
    unsigned char b[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(s.data(), s.size(), b, &n, EVP_sha1(), nullptr);
    unsigned char out[64];
    int len = EVP_EncodeBlock(out, b, static_cast<int>(n));
    return std::string(reinterpret_cast<char *>(out), len);
}

// One Apache serves the whole suite, so its directory, port and state are static. An empty dir_
// means that Apache is not installed, and up_ turns true only once the port answers; SetUp tells
// the two cases apart.
class Apache : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zvnet::io_context_pool::instance().start();
        if (::access("/usr/sbin/apache2", X_OK) != 0)
            return;
        dir_ = http_test::make_temp_dir("apache");
        // Chosen before the configuration is built, because the Listen line and the clients must
        // use the same port.
        port_ = http_test::free_port();
        const std::string mods = "/usr/lib/apache2/modules/";
        ::mkdir((dir_ + "/www").c_str(), 0755);
        ::mkdir((dir_ + "/www/digest").c_str(), 0755);
        ::mkdir((dir_ + "/www/basic").c_str(), 0755);
        http_test::write_file(dir_ + "/www/digest/ok.json", "{\"who\":\"digest\"}");
        http_test::write_file(dir_ + "/www/basic/ok.json", "{\"who\":\"basic\"}");
        // The hash covers user, realm and password together, so "cam" here must equal AuthName in
        // the configuration; with another realm even the right password would be refused.
        http_test::write_file(dir_ + "/digest.pw", "admin:cam:" + md5hex("admin:cam:s3cret") + "\n");
        http_test::write_file(dir_ + "/basic.pw", "admin:{SHA}" + sha1_b64("s3cret") + "\n");
        std::string conf;
        // Each name gives one line: auth_basic loads auth_basic_module from mod_auth_basic.so.
        for (const char *m : {"mpm_prefork", "authz_core", "authn_core", "authn_file", "authz_user",
                              "auth_basic", "auth_digest"})
            conf += std::string("LoadModule ") + m + "_module " + mods + "mod_" + m + ".so\n";
        // MaxKeepAliveRequests 0 sets no limit on requests per connection, so Apache does not
        // close a kept connection on account of their number.
        conf += "ServerRoot " + dir_ + "\nServerName localhost\nListen 127.0.0.1:" + std::to_string(port_) +
                "\nPidFile " + dir_ + "/httpd.pid\nErrorLog " + dir_ +
                "/error.log\nUser www-data\nGroup www-data\n"
                "DocumentRoot " +
                dir_ +
                "/www\nKeepAlive On\nMaxKeepAliveRequests 0\nStartServers 2\n"
                "<Directory " +
                dir_ +
                "/www>\n Require all granted\n</Directory>\n"
                "<Location /digest>\n AuthType Digest\n AuthName \"cam\"\n AuthDigestProvider file\n"
                " AuthUserFile " +
                dir_ +
                "/digest.pw\n AuthDigestAlgorithm MD5\n AuthDigestQop auth\n"
                " Require valid-user\n</Location>\n"
                "<Location /basic>\n AuthType Basic\n AuthName \"cam\"\n AuthBasicProvider file\n"
                " AuthUserFile " +
                dir_ + "/basic.pw\n Require valid-user\n</Location>\n";
        http_test::write_file(dir_ + "/httpd.conf", conf);
        ::chmod((dir_ + "/digest.pw").c_str(), 0644);
        ::chmod((dir_ + "/basic.pw").c_str(), 0644);
        // A zero exit status is not enough: the server may still be starting, so the port is
        // awaited as well.
        if (http_test::run("/usr/sbin/apache2 -f " + dir_ + "/httpd.conf -k start") == 0)
            up_ = http_test::wait_port(port_);
    }
    static void TearDownTestSuite() {
        if (!dir_.empty()) {
            http_test::run("/usr/sbin/apache2 -f " + dir_ + "/httpd.conf -k stop >/dev/null 2>&1");
            // The stop command can return before the server is gone. Up to 100 waits of 50 ms,
            // about five seconds, let the port close before the directory with its logs and PID
            // file is removed.
            for (int i = 0; i < 100 && http_test::port_open(port_); ++i)
                std::this_thread::sleep_for(50ms);
            http_test::run("rm -rf " + dir_);
        }
    }
    // A missing Apache skips the test, while one that is installed but did not start fails it and
    // shows the error log.
    void SetUp() override {
        if (dir_.empty())
            GTEST_SKIP() << "apache2 is not installed";
        ASSERT_TRUE(up_) << "apache2 did not start: " << http_test::read_file(dir_ + "/error.log");
    }

    // One request through the client; returns (result, status, body).
    template <class C>
    std::tuple<error_code, unsigned, std::string> request(const std::string &target, const std::string &user,
                                                          const std::string &pwd) {
        // A new client for each call, so no login state passes from one case to the next.
        auto c = std::make_shared<C>("apache");
        zv::http_request_settings s;
        s.host = "127.0.0.1";
        s.port = port_;
        s.user = user;
        s.password = pwd;
        c->set_request_in_loop(s);
        zv::http_post_param p;
        p.target = target;
        p.io_timeout = 5;
        std::tuple<error_code, unsigned, std::string> out;
        c->post(
            p,
            [&](error_code r, error_code, const zv::http_response &resp) {
                // Writes into a local of request, so the callback has to run before request
                // returns. Had it not run, the result would be no error with status 0, which
                // neither kind of case accepts.
                out = {r, resp.result_int(), resp.body()};
            },
            false);
        c->stop("test");
        return out;
    }

    static std::string dir_;
    static int port_;
    static bool up_;
};
std::string Apache::dir_;
int Apache::port_ = 0;
bool Apache::up_ = false;

TEST_F(Apache, DigestAndBasicLogins) {
    struct Case {
        const char *target, *pwd;
        bool ok;
    } cases[] = {
        {"/digest/ok.json", "s3cret", true},
        {"/digest/ok.json", "wrong", false},
        {"/basic/ok.json", "s3cret", true},
        {"/basic/ok.json", "wrong", false},
    };
    // Both schemes run with the right and a wrong password. A good login must end in the 200 and
    // the file's body, a bad one in the client's own error code instead of a plain 401.
    for (const auto &k : cases) {
        auto [r, status, body] = request<zv::http_get_client>(k.target, "admin", k.pwd);
        if (k.ok) {
            EXPECT_FALSE(r) << k.target << ": " << r.message();
            EXPECT_EQ(status, 200u) << k.target;
            EXPECT_NE(body.find("\"who\""), std::string::npos) << k.target;
        } else {
            // the second 401, for the authorised request, cannot be answered again
            EXPECT_EQ(r, zv::make_error_code(zv::http_err::generate_auth_err)) << k.target;
        }
    }
}

// Sends three requests through one client, so the later ones meet whatever login and connection
// state the earlier ones left behind.
TEST_F(Apache, KeepAliveDigestLoginsOnOneClient) {
    auto c = std::make_shared<zv::http_get_client>("apache");
    zv::http_request_settings s;
    s.host = "127.0.0.1";
    s.port = port_;
    s.user = "admin";
    s.password = "s3cret";
    c->set_request_in_loop(s);
    for (int i = 0; i < 3; ++i) {
        zv::http_post_param p;
        p.target = "/digest/ok.json";
        p.io_timeout = 5;
        unsigned status = 0;
        c->post(
            p,
            [&](error_code r, error_code, const zv::http_response &resp) {
                // An error becomes status 0, so a failed request and a wrong status both miss the
                // expected 200.
                status = r ? 0 : resp.result_int();
            },
            false);
        EXPECT_EQ(status, 200u) << i;
    }
    c->stop("test");
}

// Carries the JSON text from the export's callback to the waiting test. A promise takes one value
// only, so a second callback for the same request would throw.
struct export_result {
    std::promise<std::string> json;
};

void on_result(const ZVNetHttpClientResult *r) {
    // The text is stored as a string in the promise, so the test does not need r after the
    // callback returns.
    static_cast<export_result *>(r->user)->json.set_value(r->json);
}

TEST_F(Apache, GenericExportReportsDigestLogin) {
    for (const char *pwd : {"s3cret", "wrong"}) {
        export_result res;
        auto f = res.json.get_future();
        // Kept in a named string because the parameter block only points at its characters. The
        // fragment at the end must not stop the login from succeeding.
        const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/digest/ok.json#frag";
        ZVNetHttpClientParam p{};
        p.url = url.c_str();
        p.callback = on_result;
        p.user = &res;
        p.user_name = "admin";
        p.password = pwd;
        p.io_timeout = 5;
        CHttpClient *h = zvnet::start_http_client(&p);
        ASSERT_NE(h, nullptr);
        // Waits well beyond the request's own timeout of 5, so a slow failure still arrives as a
        // result; only a callback that never comes fails here.
        ASSERT_EQ(f.wait_for(testsupport::scaled(20s)), std::future_status::ready);
        Json::Value v;
        std::istringstream in(f.get());
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &v, nullptr));
        if (std::string(pwd) == "s3cret") {
            EXPECT_EQ(v["status"].asString(), "success");
            EXPECT_EQ(v["http_code"].asUInt(), 200u);
            EXPECT_EQ(v["http_body"].asString(), "{\"who\":\"digest\"}");
        } else {
            EXPECT_EQ(v["status"].asString(), "generate_auth_err");
            // Apache did answer with a 401, yet a failed login is reported with code 0 and the
            // error name as status.
            EXPECT_EQ(v["http_code"].asUInt(), 0u);
        }
        // Takes the handle's address and clears it. This comes before res goes out of scope, since
        // the callback's user pointer refers to it.
        zvnet::stop_http_client(&h);
        EXPECT_EQ(h, nullptr);
    }
}

} // namespace
