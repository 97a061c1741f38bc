// The zlvuzevi stand-in: sessions over the framed protocol of standin_support.h
// with the magic "ZLNT".
//
// Threads: each login owns a reader (answers, pushes to the dispatch queue) and a
// dispatcher (every callback of the login); the logout and the clean-up join them.
// Locks: g.lock (sessions, real plays, callbacks) before a session's lock; no
// callback is called with either held.
#include "platform/standin/standin_support.h"
#include "platform/zlvuzevi/zlvuzevi.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

namespace {

using Clock = std::chrono::steady_clock;

// Taken low byte first the value is 5A 4C 4E 54, the letters Z, L, N, T. It goes into each request
// frame, and readLoop hands it to parseHead, whose refusal of a head ends the session.
constexpr uint32_t kMagic = 0x544E4C5A; // "ZLNT"
using standin::kHeadSize;
// 1 MiB. It bounds the bodies readLoop takes in and the size GetDevConfig may ask for, and 64
// times this value is the largest firmware file StartUpgradeEx opens. Frames going out are not
// measured against it, so an upgrade body can be larger.
constexpr uint32_t kMaxBody = 1u << 20;

// These numbers go out in the frame heads, so changing one changes the protocol. An answer is
// matched to its request by sequence number, not by type. Only pushes are sorted by type, in
// dispatchLoop, where 0 stands for the disconnect and so must stay unused here.
enum Type : uint16_t {
    Login = 1,          // u16 n, user, u16 n, password -> i32 error, device info
    Logout = 2,         // -> i32
    Listen = 3,         // 1296-byte parameter -> i32 1 ok, else an error
    StopListen = 4,     // -> i32
    Digital = 5,        // -> i32 1 ok (else an error), digital-channel record
    RealPlay = 6,       // i32 stream id, i32 channel, i32 play type -> i32 1 ok, else an error
    StopReal = 7,       // i32 stream id -> i32
    QueryState = 8,     // i32 kind, u32 size -> i32 1 ok (else an error), state bytes
    Records = 9,        // 592-byte query, u32 size -> i32 1 ok, i32 count, entries
    Playback = 10,      // i32 stream id, 576-byte record -> i32 1 ok
    PlayCtrl = 11,      // i32 stream, i32 action (0 pause, 1 resume, 2 fast, 3 slow) -> i32 1 ok
    StopPlay = 12,      // i32 stream -> i32
    DownMode = 13,      // i32 mode -> i32 1 ok
    Download = 14,      // i32 stream id, 576-byte record -> i32 1 ok
    StopDown = 15,      // i32 stream -> i32
    Upgrade = 16,       // i32 id, i32 kind, u32 file size -> i32 1 ok
    UpSend = 17,        // i32 id, the file -> i32 1 ok
    UpClose = 18,       // i32 id -> i32
    Ptz = 19,           // i32 channel, command, speed1, speed2, reserved, stop -> i32 1 ok
    Reboot = 20,        // -> i32 1 ok
    Control = 21,       // i32 kind, record -> i32 1 ok
    GetConfig = 22,     // i32 command, i32 channel, u32 size -> i32 1 ok (else an error), the record
    SetConfig = 23,     // i32 command, i32 channel, the record -> i32 1 ok
    UserInfo = 24,      // -> i32 1 ok, the user information record
    UserOp = 25,        // i32 kind, new entry, old entry -> i32 1 ok
    GetNames = 26,      // -> i32 1 ok, the channel-name record
    SetNames = 27,      // the channel-name record -> i32 1 ok
    DigitalState = 28,  // -> i32 1 ok, the digital-channel state record
    SetDigital = 29,    // the digital-channel record -> i32 1 ok
    SearchIpc = 30,     // i32 kind, i32 mode -> i32 1 ok; the results come as pushes
    Message = 100,      // push: the alarm message record
    Frame = 101,        // push: i32 stream, u32 kind, 48-byte parameters, payload (live or playback)
    DownData = 102,     // push: i32 stream, u32 total, bytes of the file
    UpProgress = 103,   // push: i32 id, i32 total, i32 sent
    SearchResult = 104, // push: one search result record
};

// Each calling thread has its own value, so a failure in one thread does not disturb what another
// reads through ZLNET_GetLastError. Success does not reset it: it means something only right after
// a call that returned 0.
thread_local int32_t lastError = 0;

// Returns 0 so that an entry point can store the error and give its failure value in one
// statement. Functions returning bool compare the result with 0 and so get false.
int32_t failWith(int32_t error) {
    lastError = error;
    return 0;
}

constexpr char kControl[] = "VELMORAN_ZLVUZEVI_CONTROL";

std::string controlText(const std::string &key) {
    return standin::controlText(kControl, key);
}

void journal(const char *format, ...) __attribute__((format(printf, 1, 2)));
void journal(const char *format, ...) {
    // A longer line is cut to 511 characters and the closing zero, so a very long host or user
    // name shortens the journal entry and does not overrun the buffer.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    standin::appendJournal(kControl, line);
}

// Lets a test make one call fail. With the key fail.6 set to "7", ZLNET_Logout returns 0 before
// doing anything and the last error is 7. Entry points ask this first, right after journaling the
// call, so a forced failure leaves sessions and streams as they were.
bool injectedFailure(int ordinal) {
    const std::string text = controlText("fail." + std::to_string(ordinal));
    // Only empty text means no failure. Text that is not a number still fails the call, with error
    // 0, because strtol then yields 0.
    if (text.empty())
        return false;
    lastError = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    journal("fail %d %d", ordinal, lastError);
    return true;
}

using standin::getI32;
using standin::putI32;
using standin::recvAll;
using standin::sendAll;

// A fixed text field of a record, up to its first zero.
std::string fieldText(const void *record, size_t at, size_t size) {
    const char *p = static_cast<const char *>(record) + at;
    // The search stays within the field. A field filled to its last byte has no zero, and then all
    // size bytes are the text: a 64-character user name in a 64-byte field comes back whole.
    const void *end = std::memchr(p, 0, size);
    return std::string(p, end ? static_cast<size_t>(static_cast<const char *>(end) - p) : size);
}

// A push waiting for the dispatcher. One left at its default type 0 is what dispatchLoop uses to
// say that the connection has closed.
struct Push {
    uint16_t type = 0;
    std::string body;
};

struct Session;

// A real play, playback, download or upgrade of a login: one handle space.
struct StreamRecord {
    // The kind decides which pushes a stream takes and which stop call may end it. A handle of
    // another kind is refused as a bad handle, for example a download handle given to
    // ZLNET_StopPlayBack.
    enum Kind { Real, Playback, Download, Upgrade };
    std::shared_ptr<Session> session;
    Kind kind = Real;
    ZLNET_RealDataCallBackEx realCallback = nullptr;
    ZLNET_PlayDataCallBack playCallback = nullptr;
    ZLNET_DownloadPosCallBack posCallback = nullptr;
    ZLNET_UpgradeCallBack upgradeCallback = nullptr;
    // Handed back unchanged as the last argument of the stream's callback.
    int64_t user = 0;
    std::shared_ptr<FILE> file; // the download's work file, or the upgrade's firmware
    // Bytes that have arrived so far, counted by dispatchStream under the global lock and reported
    // to posCallback next to the total that the device sent.
    uint32_t downloaded = 0;
};

// One login's connection. Callers write requests on their own threads, the reader files the
// answers and queues the pushes, and the dispatcher runs the callbacks. Because callbacks do not
// run on the reader, a callback may itself make a request and wait for the answer.
struct Session {
    int32_t handle = 0;
    int fd = -1;

    // Keeps the frames of concurrent callers from mixing on the socket. It is separate from lock
    // so that a slow send does not keep the reader from filing answers or the dispatcher from
    // taking pushes.
    std::mutex writeLock;
    uint32_t nextSeq = 1; // guarded by lock

    std::mutex lock; // guards everything below
    // Shared by waiting requests, the dispatcher and waitOutCallback. Each waits for a different
    // condition, so a change must be announced with notify_all; notify_one could wake the wrong
    // waiter and leave the right one asleep.
    std::condition_variable changed;
    std::map<uint32_t, std::unique_ptr<std::string>> replies; // seq -> answer (null: waiting)
    std::deque<Push> pushes;
    // Set once by the reader as it ends. New requests are then refused, waiting ones return, and
    // the dispatcher reports the disconnect. The separate flag ending is set by our own side and
    // stops the dispatcher without such a report.
    bool closed = false;
    bool ending = false;
    bool listening = false;
    ZLNET_MessageCallBack message = nullptr;
    int64_t messageUser = 0;
    // dispatchStream sets this for every kind of stream, not just real plays. It is 0 between
    // callbacks, which matches no stream because handles start at 1.
    int32_t inCallback = 0; // the real play whose callback runs now

    std::thread reader;
    std::thread dispatcher;

    void readLoop();
    void dispatchLoop();
    void dispatchStream(Push &push);
    int32_t request(uint16_t type, const std::string &body, int32_t waitMs, std::string *answer);
    // True on the two threads that endSession joins. Logout and clean-up ask this first, since a
    // thread that joined itself would never return.
    bool onOwnThread() const {
        const auto self = std::this_thread::get_id();
        return self == dispatcher.get_id() || self == reader.get_id();
    }
    // Waits until no callback of this real play runs, unless called from one.
    void waitOutCallback(int32_t realHandle) {
        std::unique_lock<std::mutex> guard(lock);
        // A callback may stop its own stream. Waiting here on the dispatcher would then wait for
        // the very callback that is making the call, so it returns at once and that callback is
        // still running when the stop returns.
        if (std::this_thread::get_id() == dispatcher.get_id())
            return;
        changed.wait(guard, [&] { return inCallback != realHandle; });
    }
};

struct Global {
    std::mutex lock; // guards everything below
    int initCount = 0;
    ZLNET_DisconnectCallBack disconnect = nullptr;
    int64_t disconnectUser = 0;
    ZLNET_SearchIPCCallBack search = nullptr;
    int64_t searchUser = 0;
    // Counted across all logins, because there is a single search callback while each login has
    // its own dispatcher. It rises under the same lock that the callback is read with, so whoever
    // clears the callback also sees the calls already under way.
    int searchRunning = 0; // search callbacks running now
    std::condition_variable searchDone;
    int32_t nextHandle = 1;
    std::map<int32_t, std::shared_ptr<Session>> sessions;
    std::map<int32_t, StreamRecord> streams;

    // The caller must hold lock. Logins and streams draw from the same counter, and it starts at 1
    // because the entry points return 0 for failure.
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

// The returned pointer keeps the session object alive even if another thread logs out meanwhile.
// Its threads may have ended by then, and a request on it then reports ZLNET_ERR_CLOSED.
std::shared_ptr<Session> findSession(int32_t handle) {
    std::lock_guard<std::mutex> lock(g().lock);
    const auto it = g().sessions.find(handle);
    return it == g().sessions.end() ? nullptr : it->second;
}

// Sends one frame and sleeps until the reader files the answer with the same sequence number, the
// connection closes or the wait runs out. Returns 0 with the whole answer body, or the error code;
// it does not touch the last error, which the callers set. Several threads may wait here at once.
int32_t Session::request(uint16_t type, const std::string &body, int32_t waitMs, std::string *answer) {
    uint32_t seq;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (closed)
            return ZLNET_ERR_CLOSED;
        // Sequence number 0 marks pushes, so it is skipped when the counter wraps: after
        // 4294967295 comes 1.
        seq = nextSeq++;
        if (nextSeq == 0)
            nextSeq = 1;
        // The empty slot must be there before the frame goes out. readLoop drops an answer whose
        // number it does not find, and a quick device could answer before this thread gets the
        // lock again.
        replies[seq] = nullptr;
    }
    const std::string frame = standin::frameBytes(kMagic, type, seq, body);
    bool sent;
    {
        std::lock_guard<std::mutex> guard(writeLock);
        sent = sendAll(fd, frame.data(), frame.size());
    }
    std::unique_lock<std::mutex> guard(lock);
    if (!sent) {
        replies.erase(seq);
        return ZLNET_ERR_CLOSED;
    }
    // The time starts once the frame is sent, so the time spent sending a large body does not
    // count. A wait of zero or less only takes an answer that is already there.
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    changed.wait_until(guard, deadline, [&] { return closed || replies[seq] != nullptr; });
    // The slot goes on every path, which is how a late answer is recognised and dropped. An answer
    // that came in before the connection closed is still delivered, because the reply is looked at
    // before closed.
    std::unique_ptr<std::string> reply = std::move(replies[seq]);
    replies.erase(seq);
    if (!reply)
        return closed ? ZLNET_ERR_CLOSED : ZLNET_ERR_TIMEOUT;
    if (answer)
        *answer = std::move(*reply);
    return 0;
}

void Session::readLoop() {
    for (;;) {
        char head[kHeadSize];
        // recvAll fails when the peer closes the connection and also when endSession shuts the
        // socket down, and either way the loop ends.
        if (!recvAll(fd, head, sizeof head))
            break;
        standin::Head h;
        if (!standin::parseHead(head, kMagic, kMaxBody, h))
            break; // not our device, or a length nobody sends: the session ends
        const uint16_t type = h.type;
        const uint32_t seq = h.seq;
        const uint32_t length = h.length;
        std::string body(length, '\0');
        if (length && !recvAll(fd, &body[0], length))
            break;
        std::lock_guard<std::mutex> guard(lock);
        // A number other than 0 belongs to a request of ours; 0 marks a push, which is queued in
        // order of arrival for the dispatcher.
        if (seq != 0) {
            const auto it = replies.find(seq);
            if (it != replies.end()) // a late answer after its wait ended is dropped
                it->second = std::make_unique<std::string>(std::move(body));
        } else {
            pushes.push_back(Push{type, std::move(body)});
        }
        changed.notify_all();
    }
    // Reached on every way out of the loop. Without this flag and the wake-up, pending requests
    // would sleep until their deadlines and the dispatcher would never report the disconnect.
    std::lock_guard<std::mutex> guard(lock);
    closed = true;
    changed.notify_all();
}

// Runs the callbacks of the login one after another in the order the pushes came. Each callback
// pointer is copied under its lock and called with no lock held, so a callback can call back into
// this API. The loop ends only when ending is set, not when the connection closes.
void Session::dispatchLoop() {
    bool reportedClose = false;
    for (;;) {
        Push push;
        {
            std::unique_lock<std::mutex> guard(lock);
            // A closed connection wakes the dispatcher for one report only. After that the reader
            // adds nothing more, and the dispatcher sleeps until endSession sets ending.
            changed.wait(guard, [&] { return ending || !pushes.empty() || (closed && !reportedClose); });
            if (ending)
                return; // what is still queued belongs to a login that is going
            // The queue is checked before the close: with two messages still queued when the
            // connection drops, both are handled first and the disconnect is reported in the third
            // round.
            if (pushes.empty()) {
                reportedClose = true; // the disconnect, after everything that came before it
            } else {
                push = std::move(pushes.front());
                pushes.pop_front();
            }
        }
        // Either the push left at its default above or one with type 0. The callback is global, so
        // the handle tells the application which login has closed.
        if (push.type == 0) {
            ZLNET_DisconnectCallBack cb;
            {
                std::lock_guard<std::mutex> guard(g().lock);
                cb = g().disconnect;
            }
            journal("disconnect %d", handle);
            if (cb)
                cb(handle);
        } else if (push.type == Message) {
            ZLNET_MessageCallBack cb;
            {
                std::lock_guard<std::mutex> guard(lock);
                // Messages that come while the login is not listening are thrown away, not kept
                // for a later ZLNET_F6_ListenAlarm.
                if (!listening)
                    continue;
                cb = message;
            }
            // The record as the device sent it, at least its full size.
            if (push.body.size() < ZLNET_ALARM_MESSAGE_SIZE)
                push.body.resize(ZLNET_ALARM_MESSAGE_SIZE, '\0');
            if (cb)
                cb(handle, push.body.data());
        } else if (push.type == SearchResult) {
            ZLNET_SearchIPCCallBack cb;
            int64_t user;
            {
                std::lock_guard<std::mutex> guard(g().lock);
                cb = g().search;
                user = g().searchUser;
                if (!cb)
                    continue;
                // Counted in the same locked section that read the callback.
                // ZLNET_SetSearchIPCCallBack therefore either clears it first, and this result is
                // dropped, or sees the count and waits.
                ++g().searchRunning;
            }
            if (push.body.size() < ZLNET_IPC_SEARCH_RESULT_SIZE)
                push.body.resize(ZLNET_IPC_SEARCH_RESULT_SIZE, '\0');
            cb(reinterpret_cast<const uint8_t *>(push.body.data()), user);
            // The count drops only after the callback has returned, and the lock is taken again
            // for it because none was held during the call.
            std::lock_guard<std::mutex> guard(g().lock);
            --g().searchRunning;
            g().searchDone.notify_all();
        } else if (push.type == Frame || push.type == DownData || push.type == UpProgress) {
            dispatchStream(push);
        }
    }
}

// Delivers one push to the stream it names. The stream is looked up and marked as being in a
// callback under the global lock, a copy of its record is used with no lock held, and then the
// mark is cleared to release anyone who is stopping the stream.
void Session::dispatchStream(Push &push) {
    // Twelve bytes are three i32 fields, which is what an upgrade progress push needs: id, total
    // and sent, read at offsets 0, 4 and 8.
    if (push.body.size() < 12)
        return; // too short for its stream and first field: dropped, never read past
    const int32_t id = getI32(push.body, 0);
    StreamRecord record;
    {
        std::lock_guard<std::mutex> global(g().lock);
        const auto it = g().streams.find(id);
        // The handle in a push comes from the device, so it must also belong to this session.
        // Otherwise one login's device could feed the stream of another. A stream that was just
        // stopped is no longer found, and its late pushes end here.
        if (it == g().streams.end() || it->second.session.get() != this)
            return;
        StreamRecord &r = it->second;
        // A frame goes to a real play or a playback, file bytes to a download and progress to an
        // upgrade. A push of the wrong type for its stream is dropped without a callback.
        const bool wanted = push.type == Frame
                                ? (r.kind == StreamRecord::Real || r.kind == StreamRecord::Playback)
                            : push.type == DownData ? r.kind == StreamRecord::Download
                                                    : r.kind == StreamRecord::Upgrade;
        if (!wanted)
            return;
        if (push.type == DownData) {
            if (!r.file)
                return; // complete: later bytes are not the file's
            const size_t n = push.body.size() - 8;
            if (n && std::fwrite(push.body.data() + 8, 1, n, r.file.get()) != n)
                journal("download %d write failed", id);
            r.downloaded += static_cast<uint32_t>(n);
            // The total comes with each push. With a total of 1000 and pushes of 600 and 400 file
            // bytes, the first leaves 600 and flushes the file, and the second reaches 1000 and
            // lets go of it.
            if (r.downloaded >= static_cast<uint32_t>(getI32(push.body, 4)))
                r.file.reset(); // closed before the callback hears of the end
            else
                std::fflush(r.file.get());
        }
        // Copied after the download was brought up to date, so that posCallback reports a count
        // that includes this push.
        record = r;
        std::lock_guard<std::mutex> guard(lock);
        // Must be set before the global lock is released. A stop that erases the stream next then
        // finds the mark and waits; if the mark came later, the stop could return while the
        // callback is about to start. The session lock is taken inside the global one, as the lock
        // order asks.
        inCallback = id;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(push.body.data());
    if (push.type == Frame) {
        constexpr size_t paramAt = 8;
        // Stream id and kind take 8 bytes, then come the parameters and the payload. With 48 bytes
        // of parameters the payload starts at 56, so a body of 60 bytes carries 4 bytes of
        // payload.
        constexpr size_t dataAt = paramAt + ZLNET_FRAME_PARAM_SIZE;
        const uint32_t kind = static_cast<uint32_t>(getI32(push.body, 4));
        const uint32_t size =
            push.body.size() >= dataAt ? static_cast<uint32_t>(push.body.size() - dataAt) : 0;
        if (push.body.size() < dataAt) {
            // a frame without its parameters is dropped
        } else if (record.kind == StreamRecord::Real && record.realCallback) {
            record.realCallback(id, kind, bytes + dataAt, size, bytes + paramAt, record.user);
        } else if (record.kind == StreamRecord::Playback && record.playCallback) {
            // The playback callback gets one record and not separate arguments: the frame
            // parameters at the front, the payload's address at offset 72 and its length at 80.
            // The address points into the push, so it holds only until the callback returns.
            uint8_t data[ZLNET_PLAY_DATA_SIZE] = {};
            std::memcpy(data, bytes + paramAt, ZLNET_FRAME_PARAM_SIZE);
            const uint8_t *payload = bytes + dataAt;
            std::memcpy(data + 72, &payload, sizeof payload);
            std::memcpy(data + 80, &size, sizeof size);
            record.playCallback(id, kind, data, 0, record.user);
        }
    } else if (push.type == DownData && record.posCallback) {
        record.posCallback(id, static_cast<uint32_t>(getI32(push.body, 4)), record.downloaded, 0, 0,
                           record.user);
    } else if (push.type == UpProgress && record.upgradeCallback) {
        record.upgradeCallback(handle, id, getI32(push.body, 4), getI32(push.body, 8), record.user);
    }
    // Lets go of the copy's session and file before the mark is cleared, so that a stop that was
    // waiting does not continue while this thread still holds them.
    record = StreamRecord();
    std::lock_guard<std::mutex> guard(lock);
    inCallback = 0;
    changed.notify_all();
}

using standin::connectTo;

// Ends a session's threads and its socket; the caller has taken it out of the maps.
void endSession(const std::shared_ptr<Session> &s) {
    {
        // Setting ending under the lock keeps the wake-up from falling between the dispatcher's
        // check and its sleep. A callback already running is finished, not cut off, and the join
        // below waits for it, so the caller must hold neither lock.
        std::lock_guard<std::mutex> guard(s->lock);
        s->ending = true;
        s->changed.notify_all();
    }
    ::shutdown(s->fd, SHUT_RDWR);
    // The shutdown before this makes a reader blocked in recvAll return. The descriptor is closed
    // only after both joins, so the reader cannot end up reading from an unrelated file that got
    // the same number.
    if (s->reader.joinable())
        s->reader.join();
    // A refused login gets here before its dispatcher was started, so there may be nothing to
    // join.
    if (s->dispatcher.joinable())
        s->dispatcher.join();
    ::close(s->fd);
    s->fd = -1;
}

// The caller holds the global lock. Records keep a pointer to their session, so without this the
// streams of a logged-out login would stay in the map and keep its session alive.
void dropStreams(const Session *s) {
    for (auto it = g().streams.begin(); it != g().streams.end();)
        it = it->second.session.get() == s ? g().streams.erase(it) : std::next(it);
}

constexpr int32_t kRequestWaitMs = 5000; // calls without a wait of their own

// An i32 request; its answer, or failure with the last error set.
bool simpleRequest(const std::shared_ptr<Session> &s, uint16_t type, const std::string &body, int32_t *answer,
                   std::string *reply = nullptr) {
    std::string local;
    // A caller that wants more than the status passes reply and finds the whole body there, status
    // included, so its data starts at offset 4.
    std::string &r = reply ? *reply : local;
    const int32_t rc = s->request(type, body, kRequestWaitMs, &r);
    // request has only returned the code; here it becomes the last error, and the comparison turns
    // failWith's 0 into false.
    if (rc != 0)
        return failWith(rc) != 0;
    if (r.size() < 4)
        return failWith(ZLNET_ERR_BAD_DATA) != 0;
    *answer = getI32(r, 0);
    return true;
}

// A request whose answer is 1 on success and the device's error otherwise.
int32_t okRequest(int32_t loginHandle, uint16_t type, const std::string &body) {
    auto s = findSession(loginHandle);
    if (!s)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    int32_t answer = 0;
    if (!simpleRequest(s, type, body, &answer))
        return 0;
    return answer == 1 ? 1 : failWith(answer != 0 ? answer : ZLNET_ERR_BAD_DATA);
}

} // namespace

ZLNET_API int32_t ZLNET_Init(ZLNET_DisconnectCallBack callback, int64_t user) {
    journal("init");
    if (injectedFailure(1))
        return 0;
    // A later call replaces the callback for all logins. The count only has to be above 0 for a
    // login to be allowed, and one ZLNET_Cleanup sets it back to 0 however often this was called.
    std::lock_guard<std::mutex> lock(g().lock);
    g().disconnect = callback;
    g().disconnectUser = user;
    ++g().initCount;
    return 1;
}

ZLNET_API int32_t ZLNET_Cleanup() {
    journal("cleanup");
    if (injectedFailure(2))
        return 0;
    // Holds the sessions while they are ended outside the lock. The joins must not happen under
    // the global lock, because a dispatcher may need that lock to finish its current push.
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        for (auto &entry : g().sessions) {
            // The check runs over the sessions before anything is cleared, so a refusal leaves the
            // logins, the streams and the callback in place.
            if (entry.second->onOwnThread())
                return failWith(ZLNET_ERR_BUSY); // it would join itself
            sessions.push_back(entry.second);
        }
        // With the maps emptied first, other threads no longer find these handles, and dispatchers
        // still at work find no stream for their pushes.
        g().sessions.clear();
        g().streams.clear();
        g().initCount = 0;
        g().disconnect = nullptr;
    }
    for (auto &s : sessions)
        endSession(s);
    return 1;
}

ZLNET_API int32_t ZLNET_GetLastError() {
    return lastError;
}

ZLNET_API int32_t ZLNET_LoginEx(const void *input, void *output, void *deviceInfo, int32_t waitMs) {
    if (!input || !output || !deviceInfo)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    // The input record holds the host at 24 (256 bytes), the port at 280, the user at 288 and the
    // password at 352 (64 bytes each). The port is copied out with memcpy since the buffer need
    // not be aligned for an int32_t.
    const std::string host = fieldText(input, 24, 256);
    int32_t port;
    std::memcpy(&port, static_cast<const char *>(input) + 280, 4);
    const std::string user = fieldText(input, 288, 64);
    const std::string password = fieldText(input, 352, 64);
    // The password is left out of the journal line.
    journal("login %s %d user=%s wait=%d", host.c_str(), port, user.c_str(), waitMs);
    if (injectedFailure(486))
        return 0;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        if (g().initCount == 0)
            return failWith(ZLNET_ERR_NOT_INIT);
    }
    if (host.empty() || port <= 0 || port > 65535)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    // The control text can move a port: with port.8000 set to "9000", a login to port 8000
    // connects to 9000 on the same host. Only the number the caller gave is checked against the
    // range 1 to 65535.
    const std::string redirect = controlText("port." + std::to_string(port));
    const int32_t target = redirect.empty() ? port : static_cast<int32_t>(std::atoi(redirect.c_str()));
    const int fd = connectTo(host, target, waitMs);
    if (fd < 0)
        return failWith(ZLNET_ERR_CONNECT);
    auto s = std::make_shared<Session>();
    s->fd = fd;
    // The reader has to run before the login request, because request waits for it to file the
    // answer. The lambda holds the session pointer, so the object lives as long as the thread.
    // Pushes that arrive this early wait in the queue.
    s->reader = std::thread([s] { s->readLoop(); });
    std::string body;
    for (const std::string *text : {&user, &password}) {
        // Each text goes out after a 16-bit length, low byte first: "admin" becomes 05 00 and its
        // five letters. Both fields are at most 64 bytes long, so the length always fits.
        body.push_back(static_cast<char>(text->size() & 0xff));
        body.push_back(static_cast<char>((text->size() >> 8) & 0xff));
        body += *text;
    }
    std::string reply;
    int32_t rc = s->request(Login, body, waitMs, &reply);
    // The order of these checks matters: first that there is a status to read, then the device's
    // own error, and only then the size of the record. A refusal of just 4 bytes thus reports its
    // own code and not ZLNET_ERR_BAD_DATA. Here 0 means success, unlike the 1 of most other
    // requests.
    if (rc == 0 && reply.size() < 4)
        rc = ZLNET_ERR_BAD_DATA;
    if (rc == 0 && getI32(reply, 0) != 0)
        rc = getI32(reply, 0);
    if (rc == 0 && reply.size() < 4 + ZLNET_DEVICE_INFO_SIZE)
        rc = ZLNET_ERR_BAD_DATA; // an accepted login without its device record
    // The session is in no map yet and has no dispatcher, so ending it stops the reader and closes
    // the socket without a disconnect callback.
    if (rc != 0) {
        endSession(s);
        return failWith(rc);
    }
    std::memcpy(deviceInfo, reply.data() + 4, ZLNET_DEVICE_INFO_SIZE);
    std::memset(output, 0, ZLNET_LOGIN_OUTPUT_SIZE);
    {
        std::lock_guard<std::mutex> lock(g().lock);
        s->handle = g().newHandle();
    }
    // Handle and thread are set before another call can find the session.
    s->dispatcher = std::thread([s] { s->dispatchLoop(); });
    {
        std::lock_guard<std::mutex> lock(g().lock);
        g().sessions[s->handle] = s;
    }
    journal("login ok %d", s->handle);
    return s->handle;
}

ZLNET_API int32_t ZLNET_Logout(int32_t loginHandle) {
    journal("logout %d", loginHandle);
    if (injectedFailure(6))
        return 0;
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        const auto it = g().sessions.find(loginHandle);
        if (it == g().sessions.end())
            return failWith(ZLNET_ERR_BAD_HANDLE);
        // Refused only on this login's own threads, and before the map is changed, so the login
        // goes on. A callback of one login may log out another.
        if (it->second->onOwnThread())
            return failWith(ZLNET_ERR_BUSY); // it would join itself
        s = it->second;
        // Taken out first, so that a second logout of the same handle is refused as a bad handle
        // and does not join the same threads twice.
        g().sessions.erase(it);
        dropStreams(s.get());
    }
    int32_t answer = 0;
    // Sent on the session pointer, since okRequest would no longer find the handle. The result is
    // not used: the login ends here even when the device does not answer, after at most the
    // 5-second wait for a reply.
    simpleRequest(s, Logout, std::string(), &answer);
    endSession(s);
    return 1;
}

ZLNET_API int32_t ZLNET_SetDevMessCallBack(int32_t loginHandle, ZLNET_MessageCallBack callback,
                                           int64_t user) {
    journal("messagecallback %d", loginHandle);
    if (injectedFailure(447))
        return 0;
    auto s = findSession(loginHandle);
    if (!s)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    // The dispatcher copies the callback under this same lock, so each message sees either the old
    // or the new one. A call that has already begun with the old callback is not waited for.
    std::lock_guard<std::mutex> guard(s->lock);
    s->message = callback;
    s->messageUser = user;
    return 1;
}

ZLNET_API int32_t ZLNET_F6_ListenAlarm(int32_t loginHandle, const void *param) {
    journal("listen %d", loginHandle);
    if (injectedFailure(446))
        return 0;
    if (!param)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    auto s = findSession(loginHandle);
    if (!s)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    {
        // Listening starts before the request goes: a message may come before the answer.
        std::lock_guard<std::mutex> guard(s->lock);
        s->listening = true;
    }
    const int32_t rc = okRequest(loginHandle, Listen,
                                 std::string(static_cast<const char *>(param), ZLNET_LISTEN_PARAM_SIZE));
    // Takes the flag back when the device refused or did not answer, so that its messages are
    // dropped again.
    if (rc == 0) {
        std::lock_guard<std::mutex> guard(s->lock);
        s->listening = false;
    }
    return rc;
}

ZLNET_API int32_t ZLNET_StopListen(int32_t loginHandle) {
    journal("stoplisten %d", loginHandle);
    if (injectedFailure(456))
        return 0;
    auto s = findSession(loginHandle);
    if (!s)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    {
        // Cleared before the request goes, so messages that come while the device is still
        // stopping are dropped. A callback already running is not waited for.
        std::lock_guard<std::mutex> guard(s->lock);
        s->listening = false;
    }
    return okRequest(loginHandle, StopListen, std::string());
}

ZLNET_API int32_t ZLNET_GetDigitalChannelConfig(int32_t loginHandle, void *record) {
    journal("digital %d", loginHandle);
    if (injectedFailure(567))
        return 0;
    auto s = findSession(loginHandle);
    if (!s || !record)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    int32_t answer = 0;
    std::string reply;
    if (!simpleRequest(s, Digital, std::string(), &answer, &reply))
        return 0;
    if (answer != 1)
        return failWith(answer != 0 ? answer : ZLNET_ERR_BAD_DATA);
    // A reply longer than needed is accepted and its first record used, while recordRequest
    // insists on the exact length.
    if (reply.size() < 4 + ZLNET_DIGITAL_CHANNELS_SIZE)
        return failWith(ZLNET_ERR_BAD_DATA);
    std::memcpy(record, reply.data() + 4, ZLNET_DIGITAL_CHANNELS_SIZE);
    return 1;
}

ZLNET_API int32_t ZLNET_RealPlayEx(int32_t loginHandle, int32_t channel, int32_t, int32_t playType) {
    journal("realplay %d %d %d", loginHandle, channel, playType);
    if (injectedFailure(88))
        return 0;
    auto s = findSession(loginHandle);
    if (!s || channel < 0 || (playType != 2 && playType != 3))
        return failWith(ZLNET_ERR_BAD_HANDLE);
    int32_t handle;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        // The stream is filed before the request is sent, because the device may send frames
        // before its answer and dispatchStream drops frames of an unknown handle. The record is a
        // real play by default and has no callback until ZLNET_SetRealDataCallBackEx gives it one.
        handle = g().newHandle();
        StreamRecord record;
        record.session = s;
        g().streams[handle] = record;
    }
    std::string body;
    putI32(body, handle);
    putI32(body, channel);
    putI32(body, playType);
    if (okRequest(loginHandle, RealPlay, body) != 0)
        return handle;
    // The handle was never given to the caller, so it is simply removed. The same happens when a
    // logout came in between, as okRequest looks the login up again and fails.
    const int32_t error = lastError;
    std::lock_guard<std::mutex> lock(g().lock);
    g().streams.erase(handle);
    return failWith(error);
}

ZLNET_API int32_t ZLNET_SetRealDataCallBackEx(int32_t realHandle, ZLNET_RealDataCallBackEx callback,
                                              int64_t user, uint32_t flags) {
    journal("realcallback %d %s %u", realHandle, callback ? "set" : "none", flags);
    if (injectedFailure(81))
        return 0;
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        const auto it = g().streams.find(realHandle);
        if (it == g().streams.end() || it->second.kind != StreamRecord::Real)
            return failWith(ZLNET_ERR_BAD_HANDLE);
        // Callback and user value change together under the lock that dispatchStream copies them
        // with, so a callback is not called with the other one's user value.
        it->second.realCallback = callback;
        it->second.user = user;
        s = it->second.session;
    }
    // Done after the global lock is released, as the running callback may need that lock to
    // finish. When called from a callback of the same login it does not wait.
    if (!callback) // the old callback is not running any more when this returns
        s->waitOutCallback(realHandle);
    return 1;
}

namespace {

// Takes a stream of the kind out of the map and waits out its callback (unless
// called from one); the device hears of the stop with type.
int32_t endStream(int32_t handle, StreamRecord::Kind kind, uint16_t type) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        const auto it = g().streams.find(handle);
        if (it == g().streams.end() || it->second.kind != kind)
            return failWith(ZLNET_ERR_BAD_HANDLE);
        s = it->second.session;
        // Erasing comes first, so that no new callback can start; then the running one is waited
        // out; only then is the device told. In the other order a frame could start a callback
        // after the wait had ended.
        g().streams.erase(it);
    }
    s->waitOutCallback(handle);
    std::string body;
    putI32(body, handle);
    int32_t answer = 0;
    simpleRequest(s, type, body, &answer); // gone on our side whatever the device says
    return 1;
}

// The session of a stream of the kind, or null with the last error set.
std::shared_ptr<Session> streamSession(int32_t handle, StreamRecord::Kind kind) {
    std::lock_guard<std::mutex> lock(g().lock);
    const auto it = g().streams.find(handle);
    if (it == g().streams.end() || it->second.kind != kind) {
        failWith(ZLNET_ERR_BAD_HANDLE);
        return nullptr;
    }
    return it->second.session;
}

// Files a new stream of a login; the request then tells the device. On a refusal
// the stream goes again and 0 is returned with the device's error.
int32_t openStream(const std::shared_ptr<Session> &s, StreamRecord record, uint16_t type,
                   const std::string &tail) {
    int32_t handle;
    record.session = s;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        handle = g().newHandle();
        // Filed before the request, so that pushes sent ahead of the answer already find their
        // stream. The device is told our handle as the first field and uses it in all pushes for
        // this stream.
        g().streams[handle] = std::move(record);
    }
    std::string body;
    putI32(body, handle);
    body += tail;
    if (okRequest(s->handle, type, body) != 0)
        return handle;
    // Kept from the failed request and set again with the return, so the caller sees the device's
    // error together with 0.
    const int32_t error = lastError;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        g().streams.erase(handle);
    }
    return failWith(error);
}

std::string bytesOf(const void *p, size_t n) {
    return std::string(static_cast<const char *>(p), n);
}

} // namespace

ZLNET_API int32_t ZLNET_StopRealPlay(int32_t realHandle) {
    journal("stopreal %d", realHandle);
    if (injectedFailure(89))
        return 0;
    return endStream(realHandle, StreamRecord::Real, StopReal);
}

ZLNET_API int32_t ZLNET_QueryDevState(int32_t loginHandle, int32_t kind, void *buffer, int32_t size,
                                      int32_t *returned, int32_t waitMs) {
    journal("devstate %d %d %d wait=%d", loginHandle, kind, size, waitMs);
    if (injectedFailure(83))
        return 0;
    auto s = findSession(loginHandle);
    if (!s || !buffer || size < 0)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    std::string body;
    putI32(body, kind);
    putI32(body, size);
    std::string reply;
    const int32_t rc = s->request(QueryState, body, waitMs, &reply);
    if (rc != 0)
        return failWith(rc);
    if (reply.size() < 4)
        return failWith(ZLNET_ERR_BAD_DATA);
    if (getI32(reply, 0) != 1)
        return failWith(getI32(reply, 0) != 0 ? getI32(reply, 0) : ZLNET_ERR_BAD_DATA);
    // Copies what fits in both: with a reply of 44 bytes and a buffer of 100, n is 40, returned
    // becomes 40 and the last 60 bytes of the buffer stay as they were.
    const size_t n = std::min(reply.size() - 4, static_cast<size_t>(size));
    std::memcpy(buffer, reply.data() + 4, n);
    if (returned)
        *returned = static_cast<int32_t>(n);
    return 1;
}

ZLNET_API int32_t ZLNET_QueryRecordFile(int32_t loginHandle, const void *query, void *results, int32_t size,
                                        int32_t *count, int32_t waitMs) {
    journal("records %d %d wait=%d", loginHandle, size, waitMs);
    if (injectedFailure(459))
        return 0;
    auto s = findSession(loginHandle);
    if (!s || !query || !results || size < 0)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    std::string body = bytesOf(query, ZLNET_RECORD_QUERY_SIZE);
    putI32(body, size);
    std::string reply;
    const int32_t rc = s->request(Records, body, waitMs, &reply);
    if (rc != 0)
        return failWith(rc);
    // A refusal may hold only its 4-byte status, so that is looked at before the reply is called
    // malformed. A 4-byte reply with 7 gives error 7; one with status 1 lacks its count and gives
    // ZLNET_ERR_BAD_DATA.
    if (reply.size() < 8)
        return failWith(reply.size() >= 4 && getI32(reply, 0) != 1 && getI32(reply, 0) != 0
                            ? getI32(reply, 0)
                            : ZLNET_ERR_BAD_DATA);
    if (getI32(reply, 0) != 1)
        return failWith(getI32(reply, 0) != 0 ? getI32(reply, 0) : ZLNET_ERR_BAD_DATA);
    // The entries follow the status and the count, so they start at offset 8. At most size bytes
    // reach the caller's buffer.
    const size_t n = std::min(reply.size() - 8, static_cast<size_t>(size));
    std::memcpy(results, reply.data() + 8, n);
    if (count)
        *count = getI32(reply, 4);
    return 1;
}

ZLNET_API int32_t ZLNET_PlayBackByTimeEx(int32_t loginHandle, ZLNET_TimeRecord time, int64_t, int64_t,
                                         ZLNET_PlayDataCallBack callback, int64_t user) {
    const void *record = time.bytes;
    journal("playback %d", loginHandle);
    if (injectedFailure(460))
        return 0;
    auto s = findSession(loginHandle);
    if (!s || !record)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    StreamRecord r;
    r.kind = StreamRecord::Playback;
    r.playCallback = callback;
    r.user = user;
    return openStream(s, r, Playback, bytesOf(record, ZLNET_PLAYBACK_RECORD_SIZE));
}

namespace {

// The four playback controls differ only in ordinal, action number and journal name. The stream
// handle leads to its login here, and a handle that is not a playback fails with
// ZLNET_ERR_BAD_HANDLE.
int32_t playControl(int32_t playback, int ordinal, int32_t action, const char *name) {
    journal("%s %d", name, playback);
    if (injectedFailure(ordinal))
        return 0;
    auto s = streamSession(playback, StreamRecord::Playback);
    if (!s)
        return 0;
    std::string body;
    putI32(body, playback);
    putI32(body, action);
    return okRequest(s->handle, PlayCtrl, body);
}

} // namespace

ZLNET_API int32_t ZLNET_PausePlayBack(int32_t playback, int32_t pause) {
    // The protocol's numbers run against the parameter: a pause other than 0 sends action 0, and
    // pause 0 sends action 1, which resumes.
    return playControl(playback, 24, pause ? 0 : 1, pause ? "pause" : "resume");
}

ZLNET_API int32_t ZLNET_FastPlayBack(int32_t playback) {
    return playControl(playback, 27, 2, "fast");
}

ZLNET_API int32_t ZLNET_SlowPlayBack(int32_t playback) {
    return playControl(playback, 28, 3, "slow");
}

ZLNET_API int32_t ZLNET_StopPlayBack(int32_t playback) {
    journal("stopplayback %d", playback);
    if (injectedFailure(26))
        return 0;
    return endStream(playback, StreamRecord::Playback, StopPlay);
}

ZLNET_API int32_t ZLNET_SetDownloadMode(int32_t loginHandle, int32_t mode) {
    journal("downloadmode %d %d", loginHandle, mode);
    if (injectedFailure(169))
        return 0;
    std::string body;
    putI32(body, mode);
    return okRequest(loginHandle, DownMode, body);
}

ZLNET_API int32_t ZLNET_DownloadByTimeEx(int32_t loginHandle, ZLNET_TimeRecord time,
                                         ZLNET_DownloadPosCallBack callback, int64_t user) {
    const void *record = time.bytes;
    journal("download %d", loginHandle);
    if (injectedFailure(562))
        return 0;
    auto s = findSession(loginHandle);
    if (!s || !record)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    const char *path = static_cast<const char *>(record) + ZLNET_DOWNLOAD_PATH_AT;
    // The path is used as a C string straight from the record, so it must end within its field and
    // must not be empty. Checking this before fopen keeps it from reading beyond the field.
    if (!std::memchr(path, 0, ZLNET_DOWNLOAD_PATH_SIZE) || !*path)
        return failWith(ZLNET_ERR_BAD_HANDLE); // no terminated work path
    StreamRecord r;
    r.kind = StreamRecord::Download;
    r.posCallback = callback;
    r.user = user;
    // The work file is created, or emptied if it exists, before the device is asked, so that the
    // first bytes have somewhere to go. The shared_ptr runs its deleter for a null pointer too,
    // hence the test inside it: fclose must not be given null after a failed fopen.
    r.file.reset(std::fopen(path, "wb"), [](FILE *f) {
        if (f)
            std::fclose(f);
    });
    if (!r.file || !r.file.get())
        return failWith(ZLNET_ERR_BAD_HANDLE);
    return openStream(s, r, Download, bytesOf(record, ZLNET_PLAYBACK_RECORD_SIZE));
}

ZLNET_API int32_t ZLNET_StopDownload(int32_t download) {
    journal("stopdownload %d", download);
    if (injectedFailure(33))
        return 0;
    return endStream(download, StreamRecord::Download, StopDown);
}

ZLNET_API int32_t ZLNET_StartUpgradeEx(int32_t loginHandle, int32_t kind, const char *filePath,
                                       ZLNET_UpgradeCallBack callback, int64_t user) {
    journal("upgrade %d %d", loginHandle, kind);
    if (injectedFailure(121))
        return 0;
    auto s = findSession(loginHandle);
    if (!s || !filePath)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    StreamRecord r;
    r.kind = StreamRecord::Upgrade;
    r.upgradeCallback = callback;
    r.user = user;
    r.file.reset(std::fopen(filePath, "rb"), [](FILE *f) {
        if (f)
            std::fclose(f);
    });
    if (!r.file.get())
        return failWith(ZLNET_ERR_BAD_HANDLE);
    // The size is found by seeking to the end. ftell returns -1 on failure, which the check below
    // refuses along with anything over 64 times 1 MiB, that is 67108864 bytes. Within that limit
    // the size fits the i32 it is sent as.
    std::fseek(r.file.get(), 0, SEEK_END);
    const long size = std::ftell(r.file.get());
    std::rewind(r.file.get());
    if (size < 0 || size > static_cast<long>(kMaxBody) * 64)
        return failWith(ZLNET_ERR_BAD_DATA);
    std::string tail;
    putI32(tail, kind);
    putI32(tail, static_cast<int32_t>(size));
    // This only announces the upgrade and its size. The file stays open in the stream record until
    // ZLNET_SendUpgrade reads it and ZLNET_CloseUpgrade takes the stream away.
    return openStream(s, r, Upgrade, tail);
}

ZLNET_API int32_t ZLNET_SendUpgrade(int32_t upgrade) {
    journal("sendupgrade %d", upgrade);
    if (injectedFailure(49))
        return 0;
    std::shared_ptr<Session> s;
    std::shared_ptr<FILE> file;
    {
        std::lock_guard<std::mutex> lock(g().lock);
        const auto it = g().streams.find(upgrade);
        if (it == g().streams.end() || it->second.kind != StreamRecord::Upgrade || !it->second.file)
            return failWith(ZLNET_ERR_BAD_HANDLE);
        s = it->second.session;
        // The copied pointer keeps the file open while it is read here without the lock, even if
        // another thread closes the upgrade meanwhile.
        file = it->second.file;
    }
    std::string body;
    putI32(body, upgrade);
    char chunk[65536];
    // Starting from the beginning lets the same upgrade be sent again. The whole file goes into
    // one frame: 130000 bytes are read as 65536 and 64464, and the next read returns 0 and ends
    // the loop.
    std::rewind(file.get());
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
        body.append(chunk, n);
    return okRequest(s->handle, UpSend, body);
}

ZLNET_API int32_t ZLNET_CloseUpgrade(int32_t upgrade) {
    journal("closeupgrade %d", upgrade);
    if (injectedFailure(50))
        return 0;
    return endStream(upgrade, StreamRecord::Upgrade, UpClose);
}

ZLNET_API int32_t ZLNET_PTZControl(int32_t loginHandle, int32_t channel, int32_t command, int32_t speed1,
                                   uint8_t speed2, int32_t reserved, int32_t stop) {
    journal("ptz %d %d %d %d %u %d", loginHandle, channel, command, speed1, speed2, stop);
    if (injectedFailure(41))
        return 0;
    std::string body;
    // Six i32 fields, 24 bytes, in the order the device reads them. speed2 comes in as a single
    // byte and is widened, so it arrives as 0 to 255.
    for (int32_t v : {channel, command, speed1, static_cast<int32_t>(speed2), reserved, stop})
        putI32(body, v);
    return okRequest(loginHandle, Ptz, body);
}

ZLNET_API int32_t ZLNET_RebootDev(int32_t loginHandle) {
    journal("reboot %d", loginHandle);
    if (injectedFailure(79))
        return 0;
    return okRequest(loginHandle, Reboot, std::string());
}

ZLNET_API int32_t ZLNET_ControlDevice(int32_t loginHandle, int32_t kind, const void *record, int32_t waitMs) {
    journal("control %d %d wait=%d", loginHandle, kind, waitMs);
    if (injectedFailure(102))
        return 0;
    // The record has no length of its own, so its size follows from the kind. A kind not listed
    // here gets 0 and is refused before a request is made, as there would be no telling how much
    // to read from the caller.
    size_t size = kind == ZLNET_CTRL_DISK ? 12 : kind == ZLNET_CTRL_RESTOREDEFAULT ? 4 : 0;
    if (!record || size == 0)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    std::string body;
    putI32(body, kind);
    body += bytesOf(record, size);
    return okRequest(loginHandle, Control, body);
}

namespace {

// A request whose answer is i32 1 and then exactly size bytes, copied to out.
int32_t recordRequest(int32_t loginHandle, uint16_t type, const std::string &body, void *out, uint32_t size,
                      int32_t waitMs) {
    auto s = findSession(loginHandle);
    if (!s || !out)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    std::string reply;
    const int32_t rc = s->request(type, body, waitMs, &reply);
    if (rc != 0)
        return failWith(rc);
    if (reply.size() < 4)
        return failWith(ZLNET_ERR_BAD_DATA);
    // The status is checked before the length, so a refusal of 4 bytes reports the device's own
    // error and is not taken for a record of the wrong size.
    if (getI32(reply, 0) != 1)
        return failWith(getI32(reply, 0) != 0 ? getI32(reply, 0) : ZLNET_ERR_BAD_DATA);
    // For a record of 100 bytes only a reply of 104 will do; shorter and longer ones are both
    // refused. The caller's buffer is written after all the checks, so a failure leaves it
    // untouched.
    if (reply.size() != 4 + static_cast<size_t>(size))
        return failWith(ZLNET_ERR_BAD_DATA); // not the record asked for
    std::memcpy(out, reply.data() + 4, size);
    return 1;
}

} // namespace

ZLNET_API int32_t ZLNET_GetDevConfig(int32_t loginHandle, int32_t command, int32_t channel, void *buffer,
                                     uint32_t size, uint32_t *returned, int32_t waitMs) {
    journal("getconfig %d %d %d %u wait=%d", loginHandle, command, channel, size, waitMs);
    if (injectedFailure(72))
        return 0;
    // Checked before the size is cast to the signed field of the request, where a very large value
    // would turn negative.
    if (size > kMaxBody)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    std::string body;
    putI32(body, command);
    putI32(body, channel);
    putI32(body, static_cast<int32_t>(size));
    if (recordRequest(loginHandle, GetConfig, body, buffer, size, waitMs) == 0)
        return 0;
    // This can be the size asked for, because recordRequest accepts no other length.
    if (returned)
        *returned = size;
    return 1;
}

ZLNET_API int32_t ZLNET_SetDevConfig(int32_t loginHandle, int32_t command, int32_t channel,
                                     const void *buffer, uint32_t size, int32_t waitMs) {
    journal("setconfig %d %d %d %u wait=%d", loginHandle, command, channel, size, waitMs);
    if (injectedFailure(73))
        return 0;
    if (!buffer)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    std::string body;
    putI32(body, command);
    putI32(body, channel);
    body += bytesOf(buffer, size);
    return okRequest(loginHandle, SetConfig, body);
}

ZLNET_API int32_t ZLNET_QueryUserInfoEx(int32_t loginHandle, void *record, int32_t waitMs) {
    journal("userinfo %d wait=%d", loginHandle, waitMs);
    if (injectedFailure(124))
        return 0;
    return recordRequest(loginHandle, UserInfo, std::string(), record, ZLNET_USER_INFO_SIZE, waitMs);
}

ZLNET_API int32_t ZLNET_OperateUserInfoEx(int32_t loginHandle, int32_t kind, const void *newEntry,
                                          const void *oldEntry, int32_t waitMs) {
    journal("userop %d %d wait=%d", loginHandle, kind, waitMs); // never the entries: they hold passwords
    if (injectedFailure(125))
        return 0;
    // Both entries are needed whatever the kind is, since the request has a place for each: the
    // kind, then the new entry, then the old one.
    if (!newEntry || !oldEntry)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    std::string body;
    putI32(body, kind);
    body += bytesOf(newEntry, ZLNET_USER_ENTRY_SIZE);
    body += bytesOf(oldEntry, ZLNET_USER_ENTRY_SIZE);
    return okRequest(loginHandle, UserOp, body);
}

ZLNET_API int32_t ZLNET_QueryChannelName(int32_t loginHandle, void *record) {
    journal("getnames %d", loginHandle);
    if (injectedFailure(325))
        return 0;
    return recordRequest(loginHandle, GetNames, std::string(), record, ZLNET_CHANNEL_NAMES_SIZE,
                         kRequestWaitMs);
}

ZLNET_API int32_t ZLNET_SetupChannelName(int32_t loginHandle, const void *record) {
    journal("setnames %d", loginHandle);
    if (injectedFailure(413))
        return 0;
    if (!record)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    return okRequest(loginHandle, SetNames, bytesOf(record, ZLNET_CHANNEL_NAMES_SIZE));
}

ZLNET_API int32_t ZLNET_QueryDigitalChannelState(int32_t loginHandle, void *record) {
    journal("digitalstate %d", loginHandle);
    if (injectedFailure(485))
        return 0;
    return recordRequest(loginHandle, DigitalState, std::string(), record, ZLNET_DIGITAL_STATE_SIZE,
                         kRequestWaitMs);
}

ZLNET_API int32_t ZLNET_SetDigitalChannelConfig(int32_t loginHandle, const void *record) {
    journal("setdigital %d", loginHandle);
    if (injectedFailure(566))
        return 0;
    if (!record)
        return failWith(ZLNET_ERR_BAD_HANDLE);
    return okRequest(loginHandle, SetDigital, bytesOf(record, ZLNET_DIGITAL_CHANNELS_SIZE));
}

ZLNET_API int32_t ZLNET_SetSearchIPCCallBack(ZLNET_SearchIPCCallBack callback, int64_t user) {
    journal("searchcallback %s", callback ? "set" : "none");
    if (injectedFailure(390))
        return 0;
    std::unique_lock<std::mutex> lock(g().lock);
    // There is one search callback for all logins, and the results of any login's search go to it.
    g().search = callback;
    g().searchUser = user;
    if (!callback) {
        // Clearing the callback waits until running search callbacks have returned, so the caller
        // may then free what they use. Called from a callback, that wait could be for itself, so
        // it is skipped on the thread of any login in the map. The wait releases the global lock,
        // which the dispatchers need to lower the count.
        bool fromCallback = false;
        for (auto &entry : g().sessions)
            fromCallback = fromCallback || entry.second->onOwnThread();
        if (!fromCallback)
            g().searchDone.wait(lock, [] { return g().searchRunning == 0; });
    }
    return 1;
}

ZLNET_API int32_t ZLNET_StartSearchIPC(int32_t loginHandle, int32_t kind, int32_t mode) {
    journal("searchipc %d %d %d", loginHandle, kind, mode);
    if (injectedFailure(389))
        return 0;
    std::string body;
    putI32(body, kind);
    putI32(body, mode);
    // A return of 1 means only that the device took the search on. The results come later as
    // pushes on this login's dispatcher and are dropped if no search callback is set by then.
    return okRequest(loginHandle, SearchIpc, body);
}
