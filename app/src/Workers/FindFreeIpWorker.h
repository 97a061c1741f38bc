#pragma once
// Proposes a free IPv4 address in the PC's subnet by pinging random host numbers.
// Deletes itself when done.
#include <QNetworkAddressEntry>
#include <QString>
#include <QThread>

#include <functional>

class FindFreeIpWorker : public QThread {
    Q_OBJECT
public:
    enum class Probe { Alive, Dead, Unknown };

    FindFreeIpWorker(QString ip, QNetworkAddressEntry entry, QString gateway, QString hostName, bool isWiFi);
    ~FindFreeIpWorker() override;

    // True when the address answered one echo.
    static bool ping(const QString &ip);
    // The same, telling a ping that could not run at all apart.
    static Probe probe(const QString &ip);

    // The candidates of a subnet: host numbers 2 .. broadcast - 1. Empty for masks that
    // leave no such host (/31, /32). random gives the raw numbers drawn.
    static QString candidate(quint32 net, quint32 mask, quint32 random);
    static bool hasCandidates(quint32 mask) { return ~mask >= 3; }
    // Test seams: the random numbers and the probe of one address.
    static void setRandomSource(std::function<quint32()> source);
    static void setProbe(std::function<Probe(const QString &)> probe);

signals:
    // Emitted on the job's thread: a receiver of another thread gets it queued.
    void foundFreeIp(QString ip, QString netmask, QString gateway, QString hostName, bool isWiFi);

protected:
    void run() override;

private:
    QString ip;
    QNetworkAddressEntry entry;
    QString gateway;
    QString hostName;
    bool isWiFi;
};
