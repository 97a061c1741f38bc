#pragma once
// What the playback suites with windows share: a bounded wait, and a watcher of a session's
// status texts and of the numbers of the pictures its player shows (through the render
// callback of the player's callbacks, which answers 0: the picture is taken, not drawn).
#include "../../zvplay/tests/test_util.h"
#include "api/library_calls.h"
#include "wait_until.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace wrapper_test {

// The player's vendor decoders are the stand-ins of the build, not beside the test program.
inline void use_standin_decoders() {
    zvwrapper::calls().ZVPlayInitPlayLib = [](int mode, int reserved, const char *) {
        const char *dir = std::getenv("ZVPLAY_STANDIN_DIR");
        return ::ZVPlayInitPlayLib(mode, reserved, dir && *dir ? dir : nullptr);
    };
}

// The shared wait, with these suites' usual limit (longer under a sanitizer).
template <class P> bool wait_until(P pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return testsupport::wait_until(pred, limit);
}

struct watcher {
    std::mutex m;
    std::vector<std::string> texts;
    std::vector<uint32_t> shown;
    static void on_status(const char *json, void *user) {
        Json::Value v;
        Json::Reader().parse(json, v);
        auto *w = static_cast<watcher *>(user);
        std::lock_guard<std::mutex> l(w->m);
        w->texts.push_back(v["status"].asString());
    }
    static int on_render(const void *picture, void *user, void *) {
        auto *w = static_cast<watcher *>(user);
        const uint32_t n = zvtest::get32(static_cast<const uint8_t *>(picture) + 8);
        std::lock_guard<std::mutex> l(w->m);
        if (w->shown.empty() || w->shown.back() != n)
            w->shown.push_back(n);
        return 0;
    }
    bool saw(const std::string &text) {
        std::lock_guard<std::mutex> l(m);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    size_t count() {
        std::lock_guard<std::mutex> l(m);
        return shown.size();
    }
    uint32_t last() {
        std::lock_guard<std::mutex> l(m);
        return shown.empty() ? 0 : shown.back();
    }
    std::vector<uint32_t> all() {
        std::lock_guard<std::mutex> l(m);
        return shown;
    }
};

} // namespace wrapper_test
