/*
 * Checks the network settings that UserNetConfig reads from the machine, and the DNS and
 * free-address helpers of Utils, against independent sources. The expected values come from the
 * JSON output of iproute2 and from resolv.conf, and both sides are compared as dotted text. The
 * first test adapts to whatever machine it runs on, while the last builds a namespace with known
 * routes and addresses and starts this same binary inside it. The probe used by the free-address
 * search is process-wide, so the test that replaces it also has to put it back.
 */
#include "Controllers/UserNetConfig.h"
#include "Utils/Utils.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QString dotted(quint32 networkOrder) {
    return Utils::ipToString(qbswap(networkOrder));
}

// A missing tool, a timeout and output that is not JSON all give an empty array, so callers simply
// loop over nothing.
QJsonArray ipJson(const QStringList &args) {
    QProcess ip;
    ip.start("ip", QStringList{"-j"} + args);
    if (!ip.waitForFinished(5000))
        return {};
    return QJsonDocument::fromJson(ip.readAllStandardOutput()).array();
}

QString prefixToMask(int prefix) {
    // Prefix 24 shifts by 8 and gives 0xFFFFFF00. Prefix 0 is handled apart because shifting a
    // 32-bit value by 32 is undefined.
    const quint32 mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
    return Utils::ipToString(mask);
}

// This machine's own settings, checked against iproute2.
TEST(UserNetConfig, MatchesIpRouteAndIpAddr) {
    UserNetConfig config;
    const bool ok = config.initSettings();
    QString gateway, device;
    int bestMetric = INT_MAX;
    for (const auto &v : ipJson({"-4", "route", "show", "table", "main"})) {
        const QJsonObject route = v.toObject();
        // iproute2 leaves out a metric of 0, so a missing one counts as 0, the most preferred. Of
        // equal metrics the first route listed wins.
        const int metric = route["metric"].toInt(0);
        if (route["dst"].toString() == "default" && metric < bestMetric) {
            bestMetric = metric;
            gateway = route["gateway"].toString();
            device = route["dev"].toString();
        }
    }
    // Without a default route initSettings() must fail, yet the gateway still reads as the
    // built-in fallback.
    if (gateway.isEmpty()) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(dotted(config.getGateway()), "192.168.0.1");
        return;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(dotted(config.getGateway()), gateway);
    QString mask;
    for (const auto &v : ipJson({"-4", "addr", "show", "dev", device})) {
        for (const auto &a : v.toObject()["addr_info"].toArray()) {
            const QString candidate = prefixToMask(a.toObject()["prefixlen"].toInt());
            // Stored before the subnet test, so when no address shares the gateway's subnet the
            // last one listed supplies the mask.
            mask = candidate;
            const quint32 m = Utils::ipv4ToNumber(candidate);
            if ((Utils::ipv4ToNumber(a.toObject()["local"].toString()) & m) ==
                (Utils::ipv4ToNumber(gateway) & m))
                break;
        }
    }
    EXPECT_EQ(dotted(config.getMask()), mask);
    EXPECT_EQ(dotted(config.getDns2()), "8.8.8.8");
    QFile resolv("/etc/resolv.conf");
    if (resolv.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : resolv.readAll().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            // Only the first valid IPv4 name server counts; IPv6 entries are passed over.
            if (words.size() >= 2 && words[0] == "nameserver" && Utils::validateIPv4(words[1])) {
                EXPECT_EQ(dotted(config.getDns1()), QString(words[1]));
                EXPECT_EQ(Utils::getDnsServers(gateway).split(',').first(), QString(words[1]));
                break;
            }
        }
    }
    EXPECT_EQ(Utils::getDnsServers("203.0.113.77"), "") << "not a gateway of this PC";
    EXPECT_EQ(Utils::getDnsServers(""), "");
}

TEST(UserNetConfig, DnsServerList) {
    using UserNetConfigDetail::joinDnsServers;
    EXPECT_EQ(joinDnsServers({"192.168.0.1", "8.8.8.8"}), "192.168.0.1,8.8.8.8");
    // At most two servers are kept, and the third is dropped.
    EXPECT_EQ(joinDnsServers({"1.1.1.1", "2.2.2.2", "3.3.3.3"}), "1.1.1.1,2.2.2.2");
    EXPECT_EQ(joinDnsServers({"1.1.1.1", "1.1.1.1"}), "1.1.1.1");
    EXPECT_EQ(joinDnsServers({}), "");
}

// Fake probe: .100 answers, everything else is silent.
bool fakePing(const QString &address, int timeoutMs) {
    EXPECT_EQ(timeoutMs, 1000);
    return address.endsWith(".100");
}

TEST(FindFreeIp, SkipsAnsweringAndUsedAddresses) {
    Utils::setPingFunction(fakePing);
    // Traced: .100 answers the probe, .101 is already marked as used, so .102 is returned. The
    // call also marks .100 and .102, which leaves nothing for the second call.
    QMap<QString, bool> used{{"192.168.1.101", true}};
    EXPECT_EQ(
        Utils::findFreeIpInRange("192.168.1.20", "255.255.255.0", "192.168.1.100", "192.168.1.102", used),
        "192.168.1.102");
    EXPECT_EQ(used.keys(), (QStringList{"192.168.1.100", "192.168.1.101", "192.168.1.102"}));
    EXPECT_EQ(
        Utils::findFreeIpInRange("192.168.1.20", "255.255.255.0", "192.168.1.100", "192.168.1.102", used),
        "");
    Utils::setPingFunction(nullptr);
}

// Inside a network namespace of the test's own: two default routes and an adapter
// with two addresses, checked by this same binary run inside the namespace.
TEST(UserNetConfigNamespace, TwoDefaultRoutesAndTwoAddresses) {
    // This branch runs in the child process, which the code further down starts with the variable
    // set.
    if (qEnvironmentVariableIsSet("VELMORAN_INSIDE_NETNS")) {
        UserNetConfig config;
        ASSERT_TRUE(config.initSettings());
        EXPECT_EQ(dotted(config.getGateway()), "10.2.2.254");
        EXPECT_EQ(dotted(config.getMask()), "255.255.255.0");
        EXPECT_EQ(dotted(config.getDns1()), "10.2.2.53");
        EXPECT_EQ(Utils::getDnsServers("10.2.2.254"), "10.2.2.53,1.1.1.1");
        QMap<QString, bool> used{{"10.2.2.2", true}};
        // .1 is the namespace's own address and answers; .3 has no host.
        EXPECT_EQ(Utils::findFreeIpInRange("10.2.2.20", "255.255.255.0", "10.2.2.1", "10.2.2.3", used),
                  "10.2.2.3");
        return;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace";
    // The process id keeps test runs at the same time from sharing a namespace or its directory
    // under /etc/netns.
    const QString ns = QStringLiteral("vmtest%1").arg(getpid());
    auto run = [](const QStringList &args) {
        QProcess p;
        p.start(args[0], args.mid(1));
        return p.waitForFinished(10000) && p.exitCode() == 0;
    };
    ASSERT_TRUE(run({"ip", "netns", "add", ns}));
    // ip netns exec mounts the files of this directory over those in /etc, so the child sees this
    // resolv.conf while the machine's own stays as it is.
    QDir().mkpath("/etc/netns/" + ns);
    QFile resolv("/etc/netns/" + ns + "/resolv.conf");
    ASSERT_TRUE(resolv.open(QIODevice::WriteOnly));
    resolv.write("nameserver 10.2.2.53\nnameserver 1.1.1.1\nnameserver 10.2.2.53\nnameserver 9.9.9.9\n");
    resolv.close();
    const QStringList in{"ip", "netns", "exec", ns};
    // The chain stops at the first failure. Both ends of the veth pair must be up for a link, and
    // the addresses come before the routes, whose gateways must be reachable.
    bool ok = run(in + QStringList{"ip", "link", "add", "dummy0", "type", "veth", "peer", "name", "peer0"}) &&
              run(in + QStringList{"ip", "link", "set", "peer0", "up"}) &&
              run(in + QStringList{"ip", "link", "set", "lo", "up"}) &&
              run(in + QStringList{"ip", "link", "set", "dummy0", "up"}) &&
              run(in + QStringList{"ip", "addr", "add", "10.1.1.1/16", "dev", "dummy0"}) &&
              run(in + QStringList{"ip", "addr", "add", "10.2.2.1/24", "dev", "dummy0"}) &&
              run(in + QStringList{"ip", "route", "add", "default", "via", "10.2.2.253", "metric", "25"}) &&
              run(in + QStringList{"ip", "route", "add", "default", "via", "10.2.2.254", "metric", "10"});
    QString output;
    int code = -1;
    if (ok) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORAN_INSIDE_NETNS", "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The /proc link starts this very binary wherever it lies, and the filter limits the child
        // to this test.
        child.start("ip", QStringList{"netns", "exec", ns, "/proc/" + QString::number(getpid()) + "/exe",
                                      "--gtest_filter=UserNetConfigNamespace.*"});
        // On a timeout the child is killed and code stays -1, so the final check fails.
        if (child.waitForFinished(30000))
            code = child.exitCode();
        else
            child.kill(), child.waitForFinished(1000);
        output = QString::fromUtf8(child.readAll());
    }
    // Removed before the assertions, so a failure in the set-up or in the child does not leave the
    // namespace behind.
    run({"ip", "netns", "delete", ns});
    QDir("/etc/netns/" + ns).removeRecursively();
    ASSERT_TRUE(ok) << "namespace set-up failed";
    EXPECT_EQ(code, 0) << output.toStdString();
}

} // namespace
