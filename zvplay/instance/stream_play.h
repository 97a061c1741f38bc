#pragma once
// The stream player family: CNetStreamPlay and the file and decode players that are it
// with another type, frame-queue capacity and pacing.
#include "audio/audio_device_set.h"
#include "instance/play_instance.h"

class CNetStreamPlay : public CPlayInstance {
public:
    CNetStreamPlay() : CNetStreamPlay(ZVPLAY_NET_STREAM, 250, false) {}
    ~CNetStreamPlay() override;

    int ClearFlagEx(int flags) override; // 62: answers 0, does nothing

    // Slot 86: the next frame to decode; true when it sent message 1.
    virtual bool PopNextFrame(uint8_t *&frame);

    int queueCapacity() const { return capacity_; }
    bool pacedByTime() const { return paced_; }
    AudioDeviceSet &audio() { return audio_; }

protected:
    CNetStreamPlay(int type, int capacity, bool paced)
        : CPlayInstance(type), capacity_(capacity), paced_(paced) {}

    int capacity_; // frame-queue capacity
    bool paced_;   // display paced by the picture clock
    AudioDeviceSet audio_{false};
};

class CNetFilePlay : public CNetStreamPlay {
public:
    CNetFilePlay() : CNetStreamPlay(ZVPLAY_NET_FILE, 10000, true) {}
    ~CNetFilePlay() override;
};

class CDecodePlay : public CNetStreamPlay {
public:
    CDecodePlay() : CNetStreamPlay(ZVPLAY_DECODE, 10000, true) {}
    ~CDecodePlay() override;
};

class CLocalFilePlay : public CNetStreamPlay {
public:
    CLocalFilePlay() : CNetStreamPlay(ZVPLAY_LOCAL_FILE, 800, true) {}
    ~CLocalFilePlay() override;
    bool PopNextFrame(uint8_t *&frame) override;
};

class CLocalFileThumbnail : public CNetStreamPlay {
public:
    CLocalFileThumbnail() : CNetStreamPlay(ZVPLAY_LOCAL_FILE_THUMBNAIL, 250, false) {}
    ~CLocalFileThumbnail() override;
};
