#pragma once
// The instances that are no stream player: the synchronised group and two-way talk.
#include "audio/audio_device_set.h"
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
};

class CDualTalk : public CPlayInstance {
public:
    CDualTalk() : CPlayInstance(ZVPLAY_DUAL_TALK) {}
    ~CDualTalk() override;
    AudioDeviceSet &audio() { return audio_; }

    int InputNetFrame(const uint8_t *frame, int size) override;                   // 5
    int SetPlayVolume(int volume) override;                                       // 22
    int GetPlayVolume() override;                                                 // 23
    int SetMute(bool mute) override;                                              // 24
    int GetMute() override;                                                       // 25
    int StartDualTalk(const ZVPlayDualTalkParam *param) override;                 // 32
    int StopDualTalk() override;                                                  // 33
    int RegisterSetDualCallback(ZVPlayTalkCallback callback, void *user) override; // 34
    int SendDualTalkData(const void *data, int length) override;                  // 35
    int RegisterSetAudioDbCallback(ZVPlayAudioDbCallback callback, void *user) override; // 79

private:
    AudioDeviceSet audio_{true}; // talk format 1, volume 50, not muted
};
