/*
 * Draws up to five random host numbers in the gateway's subnet, pings each and reports the first
 * that gives no reply. A ping that could not run proves nothing, so such an address is passed over
 * like one in use. A run ends with one foundFreeIp signal, whose address is empty when nothing was
 * found. The object deletes itself after the thread finishes, so its creator must not keep using
 * the pointer.
 */
#include "Workers/FindFreeIpWorker.h"

#include "Utils/Branding.h"
#include "Utils/Utils.h"
#include "platform/icmp_ping.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QTime>
#include <QtDebug>

namespace {
QMutex seamLock; // guards randomSource and probeFunction
std::function<quint32()> randomSource;
std::function<FindFreeIpWorker::Probe(const QString &)> probeFunction;
} // namespace

void FindFreeIpWorker::setRandomSource(std::function<quint32()> source) {
    QMutexLocker l(&seamLock);
    randomSource = std::move(source);
}

void FindFreeIpWorker::setProbe(std::function<Probe(const QString &)> p) {
    QMutexLocker l(&seamLock);
    probeFunction = std::move(p);
}

FindFreeIpWorker::FindFreeIpWorker(QString ipPrefix, QNetworkAddressEntry addressEntry, QString gatewayText,
                                   QString host, bool wifi)
    : ip(std::move(ipPrefix)), entry(std::move(addressEntry)), gateway(std::move(gatewayText)),
      hostName(std::move(host)), isWiFi(wifi) {
    qDebug() << "";
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

FindFreeIpWorker::~FindFreeIpWorker() {
    qDebug() << "";
}

FindFreeIpWorker::Probe FindFreeIpWorker::probe(const QString &address) {
    const QStringList arguments = {QStringLiteral("-c"), QString::fromLatin1(Branding::pingCountText),
                                   QStringLiteral("-W"), QStringLiteral("1"), address};
    qDebug() << arguments;
    uint8_t data[32] = {'V', 'e', 'l', 'm', 'o', 'r', 'a', 'n'};
    // Waits up to 1000 ms for the reply. The argument list above is only logged.
    const platform::EchoResult r = platform::icmpEcho(address.toStdString(), data, sizeof data, 1000);
    if (r.outcome == platform::EchoOutcome::Unknown)
        return Probe::Unknown;
    // When a ping program did the work, its text decides and not the outcome: an "unreachable"
    // message has no TTL= and counts as dead.
    if (r.viaProgram) {
        // The program's own word for a reply, in whatever case it prints it.
        const bool marker = QString::fromLocal8Bit(r.programOutput.c_str())
                                .contains(QLatin1String("TTL="), Qt::CaseInsensitive);
        return marker ? Probe::Alive : Probe::Dead;
    }
    return r.outcome == platform::EchoOutcome::Reply ? Probe::Alive : Probe::Dead;
}

bool FindFreeIpWorker::ping(const QString &address) {
    return probe(address) == Probe::Alive;
}

QString FindFreeIpWorker::candidate(quint32 net, quint32 mask, quint32 random) {
    if (!hasCandidates(mask))
        return QString();
    // Host numbers 2 .. NOT mask - 1: never the network, the usual gateway .1 or the
    // broadcast address.
    const quint32 hosts = ~mask - 2;
    if (hosts == 0)
        return QString();
    const quint32 value = (net & mask) | ((random % hosts) + 2);
    return Utils::ipToStringOrdered(value, false);
}

void FindFreeIpWorker::run() {
    std::function<quint32()> random;
    std::function<Probe(const QString &)> probeOne;
    {
        // Copied under the lock, so replacing a seam during a run affects only later runs.
        QMutexLocker l(&seamLock);
        random = randomSource;
        probeOne = probeFunction;
    }
    QRandomGenerator generator(static_cast<quint32>(QTime::currentTime().msec()));
    if (!random)
        random = [&generator]() { return generator.generate(); };
    if (!probeOne)
        probeOne = &FindFreeIpWorker::probe;

    const quint32 mask = entry.netmask().toIPv4Address();
    // The subnet is that of the gateway text; the interface entry supplies only the mask.
    const quint32 net = Utils::ipToNumber(gateway) & mask;
    QString found;
    if (!hasCandidates(mask))
        qDebug() << "No host numbers to propose in this subnet.";
    // Draws are independent, so an address can come up twice. A stop request is noticed between
    // probes, not during one.
    for (int attempt = 0; attempt < 5 && hasCandidates(mask) && !isInterruptionRequested(); ++attempt) {
        const QString text = candidate(net, mask, random());
        const Probe p = probeOne(text);
        if (p == Probe::Dead) {
            qDebug() << "it's dead";
            found = text;
            break;
        }
        qDebug() << (p == Probe::Alive ? "it's alive" : "no answer known");
    }
    // No free address found: an empty address, never the bare prefix.
    ip = found;
    emit foundFreeIp(ip, Utils::ipToStringOrdered(mask, false), gateway, hostName, isWiFi);
}
