// Cloud archive export through the VSDK exports against the fake cloud: the stages
// the callback sees, the file it leaves (sha256 against the served bytes), refusals,
// failed and stopped transfers, a disk that cannot take the file, and the handles.
#include "cloud_vsdk_fixture.h"
#include "platform/tests/small_disk.h"
#include "wait_until.h"

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace cloudtest;
namespace fs = std::filesystem;

// Runs archive exports through the exported functions and judges them by what the callback
// reported and what is left in the target folder. A test logs in, scripts the cloud's codes and
// files with control, calls start, then polls the shared log until the wanted report is there, and
// finally stops the export by its handle. The callback adds to the log while the test reads it, so
// both sides go through the same mutex, and SetUp empties the log because it outlives a single
// test.
struct Report {
    // 1 while the cloud prepares the archive, 0 during the transfer, 2 for the end, whether it
    // succeeded or failed. The numbers do not rise in the order of events.
    int stage = 0;
    int percent = 0;
    int code = 0;
    long part = 0;
    long parts = 0;
};

// The export callback carries no user data: one log per process.
std::mutex reportsLock;
std::vector<Report> reports;
void onExport(VSDK_ArchiveExportStage stage, uint8_t percent, VSDK_Result *result, long part, long parts) {
    std::lock_guard<std::mutex> lock(reportsLock);
    // A missing result is stored as -1, which matches neither the 0 nor the 4 the tests expect, so
    // it shows up as a failure instead of a crash.
    reports.push_back({stage, percent, result ? result->code : -1, part, parts});
}
// Returns a copy, so callers can loop over it without holding the lock and keep the callback
// waiting no longer than the copy takes.
std::vector<Report> seen() {
    std::lock_guard<std::mutex> lock(reportsLock);
    return reports;
}
// True for a failed end as well; tests have to look at the code and percent of the last report to
// know how it went.
bool finished() {
    for (const auto &r : seen())
        if (r.stage == 2)
            return true;
    return false;
}

std::string sha256(const std::vector<uint8_t> &bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string s;
    // Each byte gives two digits, the high half first: 0x9f becomes "9" and then "f". The 32 bytes
    // of a SHA-256 give 64 characters.
    for (unsigned i = 0; i < n; ++i) {
        s += hex[digest[i] >> 4];
        s += hex[digest[i] & 15];
    }
    return s;
}

class CloudExport : public CloudVsdkTest {
protected:
    void SetUp() override {
        CloudVsdkTest::SetUp();
        std::lock_guard<std::mutex> lock(reportsLock);
        reports.clear();
    }
    int start() { return start(target.path.string()); }
    // A failed start is recorded by EXPECT_EQ but does not end the test; the caller then goes on
    // with whatever handle was left.
    int start(const std::string &folder) {
        VSDK_CLOUD_getVideoPlaybackURLRequest request;
        request.cameraId = 101;
        request.dateFrom = "2023-05-01T10:00:00";
        request.dateTo = "2023-05-01T10:05:00";
        request.videoFormat = "mov";
        request.fullEncoding = 1;
        request.exportCallback = onExport;
        request.targetPath = folder;
        int handle = 0;
        EXPECT_EQ(VSDK_CLOUD_archiveVideoStartExport(request, &handle), SUCCESS);
        return handle;
    }
    // A file of random bytes in the media folder.
    std::string archive(size_t size) {
        std::vector<uint8_t> bytes(size);
        // The fixed seed makes the bytes the same in every run, so a mismatch can be reproduced.
        std::mt19937 random(7);
        for (auto &b : bytes)
            b = static_cast<uint8_t>(random());
        const std::string path = media / "archive.mov";
        // The stream is a temporary, closed at the end of this statement. The file is therefore
        // complete on disk before its path is handed to the server.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::vector<std::string> targetFiles() {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(target.path))
            names.push_back(e.path().filename().string());
        return names;
    }

    TempDir target;
};

TEST_F(CloudExport, ReportsEveryStageAndWritesTheServedFile) {
    login();
    const std::string served = archive(3 << 20);
    // Two answers of "not ready" and then success make three requests, which is the count checked
    // further down.
    control({{"archive", {{"codes", {4102, 4102, 0}}, {"filename", "/files/archive.mov"}}},
             {"files", {{"archive.mov", {{"path", served}}}}}});
    const int handle = start();
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(eventually(finished));
    ASSERT_TRUE(testsupport::wait_threads_idle()); // the end is the last report: nothing more comes
    const auto r = seen();
    // 1/0, twice more 1/0 while the cloud prepares, 0/0, 0/50..100, 2/100.
    ASSERT_GE(r.size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].stage, 1) << i;
        EXPECT_EQ(r[i].percent, 0) << i;
    }
    EXPECT_EQ(r[3].stage, 0);
    EXPECT_EQ(r[3].percent, 0);
    int previous = 50;
    // Leaves out the last report, which is the end and not a transfer. With previous starting at
    // 50, the first transfer report must reach 50 and later ones may not fall back.
    for (size_t i = 4; i + 1 < r.size(); ++i) {
        EXPECT_EQ(r[i].stage, 0) << i;
        EXPECT_GE(r[i].percent, previous) << i;
        EXPECT_LE(r[i].percent, 100) << i;
        previous = r[i].percent;
    }
    EXPECT_EQ(previous, 100);
    EXPECT_EQ(r.back().stage, 2);
    EXPECT_EQ(r.back().percent, 100);
    for (const auto &x : r) {
        EXPECT_EQ(x.code, 0);
        EXPECT_EQ(x.part, 1);
        EXPECT_EQ(x.parts, 1);
    }
    EXPECT_EQ(count("/rest/Video/downloadVideoArchive"), 3u);
    const std::string query = last("/rest/Video/downloadVideoArchive")["raw_query"].get<std::string>();
    EXPECT_EQ(
        query,
        "camera_id=101&date_from=2023-05-01T10:00:00&date_to=2023-05-01T10:05:00&video_format=mov&mode=ALL&"
        "full_encoding=1");
    EXPECT_EQ(targetFiles(), (std::vector<std::string>{"archive.mov"}));
    EXPECT_EQ(sha256(mediatest::readFile(target / "archive.mov")), sha256(mediatest::readFile(served)));

    // The handle outlives the end of the export. The first stop releases it, and a second one no
    // longer finds it.
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStopExport(handle), SUCCESS);
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStopExport(handle), OLDAPI_UNKNOWN_ERROR);
    EXPECT_EQ(targetFiles().size(), 1u); // a finished export keeps its file
}

// A refusal must give exactly two reports, with no transfer stage between them. In the other cases
// the number of progress reports can vary, so only the first two and the last are compared.
TEST_F(CloudExport, RefusalAndFailedTransferEndWithCodeFour) {
    login();
    const struct {
        const char *what;
        nlohmann::json control;
        std::vector<int> stages;
    } cases[] = {
        {"refused", {{"archive", {{"codes", {2000}}}}}, {1, 2}},
        {"missing file",
         {{"archive", {{"codes", {0}}, {"filename", "/files/gone.mov"}}},
          {"files", {{"gone.mov", {{"mode", "missing"}}}}}},
         {1, 0, 2}},
        {"cut short",
         {{"archive", {{"codes", {0}}, {"filename", "/files/cut.mov"}}},
          {"files", {{"cut.mov", {{"mode", "short"}, {"size", 200000}}}}}},
         {1, 0, 2}},
    };
    for (const auto &c : cases) {
        control(c.control);
        {
            // Without this the end of the previous case would satisfy finished at once. The inner
            // block frees the mutex before start, since the callback and seen lock it too.
            std::lock_guard<std::mutex> lock(reportsLock);
            reports.clear();
        }
        const int handle = start();
        ASSERT_TRUE(eventually(finished)) << c.what;
        ASSERT_TRUE(testsupport::wait_threads_idle()) << c.what; // nothing comes after the end
        const auto r = seen();
        ASSERT_GE(r.size(), c.stages.size()) << c.what;
        EXPECT_EQ(r.front().stage, c.stages.front()) << c.what;
        EXPECT_EQ(r.back().stage, 2) << c.what;
        EXPECT_EQ(r.back().percent, 0) << c.what;
        EXPECT_EQ(r.back().code, 4) << c.what;
        if (c.stages.size() == 3) {
            EXPECT_EQ(r[1].stage, 0) << c.what;
        } else {
            EXPECT_EQ(r.size(), 2u) << c.what;
        }
        EXPECT_TRUE(targetFiles().empty()) << c.what;
        // A failed export also keeps its handle until it is stopped, so the stop succeeds here.
        EXPECT_EQ(VSDK_CLOUD_archiveVideoStopExport(handle), SUCCESS) << c.what;
    }
}

// A folder on a disk that cannot take the file: the export ends once, with code 4 and
// not finished at 100 %, and leaves nothing on the disk.
TEST_F(CloudExport, AFullDiskEndsWithCodeFourAndLeavesNothing) {
    // The disk holds 200 KiB and the file is 1 MiB, so writing must fail partway. The test is
    // skipped where such a disk cannot be set up.
    smalldisk::SmallDisk disk(200 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    login();
    const std::string served = archive(1 << 20);
    control({{"archive", {{"codes", {0}}, {"filename", "/files/archive.mov"}}},
             {"files", {{"archive.mov", {{"path", served}}}}}});
    start(disk.path());
    ASSERT_TRUE(eventually(finished));
    ASSERT_TRUE(testsupport::wait_threads_idle()); // the end is the last report: nothing more comes
    const auto r = seen();
    EXPECT_EQ(r.back().stage, 2);
    EXPECT_EQ(r.back().percent, 0);
    EXPECT_EQ(r.back().code, 4);
    EXPECT_EQ(std::count_if(r.begin(), r.end(), [](const Report &x) { return x.stage == 2; }), 1);
    // The text after << is evaluated only when the check fails, so front is not called on an empty
    // list.
    EXPECT_TRUE(disk.names().empty()) << disk.names().front();
}

TEST_F(CloudExport, StopDuringTheTransferLeavesNothing) {
    login();
    control({{"archive", {{"codes", {0}}, {"filename", "/files/slow.mov"}}},
             {"files", {{"slow.mov", {{"mode", "slow"}, {"size", 4 << 20}}}}}});
    const int handle = start();
    // Waits for 50 percent or more, because the report of 0/0 comes before the transfer reports
    // and would not show that data is moving.
    ASSERT_TRUE(eventually([] {
        for (const auto &r : seen())
            if (r.stage == 0 && r.percent >= 50)
                return true;
        return false;
    }));
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStopExport(handle), SUCCESS);
    // The stop has to break off the slow transfer and not wait for its end.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    const size_t reported = seen().size();
    pause(200); // a window in which nothing may come after the stop
    EXPECT_EQ(seen().size(), reported);
    // A stopped export gets no closing report, so a caller must not wait for stage 2 after
    // stopping.
    EXPECT_FALSE(finished());
    EXPECT_TRUE(targetFiles().empty());
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStopExport(handle), OLDAPI_UNKNOWN_ERROR);
}

TEST_F(CloudExport, StopWhileTheCloudPreparesAndAfterCleanup) {
    login();
    control({{"archive", {{"codes", {4101}}}}});
    const int first = start();
    ASSERT_TRUE(eventually([] { return seen().size() >= 3; })); // it keeps asking
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStopExport(first), SUCCESS);
    const size_t reported = seen().size();
    pause(300); // the stopped export asked again and again: a window in which it may no more
    EXPECT_EQ(seen().size(), reported);
    for (const auto &r : seen())
        EXPECT_EQ(r.stage, 1);

    // The layer's client goes with VSDK_cleanup; the export holds on to its own.
    const int second = start();
    // Handles count upwards, and the number of the stopped export is not given out again.
    EXPECT_EQ(second, first + 1);
    ASSERT_TRUE(VSDK_cleanup(nullptr));
    const size_t before = seen().size();
    // One report may already have been under way during the cleanup; two more show that the export
    // went on asking.
    ASSERT_TRUE(eventually([&] { return seen().size() >= before + 2; }));
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStopExport(second), SUCCESS);
    EXPECT_FALSE(finished());

    // The 77 shows that a failed start writes -1 to the handle instead of leaving it alone.
    int handle = 77;
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStartExport(VSDK_CLOUD_getVideoPlaybackURLRequest(), nullptr),
              OLDAPI_UNKNOWN_ERROR);
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStartExport(VSDK_CLOUD_getVideoPlaybackURLRequest(), &handle),
              OLDAPI_UNKNOWN_ERROR); // no client after cleanup
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStopExport(12345), OLDAPI_UNKNOWN_ERROR);
}

} // namespace
