#pragma once
// The stand-in's framed protocol to its device (standin_support.h), with the magic
// "MRVK", and its request types.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/morvik/morvik.h"
#include "platform/standin/standin_support.h"

namespace morvik_wire {

constexpr uint32_t kMagic = 0x4B56524D; // "MRVK"
using standin::kHeadSize;
constexpr uint32_t kMaxBody = 8u << 20;

enum Type : uint16_t {
    Login = 1,     // u16 n, user, u16 n, password -> i32 error, 832-byte info
    Logout = 2,    // -> i32
    Alarm = 3,     // i32 1 open / 0 close -> i32
    GetConfig = 4, // i32 command, i32 channel, u32 size -> i32 result, record
    SetConfig = 5, // i32 command, i32 channel, record -> i32 result
    Live = 6,      // i32 stream id, 24-byte request -> i32 1 ok, else an error
    Stop = 7,      // i32 stream -> i32
    Search = 8,    // 152-byte request -> i32 result, 46340-byte result
    Playback = 9,  // i32 stream id, 100-byte request -> i32 1 ok
    PlayCtrl = 10, // i32 stream, i32 action, i32 value -> i32
    Download = 11, // i32 stream id, 168-byte request -> i32 1 ok
    DownPos = 12,  // i32 stream -> i32 percent
    Upgrade = 13,  // u32 total -> i32 upgrade id
    UpData = 14,   // i32 id, bytes -> i32
    UpEnd = 15,    // i32 id -> i32
    UpClose = 16,  // i32 id -> i32
    Ptz = 17,      // i32 channel, command, stop, speed -> i32
    Control = 18,  // i32 kind -> i32
    Query = 19,    // i32 ordinal (14 or 87), i32 kind, u32 size[, 72-byte log condition] -> i32 result, bytes
    // Pushes
    Message = 100,    // the device message record
    Frame = 101,      // i32 stream, 72-byte packet header, payload
    PosPush = 102,    // i32 stream, i32 position (-1 finished)
    UpProgress = 103, // i32 id, i32 total, i32 sent
};

using standin::Head;
using standin::readU32;

// A head from its 16 bytes; false for another magic or a body nobody sends.
inline bool parseHead(const char *bytes, Head &head) {
    return standin::parseHead(bytes, kMagic, kMaxBody, head);
}

// A frame push (i32 stream, 72-byte header, payload) -> its stream and a packet
// whose buffer points into body; false when the header names more bytes than came.
inline bool framePacket(const std::string &body, int32_t &stream, MORVIK_PacketInfo &packet) {
    constexpr size_t headAt = 4;
    if (body.size() < headAt + sizeof packet)
        return false;
    stream = static_cast<int32_t>(readU32(body.data()));
    std::memcpy(&packet, body.data() + headAt, sizeof packet);
    const size_t payload = body.size() - headAt - sizeof packet;
    if (packet.dwPacketSize > payload)
        return false;
    packet.pPacketBuffer = reinterpret_cast<const uint8_t *>(body.data() + headAt + sizeof packet);
    return true;
}

} // namespace morvik_wire
