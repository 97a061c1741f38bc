// Echo requests, free-address search and the LAN search worker's events. Echoes go to
// 127.0.0.0/8 or into network namespaces the test makes itself.
#include <gtest/gtest.h>

#include "DeviceController/DeviceController.h"
#include "Video/FFmpegCameraManagerWindowsList.h"
#include "Workers/FindFreeIpWorker.h"
#include "Workers/SearchWorker.h"
#include "netns_pair.h"
#include "pingip/PingIP.h"
#include "platform/icmp_ping.h"
#include "test_app.h"

#include <QSignalSpy>

namespace {

// "peer" holds the answering addresses 10.231.7.1-.4/29, "home" holds 10.231.7.5/29.
class Namespaces : public NetnsPair {
public:
    Namespaces()
        : NetnsPair(QStringLiteral("10.231.7.5/29"),
                    {"10.231.7.1/29", "10.231.7.2/29", "10.231.7.3/29", "10.231.7.4/29"},
                    QStringLiteral("10.231.7.1")) {}
};

// The letters fill the first eight bytes and the language zeroes the other 24, so sizeof payload
// is always 32.
const uint8_t payload[32] = {'V', 'e', 'l', 'm', 'o', 'r', 'a', 'n'};

TEST(IcmpEcho, LoopbackAnswersThroughEitherPath) {
    EXPECT_TRUE(PingIP::ping(QStringLiteral("127.0.0.1"), 1000));
    EXPECT_TRUE(PingIP::ping(QStringLiteral("127.0.0.9"), 1000));
    // Calling the program path directly covers it whichever path the calls above took.
    const platform::EchoResult viaProgram = platform::icmpEchoProgram("127.0.0.1", 1000);
    EXPECT_EQ(viaProgram.outcome, platform::EchoOutcome::Reply);
    // Lower-casing first accepts both "ttl=" and "TTL=", since ping programs differ in how they
    // print it.
    EXPECT_NE(QString::fromStdString(viaProgram.programOutput).toLower().indexOf("ttl="), -1);
    EXPECT_TRUE(FindFreeIpWorker::ping(QStringLiteral("127.0.0.1")));
}

TEST(IcmpEcho, BadInputAndMissingProgramAreUnknown) {
    // In turn: nothing, text that a program could read as an option, shell syntax, an octet above
    // 255, and a host name instead of a numeric address.
    const char *bad[] = {"", "-c", "127.0.0.1; true", "300.1.1.1", "localhost"};
    for (const char *text : bad) {
        EXPECT_EQ(platform::icmpEcho(text, payload, sizeof payload, 200).outcome,
                  platform::EchoOutcome::Unknown)
            << text;
        // A bool has no third state, so Unknown has to come out as false here.
        EXPECT_FALSE(PingIP::ping(QString::fromLatin1(text), 200)) << text;
    }
    // The setting persists between calls. The checks below use EXPECT, which carries on after a
    // failure, so the last line still replaces it for later tests.
    platform::setPingProgram("/nonexistent/ping");
    EXPECT_EQ(platform::icmpEchoProgram("127.0.0.1", 500).outcome, platform::EchoOutcome::Unknown);
    // A program that runs but never reports a reply.
    platform::setPingProgram("false");
    EXPECT_EQ(platform::icmpEchoProgram("127.0.0.1", 500).outcome, platform::EchoOutcome::NoReply);
    platform::setPingProgram("");
}

TEST(FreeAddress, CandidatesAvoidNetworkGatewayAndBroadcast) {
    const quint32 net24 = 0xC0A80100, mask24 = 0xFFFFFF00; // 192.168.1.0/24
    // Hosts 2 to 254 make 253 values, so draws 252 and 253 sit on either side of the wrap. The
    // last two draws would expose arithmetic that goes negative when the top bit is set.
    const quint32 draws[] = {0, 1, 251, 252, 253, 254, 255, 0xFFFFFFFF, 0x80000000};
    for (quint32 r : draws) {
        const QString c = FindFreeIpWorker::candidate(net24, mask24, r);
        ASSERT_TRUE(c.startsWith(QStringLiteral("192.168.1."))) << r;
        // Sections count from 0, so 3 is the last octet. Text that is not a number becomes 0 and
        // fails the lower bound.
        const int host = c.section(QLatin1Char('.'), 3).toInt();
        EXPECT_GE(host, 2) << r;
        EXPECT_LE(host, 254) << r;
    }
    EXPECT_EQ(FindFreeIpWorker::candidate(0x0A000004, 0xFFFFFFFC, 12345), QStringLiteral("10.0.0.6"));
    EXPECT_TRUE(FindFreeIpWorker::candidate(0x0A000004, 0xFFFFFFFE, 7).isEmpty()); // /31
    EXPECT_TRUE(FindFreeIpWorker::candidate(0x0A000004, 0xFFFFFFFF, 7).isEmpty()); // /32
}

class FreeAddressRun : public ::testing::Test {
protected:
    void SetUp() override { testApp(); }
    // Both hooks are static and so outlive a test, while the lambdas installed below capture
    // locals by reference. Clearing them here, which also happens after a failed ASSERT or a skip,
    // keeps later searches from calling into a dead stack frame.
    void TearDown() override {
        FindFreeIpWorker::setRandomSource({});
        FindFreeIpWorker::setProbe({});
    }
    // Runs one search for the PC address 10.231.7.5 with the mask and gateway given.
    QList<QVariant> search(const QString &mask, const QString &gateway = QStringLiteral("10.231.7.1")) {
        QNetworkAddressEntry entry;
        entry.setIp(QHostAddress(QStringLiteral("10.231.7.5")));
        entry.setNetmask(QHostAddress(mask));
        DeviceController controller(*FFmpegCameraManagerWindowsList::instance());
        // The spy has to exist before start(), or an early result could be missed.
        QSignalSpy spy(&controller, &DeviceController::foundFreeIp);
        auto *worker = new FindFreeIpWorker(QStringLiteral("10.231.7."), entry, gateway,
                                            QStringLiteral("LocalHost"), true);
        // As the controller wires its own jobs.
        QObject::connect(worker, &FindFreeIpWorker::foundFreeIp, &controller,
                         &DeviceController::onFoundFreeIp);
        worker->start();
        // Each wait runs an event loop, so a result queued from another thread can arrive. The
        // limit is 400 waits of 50 ms, about 20 seconds.
        for (int i = 0; i < 400 && spy.isEmpty(); ++i)
            spy.wait(50);
        // ASSERT cannot be used in a function that returns a value. A timeout therefore returns an
        // empty list, which the callers catch by checking for seven arguments.
        EXPECT_FALSE(spy.isEmpty());
        // Runs pending deleteLater() requests now, while the controller still exists; plain event
        // processing may leave them waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return spy.isEmpty() ? QList<QVariant>() : spy.takeFirst();
    }
};

TEST_F(FreeAddressRun, EveryCandidateAnsweringOrUnknownGivesNoAddress) {
    // An Unknown answer must count against an address just as Alive does, because only silence
    // suggests that it is free.
    const FindFreeIpWorker::Probe answers[] = {FindFreeIpWorker::Probe::Alive,
                                               FindFreeIpWorker::Probe::Unknown};
    for (auto answer : answers) {
        // Atomic because the probe may be called from a thread other than the test's.
        std::atomic<int> probes{0};
        FindFreeIpWorker::setProbe([&probes, answer](const QString &) {
            ++probes;
            return answer;
        });
        const QList<QVariant> args = search(QStringLiteral("255.255.255.0"));
        ASSERT_EQ(args.size(), 7);
        EXPECT_TRUE(args[0].toString().isEmpty()) << args[0].toString().toStdString();
        EXPECT_EQ(args[1].toString(), QStringLiteral("255.255.255.0"));
        EXPECT_EQ(args[5].toString(), QStringLiteral("LocalHost"));
        EXPECT_TRUE(args[6].toBool());
        // A /24 offers 253 candidates, so stopping at five shows a cap on attempts, not a range
        // that ran out.
        EXPECT_EQ(probes.load(), 5);
    }
}

TEST_F(FreeAddressRun, HostMasksEndWithoutProbing) {
    std::atomic<int> probes{0};
    // Dead would make any probed candidate look free, so an empty result can only come from
    // stopping before the first probe.
    FindFreeIpWorker::setProbe([&probes](const QString &) {
        ++probes;
        return FindFreeIpWorker::Probe::Dead;
    });
    for (const char *mask : {"255.255.255.254", "255.255.255.255"}) {
        const QList<QVariant> args = search(QString::fromLatin1(mask), QStringLiteral("10.231.7.5"));
        ASSERT_EQ(args.size(), 7);
        EXPECT_TRUE(args[0].toString().isEmpty());
    }
    EXPECT_EQ(probes.load(), 0);
}

TEST_F(FreeAddressRun, NamespaceWhereSomeAddressesAnswer) {
    Namespaces ns;
    if (!ns.ready())
        GTEST_SKIP() << "network namespaces are not available here (ip netns add / setns refused)";
    // Through the program (new namespaces allow no ICMP datagram sockets by default) ...
    EXPECT_EQ(platform::icmpEchoSocket("10.231.7.2", payload, sizeof payload, 300).outcome,
              platform::EchoOutcome::Unknown);
    EXPECT_TRUE(PingIP::ping(QStringLiteral("10.231.7.2"), 1000));
    // Neither namespace holds .6, so nothing answers.
    EXPECT_FALSE(PingIP::ping(QStringLiteral("10.231.7.6"), 1000));
    // ... and through the socket once the namespace allows it.
    ASSERT_TRUE(ns.allowDatagramEcho());
    const platform::EchoResult direct = platform::icmpEchoSocket("10.231.7.3", payload, sizeof payload, 1000);
    EXPECT_EQ(direct.outcome, platform::EchoOutcome::Reply);
    EXPECT_FALSE(direct.viaProgram);
    // Silence on a working socket is NoReply, unlike the Unknown expected above when the socket
    // could not be used.
    const platform::EchoResult silent = platform::icmpEchoSocket("10.231.7.6", payload, sizeof payload, 500);
    EXPECT_EQ(silent.outcome, platform::EchoOutcome::NoReply);

    // Draws 0..4 give the candidates .2 to .6: four answer, .6 is free.
    std::atomic<quint32> next{0};
    // No probe is installed in this test, so the search sends real echoes. Draws 0 to 2 hit the
    // peer's .2 to .4, draw 3 hits the PC's own .5, and draw 4 reaches .6 on the last of the five
    // attempts.
    FindFreeIpWorker::setRandomSource([&next]() { return next++; });
    const QList<QVariant> args = search(QStringLiteral("255.255.255.248"));
    ASSERT_EQ(args.size(), 7);
    EXPECT_EQ(args[0].toString(), QStringLiteral("10.231.7.6"));
    EXPECT_EQ(args[1].toString(), QStringLiteral("255.255.255.248"));
    EXPECT_EQ(args[2].toString(), QStringLiteral("10.231.7.1"));
    EXPECT_EQ(next.load(), 5u);
}

// Stands in for the tree's search model.
class SearchModelProbe : public QObject {
    Q_OBJECT
public slots:
    // The worker receives this object as a plain QObject and cannot know its type, so it can reach
    // the slots only through the meta-object. Renaming a slot or changing its parameters would
    // break delivery without a compile error.
    void onDeviceFound(DeviceTree::Device device, int deviceCount) {
        devices.append(device);
        counts.append(deviceCount);
    }
    void onSearchFinished(bool complete, int deviceCount) { finished.append({complete, deviceCount}); }

public:
    QList<DeviceTree::Device> devices;
    QList<int> counts;
    QList<QPair<bool, int>> finished;
};

TEST(SearchWorkerEvents, DevicesAndEndOfScanReachTheModelInOrder) {
    testApp();
    // Queued calls can carry only argument types registered with Qt, so this comes before any
    // event is sent.
    registerDeviceControllerMetaTypes();
    SearchModelProbe model;
    auto *worker = new SearchWorker(&model, QStringLiteral("admin"), QStringLiteral("pw"));
    // The checks below expect 1 to become DVR, 4 to become IPC and 5, which has no mapping, to
    // become Unknown.
    const int types[] = {1, 4, 5};
    for (int i = 0; i < 3; ++i) {
        VSDK_Search_DeviceInfo info;
        info.udid = 7;
        info.deviceType = types[i];
        info.ipAddress = "10.1.1." + std::to_string(i + 10);
        info.port = 34567;
        info.macAddress = "AA:BB:CC:00:00:0" + std::to_string(i);
        info.netmask = "255.255.255.0";
        // The third device is marked invalid, yet it must still be reported and counted.
        info.valid = i != 2;
        // info dies at the end of each pass, before the events are processed, so the callback has
        // to copy what it needs.
        SearchWorker::scanCallback(VSDK_SEARCH_DEVICE_FOUND, &info, worker);
    }
    SearchWorker::scanCallback(VSDK_SEARCH_SCAN_STARTED, nullptr, worker); // ignored
    // Yields the first finished entry, (false, 3); only the scan-finished event below reports
    // completion with true.
    SearchWorker::scanCallback(VSDK_SEARCH_SDK_SCAN_STARTED, nullptr, worker);
    SearchWorker::scanCallback(VSDK_SEARCH_DEVICE_FOUND, nullptr, worker); // ignored
    SearchWorker::scanCallback(VSDK_SEARCH_SCAN_FINISHED, nullptr, worker);
    QCoreApplication::processEvents();
    ASSERT_EQ(model.devices.size(), 3);
    EXPECT_EQ(model.counts, (QList<int>{1, 2, 3}));
    EXPECT_EQ(model.devices[0].deviceType(), DeviceTree::DeviceType::DVR);
    EXPECT_EQ(model.devices[1].deviceType(), DeviceTree::DeviceType::IPC);
    EXPECT_EQ(model.devices[2].deviceType(), DeviceTree::DeviceType::Unknown);
    EXPECT_EQ(model.devices[0].connectionType(), DeviceTree::ConnectionType::IP);
    EXPECT_EQ(model.devices[0].address(), QStringLiteral("10.1.1.10"));
    EXPECT_EQ(model.devices[0].mediaPort(), 34567);
    // The hardware id comes from the MAC address, not from udid, which is 7 for all three devices.
    EXPECT_EQ(model.devices[2].hwid(), QStringLiteral("AA:BB:CC:00:00:02"));
    EXPECT_FALSE(model.devices[2].isVelmoranDevice());
    EXPECT_TRUE(model.devices[0].login().isEmpty());
    ASSERT_EQ(model.finished.size(), 2);
    EXPECT_EQ(model.finished[0], qMakePair(false, 3));
    EXPECT_EQ(model.finished[1], qMakePair(true, 3));
    delete worker;
}

} // namespace

#include "echo_free_address_search_test.moc"
