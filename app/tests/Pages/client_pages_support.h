#pragma once
// The real client's pages under Xvfb, driven by run_client_pages.py: one scenario a run,
// its summary the last JSON line the driver prints.
#include "lab.h"
#include "test_app.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace clientpages {

// Claims an abstract socket name for the rest of the process (the socket stays open):
// false when another process holds it. The kernel frees it with the process.
inline bool holdName(const std::string &tag) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    std::memcpy(name.sun_path + 1, tag.data(), tag.size());
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + tag.size());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&name), length) == 0)
        return true;
    ::close(fd);
    return false;
}

// The fakes of a page run listen on fixed ports (the ZV family's 9988) of loopback
// addresses, so each test process takes a /24 of loopback of its own, 127.B.C.0 with
// B >= 128: other runs on this machine (a second ctest, another branch's build) never
// meet its fakes. A block is held by an abstract socket name, which the kernel frees
// with the process and which is as wide as the loopback it guards (one network
// namespace); the process id picks the first block to try.
inline QString loopbackNet() {
    static const QString net = [] {
        constexpr int kBlocks = 127 * 256;
        for (int i = 0; i < kBlocks; ++i) {
            const int block = int((unsigned(::getpid()) + unsigned(i)) % kBlocks);
            if (holdName("velmoran-loopback-" + std::to_string(block)))
                return QStringLiteral("127.%1.%2.").arg(128 + block / 256).arg(block % 256);
        }
        return QStringLiteral("127.0.0.");
    }();
    return net;
}

// Host `host` of this process's loopback block.
inline QString loopback(int host) {
    return loopbackNet() + QString::number(host);
}

// xvfb-run's arguments before the program: its X server's arguments, and a display
// number of this process's own to start from. xvfb-run's own choice (-a alone) is the
// first number without a lock file, which page tests started together all took at once:
// one of them then drove a server that was not its own ("no authorization protocol
// specified"). Each call holds a number apart, as loopbackNet() holds its block, and -a
// still moves on past a number a server of another program has.
inline QStringList xvfbRunArgs(const QString &serverArgs) {
    constexpr int kFirst = 200, kNumbers = 30000;
    static int next = int((unsigned(::getpid()) * 37u) % unsigned(kNumbers));
    int chosen = kFirst + next;
    for (int i = 0; i < kNumbers; ++i) {
        const int number = kFirst + next;
        next = (next + 1) % kNumbers;
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) &&
            holdName("velmoran-display-" + std::to_string(number))) {
            chosen = number;
            break;
        }
    }
    return {QStringLiteral("-a"), QStringLiteral("-n"), QString::number(chosen), QStringLiteral("-s"),
            serverArgs};
}

inline int timeFactor() {
    return testTimeFactor();
}

// A scenario's GUI-thread stalls (a list of ms, or of [ms, the driver's step it began
// in]): each under the bound of 200 ms in release, stretched by the time factor. The
// toolkit's file chooser (the drivers' step of that name) builds and runs its widget
// dialog on the GUI thread, waiting on no device: its stalls are held to 1 s.
inline void expectStallsUnder(const QJsonValue &stalls, const char *what) {
    for (const QJsonValue &stall : stalls.toArray()) {
        const QJsonArray pair = stall.toArray();
        const int ms = stall.isArray() ? pair.at(0).toInt() : stall.toInt();
        const QString step = stall.isArray() ? pair.at(1).toString() : QString();
        const int bound = step == QLatin1String("the toolkit's file chooser") ? 1000 : 200;
        EXPECT_LT(ms, bound * timeFactor())
            << "GUI thread stalled " << what << (step.isEmpty() ? "" : " in the step: " + step.toStdString());
    }
}

// Screenshots stay in the build folder as artefacts of the last run.
inline QString artefactDir(const QString &scenario) {
    const QString dir = QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/client-pages-") + scenario;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

// The last JSON line of a started driver run once it ends within its bound of 150 s
// (stretched by the time factor); empty when it does not start or end.
inline QJsonObject driverSummary(QProcess &run) {
    if (!run.waitForStarted(10000))
        return {};
    if (!run.waitForFinished(150000 * timeFactor())) {
        run.kill();
        run.waitForFinished(5000);
        return {};
    }
    QJsonObject result;
    for (const QByteArray &line : run.readAllStandardOutput().split('\n'))
        if (line.startsWith('{'))
            result = QJsonDocument::fromJson(line).object();
    return result;
}

// artefacts: the folder of the screenshots (client-pages-<name>), the scenario's by
// default; tests of one scenario that ctest runs side by side each need their own.
// screen: the X server's screen, WxHxD.
inline QJsonObject runPages(const QString &scenario, const QString &work, const QStringList &extra,
                            const QString &artefacts = QString(),
                            const QString &screen = QStringLiteral("1280x800x24")) {
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The screen also in a file, from which the driver takes its screenshots without an
    // X request; no pointer drawn into it (a screenshot by X request never had one).
    const QString framebuffer = work + QStringLiteral("/xvfb");
    QDir().mkpath(framebuffer);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORAN_XVFB_FBDIR"), framebuffer);
    run.setProcessEnvironment(env);
    run.start("xvfb-run",
              xvfbRunArgs("-screen 0 " + screen + " -nocursor -fbdir " + framebuffer) +
                  QStringList{qEnvironmentVariable("VELMORAN_PYTHON", "/usr/bin/python3"),
                              appTestDir() + "/Pages/run_client_pages.py", scenario, velmoranBin(),
                              work + "/home", artefactDir(artefacts.isEmpty() ? scenario : artefacts)} +
                  extra);
    return driverSummary(run);
}

inline QStringList strings(const QJsonValue &value) {
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out.append(v.toString());
    return out;
}

inline QString zvFake() {
    return appTestDir() + "/../../zvnet/tests/fake/zv_backend_device.py";
}

// The screenshots for the user documentation, where the build asks for them.
inline QStringList docsShot() {
    const QString docs = qEnvironmentVariable("VELMORAN_SCREENSHOT_OUT");
    return docs.isEmpty() ? QStringList() : QStringList{"--docs-shot", docs};
}

// One run of the page driver in a home folder of its own. A run checks what every case
// relies on (a summary, no failed step, the client's clean exit) and leaves the summary
// in r; it returns false where the case cannot go on (a fatal failure, or no test lab).
class ClientPages : public ::testing::Test {
protected:
    bool run(const QString &scenario, const QStringList &extra, const QString &artefacts = QString()) {
        check(scenario, extra, artefacts);
        return !HasFatalFailure() && !IsSkipped();
    }

    // Each grid test its own hosts of the block: the fake listens on the family's fixed
    // port, and ctest runs the grid tests side by side.
    bool runGrid(const QString &deviceIp, const QString &goneIp,
                 const QString &scenario = QStringLiteral("grid"), const QString &artefacts = QString()) {
        return run(scenario,
                   QStringList{"--zv-fake", zvFake(), "--device-ip", deviceIp, "--gone-ip", goneIp} +
                       docsShot(),
                   artefacts);
    }

    // The client in the client namespace of a test lab (skipped where none can be made);
    // with devices (the JSON list of a LAN search fake), the fake answers from the
    // device's namespace.
    bool runInLab(const QString &scenario, const QStringList &extra,
                  const std::string &devices = std::string()) {
        openLab(devices);
        if (HasFatalFailure() || IsSkipped())
            return false;
        return run(scenario, QStringList{"--netns", QString::fromStdString(lab->clientNs()), "--device-netns",
                                         QString::fromStdString(lab->deviceNs())} +
                                 extra);
    }

    // The one device the search fake reports at the lab's device address.
    static std::string searchDevice() {
        return R"([{"mac": "aa:00:00:00:00:01", "ip": ")" + NetnsLab::deviceAddress(1) + R"("}])";
    }

    using NetnsLab = searchtest::NetnsLab;

    // What the LAN-search fake of runInLab received so far, one datagram an entry.
    std::vector<std::vector<uint8_t>> searchFakeReceived() const { return fake.received(); }

private:
    void openLab(const std::string &devices) {
        std::string why;
        lab = NetnsLab::create(1, &why);
        if (!lab)
            GTEST_SKIP() << "skipped: " << why;
        if (!devices.empty()) {
            // The search fake must outlive the whole run: the wizard's reboot waits look for
            // the devices by a LAN scan up to the last stage (the test stops it at its end).
            const std::string lifetime = std::to_string(300 * timeFactor());
            ASSERT_TRUE(fake.start(lab->deviceNs(), devices, {"--lifetime", lifetime}, &why)) << why;
        }
    }

    void check(const QString &scenario, const QStringList &extra, const QString &artefacts) {
        ASSERT_TRUE(work.isValid());
        summary = runPages(scenario, work.path(), extra, artefacts, screen);
        ASSERT_FALSE(summary.isEmpty()) << "no summary from the page driver";
        ASSERT_FALSE(summary.contains("failed")) << summary.value("failed").toString().toStdString() << "\n"
                                                 << QJsonDocument(summary).toJson().toStdString();
        EXPECT_EQ(summary.value("exit").toInt(-999), 0)
            << summary.value("exit").toVariant().toString().toStdString();
    }

    // The fake goes before the lab it runs in.
    std::unique_ptr<NetnsLab> lab;
    searchtest::FakeDevice fake;
    QJsonObject summary;

protected:
    QTemporaryDir work;
    const QJsonObject &r = summary;
    // The screen of the X server the run gets; a case that needs another sets it first.
    QString screen = QStringLiteral("1280x800x24");
};

} // namespace clientpages
