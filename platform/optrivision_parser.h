#pragma once
// The Optrinet family's frame parser (OptrivisionAPI) as its callers in this tree
// name it; the library is the shared stand-in platform/optrivision (its header
// documents the stream format and the failure injection).
#include <cstdint>

#include "platform/optrivision/optrivision.h"

namespace platform {
namespace optrivision {

constexpr uint32_t kMagic = OPTRIVISION_MAGIC;
constexpr uint32_t kHeaderSize = OPTRIVISION_HEADER_SIZE;
constexpr uint32_t kMaxFrameLength = OPTRIVISION_MAX_FRAME_LENGTH;

using ParsedFrame = OPTRIVISION_ParsedFrame;
using Handle = void *;

// Null when it cannot be made.
inline Handle CreateParser(int32_t mode) {
    return OPTRIVISION_CreateParser(mode);
}
// 0, or -1 for a null handle, a negative length or a refused block.
inline int32_t FeedData(Handle parser, const void *data, int32_t length) {
    return OPTRIVISION_InputData(parser, data, length);
}
// The next whole frame, or null when none is buffered.
inline const ParsedFrame *NextFrame(Handle parser) {
    return OPTRIVISION_GetNextFrame(parser);
}
inline void DestroyParser(Handle parser) {
    OPTRIVISION_DestroyParser(parser);
}

} // namespace optrivision
} // namespace platform
