/*
 * Asks a DDNS server for devices over a short-lived TCP connection and turns its XML answer into
 * fixed-size records. GetDDNSInfo resolves the server, connects, sends what BuildDDNSRequest made,
 * waits for the answer and reads it into a bounded buffer. ParseDDNSReply then walks the device
 * elements, and ParseDevice fills one record from each. Results are appended at *count, which the
 * caller must set beforehand.
 */
#include "core/sdk/ddns.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "core/util/settings.h"

namespace {

constexpr uint32_t kDDNSMagic = 201;
constexpr uint32_t kByAccount = 1044;
constexpr uint32_t kByIdentifier = 1042;
constexpr size_t kHeader = 16;
constexpr size_t kFirstRead = 102400; // the buffer, its terminator included
constexpr size_t kMoreRead = 20480;
// One less than the buffer, so the terminator written after the last byte still fits.
constexpr size_t kReplyMax = 102399;
constexpr int kConnectTimeoutSeconds = 5;

// The quotation marks of the request's first line: GBK's curly quotes.
const char kOpenQuote[] = "\xA1\xB0";
const char kCloseQuote[] = "\xA1\xB1";

// Highest byte first: 201 goes out as 00 00 00 C9.
void PutBE(std::string &out, uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

uint32_t GetBE(const char *p) {
    const auto *u = reinterpret_cast<const uint8_t *>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

// A caller's text goes into the XML as character data, never as markup.
std::string Escaped(const char *text, size_t max) {
    // Stops at the terminator or at max, so a field filled to its last byte without a terminator
    // is not read past its end.
    std::string out;
    for (size_t i = 0; i < max && text[i]; ++i) {
        switch (text[i]) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += text[i];
        }
    }
    return out;
}

// The text between <tag> and </tag> within [from, to); false when either is missing.
bool Element(const std::string &xml, size_t from, size_t to, const char *tag, std::string *value) {
    const std::string open = std::string("<") + tag + ">";
    const std::string close = std::string("</") + tag + ">";
    // Both tags must lie wholly inside the range; otherwise an element missing from one device
    // would be taken from the next.
    const size_t a = xml.find(open, from);
    if (a == std::string::npos || a >= to)
        return false;
    const size_t start = a + open.size();
    const size_t b = xml.find(close, start);
    if (b == std::string::npos || b + close.size() > to)
        return false;
    *value = xml.substr(start, b - start);
    return true;
}

// Cuts text that is too long and always terminates it: a 32-byte field keeps at most 31
// characters.
template <size_t N> void CopyText(char (&field)[N], const std::string &text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Text that doesn't start with a number gives 0 rather than an error.
int32_t Number(const std::string &text) {
    return int32_t(std::strtol(text.c_str(), nullptr, 10));
}

// One device element; false (nothing written) when an element it must hold is missing.
bool ParseDevice(const std::string &xml, size_t from, size_t to, OptrinetDDNSDevice *out) {
    static const char *const kTexts[] = {"DeviceID", "DeviceIP", "UserName", "Password"};
    static const char *const kNumbers[] = {"WebPort",       "MediaPort",      "MobilePort", "UPNPWebPort",
                                           "UPNPMediaPort", "UPNPMobilePort", "ChannelNum"};
    // All required elements are collected before the first field is written, which is what leaves
    // the record untouched on failure.
    std::string texts[4], numbers[7], v;
    for (size_t i = 0; i < 4; ++i)
        if (!Element(xml, from, to, kTexts[i], &texts[i]))
            return false;
    for (size_t i = 0; i < 7; ++i)
        if (!Element(xml, from, to, kNumbers[i], &numbers[i]))
            return false;
    CopyText(out->DeviceID, texts[0]);
    CopyText(out->DeviceIP, texts[1]);
    CopyText(out->UserName, texts[2]);
    CopyText(out->Password, texts[3]);
    int32_t *ints[] = {&out->WebPort,       &out->MediaPort,      &out->MobilePort, &out->UPNPWebPort,
                       &out->UPNPMediaPort, &out->UPNPMobilePort, &out->ChannelNum};
    for (size_t i = 0; i < 7; ++i)
        *ints[i] = Number(numbers[i]);
    if (Element(xml, from, to, "Alias", &v))
        CopyText(out->Alias, v);
    if (Element(xml, from, to, "LanIP", &v))
        CopyText(out->LanIP, v);
    if (Element(xml, from, to, "Status", &v))
        out->Status = Number(v);
    return true;
}

// Closes the descriptor on every return path of GetDDNSInfo.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::string BuildDDNSRequest(const OptrinetDDNSQuery &query) {
    std::string xml = std::string("<?xml version=") + kOpenQuote + "1.0" + kCloseQuote +
                      " encoding=" + kOpenQuote + "utf-8" + kCloseQuote + "?>\r\n";
    xml += "<DeviceMessage>\r\n";
    const std::string name = Escaped(query.name, sizeof query.name);
    if (query.mode != 0) {
        xml += "<UserName>" + name + "</UserName>\n";
        xml += "<Password>" + Escaped(query.password, sizeof query.password) + "</Password>\r\n";
    } else {
        xml += "<DeviceID>" + name + "</DeviceID>\r\n";
    }
    xml += "</DeviceMessage>\r\n";
    // Four words precede the XML: the magic, the request code chosen by mode, the length of the
    // XML without this header, and zero.
    std::string out;
    PutBE(out, kDDNSMagic);
    PutBE(out, query.mode != 0 ? kByAccount : kByIdentifier);
    PutBE(out, uint32_t(xml.size()));
    PutBE(out, 0);
    return out + xml;
}

void ParseDDNSReply(const char *text, size_t size, OptrinetDDNSDevice *devices, int32_t length,
                    int32_t *count) {
    if (!text || !devices || !count || *count < 0)
        return;
    // The text ends at size or at the first zero byte, whichever comes first.
    const std::string xml(text, strnlen(text, size));
    // The closing bracket is part of the search, so <DeviceMessage> and <DeviceID> don't match.
    size_t at = xml.find("<Device>");
    // With length 4 and *count 1 on entry, at most three devices are stored, at indexes 1 to 3.
    while (at != std::string::npos && *count < length) {
        const size_t from = at + std::strlen("<Device>");
        const size_t end = xml.find("</Device>", from);
        // A closing tag after the next opening one is the next device's.
        const size_t next = xml.find("<Device>", from);
        if (end == std::string::npos || (next != std::string::npos && next < end))
            return;
        OptrinetDDNSDevice &out = devices[*count];
        OptrinetDDNSDevice parsed = out; // optional elements keep what the caller left
        if (!ParseDevice(xml, from, end, &parsed))
            return;
        // Stored and counted only once complete; a broken device ends the parse, but those before
        // it remain valid.
        out = parsed;
        ++*count;
        at = xml.find("<Device>", end + std::strlen("</Device>"));
    }
}

int32_t GetDDNSInfo(const OptrinetDDNSQuery &query, OptrinetDDNSDevice *devices, int32_t length,
                    int32_t *count) {
    Socket s;
    s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.fd < 0)
        return kDDNSNoSocket;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(query.port);
    // The server field may fill all 64 bytes without a terminator, hence the bounded copy.
    const std::string server(query.server, strnlen(query.server, sizeof query.server));
    if (::inet_pton(AF_INET, server.c_str(), &to.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (::getaddrinfo(server.c_str(), nullptr, &hints, &found) != 0 || !found)
            return kDDNSNoAddress;
        to.sin_addr = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    // On Linux the send time-out also limits how long connect blocks.
    timeval limit{kConnectTimeoutSeconds, 0};
    ::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(s.fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
        return kDDNSConnectFailed;

    const std::string request = BuildDDNSRequest(query);
    // A partial send counts as failure. MSG_NOSIGNAL turns a connection closed by the peer into an
    // error instead of a SIGPIPE that could end the process.
    if (::send(s.fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return kDDNSSendFailed;

    pollfd p{s.fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, int(OptrinetSettings().ddnsReplyWaitMs.load()));
    if (ready < 0)
        return kDDNSWaitFailed;
    if (ready == 0)
        return kDDNSNoReply;

    std::vector<char> reply(kFirstRead, '\0');
    const ssize_t first = ::recv(s.fd, reply.data(), kReplyMax, 0);
    if (first <= 0)
        return kDDNSConnectionEnded;
    size_t held = std::min(size_t(first), kReplyMax);
    // The buffer starts zeroed, so header bytes that a short first read didn't deliver count as 0.
    if (GetBE(reply.data() + 12) < 1)
        return kDDNSBadReply;
    const size_t total = GetBE(reply.data() + 8);
    // The announced size is only a target: an announced 200000 still stops at 102399 bytes, and a
    // connection that ends early leaves what has arrived to be parsed.
    while (held < total && held < kReplyMax) {
        const ssize_t n = ::recv(s.fd, reply.data() + held, std::min(kMoreRead, kReplyMax - held), 0);
        if (n <= 0)
            break;
        held += size_t(n);
    }
    reply[held] = '\0';
    if (held > kHeader)
        ParseDDNSReply(reply.data() + kHeader, held - kHeader, devices, length, count);
    // Success means an answer was received, even if no device was added; the caller compares
    // *count to find out.
    return 1;
}
