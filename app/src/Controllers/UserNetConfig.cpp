/*
 * Reads the PC's gateway, mask and DNS server from the platform's route, adapter and resolver
 * lists, and searches a subnet for an address that does not answer. initSettings picks the default
 * route first, because its interface index then selects the adapter whose mask is taken.
 * getDnsServers checks a gateway given as text against the same route table. findFreeIpInRange
 * computes in host order and probes through a replaceable function that all callers share.
 */
#include "Controllers/UserNetConfig.h"

#include "Utils/Utils.h"
#include "platform/host_network.h"
#include "platform/icmp_ping.h"

#include <QtDebug>
#include <QtEndian>

#include <cstdio>

namespace {

QString dotted(quint32 networkOrder) {
    return Utils::ipToString(qbswap(networkOrder));
}

const platform::Ipv4Route *bestDefaultRoute(const std::vector<platform::Ipv4Route> &routes) {
    const platform::Ipv4Route *best = nullptr;
    // The strict comparison keeps the earlier of two default routes with equal metrics. The result
    // points into routes, so the vector must outlive it.
    for (const auto &route : routes)
        if (route.destination == 0 && route.mask == 0 && (!best || route.metric < best->metric))
            best = &route;
    return best;
}

// True when the address answered, and also when no echo could be sent: an address
// that could not be probed is never handed out as free.
bool systemPing(const QString &address, int timeoutMs) {
    uint8_t request[32] = {'V', 'e', 'l', 'm', 'o', 'r', 'a', 'n'};
    const platform::EchoResult r =
        platform::icmpEcho(address.trimmed().toStdString(), request, sizeof request, timeoutMs);
    return r.outcome != platform::EchoOutcome::NoReply;
}

Utils::PingFunction pingFunction = systemPing;

} // namespace

void UserNetConfig::setDefaults() {
    mask = Utils::ipToNetworkOrder("255.255.255.0");
    gateway = Utils::ipToNetworkOrder("192.168.0.1");
    dns1 = Utils::ipToNetworkOrder("8.8.8.8");
    dns2 = Utils::ipToNetworkOrder("8.8.8.8");
}

bool UserNetConfig::initSettings() {
    gateway = mask = dns1 = dns2 = 0;

    std::vector<platform::Ipv4Route> routes;
    if (!platform::readIpv4Routes(routes)) {
        std::printf("getIpForwardTable failed.\n");
        setDefaults();
        return false;
    }
    const platform::Ipv4Route *route = bestDefaultRoute(routes);
    if (!route) {
        setDefaults();
        return false;
    }
    gateway = route->gateway;

    std::vector<platform::Ipv4AdapterAddress> addresses;
    // The gateway stays set here while mask and DNS remain 0; the defaults are used only when no
    // default route was obtained.
    if (!platform::readIpv4Addresses(addresses))
        return false;
    bool adapterFound = false;
    for (const auto &entry : addresses) {
        if (entry.interfaceIndex != route->interfaceIndex)
            continue;
        adapterFound = true;
        mask = entry.mask;
        const quint32 ip = entry.address;
        qDebug().noquote() << mask << ip << (gateway & mask) << (ip & mask) << dotted(mask) << dotted(ip)
                           << dotted(gateway & mask) << dotted(ip & mask);
        if ((gateway & mask) == (ip & mask))
            break;
    }
    if (!adapterFound) {
        mask = 0;
        return false;
    }

    const std::vector<std::string> servers = platform::readDnsServers();
    if (!servers.empty())
        dns1 = Utils::ipToNetworkOrder(servers.front().c_str());
    dns2 = Utils::ipToNetworkOrder("8.8.8.8");
    return true;
}

namespace UserNetConfigDetail {

QString joinDnsServers(const QStringList &servers) {
    QStringList unique = servers;
    unique.removeDuplicates();
    if (unique.isEmpty())
        return QString();
    if (unique.size() == 1)
        return unique.first();
    return QStringLiteral("%1,%2").arg(unique[0], unique[1]);
}

} // namespace UserNetConfigDetail

namespace Utils {

QString getDnsServers(const QString &gateway) {
    qDebug() << "showDnsServer gatewayStr =" << gateway;
    QString result;
    // Linux keeps one resolver list for the host; it is the answer for a gateway
    // that is one of this PC's default routes.
    std::vector<platform::Ipv4Route> routes;
    bool known = false;
    if (!gateway.isEmpty() && platform::readIpv4Routes(routes))
        for (const auto &route : routes)
            if (route.destination == 0 && route.mask == 0 && dotted(route.gateway) == gateway)
                known = true;
    if (known) {
        QStringList servers;
        for (const std::string &server : platform::readDnsServers())
            servers << QString::fromStdString(server);
        result = UserNetConfigDetail::joinDnsServers(servers);
    }
    qDebug() << "showDnsServer ret =" << result;
    return result;
}

void setPingFunction(PingFunction ping) {
    // Null puts the real ping back.
    pingFunction = ping ? ping : systemPing;
}

QString findFreeIpInRange(const QString &address, const QString &mask, const QString &first,
                          const QString &last, QMap<QString, bool> &used) {
    const quint32 maskValue = ipv4ToNumber(mask);
    const quint32 network = ipv4ToNumber(address) & maskValue;
    const quint32 from = ipv4ToNumber(first) & ~maskValue;
    const quint32 to = ipv4ToNumber(last) & ~maskValue;
    // 64-bit counter: a range ending at the top host number must still end.
    for (quint64 h = from; h <= to; ++h) {
        const QString candidate = ipToString(network | static_cast<quint32>(h));
        if (used.contains(candidate))
            continue;
        // Recorded before the probe, whatever its result, so calls sharing the map never probe or
        // hand out an address twice.
        used.insert(candidate, true);
        if (!pingFunction(candidate, 1000))
            return candidate;
    }
    return QString();
}

} // namespace Utils
