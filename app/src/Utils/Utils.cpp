/*
 * Turns address, port and MAC text into checked values and back, and builds time-zone codes and
 * firmware cache paths on top of such small steps. The converters mostly read leniently and give
 * zero for what they cannot parse, so strictness lies in the validators, which callers have to ask
 * first. The address validators share one whitespace test and one port splitter, and the form
 * check and splitAddress rely on them. The firmware check derives a local path from an address,
 * creates folders as needed and then compares a hash. Nothing is kept between calls except
 * constant tables and patterns.
 */
#include "Utils/Utils.h"

#include "vsdk/util/vsdk_utils.h"

#include "Utils/Branding.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace Utils {

QString ipToString(quint32 address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg((address >> 24) & 0xFF)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

QString ipToStringOrdered(quint32 address, bool lowByteFirst) {
    if (!lowByteFirst)
        return ipToString(address);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 24) & 0xFF);
}

quint32 ipToNumber(const QString &text) {
    // Parts are deliberately not masked: callers rely on the spill-over.
    quint32 result = 0;
    for (const QString &part : text.split(QLatin1Char('.'), Qt::KeepEmptyParts))
        result = (result << 8) | static_cast<quint32>(part.toInt());
    return result;
}

// Unlike ipToNumber, the result is built from exactly four masked octets. Missing ones count as 0
// on the right, so "10.1" gives 0x0A010000 where ipToNumber gives 0x0A01; parts after the fourth
// are ignored.
quint32 ipv4ToNumber(const QString &text) {
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    quint32 result = 0;
    for (int i = 0; i < 4; ++i) {
        const quint32 octet = i < parts.size() ? static_cast<quint32>(parts[i].toInt()) & 0xFF : 0;
        result = (result << 8) | octet;
    }
    return result;
}

quint32 ipToNetworkOrder(const char *text) {
    // sscanf stops at the first mismatch, so the zeros stand for the octets it did not reach and
    // for null text.
    int a = 0, b = 0, c = 0, d = 0;
    if (text)
        std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d);
    return static_cast<quint32>(a) | (static_cast<quint32>(b) << 8) | (static_cast<quint32>(c) << 16) |
           (static_cast<quint32>(d) << 24);
}

// Only colons separate groups here: a MAC with hyphens is one part that does not parse and gives
// 0. Pass text through normalizeMac first when its form is not known.
quint64 macToNumber(const QString &text) {
    quint64 result = 0;
    for (const QString &part : text.split(QLatin1Char(':'), Qt::KeepEmptyParts))
        result = (result << 8) | part.toULongLong(nullptr, 16);
    return result;
}

QString numberToMac(quint64 value) {
    // Zero stands for no address and gives empty text, not "00:00:00:00:00:00".
    if (value == 0)
        return QString();
    // Leading zero bytes are lost in the number, so they are padded back: 0x1A2B becomes
    // "00:00:00:00:1A:2B".
    const QString digits = QString::number(value, 16).toUpper().rightJustified(12, QLatin1Char('0'));
    QString out;
    for (int i = 0; i < digits.size(); ++i) {
        out += digits[i];
        if (i % 2 == 1 && i != digits.size() - 1)
            out += QLatin1Char(':');
    }
    return out;
}

// Separators are dropped and the rest is read as one number, so "00:1A" gives 26. A result of 0
// can mean a true zero, empty text or a failure.
qint64 hexStringToNumber(const QString &text) {
    if (text.isEmpty())
        return 0;
    QString cleaned = text;
    cleaned.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    const QByteArray bytes = cleaned.toLatin1();
    const char *begin = bytes.constData();
    char *end = nullptr;
    // strtoll sets errno only on failure, so an old ERANGE left here would make a good number look
    // out of range.
    errno = 0;
    const long long value = std::strtoll(begin, &end, 16);
    if (end == begin || errno == ERANGE || *end != '\0')
        return 0;
    return value;
}

// Checks only the shape: six groups by colon, by hyphen or, without either, by pairs of twelve
// characters. Their length and digits are left to validateMac. A colon wins over a hyphen, so
// mixed text is not split at its hyphens.
QStringList splitMac(const QString &text) {
    if (text.isEmpty() || text != text.simplified())
        return {};
    QStringList parts;
    if (text.contains(QLatin1Char(':')))
        parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    else if (text.contains(QLatin1Char('-')))
        parts = text.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    else if (text.size() == 12)
        for (int i = 0; i < 12; i += 2)
            parts << text.mid(i, 2);
    if (parts.size() != 6)
        return {};
    return parts;
}

namespace {

// simplified() trims the ends and collapses inner whitespace, so text with any of that differs
// from it. A single inner space still passes and is left to the later checks.
bool passesCommonTest(const QString &text) {
    return !text.isEmpty() && text == text.simplified();
}

// Splits "host[:port]"; false when there are more than two parts.
bool splitPort(const QString &text, bool withPort, QString &host, QString &port, bool &hasPort) {
    hasPort = false;
    // The colon stays in the host here, so an address with a port fails the caller's host check
    // when no port is allowed.
    if (!withPort) {
        host = text;
        return true;
    }
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() > 2)
        return false;
    host = parts[0];
    if (parts.size() == 2) {
        port = parts[1];
        hasPort = true;
    }
    return true;
}

} // namespace

bool validatePort(const QString &text) {
    if (!passesCommonTest(text))
        return false;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && value >= 0 && value <= 65535;
}

// withPort permits a port but does not require one.
bool validateIPv4(const QString &text, bool withPort) {
    if (!passesCommonTest(text))
        return false;
    QString address, port;
    bool hasPort = false;
    if (!splitPort(text, withPort, address, port, hasPort))
        return false;
    const QStringList parts = address.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part != part.simplified())
            return false;
        bool ok = false;
        // Base 10 is given so that a leading zero does not mean octal: "010" is ten.
        const int value = part.toInt(&ok, 10);
        if (!ok || value < 0 || value > 255)
            return false;
    }
    return hasPort ? validatePort(port) : true;
}

bool validateUrl(const QString &text, bool withPort) {
    // At least one dot is needed, hyphens may only stand singly inside a label, and the last label
    // is two or more letters. So "localhost" and dotted numbers do not match, nor does text with a
    // scheme or a path.
    static const QRegularExpression hostRule(QStringLiteral("^([a-z0-9]+(-[a-z0-9]+)*\\.)+[a-z]{2,}$"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (!passesCommonTest(text))
        return false;
    QString host, port;
    bool hasPort = false;
    if (!splitPort(text, withPort, host, port, hasPort))
        return false;
    if (!hostRule.match(host).hasMatch())
        return false;
    return hasPort ? validatePort(port) : true;
}

bool validateMac(const QString &text) {
    const QStringList groups = splitMac(text);
    if (groups.isEmpty())
        return false;
    for (const QString &group : groups) {
        if (group.size() != 2 || group != group.simplified())
            return false;
        bool ok = false;
        const int value = group.toInt(&ok, 16);
        if (!ok || value < 0 || value > 255)
            return false;
    }
    return true;
}

bool validateAddress(const QString &text, bool allowMac) {
    return validateIPv4(text, true) || validateUrl(text, true) || (allowMac && validateMac(text));
}

QString normalizeMac(const QString &text) {
    if (!validateMac(text))
        return text;
    // All accepted forms end up alike, so "1a2b3c4d5e6f" and "1A-2B-3C-4D-5E-6F" both give
    // "1A:2B:3C:4D:5E:6F" and can be compared as text.
    return splitMac(text).join(QLatin1Char(':')).toUpper();
}

QString traceable(const QString &address) {
    return QString::fromStdString(vsdk::traceableConnectStr(address.toStdString()));
}

// The first failing field decides the id, in the order name, address, port. The ids are string
// literals, so the caller must not free them.
const char *deviceFieldsErrorId(const QString &name, const QString &address, const QString &port) {
    if (name.trimmed().isEmpty())
        return "devices.add_device.errors.empty_name";
    if (!validateIPv4(address) && !validateUrl(address) && !validateMac(address))
        return "devices.add_device.errors.wrong_address";
    if (!port.isEmpty() && !validatePort(port))
        return "devices.add_device.errors.wrong_port";
    return nullptr;
}

// Text that does not validate, a MAC included, gives an empty address and port 0. Port 0 also
// stands for "none given", so test the address to detect failure.
AddressAndPort splitAddress(const QString &text) {
    AddressAndPort result;
    if (validateIPv4(text, true) || validateUrl(text, true)) {
        const QStringList parts = text.split(QLatin1Char(':'));
        result.address = parts[0];
        if (parts.size() > 1)
            result.port = parts[1].toInt();
    }
    return result;
}

int timeZoneCodeForOffset(int offsetMinutes) {
    // The position in the table is the code, so 180 gives 17. Inserting or reordering entries
    // would change the codes after that point.
    static const int offsets[] = {-720, -660, -600, -540, -480, -420, -360, -300, -270, -240, -210, -180,
                                  -120, -60,  0,    60,   120,  180,  210,  240,  270,  300,  330,  345,
                                  360,  390,  420,  480,  540,  570,  600,  660,  720,  780};
    for (int code = 0; code < static_cast<int>(sizeof offsets / sizeof offsets[0]); ++code)
        if (offsets[code] == offsetMinutes)
            return code;
    // This is also the code of offset 0, so an unlisted offset cannot be told from UTC.
    return 14;
}

int getTimeZoneCode() {
    const std::time_t now = std::time(nullptr);
    std::tm broken{};
    gmtime_r(&now, &broken);
    // gmtime_r leaves this at 0, which would make mktime assume standard time and lose the summer
    // hour; -1 lets it look up the rule for that date.
    broken.tm_isdst = -1;
    const std::time_t asLocal = std::mktime(&broken);
    // The UTC clock reading was taken as local time, so the gap is the offset, positive east of
    // UTC. At UTC+3, 12:00 UTC read as local is 09:00 UTC, which gives 180 minutes.
    const int offset = static_cast<int>(static_cast<long long>(now - asLocal) / 60);
    return timeZoneCodeForOffset(offset);
}

int getLocalSystemTime(VSDK_SystemTimeInfo &info) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // struct tm counts years from 1900 and months from 0, while days already start at 1.
    info.dateTime.year = static_cast<uint16_t>(local.tm_year + 1900);
    info.dateTime.month = static_cast<uint8_t>(local.tm_mon + 1);
    info.dateTime.day = static_cast<uint8_t>(local.tm_mday);
    info.dateTime.hour = static_cast<uint8_t>(local.tm_hour);
    info.dateTime.minute = static_cast<uint8_t>(local.tm_min);
    info.dateTime.second = static_cast<uint8_t>(local.tm_sec);
    info.timeZone = getTimeZoneCode();
    return info.timeZone;
}

std::string readBrandingValue(const std::string &key) {
    const auto &table = Branding::brandingTable();
    const auto it = table.find(key);
    return it == table.end() ? std::string() : it->second;
}

QString firmwareCacheBase() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // Every occurrence of the branding's directory part is cut out, which leaves a base path
    // without it.
    base.remove(QString::fromStdString(readBrandingValue("dirPath")));
    return base + QStringLiteral("/Rigsmith/Firmwares/");
}

QString firmwareNameFromUrl(const QString &url) {
    QString rest = url;
    rest.remove(QStringLiteral("download?name="));
    QString last = rest.split(QLatin1Char('/'), Qt::KeepEmptyParts).last();
    // The name becomes a cache path: keep only the part after any other separator.
    last = last.split(QLatin1Char('\\'), Qt::KeepEmptyParts).last();
    QStringList parts = last.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // The last three dot-separated parts are dropped, and something must remain before them:
    // "download?name=cam.v1.2.3.bin" gives "cam.v1.vbi", while "a.b.c" gives nothing.
    if (parts.size() <= 3)
        return QString();
    parts.erase(parts.end() - 3, parts.end());
    const QString stem = parts.join(QLatin1Char('.'));
    // A leading dot would allow names such as ".." or a hidden file, and a null character could
    // cut the path short in system calls.
    if (stem.isEmpty() || stem.startsWith(QLatin1Char('.')) || stem.contains(QChar(0)))
        return QString();
    return stem + QStringLiteral(".vbi");
}

// Each bundle has its own folder, as in "cam.v1/cam.v1.vbi" below the base. With a usable name,
// folder and file are filled even when the result is false, so the caller knows where the bundle
// belongs. False does not tell a missing file from an unreadable or differing one, and a differing
// file is left in place.
bool checkFirmwareFile(const QString &expectedMd5, const QString &url, QString &folder, QString &file) {
    const QString name = firmwareNameFromUrl(url);
    QString stem = name;
    stem.remove(QStringLiteral(".vbi"));
    const QString base = firmwareCacheBase();
    QDir().mkpath(base);
    if (stem.isEmpty()) {
        // No usable bundle name: hand back no path rather than the cache root.
        folder.clear();
        file.clear();
        qWarning() << "No firmware file name in the address" << traceable(url);
        return false;
    }
    folder = base + stem;
    file = folder + QLatin1Char('/') + name;
    // A folder created just now cannot hold the bundle yet, so there is nothing to hash.
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        return false;
    }
    const QFileInfo info(file);
    if (!info.exists() || !info.isFile())
        return false;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash md5(QCryptographicHash::Md5);
    // The device is read through to its end, and a failed read counts as no match instead of
    // hashing a part of the file.
    if (!md5.addData(&in))
        return false;
    const QString actual = QString::fromLatin1(md5.result().toHex());
    return actual.compare(expectedMd5, Qt::CaseInsensitive) == 0;
}

bool commitWhole(QSaveFile &file) {
    // Not committed, the file's temporary goes with it and keeps its error.
    return file.flush() && file.commit();
}

// Qt has to know these types before a queued signal carries them by name, so call this before such
// signals are connected or emitted.
void registerMetaTypes() {
    // Login ids are the VSDK layer's 64-bit handles; the name aliases that type.
    qRegisterMetaType<VSDK_LoginId>("LoginId");
    qRegisterMetaType<DeviceInfo>();
    qRegisterMetaType<ArchiveItem>();
    qRegisterMetaType<AddressAndPort>();
}

} // namespace Utils
