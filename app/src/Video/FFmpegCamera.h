#pragma once
// The worker behind one video tile: one device channel of one VSDK session, its
// decoder and a thread of its own. Everything the user asks of the tile arrives as
// a Command in a first-in first-out queue; the thread runs the commands one by one,
// so slow VSDK calls never block the GUI thread and a tile's commands never overlap.
//
// Threads: the grid set-up thread (construction, setters, startThread), the GUI
// thread (addCommand, setters, stopExport, getSnapshot, stopThread, destruction),
// the worker (run and every command), the VSDK layer's threads (frame, alarm and
// export callbacks) and a pool thread (checkArchiveDate). Direct callers of
// playStream/stopStream (previews) do not also queue commands.
//
// Locks: queueMutex guards commandQueue and running and is never held while a
// command runs. stateMutex guards current, positionMinutes, positionSeconds and
// lastMinutesEmit; the frame callback holds it for the whole callback but for its
// minute report, which goes out unlocked (a receiver on the same thread may hand the
// minute straight back). It is taken before the decoder's mutex, never after.
// playInfoMutex guards archivePlayInfo against a pool thread's day check; the worker,
// its only writer, takes it to write. archiveDateCacheMutex stands alone.
//
// Live watch: while a live play runs, the worker looks at its video frame count a few
// times a second; a play that delivered nothing for streamLostWaitMs is reported
// STREAM_LOST (the device's library keeps reconnecting), and the next video frame
// reports OK again. A stream the layer says has ended (its end record) is reported
// NO_CONNECTION and ends the watch: nothing reconnects it. The frame callback only
// counts and tests atomics; watchMutex guards the worker's look against a start or
// stop of the watch (it stands alone, and the signal it may emit reaches its
// receivers queued).
#include "Video/CameraServices.h"
#include "Video/VelmoranH264Decoder.h"
#include "vsdk/api/VSDK_types.h"
#include "vsdk/api/vsdk_cloud_types.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

// One queued request of a tile: an id of the command table (0 to 27) and its
// arguments in the order of its row.
struct Command {
    int commandId = 0;
    QVariantList arguments;
};
Q_DECLARE_METATYPE(Command)

class FFmpegCamera : public QThread {
    Q_OBJECT

public:
    // services: the UI and the clock; null takes the program's (CameraServices::mainController()).
    explicit FFmpegCamera(CameraServices *services = nullptr);
    ~FFmpegCamera() override;

    // --- queue and thread
    void startThread();
    // Ends the loop once the queued commands have run; the owner then waits for the thread.
    void stopThread();
    void addCommand(Command command);

    // --- live (commands 0 to 2, and direct callers)
    void playStream(bool quality);
    void stopStream();

    // --- archive (commands 3 to 11; checkArchiveDate on a pool thread)
    void initPlayback(QDate date, int fileType, int minutes, bool useCurrentMinutes);
    void stopPlayback();
    void pausePlayback();
    void setPositionPlayback(int minutes, bool forced, int seconds);
    void getPlaybackMap();
    void fastUp();
    void slowDown();
    void continuePlayback();
    bool checkPlayback();
    int getLastAvailbaleMinutes();
    bool checkArchiveDate(QDate date);

    // --- export
    void exportArchive(QDateTime startDate, QDateTime endDate, int fileType, bool forceEncode);
    void stopExport();

    // --- picture: output, brightness, contrast, sound and snapshots (decode)
    void setVideoOutput(IVideoStreamView *view);
    void setBrightness(int percent);
    void setContrast(int percent);
    int brightness() const;
    int contrast() const;
    void switchSound(bool on);
    bool getSnapshot(QString path, bool fullPath);

    // --- cloud archive (commands 18 to 27)
    void initCloudPlaybackExt(QDate date, int fileType, int minutes, bool useCurrentMinutes);
    void initCloudPlaybackURL(QDate date, int fileType, int minutes, bool useCurrentMinutes);
    void setCloudPosition(int minutes, bool forced, int seconds);
    void stopCloudPlayback();
    void getCloudPlaybackMap();
    void cloudSpeedUp();
    void cloudSpeedDown();
    void pauseCloudPlayback();
    void continueCloudPlayback();
    void exportCloudArchive(QDateTime startDate, QDateTime endDate, int fileType, bool forceEncode);
    void stopCloudExport();

    // --- the VSDK layer's callbacks; userData is the camera
    static void frameCallback(uint64_t playHandle, const VSDK_FrameInfo *frame, void *userData);
    static void alarmCallback(VSDK_LoginId loginId, int channel, int alarmType, std::string eventJson,
                              void *userData);
    // Export progress of every device and cloud export, tied to no camera.
    static void archiveDownloadCallback(VSDK_ArchiveExportStage stage, uchar percent, VSDK_Result *result,
                                        long part, long partCount);

    // --- set-up and accessors of the manager
    void setLoginId(VSDK_LoginId id) { loginId = id; }
    VSDK_LoginId getLoginId() const { return loginId; }
    void setChannel(int value) { channel = value; }
    int getChannel() const { return channel; }
    void setPosition(int value) { position = value; }
    int getPosition() const { return position; }
    void setCameraName(const QString &name) { cameraNameValue = name; }
    QString cameraName() const { return cameraNameValue; }
    void setDeviceName(const QString &name) { deviceNameValue = name; }
    QString deviceName() const { return deviceNameValue; }
    void setSavedPath(const QString &path) { savedPath = path; }
    void setHasStorage(bool value) { hasStorageValue = value; }
    bool hasStorage() const { return hasStorageValue; }
    void setCurrent(bool value);
    void updatePlaybackPosition(int minutes, int seconds);
    // A direct caller that gives a play up while it still starts: from the return of
    // setFramesDropped(true) until it is undone, no frame reaches the decoder.
    void setFramesDropped(bool drop);

    // Written by the manager before the camera gets commands, read afterwards.
    quint64 cloudCameraId = 0;
    bool usesHLS = false;
    bool hasCloudRecording = false;

    // The tile's decoder (tests and the benchmark read its counters).
    VelmoranH264Decoder &videoDecoder() { return decoder; }

    static constexpr const char *finishedDialog = "qrc:/qml/DownloadingFinishedDialog.qml";

signals:
    void message(int channel, int messageID);
    void minutesChanged(int minutes, int secs);
    void playBackMapReady(QVariantList playbackMap);
    void StopExport(QString);
    void Error(QString);
    void waitCursor(bool show);
    void alarm(FFmpegCamera *camera, int type, QString eventJson);

public slots:
    void playbackTimeChanged(int hour, int minute, int second);
    void restartPlayback();

protected:
    void run() override;

private:
    void runCommand(const Command &command);
    void takeFrame(const VSDK_FrameInfo &frame);
    bool workerRunning() const;
    // The live watch (see the top): started by a live play, ended by its stop.
    void watchLive(bool on);
    void checkLive();
    // In the frame callback: a video frame of a play reported lost reports OK.
    void liveFrameSeen();
    // In the frame callback: the play's stream ended by itself.
    void liveStreamEnded();
    // One search of the play's channel and record type; false when the call failed.
    bool search(const VSDK_DateTime &start, const VSDK_DateTime &end,
                std::vector<VSDK_ArchiveRecord> &records);
    // Writes the play record under playInfoMutex (its only writer is the worker).
    template <class Change> void changePlayInfo(Change change) {
        std::lock_guard<std::mutex> lock(playInfoMutex);
        change(archivePlayInfo);
    }
    bool isCurrent();

    // Both cloud starts once their request is filled.
    void startCloudPlayback(VSDK_CLOUD_getVideoPlaybackRequest &request);

    CameraServices *const services;

    QString cameraNameValue;
    QString deviceNameValue;

    std::mutex stateMutex; // guards current, positionMinutes, positionSeconds, lastMinutesEmit, dropFrames
    bool current = false;
    bool dropFrames = false;
    int positionMinutes = -1;
    int positionSeconds = 0;
    QDateTime lastMinutesEmit;

    mutable std::mutex queueMutex; // guards commandQueue, running
    std::condition_variable queueCondition;
    std::deque<Command> commandQueue;
    bool running = false;

    // Set up by the manager; read by the callbacks on VSDK threads.
    std::atomic<VSDK_LoginId> loginId{0};
    std::atomic<int> channel{0};
    std::atomic<int> position{0};

    int codecId = 0; // guarded by stateMutex (the frame callback's)
    VelmoranH264Decoder decoder;

    uint64_t livePlayHandle = 0; // the worker's (or the direct caller's)

    enum LiveWatch : int { LiveOff, LiveWatching, LiveLost };
    std::atomic<int> liveWatch{LiveOff};
    std::atomic<uint64_t> liveFrames{0}; // video frames of every play, counted by the callback
    std::mutex watchMutex;               // guards watchedFrames, framesMovedAt, lostAfterMs
    uint64_t watchedFrames = 0;          // the count seen last
    std::chrono::steady_clock::time_point framesMovedAt; // when it last moved
    int lostAfterMs = 3000;
    bool cloudCameraRegistered = false;

    std::mutex playInfoMutex; // guards writes of archivePlayInfo and the pool thread's reads
    VSDK_ArchivePlayInfo archivePlayInfo;
    bool paused = false;
    bool quality = false;

    std::atomic<uint64_t> exportHandle{0};
    // The cloud members are the worker's (and the destructor's) only.
    int cloudPlayHandle = 0;
    int cloudExportHandle = 0;
    int cloudSpeed = 4; // steps 0 (1/16) to 8 (16 times)
    VSDK_CLOUD_getVideoPlaybackURLRequest urlRequest;
    VSDK_CLOUD_getVideoPlaybackExtRequest extRequest;
    VSDK_CLOUD_ArchiveSearchInfo cloudSearchRequest;

    bool hasStorageValue = false;
    QString savedPath;
    QTemporaryDir cloudCacheDir;

    std::mutex archiveDateCacheMutex; // guards archiveDateCache
    QHash<QByteArray, bool> archiveDateCache;
};

Q_DECLARE_METATYPE(FFmpegCamera *)
