#pragma once
// Two stops of one device's entries meet its logout, or a clean-up of the library:
// the first stop's request is out and the device stays silent, the second waits behind
// it, and the logout comes while both are under way. The session must outlive both
// stops, each ends its entry, and the second's request goes out too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "OptrinetAPI.h"

namespace optrinettest {

struct StopsUnderLogout {
    std::function<uint8_t()> stopFirst, stopSecond;
    std::function<bool()> secondGone;       // the second stop has taken its entry away
    std::function<bool(int)> requestsReach; // the device has seen this many stop or start requests
    int sent = 0;                           // requests before the two starts
};

inline void LogOutUnderTwoStops(bool cleanup, OptrinetHandle &handle, const StopsUnderLogout &s) {
    uint8_t stopped[2] = {};
    std::thread a([&] { stopped[0] = s.stopFirst(); });
    const bool firstOut = s.requestsReach(s.sent + 3);
    EXPECT_TRUE(firstOut) << "the first stop request is out";
    std::thread b([&] { stopped[1] = s.stopSecond(); });
    bool gone = false;
    for (int i = 0; i < 2000 && !gone; ++i) {
        gone = s.secondGone();
        if (!gone)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(gone) << "the second stop took its entry away";
    if (cleanup) {
        EXPECT_EQ(Optrinet_Cleanup(), 1);
        EXPECT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
    } else {
        EXPECT_EQ(Optrinet_Logout(handle), 1);
    }
    handle = 0;
    a.join();
    b.join();
    EXPECT_EQ(stopped[0], 1);
    EXPECT_EQ(stopped[1], 1);
    EXPECT_TRUE(s.requestsReach(s.sent + 4)) << "the second stop request went out too";
}

} // namespace optrinettest
