#pragma once
// One tile's decoder: takes the camera's MediaPackets, copies each into an FFmpeg
// packet and routes it to the video thread, or to the audio thread when sound is on
// and an output device exists. Not tied to H.264: the codec comes with init.
//
// init, stop, addPacket and setVideoOutput run under the decoder mutex (frame
// callback, camera worker); the brightness, contrast, snapshot and audio switches do
// not take it (GUI or camera worker thread).
#include "Video/AudioThread.h"
#include "Video/IVideoStreamView.h"
#include "Video/MediaPacket.h"
#include "Video/VideoThread.h"

#include <QObject>

#include <atomic>
#include <mutex>
#include <vector>

class VelmoranH264Decoder : public QObject {
    Q_OBJECT

public:
    explicit VelmoranH264Decoder(QObject *parent = nullptr);
    ~VelmoranH264Decoder() override;

    // Called while not initialised; a running stream is stopped first.
    void init(int width, int height, AVCodecID codecId, const uchar *extradata, int size);
    void stop();
    // Copies the bytes it keeps before returning; does nothing while not initialised.
    // Live, a video packet the decoder is too far behind for is dropped (and counted)
    // up to the next key frame; otherwise a full queue makes it wait for room.
    void addPacket(const MediaPacket &packet);
    // Live play (the device sends at its own pace) or a paced one (archive, cloud).
    void setLive(bool on) { live = on; }
    bool isLive() const { return live.load(); }
    // For a paced feeder, before it takes locks of its own: returns once a video packet
    // of size bytes fits in the queue (at once while live or stopped).
    void waitForRoom(int size);
    void setVideoOutput(IVideoStreamView *view);
    bool saveSnapshot(const QString &path, bool wait);
    void setBrightness(int percent);
    void setContrast(int percent);
    void setAudioEnabled(bool on);

    bool isInitialised() const;
    // The video thread's offset and factor (0 = unchanged).
    int brightness() const { return video.brightness(); }
    float contrast() const { return video.contrast(); }
    IVideoStreamView *videoOutput() const;

    VideoThread &videoThread() { return video; }
    AudioThread &audioThread() { return audio; }

private:
    void stopLocked();

    // A packet of the video thread's spares made to hold size bytes, or a new one.
    AVPacket *videoPacket(int size);
    void freeSpares();

    mutable std::mutex mutex; // guards initialised, view and spares
    bool initialised = false;
    // Packets the video thread is done with, buffers and all: the steady state
    // allocates nothing per frame and touches no fresh page.
    std::vector<AVPacket *> spares;
    std::atomic<bool> audioEnabled{false};
    std::atomic<bool> live{false};
    AudioThread audio;
    VideoThread video;
    IVideoStreamView *view = nullptr; // not owned
};
