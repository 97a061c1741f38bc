#pragma once
// Stateless helpers of the whole client: IPv4 and MAC forms, address validators,
// hexadecimal reading, the PC's time-zone code, the firmware cache shared with
// Rigsmith, branding lookups and the registration of the client's value types.
//
// IPv4 forms: "host order" has the first octet in the most significant byte
// (192.168.0.1 = 0xC0A80001); "network order" has it in the least significant
// byte (0x0100A8C0), the in-memory order of an address on the PC.
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <string>

#include "vsdk/api/VSDK_types.h"

class QSaveFile;

struct AddressAndPort {
    Q_GADGET
    Q_PROPERTY(QString address MEMBER address)
    Q_PROPERTY(int port MEMBER port)
public:
    QString address;
    int port = 0;
};

// One recorded interval of a day, in minutes from midnight.
struct ArchiveItem {
    Q_GADGET
    Q_PROPERTY(int beginMinute MEMBER beginMinute)
    Q_PROPERTY(int endMinute MEMBER endMinute)
    Q_PROPERTY(int recordType MEMBER recordType)
public:
    int beginMinute = 0;
    int endMinute = 0;
    int recordType = 0;
};

Q_DECLARE_METATYPE(AddressAndPort)
Q_DECLARE_METATYPE(ArchiveItem)
Q_DECLARE_METATYPE(DeviceInfo)

namespace Utils {

QString ipToString(quint32 address);
QString ipToStringOrdered(quint32 address, bool lowByteFirst);
quint32 ipToNumber(const QString &text);
quint32 ipv4ToNumber(const QString &text);
quint32 ipToNetworkOrder(const char *text);
quint64 macToNumber(const QString &text);
QString numberToMac(quint64 value);
qint64 hexStringToNumber(const QString &text);
QStringList splitMac(const QString &text);

bool validatePort(const QString &text);
bool validateIPv4(const QString &text, bool withPort = false);
bool validateUrl(const QString &text, bool withPort = false);
bool validateMac(const QString &text);
bool validateAddress(const QString &text, bool allowMac);
QString normalizeMac(const QString &text);
// An address or connection string for a log line: user information in it shows as "***".
QString traceable(const QString &address);
AddressAndPort splitAddress(const QString &text);
// The message id of what is wrong with a device form (name, address or host name without
// a port, port), or null when it may be stored. An empty port stands for the family's own.
const char *deviceFieldsErrorId(const QString &name, const QString &address, const QString &port);

// The code (0..33) of a UTC offset in minutes; offsets outside the table give 14.
int timeZoneCodeForOffset(int offsetMinutes);
int getTimeZoneCode();
// Fills the record with the PC's local date and time and its time-zone code.
int getLocalSystemTime(VSDK_SystemTimeInfo &info);

std::string readBrandingValue(const std::string &key);

// The per-user folder of firmware bundles, ending in "/Rigsmith/Firmwares/".
QString firmwareCacheBase();
// The bundle file name an address names, reduced to a plain base name; empty when
// the address names none or only an unsafe one.
QString firmwareNameFromUrl(const QString &url);
// True when the cached bundle for url exists and its MD5 matches expectedMd5.
bool checkFirmwareFile(const QString &expectedMd5, const QString &url, QString &folder, QString &file);

void registerMetaTypes();

// Commits a save file only once its buffer reached the disk: Qt's commit() does not
// see a failed flush, so a file the disk did not take would stand as written. On false
// the reason is in file.error(), and the old file (or none) stays once file goes.
bool commitWhole(QSaveFile &file);

// Host network helpers (implemented in Controllers/UserNetConfig).
QString getDnsServers(const QString &gateway);
// Probes the addresses with ping; tests may replace the probe.
using PingFunction = bool (*)(const QString &address, int timeoutMs);
void setPingFunction(PingFunction ping);
QString findFreeIpInRange(const QString &address, const QString &mask, const QString &first,
                          const QString &last, QMap<QString, bool> &used);

} // namespace Utils
