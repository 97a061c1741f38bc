// A 50 MB cloud archive export, side by side on one loopback fake cloud (HTTPS): the MB/s
// of CloudArchiveDownloader (ask, download with progress, stage reports) against curl -o
// of the same URL, curl's time per download taken as the slope between a process that
// downloads it once and one that downloads it five times, so its start-up cancels.
// Prints the ratio at the end (target >= 0.8).
#include <benchmark/benchmark.h>

#include <algorithm>

#include <QCoreApplication>
#include <QProcess>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Cloud/CloudArchiveDownloader.h"
#include "Cloud/RestApiCloud.h"
#include "Cloud/TransportSettings.h"
#include "bench/common/counter_collector.h"
#include "platform/debug_output.h"
#include "vsdk/media/ffmpeg_process.h"

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 50 << 20 is 52,428,800 bytes, a multiple of 8, so the eight-byte fill in startFake leaves no
// tail unwritten. setRate divides by 1 << 20, which makes one transfer count as exactly 50 MB.
constexpr size_t archiveBytes = 50u << 20;

// Filled step by step by startFake, read by both benchmarks and torn down by stopFake, which also
// has to cope with a start that got only part of the way.
struct Fake {
    QProcess process;
    fs::path dir;
    std::string origin;
    std::string ca;
    std::shared_ptr<Cloud::RestApiCloud> cloud;
};
Fake fake;

// Guards done and lastPercent, which onExport writes and BM_Downloader waits for.
std::mutex doneLock;
std::condition_variable doneWake;
bool done = false;
int lastPercent = -1;
// Reports of earlier stages are dropped, so lastPercent holds the percentage that came with the
// finishing report.
void onExport(VSDK_ArchiveExportStage stage, uint8_t percent, VSDK_Result *, long, long) {
    if (stage != VSDK_EXPORT_FINISHED)
        return;
    std::lock_guard<std::mutex> lock(doneLock);
    done = true;
    lastPercent = percent;
    doneWake.notify_all();
}

// Each step needs the one before it: the fake's first output line gives the port and the CA file,
// the settings need the port, and the login needs the settings and the certificate. On false the
// caller still runs stopFake to clear up what was begun.
bool startFake() {
    char pattern[] = "/tmp/cloud_export_bench_XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    fake.dir = pattern;
    fake.process.start(CLOUD_BENCH_PYTHON, {CLOUD_BENCH_FAKE, QString::fromStdString(fake.dir.string())});
    if (!fake.process.waitForStarted(5000) || !fake.process.waitForReadyRead(20000))
        return false;
    // With exceptions turned off, malformed or empty output parses to a discarded value, which the
    // is_object test turns into a failed start.
    const auto ports = nlohmann::json::parse(fake.process.readLine().toStdString(), nullptr, false);
    if (!ports.is_object())
        return false;
    fake.origin = "https://127.0.0.1:" + std::to_string(ports.at("https").get<int>());
    // OpenSSL takes its default CA file from SSL_CERT_FILE, so the variable is set before the
    // login makes the first connection. BM_CurlO passes the same file through --cacert.
    fake.ca = ports.at("ca").get<std::string>();
    ::setenv("SSL_CERT_FILE", fake.ca.c_str(), 1);

    const fs::path archive = fake.dir / "bench.bin";
    {
        std::vector<char> bytes(archiveBytes);
        // The fixed seed gives the same bytes in every run, and random bytes do not compress, so
        // 50 MB is really what has to travel.
        std::mt19937_64 random(1);
        for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const uint64_t v = random();
            std::memcpy(&bytes[i], &v, 8);
        }
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before the control file names it.
        std::ofstream(archive, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Links the two halves of the set-up: the archive answer names /files/bench.bin, and the files
    // entry maps bench.bin to the file on disk. BM_CurlO fetches that same path.
    nlohmann::json control = {{"archive", {{"codes", {0}}, {"filename", "/files/bench.bin"}}},
                              {"files", {{"bench.bin", {{"path", archive.string()}}}}}};
    std::ofstream(fake.dir / "control.json") << control.dump();

    // The settings are put in place before RestApiCloud is constructed, so the client starts out
    // with the fake's address.
    Cloud::TransportSettings settings = Cloud::defaultTransportSettings();
    settings.apiServer = fake.origin;
    settings.timeout = std::chrono::milliseconds(30000);
    Cloud::setTransportSettings(settings);
    fake.cloud = std::make_shared<Cloud::RestApiCloud>();
    VSDK_CLOUD_tokenInfo tokens;
    VSDK_CLOUD_secureLoginRequest login;
    login.clientKey = "9e3b7d10a6c4f2e85b1d0a7c3e6f4b28";
    login.email = "user@example.com";
    // Holds characters that need escaping in a form body or URL (&, =, +, %, a space) and one
    // letter outside ASCII.
    login.password = "p&ss=w+rd%41 \u00f6";
    return fake.cloud->login(tokens, login) == 0;
}

// Lets go of the client before its server. The fake is then asked to end by closing its standard
// input and is killed if it is still there after 3 seconds. The error_code overload keeps a failed
// removal from throwing.
void stopFake() {
    fake.cloud.reset();
    fake.process.closeWriteChannel();
    if (!fake.process.waitForFinished(3000))
        fake.process.kill();
    std::error_code ec;
    fs::remove_all(fake.dir, ec);
}

// MB a second over the timed transfers.
void setRate(benchmark::State &state, double seconds) {
    // Four transfers in 2 seconds give 50 * 4 / 2 = 100 MB/s. With no positive time the counter is
    // left out, so the ratio in main comes out as 0.
    if (seconds > 0)
        state.counters["MB_per_s"] = double(archiveBytes) / (1 << 20) * double(state.iterations()) / seconds;
}

void BM_Downloader(benchmark::State &state) {
    const fs::path target = fake.dir / "export";
    double total = 0;
    for (auto _ : state) {
        fs::create_directories(target);
        VSDK_CLOUD_ExportInfo info;
        info.request.videoFormat = "mov";
        info.callback = onExport;
        info.targetFolder = target.string();
        {
            // Cleared before the downloader exists, so a finish left from the previous iteration
            // cannot end this wait early.
            std::lock_guard<std::mutex> lock(doneLock);
            done = false;
        }
        const auto begin = Clock::now();
        Cloud::CloudArchiveDownloader downloader(info, fake.cloud);
        downloader.start();
        {
            std::unique_lock<std::mutex> lock(doneLock);
            // The predicate covers an export that finishes before the wait begins, when the
            // notification would otherwise be missed.
            doneWake.wait(lock, [] { return done; });
        }
        // Read before stop(), so the time covers construction, start and the whole export but not
        // the shutdown.
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        total += seconds;
        downloader.stop();
        state.SetIterationTime(seconds);
        if (lastPercent != 100 || fs::file_size(target / "bench.bin") != archiveBytes)
            state.SkipWithError("the export did not complete");
        // Each iteration has to download into an empty folder, and the size check must not see an
        // older file.
        fs::remove_all(target);
    }
    setRate(state, total);
}

// curl's time per download without its start-up: the slope between one process that
// downloads the archive once and one that downloads it five times.
void BM_CurlO(benchmark::State &state) {
    const std::string url = fake.origin + "/files/bench.bin";
    double total = 0;
    // Times one curl process from launch to exit, fetching the URL copies times into separate
    // files. Any failure clears ok, which the caller shares between both calls.
    const auto curl = [&](int copies, bool &ok) {
        std::vector<std::string> argv{"curl", "-s", "--cacert", fake.ca};
        for (int i = 0; i < copies; ++i) {
            argv.push_back("-o");
            argv.push_back((fake.dir / ("curl" + std::to_string(i) + ".bin")).string());
            argv.push_back(url);
        }
        const auto begin = Clock::now();
        const auto r = vsdk::media::runProgram(argv);
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        for (int i = 0; i < copies; ++i) {
            const fs::path out = fake.dir / ("curl" + std::to_string(i) + ".bin");
            std::error_code ec;
            // On a missing file file_size returns the largest value instead of throwing, so the
            // comparison fails.
            ok = ok && r.succeeded() && fs::file_size(out, ec) == archiveBytes;
            fs::remove(out, ec);
        }
        return seconds;
    };
    for (auto _ : state) {
        bool ok = true;
        const double once = curl(1, ok);
        const double five = curl(5, ok);
        // If one copy takes 0.30 s and five take 1.10 s, the four extra downloads cost 0.80 s, or
        // 0.20 s each, and the 0.10 s of start-up drops out.
        const double seconds = (five - once) / 4;
        total += seconds;
        // Noise can make the slope zero or negative, so the reported time is held at a microsecond
        // or more. The total keeps the raw value.
        state.SetIterationTime(std::max(seconds, 1e-6));
        if (!ok)
            state.SkipWithError("curl failed");
    }
    setRate(state, total);
}

// The iteration count and manual time become part of the run's name, which main looks up as text.
// Change them here and the strings there must follow.
BENCHMARK(BM_Downloader)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlO)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    platform::setDebugSink([](const std::string &) {}); // not timed output
    platform::setTraceSink([](const std::string &) {});
    if (!startFake()) {
        std::fprintf(stderr, "cannot start the fake cloud or log in\n");
        stopFake();
        return 1;
    }
    benchtools::CounterCollector reporter("MB_per_s");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    stopFake();
    const std::string a = "BM_Downloader/iterations:4/manual_time";
    const std::string b = "BM_CurlO/iterations:2/manual_time";
    // A ratio of 0 means at least one run left no positive counter, for instance because a filter
    // excluded it.
    if (const double ratio = reporter.ratio(a, b))
        std::printf("downloader / curl -o: %.3f (target >= 0.8)\n", ratio);
    else
        std::printf("downloader / curl -o: not run\n");
    return 0;
}
