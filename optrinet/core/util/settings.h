#pragma once
// Process-wide settings of the library's waits and of the body scrambler's key.
// Hosts keep the defaults; the tests shorten the waits so a run stays short.
#include <atomic>
#include <cstdint>
#include <string>

// The scrambler key shared with the family's devices: 44 printable ASCII
// characters, no space. The default of the setting below.
constexpr char kOptrinetScramblerKey[] = "Vx7Rq2Lm9Tz4Wc8Hn3Kd6Pb1Jf5Gs0Ya-Ue+Oi=Nk*Mp";
constexpr uint32_t kOptrinetScramblerKeyLength = 44;
static_assert(sizeof(kOptrinetScramblerKey) == kOptrinetScramblerKeyLength + 1, "the key has 44 characters");

class COptrinetSettings {
public:
    // The deal thread's sleep after a pass that handed nothing on.
    std::atomic<uint32_t> dealIdleSleepMs{10};
    // Between connect attempts of a lost client with reconnect on.
    std::atomic<uint32_t> reconnectRetryMs{2000};
    // The length of one second of heartbeat periods and idle time-outs.
    std::atomic<uint32_t> secondMs{1000};
    // The poll period of the timer registry.
    std::atomic<uint32_t> timerPollMs{5};
    // Added to the millisecond tick (tests move it next to the 32-bit wrap).
    std::atomic<uint32_t> tickOffsetMs{0};
    // Channel opening: when not 0, every claim and connect-back wait is this long
    // instead of its own (2 to 10 s).
    std::atomic<uint32_t> openWaitMs{0};
    // The firmware sender's wait for each acknowledgement.
    std::atomic<uint32_t> upgradeAckWaitMs{50000};
    // How long a control open waits for the session's control exchange in progress.
    std::atomic<uint32_t> controlSlotWaitMs{20000};
    // Live view: the wait for the start answer, for the stop answer, and the period
    // of the PTZ repeat.
    std::atomic<uint32_t> liveStartWaitMs{15000};
    std::atomic<uint32_t> liveStopWaitMs{2000};
    std::atomic<uint32_t> ptzRepeatMs{300};
    // Two-way talk: the waits for the start and the stop answer.
    std::atomic<uint32_t> talkStartWaitMs{5000};
    std::atomic<uint32_t> talkStopWaitMs{2000};
    // Playback: the start waits by name and by time, and the stop wait.
    std::atomic<uint32_t> playbackByNameWaitMs{10000};
    std::atomic<uint32_t> playbackStartWaitMs{5000};
    std::atomic<uint32_t> playbackStopWaitMs{5000};
    // Downloads by time: the wait for each page of their file search.
    std::atomic<uint32_t> fileSearchWaitMs{20000};
    // Event subscriptions: the waits for the start and the stop answer.
    std::atomic<uint32_t> subscriptionStartWaitMs{15000};
    std::atomic<uint32_t> subscriptionStopWaitMs{2000};
    // Device operations: the wait of key clicks and network alarms, and of storage
    // management (formatting a disk takes long).
    std::atomic<uint32_t> operationWaitMs{8000};
    std::atomic<uint32_t> storageWaitMs{60000};

    // False (key kept) unless the text has 44 printable ASCII characters without space.
    bool SetScramblerKey(const std::string &key);
    // The key in use, 44 characters and a zero; valid for the life of the process.
    const char *ScramblerKey() const { return key_.load(std::memory_order_acquire); }

    // The account actively registering devices must log in with. It has no
    // built-in value: until it is set every registration is refused.
    void SetActiveAccount(const std::string &user, const std::string &password);
    // False while no account is set.
    bool ActiveAccount(std::string *user, std::string *password) const;

    // P2P: an HTTP mapping idle this long is given back.
    std::atomic<uint32_t> p2pHttpIdleMs{300000};
    // DDNS query: the wait for the server's reply.
    std::atomic<uint32_t> ddnsReplyWaitMs{15000};
    // The system-information read after a login or a registration (a registered
    // device that does not answer in time gets no session).
    std::atomic<uint32_t> systemInfoWaitMs{5000};

    // Back to the defaults.
    void Reset();

private:
    std::atomic<const char *> key_{kOptrinetScramblerKey};
};

COptrinetSettings &OptrinetSettings();
