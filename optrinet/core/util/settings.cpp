#include "core/util/settings.h"

#include <deque>
#include <mutex>

namespace {

// Keys once set stay readable: a scrambler running on another thread may still
// hold the previous one.
std::mutex keysMutex;
std::deque<std::string> keys; // guarded by keysMutex

} // namespace

bool COptrinetSettings::SetScramblerKey(const std::string &key) {
    if (key.size() != kOptrinetScramblerKeyLength)
        return false;
    for (unsigned char c : key) {
        if (c <= 0x20 || c >= 0x7F)
            return false;
    }
    if (key == kOptrinetScramblerKey) {
        key_.store(kOptrinetScramblerKey, std::memory_order_release);
        return true;
    }
    std::lock_guard<std::mutex> lock(keysMutex);
    for (const std::string &k : keys) {
        if (k == key) {
            key_.store(k.c_str(), std::memory_order_release);
            return true;
        }
    }
    keys.push_back(key);
    key_.store(keys.back().c_str(), std::memory_order_release);
    return true;
}

void COptrinetSettings::Reset() {
    dealIdleSleepMs = 10;
    reconnectRetryMs = 2000;
    openWaitMs = 0;
    upgradeAckWaitMs = 50000;
    controlSlotWaitMs = 20000;
    secondMs = 1000;
    timerPollMs = 5;
    tickOffsetMs = 0;
    key_.store(kOptrinetScramblerKey, std::memory_order_release);
}

COptrinetSettings &OptrinetSettings() {
    static COptrinetSettings settings;
    return settings;
}
