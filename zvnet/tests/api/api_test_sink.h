// What the API suites share: a host-order read, a sink that keeps what the
// callbacks saw, a wait for a connection's login, and a login to a fake device.
#pragma once

#include "ZVNet.h"
#include "wait_until.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

namespace zvtest {

inline uint32_t rd32(const void *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Everything the callbacks saw, in order; E is the suite's own event record.
// Callbacks come on library threads, so every access takes the lock.
template <class E> struct event_sink {
    std::mutex m;
    std::condition_variable cv;
    std::vector<E> ev; // guarded by m
    void add(E e) {
        std::lock_guard<std::mutex> l(m);
        ev.push_back(std::move(e));
        cv.notify_all();
    }
    bool wait(size_t n, std::chrono::milliseconds t = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l, [&] { return ev.size() >= n; }, t);
    }
    std::vector<E> take() {
        std::lock_guard<std::mutex> l(m);
        return std::exchange(ev, {});
    }
    size_t size() {
        std::lock_guard<std::mutex> l(m);
        return ev.size();
    }
};

// Set as a connection's status and HTTP-login callbacks with itself as user data;
// wait() is true once either reported one of the codes that mean logged in.
struct login_wait {
    std::mutex m;
    std::condition_variable cv;
    bool in = false; // guarded by m
    const std::vector<int> codes;
    explicit login_wait(std::initializer_list<int> logged_in) : codes(logged_in) {}
    static void on_status(int code, void *user) { static_cast<login_wait *>(user)->note(code); }
    static void on_http(int code, const char *, const char *, void *user) {
        static_cast<login_wait *>(user)->note(code);
    }
    bool wait(std::chrono::milliseconds t = std::chrono::seconds(15)) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l, [&] { return in; }, t);
    }

private:
    void note(int code) {
        std::lock_guard<std::mutex> l(m);
        if (std::find(codes.begin(), codes.end(), code) != codes.end())
            in = true;
        cv.notify_all();
    }
};

// admin/secret to a fake device on loopback: protocol 1 the media port, 2 the HTTP API.
inline ZVNetConnection *connect_fake(uint16_t port, int protocol, void *user, ZVNetStatusCallback status,
                                     ZVNetHttpLoginCallback http = nullptr) {
    ZVNetConnectionParamV1 p{};
    p.base.address = "127.0.0.1";
    p.base.port = port;
    p.base.user = "admin";
    p.base.password = "secret";
    p.base.user_data = user;
    p.base.status_cb = status;
    p.http_login_cb = http;
    p.protocol = uint8_t(protocol);
    p.has_real_protocol = 1;
    return ZVNetConnectionStartV1(&p);
}

} // namespace zvtest
