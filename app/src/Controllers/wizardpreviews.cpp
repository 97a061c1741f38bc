/*
 * Turns QML views into camera outputs on the views' thread, then logs in and plays the cameras on
 * whichever thread calls start(). A request's number decides whether its preview may live: it is
 * compared with the stop mark and with the preview already kept under the key, once before the
 * login and again when the result is stored. Stops and vanishing views take the same lock as that
 * second check, so they either find the cameras in the kept table or are noticed by the start
 * itself.
 */
#include "Controllers/wizardpreviews.h"

#include "Video/FFmpegCamera.h"
#include "Video/OpenGLVideoStreamView.h"
#include "Video/VideoStreamView.h"
#include "vsdk/api/VSDK.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <algorithm>

WizardPreviews::WizardPreviews(QObject *parent) : QObject(parent) {}

// The wait must come second: stopAll() can put its tear-down on the pool, and that job still uses
// this object's runLock.
WizardPreviews::~WizardPreviews() {
    stopAll();
    waitForJobs();
}

IVideoStreamView *WizardPreviews::videoOutput(const QVariant &view, int videoType) {
    QObject *object = view.value<QObject *>();
    if (videoType != 0)
        return qobject_cast<VideoStreamView *>(object);
    return qobject_cast<OpenGLVideoStreamView *>(object);
}

WizardPreviews::Request WizardPreviews::request(const QVariantList &views, int videoType) {
    Request out;
    std::vector<QObject *> fresh;
    {
        std::lock_guard<std::mutex> guard(lock);
        out.number = nextNumber++;
        for (const QVariant &view : views) {
            Output output;
            output.view = videoOutput(view, videoType);
            // A view of the wrong class gets no flag but still takes its place in the list, so
            // output i keeps matching camera i.
            QObject *object = output.view ? view.value<QObject *>() : nullptr;
            if (object) {
                auto known = this->views.find(object);
                if (known == this->views.end()) {
                    // Requests naming the same view share one flag, so a single write in
                    // viewGone() reaches them all, including a start that is still logging in.
                    known = this->views.insert(object, std::make_shared<bool>(true));
                    fresh.push_back(object);
                }
                output.alive = known.value();
            }
            out.outputs.push_back(output);
        }
    }
    // Only views new to the table are watched; a repeated request would otherwise connect the same
    // view again.
    for (QObject *object : fresh)
        watch(object);
    return out;
}

void WizardPreviews::watch(QObject *object) {
    // Direct: the view's pictures must stop before its members go. The OpenGL view says so
    // first thing in its destructor; destroyed comes after the derived parts are gone.
    connect(
        object, &QObject::destroyed, this, [this, object] { viewGone(object); }, Qt::DirectConnection);
    if (auto *gl = qobject_cast<OpenGLVideoStreamView *>(object))
        connect(
            gl, &OpenGLVideoStreamView::stopRendering, this, [this, object] { viewGone(object); },
            Qt::DirectConnection);
}

// An OpenGL view can arrive here twice, first from stopRendering and then from destroyed; the
// second call finds no entry and returns.
void WizardPreviews::viewGone(QObject *object) {
    std::lock_guard<std::mutex> guard(lock);
    const auto known = views.find(object);
    if (known == views.end())
        return;
    *known.value() = false;
    for (const Preview &preview : kept)
        for (size_t i = 0; i < preview.outputs.size(); ++i)
            if (preview.outputs[i].alive == known.value())
                preview.cameras[i]->setVideoOutput(nullptr);
    views.erase(known);
}

void WizardPreviews::unbind(const Preview &preview) {
    for (const auto &camera : preview.cameras)
        camera->setVideoOutput(nullptr);
}

// An empty Preview has login 0 and no cameras, so tearing one down does nothing; start() relies on
// that when the key had no earlier preview.
void WizardPreviews::tearDown(const Preview &preview) {
    if (preview.login != 0) {
        VSDK_Result result{};
        if (!VSDK_logout(preview.login, &result))
            qDebug() << "VSDK_logout() error:" << result.code << result.subcode;
    }
    for (const auto &camera : preview.cameras) {
        camera->stopStream();
        camera->setVideoOutput(nullptr);
        camera->stopThread();
        camera->wait();
    }
}

bool WizardPreviews::start(const Request &request, VSDK_LoginInfo login, const QVector<int> &channels,
                           int key) {
    // Held through login, storing and playing, so starts run one after another and a stop's
    // tear-down waits until the current start has finished.
    std::unique_lock<std::mutex> running(runLock);
    // The caller must hold lock. With voidBelow at 5, request 4 is void and request 5 is not;
    // request 6 also gives way when the key already keeps number 7.
    const auto stale = [&] {
        const auto current = kept.constFind(key);
        return request.number < voidBelow || (current != kept.constEnd() && current->number > request.number);
    };
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stale())
            return false; // stopped before it began: no login at all
    }
    VSDK_Result result{};
    if (!VSDK_login(&login, &result) || result.code != VSDK_SUCCESS) {
        qDebug() << "VSDK_login() error:" << result.code << result.subcode;
        return false;
    }
    Preview preview;
    preview.number = request.number;
    preview.login = login.loginId;
    for (int i = 0; i < channels.size(); ++i) {
        auto camera = std::make_shared<FFmpegCamera>();
        camera->startThread();
        camera->setLoginId(login.loginId);
        camera->setChannel(channels[i]);
        camera->setPosition(channels[i]);
        preview.cameras.push_back(camera);
        // With fewer views than channels the remaining cameras get an empty output and run without
        // a picture.
        preview.outputs.push_back(size_t(i) < request.outputs.size() ? request.outputs[size_t(i)] : Output{});
    }
    Preview replaced;
    bool voided = false;
    {
        // Bound and kept in one step: a stop or a view going away from now on finds them.
        std::lock_guard<std::mutex> guard(lock);
        // lock was free during the login, so a stop may have raised the mark meanwhile; the answer
        // from before the login no longer counts.
        voided = stale();
        if (!voided) {
            for (size_t i = 0; i < preview.cameras.size(); ++i) {
                const Output &output = preview.outputs[i];
                preview.cameras[i]->setVideoOutput(output.alive && *output.alive ? output.view : nullptr);
            }
            // take() returns an empty Preview when the key is new, which makes the two calls on it
            // below harmless.
            replaced = kept.take(key);
            kept.insert(key, preview);
        }
    }
    if (voided) {
        tearDown(preview);
        return false;
    }
    unbind(replaced);
    tearDown(replaced);
    // Playing starts only after the replaced preview is down and with lock released, so views and
    // stops are not held up by it.
    for (const auto &camera : preview.cameras)
        camera->playStream(false);
    return true;
}

void WizardPreviews::stopAll(uint64_t upTo) {
    QMap<int, Preview> stopped;
    {
        std::lock_guard<std::mutex> guard(lock);
        // With nextNumber at 8 and upTo 0 the mark becomes 8, which voids requests 1 to 7. The
        // maximum keeps an older, lower upTo from making voided requests valid again.
        voidBelow = std::max(voidBelow, upTo == 0 ? nextNumber : upTo);
        stopped.swap(kept);
        // Unbound here and now: the views may go as soon as this returns.
        for (const Preview &preview : stopped)
            unbind(preview);
    }
    // A start still in its login is not in the table; it sees the raised mark afterwards and tears
    // down its own cameras.
    if (stopped.isEmpty())
        return;
    // The job holds its own copy of the map, whose shared pointers keep the cameras alive until
    // they are joined.
    const auto job = [this, stopped] {
        std::lock_guard<std::mutex> running(runLock);
        for (const Preview &preview : stopped)
            tearDown(preview);
    };
    // Logouts and joins wait on the device: never on the GUI thread.
    if (QThread::currentThread() == thread())
        run(job);
    else
        job();
}

void WizardPreviews::run(std::function<void()> job) {
    {
        // Counted before the job is queued, so waitForJobs() cannot see zero while a job still
        // waits for a pool thread.
        std::lock_guard<std::mutex> guard(jobsLock);
        ++runningJobs;
    }
    QtConcurrent::run(QThreadPool::globalInstance(), [this, job = std::move(job)] {
        job();
        std::lock_guard<std::mutex> guard(jobsLock);
        // Notified with jobsLock held: the destructor's wait cannot return, and destroy the
        // condition variable, before the notification is done.
        if (--runningJobs == 0)
            jobsEnded.notify_all();
    });
}

void WizardPreviews::waitForJobs() {
    std::unique_lock<std::mutex> guard(jobsLock);
    jobsEnded.wait(guard, [this] { return runningJobs == 0; });
}

// Returns copies of the shared pointers, so the cameras stay valid for the caller even if the
// preview is stopped right after.
std::vector<std::shared_ptr<FFmpegCamera>> WizardPreviews::camerasOf(int key) const {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = kept.constFind(key);
    return found == kept.constEnd() ? std::vector<std::shared_ptr<FFmpegCamera>>() : found->cameras;
}

VSDK_LoginId WizardPreviews::loginOf(int key) const {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = kept.constFind(key);
    return found == kept.constEnd() ? 0 : found->login;
}

QList<int> WizardPreviews::keys() const {
    std::lock_guard<std::mutex> guard(lock);
    return kept.keys();
}
