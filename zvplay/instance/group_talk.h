#pragma once
// The instances that are no stream player: the synchronised group and two-way talk.
#include "audio/audio_device_set.h"
#include "instance/play_instance.h"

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

private:
    AudioDeviceSet audio_{true}; // talk format 1, volume 50, not muted
};
