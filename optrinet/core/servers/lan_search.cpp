/*
 * Finds devices on the local network and changes a device's network settings, both by UDP
 * broadcast. A search opens a socket per local address, sends a request without a body and waits,
 * while the static packet handlers pass each reply to the singleton, which writes records into the
 * caller's buffer through a Context. A configuration change uses one socket and wakes as soon as a
 * reply is accepted. operationLock_ keeps the two operations apart, and searchLock_ guards what
 * the reply handlers write.
 */
#include "core/servers/lan_search.h"

#include <cstring>
#include <new>
#include <set>
#include <vector>

#include <arpa/inet.h>

#include "core/crypto/scrambler.h"
#include "core/proto/frame_header.h"
#include "core/sdk/sdk_errors.h"
#include "core/util/text_convert.h"
#include "platform/host_network.h"

namespace {

constexpr uint16_t kSearchRequest = 1530;
constexpr uint16_t kSearchReply = 1531;
constexpr uint16_t kConfigRequest = 1532;
constexpr uint16_t kConfigReply = 1533;
constexpr int32_t kConfigCommand = 40;
constexpr int32_t kConfigSize = int32_t(sizeof(NetCommonConfig));
constexpr int32_t kRecord = int32_t(sizeof(SDK_CONFIG_NET_COMMON_V2));

// The computer's own IPv4 addresses to search from, loopback left out, at most
// kMaxSockets; adapter addresses in place of the host name's lookup.
std::vector<std::string> LocalAddresses() {
    std::vector<platform::Ipv4AdapterAddress> all;
    std::vector<std::string> out;
    if (!platform::readIpv4Addresses(all))
        return out;
    std::set<uint32_t> seen;
    for (const auto &a : all) {
        if ((a.address & 0xFF) == 127 || a.address == 0 || !seen.insert(a.address).second)
            continue;
        in_addr in{};
        in.s_addr = a.address;
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &in, text, sizeof text))
            out.push_back(text);
        // SearchDevice stores its sockets by index, one per address, so the list must not outgrow
        // the socket table.
        if (out.size() == size_t(LanSearch::kMaxSockets))
            break;
    }
    return out;
}

} // namespace

LanSearch &LanSearch::Instance() {
    static LanSearch search;
    return search;
}

void LanSearch::OnSearchPacket(CBroadcast *, void *frame, int length, void *, void *user) {
    Instance().OnLanSearchReply(static_cast<char *>(frame), length, static_cast<Context *>(user));
}

int LanSearch::OnLanSearchReply(char *packet, int length, Context *context) {
    std::lock_guard<std::mutex> l(searchLock_);
    // Room is checked before the packet is looked at. With a buffer for two records, *returned
    // goes from 0 to kRecord to twice kRecord, and the next reply gets -1 whatever it holds.
    if (!context || !context->buffer || !context->returned || context->size - *context->returned < kRecord)
        return -1;
    if (!packet || length < int(OptrinetFrameHeader::kSize) ||
        uint8_t(packet[0]) != OptrinetFrameHeader::kHeadFlag)
        return 0;
    if (OptrinetFrameHeader::ReadMessageId(reinterpret_cast<const uint8_t *>(packet)) != kSearchReply)
        return 1;
    std::memset(&record_, 0, sizeof record_);
    char *body = packet + OptrinetFrameHeader::kSize;
    const size_t bodyLength = size_t(length) - OptrinetFrameHeader::kSize;
    ScramblePayloadBounded(body, bodyLength);
    uint32_t sessionId = 0;
    int32_t ret = 0;
    // The text ends at its first zero byte or at the end of the packet, since a datagram need not
    // carry a terminator.
    TExchangeAL<SDK_CONFIG_NET_COMMON_V2>::parseReply(std::string(body, strnlen(body, bodyLength)),
                                                      "NetWork.NetCommon", &sessionId, &ret, &record_);
    const std::string mac(record_.MAC, strnlen(record_.MAC, sizeof record_.MAC));
    // The map also serves as the list of MACs already reported, so a device heard on several
    // sockets takes one record.
    if (ret != 100 || encrypted_.count(mac))
        return 1;
    std::memcpy(context->buffer + *context->returned, &record_, sizeof record_);
    *context->returned += kRecord;
    // Stored when false as well, because the entry itself marks the MAC as listed.
    encrypted_[mac] = packet[3] == 1;
    return 1;
}

int32_t LanSearch::SearchDevice(char *buffer, int32_t size, int32_t *returned, int32_t waitMs) {
    {
        std::lock_guard<std::mutex> l(searchLock_);
        encrypted_.clear();
    }
    if (!buffer || !returned)
        return OPTRINET_BAD_ARGUMENT;
    std::lock_guard<std::mutex> one(operationLock_);
    *returned = 0;
    Context context;
    context.buffer = buffer;
    context.size = size;
    context.returned = returned;

    OptrinetFrameHeader h;
    h.messageId = kSearchRequest;
    const std::string request = BuildOptrinetFrame(h, nullptr, 0);
    int opened = 0;
    // An address whose socket cannot be made or started is skipped and the search goes on with the
    // others; it fails only when none opened.
    for (const std::string &address : LocalAddresses()) {
        std::unique_ptr<CBroadcast> socket(new (std::nothrow) CBroadcast);
        if (!socket)
            continue;
        socket->SetCallback(&LanSearch::OnSearchPacket, &context);
        if (socket->Start(address.c_str(), kPort, kPort) < 0)
            continue;
        socket->Send(request.data(), int(request.size()));
        sockets_[size_t(opened++)] = std::move(socket);
    }
    if (opened == 0)
        return OPTRINET_NO_BROADCAST_SOCKET;
    // Nothing sets the event: the search lasts its whole wait.
    context.event.wait(uint32_t(waitMs > 0 ? waitMs : 0));
    // The callback of each socket holds a pointer to context, which lives on this stack, so the
    // sockets are closed before the function returns.
    for (auto &socket : sockets_) {
        if (socket) {
            socket->Close();
            socket.reset();
        }
    }
    return 1;
}

// An unknown MAC gives false, the same as a device that said it does not encrypt. The text must
// match the reply's MAC exactly, letter case included.
bool LanSearch::CheckEncrypt(const char *mac) {
    if (!mac)
        return false;
    std::lock_guard<std::mutex> l(searchLock_);
    auto it = encrypted_.find(mac);
    return it != encrypted_.end() && it->second;
}

void LanSearch::OnConfigPacket(CBroadcast *, void *frame, int length, void *, void *user) {
    Instance().OnConfigOverNetReply(static_cast<char *>(frame), length, static_cast<Context *>(user));
}

int LanSearch::OnConfigOverNetReply(char *packet, int length, Context *context) {
    {
        std::lock_guard<std::mutex> l(searchLock_);
        if (!context || !context->returned || context->size - *context->returned < kConfigSize)
            return -1;
        if (!packet || length < int(OptrinetFrameHeader::kSize) ||
            uint8_t(packet[0]) != OptrinetFrameHeader::kHeadFlag ||
            OptrinetFrameHeader::ReadMessageId(reinterpret_cast<const uint8_t *>(packet)) != kConfigReply)
            return 0;
        char *body = packet + OptrinetFrameHeader::kSize;
        const size_t bodyLength = size_t(length) - OptrinetFrameHeader::kSize;
        ScramblePayloadBounded(body, bodyLength);
        DefaultResponse reply{};
        TExchangeAL<DefaultResponse>::fromJson(std::string(body, strnlen(body, bodyLength)), &reply);
        context->result = reply.Ret == 100 ? 0 : DevRetToSdkError(reply.Ret);
    }
    // Set after the result is stored and with the lock released, because the woken caller takes
    // searchLock_ to read it.
    context->event.set();
    return 1;
}

int32_t LanSearch::SetConfigOverNet(int32_t command, int32_t headerByte, const void *config, int32_t size,
                                    int32_t waitMs) {
    if (!config || command != kConfigCommand || size != kConfigSize)
        return OPTRINET_BAD_ARGUMENT;
    std::lock_guard<std::mutex> one(operationLock_);
    // The reply handler writes nothing here; the 2560 bytes, with returned at 0, satisfy its check
    // for 276 bytes of room.
    std::vector<char> scratch(2560);
    int32_t returned = 0;
    Context context;
    context.buffer = scratch.data();
    context.size = int32_t(scratch.size());
    context.returned = &returned;
    std::unique_ptr<CBroadcast> socket(new (std::nothrow) CBroadcast);
    if (!socket)
        return OPTRINET_NO_BROADCAST_SOCKET;
    socket->SetCallback(&LanSearch::OnConfigPacket, &context);
    if (socket->Start(nullptr, kPort, kPort) < 0)
        return OPTRINET_NO_BROADCAST_SOCKET;

    NetCommonConfig copy;
    std::memcpy(&copy, config, sizeof copy);
    // The host name is converted in the copy, as the caller's config is const. name is as large as
    // the field, so a text that grows in UTF-8 is cut to fit and the whole field can be copied
    // back.
    char name[sizeof copy.HostName] = {};
    LocalToUtf8(copy.HostName, int(strnlen(copy.HostName, sizeof copy.HostName)), name, sizeof name);
    std::memcpy(copy.HostName, name, sizeof name);
    std::string text;
    TExchangeAL<NetCommonConfig>::toJson(&copy, &text);
    // Counts the terminating zero into text.size(), so it goes into the frame with the body.
    text.push_back('\0');
    ScramblePayload(&text[0]);
    OptrinetFrameHeader h;
    h.param1 = uint8_t(headerByte);
    h.messageId = kConfigRequest;
    const std::string frame = BuildOptrinetFrame(h, text.data(), text.size());
    socket->Send(frame.data(), int(frame.size()));

    const bool answered = context.event.wait(uint32_t(waitMs > 0 ? waitMs : 0));
    context.event.reset();
    socket->Close();
    socket.reset();
    if (!answered)
        return OPTRINET_TIMEOUT;
    std::lock_guard<std::mutex> l(searchLock_);
    return context.result;
}
