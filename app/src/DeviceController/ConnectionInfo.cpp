#include "DeviceController/ConnectionInfo.h"

#include "DeviceTree/DeviceTree_Items.h"

#include <QByteArray>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr int kIp = 1;
constexpr int kMac = 2;

// Reads up to count numbers separated by one character, as the scanf forms
// "%lld.%lld.%lld.%lld" and "%llx:..." do: each number may follow white space and a
// sign, the first one missing ends the read, missing numbers stay 0. Numbers outside
// 64 bits saturate instead of being undefined. Returns how many numbers were read;
// whole tells whether they were exactly the text.
int readNumbers(const QByteArray &text, char separator, int base, int count, uint64_t *out, bool &whole) {
    for (int i = 0; i < count; ++i)
        out[i] = 0;
    const char *p = text.constData();
    int read = 0;
    whole = false;
    while (read < count) {
        char *end = nullptr;
        errno = 0;
        const uint64_t value = base == 10 ? uint64_t(std::strtoll(p, &end, 10)) : std::strtoull(p, &end, 16);
        if (end == p)
            break;
        out[read++] = value;
        p = end;
        if (read == count) {
            whole = *p == '\0';
            break;
        }
        if (*p != separator)
            break;
        ++p;
    }
    return read;
}

// Whether the text is the type's own form: four decimal numbers 0-255, or six hex
// octets, nothing else around them.
bool inTypeForm(const QByteArray &text, int type) {
    const bool ip = type == kIp;
    const char separator = ip ? '.' : ':';
    const int count = ip ? 4 : 6;
    int fields = 0;
    int digits = 0;
    int value = 0;
    for (char ch : text) {
        if (ch == separator) {
            if (digits == 0)
                return false;
            ++fields;
            digits = 0;
            value = 0;
            continue;
        }
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (!ip && ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (!ip && ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else
            return false;
        value = value * (ip ? 10 : 16) + d;
        if (++digits > (ip ? 3 : 2) || value > 255)
            return false;
    }
    return digits > 0 && fields == count - 1;
}

} // namespace

int64_t ConnectionInfo::key() const {
    uint64_t address64 = 0;
    const QByteArray text = address.toUtf8();
    bool whole = false;
    if (connectionType == kIp) {
        uint64_t n[4];
        readNumbers(text, '.', 10, 4, n, whole);
        const uint64_t ip = n[3] << 24 | n[2] << 16 | n[1] << 8 | n[0];
        address64 = ip << 16 | uint64_t(int64_t(mediaPort));
    } else if (connectionType == kMac) {
        uint64_t n[6];
        readNumbers(text, ':', 16, 6, n, whole);
        address64 = n[5] << 40 | n[4] << 32 | n[3] << 24 | n[2] << 16 | n[1] << 8 | n[0];
    }
    const uint64_t top = (uint64_t(uint8_t(udid)) | uint64_t(uint32_t(connectionType)) << 8) << 48;
    return int64_t(address64 | top);
}

QString ConnectionInfo::keyText() const {
    if (connectionType != kIp && connectionType != kMac)
        return QString();
    if (inTypeForm(address.toUtf8(), connectionType))
        return QString();
    // A host name: its text tells devices apart, whatever its letter case.
    return address.toCaseFolded();
}

bool ConnectionInfo::operator<(const ConnectionInfo &o) const {
    const int64_t a = key();
    const int64_t b = o.key();
    if (a != b)
        return a < b;
    return keyText() < o.keyText();
}

ConnectionInfo ConnectionInfo::fromTile(const DeviceTree::ViewChannel &tile) {
    ConnectionInfo c;
    const DeviceTree::Device &d = tile.device();
    const int type = d.connectionType();
    if (type != kIp && type != kMac)
        return c;
    // The device layer reads 8-bit texts: UTF-8 both ways, cut at the first NUL.
    const auto eightBit = [](const QString &s) { return QString::fromUtf8(s.toUtf8().constData()); };
    c.mediaPort = type == kIp ? d.mediaPort() : 0;
    c.address = eightBit(d.address());
    c.login = eightBit(d.login());
    c.password = eightBit(d.password());
    c.channel = tile.channelID();
    c.connectionType = type;
    c.udid = d.udid();
    c.name = tile.name();
    return c;
}
