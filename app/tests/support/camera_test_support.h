/*
 * The fixture logs in to a scripted device, starts an FFmpegCamera on it and attaches a SignalLog.
 * Tests feed the camera commands and clip frames, then compare what FakeServices and SignalLog
 * recorded. Both recorders are written from the camera's threads and read by the test, so each
 * guards its lists with its own mutex and hands out copies. Commands are asynchronous: results may
 * be judged only after run or drain has returned.
 */
#pragma once
// Helpers of the camera worker tests: a camera on a scripted device session, the UI
// services it is handed (recorded, with a clock the test sets), its signals collected
// under a lock from whichever thread emits them, and frames cut from ffmpeg-made clips.
#include "Video/FFmpegCamera.h"
#include "session_fixture.h"
#include "test_app.h"
#include "video_test_support.h"

#include <QDir>

#include <atomic>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cameratest {

using videotest::Clip;
using videotest::spinUntil;

// Records every call as one line; the clock is the system's until the test sets it.
class FakeServices : public CameraServices {
public:
    // The fields are joined by bars in a fixed order: message "Loading" in context 2 with colour
    // "red" and cancelling allowed is logged as "showWait:Loading|2|red|cancel".
    void showWait(const QString &message, const Dialog::Context &context, const QString &textColor,
                  bool cancelEnabled) override {
        add("showWait:" + message + "|" + QString::number(int(context.getId())) + "|" + textColor + "|" +
            (cancelEnabled ? "cancel" : "nocancel"));
    }
    void setWaitMessage(const QString &message) override { add("wait:" + message); }
    void closeWait() override { add("closeWait"); }
    void showMessage(const QString &message, const Dialog::Context &context) override {
        add("message:" + message + "|" + QString::number(int(context.getId())));
    }
    void showDialog(const QString &source, const Dialog::Context &context) override {
        add("dialog:" + source + "|" + QString::number(int(context.getId())));
    }
    void resumeArchivePlayback() override { add("resume"); }
    int streamLostWaitMs() const override { return lostWaitMs.load(); }
    // Atomic and not under the mutex, so a test can change the wait while the worker is reading
    // it.
    std::atomic<int> lostWaitMs{3000};
    // A default QDateTime is invalid, which is how an unset clock is recognised.
    QDateTime now() const override {
        std::lock_guard<std::mutex> lock(mutex);
        return clock.isValid() ? clock : QDateTime::currentDateTime();
    }

    void setClock(const QDateTime &when) {
        std::lock_guard<std::mutex> lock(mutex);
        clock = when;
    }
    // Needs an earlier setClock: adding seconds to an invalid QDateTime leaves it invalid, so
    // now() would go on returning the system time.
    void advance(int seconds) {
        std::lock_guard<std::mutex> lock(mutex);
        clock = clock.addSecs(seconds);
    }
    // Returns a copy, so the caller can walk it while the worker goes on adding lines.
    QStringList calls() const {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    // Matches a whole recorded line, not a part of one: "message:x" does not find "message:x|2".
    bool has(const QString &line) const { return calls().contains(line); }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        log.clear();
    }

private:
    void add(const QString &line) {
        std::lock_guard<std::mutex> lock(mutex);
        log << line;
    }
    mutable std::mutex mutex; // guards log and clock
    QStringList log;
    QDateTime clock;
};

// The camera's signals, collected on the emitting thread under a lock.
class SignalLog {
public:
    // Direct connections run each lambda inside the emit, on the emitting thread. Queued ones
    // would be delivered only when the event loop of the camera object's thread runs, so a test
    // that blocks would see nothing. The camera is also the context object, so the connections end
    // with it.
    explicit SignalLog(FFmpegCamera &camera) {
        QObject::connect(
            &camera, &FFmpegCamera::message, &camera,
            [this](int channel, int id) {
                add(messages, {channel, id});
            },
            Qt::DirectConnection);
        QObject::connect(
            &camera, &FFmpegCamera::minutesChanged, &camera,
            [this](int minutes, int seconds) {
                add(minutes_, {minutes, seconds});
            },
            Qt::DirectConnection);
        QObject::connect(
            &camera, &FFmpegCamera::playBackMapReady, &camera,
            [this](QVariantList list) {
                std::lock_guard<std::mutex> lock(mutex);
                maps.push_back(list);
            },
            Qt::DirectConnection);
        QObject::connect(
            &camera, &FFmpegCamera::alarm, &camera,
            [this](FFmpegCamera *from, int type, QString text) {
                std::lock_guard<std::mutex> lock(mutex);
                alarms.push_back({from, type, text});
            },
            Qt::DirectConnection);
    }
    struct Alarm {
        // The emitting camera as passed by the signal; it is not owned here.
        FFmpegCamera *camera;
        int type;
        QString text;
    };
    std::vector<std::pair<int, int>> messageList() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    // The message ids only.
    std::vector<int> ids() {
        // Works on the copy from messageList, which has already released the lock, so the
        // non-recursive mutex is not taken twice.
        std::vector<int> out;
        for (const auto &m : messageList())
            out.push_back(m.second);
        return out;
    }
    std::vector<std::pair<int, int>> minuteList() {
        std::lock_guard<std::mutex> lock(mutex);
        return minutes_;
    }
    std::vector<QVariantList> mapList() {
        std::lock_guard<std::mutex> lock(mutex);
        return maps;
    }
    std::vector<Alarm> alarmList() {
        std::lock_guard<std::mutex> lock(mutex);
        return alarms;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        messages.clear();
        minutes_.clear();
        maps.clear();
        alarms.clear();
    }

private:
    // Shared by the two lists of pairs. The list is passed by reference and touched only once the
    // lock is held.
    void add(std::vector<std::pair<int, int>> &to, std::pair<int, int> value) {
        std::lock_guard<std::mutex> lock(mutex);
        to.push_back(value);
    }
    std::mutex mutex; // guards everything below
    std::vector<std::pair<int, int>> messages;
    std::vector<std::pair<int, int>> minutes_;
    std::vector<QVariantList> maps;
    std::vector<Alarm> alarms;
};

// One packet of a clip as the device layer hands it over.
inline VSDK_FrameInfo frameOf(const Clip &clip, size_t index, uint64_t number, int hour = 10, int minute = 0,
                              int second = 0) {
    VSDK_FrameInfo f;
    const auto &packet = clip.packets[index];
    // Points into the clip's packet without copying, so the clip must outlive each use of the
    // frame. The index is not checked and must be below packets.size().
    f.data = packet.data.data();
    f.size = uint32_t(packet.data.size());
    f.frameNumber = number;
    f.codecId = clip.codecId;
    // Only the clip's key flag decides the type: 1 for a key packet, 3 for the others.
    f.frameType = packet.key ? 1 : 3;
    f.frameRate = 25;
    f.width = clip.width;
    f.height = clip.height;
    // The same fixed day as in at(), so a frame's time can be compared with at(hour, minute,
    // second).
    f.dateTime.year = 2024;
    f.dateTime.month = 3;
    f.dateTime.day = 5;
    f.dateTime.hour = uint8_t(hour);
    f.dateTime.minute = uint8_t(minute);
    f.dateTime.second = uint8_t(second);
    return f;
}

// Hour, minute and second are narrowed to 8 bits without a range check; callers pass real clock
// values.
inline VSDK_DateTime at(int hour, int minute, int second) {
    VSDK_DateTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    t.hour = uint8_t(hour);
    t.minute = uint8_t(minute);
    t.second = uint8_t(second);
    return t;
}

inline std::string text(const VSDK_DateTime &t) {
    // A date with a four-digit year takes 19 characters and the terminator, for example
    // "2024-03-05 10:00:00"; snprintf would cut anything longer than the buffer.
    char s[32];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return s;
}

// A camera at position 2 on channel 1 of a scripted device of type 7, its thread started.
class CameraTest : public vsdk_test::SessionTest {
protected:
    // The order matters: the application comes first, the session base must be set up before
    // loginAs, and the backend is looked up by the login it returned.
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
        loginId = loginAs(7);
        backend = vsdk_test::TestDevices::backendOf(loginId);
        ASSERT_NE(backend, nullptr);
        camera = makeCamera(loginId, 1, 2);
        // Attached after makeCamera has started the thread, so signals emitted before this point
        // are not in the log.
        signals_ = std::make_unique<SignalLog>(*camera);
    }
    void TearDown() override {
        signals_.reset();
        camera.reset();
        SessionTest::TearDown();
    }
    // Everything is set before startThread, so the worker begins with its login, channel, position
    // and export folder in place. Pass start as false to prepare a camera further or to queue
    // commands first.
    std::unique_ptr<FFmpegCamera> makeCamera(VSDK_LoginId login, int channel, int position,
                                             bool start = true) {
        auto c = std::make_unique<FFmpegCamera>(&services);
        c->setLoginId(login);
        c->setChannel(channel);
        c->setPosition(position);
        c->setSavedPath(QString::fromStdString(dir.path.string()) + "/exports");
        if (start)
            c->startThread();
        return c;
    }
    // Runs what is queued and ends the worker; a later startThread goes on.
    void drain(FFmpegCamera &c) {
        c.stopThread();
        ASSERT_TRUE(c.wait(20000)) << "the worker did not end";
    }
    // Runs the commands on the running worker and waits until it is past them: a map
    // request (command 7) goes last and its answer marks the end.
    void run(FFmpegCamera &c, std::vector<Command> commands) {
        // Counts map answers, because the camera may owe some before the final one. For commands
        // 7, 5 and 21 the expected count is 1 + 1 + 0 + 1 = 3, so the wait ends at the third
        // answer. Without counting 7 and 21, an earlier answer would be mistaken for the end.
        std::atomic<int> maps{0};
        const auto seen = QObject::connect(
            &c, &FFmpegCamera::playBackMapReady, &c, [&maps](QVariantList) { ++maps; }, Qt::DirectConnection);
        int expected = 1;
        for (auto &command : commands) {
            expected += command.commandId == 7 || command.commandId == 21;
            c.addCommand(command);
        }
        Command last;
        last.commandId = 7;
        c.addCommand(last);
        EXPECT_TRUE(spinUntil([&] { return maps.load() >= expected; }, 20000))
            << "the worker did not get through";
        // The lambda refers to the local counter, so it must be disconnected before this function
        // returns. A timed-out EXPECT does not return early, so this line is reached then too.
        QObject::disconnect(seen);
    }

    videotest::TempDir dir;
    // Declared before camera and so destroyed after it, because cameras are given the address of
    // this object.
    FakeServices services;
    VSDK_LoginId loginId = 0;
    // Borrowed from TestDevices for the current login; the fixture does not delete it.
    vsdk_test::ScriptedBackend *backend = nullptr;
    std::unique_ptr<FFmpegCamera> camera;
    std::unique_ptr<SignalLog> signals_;
};

inline Command command(int id, QVariantList arguments = {}) {
    Command c;
    c.commandId = id;
    c.arguments = std::move(arguments);
    return c;
}

} // namespace cameratest
