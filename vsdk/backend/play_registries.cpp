// The shared front halves of live play, archive play, export and firmware
// upgrade, and the process-wide registries of archive plays and exports.
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

#include "vsdk/api/result_guard.h"
#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/backend/callback_scope.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

using vsdk::CallbackKind;
using vsdk::CallbackScope;
using vsdk::ResultGuard;
using vsdk::toHexString;
using vsdk::vsdkLog;

namespace {

// The map owns its records, keyed by handle. A record is moved out under the lock and then stopped
// or destroyed by whoever took it, after the lock is released.
template <class Record> struct Registry {
    std::shared_mutex lock; // guards map
    std::unordered_map<uint64_t, std::unique_ptr<Record>> map;
};

// Built at first use and shared by all backends, so whoever looks a handle up here must still
// check which backend owns the record.
Registry<VSDK_ArchivePlayInfoInternal> &archiveRegistry() {
    static Registry<VSDK_ArchivePlayInfoInternal> registry;
    return registry;
}

Registry<VSDK_ExportInfoInternal> &exportRegistry() {
    static Registry<VSDK_ExportInfoInternal> registry;
    return registry;
}

// The handle is the record's address, so it stays valid only while the record lives and must be
// looked up in a registry before it is turned back into a pointer.
template <class Record> uint64_t handleOf(const Record *record) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record));
}

// Takes out the record of a handle (when owner is set, only if that backend owns it), or null.
template <class Record>
std::unique_ptr<Record> takeByHandle(std::shared_mutex &lock,
                                     std::unordered_map<uint64_t, std::unique_ptr<Record>> &map,
                                     uint64_t handle, const BaseSdkInterface *owner) {
    // Takes the lock itself, so the caller must not already hold it, shared or exclusive.
    std::unique_lock<std::shared_mutex> guard(lock);
    const auto it = map.find(handle);
    // A record of another backend is treated exactly like an unknown handle and stays in the map.
    if (it == map.end() || (owner && it->second->backend != owner))
        return nullptr;
    // Ownership leaves the map before the erase, so the record survives it and a second stop of
    // the same handle finds nothing.
    std::unique_ptr<Record> record = std::move(it->second);
    map.erase(it);
    return record;
}

// Takes out the first record owned by backend, or null.
template <class Record>
std::unique_ptr<Record> takeOneOwnedBy(std::shared_mutex &lock,
                                       std::unordered_map<uint64_t, std::unique_ptr<Record>> &map,
                                       const BaseSdkInterface *backend) {
    // Hands out one record per call, so the caller can stop it with the lock released. The search
    // starts afresh each time because the map may have changed in between; callers loop until
    // null.
    std::unique_lock<std::shared_mutex> guard(lock);
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->second->backend == backend) {
            std::unique_ptr<Record> record = std::move(it->second);
            map.erase(it);
            return record;
        }
    }
    return nullptr;
}

std::string directoryPrefix(const std::string &directory) {
    // An empty directory stays empty, which keeps the file name relative; adding a slash would
    // point it at the root. "rec" becomes "rec/", while "rec/" is left as it is.
    if (directory.empty() || directory.back() == '/' || directory.back() == '\\')
        return directory;
    return directory + "/";
}

// Marks a live stop that waits for the frame callbacks in progress: an export
// called from one of them must not wait for the lock the stop holds.
class StopWaiting {
public:
    // A count and not a flag, since several stops may wait at once and the first to finish must
    // not clear the mark of the others.
    explicit StopWaiting(std::atomic<int> &count) : count_(count) { ++count_; }
    ~StopWaiting() { --count_; }
    StopWaiting(const StopWaiting &) = delete;
    StopWaiting &operator=(const StopWaiting &) = delete;

private:
    std::atomic<int> &count_;
};

} // namespace

VSDK_ExportInfoInternal::VSDK_ExportInfoInternal(BaseSdkInterface *owner, const VSDK_ExportInfo &info)
    : VSDK_ExportInfo(info), backend(owner) {
    // Replaces whatever handle came in with the caller's record. A backend may still change it
    // during the start; addArchiveVideoExportInfo files the record under the value it finds
    // afterwards.
    exportHandle = handleOf(this);
}

// Hands out the registry's own lock, so code that holds it keeps records from being taken out of
// the archive map.
std::shared_mutex &BaseSdkInterface::archivePlayLock() {
    return archiveRegistry().lock;
}
std::shared_mutex &BaseSdkInterface::exportLock() {
    return exportRegistry().lock;
}

// One lock for the upgrades of all backends. firmwareStopUpgrade takes it exclusively before it
// lets a record go.
std::shared_mutex &BaseSdkInterface::firmwareLock() {
    static std::shared_mutex lock;
    return lock;
}

// Takes no lock: the caller holds livePlayLock_ around the call, and the pointer is good only
// while nothing can take the record out.
VSDK_LivePlayInfoInternal *BaseSdkInterface::findLivePlayInfo(uint64_t handle) {
    const auto it = livePlayMap.find(handle);
    return it == livePlayMap.end() ? nullptr : it->second.get();
}

// Expects archivePlayLock held by the caller. The registry spans all backends, so the record found
// may belong to another one; archiveVideoPlayControl checks that itself.
VSDK_ArchivePlayInfoInternal *BaseSdkInterface::findArchivePlayInfo(uint64_t handle) {
    auto &map = archiveRegistry().map;
    const auto it = map.find(handle);
    return it == map.end() ? nullptr : it->second.get();
}

// Expects exportLock held by the caller, and like the archive lookup it does not check the owner.
VSDK_ExportInfoInternal *BaseSdkInterface::findExportInfo(uint64_t handle) {
    auto &map = exportRegistry().map;
    const auto it = map.find(handle);
    return it == map.end() ? nullptr : it->second.get();
}

// ------------------------------------------------------------------ live play

bool BaseSdkInterface::liveVideoPlay(VSDK_LivePlayInfo *info, VSDK_Result *result) {
    ResultGuard guard(result);
    if (!info) {
        guard.local().code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    // The record exists before the start because its address is the handle the backend passes on
    // to its library.
    auto record = std::make_unique<VSDK_LivePlayInfoInternal>();
    // Copies only the public part; the backend's fields keep their initial values.
    static_cast<VSDK_LivePlayInfo &>(*record) = *info;
    record->playHandle = handleOf(record.get());
    record->backend = this;
    // Runs without livePlayLock_, so frame delivery that needs the lock is not held up by a slow
    // start.
    if (!doLiveVideoPlay(record.get(), guard.ptr()))
        return false; // the record goes with the failed start
    const uint64_t handle = record->playHandle;
    info->playHandle = handle;
    vsdkLog("BaseSdkInterface::liveVideoPlay() playInfo->playHandle: " + toHexString(handle));
    // The record is filed only after a successful start, so the map never holds a play the backend
    // refused.
    std::unique_lock<std::shared_mutex> lock(livePlayLock_);
    livePlayMap.emplace(handle, std::move(record));
    return true;
}

bool BaseSdkInterface::liveVideoStop(uint64_t handle, VSDK_Result *result) {
    ResultGuard guard(result);
    if (CallbackScope::inside(CallbackKind::liveFrame, this)) {
        // The delivery holds the live-play lock (or runs on the runner the stop
        // joins): the stop would wait for itself. The play goes on.
        vsdkLog("BaseSdkInterface::liveVideoStop() refused inside a live frame callback of the session: " +
                toHexString(handle));
        guard.local().code = VSDK_ERR_LIVE_CLOSE;
        return false;
    }
    // Raised before the lock is asked for, because that is where the stop may block behind frame
    // callbacks. It is declared before the record and so outlives it: the count drops only after
    // the record is destroyed.
    StopWaiting waiting(liveStopsWaiting_);
    std::unique_ptr<VSDK_LivePlayInfoInternal> record =
        takeByHandle(livePlayLock_, livePlayMap, handle, nullptr);
    if (!record) {
        vsdkLog("BaseSdkInterface::liveVideoStop() invalid playHandle: " + toHexString(handle));
        guard.local().code = VSDK_ERR_INVALID_HANDLE;
        return false;
    }
    // The record is already out of the map, so it goes when this returns, whether or not the
    // backend's stop succeeded.
    return doLiveVideoStop(record.get(), guard.ptr());
}

void BaseSdkInterface::stopAllLivePlays() {
    StopWaiting waiting(liveStopsWaiting_);
    // Takes one record per round and drops the lock before stopping it, so a delivery that needs
    // the lock can finish while the backend waits for it. Looking at the map again each round also
    // catches a play filed meanwhile.
    for (;;) {
        std::unique_ptr<VSDK_LivePlayInfoInternal> record;
        {
            std::unique_lock<std::shared_mutex> lock(livePlayLock_);
            if (livePlayMap.empty())
                return;
            auto it = livePlayMap.begin();
            record = std::move(it->second);
            livePlayMap.erase(it);
        }
        doLiveVideoStop(record.get(), nullptr);
    }
}

// ------------------------------------------------------------------ archive play

bool BaseSdkInterface::archiveVideoPlay(VSDK_ArchivePlayInfo *info, VSDK_Result *result) {
    ResultGuard guard(result);
    if (!info) {
        guard.local().code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    auto record = std::make_unique<VSDK_ArchivePlayInfoInternal>();
    static_cast<VSDK_ArchivePlayInfo &>(*record) = *info;
    // The pacer was built with this record's address too, so the record must never move; only the
    // unique_ptr that owns it changes hands.
    record->playHandle = handleOf(record.get());
    record->backend = this;
    if (!doArchiveVideoPlay(record.get(), guard.ptr()))
        return false; // the record goes with the failed start
    const uint64_t handle = record->playHandle;
    info->playHandle = handle;
    vsdkLog("BaseSdkInterface::archiveVideoPlay() playInfo->playHandle: " + toHexString(handle));
    Registry<VSDK_ArchivePlayInfoInternal> &registry = archiveRegistry();
    std::unique_lock<std::shared_mutex> lock(registry.lock);
    registry.map.emplace(handle, std::move(record));
    return true;
}

bool BaseSdkInterface::archiveVideoStop(uint64_t handle, VSDK_Result *result) {
    ResultGuard guard(result);
    Registry<VSDK_ArchivePlayInfoInternal> &registry = archiveRegistry();
    // Only the play whose own callback is running on this thread is refused. A callback of one
    // play may still stop another, whose pacer thread is a different one.
    const VSDK_ArchivePlayInfoInternal *inCallback = ArchiveFramePacer::recordInCallback();
    if (inCallback && inCallback->playHandle == handle && inCallback->backend == this) {
        // Its pacer's thread would have to join itself; the play goes on.
        vsdkLog("BaseSdkInterface::archiveVideoStop() refused inside the play's own frame callback: " +
                toHexString(handle));
        guard.local().code = VSDK_ERR_ARCHIVE_STOP;
        return false;
    }
    // Here the owner is checked, since the map is shared: a handle of another backend is answered
    // as invalid and its play goes on.
    std::unique_ptr<VSDK_ArchivePlayInfoInternal> record =
        takeByHandle(registry.lock, registry.map, handle, this);
    if (!record) {
        vsdkLog("BaseSdkInterface::archiveVideoStop() invalid playHandle: " + toHexString(handle));
        guard.local().code = VSDK_ERR_INVALID_HANDLE;
        return false;
    }
    const bool ok = doArchiveVideoStop(record.get(), guard.ptr());
    record->pacer.clear(); // the timer is stopped before the record goes, whatever the backend did
    return ok;
}

bool BaseSdkInterface::archiveVideoPlayControl(uint64_t handle, int *command, VSDK_Result *result) {
    ResultGuard guard(result);
    VSDK_ArchivePlayInfoInternal *record = nullptr;
    {
        // The lock covers only the lookup. It is released before the device is asked to do
        // anything, so a slow command does not block the registry for other plays.
        std::shared_lock<std::shared_mutex> lock(archivePlayLock());
        record = findArchivePlayInfo(handle);
        if (record && record->backend != this)
            record = nullptr;
    }
    // Safe to use without the registry lock: stops run under the integrator's
    // lock, as this call does.
    if (!record) {
        vsdkLog("BaseSdkInterface::archiveVideoPlayControl() invalid playHandle: " + toHexString(handle));
        guard.local().code = VSDK_ERR_INVALID_HANDLE;
        return false;
    }
    if (!command) {
        guard.local().code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    const int cmd = *command;
    // The speed steps are refused while the pacer is paused. Pause (1) and resume (2) skip this
    // check and may be repeated.
    if (cmd == 3 || cmd == 4) {
        std::lock_guard<std::mutex> lock(record->lock);
        if (record->pacer.isPaused()) {
            guard.local().code = VSDK_ERR_BAD_ARGUMENT;
            return false;
        }
    }
    // Command 1 pauses, 2 resumes, 3 goes one speed step slower and 4 one step faster.
    switch (cmd) {
    case 1: {
        {
            // The record's lock is held only to set the flag and is dropped before the device
            // call, so the data callback can go on stamping frames while the device answers.
            std::lock_guard<std::mutex> lock(record->lock);
            record->pacer.setPaused();
        }
        // The device is asked only if it is not paused already, so a repeated pause succeeds
        // without a second request, and one that failed is tried again.
        if (!record->devicePaused)
            record->devicePaused = archiveVideoPause(record, guard.ptr());
        return record->devicePaused;
    }
    case 2: {
        {
            std::lock_guard<std::mutex> lock(record->lock);
            record->pacer.clearPaused();
        }
        // The device was never paused, so letting the pacer run again is all the resume needs.
        if (!record->devicePaused)
            return true;
        if (archiveVideoResume(record, guard.ptr())) {
            record->devicePaused = false;
            return true;
        }
        // When the device refuses to resume, the play is started again on the same record, so the
        // client's handle stays valid. If that fails too, devicePaused stays true and the next
        // resume tries both ways again.
        const bool restarted = doArchiveVideoPlay(record, guard.ptr());
        record->devicePaused = !restarted;
        return restarted;
    }
    case 3:
    case 4: {
        const bool faster = cmd == 4;
        {
            std::lock_guard<std::mutex> lock(record->lock);
            // The step stays within -4 to 4. At 4 a faster command returns false and leaves step,
            // schedule and device alone; a slower one takes it to 3.
            if (record->speedStep == (faster ? 4 : -4))
                return false;
            record->speedStep += faster ? 1 : -1;
            // The step and the schedule's end change under one hold of the lock, so a data
            // callback never stamps a frame with the new speed on the old schedule.
            record->scheduleEnd = record->pacer.reschedule();
        }
        // The device is told after the lock is released, and its answer is ignored: the pacer has
        // already taken the new speed, so the command counts as done either way.
        if (faster)
            archiveVideoSpeedUp(record, nullptr);
        else
            archiveVideoSlowDown(record, nullptr);
        return true;
    }
    default:
        guard.local().code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
}

void BaseSdkInterface::releaseLeftRecords() {
    Registry<VSDK_ArchivePlayInfoInternal> &archive = archiveRegistry();
    // Unlike stopAllArchivePlays, this does not call the backend's stop. It only halts each pacer
    // and destroys the record.
    while (auto record = takeOneOwnedBy(archive.lock, archive.map, this))
        record->pacer.clear();
    Registry<VSDK_ExportInfoInternal> &exports = exportRegistry();
    // The empty body is enough: each record is destroyed at the end of its round, outside the
    // registry lock, and gives its file names back as it goes.
    while (auto record = takeOneOwnedBy(exports.lock, exports.map, this)) {
    }
}

void BaseSdkInterface::stopAllArchivePlays() {
    Registry<VSDK_ArchivePlayInfoInternal> &registry = archiveRegistry();
    // The stop runs with the registry lock released, and the pacer is cleared after it, in the
    // same order as in archiveVideoStop.
    while (auto record = takeOneOwnedBy(registry.lock, registry.map, this)) {
        doArchiveVideoStop(record.get(), nullptr);
        record->pacer.clear();
    }
}

ArchiveFramePacer *BaseSdkInterface::getFramePacer(VSDK_ArchivePlayInfoInternal *record) {
    return record ? &record->pacer : nullptr;
}

int32_t BaseSdkInterface::getSpeedStep(VSDK_ArchivePlayInfoInternal *record) {
    if (!record)
        return 0;
    // The step can change during play control, so it is read under the record's lock. Code that
    // already holds the lock must read the field directly, because the mutex is not recursive.
    std::lock_guard<std::mutex> lock(record->lock);
    return record->speedStep;
}

VSDK_DateTime BaseSdkInterface::currentArchivePosition(VSDK_ArchivePlayInfoInternal *record) {
    if (!record)
        return VSDK_DateTime();
    const VSDK_DateTime last = record->pacer.lastFrameTime();
    // Before the first frame has played there is no last time, so the position is the start the
    // client asked for.
    return vsdk::isEmptyDateTime(last) ? record->start : last;
}

uint32_t applyArchiveSchedule(VSDK_ArchivePlayInfoInternal &record, VSDK_FrameInfo &frame) {
    std::lock_guard<std::mutex> lock(record.lock);
    return applyArchiveScheduleLocked(record, frame);
}

uint32_t applyArchiveScheduleLocked(VSDK_ArchivePlayInfoInternal &record, VSDK_FrameInfo &frame) {
    if (frame.isAudio) {
        // Audio is due at the end of the last video frame's slot and does not move the schedule,
        // so only video frames advance the clock.
        frame.dueTime = record.scheduleEnd;
        return 0;
    }
    int32_t rate = frame.frameRate;
    // A frame without a usable rate takes that of the last video frame, and the first such frame
    // of a play takes 25. A rate of 0 after a frame at 30 thus counts as 30.
    if (rate <= 0)
        rate = record.lastFrameRate;
    if (rate <= 0)
        rate = 25;
    const uint32_t effective = scaleBySpeed(static_cast<uint32_t>(rate), record.speedStep);
    frame.frameRate = static_cast<int32_t>(effective);
    // With scheduleEnd at 1000 and an interval of 40 ms, this frame is due at 1040; audio that
    // follows is also stamped 1040, and the next video frame at the same rate 1080.
    frame.dueTime = record.scheduleEnd + frameIntervalMs(effective);
    record.scheduleEnd = frame.dueTime;
    // The rate before scaling is kept. Storing the scaled one would apply the speed step a second
    // time when a later frame falls back on it.
    record.lastFrameRate = rate;
    return static_cast<uint32_t>(rate);
}

// ------------------------------------------------------------------ export

bool BaseSdkInterface::addArchiveVideoExportInfo(VSDK_ExportInfo *info, VSDK_Result *result) {
    ResultGuard guard(result);
    if (!info) {
        guard.local().code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    // No backend is named because the export lock is shared: a report of any backend on this
    // thread would block the filing below.
    if (CallbackScope::inside(CallbackKind::exportProgress)) {
        // Reports run under the export lock that filing the record takes.
        vsdkLog("BaseSdkInterface::addArchiveVideoExportInfo() refused inside an export callback");
        guard.local().code = VSDK_ERR_EXPORT;
        return false;
    }
    // The constructor copies the caller's record and sets the handle to the copy's address, so the
    // caller's record may go once this returns.
    auto record = std::make_unique<VSDK_ExportInfoInternal>(this, *info);
    if (!doArchiveVideoStartExport(record.get(), guard.ptr()))
        return false; // the record goes with the failed start
    info->exportHandle = record->exportHandle;
    if (record->exportHandle == 0) {
        // The backend started nothing it could be stopped by: a failure, not a success.
        vsdkLog("BaseSdkInterface::addArchiveVideoExportInfo() invalid playHandle: ");
        guard.local() = VSDK_Result{VSDK_ERR_EXPORT, 0, 0};
        return false;
    }
    Registry<VSDK_ExportInfoInternal> &registry = exportRegistry();
    std::unique_lock<std::shared_mutex> lock(registry.lock);
    // The key is whatever handle the backend left in the record. std::move is only a cast here, so
    // the handle can still be read in the same call, whatever the order of the arguments.
    registry.map.emplace(record->exportHandle, std::move(record));
    return true;
}

bool BaseSdkInterface::archiveVideoStopExport(uint64_t handle, VSDK_Result *result) {
    ResultGuard guard(result);
    if (CallbackScope::inside(CallbackKind::exportProgress)) {
        // Reports run under the export lock (or on the thread the stop joins):
        // the stop would wait for itself. The export goes on.
        vsdkLog("BaseSdkInterface::archiveVideoStopExport() refused inside an export callback: " +
                toHexString(handle));
        guard.local().code = VSDK_ERR_EXPORT;
        return false;
    }
    Registry<VSDK_ExportInfoInternal> &registry = exportRegistry();
    // No owner is given, so an export can be stopped through any backend object; the work below
    // goes to the backend that started it.
    std::unique_ptr<VSDK_ExportInfoInternal> record =
        takeByHandle(registry.lock, registry.map, handle, nullptr);
    if (!record) {
        vsdkLog("BaseSdkInterface::archiveVideoStopExport() invalid playHandle: " + toHexString(handle));
        guard.local().code = VSDK_ERR_INVALID_HANDLE;
        return false;
    }
    BaseSdkInterface *owner = record->backend;
    // Taken before ownership moves into the map, where the record would no longer be reachable
    // through the local pointer.
    VSDK_ExportInfoInternal *raw = record.get();
    {
        // Parked before the stop begins, so the record outlives this call and a releaseExportInfo
        // coming from the stop itself already finds it.
        std::lock_guard<std::mutex> lock(owner->ownedLock);
        owner->returnedExports.emplace(raw, std::move(record));
    }
    return owner->doArchiveVideoStopExport(raw, guard.ptr());
}

// Ends the life of a record that archiveVideoStopExport parked. A null, unknown or already
// released record is ignored, and the record found is destroyed after ownedLock is released.
void BaseSdkInterface::releaseExportInfo(VSDK_ExportInfoInternal *record) {
    std::unique_ptr<VSDK_ExportInfoInternal> owned;
    {
        std::lock_guard<std::mutex> lock(ownedLock);
        const auto it = returnedExports.find(record);
        if (it == returnedExports.end())
            return;
        owned = std::move(it->second);
        returnedExports.erase(it);
    }
}

void BaseSdkInterface::stopAllExports() {
    Registry<VSDK_ExportInfoInternal> &registry = exportRegistry();
    // These records are not parked in returnedExports: each one lives until its stop returns and
    // is destroyed at the end of the round.
    while (auto record = takeOneOwnedBy(registry.lock, registry.map, this))
        doArchiveVideoStopExport(record.get(), nullptr);
}

void BaseSdkInterface::callExportCallback(VSDK_ExportInfoInternal *record, uint32_t stage, uint32_t percent,
                                          int64_t total, int32_t count) {
    if (!record || !record->callback)
        return;
    // Marks the thread for as long as the client's callback runs, which is what lets
    // addArchiveVideoExportInfo and archiveVideoStopExport refuse a call made from inside it.
    CallbackScope scope(CallbackKind::exportProgress, record->backend);
    record->callback(static_cast<VSDK_ArchiveExportStage>(stage), static_cast<uint8_t>(percent),
                     record->resultRecord, static_cast<long>(total), static_cast<long>(count));
}

namespace {
// Ends claimed, by record: false while the end is under way, true once it is done.
struct ExportEnds {
    std::mutex lock;
    std::condition_variable changed;
    std::map<const VSDK_ExportInfoInternal *, bool> ended; // guarded by lock
};
// Never destroyed: records in the static registries may ask at exit.
ExportEnds &exportEnds() {
    static ExportEnds *ends = new ExportEnds;
    return *ends;
}
} // namespace

bool BaseSdkInterface::claimExportEnd(const VSDK_ExportInfoInternal *record) {
    ExportEnds &e = exportEnds();
    std::lock_guard<std::mutex> lock(e.lock);
    // Only the first caller for a record inserts the entry and gets true, so when several threads
    // reach the end of one export, a single one carries it out.
    return e.ended.emplace(record, false).second;
}

bool BaseSdkInterface::exportEndClaimed(const VSDK_ExportInfoInternal *record) {
    ExportEnds &e = exportEnds();
    std::lock_guard<std::mutex> lock(e.lock);
    // True from the claim on, whether the end is still under way or done; waitForExportEnd tells
    // the two apart.
    return e.ended.count(record) != 0;
}

void BaseSdkInterface::markExportEnded(const VSDK_ExportInfoInternal *record) {
    ExportEnds &e = exportEnds();
    {
        std::lock_guard<std::mutex> lock(e.lock);
        e.ended[record] = true;
    }
    // All are woken because waiters for different records share this one condition; each checks
    // its own record and sleeps again if it is not done.
    e.changed.notify_all();
}

void BaseSdkInterface::waitForExportEnd(const VSDK_ExportInfoInternal *record) {
    ExportEnds &e = exportEnds();
    std::unique_lock<std::mutex> lock(e.lock);
    // A record with no entry counts as done, so waiting on an export whose end nobody claimed, or
    // that was already forgotten, returns at once. The entry is looked up again on each wake
    // because it may have been erased.
    e.changed.wait(lock, [&] {
        const auto it = e.ended.find(record);
        return it == e.ended.end() || it->second;
    });
}

void BaseSdkInterface::forgetExportEnd(const VSDK_ExportInfoInternal *record) {
    ExportEnds &e = exportEnds();
    std::lock_guard<std::mutex> lock(e.lock);
    // Entries are keyed by address, and the allocator may give the same address to a later record.
    // An entry left behind would make that new export look as if its end were already claimed.
    e.ended.erase(record);
}

void BaseSdkInterface::failExport(VSDK_ExportInfoInternal *record) {
    if (!record)
        return;
    // The result is written before the report, since the callback receives this same pointer and
    // must find the error there.
    if (record->resultRecord)
        *record->resultRecord = VSDK_Result{VSDK_ERR_EXPORT, 0, 0};
    callExportCallback(record, VSDK_EXPORT_FINISHED, 0, 1, 1);
}

namespace {
// Holds names that are promised but may not exist on disk yet. Work files and target files share
// the set, so neither kind can be given a name the other holds.
struct IssuedExportNames {
    std::mutex lock;
    std::set<std::string> names; // guarded by lock
    // The last name's stem and number: the parts of a long export ask in one second,
    // and counting up from 1 each time made naming them quadratic.
    std::string lastStem;
    int lastNumber = 0;
};
// Never destroyed: records in the static registries give their names back at exit.
IssuedExportNames &issuedExportNames() {
    static IssuedExportNames *names = new IssuedExportNames;
    return *names;
}
void giveBackExportName(std::string &name) {
    if (name.empty())
        return;
    IssuedExportNames &issued = issuedExportNames();
    std::lock_guard<std::mutex> guard(issued.lock);
    issued.names.erase(name);
    // Clearing the name makes a second give-back harmless, so it cannot free a name that has since
    // been issued to another record.
    name.clear();
}
} // namespace

VSDK_ExportInfoInternal::IssuedName::~IssuedName() {
    giveBackExportName(name);
}

std::string BaseSdkInterface::makeExportFileName(VSDK_ExportInfoInternal *record, int format) {
    if (!record)
        return {};
    // A record holds one work-file name at a time; asking again releases the earlier one first.
    // This runs before the lock below, which it takes itself.
    giveBackExportName(record->issuedName.name);
    const std::string base = directoryPrefix(record->directory) + std::to_string(std::time(nullptr));
    const std::string ext = "." + vsdk::exportFileExtension(format);
    IssuedExportNames &issued = issuedExportNames();
    // Held from the search to the insert, so two threads cannot both find the same name free.
    std::lock_guard<std::mutex> guard(issued.lock);
    const std::string stem = base + ext;
    const auto nameOf = [&](int n) { return n == 0 ? stem : base + "_" + std::to_string(n) + ext; };
    // Directory "rec", second 1000 and extension "mp4" give "rec/1000.mp4", then "rec/1000_1.mp4"
    // and "rec/1000_2.mp4". A new second, directory or extension changes the stem and starts again
    // at 0.
    int number = issued.lastStem == stem ? issued.lastNumber + 1 : 0;
    std::string name = nameOf(number);
    // Two exports in the same second must not share a work file.
    while (issued.names.count(name) || vsdk::fileExists(name))
        name = nameOf(++number);
    issued.lastStem = stem;
    issued.lastNumber = number;
    issued.names.insert(name);
    // Handing the name to issuedName ties it to the record: it is given back when the record is
    // destroyed. workFilePath is only a copy for use.
    record->issuedName.name = name;
    record->workFilePath = name;
    return name;
}

size_t BaseSdkInterface::exportFileNamesInUse() {
    IssuedExportNames &issued = issuedExportNames();
    std::lock_guard<std::mutex> guard(issued.lock);
    return issued.names.size();
}

namespace {
std::string exportFileStem(const VSDK_ExportInfoInternal &record) {
    const VSDK_DateTime &s = record.start;
    const VSDK_DateTime &e = record.end;
    // Channel 0 with a range from 09:07 to 10:30 gives a name that starts with "1_" and ends with
    // "0907_1030". Seconds and the end's day are left out, so different ranges can share a stem.
    return directoryPrefix(record.directory) + std::to_string(record.channel + 1) + "_" +
           std::to_string(s.year) + vsdk::zeroPad2(s.month) + vsdk::zeroPad2(s.day) + vsdk::zeroPad2(s.hour) +
           vsdk::zeroPad2(s.minute) + "_" + vsdk::zeroPad2(e.hour) + vsdk::zeroPad2(e.minute);
}
// Numbered names tried for one export file before the export gives up.
constexpr int kExportFileNumbers = 1000;
} // namespace

// Only builds the plain name: it reserves nothing and does not look at the disk, so the file may
// already exist. claimExportFilePath is the one that finds and holds a free name.
std::string BaseSdkInterface::makeExportFilePath(const VSDK_ExportInfoInternal *record, int format) {
    if (!record)
        return {};
    return exportFileStem(*record) + "." + vsdk::exportFileExtension(format);
}

std::string BaseSdkInterface::claimExportFilePath(VSDK_ExportInfoInternal *record, int format) {
    if (!record)
        return {};
    giveBackExportName(record->issuedTarget.name);
    // Cleared first, so a claim that fails leaves no earlier path behind in the record.
    record->targetPath.clear();
    const std::string stem = exportFileStem(*record);
    const std::string ext = "." + vsdk::exportFileExtension(format);
    IssuedExportNames &issued = issuedExportNames();
    std::lock_guard<std::mutex> guard(issued.lock);
    // A second export of the same range must not overwrite the first one's file.
    for (int number = 0; number < kExportFileNumbers; ++number) {
        // Tries the plain name, then "_1" up to "_999". When all 1000 are taken the result is an
        // empty string, which the caller must treat as a failure.
        const std::string name = number == 0 ? stem + ext : stem + "_" + std::to_string(number) + ext;
        // The set covers names promised to exports that have not created their file yet, the disk
        // covers files already there.
        if (issued.names.count(name) || vsdk::fileExists(name))
            continue;
        issued.names.insert(name);
        record->issuedTarget.name = name;
        record->targetPath = name;
        return name;
    }
    return {};
}

// ------------------------------------------------------------------ firmware upgrade

bool BaseSdkInterface::firmwareStartUpgrade(VSDK_FirmwareUpgradeInfo *info, VSDK_Result *result) {
    ResultGuard guard(result);
    if (!info) {
        guard.local().code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    auto record = std::make_unique<VSDK_FirmwareUpgradeInfoInternal>();
    static_cast<VSDK_FirmwareUpgradeInfo &>(*record) = *info;
    record->upgradeHandle = handleOf(record.get());
    record->backend = this;
    if (!doFirmwareStartUpgrade(record.get(), guard.ptr()))
        return false;
    info->upgradeHandle = record->upgradeHandle;
    // Filed after the start succeeded. Until then neither firmwareStopUpgrade nor
    // keepUpgradeFolder can find the handle.
    std::lock_guard<std::mutex> lock(ownedLock);
    upgrades.emplace(record->upgradeHandle, std::move(record));
    return true;
}

bool BaseSdkInterface::firmwareStopUpgrade(VSDK_FirmwareUpgradeInfo *info, VSDK_Result *result) {
    ResultGuard guard(result);
    if (!info) {
        guard.local().code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    VSDK_FirmwareUpgradeInfoInternal *record = nullptr;
    {
        std::lock_guard<std::mutex> lock(ownedLock);
        const auto it = upgrades.find(info->upgradeHandle);
        if (it != upgrades.end())
            record = it->second.get();
    }
    if (!record) {
        guard.local().code = VSDK_ERR_INVALID_HANDLE;
        return false;
    }
    // Runs with neither lock held, so progress reports can still be delivered while the backend
    // closes the upgrade.
    const bool ok = doFirmwareCloseUpgrade(record, guard.ptr());
    // Declared outside the block so that the record, and with it a work folder it may still hold,
    // is destroyed after both locks are released.
    std::unique_ptr<VSDK_FirmwareUpgradeInfoInternal> owned;
    {
        // Taken before ownedLock, and any code that needs both must keep that order or risk a
        // deadlock.
        std::unique_lock<std::shared_mutex> callbacks(firmwareLock()); // no progress report still runs
        std::lock_guard<std::mutex> lock(ownedLock);
        const auto it = upgrades.find(info->upgradeHandle);
        if (it != upgrades.end()) {
            owned = std::move(it->second);
            upgrades.erase(it);
        }
    }
    return ok;
}

int BaseSdkInterface::callFirmwareCallback(VSDK_FirmwareUpgradeInfoInternal *record, uint32_t state,
                                           uint32_t percent) {
    if (!record)
        return 0;
    const int answer = record->callback ? record->callback(static_cast<VSDK_FirmwareStates>(state),
                                                           static_cast<uint8_t>(percent), record->asyncResult,
                                                           record->userData)
                                        : 0;
    // Comes after the client's callback, so the work folder is still held while the client handles
    // the final state. It runs without a callback too, or the folder would stay until the record
    // goes.
    record->reported(state);
    return answer;
}

void BaseSdkInterface::keepUpgradeFolder(uint64_t upgradeHandle, std::shared_ptr<void> folder) {
    std::lock_guard<std::mutex> lock(ownedLock);
    // Works only for an upgrade that is already filed. For an unknown handle the reference passed
    // in is simply dropped.
    const auto it = upgrades.find(upgradeHandle);
    if (it != upgrades.end())
        it->second->keepWorkFolder(std::move(folder));
}

void VSDK_FirmwareUpgradeInfoInternal::keepWorkFolder(std::shared_ptr<void> folder) {
    std::lock_guard<std::mutex> lock(workFolderLock);
    // The upgrade may report its end before the folder is handed over. Keeping it then would hold
    // the files until the record goes, so the reference is dropped instead.
    if (!ended)
        workFolder = std::move(folder);
}

void VSDK_FirmwareUpgradeInfoInternal::reported(uint32_t reportedState) {
    // Progress states change nothing; only a failed or finished report lets the folder go.
    if (reportedState != VSDK_FIRMWARE_ERROR && reportedState != VSDK_FIRMWARE_UPGRADE_FINISHED)
        return;
    std::shared_ptr<void> last;
    {
        std::lock_guard<std::mutex> lock(workFolderLock);
        ended = true;
        // The move empties the member, so a second final report finds nothing left to release.
        last = std::move(workFolder);
    }
    // Removed here, outside the lock: the files are no longer read.
}
