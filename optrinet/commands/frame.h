#pragma once
// The message frame as every sender of the command layer writes it: the 20-byte
// header of the core (one type for senders and the dispatcher; its bytes 2 and 3
// are extra1 and extra2 here), then a body of exactly dataLength bytes in one of five
// forms. A frame is handed to its connection in one Send call.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/conn/socket_interface.h"
#include "core/proto/frame_header.h"

using OptrinetHeader = OptrinetFrameHeader;

// extra1 (byte 2): the command id of 1056 and 1058, the read length of 1570 and 1574;
// extra2 (byte 3): the channel of 1056 and 1058.
inline void SetHeaderExtras(OptrinetHeader &header, uint8_t extra1, uint8_t extra2) {
    header.param1 = extra1;
    header.param2 = extra2;
}

// Form 1: the JSON text and its zero byte (counted in dataLength), scrambled up to
// that zero byte.
std::string BuildJsonFrame(OptrinetHeader header, const std::string &text);
// Form 2, the answer to a request the device started: the text without a zero byte,
// scrambled to its end. The text must stay below kActiveAnswerTextMax bytes (the
// frame fits the 200-byte answer buffer); false and nothing built otherwise.
constexpr size_t kActiveAnswerTextMax = 180;
bool BuildActiveAnswerFrame(OptrinetHeader header, const std::string &text, std::string *frame);
// Form 3: the caller's bytes scrambled from the first body byte up to its first zero
// byte, never past the body's end.
std::string BuildScrambledBinaryFrame(OptrinetHeader header, const void *data, size_t length);
// Form 4: the caller's bytes as they are.
std::string BuildPlainBinaryFrame(OptrinetHeader header, const void *data, size_t length);
// Form 5: the header alone (dataLength 0).
std::string BuildEmptyFrame(OptrinetHeader header);

// True when the connection took the whole frame (Send answered a positive number).
bool SendFrame(ISocketInterface *connection, const std::string &frame);

// A request of a search or configuration-set channel carries the session's request
// counter; the number is used up only when the request went out, so a failed send
// leaves it for the next request. The caller serialises the counter (the channel
// list's write lock).
template <typename Sender> bool SendNumbered(std::atomic<int32_t> &counter, Sender &&send) {
    const int32_t number = counter.load();
    if (!send(number))
        return false;
    counter.store(number + 1);
    return true;
}
