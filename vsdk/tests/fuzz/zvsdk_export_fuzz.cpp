// The ZV backend's archive export as ZVNet drives it: a range split into days (any
// dates), the download record of each day, and the reports of the running part
// (percent, end codes, unknown codes, late reports for parts that went) in the
// order the input gives, with the disk-format result blocks in between. Each input
// is one whole export, ended by a stop; the client must hear nothing after its end
// and the end at most once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../family_services.h"
#include "platform/debug_output.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"

namespace {

char handleByte;
char taskBytes[64];

struct Backend : ZvsdkInterface {
    Backend() : ZvsdkInterface(vsdk_test::familyServices(vsdk::SdkFamily::Zv), false) {
        connectionHandle.store(reinterpret_cast<ZVNetConnection *>(&handleByte));
    }
};

void checkAt(bool ok, int line) {
    if (!ok) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}
#define check(ok) checkAt((ok), __LINE__)

// What the fake library and the client saw of one input.
struct Run {
    std::vector<void *> parts; // user values of the started downloads, in order
    bool refuseStart = false;
    int started = 0;
    int finished = 0;
    bool afterEnd = false;
} run;

ZVNetDownloadTask *startDownload(ZVNetConnection *, const ZVNetDownloadByTimeParam *param) {
    check(param && param->user_data && param->progress_cb);
    check(std::memchr(param->file_name, 0, sizeof param->file_name) != nullptr);
    // One download covers one calendar day.
    check(param->begin.year == param->end.year && param->begin.month == param->end.month &&
          param->begin.day == param->end.day);
    if (run.refuseStart)
        return nullptr;
    run.parts.push_back(param->user_data);
    ++run.started;
    return reinterpret_cast<ZVNetDownloadTask *>(taskBytes + (run.started % 8));
}

void onReport(VSDK_ArchiveExportStage stage, uint8_t, VSDK_Result *, long part, long count) {
    if (run.finished)
        run.afterEnd = true;
    if (stage == VSDK_EXPORT_FINISHED)
        ++run.finished;
    check(stage == VSDK_EXPORT_FINISHED || (part >= 1 && part <= count));
}

VSDK_DateTime dateOf(const uint8_t *b) {
    VSDK_DateTime t;
    t.year = uint16_t(b[0] | b[1] << 8);
    t.month = b[2];
    t.day = b[3];
    t.hour = b[4];
    t.minute = b[5];
    t.second = b[6];
    return t;
}

long dayKey(const VSDK_DateTime &t) {
    return long(t.year) * 10000 + t.month * 100 + t.day;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    platform::setTraceSink([](const std::string &) {});
    platform::setDebugSink([](const std::string &) {});
    auto &e = vsdk::zv::zvnetExports();
    e.startDownloadByTime = &startDownload;
    e.stopDownloadFile = [](ZVNetDownloadTask **task) {
        if (task)
            *task = nullptr;
    };
    e.getLastError = [] { return 90001u; };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Backend *backend = new Backend; // never freed: it would log out of nothing
    static VSDK_Result result;
    static unsigned inputs = 0;
    if (size < 16)
        return 0;

    // The day split of any two dates: days in order, each within one day.
    const VSDK_DateTime from = dateOf(data + 1), to = dateOf(data + 8);
    const auto days = ZvsdkInterface::splitExportRangeByDay(from, to);
    check(days.size() <= 4000);
    // A start day beyond its month (the 127th of February), or a year the day count
    // would carry past the field's range, is no calendar date: its parts are only
    // required to be safe.
    static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool calendarDate =
        from.year <= 9999 && from.month >= 1 && from.month <= 12 && from.day <= kMonthDays[from.month - 1];
    for (size_t i = 0; calendarDate && i < days.size(); ++i) {
        check(dayKey(days[i].first) == dayKey(days[i].second));
        if (i > 0) {
            check(dayKey(days[i].first) > dayKey(days[i - 1].first));
            check(days[i].first.hour == 0 && days[i].first.minute == 0 && days[i].first.second == 0);
        }
    }

    // An export of up to three days from the first date: a work file name per part
    // lives as long as the process, so the runs keep to few parts each.
    run = Run();
    run.refuseStart = (data[0] & 1) != 0;
    VSDK_ExportInfo info;
    info.channel = data[15];
    info.start = from;
    info.end = from;
    info.end.hour = data[12];
    info.end.minute = data[13];
    info.end.second = data[14];
    for (int d = (data[0] >> 1) & 3; d > 0 && info.end.day < 28; --d)
        ++info.end.day;
    info.recordType = data[0] >> 4;
    info.resultRecord = &result;
    info.callback = &onReport;
    // A folder of its own per input: names never repeat, and no file is made.
    info.directory = "/nonexistent/zv-export-fuzz/" + std::to_string(++inputs) + "/";
    info.format = 1 + (data[0] >> 6);
    const bool started = backend->addArchiveVideoExportInfo(&info, &result);
    check(started || run.started == 0);

    // The reports, three bytes each: what, value, which part.
    static const int kCodes[] = {295, 291, 290, 292, 0, -1};
    for (size_t at = 16; at + 3 <= size; at += 3) {
        const uint8_t what = data[at];
        if (what >= 0xF0) {
            // A disk-format result block of the rest of the input's bytes.
            const size_t len = std::min<size_t>(data[at + 1] % 8, size - at - 3);
            std::vector<uint8_t> block(data + at + 3, data + at + 3 + len);
            ZvsdkInterface::storageCallback(what & 1 ? 309 : int(data[at + 2]),
                                            block.empty() ? nullptr : block.data(), int(block.size()),
                                            backend);
            continue;
        }
        if (run.parts.empty())
            continue;
        const int code = what < 6 * 32 ? kCodes[what % 6] : int(int8_t(what)) * 7;
        // Mostly the running part; now and then one that went before.
        const size_t back = data[at + 2] < 200 ? 0 : data[at + 2] % run.parts.size();
        void *part = run.parts[run.parts.size() - 1 - back];
        ZvsdkInterface::downLoadPosCallback(code, int(int8_t(data[at + 1])), 0, part);
    }
    if (started)
        BaseSdkInterface::archiveVideoStopExport(info.exportHandle, nullptr);
    check(run.finished <= 1);
    check(!run.afterEnd);
    return 0;
}
