// Every stop, unregister, logout and clean-up export called from inside every kind of
// callback, and a clean-up from an event callback while another thread's clean-up
// waits for that callback, through the exports against the fake devices. Each row runs in a child
// process of its own, so that a row that hangs the library is killed at its bound and
// the others still run. A row passes when the call returns (done, or refused with
// -10002), a second session on another device is still served, everything tears down,
// the library starts again, and its last clean-up leaves none of its threads behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "OptrinetAPI.h"
#include "core/util/settings.h"
#include "process_threads.h"
#include "py_peer.h"
#include "streams/playback.h"
#include "streams/subscriptions.h"
#include "wait_until.h"

extern char **environ;

namespace {

using namespace optrinettest;

constexpr const char *kCaseVariable = "OPTRINET_REENTRY_CASE";

// Sanitizer builds run several times slower and larger: longer bounds, fewer rows at once.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kSlower = 4;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr int kSlower = 4;
#else
constexpr int kSlower = 1;
#endif
#else
constexpr int kSlower = 1;
#endif

enum Kind {
    kRaw,
    kFrame,
    kPlate,
    kFacePicture,
    kFaceCompare,
    kFaceMonitor,
    kList,
    kDownload,
    kDisconnect,
    kMessage,
    kUpgradeSent,    // the upgrade's sender reports a piece sent
    kUpgradeRefused, // the same, while the device's refusal of the piece waits for its turn
    kUpload,
    kNextFileRefused,    // a download by time's next file, refused by the device: told from its move's thread
    kNextFileUnopenable, // the same, its local file cannot be made
    kPlayback,
    kTalk
};
enum Call { kStop, kUnregister, kLogout, kCleanup, kCleanupBesideAnother };

const char *const kKindNames[] = {"live raw",
                                  "live frame",
                                  "plate",
                                  "face picture",
                                  "face compare",
                                  "face monitor",
                                  "face list",
                                  "download",
                                  "disconnect",
                                  "alarm message",
                                  "upgrade progress",
                                  "upgrade progress beside a refusal",
                                  "upload",
                                  "download's refused next file",
                                  "download's unopenable next file",
                                  "playback",
                                  "talk"};
const char *const kCallNames[] = {"stop", "unregister", "logout", "clean-up", "clean-up while another runs"};

struct Row {
    Kind kind;
    Call call;
};

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (int k = kRaw; k <= kTalk; ++k)
        for (int c = kStop; c <= kCleanup; ++c) {
            // A disconnect has nothing to stop or unregister; a download, an upgrade,
            // an upload, a playback and a talk no callback to unregister apart from
            // themselves.
            const bool none = (k == kDisconnect && c <= kUnregister) ||
                              ((k == kDownload || k >= kUpgradeSent) && c == kUnregister);
            if (!none)
                rows.push_back(Row{Kind(k), Call(c)});
        }
    // The callbacks of the event thread, an upgrade's sender, an upload's worker and a
    // download's move, which a clean-up on another thread waits for.
    for (Kind k : {kDisconnect, kMessage, kUpgradeSent, kUpload, kNextFileRefused})
        rows.push_back(Row{k, kCleanupBesideAnother});
    return rows;
}

// One row's state, shared by its callback and the case.
struct Reentry {
    Kind kind;
    Call call;
    std::atomic<OptrinetHandle> device{0}; // set before the callbacks can come, read by them
    std::atomic<OptrinetHandle> handle{0};
    void *callback = nullptr;
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> result{-1};
    std::atomic<int> error{0};
    std::atomic<int> late{0};                 // callbacks after a stop that was done
    std::string file;                         // the upgrade's
    std::string directory;                    // a download by time's
    PyPeer *peer = nullptr;                   // the row's device
    std::atomic<OptrinetHandle> bystander{0}; // the other session
    // The other clean-up of kCleanupBesideAnother.
    std::thread other;
    std::atomic<int> otherResult{-1};
    std::atomic<long> otherThread{0};
    std::atomic<bool> otherWaited{false};
};

int32_t Stop(Reentry &r) {
    switch (r.kind) {
    case kRaw:
    case kFrame:
        return Optrinet_StopRealPlay(r.handle);
    case kPlate:
        return Optrinet_StopReceiveCarLicensePlateImageFile(r.handle);
    case kFacePicture:
        return Optrinet_StopReceiveFaceImageFile(r.handle);
    case kFaceCompare:
        return Optrinet_StopReceiveFaceCompareResult(r.handle);
    case kFaceMonitor:
        return Optrinet_StopReceiveFaceMonitor(r.handle);
    case kList:
        return Optrinet_StopSendBlackAndWhiteList(r.handle);
    case kDownload:
    case kNextFileRefused:
    case kNextFileUnopenable:
        return Optrinet_StopGetFile(r.handle);
    case kPlayback:
        return Optrinet_StopPlayBack(r.handle);
    case kTalk:
        return Optrinet_StopVoiceCom(r.handle);
    case kMessage:
        return Optrinet_CloseAlarmChan(r.device);
    case kUpgradeSent:
    case kUpgradeRefused:
        return Optrinet_CloseUpgradeHandle(r.handle);
    case kUpload:
        return Optrinet_StopUploadData(r.device, 0);
    case kDisconnect:
        break;
    }
    return 0;
}

int32_t Unregister(Reentry &r) {
    auto sub = reinterpret_cast<OptrinetSubscriptionCallback>(r.callback);
    switch (r.kind) {
    case kRaw:
        return Optrinet_DelRealDataCallBack(r.handle, reinterpret_cast<OptrinetRealDataCallback>(r.callback),
                                            &r);
    case kFrame:
        return Optrinet_DelRealDataCallBack_V2(r.handle,
                                               reinterpret_cast<OptrinetRealDataCallbackV2>(r.callback), &r);
    case kPlate:
        return Optrinet_DeleteCarLicensePlateImageDataCallBack(r.handle, sub, &r);
    case kFacePicture:
        return Optrinet_DeleteFaceImageDataCallBack(r.handle, sub, &r);
    case kFaceCompare:
        return Optrinet_DeleteFaceCompareResultCallBack(r.handle, sub, &r);
    case kFaceMonitor:
        return Optrinet_DeleteFaceMonitorCallBack(r.handle, sub, &r);
    case kList:
        return Optrinet_DeleteBlackAndWhiteListCallBack(r.handle, sub, &r);
    case kDownload:
    case kMessage:
        return Optrinet_SetDVRMessCallBack(nullptr, nullptr);
    case kDisconnect:
    case kUpgradeSent:
    case kUpgradeRefused:
    case kUpload:
    case kNextFileRefused:
    case kNextFileUnopenable:
    case kPlayback:
    case kTalk:
        break;
    }
    return 0;
}

// True when the thread is blocked in a futex (a lock or a join).
bool BlockedInFutex(long thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return (in >> number) && number == SYS_futex;
}

// Another thread's clean-up, which takes the life lock first and then waits for the
// event thread, that is for this callback; the one from the callback comes once the
// other waits.
int32_t CleanupBesideAnother(Reentry &r) {
    r.other = std::thread([&r] {
        r.otherThread = long(syscall(SYS_gettid));
        r.otherResult = Optrinet_Cleanup();
    });
    for (int i = 0; i < 600 * kSlower && !r.otherWaited; ++i) {
        const long thread = r.otherThread.load();
        if (thread != 0 && BlockedInFutex(thread))
            r.otherWaited = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Optrinet_Cleanup();
}

void Enter(void *user) {
    auto &r = *static_cast<Reentry *>(user);
    if (r.stopped.load()) {
        ++r.late;
        return;
    }
    if (r.entered.exchange(true))
        return;
    int32_t result = 0;
    switch (r.call) {
    case kStop:
        result = Stop(r);
        break;
    case kUnregister:
        result = Unregister(r);
        break;
    case kLogout:
        result = Optrinet_Logout(r.device);
        break;
    case kCleanup:
        result = Optrinet_Cleanup();
        break;
    case kCleanupBesideAnother:
        result = CleanupBesideAnother(r);
        break;
    }
    r.error = result ? 0 : Optrinet_GetLastError();
    r.result = result;
    if (result && r.call == kStop)
        r.stopped = true;
    r.returned = true;
}

int32_t OnRaw(int64_t, int32_t, unsigned char *, int32_t, void *user) {
    return Enter(user), 0;
}
int32_t OnFrame(int64_t, const void *, void *user) {
    return Enter(user), 0;
}
int32_t OnSubscription(int64_t, char *, int32_t, void *user) {
    return Enter(user), 0;
}
int32_t OnFaceImage(int64_t, char *, int32_t, char *, char *, void *user) {
    return Enter(user), 0;
}
int32_t OnList(int64_t, char *, int32_t, char *, void *user) {
    return Enter(user), 0;
}
void OnPosition(int64_t, int32_t, int32_t, void *) {}
// A download by time carries a 32-bit user value: its row is the process's one.
Reentry *g_row = nullptr;
// Below the end (-1) and the full disk (-2): the code of a next file that failed, told
// from the move's thread.
void OnNextFilePosition(int64_t, int32_t, int32_t position, void *) {
    if (position < -2)
        Enter(g_row);
}
int32_t OnNextFileBytes(int64_t, int32_t, unsigned char *, int32_t, void *) {
    return 1;
}
int32_t OnTalk(int64_t, char *, int32_t, int32_t, void *user) {
    return Enter(user), 0;
}
void OnDisconnect(int64_t, char *, int32_t, void *user) {
    Enter(user);
}
int32_t OnMessage(int64_t, char *, int32_t, void *user) {
    return Enter(user), 0;
}
void OnUpload(int64_t, int32_t, char *, int32_t, void *user) {
    Enter(user);
}

template <typename F> bool WaitUntil(F f, int ms) {
    return testsupport::wait_until(f, std::chrono::milliseconds(ms));
}

// True when the other session's request is not answered in time: the deal thread,
// which would deliver the answer, waits.
bool DealThreadWaits(Reentry &r) {
    char buffer[16] = {};
    uint32_t returned = 0;
    return Optrinet_GetDevConfig(r.bystander, 7, 0, buffer, sizeof buffer, &returned, 300 * kSlower) != 1;
}

void OnUpgrade(int64_t, int64_t upgrade, int32_t, int32_t, void *user) {
    auto &r = *static_cast<Reentry *>(user);
    r.handle = upgrade; // the first report may come before the start has returned
    if (r.kind == kUpgradeRefused && !r.entered && !r.stopped) {
        // The sender's report of its first piece, which the device refuses: the call
        // comes once the refusal's report waits on the deal thread for this one to end.
        WaitUntil([&] { return r.peer->Cmd("upgraded").compare(0, 4, "OK 1") == 0; }, 3000 * kSlower);
        for (int i = 0; i < 10 && !DealThreadWaits(r); ++i) {
        }
    }
    Enter(user);
}

template <typename F> void *Fn(F f) {
    return reinterpret_cast<void *>(f);
}

bool Prepare(PyPeer &device) {
    return device.ok() && device.Cmd("key " + std::string(OptrinetSettings().ScramblerKey())) == "OK" &&
           device.Cmd("password " + Hex("pw")) == "OK";
}

OptrinetHandle LogIn(PyPeer &device) {
    int32_t error = 0;
    return Optrinet_Login("127.0.0.1", device.port(), "admin", "pw", nullptr, &error, 0);
}

// One frame the frame parser cuts: its 28-byte head and four bytes.
std::string ParsedFrame() {
    std::string f(28, '\0');
    const uint32_t magic = 0x3146564F, length = 4; // "OVF1"
    std::memcpy(&f[0], &magic, 4);
    f[4] = 1; // video
    f[6] = 2; // H.264
    const uint16_t year = 2026;
    std::memcpy(&f[8], &year, 2);
    f[10] = 1, f[11] = 2, f[15] = 25;
    std::memcpy(&f[24], &length, 4);
    return f + std::string("\x00\x00\x00\x01", 4);
}

std::string WriteFile(const std::string &name, const std::string &bytes) {
    const std::string path = "/tmp/optrinet_reentry_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The device's record file that downloads and playbacks by name ask for.
OptrinetFileRecord OneFile() {
    OptrinetFileRecord record{};
    record.sizeKb = 100;
    std::strcpy(record.fileName, "/idea0/2026-01-01/001/00.00.00-00.01.00[R][@1][0].h264");
    record.begin = SDK_SYSTEM_TIME{2026, 1, 1, 0, 0, 0, 0, 0};
    record.end = SDK_SYSTEM_TIME{2026, 1, 1, 0, 0, 1, 0, 0};
    return record;
}

// Starts the row's stream on the session with its callback; "" or what failed.
std::string Start(Reentry &r) {
    switch (r.kind) {
    case kRaw:
    case kFrame: {
        const int32_t info[4] = {0, 0, 0, 0};
        r.handle = Optrinet_RealPlay(r.device, info);
        if (r.handle <= 0)
            return "live play";
        if (r.kind == kRaw) {
            r.callback = Fn(&OnRaw);
            return Optrinet_SetRealDataCallBack(r.handle, &OnRaw, &r) ? "" : "raw callback";
        }
        r.callback = Fn(&OnFrame);
        return Optrinet_SetRealDataCallBack_V2(r.handle, &OnFrame, &r) ? "" : "frame callback";
    }
    case kPlate:
        r.handle = Optrinet_StartReceiveCarLicensePlateImageFile(r.device, 0);
        r.callback = Fn(&OnSubscription);
        return r.handle > 0 && Optrinet_SetCarLicensePlateImageDataCallBack(r.handle, &OnSubscription, &r)
                   ? ""
                   : "plates";
    case kFacePicture:
        r.handle = Optrinet_StartReceiveFaceImageFile(r.device, 1);
        r.callback = Fn(&OnFaceImage);
        return r.handle > 0 &&
                       Optrinet_SetFaceImageDataCallBack(
                           r.handle, reinterpret_cast<OptrinetSubscriptionCallback>(Fn(&OnFaceImage)), &r)
                   ? ""
                   : "face pictures";
    case kFaceCompare:
        r.handle = Optrinet_StartReceiveFaceCompareResult(r.device, 2);
        r.callback = Fn(&OnSubscription);
        return r.handle > 0 && Optrinet_SetFaceCompareResultCallBack(r.handle, &OnSubscription, &r)
                   ? ""
                   : "face compare";
    case kFaceMonitor: {
        FaceMonitorStartInfo info{};
        info.StreamId = 1;
        info.CaptureEn = 1;
        r.handle = Optrinet_StartReceiveFaceMonitor(r.device, 3, &info);
        r.callback = Fn(&OnSubscription);
        return r.handle > 0 && Optrinet_SetFaceMonitorCallBack(r.handle, &OnSubscription, &r)
                   ? ""
                   : "face monitor";
    }
    case kList:
        r.handle = Optrinet_StartSendBlackAndWhiteList(r.device, 1);
        r.callback = Fn(&OnList);
        return r.handle > 0 && Optrinet_SetBlackAndWhiteListCallBack(
                                   r.handle, reinterpret_cast<OptrinetSubscriptionCallback>(Fn(&OnList)), &r)
                   ? ""
                   : "face list";
    case kDownload: {
        const OptrinetFileRecord record = OneFile();
        r.callback = Fn(&OnRaw);
        r.handle = Optrinet_GetFileByName(r.device, &record, nullptr, &OnPosition, &r, r.callback);
        return r.handle > 0 ? "" : "download";
    }
    case kNextFileRefused:
    case kNextFileUnopenable: {
        // Three files of channel 1; the first is answered, the row's trigger ends it.
        if (r.peer->Cmd("files 1 3 2") != "OK")
            return "files";
        FindFileCondition range{};
        range.channel = 1;
        const int32_t begin[6] = {2026, 1, 1, 0, 0, 0}, end[6] = {2026, 1, 1, 0, 2, 30};
        std::memcpy(range.begin, begin, sizeof begin);
        std::memcpy(range.end, end, sizeof end);
        std::string directory;
        if (r.kind == kNextFileUnopenable) {
            // The second file's local name is taken by a directory.
            directory = "/tmp/optrinet_reentry_" + std::to_string(getpid()) + "_files";
            r.directory = directory;
            std::filesystem::create_directories(directory + "/02_20260101_000100.h264");
        }
        g_row = &r;
        r.callback = Fn(&OnNextFileBytes);
        r.handle = Optrinet_GetFileByTime(r.device, &range, directory.empty() ? nullptr : directory.c_str(),
                                          0, &OnNextFilePosition, 0, r.callback);
        return r.handle > 0 ? "" : "download by time";
    }
    case kPlayback: {
        const OptrinetFileRecord record = OneFile();
        r.callback = Fn(&OnFrame);
        r.handle = Optrinet_PlayBackByName_V2(r.device, &record, &OnPosition,
                                              reinterpret_cast<OptrinetDataCallback>(r.callback), &r);
        return r.handle > 0 ? "" : "playback";
    }
    case kTalk:
        r.callback = Fn(&OnTalk);
        r.handle = Optrinet_StartVoiceCom_MR(r.device, &OnTalk, &r);
        return r.handle > 0 ? "" : "talk";
    case kMessage:
        r.callback = Fn(&OnMessage);
        return Optrinet_SetDVRMessCallBack(&OnMessage, &r) && Optrinet_SetupAlarmChan(r.device) ? ""
                                                                                                : "alarms";
    case kUpgradeSent:
    case kUpgradeRefused: {
        // Two pieces: the sender reports the first one and waits for its answer.
        r.file = WriteFile("firmware.bin", std::string(40000, 'f'));
        r.callback = Fn(&OnUpgrade);
        r.handle = Optrinet_Upgrade(r.device, r.file.c_str(), 0, &OnUpgrade, &r, nullptr);
        return r.handle > 0 ? "" : "upgrade";
    }
    case kUpload:
        r.callback = Fn(&OnUpload);
        return Optrinet_StartUploadData(r.device, 0, &OnUpload, &r) ? "" : "upload";
    case kDisconnect:
        return "";
    }
    return "kind";
}

// Makes the device deliver to the row's callback; "" or what failed.
std::string Trigger(Reentry &r, PyPeer &device) {
    std::string answer;
    switch (r.kind) {
    case kRaw:
    case kFrame:
        answer = device.Cmd("push 1413 1412 0 0 0 " + Hex(ParsedFrame()) + " raw");
        break;
    case kPlate:
        answer = device.Cmd("push 2200 2204 0 0 0 " + Hex("plate") + " raw");
        break;
    case kFacePicture:
        answer = device.Cmd("facepic 1 - 256");
        break;
    case kFaceCompare: {
        const std::string capture = WriteFile("capture.jpg", std::string(300, 'c'));
        const std::string library = WriteFile("library.jpg", std::string(200, 'l'));
        answer = device.Cmd("facecompare 2 " + capture + " " + library + " 1000 " + Hex(R"({"Age":33})"));
        std::remove(capture.c_str());
        std::remove(library.c_str());
        break;
    }
    case kFaceMonitor:
        answer = device.Cmd("facemonitor 3 0,0,1000,3000,0,0,500 1200");
        break;
    case kList:
        answer = device.Cmd(
            "push 2104 2123 1 0 0 " +
            Hex(R"({"FileName":"a.jpg","Name":"OPFaceWbList","Ret":100,"SessionID":"0x00000012"})"));
        break;
    case kDownload:
        answer = device.Cmd("push 1424 1426 0 0 0 " + Hex(std::string(64, 'd')) + " raw");
        break;
    case kNextFileRefused:
    case kNextFileUnopenable:
        // The first file ends; the device refuses the next one.
        if (r.kind == kNextFileRefused && device.Cmd("playret 103") != "OK")
            return "playret";
        answer = device.Cmd("push 1424 1426 1 1 0 - raw");
        break;
    case kPlayback:
        answer = device.Cmd("push 1424 1422 0 0 0 " + Hex(ParsedFrame()) + " raw");
        break;
    case kTalk:
        answer = device.Cmd("push 1434 1433 0 0 0 " + Hex("heard"));
        break;
    case kDisconnect:
        answer = device.Cmd("drop");
        break;
    case kUpgradeSent:
    case kUpgradeRefused:
        return ""; // the upgrade reports of itself
    case kUpload:
        answer = device.Cmd("push main 1614 0 0 0 " + Hex("uploaded") + " raw");
        break;
    case kMessage: {
        testsupport::wait_until([&] { return device.Cmd("count 1500") != "OK 0"; }, std::chrono::seconds(3));
        answer = device.Cmd("push main 1504 0 0 0 " +
                            Hex(R"({"AlarmInfo":{"Channel":2,"Event":"VideoMotion","Status":"Start"},)"
                                R"("Name":"AlarmInfo","SessionID":"0x00000012"})"));
        break;
    }
    }
    return answer.compare(0, 2, "OK") == 0 ? "" : "device: " + answer;
}

// A configuration get on the other session: served only while the deal thread runs.
bool Served(PyPeer &device, OptrinetHandle session) {
    const std::string record = "0123456789abcdef";
    if (device.Cmd("binary 7 " + Hex(record)) != "OK")
        return false;
    char buffer[16] = {};
    uint32_t returned = 0;
    return Optrinet_GetDevConfig(session, 7, 0, buffer, sizeof buffer, &returned, 2000) == 1 &&
           std::string(buffer, sizeof buffer) == record;
}

// The row in this process; "" when it passed.
std::string RunRow(Kind kind, Call call) {
    OptrinetSettings().Reset();
    OptrinetSettings().liveStartWaitMs = 1000;
    OptrinetSettings().liveStopWaitMs = 300;
    OptrinetSettings().subscriptionStartWaitMs = 800;
    OptrinetSettings().subscriptionStopWaitMs = 300;
    OptrinetSettings().openWaitMs = 1000;
    OptrinetSettings().playbackByNameWaitMs = 1000;
    OptrinetSettings().playbackStartWaitMs = 300;
    OptrinetSettings().playbackStopWaitMs = 300;
    Reentry r;
    r.kind = kind;
    r.call = call;
    // The other session shares the device, unless the row drops the device's connections.
    PyPeer own{{}, "optrinet_device.py"};
    std::unique_ptr<PyPeer> second;
    if (kind == kDisconnect)
        second.reset(new PyPeer({}, "optrinet_device.py"));
    PyPeer &other = second ? *second : own;
    if (!Prepare(own) || !Prepare(other))
        return "fake devices";
    if (kind == kUpgradeRefused &&
        (own.Cmd("upgrade 100 512 515") != "OK" || own.Cmd("binary 7 " + Hex("0123456789abcdef")) != "OK"))
        return "fake device's upgrade";
    r.peer = &own;
    // What a first start leaves for the process (the sanitizers' own threads) is in the
    // count before.
    if (Optrinet_Init(nullptr, nullptr, 0) != 1 || Optrinet_Cleanup() != 1)
        return "first start";
    const size_t threadsBefore = ThreadCount();
    if (Optrinet_Init(kind == kDisconnect ? &OnDisconnect : nullptr, &r, 0) != 1)
        return "init";
    // The row's session last: the device pushes on its newest main connection.
    OptrinetHandle bystander = LogIn(other);
    r.device = LogIn(own);
    if (!r.device || !bystander)
        return "logins";
    r.bystander = bystander;
    std::string failed = Start(r);
    if (failed.empty())
        failed = Trigger(r, own);
    if (!failed.empty())
        return "start: " + failed;
    if (!WaitUntil([&] { return r.entered.load(); }, 3000 * kSlower))
        return "no callback came";
    if (!WaitUntil([&] { return r.returned.load(); }, 3000 * kSlower)) {
        // The library is stuck: nothing could be torn down.
        std::fprintf(stderr, "the call from the callback did not return\n");
        std::fflush(nullptr);
        _exit(3);
    }
    std::ostringstream why;
    if (r.result == 0 && r.error != -10002)
        why << "refused with " << r.error << ", not -10002; ";
    if (call == kCleanupBesideAnother) {
        // The other clean-up ends once the callback has returned.
        r.other.join();
        if (!r.otherWaited)
            why << "the other clean-up never waited; ";
        if (r.otherResult != 1)
            why << "the other clean-up returned " << r.otherResult.load() << "; ";
    }
    const bool cleaned = (call == kCleanup && r.result == 1) || call == kCleanupBesideAnother;
    if (!cleaned && !Served(other, bystander))
        why << "the other session is not served; ";
    if (call == kStop && r.result == 1) {
        Trigger(r, own);
        // A window for a callback after the stop: what is checked is that none comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (r.late.load())
            why << r.late.load() << " callbacks after the stop; ";
    }
    if (!cleaned) {
        if (!(call == kLogout && r.result == 1))
            Optrinet_Logout(r.device);
        Optrinet_Logout(bystander);
        if (Optrinet_Cleanup() != 1)
            why << "the clean-up failed; ";
    }
    // The library starts again and serves.
    if (Optrinet_Init(nullptr, nullptr, 0) != 1) {
        why << "the next init failed; ";
    } else {
        bystander = LogIn(other);
        if (!bystander || !Served(other, bystander))
            why << "not served after the next init; ";
        Optrinet_Logout(bystander);
        Optrinet_Cleanup();
    }
    if (ThreadCountSettled(threadsBefore, 200 * kSlower) != threadsBefore)
        why << "threads left after the last clean-up:\n" << ThreadNames();
    if (!r.file.empty())
        std::remove(r.file.c_str());
    if (!r.directory.empty())
        std::filesystem::remove_all(r.directory);
    return why.str();
}

// In a child: runs its row before any test and ends the process with the outcome.
class RowInChild : public ::testing::Environment {
public:
    void SetUp() override {
        const char *row = std::getenv(kCaseVariable);
        if (!row)
            return;
        int kind = 0, call = 0;
        if (std::sscanf(row, "%d,%d", &kind, &call) != 2)
            std::exit(2);
        const std::string why = RunRow(Kind(kind), Call(call));
        std::fprintf(stderr, "%s\n", why.empty() ? "passed" : why.c_str());
        std::fflush(nullptr);
        std::exit(why.empty() ? 0 : 1);
    }
};

const auto *const g_rowInChild = ::testing::AddGlobalTestEnvironment(new RowInChild);

struct Child {
    Row row{kRaw, kStop};
    pid_t pid = -1;
    std::string output;
    std::chrono::steady_clock::time_point started;
    int status = -1;
    bool killed = false;
};

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Spawn(Child &c) {
    c.output = "/tmp/optrinet_reentry_" + std::to_string(getpid()) + "_" + std::to_string(int(c.row.kind)) +
               "_" + std::to_string(int(c.row.call)) + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, c.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, kCaseVariable, std::strlen(kCaseVariable)) != 0)
            env.emplace_back(*e);
    env.push_back(std::string(kCaseVariable) + "=" + std::to_string(int(c.row.kind)) + "," +
                  std::to_string(int(c.row.call)));
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=CallbackReentry.*";
    char *argv[] = {&exe[0], &filter[0], nullptr};
    c.started = std::chrono::steady_clock::now();
    const int rc = posix_spawn(&c.pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
}

TEST(CallbackReentry, EveryStopUnregisterLogoutAndCleanupFromEveryCallbackReturns) {
    const size_t atOnce = kSlower > 1 ? 4 : 8;             // the rows mostly wait for their device
    const auto bound = std::chrono::seconds(30 * kSlower); // a row takes about a second
    std::vector<Child> rows;
    for (const Row &row : Rows()) {
        rows.emplace_back();
        rows.back().row = row;
    }
    size_t next = 0, running = 0, finished = 0;
    while (finished < rows.size()) {
        while (running < atOnce && next < rows.size()) {
            ASSERT_TRUE(Spawn(rows[next]));
            ++next;
            ++running;
        }
        for (Child &c : rows) {
            if (c.pid <= 0 || c.status != -1)
                continue;
            int status = 0;
            const pid_t done = waitpid(c.pid, &status, WNOHANG);
            if (done == c.pid) {
                c.status = status;
                --running;
                ++finished;
            } else if (std::chrono::steady_clock::now() - c.started > bound && !c.killed) {
                kill(c.pid, SIGKILL);
                c.killed = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (Child &c : rows) {
        const std::string name =
            std::string(kKindNames[c.row.kind]) + " callback calls " + kCallNames[c.row.call];
        const std::string out = ReadAll(c.output);
        std::remove(c.output.c_str());
        if (c.killed)
            ADD_FAILURE() << name << ": hung, killed after its bound\n" << out;
        else if (!WIFEXITED(c.status) || WEXITSTATUS(c.status) != 0)
            ADD_FAILURE() << name << ": "
                          << (WIFEXITED(c.status) ? "exit " + std::to_string(WEXITSTATUS(c.status))
                                                  : "signal " + std::to_string(WTERMSIG(c.status)))
                          << "\n"
                          << out;
    }
}

} // namespace
