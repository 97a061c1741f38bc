/*
 * Holds the process-wide settings object, the active account and the scrambler keys set so far.
 * Waits are plain atomics, the account is copied in and out under its own mutex, and the key is
 * published as a pointer that readers load without a lock. That works because each key set stays
 * in a list that is never shortened here.
 */
#include "core/util/settings.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace {

// Keys once set stay readable: a scrambler running on another thread may still
// hold the previous one.
std::mutex keysMutex;
// A deque's push_back leaves existing elements where they are, so pointers from c_str() stay valid
// as keys are added.
std::deque<std::string> keys; // guarded by keysMutex

std::mutex accountMutex;
bool accountSet = false;     // guarded by accountMutex
std::string accountUser;     // guarded by accountMutex
std::string accountPassword; // guarded by accountMutex

void ClearAccount() {
    std::lock_guard<std::mutex> lock(accountMutex);
    std::fill(accountPassword.begin(), accountPassword.end(), '\0');
    accountPassword.clear();
    accountUser.clear();
    accountSet = false;
}

} // namespace

void COptrinetSettings::SetActiveAccount(const std::string &user, const std::string &password) {
    // Must come before the lock below: ClearAccount takes the same mutex, which is not recursive.
    ClearAccount();
    std::lock_guard<std::mutex> lock(accountMutex);
    accountUser = user;
    accountPassword = password;
    accountSet = true;
}

bool COptrinetSettings::ActiveAccount(std::string *user, std::string *password) const {
    std::lock_guard<std::mutex> lock(accountMutex);
    if (!accountSet)
        return false;
    *user = accountUser;
    *password = accountPassword;
    return true;
}

bool COptrinetSettings::SetScramblerKey(const std::string &key) {
    if (key.size() != kOptrinetScramblerKeyLength)
        return false;
    for (unsigned char c : key) {
        // Accepts 0x21 to 0x7E.
        if (c <= 0x20 || c >= 0x7F)
            return false;
    }
    if (key == kOptrinetScramblerKey) {
        key_.store(kOptrinetScramblerKey, std::memory_order_release);
        return true;
    }
    std::lock_guard<std::mutex> lock(keysMutex);
    for (const std::string &k : keys) {
        // Reusing a stored key keeps the list from growing when a host switches back and forth
        // between keys.
        if (k == key) {
            key_.store(k.c_str(), std::memory_order_release);
            return true;
        }
    }
    keys.push_back(key);
    key_.store(keys.back().c_str(), std::memory_order_release);
    return true;
}

// The numbers repeat the initialisers in the header, so a default has to be changed in both
// places.
void COptrinetSettings::Reset() {
    dealIdleSleepMs = 10;
    reconnectRetryMs = 2000;
    openWaitMs = 0;
    upgradeAckWaitMs = 50000;
    controlSlotWaitMs = 20000;
    liveStartWaitMs = 15000;
    liveStopWaitMs = 2000;
    ptzRepeatMs = 300;
    talkStartWaitMs = 5000;
    talkStopWaitMs = 2000;
    playbackByNameWaitMs = 10000;
    playbackStartWaitMs = 5000;
    playbackStopWaitMs = 5000;
    fileSearchWaitMs = 20000;
    subscriptionStartWaitMs = 15000;
    subscriptionStopWaitMs = 2000;
    secondMs = 1000;
    timerPollMs = 5;
    tickOffsetMs = 0;
    ddnsReplyWaitMs = 15000;
    p2pHttpIdleMs = 300000;
    operationWaitMs = 8000;
    storageWaitMs = 60000;
    systemInfoWaitMs = 5000;
    ClearAccount();
    key_.store(kOptrinetScramblerKey, std::memory_order_release);
}

COptrinetSettings &OptrinetSettings() {
    static COptrinetSettings settings;
    return settings;
}
