#pragma once
// A test logged in as admin to the Python fake device through the C exports, with the
// device's request counters. A suite shortens its own waits in ShortenWaits, which runs
// after the settings are reset and before the library starts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "OptrinetAPI.h"
#include "core/util/settings.h"
#include "py_peer.h"
#include "wait_until.h"

namespace optrinettest {

class LoggedInTest : public ::testing::Test {
protected:
    virtual void ShortenWaits() {}
    void SetUp() override {
        OptrinetSettings().Reset();
        ShortenWaits();
        ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
        ASSERT_TRUE(device.ok());
        device.Ok("key " + std::string(OptrinetSettings().ScramblerKey()));
        device.Ok("password " + Hex("pw"));
        int32_t error = 0;
        handle = Optrinet_Login("127.0.0.1", device.port(), "admin", "pw", nullptr, &error, 0);
        ASSERT_NE(handle, 0) << error;
    }
    void TearDown() override {
        if (handle)
            Optrinet_Logout(handle);
        Optrinet_Cleanup();
        OptrinetSettings().Reset();
    }
    // Requests of one message id the device has seen.
    int Count(int id) { return std::stoi(device.Ok("count " + std::to_string(id)).at(0)); }
    bool CountReaches(int id, int n) {
        return testsupport::wait_until([&] { return Count(id) >= n; }, std::chrono::seconds(2));
    }

    // Logs in again to a device whose system information carries a build time (the
    // RS-485 port answers only such a device).
    void LogInWithBuildTime() {
        device.Ok("value SystemInfo " + Hex(R"({"BuildTime":"2020-05-06 07:08:09","VideoInChannel":4})"));
        _OPTRINET_DEVICEINFO info{};
        int32_t error = 0;
        Optrinet_Logout(handle);
        handle = Optrinet_Login("127.0.0.1", device.port(), "admin", "pw", &info, &error, 0);
        ASSERT_NE(handle, 0) << error;
    }

    PyPeer device{{}, "optrinet_device.py"};
    OptrinetHandle handle = 0;
};

} // namespace optrinettest
