#pragma once
// What an export tells its callback, for the backend export tests: stage, percent and
// the result record's code at each report. The callback has no user data, so one
// recorder serves the whole program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media_test_support.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/api/VSDK_types.h"
#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/backend/vsdk_internal_types.h"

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
        return int(std::count_if(reports.begin(), reports.end(),
                                 [stage](const Report &e) { return e.stage == stage; }));
    }
    static std::vector<Report> all() {
        std::lock_guard<std::mutex> l(lock);
        return reports;
    }
    static bool finished() { return count(VSDK_EXPORT_FINISHED) > 0; }
    // The result record as the caller reads it (written before each report).
    static VSDK_Result record() {
        std::lock_guard<std::mutex> l(lock);
        return result;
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
    // The same for one channel's range, into MP4.
    static VSDK_ExportInfo range(const std::string &directory, uint8_t channel, const VSDK_DateTime &start,
                                 const VSDK_DateTime &end) {
        VSDK_ExportInfo i = info(directory);
        i.channel = channel;
        i.start = start;
        i.end = end;
        return i;
    }
};
inline std::mutex ExportReports::lock;
inline std::vector<Report> ExportReports::reports;
inline VSDK_Result ExportReports::result;

// The names in a folder (sorted), the ones in `leaveOut` left out.
inline std::vector<std::string> namesIn(const std::string &folder,
                                        const std::vector<std::string> &leaveOut = {}) {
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

// The file an export record names when no earlier export took the name.
inline std::string targetOf(const VSDK_ExportInfo &info) {
    VSDK_ExportInfoInternal names(nullptr, info);
    return BaseSdkInterface::makeExportFilePath(&names, info.format);
}

// An export of `info` started with `ffmpeg` as the program and stopped while it
// downloads or, with `converting`, once ffmpeg has begun its output: the stop returns
// at once, no end is reported after it, and the folder is as empty as before.
inline void expectAStopLeavesNothing(VSDK_LoginId id, VSDK_ExportInfo info, bool converting,
                                     const std::string &ffmpeg) {
    using namespace std::chrono_literals;
    mediatest::ProgramGuard guard(ffmpeg);
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, &r)) << r.code;
    ASSERT_TRUE(mediatest::waitUntil(
        [&] {
            return converting ? std::filesystem::exists(targetOf(info))
                              : ExportReports::count(VSDK_EXPORT_DOWNLOADING) > 0;
        },
        30s));
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(VSDK_archiveVideoStopExport(id, info.exportHandle, &r)) << r.code;
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    // A window for an end after the stop: what is checked is that none comes.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ExportReports::count(VSDK_EXPORT_FINISHED), 0);
    EXPECT_TRUE(namesIn(info.directory).empty()) << namesIn(info.directory).front();
}

// The same range exported twice into the record's folder: the second writes a file
// of its own (name_1) beside the first, which stays as it was; both hold `frames`.
inline void expectASecondExportGetsAFreeName(VSDK_LoginId id, VSDK_ExportInfo info, int frames,
                                             std::chrono::milliseconds limit) {
    const std::string first = targetOf(info);
    const std::filesystem::path firstPath(first);
    const std::string second =
        (firstPath.parent_path() / (firstPath.stem().string() + "_1" + firstPath.extension().string()))
            .string();
    std::uintmax_t firstSize = 0;
    for (int round = 0; round < 2; ++round) {
        ExportReports::clear();
        VSDK_Result r{};
        ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, &r)) << r.code;
        ASSERT_TRUE(mediatest::waitUntil(&ExportReports::finished, limit));
        EXPECT_EQ(ExportReports::all().back().code, 0);
        if (round == 0)
            firstSize = std::filesystem::file_size(first);
    }
    EXPECT_EQ(namesIn(info.directory),
              (std::vector<std::string>{firstPath.filename().string(),
                                        std::filesystem::path(second).filename().string()}));
    EXPECT_EQ(std::filesystem::file_size(first), firstSize);
    for (const std::string &path : {first, second})
        EXPECT_EQ(mediatest::number(mediatest::streamOf(mediatest::probe(path), "video"), "nb_read_frames"),
                  frames)
            << path;
}

} // namespace exporttest
