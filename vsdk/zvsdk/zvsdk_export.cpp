// Archive export of the ZV backend: the range goes day by day through ZVNet's
// download by time; each finished day is converted into the export's format.
// The disk-format result callback sits here too: both are ZVNet progress reports.
//
// The part list is one for the process (one ZV export runs at a time) and is
// guarded by its lock. Rules that keep it safe:
// - the running part's ZVNet task is kept in the part under the lock, so a stop
//   always finds it; a part that ended keeps its task in endedTasks, stopped later
//   from a thread that is not that task's callback (a stop waits for its worker);
// - parts are freed only once every task that could report on them is stopped,
//   or by the last part's own callback, which touches nothing after;
// - no ZVNet stop and no client callback runs with the lock held.
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "vsdk/api/result_guard.h"
#include "vsdk/backend/callback_scope.h"
#include "vsdk/media/FFmpegFileConverter.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"

using vsdk::zv::zvnetExports;

namespace {

constexpr int kDownloadPercent = 295;
constexpr int kDownloadOk = 291;
constexpr int kDownloadClose = 290;
constexpr int kDownloadStorageError = 294; // the disk would not take the work file
constexpr int kFormatTest = 309;
constexpr size_t kWorkPathWidth = 256;

struct ExportPart {
    explicit ExportPart(const VSDK_ExportInfoInternal &from) : info(from) {
        info.exportHandle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&info));
        info.nativeHandle = 0;
        info.workFilePath.clear();
        info.targetPath.clear();
    }
    VSDK_ExportInfoInternal info;
    bool ended = false;
};

struct EndedTask {
    ZVNetConnection *connection;
    ZVNetDownloadTask *task;
};

struct ExportParts {
    std::mutex lock; // guards everything below
    ZVNetConnection *connection = nullptr;
    std::vector<std::unique_ptr<ExportPart>> parts;
    size_t nextPart = 0; // parts started so far
    // The export as the core registers it.
    uint64_t coreHandle = 0;
    const BaseSdkInterface *owner = nullptr;
    bool registered = false; // the core's registry holds coreHandle
    bool finished = true;    // stage 2 reported, stopped, or nothing started
    int converted = 0;
    int32_t lastCode = 0;                      // the last part end that gave no file
    std::vector<std::string> outputs;          // the files the running export has made
    FFmpegFileConverter *converting = nullptr; // the conversion under way, for a stop to end
    std::vector<EndedTask> endedTasks;
};

ExportParts &exportParts() {
    static ExportParts parts;
    return parts;
}

// What a report needs once the lock is gone.
struct ReportTarget {
    VSDK_ExportCallback callback = nullptr;
    VSDK_Result *result = nullptr;
    const BaseSdkInterface *backend = nullptr;
    void send(uint32_t stage, int percent, long part, long count) const {
        if (!callback)
            return;
        // A stop or logout from inside would stop the download whose worker runs
        // this (and wait for it): such calls are refused while the report runs.
        vsdk::CallbackScope scope(vsdk::CallbackKind::exportProgress, backend);
        callback(static_cast<VSDK_ArchiveExportStage>(stage), static_cast<uint8_t>(percent), result, part,
                 count);
    }
};

bool isCurrentPart(const ExportParts &s, const ExportPart *part) {
    for (const auto &p : s.parts)
        if (p.get() == part)
            return true;
    return false;
}

bool fileHasData(const std::string &path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

ZVNetDateTime zvDateTime(const VSDK_DateTime &t) {
    ZVNetDateTime out;
    std::memset(&out, 0, sizeof out);
    out.year = t.year;
    out.month = t.month;
    out.day = t.day;
    out.hour = t.hour;
    out.minute = t.minute;
    out.second = t.second;
    return out;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 31;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

long dateKey(const VSDK_DateTime &t) {
    return static_cast<long>(t.year) * 10000 + t.month * 100 + t.day;
}

// Releases the core's record of a finished export: the core hands it back through
// doArchiveVideoStopExport, which frees it.
void releaseCoreExport(uint64_t handle) {
    BaseSdkInterface::archiveVideoStopExport(handle, nullptr);
}

void removeFiles(const std::vector<std::string> &paths) {
    for (const std::string &path : paths)
        std::remove(path.c_str());
}

// Ends the export with stage 2; called with the lock held, returns with it released.
// A failed export (no day converted, a part that could not start, be written or be
// converted) carries code 38 and ZVNet's code (or 0) in the caller's result, and
// takes the days it had converted with it: they are no export of the range.
void finishExport(std::unique_lock<std::mutex> &lock, const ReportTarget &target, int percent,
                  bool partFailed, int32_t partCode) {
    ExportParts &s = exportParts();
    s.finished = true;
    const bool failed = partFailed || s.converted == 0;
    const int32_t subcode = partFailed ? partCode : s.lastCode;
    const bool release = s.registered;
    const uint64_t handle = s.coreHandle;
    std::vector<std::string> made;
    made.swap(s.outputs);
    // Work files of the days that gave none to convert are no export either.
    std::vector<std::string> work;
    for (const auto &p : s.parts)
        if (!p->info.workFilePath.empty())
            work.push_back(p->info.workFilePath);
    // The ended tasks stay for a later stop: this may be the last one's callback.
    s.parts.clear();
    s.nextPart = 0;
    lock.unlock();
    removeFiles(work);
    if (failed) {
        removeFiles(made);
        vsdk::vsdkLog("ZvsdkInterface::downLoadPosCallback() export failed, code: " +
                      std::to_string(subcode));
        if (target.result)
            *target.result = VSDK_Result{VSDK_ERR_EXPORT, subcode, 0};
    }
    target.send(VSDK_EXPORT_FINISHED, percent, 1, 1);
    if (release)
        releaseCoreExport(handle);
}

// Stops every download of the running export (and the ended ones), then frees its
// parts. Not on a download callback. A conversion under way is ended. Everything an
// unfinished export made goes with it: the work files of its parts and the days it
// had converted, which are no export of the range.
void endRunningExport() {
    ExportParts &s = exportParts();
    std::vector<ZVNetDownloadTask *> tasks;
    std::vector<std::string> unfinished;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.finished = true;
        if (s.converting)
            s.converting->cancel();
        for (auto &p : s.parts) {
            if (p->info.nativeHandle)
                tasks.push_back(
                    reinterpret_cast<ZVNetDownloadTask *>(static_cast<uintptr_t>(p->info.nativeHandle)));
            if (!p->info.workFilePath.empty())
                unfinished.push_back(p->info.workFilePath);
            p->info.nativeHandle = 0;
        }
        unfinished.insert(unfinished.end(), s.outputs.begin(), s.outputs.end());
        s.outputs.clear();
        for (const EndedTask &t : s.endedTasks)
            tasks.push_back(t.task);
        s.endedTasks.clear();
    }
    // A stop waits for the download's worker (and so for its conversion), so the
    // files are closed after it.
    for (ZVNetDownloadTask *task : tasks)
        zvnetExports().stopDownloadFile(&task);
    removeFiles(unfinished);
    std::lock_guard<std::mutex> lock(s.lock);
    s.parts.clear();
    s.nextPart = 0;
}

} // namespace

// ------------------------------------------------------------------ the range

std::vector<std::pair<VSDK_DateTime, VSDK_DateTime>>
ZvsdkInterface::splitExportRangeByDay(const VSDK_DateTime &start, const VSDK_DateTime &end) {
    std::vector<std::pair<VSDK_DateTime, VSDK_DateTime>> out;
    if (dateKey(start) > dateKey(end) || start.month < 1 || start.month > 12 || start.day < 1)
        return out;
    VSDK_DateTime day = start;
    // Bounded: a range of more than a few years is not an export of one channel.
    for (int guard = 0; guard < 4000 && dateKey(day) <= dateKey(end); ++guard) {
        VSDK_DateTime from = day;
        VSDK_DateTime to = day;
        if (dateKey(day) != dateKey(start))
            from.hour = from.minute = from.second = 0;
        if (dateKey(day) == dateKey(end)) {
            to.hour = end.hour;
            to.minute = end.minute;
            to.second = end.second;
        } else {
            to.hour = 23;
            to.minute = 59;
            to.second = 59;
        }
        out.emplace_back(from, to);
        if (day.day < daysInMonth(day.year, day.month)) {
            ++day.day;
        } else {
            day.day = 1;
            if (day.month < 12) {
                ++day.month;
            } else {
                day.month = 1;
                ++day.year;
            }
        }
    }
    return out;
}

// ------------------------------------------------------------------ start and stop

bool ZvsdkInterface::addArchiveVideoExportInfo(VSDK_ExportInfo *info, VSDK_Result *result) {
    if (!BaseSdkInterface::addArchiveVideoExportInfo(info, result))
        return false;
    // An export can end before the core has registered it: then it is released here.
    ExportParts &s = exportParts();
    bool release = false;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        if (s.owner == this && s.coreHandle == info->exportHandle) {
            s.registered = true;
            release = s.finished;
        }
    }
    if (release)
        releaseCoreExport(info->exportHandle);
    return true;
}

bool ZvsdkInterface::doArchiveVideoStartExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    if (!info) {
        guard.local().code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    ExportParts &s = exportParts();
    uint64_t discarded = 0;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        if (s.registered && !s.finished)
            discarded = s.coreHandle; // a finished one was released by its end
        s.registered = false;
    }
    // The running export ends before its parts go: none of them reaches a callback.
    endRunningExport();
    // Its core record goes too; it would otherwise wait for the logout.
    if (discarded)
        releaseCoreExport(discarded);
    const auto ranges = splitExportRangeByDay(info->start, info->end);
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.connection = connectionHandle.load();
        s.coreHandle = info->exportHandle;
        s.owner = this;
        s.registered = false;
        s.converted = 0;
        s.lastCode = 0;
        s.nextPart = 0;
        s.outputs.clear();
        for (const auto &range : ranges) {
            auto part = std::make_unique<ExportPart>(*info);
            part->info.backend = this;
            part->info.start = range.first;
            part->info.end = range.second;
            s.parts.push_back(std::move(part));
        }
        s.finished = s.parts.empty() || !s.connection;
    }
    if (ranges.empty()) {
        vsdk::vsdkLog("ZvsdkInterface::doArchiveVideoStartExport() empty range");
        guard.local() = VSDK_Result{VSDK_ERR_EXPORT, 0, 0};
        return false;
    }
    if (!startNextDownloadPart()) {
        const int32_t error = static_cast<int32_t>(zvnetExports().getLastError());
        endRunningExport();
        vsdk::vsdkLog("ZvsdkInterface::doArchiveVideoStartExport() download refused: " +
                      std::to_string(error));
        guard.local() = VSDK_Result{VSDK_ERR_EXPORT, error, 0};
        return false;
    }
    return true;
}

bool ZvsdkInterface::doArchiveVideoStopExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    ExportParts &s = exportParts();
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        running = info && !s.finished && s.owner == this && s.coreHandle == info->exportHandle;
    }
    // A finished export has nothing left to stop (and its last callback may be the
    // caller here).
    if (running)
        endRunningExport();
    if (info)
        releaseExportInfo(info);
    return true;
}

void ZvsdkInterface::endExportDownloads(ZVNetConnection *connection) {
    ExportParts &s = exportParts();
    std::vector<ZVNetDownloadTask *> tasks;
    bool ours = false;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        for (auto it = s.endedTasks.begin(); it != s.endedTasks.end();) {
            if (it->connection == connection) {
                tasks.push_back(it->task);
                it = s.endedTasks.erase(it);
            } else {
                ++it;
            }
        }
        ours = s.connection == connection;
        if (ours) {
            s.finished = true;
            for (auto &p : s.parts) {
                if (p->info.nativeHandle)
                    tasks.push_back(
                        reinterpret_cast<ZVNetDownloadTask *>(static_cast<uintptr_t>(p->info.nativeHandle)));
                p->info.nativeHandle = 0;
            }
        }
    }
    for (ZVNetDownloadTask *task : tasks)
        zvnetExports().stopDownloadFile(&task);
    if (ours) {
        std::lock_guard<std::mutex> lock(s.lock);
        if (s.connection == connection) {
            s.parts.clear();
            s.nextPart = 0;
            s.connection = nullptr;
        }
    }
}

// ------------------------------------------------------------------ the parts

bool ZvsdkInterface::startNextDownloadPart() {
    ExportParts &s = exportParts();
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.connection || s.finished || s.nextPart >= s.parts.size())
        return false;
    ExportPart *part = s.parts[s.nextPart].get();
    ++s.nextPart;
    const std::string path = makeExportFileName(&part->info, part->info.format);
    if (path.size() + 1 > kWorkPathWidth) {
        vsdk::vsdkLog("ZvsdkInterface::startNextDownloadPart() work file path too long: " + path);
        return false;
    }
    ZVNetDownloadByTimeParam param;
    std::memset(&param, 0, sizeof param);
    param.channel = part->info.channel;
    param.record_type = archiveRecordType(part->info.recordType);
    param.stream_type = 0;
    param.begin = zvDateTime(part->info.start);
    param.end = zvDateTime(part->info.end);
    std::memcpy(param.file_name, path.c_str(), path.size() + 1);
    param.value1 = 1; // one end of recording ends the part
    param.progress_cb = &ZvsdkInterface::downLoadPosCallback;
    param.user_data = part;
    param.max_file_mib = 0;
    // Started under the lock: a stop always sees the handle of a part that runs.
    ZVNetDownloadTask *task = zvnetExports().startDownloadByTime(s.connection, &param);
    if (!task)
        return false;
    part->info.nativeHandle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(task));
    return true;
}

void ZvsdkInterface::downLoadPosCallback(int code, int percent, int, void *user) {
    auto *part = static_cast<ExportPart *>(user);
    ExportParts &s = exportParts();
    std::unique_lock<std::mutex> lock(s.lock);
    // A part that ended, or one of an export that was stopped, hears nothing more.
    if (s.finished || !isCurrentPart(s, part) || part->ended)
        return;
    const ReportTarget target{part->info.callback, part->info.resultRecord, part->info.backend};
    const long count = static_cast<long>(s.parts.size());
    if (code == kDownloadPercent) {
        const long number = static_cast<long>(s.nextPart);
        lock.unlock();
        vsdk::vsdkLog("percent = " + std::to_string(percent));
        target.send(VSDK_EXPORT_DOWNLOADING, percent, number, count);
        return;
    }

    part->ended = true;
    if (part->info.nativeHandle)
        s.endedTasks.push_back({s.connection, reinterpret_cast<ZVNetDownloadTask *>(
                                                  static_cast<uintptr_t>(part->info.nativeHandle))});
    part->info.nativeHandle = 0;
    const std::string work = part->info.workFilePath;
    // A day without recordings leaves no work file: nothing to convert.
    const bool convert = (code == kDownloadOk || code == kDownloadClose) && fileHasData(work);
    // The day's file: a name no other file or export holds.
    const std::string output = convert ? claimExportFilePath(&part->info, part->info.format) : std::string();
    const int32_t format = part->info.format;
    const uint8_t reencode = part->info.reencode;
    lock.unlock();

    vsdk::vsdkLog("code = " + std::to_string(code));
    bool converted = false;
    if (convert && !output.empty()) {
        FFmpegFileConverter converter(
            work, output, format,
            [target](int p) { target.send(VSDK_EXPORT_CONVERTING, p < 0 ? 0 : p, 1, 1); }, reencode);
        lock.lock();
        const bool stopped = s.finished || !isCurrentPart(s, part);
        if (!stopped)
            s.converting = &converter;
        lock.unlock();
        if (!stopped)
            converted = converter.run();
        lock.lock();
        if (s.converting == &converter)
            s.converting = nullptr;
        lock.unlock();
    }

    lock.lock();
    if (s.finished || !isCurrentPart(s, part)) {
        // Stopped while converting: a day that made it is no export either.
        lock.unlock();
        if (converted)
            std::remove(output.c_str());
        std::remove(work.c_str());
        return;
    }
    // A day the disk would not take, or one that could not be converted, fails the
    // whole export at once.
    if (code == kDownloadStorageError || (convert && !converted)) {
        std::remove(work.c_str());
        finishExport(lock, target, percent, true, code == kDownloadStorageError ? code : 0);
        return;
    }
    if (converted) {
        ++s.converted;
        s.outputs.push_back(output);
    } else {
        s.lastCode = code;
    }
    if (s.nextPart >= s.parts.size()) {
        finishExport(lock, target, percent, false, 0);
        return;
    }
    lock.unlock();

    if (!startNextDownloadPart()) {
        const int32_t error = static_cast<int32_t>(zvnetExports().getLastError());
        lock.lock();
        if (!s.finished)
            finishExport(lock, target, percent, true, error);
        return;
    }
    lock.lock();
    const long number = static_cast<long>(s.nextPart);
    const long parts = static_cast<long>(s.parts.size());
    lock.unlock();
    vsdk::vsdkLog("percent = " + std::to_string(percent));
    target.send(VSDK_EXPORT_DOWNLOADING, percent, number, parts);
}

// ------------------------------------------------------------------ disk format

void ZvsdkInterface::storageCallback(int type, const void *data, int size, void *user) {
    auto *self = static_cast<ZvsdkInterface *>(user);
    vsdk::vsdkLog("type: " + std::to_string(type) + " data: " +
                  vsdk::toHexString(reinterpret_cast<uintptr_t>(data)) + " size: " + std::to_string(size) +
                  " userParam: " + vsdk::toHexString(reinterpret_cast<uintptr_t>(user)));
    vsdk::vsdkLog("storageCallback entry");
    if (!self)
        return;
    if (!data || size <= 0) {
        {
            std::lock_guard<std::mutex> lock(self->formatMutex);
            self->formatDone = true;
            self->formatSucceeded = false;
        }
        self->formatCondition.notify_all();
        vsdk::vsdkLog("storageCallback data == NULL || size == 0");
        return;
    }
    if (type != kFormatTest)
        return;
    const auto *bytes = static_cast<const uint8_t *>(data);
    // Disk number, progress and status; a shorter reply has no status yet.
    const int disk = bytes[0];
    const int progress = size > 1 ? bytes[1] : 0;
    const int status = size > 2 ? bytes[2] : 1;
    vsdk::vsdkLog("storageCallback type: " + std::to_string(type) +
                  " data: " + vsdk::toHexString(reinterpret_cast<uintptr_t>(data)) + " HddFormatProcess: " +
                  std::to_string(progress) + " HddFormatStatue: " + std::to_string(status) +
                  " HddNO: " + std::to_string(disk) + " size: " + std::to_string(size) +
                  " userParam: " + vsdk::toHexString(reinterpret_cast<uintptr_t>(user)));
    if (status != 0 && status != 2)
        return;
    {
        std::lock_guard<std::mutex> lock(self->formatMutex);
        self->formatDone = true;
        self->formatSucceeded = status == 0;
    }
    self->formatCondition.notify_all();
}
