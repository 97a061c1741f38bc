// The wizard's logins after one scan of 256 scripted devices, each login answering
// after a fixed delay: the time from the scan's finished event to pending false,
// beside the same logins, DHCP reads, cloud probes and logouts called in a bare loop
// (the VSDK layer serialises its calls). Counters: ratio (wizard / bare loop, target
// at most 1.1) and the longest GUI-thread stall while the jobs ran (target <= 50 ms).
// SMARTWIZARD_BENCH_DELAY_MS sets the login delay (default 2).
#include <benchmark/benchmark.h>

#include "Controllers/smartwizardcontroller.h"
#include "MainController/MainController.h"
#include "scripted_backend.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/sdk_families.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using vsdk_test::TestDevices;
constexpr int kDevices = 256;
constexpr int kType = 7;

std::string ipOf(int i) {
    return "10.9." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}

int delayMs() {
    const char *v = std::getenv("SMARTWIZARD_BENCH_DELAY_MS");
    return v ? std::atoi(v) : 2;
}

void setUp() {
    VSDK_cleanup(nullptr);
    vsdk::resetSdkFamilyHooks();
    TestDevices::install();
    TestDevices::reset();
    VSDK_init(nullptr);
    for (int i = 0; i < kDevices; ++i)
        TestDevices::scriptLogin(ipOf(i) + ":34567", kType, VSDK_Result{}, delayMs());
}

double bareLoopMs() {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kDevices; ++i) {
        VSDK_LoginInfo info;
        info.sdkType = kType;
        info.connectStr = ipOf(i) + ":34567";
        info.userName = "admin";
        info.extraConnection = 1;
        VSDK_Result r{};
        VSDK_login(&info, &r);
        bool dhcp = false;
        VSDK_getDhcpState(info.loginId, &dhcp, &r);
        const VSDK_LoginId id = info.loginId;
        info.connectStr = "aa:00:00:00:" + std::to_string(10 + i / 100) + ":" + std::to_string(10 + i % 90);
        info.sdkType = 0;
        VSDK_GeneralDeviceInfo general;
        VSDK_getGeneralDeviceInfo(&info, &general, &r);
        VSDK_logout(id, &r);
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

void BM_WizardLogins(benchmark::State &state) {
    setUp();
    for (auto _ : state) {
        const double bare = bareLoopMs();
        auto model = std::make_shared<SmartWizardDeviceModel>();
        auto proxy = std::make_shared<ProxySmartWizardDeviceModel>();
        proxy->setSourceModel(model.get());
        SmartWizardController controller(model, proxy);
        std::thread scan([&] {
            SmartWizardController::vsdkCallback(VSDK_SEARCH_SCAN_STARTED, nullptr, &controller);
            for (int i = 0; i < kDevices; ++i) {
                VSDK_Search_DeviceInfo info;
                info.udid = kType;
                info.deviceType = 2;
                info.ipAddress = ipOf(i);
                info.port = 34567;
                info.macAddress =
                    "aa:00:00:00:" + std::to_string(10 + i / 100) + ":" + std::to_string(10 + i % 90);
                SmartWizardController::vsdkCallback(VSDK_SEARCH_DEVICE_FOUND, &info, &controller);
            }
        });
        scan.join();
        // The finished event once every row is in the list, as a short scan ends.
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        SmartWizardController::vsdkCallback(VSDK_SEARCH_SCAN_FINISHED, nullptr, &controller);
        qint64 lastTick = clock.elapsed(), longestStall = 0;
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longestStall = std::max(longestStall, now - lastTick);
            lastTick = now;
            if ((!controller.isSearching() && !controller.isPending()) || now > 120000)
                loop.quit();
        });
        tick.start();
        loop.exec();
        const double wizard = double(clock.nsecsElapsed()) / 1e6;
        state.counters["wizard_ms"] = wizard;
        state.counters["bare_loop_ms"] = bare;
        state.counters["ratio"] = wizard / bare;
        state.counters["gui_stall_ms"] = double(longestStall);
        state.SetIterationTime(wizard / 1000.0);
    }
    VSDK_cleanup(nullptr);
    TestDevices::uninstall();
}
BENCHMARK(BM_WizardLogins)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    MainController::instance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
