#pragma once
// The instances that are no stream player: the synchronised group and two-way talk.
#include "audio/audio_device_set.h"
#include "instance/message_target.h"
#include "instance/play_instance.h"

#include "platform/sync.h"

#include <atomic>
#include <mutex>
#include <vector>

class CNetStreamPlay;

class CSyncPlay : public CPlayInstance {
public:
    CSyncPlay() : CPlayInstance(ZVPLAY_SYNC_PLAY) {}
    ~CSyncPlay() override;
    int StartPlay() override;                                                      // 3
    int StopPlay() override;                                                       // 4
    int SetCallbackMessage(ZVPlayWindow window, int message, void *user) override; // 7
    int SetCallbackMessageEx(ZVPlayMessageCallback callback, void *user) override; // 8
    int SetPlayMode(int mode, int extra) override;                                 // 10
    int GetPlayMode() override;                                                    // 11
    int64_t GetCurPlayedTime() override;                                           // 16
    int AddSyncPlayInstance(CPlayInstance *member) override;                       // 36
    int DelSyncPlayInstance(CPlayInstance *member) override;                       // 37

    // The clock waits on every member's event at once.
    static constexpr size_t kMaxMembers = 64;

    // A member about to be destroyed leaves at once: the clock is paused while it goes.
    void forgetMember(CNetStreamPlay *member);

private:
    static void clockItem(void *self);
    void clockLoop();
    void sendMessage(int code) { messages_.send(code); }

    // The group lock: guards the member lists and lastMessage_; taken before a member's
    // instance lock, never under it.
    std::mutex mutex_;
    std::atomic<bool> playing_{false};
    std::atomic<int> mode_{1};
    std::atomic<uint64_t> playedTime_{0};
    std::vector<CNetStreamPlay *> members_;
    std::vector<CNetStreamPlay *> pendingAdds_, pendingRemoves_;
    int lastMessage_ = -1;
    platform::AutoResetEvent stoppedEvent_;

    zvplay::MessageTarget messages_;
};

// Takes a stream instance that is being destroyed out of its group, if it has one.
void LeaveSyncGroup(CPlayInstance *play);

class CDualTalk : public CPlayInstance {
public:
    CDualTalk() : CPlayInstance(ZVPLAY_DUAL_TALK) {}
    ~CDualTalk() override;
    AudioDeviceSet &audio() { return audio_; }

    int InputNetFrame(const uint8_t *frame, int size) override;                          // 5
    int SetPlayVolume(int volume) override;                                              // 22
    int GetPlayVolume() override;                                                        // 23
    int SetMute(bool mute) override;                                                     // 24
    int GetMute() override;                                                              // 25
    int StartDualTalk(const ZVPlayDualTalkParam *param) override;                        // 32
    int StopDualTalk() override;                                                         // 33
    int RegisterSetDualCallback(ZVPlayTalkCallback callback, void *user) override;       // 34
    int SendDualTalkData(const void *data, int length) override;                         // 35
    int RegisterSetAudioDbCallback(ZVPlayAudioDbCallback callback, void *user) override; // 79

private:
    AudioDeviceSet audio_{true}; // talk format 1, volume 50, not muted
};
