/*
 * The constructor builds the network by running a chain of ip commands through run(), stopping at
 * the first failure, and only then switches the calling thread. Callers check ready() before
 * relying on it, since nothing is thrown. The destructor switches back and deletes both
 * namespaces, so it must run on the constructing thread.
 */
#pragma once
// Two network namespaces of the test's own joined by a veth pair: "home" holds one
// address (and a default route when a gateway is given), "peer" the addresses that
// answer echoes. The constructing thread enters "home" while the object lives; threads
// it starts later are born there too.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

class NetnsPair {
public:
    NetnsPair(const QString &homeCidr, const QStringList &peerCidrs, const QString &gateway) {
        // The process id and a counter keep names distinct between processes and objects: process
        // 4242 gets vmh_4242_0, then vmh_4242_1.
        static std::atomic<int> made{0};
        const QString id = QStringLiteral("%1_%2").arg(::getpid()).arg(made++);
        home = QStringLiteral("vmh_") + id;
        peer = QStringLiteral("vmp_") + id;
        homeLink = QStringLiteral("vh") + id;
        const QString &a = homeLink, b = QStringLiteral("vp") + id;
        ok = run({"ip", "netns", "add", home}) && run({"ip", "netns", "add", peer}) &&
             run({"ip", "link", "add", a, "netns", home, "type", "veth", "peer", "name", b, "netns", peer}) &&
             run({"ip", "-n", home, "addr", "add", homeCidr, "dev", a}) &&
             run({"ip", "-n", home, "link", "set", a, "up"}) &&
             run({"ip", "-n", home, "link", "set", "lo", "up"}) &&
             run({"ip", "-n", peer, "link", "set", b, "up"}) &&
             run({"ip", "-n", peer, "link", "set", "lo", "up"});
        for (const QString &cidr : peerCidrs)
            ok = ok && run({"ip", "-n", peer, "addr", "add", cidr, "dev", b});
        // Comes after the address and link-up steps, because the kernel rejects a gateway it
        // cannot yet reach.
        if (!gateway.isEmpty())
            ok = ok && run({"ip", "-n", home, "route", "add", "default", "via", gateway});
        if (!ok)
            return;
        // Opened before the switch, as this path names whichever namespace the thread is in.
        original = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target =
            ::open(QStringLiteral("/run/netns/%1").arg(home).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        entered = original >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        // Membership does not depend on the descriptor.
        if (target >= 0)
            ::close(target);
    }
    ~NetnsPair() {
        if (entered)
            ::setns(original, CLONE_NEWNET);
        if (original >= 0)
            ::close(original);
        // Also runs after a partial setup; results are ignored, so a name that was never created
        // does no harm.
        run({"ip", "netns", "del", home});
        run({"ip", "netns", "del", peer});
    }
    NetnsPair(const NetnsPair &) = delete;
    NetnsPair &operator=(const NetnsPair &) = delete;

    bool ready() const { return ok && entered; }
    bool allowDatagramEcho() {
        // This setting belongs to the namespace and lets groups 0 to 2147483647 open ICMP datagram
        // sockets without raw-socket rights.
        return run(
            {"ip", "netns", "exec", home, "sysctl", "-q", "-w", "net.ipv4.ping_group_range=0 2147483647"});
    }
    // Needs a non-empty list, program first. A failed start, a crash, a nonzero exit or ten
    // seconds without finishing gives false.
    static bool run(const QStringList &args) {
        QProcess p;
        p.start(args.first(), args.mid(1));
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(1000);
            return false;
        }
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QString home, peer, homeLink;
    bool ok = false, entered = false;
    int original = -1;
};
