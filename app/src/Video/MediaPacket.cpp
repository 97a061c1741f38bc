/*
 * Turns a device frame record into a packet; a record whose bytes are missing or too large still
 * passes on its other fields, with data left empty.
 */
#include "Video/MediaPacket.h"

#include "vsdk/api/VSDK_types.h"

#include <limits>

MediaPacket MediaPacket::fromFrame(const VSDK_FrameInfo &frame) {
    MediaPacket packet;
    // A size past int's range cannot be wrapped; such a record carries nothing usable.
    if (frame.data && frame.size > 0 && frame.size <= uint32_t(std::numeric_limits<int>::max()))
        packet.data = QByteArray::fromRawData(reinterpret_cast<const char *>(frame.data), int(frame.size));
    packet.width = frame.width;
    packet.height = frame.height;
    packet.isAudio = frame.isAudio ? 1 : 0;
    // Wraps after 2^32 ms, about 49.7 days, and reads negative in the upper half: 0x80000000
    // becomes -2147483648.
    packet.presentationTime = int(uint32_t(frame.timestampMs & 0xffffffffu));
    packet.codecId = frame.codecId;
    packet.frameType = frame.frameType;
    packet.frameCounter = qint64(frame.frameNumber);
    packet.hour = frame.dateTime.hour;
    packet.minute = frame.dateTime.minute;
    packet.second = frame.dateTime.second;
    return packet;
}
