#pragma once
// What an export tells its callback, for the backend export tests: stage, percent and
// the result record's code at each report. The callback has no user data, so one
// recorder serves the whole program.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vsdk/api/VSDK_types.h"

namespace exporttest {

struct Report {
    int stage;
    int percent;
    int code; // the result record's code, -1 without one
};

struct ExportReports {
    static std::mutex lock;
    static std::vector<Report> reports;
    static VSDK_Result result; // the exports' result record

    static void clear() {
        std::lock_guard<std::mutex> l(lock);
        reports.clear();
        result = VSDK_Result{};
    }
    static void callback(VSDK_ArchiveExportStage stage, uint8_t percent, VSDK_Result *r, long, long) {
        std::lock_guard<std::mutex> l(lock);
        reports.push_back({stage, percent, r ? r->code : -1});
    }
    static int count(int stage) {
        std::lock_guard<std::mutex> l(lock);
        return int(std::count_if(reports.begin(), reports.end(), [stage](const Report &e) { return e.stage == stage; }));
    }
    static std::vector<Report> all() {
        std::lock_guard<std::mutex> l(lock);
        return reports;
    }
    static std::vector<int> percents(int stage) {
        std::vector<int> out;
        for (const Report &e : all())
            if (e.stage == stage)
                out.push_back(e.percent);
        return out;
    }
    // An export record that reports here.
    static VSDK_ExportInfo info(const std::string &directory, int format = 3) {
        VSDK_ExportInfo i;
        i.directory = directory;
        i.format = format;
        i.callback = &callback;
        i.resultRecord = &result;
        return i;
    }
};
inline std::mutex ExportReports::lock;
inline std::vector<Report> ExportReports::reports;
inline VSDK_Result ExportReports::result;

// The names in a folder (sorted), the ones in `leaveOut` left out.
inline std::vector<std::string> namesIn(const std::string &folder, const std::vector<std::string> &leaveOut = {}) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (std::find(leaveOut.begin(), leaveOut.end(), name) == leaveOut.end())
            out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace exporttest
