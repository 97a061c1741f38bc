#pragma once
// The model behind one video grid: one login per device connection, one FFmpegCamera per
// tile, the tiles' views, and the user's live, archive, export and snapshot actions
// forwarded to the right camera as queued commands. The cameras' messages, alarms and
// maps come back re-emitted for QML.
//
// Threads: QML and the device controller call from the GUI thread; a set-up
// (initCameras) runs on an InitThread, on the device worker's thread or, for qmlInit,
// on the GUI thread; the cameras' signals arrive queued; archive-date checks run on the
// global pool. Set-ups run one at a time, in the order they were asked for.
//
// Locks: gridMutex guards cameras, logins, connections, the current position and the
// archive position; it is held only briefly, never while a camera thread is waited
// for, a VSDK call runs or a signal is emitted, and it is taken before a camera's own
// locks. setupMutex (the set-up turns) stands alone.
#include "DeviceController/ConnectionInfo.h"
#include "DeviceTree/DeviceTree_CloudItems.h"
#include "Video/CameraManager.h"
#include "Video/FFmpegCamera.h"
#include "Video/OpenGLVideoStreamView.h"
#include "Video/VideoStreamView.h"
#include "vsdk/api/VSDK_types.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CameraServices;

class FFmpegCameraManager : public QObject, public CameraManager {
    Q_OBJECT
    Q_PROPERTY(int currentMinutes READ getCurrentMinutes WRITE setCurrentMinutes NOTIFY currentMinutesChanged)
    Q_PROPERTY(bool useCurrentMinutes READ getUseCurrentMinutes WRITE setUseCurrentMinutes)
    Q_PROPERTY(int currentChannel READ getCurrentChannel WRITE setCurrentChannel NOTIFY currentChannelChanged)
    Q_PROPERTY(bool isCurrentCameraCloud READ isCurrentCameraCloud NOTIFY isCurrentCameraCloudChanged)
    Q_PROPERTY(bool hasCloudArchive READ hasCloudArchive NOTIFY hasCloudArchiveChanged)
    Q_PROPERTY(bool hasStorage READ hasStorage NOTIFY hasStorageChanged)

public:
    using LoginId = VSDK_LoginId;

    explicit FFmpegCameraManager(QObject *parent = nullptr);
    ~FFmpegCameraManager() override;

    // Cameras made from now on get these UI services (tests); null: the program's.
    void setCameraServices(CameraServices *services);

    int getCurrentMinutes() const;
    void setCurrentMinutes(int minutes);
    bool getUseCurrentMinutes() const;
    void setUseCurrentMinutes(bool value);
    int getCurrentChannel() const;
    void setCurrentChannel(int channel);
    bool isCurrentCameraCloud() const;
    bool hasCloudArchive() const;
    bool hasStorage() const;

    // --- CameraManager
    Q_INVOKABLE void clean() override;
    void startInit(QList<ConnectionInfo> connections, KnownLogins knownLogins) override;
    void initCameras(QList<ConnectionInfo> connections, KnownLogins knownLogins,
                     std::vector<DeviceTree::CloudCamera> cloudCameras) override;
    QMetaObject::Connection connectInitFinished(QObject *context, std::function<void()> slot) override;
    QObject *object() override { return this; }

    // One device login; the login id, or 0 when it failed.
    LoginId connectToDevice(const ConnectionInfo &connection);

signals:
    void message(int channel, int messageID);
    void alarm(int index, int type, QString eventJson);
    void playBackMapReady(QVariantList playbackMap);
    void currentMinutesChanged();
    void currentChannelChanged(int newChannelNo);
    void StopExport(QString);
    void Error(QString);
    void initFinished();
    void waitCursor(bool show);
    void stopAllVideo();
    void isCurrentCameraCloudChanged();
    void hasCloudArchiveChanged();
    void hasStorageChanged();
    void archiveDateChecked(QDate date, bool result);

public slots:
    void alarmReceived(FFmpegCamera *camera, int type, QString eventJson);
    void minutesChanged(int minutes, int secs);
    void onCurrentChannelChanged(int newChannelNo);
    void getMutex(int pos);

public:
    Q_INVOKABLE void qmlInit(QVariantList viewChannels);
    Q_INVOKABLE void appendCamera(QVariant camera);
    Q_INVOKABLE void removeCamera(int position);
    Q_INVOKABLE VSDK_LoginId getLoginID(int pos);
    Q_INVOKABLE void setVideoOutput2(int pos, VideoStreamView *videoStreamView);
    Q_INVOKABLE void setVideoOutput(int pos, OpenGLVideoStreamView *videoStreamView);
    Q_INVOKABLE void pauseLive(int pos, bool pause);
    Q_INVOKABLE void stopLive(int pos);
    Q_INVOKABLE void playLive(int pos, bool quality);
    Q_INVOKABLE void initPlayback(int pos, QDate date, int fileType);
    Q_INVOKABLE void stopPlayback(int pos);
    Q_INVOKABLE void pausePlayback(int pos);
    Q_INVOKABLE void setPositionPlayback(int pos, int minutes, bool forced);
    Q_INVOKABLE void getPlaybackMap(int pos);
    Q_INVOKABLE void fastUpPlayback(int pos);
    Q_INVOKABLE void slowDownPlayback(int pos);
    Q_INVOKABLE void continuePlayback(int pos);
    Q_INVOKABLE void initScreenshot(int pos, QDate date);
    Q_INVOKABLE void playScreenshot(int pos);
    Q_INVOKABLE void stopScreenshot(int pos);
    Q_INVOKABLE void getScreenshotsMap(int pos);
    Q_INVOKABLE void setPositionScreenshots(int pos, int minutes, int sec);
    Q_INVOKABLE void initCloudPlayback(int pos, QDate date, int fileType);
    Q_INVOKABLE void setPositionCloudPlayback(int pos, int minutes, bool forced);
    Q_INVOKABLE void stopCloudPlayback(int pos);
    Q_INVOKABLE void getCloudPlaybackMap(int pos);
    Q_INVOKABLE void fastUpCloudPlayback(int pos);
    Q_INVOKABLE void slowDownCloudPlayback(int pos);
    Q_INVOKABLE void pauseCloudPlayback(int pos);
    Q_INVOKABLE void continueCloudPlayback(int pos);
    Q_INVOKABLE void switchSound(int pos, bool audio);
    Q_INVOKABLE int getChannelsCount();
    Q_INVOKABLE int getChannel(int pos);
    Q_INVOKABLE bool getSnapshot(int channel, QString path, bool fullPath = false);
    Q_INVOKABLE void exportArchive(QDateTime startDate, QDateTime endDate, int fileType, bool forceEncode);
    Q_INVOKABLE void exportCloudArchive(QDateTime startDate, QDateTime endDate, int fileType,
                                        bool forceEncode);
    Q_INVOKABLE void stopExport();
    Q_INVOKABLE void stopCloudExport();
    Q_INVOKABLE void startRec(int channel);
    Q_INVOKABLE void stopRec(int channel);
    Q_INVOKABLE void startIntercom();
    Q_INVOKABLE void stopIntercom();
    Q_INVOKABLE void stopAll();
    Q_INVOKABLE void cancelDownload();
    Q_INVOKABLE void setSavedPath(QString savedPath);
    Q_INVOKABLE void openSavedPath();
    Q_INVOKABLE void saveLastSnapshot();
    Q_INVOKABLE void setBrightness(int percent);
    Q_INVOKABLE void setContrast(int percent);
    Q_INVOKABLE int getBrightness();
    Q_INVOKABLE int getContrast();
    Q_INVOKABLE bool isDeviseDVR();
    Q_INVOKABLE QString getCameraName(int pos);
    Q_INVOKABLE QString getDeviceName(int pos);
    Q_INVOKABLE bool isAdvancedArchiveExporterAvailable();
    Q_INVOKABLE void checkArchiveDateAsync(QDate date);
    Q_INVOKABLE void updateArchiveDateChecked(QDate date, bool bRes);

private:
    using CameraPtr = std::shared_ptr<FFmpegCamera>;

    // The set-up of initCameras once its turn has come.
    void buildGrid(QList<ConnectionInfo> list, KnownLogins known, std::vector<DeviceTree::CloudCamera> cloud);
    // Set-ups run in the order of their tickets.
    uint64_t takeSetupTicket();
    void waitSetupTurn(uint64_t ticket);
    void endSetupTurn();

    CameraPtr makeCamera();
    void wire(FFmpegCamera *camera);
    void unwire(FFmpegCamera *camera);
    // Stops, waits for and releases cameras taken out of the grid.
    void dropCameras(std::vector<CameraPtr> taken);
    // What a clean takes out of the grid: its logins and its cameras, already drawing
    // nowhere. Taking is quick; releasing logs out and joins the camera threads.
    struct Retired {
        QMap<ConnectionInfo, LoginId> logins;
        std::vector<CameraPtr> cameras;
    };
    Retired retire();
    void release(Retired retired);
    CameraPtr cameraAt(int pos) const;
    CameraPtr currentCamera() const;
    // Queues one command on the camera at pos (nothing outside the grid).
    void send(int pos, int id, QVariantList arguments = {});
    void sendCurrent(int id, QVariantList arguments = {});
    void emitCurrentChanged(int channel);

    mutable std::mutex gridMutex;   // guards everything down to savedPath
    std::vector<CameraPtr> cameras; // index = tile position
    QMap<ConnectionInfo, LoginId> logins;
    QList<ConnectionInfo> connections;
    int currentMinutes = 0;
    int currentSeconds = 0;
    int currentChannel = -1;
    bool useCurrentMinutes = false;
    QString savedPath;
    CameraServices *cameraServices = nullptr;

    std::mutex setupMutex; // guards the tickets
    std::condition_variable setupTurn;
    uint64_t nextTicket = 0;
    uint64_t servingTicket = 0;

    // Lets a pool task that outlives this manager find out it is gone.
    struct Guard {
        std::mutex mutex; // guards manager
        FFmpegCameraManager *manager;
    };
    std::shared_ptr<Guard> guard;
};
