#pragma once
// The wizard's live previews: per key, one login and its cameras, each camera bound to a
// view the QML handed over. Starts run on pool threads; stops come from the GUI thread
// (a dialog closing or moving to another row) and from the starts themselves.
//
// Every start is asked for on the GUI thread with request(): the views are resolved there,
// while they surely live, and the request gets a number. A stop voids every request made
// before it, so a start still logging in when its dialog closed stops what it made
// instead of keeping it. Views that go away unbind their cameras at once, so a closed
// wizard never leaves a camera writing into a dead view.
//
// Locks: `lock` guards the kept previews, the numbers and the view table; it is held for
// bindings only, never for a VSDK call or a join. `runLock` serialises the starts with the
// tear-downs, so a stream is never stopped while its start is still playing it.
#include "vsdk/api/VSDK_types.h"

#include <QMap>
#include <QObject>
#include <QVariantList>
#include <QVector>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class FFmpegCamera;
class IVideoStreamView;

class WizardPreviews : public QObject {
    Q_OBJECT
public:
    // One view as the camera takes it; `alive` (guarded by lock) falls when the view goes.
    struct Output {
        IVideoStreamView *view = nullptr;
        std::shared_ptr<bool> alive;
    };
    struct Request {
        uint64_t number = 0;
        std::vector<Output> outputs;
    };

    explicit WizardPreviews(QObject *parent = nullptr);
    // Stops every preview and waits for the jobs started through run().
    ~WizardPreviews() override;

    // The view object QML handed over as the class a camera feeds: an OpenGL view for
    // videoType 0, a painted view for any other value; null for anything else.
    static IVideoStreamView *videoOutput(const QVariant &view, int videoType);

    // The thread the views live on: the views resolved, the request numbered.
    Request request(const QVariantList &views, int videoType);

    // Calling thread: logs in with `login`, starts one camera per element of `channels`
    // (camera i plays channels[i], also its position, into view i of the request), plays
    // the second stream and keeps the preview under `key`,
    // stopping the one it replaces. False, with nothing left open, when the login fails or
    // a stop (or a later start of the key) came first.
    bool start(const Request &request, VSDK_LoginInfo login, const QVector<int> &channels, int key);

    // Stops every kept preview and voids the requests numbered below `upTo` (all so far
    // when upTo is 0). On the object's own thread the cameras are unbound at once and the
    // logouts, stream stops and joins run on the pool; elsewhere they run here.
    void stopAll(uint64_t upTo = 0);

    // Runs job on the global pool, counted so the destructor waits for it.
    void run(std::function<void()> job);
    // Waits for every job started through run().
    void waitForJobs();

    // What runs, for the dialogs' tests: the cameras of a key in view order, its login.
    std::vector<std::shared_ptr<FFmpegCamera>> camerasOf(int key) const;
    VSDK_LoginId loginOf(int key) const;
    QList<int> keys() const;

private:
    struct Preview {
        uint64_t number = 0;
        VSDK_LoginId login = 0;
        std::vector<std::shared_ptr<FFmpegCamera>> cameras;
        std::vector<Output> outputs;
    };
    void watch(QObject *object);
    void viewGone(QObject *object);
    static void unbind(const Preview &preview);
    static void tearDown(const Preview &preview); // the caller holds runLock

    mutable std::mutex lock;
    uint64_t nextNumber = 1;                      // guarded by lock
    uint64_t voidBelow = 0;                       // guarded by lock
    QMap<int, Preview> kept;                      // guarded by lock
    QMap<QObject *, std::shared_ptr<bool>> views; // guarded by lock; touched on the views' thread

    std::mutex runLock;

    std::mutex jobsLock;
    std::condition_variable jobsEnded;
    int runningJobs = 0; // guarded by jobsLock
};
