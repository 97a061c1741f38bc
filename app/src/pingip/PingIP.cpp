/*
 * Sends one ICMP echo with 32 bytes of data through the platform layer and reduces its outcome to
 * true or false.
 */
#include "pingip/PingIP.h"

#include "platform/icmp_ping.h"

#include <QtDebug>

bool PingIP::ping(const QString &ip, int timeout) {
    // "Velmoran" and 24 zero bytes: 32 bytes of echo data.
    uint8_t request[32] = {'V', 'e', 'l', 'm', 'o', 'r', 'a', 'n'};
    const platform::EchoResult r =
        platform::icmpEcho(ip.trimmed().toStdString(), request, sizeof request, timeout);
    // Unknown returns before the log line, so no status is printed for it.
    if (r.outcome == platform::EchoOutcome::Unknown)
        return false;
    qDebug() << "Ping status" << r.status;
    return r.outcome == platform::EchoOutcome::Reply;
}
