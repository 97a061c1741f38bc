#pragma once
// The extra video windows (at most four are offered): their table, numbering, views and
// persistence as the configuration's "videoWindows" array; grid windows run through the
// device controller, map windows log in and run their preview cameras here
// (VideoWindowsController_map.cpp).
//
// Threads: everything runs on the GUI thread but the map's login and preview tasks on
// the global pool. `mutex` guards what those tasks read while the GUI thread may write
// it: the windows table, the tiles of the views (WindowItem takes it for its own view
// writes) and the windowLogins and cameras tables. The GUI thread reads without it.
// A preview gate serialises a camera's start (pool) with its stop (GUI thread); it is
// taken after `mutex` is released, never with it.
#include "Config/ConfigHooks.h"
#include "DeviceController/ConnectionInfo.h"
#include "DeviceTree/DeviceTree_Items.h"
#include "Video/WindowItem.h"
#include "vsdk/api/VSDK_types.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

class FFmpegCamera;

class VideoWindowsController : public QObject, public VideoWindowsHooks {
    Q_OBJECT
    Q_PROPERTY(int windowCount READ getWindowCountValue WRITE setWindowCount NOTIFY windowCountChanged)
    Q_PROPERTY(bool isFull READ getIsFull WRITE setIsFull NOTIFY windowCountChanged)

public:
    static VideoWindowsController *instance();

    // What the controller needs of the program: saving the configuration, connecting a
    // view in a window, dropping a window's connection, and asking a device how many
    // channels it has (on a pool thread; it blocks for as long as a login takes; -1
    // when the device cannot tell).
    struct Services {
        std::function<void()> saveConfig;
        std::function<void(const DeviceTree::View &, int)> connectView;
        std::function<void(int)> disconnectItem;
        std::function<int(const DeviceTree::Device &)> channelCount;
    };
    // The program's services (MainController's); the ones setServices leaves empty.
    void setProgramServices(Services services);
    void setServices(Services services);

    // The configuration's entry points.
    bool load(const QJsonArray &windows) override;
    QJsonArray save() override;

    int getWindowCountValue() const { return windowCount; }
    bool getIsFull() const { return isFull; }
    void setWindowCount(int value);
    void setIsFull(bool value);

    Q_INVOKABLE void connectWindowView(int windowID);
    Q_INVOKABLE void disconnectWindowView(int windowID);
    Q_INVOKABLE void reconnectWindowView(int windowID);
    Q_INVOKABLE void createWindowItem(int windowID, QRect geometry);
    Q_INVOKABLE void deleteWindowItem(int windowID);
    Q_INVOKABLE int generateWindowID();
    Q_INVOKABLE int indexToID(int index);
    Q_INVOKABLE void windowUpdated();
    Q_INVOKABLE void move(int windowIDsrc, int windowIDdst, int position);
    Q_INVOKABLE int getWindowCount() const { return int(windows.size()); }
    Q_INVOKABLE void setViewItem(int windowID, DeviceTree::View item);
    Q_INVOKABLE void setViewItem(int windowID, DeviceTree::Device item);
    Q_INVOKABLE void addViewItem(int windowID, DeviceTree::View item);
    Q_INVOKABLE void addViewItem(int windowID, DeviceTree::Device item);
    // A device's tiles, one for each of its channels. A device the client has never
    // logged in to (no family yet) holds no count of its own: it is asked on the pool
    // first, so the GUI thread never waits for it; where it cannot tell, the count the
    // tree holds. viewItemAdded follows once the tiles are in.
    Q_INVOKABLE void addDeviceChannels(int windowID, DeviceTree::Device item);
    Q_INVOKABLE void enableWindowItem(int windowID, bool state);
    Q_INVOKABLE void emitWindowShowForeground(int windowI);
    Q_INVOKABLE WindowItem *getWindowItem(int windowIndex);

    // Map windows.
    Q_INVOKABLE void playPreview(int windowID, int index, QVariant view, int videoType);
    Q_INVOKABLE void stopPreview(int windowID, int index);
    Q_INVOKABLE void doLogins(int windowID);
    Q_INVOKABLE void closeConnections(int windowID);
    Q_INVOKABLE QString getCameraName(int windowID, int index);
    Q_INVOKABLE QString getDeviceName(int windowID, int index);

    // The program's own question to a device for its channels: a login, its
    // information, a logout; -1 where it cannot tell.
    static int askChannelCount(const DeviceTree::Device &device);

    // Square grid that holds n tiles: 1, 4, 9, 16, ...
    static int gridSize(int tiles);

    // Tests: the map tables of a window.
    VSDK_LoginId loginOf(int windowID, int index) const;
    std::shared_ptr<FFmpegCamera> cameraOf(int windowID, int index) const;

signals:
    void alarm(int windowId, int index, int alarmType, QString eventJson);
    void resetConfig();
    void windowCountChanged();
    void windowRemoved(int windowID);
    void windowShowForeground(int windowID);
    void connected(int windowId, int index);
    void viewItemAdded(int windowID);

private slots:
    void alarmReceived(FFmpegCamera *camera, int type, QString eventJson);

private:
    VideoWindowsController();
    ~VideoWindowsController() override;

    using Table = std::map<quint32, std::shared_ptr<WindowItem>>;
    // Serialises a preview camera's start and stop; a stop bumps the generation so that
    // a start asked for before it does not run after it. The play itself (a login's
    // length on a device that does not answer) runs without the lock, marked in flight;
    // a stop meanwhile detaches the view and leaves the rest to the play's task.
    struct PreviewGate {
        std::mutex lock;
        std::condition_variable idle; // the play in flight has returned
        bool inFlight = false;        // guarded by lock
        std::atomic<uint64_t> generation{0};
    };

    WindowItem *find(int windowID) const;
    std::shared_ptr<WindowItem> makeItem();
    void storeView(WindowItem &item, const DeviceTree::View &view);
    void saveNow();
    void refreshCount();
    static DeviceTree::ViewChannelExt *newTile(const DeviceTree::Device &device, int channel, int position);

    // Map helpers (VideoWindowsController_map.cpp).
    static ConnectionInfo tileConnection(const DeviceTree::ViewChannel &tile, int index);
    void loginTask(int windowID, ConnectionInfo info);
    void playPreviewTask(int windowID, int index, QVariant view, int videoType, uint64_t generation);
    Q_INVOKABLE void onLoginDone(bool error, int windowID, ConnectionInfo info, VSDK_LoginId loginID,
                                 QList<QString> names);
    Q_INVOKABLE void onChannelCount(int windowID, DeviceTree::Device item, int count);
    // Stops a camera as stopPreview does (waits for its thread); false when its play was
    // in flight: that play's task then stops it as soon as the play returns.
    bool stopCamera(FFmpegCamera &camera);
    std::shared_ptr<PreviewGate> gateOf(const FFmpegCamera *camera) const;
    // Replaces (or with null removes) a tile's camera; the old one is stopped first.
    void replaceCamera(int windowID, int index, std::shared_ptr<FFmpegCamera> camera);
    // Logs out, on the pool, every id no tile of any map window holds any more.
    void logoutUnused(const std::set<VSDK_LoginId> &ids);

    Table windows;
    bool isFull = false;
    int windowCount = 0;
    std::map<int, std::map<int, std::shared_ptr<FFmpegCamera>>> cameras;
    std::map<int, std::map<int, QString>> cameraNames;
    std::map<int, std::map<int, QString>> deviceNames;
    std::map<int, std::map<int, VSDK_LoginId>> windowLogins;
    std::set<ConnectionInfo> loginConnections;
    // Map windows between doLogins and closeConnections: a login that ends after the
    // close is logged out, not stored.
    std::set<int> openMaps;
    std::map<const FFmpegCamera *, std::shared_ptr<PreviewGate>> gates; // guarded by mutex
    mutable std::mutex mutex;
    bool loading = false;
    Services programServices;
    Services services;
};
