/*
 * Joins a header and a body into one contiguous byte string and hands it to a connection. The
 * builders share Assemble, which sets dataLength from the body it copies, so a value the caller
 * left there is overwritten. The scrambling forms then change the body in place, after the header
 * is written.
 */
#include "commands/frame.h"

#include <cstring>

#include "core/crypto/scrambler.h"

namespace {

std::string Assemble(OptrinetHeader header, const void *body, size_t length) {
    std::string frame(OptrinetHeader::kSize + length, '\0');
    header.dataLength = uint32_t(length);
    header.Write(reinterpret_cast<uint8_t *>(&frame[0]));
    if (length)
        std::memcpy(&frame[OptrinetHeader::kSize], body, length);
    return frame;
}

char *Body(std::string &frame) {
    return &frame[0] + OptrinetHeader::kSize;
}

} // namespace

std::string BuildJsonFrame(OptrinetHeader header, const std::string &text) {
    // The text up to a zero byte of its own: the terminator ends the body.
    const size_t n = strnlen(text.c_str(), text.size());
    // The n + 1 takes the zero byte along: the text "{}" gives dataLength 3, but only 2 bytes go
    // to the scrambler.
    std::string frame = Assemble(header, text.c_str(), n + 1);
    ScramblePayloadBounded(Body(frame), n);
    return frame;
}

bool BuildActiveAnswerFrame(OptrinetHeader header, const std::string &text, std::string *frame) {
    const size_t n = strnlen(text.c_str(), text.size());
    // A 179-byte text passes and gives a 199-byte frame; at 180 *frame keeps its old content.
    if (!frame || n >= kActiveAnswerTextMax)
        return false;
    *frame = Assemble(header, text.c_str(), n);
    ScramblePayloadBounded(Body(*frame), n);
    return true;
}

std::string BuildScrambledBinaryFrame(OptrinetHeader header, const void *data, size_t length) {
    // Null data counts as an empty body, whatever length says.
    std::string frame = Assemble(header, data, data ? length : 0);
    ScramblePayloadBounded(Body(frame), data ? length : 0);
    return frame;
}

std::string BuildPlainBinaryFrame(OptrinetHeader header, const void *data, size_t length) {
    return Assemble(header, data, data ? length : 0);
}

std::string BuildEmptyFrame(OptrinetHeader header) {
    return Assemble(header, nullptr, 0);
}

bool SendFrame(ISocketInterface *connection, const std::string &frame) {
    // Send takes an int, so the size is checked before the cast.
    if (!connection || frame.size() > size_t(INT32_MAX))
        return false;
    return connection->Send(0, 0, frame.data(), int(frame.size())) > 0;
}
