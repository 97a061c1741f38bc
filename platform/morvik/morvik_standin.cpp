// The Morvik stand-in: sessions over the framed protocol of morvik_wire.h.
//
// Threads: each login owns a reader (answers to waiting requests, pushes to the
// dispatch queue) and a dispatcher (every callback of the login). An upgrade owns
// a sender. Their owners join them: the logout, the upgrade's close, the clean-up.
// Locks: g.lock (sessions, handles, callbacks) before a session's lock; no callback
// is called with either held.
#include "platform/morvik/morvik.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/sha.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/morvik/morvik_wire.h"
#include "platform/standin/standin_support.h"

namespace {

using namespace morvik_wire;
using Clock = std::chrono::steady_clock;

// Per thread, so a failure inside a callback sets the dispatch thread's value and the
// application's own thread does not see it. A success does not reset it, and stopStream can change
// it while returning true, so it means something only after a call that reported failure.
thread_local int32_t lastError = 0;

// Returns 0 so that a caller can set the error and fail in one statement. Functions that give a
// handle or a count return it as it is; bool functions write failWith(e) != 0, which is false
// whatever e is.
int32_t failWith(int32_t error) {
    lastError = error;
    return 0;
}

// ------------------------------------------------------------------ control file

std::string controlText(const std::string &key) {
    return standin::controlText("VELMORAN_MORVIK_CONTROL", key);
}

void journal(const char *format, ...) __attribute__((format(printf, 1, 2)));
void journal(const char *format, ...) {
    // vsnprintf cuts the text at 511 characters, so a long host name or file path shortens the
    // journal line and cannot overrun the buffer.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    standin::appendJournal("VELMORAN_MORVIK_CONTROL", line);
}

// True (and the last error set) when the control file makes this ordinal fail.
bool injectedFailure(int ordinal) {
    const std::string text = controlText("fail." + std::to_string(ordinal));
    if (text.empty())
        return false;
    // With the line "fail.5 -11307" in the control file, a login gets the text "-11307", sets that
    // as its last error and journals "fail 5 -11307". Text that does not begin with a number gives
    // 0, yet the call still fails.
    lastError = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    journal("fail %d %d", ordinal, lastError);
    return true;
}

// ------------------------------------------------------------------ bytes

using standin::getI32;
using standin::putI32;
using standin::recvAll;
using standin::sendAll;

// ------------------------------------------------------------------ sessions

struct Push {
    // A type from the wire, or 0 for the disconnect that dispatchLoop makes up itself once the
    // socket has ended.
    uint16_t type = 0;
    std::string body;
};

enum class StreamKind { Live, Playback, Download };

// What dispatchLoop needs to hand a push to the application. It is copied out under the locks
// before a callback runs, so a callback set by MORVIK_SetRealDataCallBack counts from the next
// push that is looked up. For a live stream data is null until that call, and frames that come
// earlier are dropped. Only downloads set pos.
struct Stream {
    StreamKind kind = StreamKind::Live;
    int32_t deviceId = 0;
    MORVIK_DataCallBack data = nullptr;
    MORVIK_DownloadPosCallBack pos = nullptr;
    int64_t user = 0;
};

struct Session;

struct UpgradeTask {
    int32_t handle = 0;
    int32_t deviceId = 0;
    // Keeps the session's memory alive for the sender, which reaches it through this task.
    std::shared_ptr<Session> session;
    MORVIK_UpgradeCallBack callback = nullptr;
    int64_t user = 0;
    std::string file;
    // Atomic because the sender reads it without a lock. It is looked at between pieces, so a
    // piece under way still runs to its answer, its timeout or the end of the socket.
    std::atomic<bool> stop{false};
    std::thread sender;

    // The sender holds no reference of its own, so this never runs on it.
    ~UpgradeTask() {
        stop = true;
        if (sender.joinable())
            sender.join();
    }
};

// The work is split over two threads so that a callback can call back into the library: while the
// dispatcher is held up inside the callback, the reader still takes in the answer that the
// callback's call waits for. Both threads hold a shared pointer to the session, so dropping it
// from the maps does not end them; endSession has to shut the socket and join them.
struct Session : std::enable_shared_from_this<Session> {
    int32_t handle = 0;
    int fd = -1;
    std::string host;
    int32_t port = 0;

    // Kept apart from lock, so that a send blocked on a full socket does not stop the reader from
    // filing answers.
    std::mutex writeLock; // one frame at a time on the socket
    // Starts at 1, because sequence number 0 marks a push and not an answer.
    std::atomic<uint32_t> nextSeq{1};

    std::mutex lock; // guards everything below
    // Waiting requests, the dispatcher and waitOutCallback all sleep on this one variable with
    // different conditions. It therefore has to be signalled with notify_all: notify_one could
    // wake a thread whose condition does not hold and leave the right one asleep.
    std::condition_variable changed;
    std::map<uint32_t, std::unique_ptr<std::string>> replies; // seq -> answer (null: waiting)
    std::deque<Push> pushes;
    // startStream files the same number on both sides, such as 7 -> 7. A push whose id is not
    // found here belongs to a stream that has ended and is dropped.
    std::map<int32_t, int32_t> byDeviceId; // device stream id -> library handle
    bool closed = false;                   // the socket ended
    bool ending = false;                   // the logout has begun
    // Changes only after the device has agreed. While it is false, dispatchLoop discards Message
    // pushes.
    bool alarmOpen = false;
    int32_t inCallback = 0; // the handle whose callback runs now (-1: a login-wide callback)

    std::thread reader;
    std::thread dispatcher;

    void readLoop();
    void dispatchLoop();
    // Sends a request and waits for its answer; 0, or the error that ended the wait.
    int32_t request(uint16_t type, const std::string &body, int32_t waitMs, std::string *answer);
    bool sendFrame(uint16_t type, uint32_t seq, const std::string &body);
    bool onDispatcher() const { return std::this_thread::get_id() == dispatcher.get_id(); }
    // Asked by the logout and the clean-up, which join both threads: a thread cannot join itself,
    // so they refuse when called from one of them.
    bool onOwnThread() const { return onDispatcher() || std::this_thread::get_id() == reader.get_id(); }
    // Waits until no callback of handle runs, unless called from one.
    void waitOutCallback(int32_t handle);
};

struct Global {
    std::mutex lock; // guards everything below
    int initCount = 0;
    MORVIK_DisconnectCallBack disconnect = nullptr;
    uint32_t disconnectUser = 0;
    MORVIK_MessageCallBack message = nullptr;
    uint32_t messageUser = 0;
    int32_t connectWaitMs = 5000;
    int32_t connectTries = 1;
    int32_t nextHandle = 1;
    std::map<int32_t, std::shared_ptr<Session>> sessions;
    // The pair holds the session too, so a stream that is filed keeps its session's memory alive.
    std::map<int32_t, std::pair<std::shared_ptr<Session>, Stream>> streams;
    std::map<int32_t, std::shared_ptr<UpgradeTask>> upgrades;

    // One counter numbers logins, streams and upgrades alike. The caller holds lock, or two
    // threads could draw the same number.
    int32_t newHandle() {
        const int32_t h = nextHandle++;
        if (nextHandle <= 0)
            nextHandle = 1;
        return h;
    }
};

Global &g() {
    static Global *global = new Global; // outlives every thread a late exit could still run
    return *global;
}

// Gives a shared pointer, so a logout on another thread cannot free the session in the middle of a
// call. Once that logout shuts the socket, the call's request ends with MORVIK_ERR_CONNECT.
std::shared_ptr<Session> findSession(int32_t handle) {
    std::lock_guard<std::mutex> lock(g().lock);
    const auto it = g().sessions.find(handle);
    return it == g().sessions.end() ? nullptr : it->second;
}

bool Session::sendFrame(uint16_t type, uint32_t seq, const std::string &body) {
    // Built before the write lock is taken, so other senders wait only for the socket and not for
    // the copying.
    const std::string frame = standin::frameBytes(kMagic, type, seq, body);
    std::lock_guard<std::mutex> guard(writeLock);
    return sendAll(fd, frame.data(), frame.size());
}

int32_t Session::request(uint16_t type, const std::string &body, int32_t waitMs, std::string *answer) {
    const uint32_t seq = nextSeq.fetch_add(1);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (closed)
            return MORVIK_ERR_CONNECT;
        // The slot has to exist before the frame goes out. The device may answer before sendFrame
        // returns, and the reader drops an answer that has no slot.
        replies[seq] = nullptr;
    }
    if (!sendFrame(type, seq, body)) {
        std::lock_guard<std::mutex> guard(lock);
        replies.erase(seq);
        return MORVIK_ERR_CONNECT;
    }
    std::unique_lock<std::mutex> guard(lock);
    // A wait of 0 or less makes the deadline now, so an answer counts only if it is already there.
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    changed.wait_until(guard, deadline, [&] { return closed || replies[seq] != nullptr; });
    std::unique_ptr<std::string> reply = std::move(replies[seq]);
    replies.erase(seq);
    // The reply is looked at before closed, so an answer that came in just before the socket ended
    // still counts as a success.
    if (!reply)
        return closed ? MORVIK_ERR_CONNECT : MORVIK_ERR_NO_ANSWER;
    if (answer)
        *answer = std::move(*reply);
    return 0;
}

// The only reader of the socket once the session runs. Each frame goes one of two ways: sequence
// number 7 fills the slot of request 7, and 0 puts the frame on the push queue. It runs no
// callbacks, so it keeps reading while the application is busy in one.
void Session::readLoop() {
    for (;;) {
        char head[kHeadSize];
        if (!recvAll(fd, head, sizeof head))
            break;
        Head h;
        if (!parseHead(head, h))
            break; // not our device, or a length nobody sends: the session ends
        const uint16_t type = h.type;
        const uint32_t seq = h.seq;
        const uint32_t length = h.length;
        // Sized from the header, which parseHead has already accepted. An empty body skips the
        // second read.
        std::string body(length, '\0');
        if (length && !recvAll(fd, &body[0], length))
            break;
        std::lock_guard<std::mutex> guard(lock);
        if (seq != 0) {
            const auto it = replies.find(seq);
            if (it != replies.end()) // a late answer after its wait ended is dropped
                it->second = std::make_unique<std::string>(std::move(body));
        } else {
            pushes.push_back(Push{type, std::move(body)});
        }
        changed.notify_all();
    }
    std::lock_guard<std::mutex> guard(lock);
    // Wakes the requests still waiting, which then end with MORVIK_ERR_CONNECT instead of sitting
    // out their whole wait, and lets the dispatcher report the disconnect.
    closed = true;
    changed.notify_all();
}

// The second half of a stop. The caller first takes the stream, callback or upgrade out of the
// shared state, so that no new call to it can start, and then waits here for the one under way. It
// must not hold g.lock, because the running callback may itself call the library and need that
// lock to finish.
void Session::waitOutCallback(int32_t handle) {
    std::unique_lock<std::mutex> guard(lock);
    if (onDispatcher())
        return; // called from the callback itself: it ends when we return
    changed.wait(guard, [&] { return inCallback != handle; });
}

// Takes one push at a time off the queue, finds out under the locks whom it is for, lets the locks
// go and calls the application. Callbacks of one login therefore never overlap and run in queue
// order. A slow one delays the later pushes of its login, but not the answers to requests and not
// other logins.
void Session::dispatchLoop() {
    bool reportedClose = false;
    for (;;) {
        Push push;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return !pushes.empty() || closed || ending; });
            if (ending)
                return; // what is still queued belongs to a login that is going
            // Queued pushes go first, so what arrived before the socket ended is delivered ahead
            // of the disconnect. reportedClose keeps the disconnect to one report per login.
            if (pushes.empty()) {
                if (closed && !reportedClose) {
                    reportedClose = true;
                    push.type = 0; // the disconnect
                } else {
                    // closed stays true from here on, so the wait above would return at once and
                    // the loop would spin. This one leaves closed out and sleeps until there is a
                    // push or the logout begins.
                    changed.wait(guard, [&] { return !pushes.empty() || ending; });
                    continue;
                }
            } else {
                push = std::move(pushes.front());
                pushes.pop_front();
            }
        }
        if (push.type == 0) {
            MORVIK_DisconnectCallBack cb;
            uint32_t user;
            {
                std::lock_guard<std::mutex> guard(g().lock);
                // Copied under the lock and called after it is released, so the callback can use
                // the library without locking up on g.lock.
                cb = g().disconnect;
                user = g().disconnectUser;
            }
            journal("disconnect %d", handle);
            if (cb)
                cb(handle, &host[0], port, user);
            continue;
        }
        if (push.type == Message) {
            MORVIK_MessageCallBack cb;
            {
                std::lock_guard<std::mutex> guard(g().lock);
                cb = g().message;
            }
            {
                std::lock_guard<std::mutex> guard(lock);
                // A message that was already queued when the alarm channel closed is dropped here
                // as well.
                if (!alarmOpen)
                    continue;
            }
            if (cb)
                cb(handle, &push.body[0], static_cast<uint32_t>(push.body.size()));
            continue;
        }
        if (push.type == UpProgress) {
            const int32_t deviceId = getI32(push.body, 0);
            std::shared_ptr<UpgradeTask> task;
            {
                std::lock_guard<std::mutex> global(g().lock);
                // The push carries only the device's id, and two devices may give out the same
                // one, so the session has to match too.
                for (auto &entry : g().upgrades)
                    if (entry.second->session.get() == this && entry.second->deviceId == deviceId)
                        task = entry.second;
                if (!task)
                    continue;
                std::lock_guard<std::mutex> guard(lock);
                // Marked while g.lock is still held. A close that takes the upgrade out of the map
                // either came first, and then no task is found, or comes later and waits until the
                // mark is cleared.
                inCallback = task->handle;
            }
            if (task->callback)
                task->callback(handle, task->handle, getI32(push.body, 4), getI32(push.body, 8), task->user);
            std::lock_guard<std::mutex> guard(lock);
            inCallback = 0;
            changed.notify_all();
            continue;
        }
        if (push.type != Frame && push.type != PosPush)
            continue;
        // A frame or a position of a stream: its callback, unless the stream ended.
        const int32_t deviceId = getI32(push.body, 0);
        int32_t streamHandle = 0;
        Stream stream;
        {
            // Both locks are held from the lookup to the mark, in the order stopStream takes them.
            // A stop therefore either removes the stream before this lookup, or finds inCallback
            // set and waits for it. With a gap in between, a callback could start after the stop
            // had returned.
            std::lock_guard<std::mutex> global(g().lock);
            std::lock_guard<std::mutex> guard(lock);
            const auto id = byDeviceId.find(deviceId);
            if (id == byDeviceId.end())
                continue;
            const auto it = g().streams.find(id->second);
            if (it == g().streams.end())
                continue;
            streamHandle = id->second;
            stream = it->second.second;
            inCallback = streamHandle;
        }
        if (push.type == Frame) {
            MORVIK_PacketInfo packet{};
            int32_t id = 0;
            // A header that names more bytes than came is dropped, never read past.
            if (framePacket(push.body, id, packet) && stream.data)
                stream.data(streamHandle, &packet, stream.user);
        } else if (stream.pos && push.body.size() >= 8) {
            // The body has the stream's id at 0 and the position at 4, hence the 8 bytes. The
            // callback's total is given as 0.
            stream.pos(streamHandle, 0, getI32(push.body, 4), stream.user);
        }
        std::lock_guard<std::mutex> guard(lock);
        // Cleared even when no callback was called, because waitOutCallback sleeps until the mark
        // changes.
        inCallback = 0;
        changed.notify_all();
    }
}

// Connects within waitMs; -1 when it cannot.
using standin::connectTo;

// Leaves the socket open, so called on its own it can wait until the piece under way is answered
// or kRequestWaitMs has passed. After the shutdown in endSession the sender comes back quickly.
void endUpgrade(const std::shared_ptr<UpgradeTask> &task) {
    task->stop = true;
    if (task->sender.joinable() && task->sender.get_id() != std::this_thread::get_id())
        task->sender.join();
}

// Ends a session's threads, its upgrades' senders and its socket; the caller has
// taken them out of the maps. The socket is shut first, so a sender waiting for an
// answer wakes at once; it is closed only after every thread that uses it ended.
void endSession(const std::shared_ptr<Session> &s,
                const std::vector<std::shared_ptr<UpgradeTask>> &tasks = {}) {
    // Flagged before anything is shut, so a sender that still gets its answer does not start
    // another piece.
    for (auto &t : tasks)
        t->stop = true;
    {
        std::lock_guard<std::mutex> guard(s->lock);
        // The dispatcher leaves at its next look at the queue, but a callback already running is
        // waited for to its end. The calling thread must therefore hold nothing that such a
        // callback waits for.
        s->ending = true;
        s->changed.notify_all();
    }
    ::shutdown(s->fd, SHUT_RDWR);
    // Once the reader has ended, closed is set, so a sender's request cannot go on waiting for an
    // answer that nobody would read. That is why the reader is joined ahead of the senders.
    if (s->reader.joinable())
        s->reader.join();
    for (auto &t : tasks)
        endUpgrade(t);
    if (s->dispatcher.joinable())
        s->dispatcher.join();
    ::close(s->fd);
    s->fd = -1;
}

// Drops every stream and upgrade of a session from the maps; the upgrades to end.
std::vector<std::shared_ptr<UpgradeTask>> dropSessionRecords(Global &gl, const Session *s) {
    // The caller holds g.lock. The upgrades are handed back and not ended here, since joining a
    // sender under that lock would hold up other calls and the dispatchers.
    std::vector<std::shared_ptr<UpgradeTask>> tasks;
    for (auto it = gl.streams.begin(); it != gl.streams.end();)
        it = it->second.first.get() == s ? gl.streams.erase(it) : std::next(it);
    for (auto it = gl.upgrades.begin(); it != gl.upgrades.end();) {
        if (it->second->session.get() == s) {
            tasks.push_back(it->second);
            it = gl.upgrades.erase(it);
        } else {
            ++it;
        }
    }
    return tasks;
}

// A simple i32 request on a session: its answer, or failure with the last error.
bool simpleRequest(const std::shared_ptr<Session> &s, uint16_t type, const std::string &body, int32_t waitMs,
                   int32_t *answer) {
    std::string reply;
    // True says only that an answer came. It can still be 0 or negative, which startStream, for
    // one, treats as a refusal; judging it is left to the caller. On failure *answer keeps the
    // value it had.
    const int32_t rc = s->request(type, body, waitMs, &reply);
    if (rc != 0)
        return failWith(rc) != 0;
    if (reply.size() < 4)
        return failWith(MORVIK_ERR_BAD_DATA) != 0;
    *answer = getI32(reply, 0);
    return true;
}

constexpr int32_t kRequestWaitMs = 5000; // calls without a wait of their own

bool initialised() {
    std::lock_guard<std::mutex> lock(g().lock);
    return g().initCount > 0;
}

// The stream is filed under its handle before the request goes, so a frame or a
// position that comes before the answer already finds it; the device streams
// under the id the request carries (the handle).
int32_t startStream(int32_t loginId, uint16_t type, const void *request, size_t size, Stream stream,
                    int ordinal) {
    if (injectedFailure(ordinal))
        return 0;
    auto s = findSession(loginId);
    if (!s || !request)
        return failWith(MORVIK_ERR_BAD_HANDLE);
    int32_t handle = 0;
    {
        // Both maps change together under both locks, global first, so the dispatcher never finds
        // the stream in one and not in the other.
        std::lock_guard<std::mutex> global(g().lock);
        handle = g().newHandle();
        stream.deviceId = handle;
        g().streams[handle] = {s, stream};
        std::lock_guard<std::mutex> guard(s->lock);
        s->byDeviceId[handle] = handle;
    }
    std::string body;
    putI32(body, handle);
    body.append(static_cast<const char *>(request), size);
    int32_t answer = 0;
    const bool answered = simpleRequest(s, type, body, kRequestWaitMs, &answer);
    if (answered && answer > 0)
        return handle;
    // A negative answer is the device's own error and is passed on. An answer of 0 becomes
    // MORVIK_ERR_BAD_DATA, so that the failure does not leave a last error of 0. Without an
    // answer, the error that simpleRequest set is kept.
    const int32_t error = answered ? (answer < 0 ? answer : MORVIK_ERR_BAD_DATA) : lastError;
    {
        std::lock_guard<std::mutex> global(g().lock);
        g().streams.erase(handle);
        std::lock_guard<std::mutex> guard(s->lock);
        s->byDeviceId.erase(handle);
    }
    // Frames may have reached the callback before the refusal did. Outside a callback, returning 0
    // from here also means that the callback is finished with the caller's user value.
    s->waitOutCallback(handle);
    return failWith(error);
}

// Takes the stream out of the maps, waits out its callback and only then tells the device. Of two
// threads stopping the same handle, the one that removes it gets true and the other gets
// MORVIK_ERR_BAD_HANDLE.
bool stopStream(int32_t handle, StreamKind kind, int ordinal) {
    if (injectedFailure(ordinal))
        return false;
    std::shared_ptr<Session> s;
    Stream stream;
    {
        std::lock_guard<std::mutex> global(g().lock);
        const auto it = g().streams.find(handle);
        // The kind has to match, so a playback handle given to MORVIK_StopRealPlay is refused and
        // the playback goes on.
        if (it == g().streams.end() || it->second.second.kind != kind)
            return failWith(MORVIK_ERR_BAD_HANDLE) != 0;
        s = it->second.first;
        stream = it->second.second;
        g().streams.erase(it);
        std::lock_guard<std::mutex> guard(s->lock);
        s->byDeviceId.erase(stream.deviceId);
    }
    s->waitOutCallback(handle);
    // This also works from inside the stream's own callback: the reader takes in the answer while
    // the dispatcher is held up here.
    std::string body;
    putI32(body, stream.deviceId);
    int32_t answer = 0;
    // The stream is gone on our side whatever the device says.
    simpleRequest(s, Stop, body, kRequestWaitMs, &answer);
    return true;
}

} // namespace

// ------------------------------------------------------------------ exports

MORVIK_API int32_t MORVIK_Init(MORVIK_DisconnectCallBack callback, uint32_t user) {
    journal("init");
    if (injectedFailure(1))
        return 0;
    std::lock_guard<std::mutex> lock(g().lock);
    // Shared by all logins. A later call replaces it for the logins already running too, because
    // dispatchLoop looks it up when the disconnect happens.
    g().disconnect = callback;
    g().disconnectUser = user;
    ++g().initCount;
    return 1;
}

// Ends all logins at once, with their streams and upgrades. Unlike MORVIK_Logout it sends the
// devices no request and just shuts the sockets. One call undoes any number of MORVIK_Init calls,
// since the count goes straight back to 0.
MORVIK_API bool MORVIK_Cleanup() {
    journal("cleanup");
    if (injectedFailure(2))
        return false;
    std::vector<std::shared_ptr<Session>> sessions;
    std::vector<std::shared_ptr<UpgradeTask>> tasks;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        for (auto &entry : g().sessions) {
            // Tested before the maps are cleared, so a refused clean-up leaves every login as it
            // was.
            if (entry.second->onOwnThread())
                return failWith(MORVIK_ERR_BUSY) != 0;
            sessions.push_back(entry.second);
        }
        for (auto &entry : g().upgrades)
            tasks.push_back(entry.second);
        g().sessions.clear();
        g().streams.clear();
        g().upgrades.clear();
        g().initCount = 0;
        g().message = nullptr;
        g().disconnect = nullptr;
    }
    // Done without g.lock, because a dispatcher takes that lock to look up a push; joining it with
    // the lock held could hang for good.
    for (auto &s : sessions) {
        std::vector<std::shared_ptr<UpgradeTask>> own;
        for (auto &t : tasks)
            if (t->session == s)
                own.push_back(t);
        endSession(s, own);
    }
    return true;
}

MORVIK_API int32_t MORVIK_GetLastError() {
    return lastError;
}

MORVIK_API bool MORVIK_SetConnectTime(int32_t waitMs, int32_t tries) {
    journal("connecttime %d %d", waitMs, tries);
    if (injectedFailure(4))
        return false;
    if (waitMs <= 0 || tries <= 0)
        return failWith(MORVIK_ERR_BAD_HANDLE) != 0;
    std::lock_guard<std::mutex> lock(g().lock);
    // Used by logins that begin later, both for each attempt to connect and for the answer to the
    // login itself. With 3000 and 2, a host that never responds costs up to about 6 seconds.
    g().connectWaitMs = waitMs;
    g().connectTries = tries;
    return true;
}

// Connects, starts the reader, sends the login and copies the device record, then draws a handle,
// starts the dispatcher and files the session. Until that last step no other call can find it, so
// a failure after connecting only has to go through endSession.
MORVIK_API int32_t MORVIK_Login(const char *host, int32_t port, const char *user, const char *password,
                                void *deviceInfo832, int32_t *error, int32_t) {
    auto fail = [error](int32_t e) {
        if (error)
            *error = e;
        return failWith(e);
    };
    journal("login %s %d user=%s", host ? host : "", port, user ? user : "");
    if (injectedFailure(5))
        return fail(lastError);
    if (!initialised())
        return fail(MORVIK_ERR_NOT_INIT);
    if (!host || !user || !password || !deviceInfo832 || port <= 0 || port > 65535)
        return fail(MORVIK_ERR_BAD_HANDLE);
    const std::string redirect = controlText("port." + std::to_string(port));
    // With "port.6000 41000" in the control file, a login to 6000 connects to 41000. The session
    // keeps 6000, and that is the port the disconnect callback gets.
    const int32_t target = redirect.empty() ? port : static_cast<int32_t>(std::atoi(redirect.c_str()));
    int32_t waitMs, tries;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        waitMs = g().connectWaitMs;
        tries = g().connectTries;
    }
    int fd = -1;
    for (int i = 0; i < tries && fd < 0; ++i)
        fd = connectTo(host, target, waitMs);
    if (fd < 0)
        return fail(MORVIK_ERR_CONNECT);
    auto s = std::make_shared<Session>();
    s->fd = fd;
    s->host = host;
    s->port = port;
    // Has to run before the request below, whose answer only the reader can take in. The thread's
    // copy of s keeps the session alive while it runs.
    s->reader = std::thread([s] { s->readLoop(); });
    std::string body;
    const std::string u(user), p(password);
    // Each text goes after its length in two bytes, low byte first: "admin" is sent as 5, 0 and
    // then the five letters.
    body.push_back(static_cast<char>(u.size() & 0xff));
    body.push_back(static_cast<char>((u.size() >> 8) & 0xff));
    body += u;
    body.push_back(static_cast<char>(p.size() & 0xff));
    body.push_back(static_cast<char>((p.size() >> 8) & 0xff));
    body += p;
    std::string reply;
    int32_t rc = s->request(Login, body, waitMs, &reply);
    if (rc == 0 && reply.size() < 4)
        rc = MORVIK_ERR_BAD_DATA;
    // Here 0 means accepted, unlike the other requests, where a positive number does. Anything
    // else is the device's own error and goes to the caller. An accepted answer has at least 836
    // bytes: the code, then the record of 832.
    if (rc == 0 && getI32(reply, 0) != 0)
        rc = getI32(reply, 0);
    if (rc == 0 && reply.size() < 4 + 832)
        rc = MORVIK_ERR_BAD_DATA; // an accepted login without its device record
    if (rc != 0) {
        // The dispatcher has not been started yet, so only the reader is there to be joined.
        endSession(s);
        return fail(rc);
    }
    std::memcpy(deviceInfo832, reply.data() + 4, 832);
    {
        std::lock_guard<std::mutex> lock(g().lock);
        s->handle = g().newHandle();
    }
    // Handle and thread are set before the session can be found by another call.
    s->dispatcher = std::thread([s] { s->dispatchLoop(); });
    {
        std::lock_guard<std::mutex> lock(g().lock);
        g().sessions[s->handle] = s;
    }
    if (error)
        *error = 0;
    journal("login ok %d", s->handle);
    return s->handle;
}

// Takes the session out of the maps first, so that no new call finds it, then tells the device
// while the socket still works, and ends the threads last.
MORVIK_API bool MORVIK_Logout(int32_t loginId) {
    journal("logout %d", loginId);
    if (injectedFailure(7))
        return false;
    std::shared_ptr<Session> s;
    std::vector<std::shared_ptr<UpgradeTask>> tasks;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        const auto it = g().sessions.find(loginId);
        if (it == g().sessions.end())
            return failWith(MORVIK_ERR_BAD_HANDLE) != 0;
        if (it->second->onOwnThread())
            return failWith(MORVIK_ERR_BUSY) != 0; // it would join itself
        s = it->second;
        g().sessions.erase(it);
        tasks = dropSessionRecords(g(), s.get());
    }
    for (auto &t : tasks)
        t->stop = true;
    int32_t answer = 0;
    // Waits one second at most and ignores the result, since the login ends either way.
    simpleRequest(s, Logout, std::string(), 1000, &answer);
    endSession(s, tasks);
    return true;
}

MORVIK_API void MORVIK_SetDVRMessCallBack(MORVIK_MessageCallBack callback, uint32_t user) {
    journal("messagecallback");
    std::lock_guard<std::mutex> lock(g().lock);
    g().message = callback;
    g().messageUser = user;
}

static bool alarmChannel(int32_t loginId, bool open, int ordinal) {
    journal("alarm %d %d", loginId, open ? 1 : 0);
    if (injectedFailure(ordinal))
        return false;
    auto s = findSession(loginId);
    if (!s)
        return failWith(MORVIK_ERR_BAD_HANDLE) != 0;
    std::string body;
    putI32(body, open ? 1 : 0);
    int32_t answer = 0;
    if (!simpleRequest(s, Alarm, body, kRequestWaitMs, &answer))
        return false;
    if (answer <= 0)
        return failWith(answer) != 0;
    // Reached only when the device agreed, so a refused call leaves the delivery of messages as it
    // was.
    std::lock_guard<std::mutex> guard(s->lock);
    s->alarmOpen = open;
    return true;
}

MORVIK_API bool MORVIK_SetupAlarmChan(int32_t loginId) {
    return alarmChannel(loginId, true, 9);
}

MORVIK_API bool MORVIK_CloseAlarmChan(int32_t loginId) {
    return alarmChannel(loginId, false, 10);
}

// Sends command, channel and size, and expects a result code followed by exactly size bytes: for a
// size of 100, an answer of 104. The caller's buffer and returned are written only on success.
MORVIK_API int32_t MORVIK_GetDevConfig(int32_t loginId, uint32_t command, int32_t channel, void *buffer,
                                       uint32_t size, int32_t *returned, int32_t waitMs) {
    journal("getconfig %u %d %u %d", command, channel, size, waitMs);
    if (injectedFailure(11))
        return 0;
    auto s = findSession(loginId);
    if (!s || !buffer)
        return failWith(MORVIK_ERR_BAD_HANDLE);
    std::string body, reply;
    putI32(body, static_cast<int32_t>(command));
    putI32(body, channel);
    putI32(body, static_cast<int32_t>(size));
    const int32_t rc = s->request(GetConfig, body, waitMs, &reply);
    if (rc != 0)
        return failWith(rc);
    if (reply.size() < 4)
        return failWith(MORVIK_ERR_BAD_DATA);
    const int32_t result = getI32(reply, 0);
    if (result <= 0)
        return failWith(result < 0 ? result : MORVIK_ERR_BAD_DATA);
    // A record of another size is not the one asked for: nothing is copied.
    if (reply.size() - 4 != size)
        return failWith(MORVIK_ERR_BAD_DATA);
    std::memcpy(buffer, reply.data() + 4, size);
    if (returned)
        *returned = static_cast<int32_t>(size);
    return result;
}

// A request that fails gives back the negative error itself and not 0, while a bad handle gives 0.
// Callers therefore have to test for a result above 0; a test for nonzero would take an error for
// a success.
MORVIK_API int32_t MORVIK_SetDevConfig(int32_t loginId, uint32_t command, int32_t channel, const void *buffer,
                                       uint32_t size, int32_t waitMs) {
    journal("setconfig %u %d %u %d", command, channel, size, waitMs);
    if (injectedFailure(12))
        return lastError;
    auto s = findSession(loginId);
    if (!s || (!buffer && size))
        return failWith(MORVIK_ERR_BAD_HANDLE);
    std::string body;
    putI32(body, static_cast<int32_t>(command));
    putI32(body, channel);
    body.append(static_cast<const char *>(buffer), size);
    int32_t answer = 0;
    std::string reply;
    const int32_t rc = s->request(SetConfig, body, waitMs, &reply);
    if (rc != 0) {
        lastError = rc;
        return rc;
    }
    if (reply.size() < 4) {
        lastError = MORVIK_ERR_BAD_DATA;
        return MORVIK_ERR_BAD_DATA;
    }
    answer = getI32(reply, 0);
    if (answer <= 0)
        lastError = answer;
    return answer;
}

// Serves both the log search and the device search; the ordinal at the head of the body tells the
// device which one is meant. The answer has to be exactly 4 + size bytes, so 143368 for
// MORVIK_SearchDevice, and result is untouched unless the call succeeds.
static bool queryDevice(int32_t loginId, int ordinal, int32_t kind, void *result, uint32_t size,
                        int32_t waitMs, const void *condition = nullptr, uint32_t conditionSize = 0) {
    auto s = findSession(loginId);
    if (!s || !result)
        return failWith(MORVIK_ERR_BAD_HANDLE) != 0;
    std::string body, reply;
    putI32(body, ordinal);
    putI32(body, kind);
    putI32(body, static_cast<int32_t>(size));
    if (condition)
        body.append(static_cast<const char *>(condition), conditionSize);
    const int32_t rc = s->request(Query, body, waitMs, &reply);
    if (rc != 0)
        return failWith(rc) != 0;
    if (reply.size() != 4u + size)
        return failWith(MORVIK_ERR_BAD_DATA) != 0;
    if (getI32(reply, 0) <= 0)
        return failWith(getI32(reply, 0)) != 0;
    std::memcpy(result, reply.data() + 4, size);
    return true;
}

MORVIK_API bool MORVIK_FindDVRLog(int32_t loginId, const void *condition, void *result, uint32_t size,
                                  int32_t waitMs) {
    journal("log %u %d", size, waitMs);
    if (injectedFailure(14))
        return false;
    // The device filters by the 72-byte condition, so it travels with the query.
    return queryDevice(loginId, 14, 0, result, size, waitMs, condition, condition ? 72 : 0);
}

MORVIK_API int32_t MORVIK_SearchDevice(int32_t loginId, void *result, int32_t kind, int32_t waitMs) {
    journal("searchdevice %d %d", kind, waitMs);
    if (injectedFailure(87))
        return 0;
    return queryDevice(loginId, 87, kind, result, MORVIK_IPC_SEARCH_SIZE, waitMs) ? 1 : 0;
}

MORVIK_API int32_t MORVIK_RealPlay(int32_t loginId, const void *request24) {
    const int32_t *r = static_cast<const int32_t *>(request24);
    // The journal line comes before startStream turns down a null request, so the pointer is
    // tested here as well.
    journal("realplay %d %d", r ? r[0] : -1, r ? r[1] : -1);
    Stream stream;
    stream.kind = StreamKind::Live;
    const int32_t h = startStream(loginId, Live, request24, 24, stream, 15);
    // startStream reports failure as 0, but callers of this function test for a value below 0.
    return h > 0 ? h : -1;
}

MORVIK_API bool MORVIK_StopRealPlay(int32_t playHandle, int32_t) {
    journal("stoprealplay %d", playHandle);
    return stopStream(playHandle, StreamKind::Live, 16);
}

MORVIK_API bool MORVIK_SetRealDataCallBack(int32_t playHandle, MORVIK_DataCallBack callback, int64_t user) {
    journal("setdatacallback %d", playHandle);
    if (injectedFailure(19))
        return false;
    std::lock_guard<std::mutex> lock(g().lock);
    const auto it = g().streams.find(playHandle);
    if (it == g().streams.end() || it->second.second.kind != StreamKind::Live)
        return failWith(MORVIK_ERR_BAD_HANDLE) != 0;
    it->second.second.data = callback;
    it->second.second.user = user;
    return true;
}

MORVIK_API bool MORVIK_DelRealDataCallBack(int32_t playHandle, MORVIK_DataCallBack callback, int64_t) {
    journal("deldatacallback %d", playHandle);
    if (injectedFailure(21))
        return false;
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        const auto it = g().streams.find(playHandle);
        // Only the callback that is set now can be removed; naming another one is refused and
        // changes nothing.
        if (it == g().streams.end() || it->second.second.data != callback)
            return failWith(MORVIK_ERR_BAD_HANDLE) != 0;
        it->second.second.data = nullptr;
        s = it->second.first;
    }
    s->waitOutCallback(playHandle); // after this no frame reaches the removed callback
    return true;
}

MORVIK_API int32_t MORVIK_FindFileByTime(int32_t loginId, const void *request152, void *result46340,
                                         int32_t waitMs) {
    journal("findfile %d", waitMs);
    if (injectedFailure(23))
        return 0;
    auto s = findSession(loginId);
    if (!s || !request152 || !result46340)
        return failWith(MORVIK_ERR_BAD_HANDLE);
    std::string reply;
    const int32_t rc =
        s->request(Search, std::string(static_cast<const char *>(request152), 152), waitMs, &reply);
    if (rc != 0)
        return failWith(rc);
    if (reply.size() < 4)
        return failWith(MORVIK_ERR_BAD_DATA);
    // A code of 0 is tested before the length, so a refusal that brings no record is not taken for
    // a damaged answer.
    if (getI32(reply, 0) == 0)
        return failWith(MORVIK_ERR_BAD_HANDLE);
    if (reply.size() != 4 + 46340)
        return failWith(MORVIK_ERR_BAD_DATA);
    // The answer is 46344 bytes here, the code and then the record, so the copy stays within both
    // buffers.
    std::memcpy(result46340, reply.data() + 4, 46340);
    return 1;
}

MORVIK_API int32_t MORVIK_PlayBackByTime(int32_t loginId, const void *request100,
                                         MORVIK_DataCallBack callback, int64_t user, int64_t, int64_t) {
    journal("playback");
    Stream stream;
    stream.kind = StreamKind::Playback;
    stream.data = callback;
    stream.user = user;
    return startStream(loginId, Playback, request100, 100, stream, 99);
}

MORVIK_API bool MORVIK_StopPlayBack(int32_t playbackHandle) {
    journal("stopplayback %d", playbackHandle);
    return stopStream(playbackHandle, StreamKind::Playback, 28);
}

MORVIK_API bool MORVIK_PlayBackControl(int32_t playbackHandle, int32_t action, int32_t value, int32_t) {
    journal("playbackcontrol %d %d", action, value);
    if (injectedFailure(29))
        return false;
    std::shared_ptr<Session> s;
    int32_t deviceId = 0;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        const auto it = g().streams.find(playbackHandle);
        if (it == g().streams.end() || it->second.second.kind != StreamKind::Playback)
            return failWith(MORVIK_ERR_BAD_HANDLE) != 0;
        // Session and id are copied out so that the request can run without g.lock, which would
        // otherwise hold up other calls and all callbacks until the device answers.
        s = it->second.first;
        deviceId = it->second.second.deviceId;
    }
    std::string body;
    putI32(body, deviceId);
    putI32(body, action);
    putI32(body, value);
    int32_t answer = 0;
    if (!simpleRequest(s, PlayCtrl, body, kRequestWaitMs, &answer))
        return false;
    // Above 0 is a success. Otherwise the device's answer becomes the last error and the result is
    // false.
    return answer > 0 || failWith(answer) != 0;
}

MORVIK_API int32_t MORVIK_GetFileByTime(int32_t loginId, const void *request168, const char *, int32_t,
                                        MORVIK_DownloadPosCallBack posCallback, int64_t user,
                                        MORVIK_DataCallBack dataCallback) {
    journal("download");
    Stream stream;
    stream.kind = StreamKind::Download;
    stream.data = dataCallback;
    stream.pos = posCallback;
    stream.user = user;
    return startStream(loginId, Download, request168, 168, stream, 105);
}

MORVIK_API bool MORVIK_StopGetFile(int32_t downloadHandle) {
    journal("stopdownload %d", downloadHandle);
    return stopStream(downloadHandle, StreamKind::Download, 32);
}

MORVIK_API int32_t MORVIK_GetDownloadPos(int32_t downloadHandle) {
    if (injectedFailure(33))
        return 0;
    std::shared_ptr<Session> s;
    int32_t deviceId = 0;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        const auto it = g().streams.find(downloadHandle);
        if (it == g().streams.end() || it->second.second.kind != StreamKind::Download)
            return failWith(MORVIK_ERR_BAD_HANDLE);
        s = it->second.first;
        deviceId = it->second.second.deviceId;
    }
    std::string body;
    putI32(body, deviceId);
    int32_t answer = 0;
    // The device's number is handed on as it came; 0 is returned when the request itself failed,
    // and the last error then says why.
    return simpleRequest(s, DownPos, body, kRequestWaitMs, &answer) ? answer : 0;
}

MORVIK_API int32_t MORVIK_Upgrade(int32_t loginId, const char *filePath, int32_t,
                                  MORVIK_UpgradeCallBack callback, int64_t user) {
    journal("upgrade %s", filePath ? filePath : "");
    if (injectedFailure(34))
        return 0;
    auto s = findSession(loginId);
    if (!s || !filePath)
        return failWith(MORVIK_ERR_BAD_HANDLE);
    // Opened before the device is asked, so a wrong path costs no request and starts nothing on
    // the device.
    std::ifstream in(filePath, std::ios::binary);
    if (!in)
        return failWith(MORVIK_ERR_BAD_HANDLE);
    auto task = std::make_shared<UpgradeTask>();
    // The whole file is read into memory here, so changes to it on disk during the upgrade have no
    // effect.
    task->file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    task->session = s;
    task->callback = callback;
    task->user = user;
    std::string body;
    putI32(body, static_cast<int32_t>(task->file.size()));
    int32_t deviceId = 0;
    if (!simpleRequest(s, Upgrade, body, kRequestWaitMs, &deviceId))
        return 0;
    // A positive answer is the device's id for this upgrade, which the later pieces, the end and
    // the close all carry.
    if (deviceId <= 0)
        return failWith(deviceId < 0 ? deviceId : MORVIK_ERR_BAD_DATA);
    task->deviceId = deviceId;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        task->handle = g().newHandle();
    }
    // The file goes in pieces; each piece taken by the device is one progress report.
    task->sender = std::thread([t = task.get()] {
        // A plain pointer on purpose of ownership: with a shared one the sender could drop the
        // last reference, and the destructor would then try to join the very thread it runs on.
        // The task stays valid because its destructor waits for this thread.
        UpgradeTask *task = t;
        constexpr size_t piece = 64 * 1024;
        const int32_t total = static_cast<int32_t>(task->file.size());
        size_t sent = 0;
        while (!task->stop && sent < task->file.size()) {
            // A file of 150000 bytes goes as 65536, 65536 and 18928, and the reports give 65536,
            // 131072 and 150000 as sent.
            const size_t n = std::min(piece, task->file.size() - sent);
            std::string chunk;
            putI32(chunk, task->deviceId);
            chunk.append(task->file, sent, n);
            int32_t answer = 0;
            // A piece that is refused or gets no answer ends the sender, and no UpEnd follows.
            if (!simpleRequest(task->session, UpData, chunk, kRequestWaitMs, &answer) || answer <= 0)
                return;
            sent += n;
            std::string progress;
            putI32(progress, task->deviceId);
            putI32(progress, total);
            putI32(progress, static_cast<int32_t>(sent));
            std::lock_guard<std::mutex> guard(task->session->lock);
            // Put on the session's queue as if the device had sent it, so the callback runs on the
            // dispatcher like the others and not on this thread. dispatchLoop reads the id at 0,
            // the total at 4 and the bytes sent at 8.
            task->session->pushes.push_back(Push{UpProgress, std::move(progress)});
            task->session->changed.notify_all();
        }
        // A stopped upgrade must not be declared complete, so UpEnd goes only after the device has
        // taken all pieces. An empty file has none and comes straight here.
        if (task->stop)
            return;
        std::string end;
        putI32(end, task->deviceId);
        int32_t answer = 0;
        simpleRequest(task->session, UpEnd, end, kRequestWaitMs, &answer);
    });
    // Filed once its sender is set, so a close or clean-up never sees it half made.
    std::lock_guard<std::mutex> lock(g().lock);
    g().upgrades[task->handle] = task;
    return task->handle;
}

MORVIK_API int32_t MORVIK_CloseUpgradeHandle(int32_t upgradeHandle) {
    journal("closeupgrade %d", upgradeHandle);
    if (injectedFailure(36))
        return 0;
    std::shared_ptr<UpgradeTask> task;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        const auto it = g().upgrades.find(upgradeHandle);
        if (it == g().upgrades.end())
            return failWith(MORVIK_ERR_BAD_HANDLE);
        task = it->second;
        // From here on the dispatcher finds no task for the progress reports still queued, and
        // drops them.
        g().upgrades.erase(it);
    }
    // The sender is joined before UpClose goes out, so no piece can follow the close. Called from
    // the upgrade's own callback this still works, because the sender never waits for the
    // dispatcher.
    endUpgrade(task);
    std::string body;
    putI32(body, task->deviceId);
    int32_t answer = 0;
    simpleRequest(task->session, UpClose, body, kRequestWaitMs, &answer);
    task->session->waitOutCallback(upgradeHandle);
    return 1;
}

MORVIK_API bool MORVIK_PTZControl(int32_t loginId, int32_t channel, int32_t command, int32_t stop,
                                  int32_t speed) {
    journal("ptz %d %d %d %d", channel, command, stop, speed);
    if (injectedFailure(37))
        return false;
    auto s = findSession(loginId);
    if (!s)
        return failWith(MORVIK_ERR_BAD_HANDLE) != 0;
    std::string body;
    putI32(body, channel);
    putI32(body, command);
    putI32(body, stop);
    putI32(body, speed);
    int32_t answer = 0;
    if (!simpleRequest(s, Ptz, body, kRequestWaitMs, &answer))
        return false;
    return answer > 0 || failWith(answer) != 0;
}

MORVIK_API bool MORVIK_ControlDVR(int32_t loginId, int32_t kind, int32_t waitMs) {
    journal("control %d %d", kind, waitMs);
    if (injectedFailure(39))
        return false;
    auto s = findSession(loginId);
    if (!s)
        return failWith(MORVIK_ERR_BAD_HANDLE) != 0;
    std::string body;
    putI32(body, kind);
    int32_t answer = 0;
    // Uses the caller's wait instead of kRequestWaitMs, so a wait of 0 or less does not give the
    // device time to answer.
    if (!simpleRequest(s, Control, body, waitMs, &answer))
        return false;
    return answer > 0 || failWith(answer) != 0;
}

MORVIK_API char *MORVIK_EncryptPassword(char *out, const char *password) {
    if (!out)
        return out;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // A null password is hashed as an empty one.
    const char *p = password ? password : "";
    SHA256(reinterpret_cast<const unsigned char *>(p), std::strlen(p), digest);
    // The first 16 of the 32 digest bytes become two lowercase digits each, so a byte of 0x0a
    // gives "0a". The size of 3 leaves room for the terminator, which the next pass overwrites;
    // the last one lands at out[32], hence the 33 bytes.
    for (int i = 0; i < 16; ++i)
        std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
    out[32] = '\0';
    return out;
}
