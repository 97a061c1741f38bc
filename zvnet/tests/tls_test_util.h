#pragma once
// openssl s_server on a loopback port with a self-signed certificate, limited to the
// given protocol flags, answering "GET /" with its status page (which names the
// negotiated protocol).
#include "http_test_util.h"

namespace http_test {

class tls_server {
public:
    // flags: e.g. {"-tls1_1"}; versions below 1.2 need security level 0 on OpenSSL 3.
    explicit tls_server(std::vector<std::string> flags) {
        dir_ = make_temp_dir("tls");
        if (run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir_ + "/k.pem -out " + dir_ +
                "/c.pem -days 1 -subj /CN=device >/dev/null 2>&1") != 0)
            throw std::runtime_error("openssl req failed");
        port_ = free_port();
        std::vector<std::string> argv{"/usr/bin/openssl",
                                      "s_server",
                                      "-accept",
                                      "127.0.0.1:" + std::to_string(port_),
                                      "-cert",
                                      dir_ + "/c.pem",
                                      "-key",
                                      dir_ + "/k.pem",
                                      "-www",
                                      "-quiet"};
        argv.insert(argv.end(), flags.begin(), flags.end());
        proc_.start(argv);
        if (!wait_port(port_))
            throw std::runtime_error("s_server did not start");
    }
    ~tls_server() {
        proc_.stop();
        run("rm -rf " + dir_);
    }
    int port() const { return port_; }

private:
    child proc_;
    std::string dir_;
    int port_ = 0;
};

} // namespace http_test
