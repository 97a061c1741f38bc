// The LAN search worker and the address-change worker from end to end: the real VSDK
// layer and LAN search library against the Python fake device, inside network
// namespaces the test creates; logins at the new address go to the scripted backend.
#include <gtest/gtest.h>

#include "DeviceController/DeviceController.h"
#include "DeviceController/VsdkErrorText.h"
#include "DeviceTree/DeviceTree_SearchModel.h"
#include "Utils/Branding.h"
#include "Utils/CloudSettings.h"
#include "Utils/Utils.h"
#include "Video/FFmpegCameraManagerWindowsList.h"
#include "Workers/ApplyIpWorker.h"
#include "Workers/SearchWorker.h"
#include "lab.h"
#include "test_app.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/search/SdkSearch.h"
#include "vsdk/search/SdkSearchWorker.h"
#include "vsdk/tests/session_fixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <stdexcept>

namespace {

using searchtest::FakeDevice;
using searchtest::NetnsLab;
using vsdk_test::TestDevices;

// Processes events until done() holds or timeoutMs has passed.
template <class Done> bool spinUntil(Done done, int timeoutMs) {
    // The condition is tested before the clock, and its final call gives the result, so a
    // condition that comes true in the last pass still counts. done() may therefore be called
    // again after it has held and must tolerate that.
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

// The command field and the text of every datagram the fake heard.
QList<QPair<int32_t, std::string>> requests(const FakeDevice &fake) {
    QList<QPair<int32_t, std::string>> out;
    for (const auto &d : fake.received()) {
        // Shorter datagrams have no complete 12-byte header; skipping them keeps the four byte
        // reads and the begin() + 12 below inside the buffer.
        if (d.size() < 12)
            continue;
        // The command is little-endian: bytes 05 00 00 00 give 5. Widening to unsigned before the
        // shifts keeps the top byte out of a sign bit.
        const int32_t command =
            int32_t(uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24);
        out.append({command, std::string(d.begin() + 12, d.end())});
    }
    return out;
}

// Base of the LAN tests: each test gets its own namespace pair, a fake device that it starts
// itself, and a list of the worker threads that must have ended before the namespaces go.
class WorkersLan : public vsdk_test::SessionTest {
protected:
    // The meta types are registered before any spy or queued signal needs them. When the lab
    // cannot be made the test is skipped, but TearDown still runs, so it has to cope with a null
    // lab and a fake that was never started.
    void SetUp() override {
        testApp();
        registerDeviceControllerMetaTypes();
        qRegisterMetaType<DeviceTree::Device>("DeviceTree::Device");
        SessionTest::SetUp();
        std::string why;
        lab = NetnsLab::create(1, &why);
        if (!lab)
            GTEST_SKIP() << "skipped: " << why;
        // Threads started from here on (workers, the scan thread) are in the client namespace.
        ASSERT_TRUE(lab->enterClient());
        SdkIntegrator::instance();
    }
    // The order matters: the scan is stopped first so that the workers can end, the threads are
    // waited for next, and only then do the fake and the namespaces they use go away.
    void TearDown() override {
        VSDK_search_stopScan(nullptr);
        // A worker that has already deleted itself left a null pointer here and needs no wait. The
        // failure is not fatal, so the rest of the clean-up still runs.
        for (QPointer<QThread> &t : threads)
            if (t && !t->wait(15000))
                ADD_FAILURE() << "a worker thread did not end";
        // No event loop runs in these tests, and processEvents() can leave deleteLater() requests
        // queued, so they are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The scan timeout and the retry pause belong to the process, not to the fixture; without
        // these two calls a changed value would carry over into the next test.
        VSDK_setTimeout(4, SdkIntegrator::timeoutDefault(SdkIntegrator::LanScanTimeout), nullptr);
        ApplyIpWorker::setRetryPauseMs(5000);
        fake.stop();
        lab.reset();
        SessionTest::TearDown();
    }
    // A failed ASSERT here returns from this helper only; the calling test records the fatal
    // failure but runs on.
    void startFake(const std::string &devicesJson) {
        std::string why;
        ASSERT_TRUE(fake.start(lab->deviceNs(), devicesJson, {"--lifetime", "40"}, &why)) << why;
    }

    // Null when the namespaces could not be created. TearDown resets it after the fake has
    // stopped, since the fake runs in its device namespace.
    std::unique_ptr<NetnsLab> lab;
    FakeDevice fake;
    // Guarded pointers, because the workers delete themselves: an entry turns null then, and
    // TearDown waits only for those that are left.
    QList<QPointer<QThread>> threads;
};

// ---- SearchWorker -----------------------------------------------------------------------

// Discovery answers as devices send them. Two are good; the others are not JSON, lack
// the address, or carry a type that is no integer, and must never reach the model.
const char *kSearchDevices = R"([
 {"mac": "aa:00:00:00:00:01", "reply_text": "{\"DEVICE_MAC_ADDR\": \"aa:00:00:00:00:01\", \"DEVICE_IP_ADDR\": \"10.201.1.2\", \"DEVICE_IP_MASK\": \"255.255.255.0\", \"DEVICE_IP_GW\": \"10.201.1.1\", \"DEVICE_DNS1\": \"10.201.1.1\", \"DEVICE_DNS2\": \"8.8.4.4\", \"WIRED_IFACE\": true, \"UDID\": 7, \"SUPPORTED_SDK\": [{\"UDID\": 7, \"DATA\": {\"PORT\": 80}}], \"DEVICE_CONFIG\": {\"DEVICE_TYPE\": 1, \"DEVICE_MODEL\": \"NVR-8\", \"FIRMWARE_BOARD\": \"B1\", \"FIRMWARE_MODULES\": \"M2\", \"FIRMWARE_STAMP\": \"S3\", \"FIRMWARE_DATE\": \"2024-05-17\"}}"},
 {"mac": "aa:00:00:00:00:02", "reply_text": "{\"DEVICE_MAC_ADDR\": \"aa:00:00:00:00:02\", \"DEVICE_IP_ADDR\": \"10.201.1.3\", \"DEVICE_IP_MASK\": \"255.255.0.0\", \"DEVICE_IP_GW\": \"10.201.0.1\", \"DEVICE_DNS1\": \"\", \"DEVICE_DNS2\": \"\", \"WIRED_IFACE\": 0, \"UDID\": 4, \"SUPPORTED_SDK\": [{\"UDID\": 1, \"DATA\": {\"PORT\": 9}}, {\"UDID\": 4, \"DATA\": {\"PORT\": 8000}},\n ], \"DEVICE_CONFIG\": {\"DEVICE_TYPE\": 4, \"DEVICE_MODEL\": \"IPC-2\", \"FIRMWARE_BOARD\": \"b\", \"FIRMWARE_MODULES\": \"m\", \"FIRMWARE_STAMP\": \"s\", \"FIRMWARE_DATE\": \"2023-01-02\"}}"},
 {"mac": "aa:00:00:00:00:03", "reply_text": "{\"DEVICE_MAC_ADDR\": \"aa:00:00:00:00:03\", \"DEVICE_IP_ADDR\": "},
 {"mac": "aa:00:00:00:00:04", "reply_text": "{\"DEVICE_MAC_ADDR\": \"aa:00:00:00:00:04\", \"DEVICE_IP_ADDR\": \"\", \"UDID\": 7, \"SUPPORTED_SDK\": [], \"DEVICE_CONFIG\": {}}"},
 {"mac": "aa:00:00:00:00:05", "reply_text": "{\"DEVICE_MAC_ADDR\": \"aa:00:00:00:00:05\", \"DEVICE_IP_ADDR\": \"10.201.1.5\", \"DEVICE_IP_MASK\": \"\", \"DEVICE_IP_GW\": \"\", \"DEVICE_DNS1\": \"\", \"DEVICE_DNS2\": \"\", \"WIRED_IFACE\": true, \"UDID\": 7, \"SUPPORTED_SDK\": [], \"DEVICE_CONFIG\": {\"DEVICE_TYPE\": \"two\", \"DEVICE_MODEL\": \"\", \"FIRMWARE_BOARD\": \"\", \"FIRMWARE_MODULES\": \"\", \"FIRMWARE_STAMP\": \"\", \"FIRMWARE_DATE\": \"\"}}"},
 {"mac": "aa:00:00:00:00:06", "silent": true}
])";

// What one scan delivered. devices and counts run in parallel: entry i of both comes from the same
// deviceFound signal.
struct SearchRun {
    QList<DeviceTree::Device> devices;
    QList<int> counts;
    // One pair for each searchFinished signal: whether the scan ran to its end, and the number of
    // devices it reported.
    QList<QPair<bool, int>> finished;
    qint64 elapsedMs = 0;
    bool workerGone = false;
};

class SearchWorkerLan : public WorkersLan {
protected:
    // Runs one scan from start to self-deletion, pumping events in the test's thread so that the
    // worker's signals reach the model, and then turns the recorded signals into plain values.
    SearchRun search(int searchTime_s) {
        // The tree's own search model receives the results, as in the program.
        model = std::make_unique<DeviceTree::SearchModel>(nullptr, &root);
        // Both spies exist before the worker starts, so no early signal is missed.
        QSignalSpy found(model.get(), &DeviceTree::SearchModel::deviceFound);
        QSignalSpy finished(model.get(), &DeviceTree::SearchModel::searchFinished);
        auto *worker =
            new SearchWorker(model.get(), QStringLiteral("admin"), QStringLiteral("pw"), searchTime_s);
        // The worker may be deleted in any later event pass, so after start() only this guarded
        // pointer may be asked about it.
        QPointer<SearchWorker> alive(worker);
        threads.append(worker);
        QElapsedTimer clock;
        clock.start();
        worker->start();
        // Only a searchFinished whose first argument is true ends the wait; a false one lets it
        // run into the limit and fail. For a search time of 2 the limit is 2 x 500 + 8000 = 9000
        // ms.
        const bool ended = spinUntil([&] { return !finished.isEmpty() && finished.last().at(0).toBool(); },
                                     searchTime_s * 500 + 8000);
        SearchRun run;
        // Taken before the wait for the thread's end, so the time bounds in the tests measure the
        // scan alone.
        run.elapsedMs = clock.elapsed();
        EXPECT_TRUE(ended) << "no end of scan";
        // The thread ends on its own after the end of the scan, and the worker deletes itself.
        run.workerGone = spinUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return alive.isNull();
            },
            5000);
        // One more pass delivers whatever the ended thread left queued, so a surplus device or a
        // second end of scan would show up in the lists.
        QCoreApplication::processEvents();
        // The signal carries a model index and a running count; the device is read back through
        // the model, which also tests how the model stored it.
        for (const QList<QVariant> &args : found) {
            run.devices.append(model->itemAsDevice(args.at(0).toModelIndex()));
            run.counts.append(args.at(1).toInt());
        }
        for (const QList<QVariant> &args : finished)
            run.finished.append({args.at(0).toBool(), args.at(1).toInt()});
        // Rows and deviceFound signals must match one to one: no row without its signal and no
        // signal without a row.
        EXPECT_EQ(model->rowCount(), run.devices.size());
        return run;
    }

    // Copies of the model's devices point into this tree: it lives as long as the test.
    DeviceTree::Root root;
    // Declared after root, so it is destroyed before the tree it points to. It is a member so that
    // it also outlives search(), whose result refers to its devices.
    std::unique_ptr<DeviceTree::SearchModel> model;
};

TEST_F(SearchWorkerLan, FoundDevicesReachTheModelAndBadAnswersDoNot) {
    startFake(kSearchDevices);
    const SearchRun run = search(2); // 2 x 500 ms
    ASSERT_EQ(run.devices.size(), 2);
    // The count in the signal includes the device just found, so it runs 1, 2 in order of arrival,
    // whichever device answers first.
    EXPECT_EQ(run.counts, (QList<int>{1, 2}));
    EXPECT_EQ(run.finished, (QList<QPair<bool, int>>{{true, 2}}));
    // The scan lasts about 1000 ms; 900 leaves room for timer slack, and 6000 shows that the
    // silent and the malformed devices do not hold it up.
    EXPECT_GE(run.elapsedMs, 900);
    EXPECT_LT(run.elapsedMs, 6000);
    EXPECT_TRUE(run.workerGone);

    // Answers arrive in no fixed order, so the devices are sorted by hwid to line up with the
    // table below.
    QList<DeviceTree::Device> found = run.devices;
    std::sort(found.begin(), found.end(),
              [](const DeviceTree::Device &a, const DeviceTree::Device &b) { return a.hwid() < b.hwid(); });
    struct Expected {
        const char *hwid, *address, *mask, *gateway, *dns1, *dns2;
        int udid, mediaPort;
        DeviceTree::DeviceType::Enum type;
    };
    // The hwid is expected in capitals although the answers use small letters. The first device
    // reports port 80 under its UDID 7, yet 34567 is expected; the second takes 8000 from the
    // entry that matches its UDID 4, not 9 from the entry for UDID 1. Its list also ends in a
    // trailing comma, which strict JSON forbids and the search must accept.
    const Expected expected[] = {
        {"AA:00:00:00:00:01", "10.201.1.2", "255.255.255.0", "10.201.1.1", "10.201.1.1", "8.8.4.4", 7, 34567,
         DeviceTree::DeviceType::DVR},
        {"AA:00:00:00:00:02", "10.201.1.3", "255.255.0.0", "10.201.0.1", "", "", 4, 8000,
         DeviceTree::DeviceType::IPC},
    };
    for (int i = 0; i < 2; ++i) {
        const DeviceTree::Device &d = found[i];
        const Expected &e = expected[i];
        SCOPED_TRACE(e.hwid);
        EXPECT_EQ(d.hwid(), QString::fromLatin1(e.hwid));
        EXPECT_EQ(d.address(), QString::fromLatin1(e.address));
        EXPECT_EQ(d.mask(), QString::fromLatin1(e.mask));
        EXPECT_EQ(d.gateway(), QString::fromLatin1(e.gateway));
        EXPECT_EQ(d.dns1(), QString::fromLatin1(e.dns1));
        EXPECT_EQ(d.dns2(), QString::fromLatin1(e.dns2));
        EXPECT_EQ(int(d.udid()), e.udid);
        EXPECT_EQ(d.mediaPort(), e.mediaPort);
        EXPECT_EQ(d.deviceType(), e.type);
        EXPECT_EQ(d.connectionType(), DeviceTree::ConnectionType::IP);
        EXPECT_TRUE(d.isVelmoranDevice());
        // The answers carry neither name nor login, and the \"admin\" given to the worker must not
        // turn up in a found device.
        EXPECT_TRUE(d.name().isEmpty());
        EXPECT_TRUE(d.login().isEmpty());
    }
}

TEST_F(SearchWorkerLan, NoAnswerEndsWithAnEmptyCompleteScanInTime) {
    startFake(R"([{"mac": "aa:00:00:00:00:06", "silent": true}])");
    const SearchRun run = search(2);
    EXPECT_TRUE(run.devices.isEmpty());
    EXPECT_EQ(run.finished, (QList<QPair<bool, int>>{{true, 0}}));
    // Hearing nothing does not shorten the scan: it still has to wait out its 1000 ms before it
    // may report zero devices.
    EXPECT_GE(run.elapsedMs, 900);
    EXPECT_LT(run.elapsedMs, 6000);
    EXPECT_TRUE(run.workerGone);
    // The scan went out on the LAN: the device heard it and stayed quiet.
    const auto heard = requests(fake);
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](const auto &r) { return r.first == 1; }));
}

// A scan that cannot start: the model hears of the end once, as a scan that did not run,
// never as a finished scan that found nothing. Either the layer's scan thread cannot be
// made (the layer sends its own end before it fails) or the layer fails before it gets
// to the scan (no event at all).
TEST(SearchWorkerStart, AScanThatCannotStartEndsTheSearchOnceAsNotRun) {
    // A plain TEST without the fixture: neither case gets as far as sending anything, so no
    // namespace and no root rights are needed.
    testApp();
    registerDeviceControllerMetaTypes();
    SdkIntegrator::instance();
    // A search host that fails in one of two places. With refuse set, asking for the search worker
    // throws; otherwise the worker is handed out, but its scan thread cannot be made.
    struct FailingHost final : SdkSearchHost {
        explicit FailingHost(bool refuse) : refuse(refuse) {}
        std::mutex &apiMutex() override { return mutex; }
        SdkSearchWorker &searchWorker() override {
            if (refuse)
                throw std::runtime_error("no search worker");
            return worker;
        }
        int scanByMacTimeoutMs() override { return 100; }
        bool cloudEnabled() override { return false; }
        const bool refuse;
        std::mutex mutex;
        // The second function is the worker's way to make its scan thread. It throws the error
        // std::thread itself throws when the system has no more threads to give.
        SdkSearchWorker worker{[] { return 100; },
                               [](std::function<void()>) -> std::unique_ptr<std::thread> {
                                   throw std::system_error(
                                       std::make_error_code(std::errc::resource_unavailable_try_again));
                               }};
    };
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "the layer fails before the scan" : "no scan thread");
        FailingHost host(refuse);
        // The host is replaced for the whole process by a local object, so the previous one is
        // kept and must be back in place before this scope ends.
        SdkSearchHost *previous = sdkSearchHost();
        setSdkSearchHost(&host);
        DeviceTree::Root root;
        DeviceTree::SearchModel model(nullptr, &root);
        QSignalSpy finished(&model, &DeviceTree::SearchModel::searchFinished);
        auto *worker = new SearchWorker(&model, QStringLiteral("admin"), QStringLiteral("pw"));
        QPointer<SearchWorker> alive(worker);
        worker->start();
        // Waiting for the worker to be gone, not for the first signal, is what makes the count
        // below mean exactly once: no later signal can follow.
        EXPECT_TRUE(spinUntil([&] { return alive.isNull(); }, 5000)); // ended and deleted itself
        QCoreApplication::processEvents();
        // Restored ahead of the ASSERT, which would leave the test at once and keep the layer
        // pointing at a destroyed host.
        setSdkSearchHost(previous);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_FALSE(finished.at(0).at(0).toBool()) << "a failed start reported as a finished scan";
        EXPECT_EQ(finished.at(0).at(1).toInt(), 0);
    }
}

// ---- cloud switch -----------------------------------------------------------------------

// A site's own access code, stored in the client's settings, must reach the layer's check
// as well: else the switch stays off and every search by MAC answers 41.
TEST_F(WorkersLan, OwnAccessCodeTurnsTheCloudSwitchOnForAScanByMac) {
    startFake(kSearchDevices);
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    // Sends the user's settings to a temporary directory, so the real ones stay untouched. Only
    // QSettings objects created after this call use the new path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    {
        // The inner scope matters: the destructor of QSettings writes the value to disk before the
        // code under test reads it. Organisation and application name must be those that
        // Utils::cloudAccessCode() looks under.
        QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                        QString::fromStdString(Utils::readBrandingValue("projectName")), "Velmoran");
        store.setValue("cloud/accessCode", "site-own-code-7");
    }
    // Precondition of the test: if the built-in code were still read here, the checks below would
    // prove nothing about a site's own one.
    ASSERT_NE(Utils::cloudAccessCode(), QString::fromLatin1(Branding::defaultCloudAccessCode));
    EXPECT_TRUE(Utils::initCloudSwitch());
    EXPECT_TRUE(SdkIntegrator::instance().cloudEnabled());
    // Timeout 6 is the one for the scan by MAC, as the reset at the end shows; 1500 ms bounds the
    // wait if the device is not found.
    ASSERT_TRUE(VSDK_setTimeout(6, 1500, nullptr));
    VSDK_Search_MacQuery query;
    query.mac = "aa:00:00:00:00:02";
    VSDK_Result r;
    EXPECT_TRUE(VSDK_search_startScanByMAC(&query, &r)) << "code " << r.code;
    // The address comes from the second device's own answer, which shows that the scan picked the
    // device by its MAC among all that replied.
    EXPECT_EQ(query.device.ipAddress, "10.201.1.3");
    // TearDown does not reset this timeout, so it is done here. The checks above are not fatal,
    // which means this is reached even when the scan fails.
    VSDK_setTimeout(6, SdkIntegrator::timeoutDefault(SdkIntegrator::MacScanTimeout), nullptr);
    VSDK_InitCloud(nullptr);
}

// ---- ApplyIpWorker ----------------------------------------------------------------------

// The scripted device, recording every DHCP switch and answering it as the test says.
class DhcpBackend : public vsdk_test::ScriptedBackend {
public:
    using ScriptedBackend::ScriptedBackend;
    // Static and shared by all instances, because the worker's login creates the backend and
    // closes it again before the test could look at it.
    struct Book {
        std::mutex lock; // guards both
        std::vector<bool> switches;
        VSDK_Result answer;
    };
    static Book &book() {
        static Book b;
        return b;
    }
    // Returns a copy taken under the lock, so a test can compare it without racing a worker thread
    // that appends.
    static std::vector<bool> switches() {
        std::lock_guard<std::mutex> l(book().lock);
        return book().switches;
    }
    // Notes the switch before answering, so refused switches are recorded too. The answer is
    // copied out and the lock released before the base class runs.
    bool setDhcpState(bool enabled, VSDK_Result *result) override {
        VSDK_Result answer;
        {
            std::lock_guard<std::mutex> l(book().lock);
            book().switches.push_back(enabled);
            answer = book().answer;
        }
        // Code 0 hands the call to the scripted device; any other code is passed to the caller, if
        // it gave a result, and the switch fails.
        if (answer.code == 0)
            return ScriptedBackend::setDhcpState(enabled, result);
        if (result)
            *result = answer;
        return false;
    }
};

class ApplyIpLan : public WorkersLan {
protected:
    void SetUp() override {
        WorkersLan::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        {
            // The book is static and still holds what the previous test left: both the recorded
            // switches and a refusing answer.
            std::lock_guard<std::mutex> l(DhcpBackend::book().lock);
            DhcpBackend::book().switches.clear();
            DhcpBackend::book().answer = VSDK_Result{};
        }
        // Type 7 is the UDID that device() sets, so the worker's login at the new address creates
        // a DhcpBackend.
        vsdk::registerSdkBackend(7, [](int type) { return std::make_unique<DhcpBackend>(type); });
    }
    // The device as the settings page hands it over: hwid in capitals, the new settings.
    static DeviceTree::Device device(int mediaPort) {
        DeviceTree::Device d;
        d.setHwid(QStringLiteral("AA:00:00:00:00:01"));
        d.setLogin(QStringLiteral("admin"));
        d.setPassword(QStringLiteral("pw"));
        // The new address, not the present one. No fake device answers there; logins to it are
        // settled by what the test scripts.
        d.setAddress(QStringLiteral("10.201.1.77"));
        d.setMask(QStringLiteral("255.255.255.0"));
        d.setGateway(QStringLiteral("10.201.1.1"));
        d.setDns1(QStringLiteral("10.201.1.53"));
        d.setDns2(QStringLiteral("10.201.1.54"));
        d.setUdid(static_cast<DeviceTree::UDID::Enum>(7));
        d.setMediaPort(mediaPort);
        return d;
    }
    // The defaults stand for a worker that never reported, so tests check reported before they
    // read success or message.
    struct Outcome {
        bool reported = false;
        bool success = false;
        QString message;
        qint64 elapsedMs = 0;
        bool workerGone = false;
    };
    // Runs one address change and waits first for its report, then for the worker's self-deletion.
    // The spy listens on the controller, so the hop from worker to controller is tested as well.
    Outcome apply(const DeviceTree::Device &d, int timeoutMs) {
        DeviceController controller(*FFmpegCameraManagerWindowsList::instance());
        QSignalSpy spy(&controller, &DeviceController::applyIpFinished);
        auto *worker = new ApplyIpWorker(d);
        // As the controller wires its own jobs.
        QObject::connect(worker, &ApplyIpWorker::applyIpFinished, &controller,
                         &DeviceController::applyIpFinished);
        QPointer<ApplyIpWorker> alive(worker);
        threads.append(worker);
        QElapsedTimer clock;
        clock.start();
        worker->start();
        Outcome out;
        out.reported = spinUntil([&] { return !spy.isEmpty(); }, timeoutMs);
        out.elapsedMs = clock.elapsed();
        if (out.reported) {
            out.success = spy.first().at(0).toBool();
            out.message = spy.first().at(1).toString();
        }
        // The worker deletes itself once its thread ends, perhaps already during the wait above.
        out.workerGone = spinUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return alive.isNull();
            },
            5000);
        return out;
    }
    // Builds the expected message through the same text function as the program, so the tests
    // depend on the code and not on wording or language.
    static QString errorText(int code) {
        VSDK_Result r;
        r.code = code;
        return vsdkErrorText(r);
    }
};

TEST_F(ApplyIpLan, AppliedAddressLogsInThereAndSwitchesDhcpOff) {
    struct Case {
        int mediaPort;
        const char *loginAt;
    };
    // The media port decides the form of the login address: 34567 is appended after a colon, while
    // 0 leaves the bare address.
    const Case cases[] = {{34567, "10.201.1.77:34567"}, {0, "10.201.1.77"}};
    startFake(R"([{"mac": "aa:00:00:00:00:01", "error_code": 0}])");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loginAt);
        TestDevices::reset();
        TestDevices::scriptLogin(c.loginAt, 7, VSDK_Result{});
        const Outcome out = apply(device(c.mediaPort), 10000);
        ASSERT_TRUE(out.reported);
        EXPECT_TRUE(out.success);
        EXPECT_EQ(out.message, qtTrId("devices.ip_address_changed"));
        EXPECT_TRUE(out.workerGone);
        // Each attempt is noted as type@address. One single entry shows that the first login
        // worked and was not repeated.
        EXPECT_EQ(TestDevices::attempts(), (std::vector<std::string>{std::string("7@") + c.loginAt}));
        EXPECT_EQ(TestDevices::lastLoginRecord().userName, "admin");
        // The login served only the DHCP switch (off) and was closed again.
        EXPECT_EQ(DhcpBackend::switches(), std::vector<bool>{false});
        EXPECT_EQ(TestDevices::liveBackends(), 0);
        // SetUp runs once per test, not per case, so the book is emptied here. The guard holds
        // until the end of the loop body, and switches() takes the same mutex, so it must not be
        // called below this line.
        std::lock_guard<std::mutex> l(DhcpBackend::book().lock);
        DhcpBackend::book().switches.clear();
    }
    // What reached the device: network-config commands for the MAC in small letters,
    // carrying every new setting.
    int configs = 0;
    for (const auto &r : requests(fake)) {
        if (r.first != 5)
            continue;
        ++configs;
        for (const char *part : {"aa:00:00:00:00:01", "10.201.1.77", "255.255.255.0", "10.201.1.1",
                                 "10.201.1.53", "10.201.1.54", "admin"})
            EXPECT_NE(r.second.find(part), std::string::npos) << part << " in " << r.second;
        // device() gives the hwid in capitals; a command that still held them would not carry the
        // MAC as the device writes it.
        EXPECT_EQ(r.second.find("AA:00"), std::string::npos) << r.second;
    }
    // One fake served both cases, so two commands in total mean one per change, with no repeat
    // after a success.
    EXPECT_EQ(configs, 2);
}

TEST_F(ApplyIpLan, RefusedSilentOrMalformedAnswerFailsWithoutLogin) {
    struct Case {
        const char *what;
        const char *devices;
        int code;         // the VSDK code whose text is the message
        int minElapsedMs; // the silent device costs the library's whole wait
    };
    // A device error of 2 becomes the first search device code plus 1. Cut-off JSON, a code that
    // is no integer, and silence all share plus 4, so only the elapsed time tells the silent case
    // apart.
    const Case cases[] = {
        {"refused", R"([{"mac": "aa:00:00:00:00:01", "error_code": 2}])", VSDK_ERR_SEARCH_DEVICE_1 + 1, 0},
        {"malformed", R"([{"mac": "aa:00:00:00:00:01", "command_text": "{\"ERROR_CODE\": "}])",
         VSDK_ERR_SEARCH_DEVICE_1 + 4, 0},
        {"not an integer", R"([{"mac": "aa:00:00:00:00:01", "error_code": "x"}])",
         VSDK_ERR_SEARCH_DEVICE_1 + 4, 0},
        {"silent", R"([{"mac": "aa:00:00:00:00:01", "silent": true}])", VSDK_ERR_SEARCH_DEVICE_1 + 4, 4500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake.stop();
        startFake(c.devices);
        TestDevices::reset();
        // This login would succeed if it were tried, so an empty list of attempts proves that the
        // worker never went that far.
        TestDevices::scriptLogin("10.201.1.77:34567", 7, VSDK_Result{});
        const Outcome out = apply(device(34567), 12000);
        ASSERT_TRUE(out.reported);
        EXPECT_FALSE(out.success);
        EXPECT_EQ(out.message, errorText(c.code));
        EXPECT_NE(out.message, qtTrId("devices.ip_address_changed"));
        EXPECT_GE(out.elapsedMs, c.minElapsedMs);
        EXPECT_TRUE(TestDevices::attempts().empty()) << "no login after a failed change";
    }
    // Nothing clears the book between the cases, so this one check covers all of them.
    EXPECT_TRUE(DhcpBackend::switches().empty());
}

TEST_F(ApplyIpLan, RefusedDhcpSwitchFailsWithItsTextAndClosesTheLogin) {
    startFake(R"([{"mac": "aa:00:00:00:00:01", "error_code": 0}])");
    TestDevices::scriptLogin("10.201.1.77:34567", 7, VSDK_Result{});
    VSDK_Result refused;
    refused.code = VSDK_ERR_SEARCH_DEVICE_1 + 2; // any code the device may answer
    {
        // Set before the worker starts, and under the lock, because the backend reads it in the
        // worker's thread.
        std::lock_guard<std::mutex> l(DhcpBackend::book().lock);
        DhcpBackend::book().answer = refused;
    }
    const Outcome out = apply(device(34567), 10000);
    ASSERT_TRUE(out.reported);
    EXPECT_FALSE(out.success);
    EXPECT_EQ(out.message, errorText(refused.code));
    // One switch and one login: a refused DHCP switch is final and, unlike a refused login, is not
    // tried again.
    EXPECT_EQ(DhcpBackend::switches(), std::vector<bool>{false});
    EXPECT_EQ(TestDevices::attempts().size(), 1u);
    EXPECT_EQ(TestDevices::liveBackends(), 0);
}

TEST_F(ApplyIpLan, NewAddressThatRefusesEveryLoginGivesUpAfterFiveAttempts) {
    // With the normal pause of 5000 ms, the four pauses between five attempts would take 20 s,
    // longer than the 10 s apply() waits below. TearDown sets the pause back.
    ApplyIpWorker::setRetryPauseMs(20);
    startFake(R"([{"mac": "aa:00:00:00:00:01", "error_code": 0}])");
    VSDK_Result refused;
    refused.code = VSDK_ERR_LOGIN_CREDENTIALS;
    TestDevices::scriptLogin("10.201.1.77:34567", 7, refused);
    const Outcome out = apply(device(34567), 10000);
    ASSERT_TRUE(out.reported);
    EXPECT_FALSE(out.success);
    EXPECT_EQ(out.message, errorText(VSDK_ERR_LOGIN_CREDENTIALS));
    // The five include the first attempt. Even a refusal for wrong credentials is retried, and the
    // last error's text becomes the message.
    EXPECT_EQ(TestDevices::attempts(), std::vector<std::string>(5, "7@10.201.1.77:34567"));
    EXPECT_TRUE(DhcpBackend::switches().empty());
    EXPECT_EQ(TestDevices::liveBackends(), 0);
}

} // namespace
