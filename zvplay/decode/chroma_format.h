#pragma once
// The chroma format a key frame's sequence parameter set declares. The decoders give
// planar 4:2:0 pictures only; a stream of another format is refused, and this tells why.
#include <cstddef>
#include <cstdint>

namespace zvplay {

// chroma_format_idc of the first H.264 (h265 false) or H.265 sequence parameter set in an
// Annex-B payload: 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4; -1 when there is none or it
// cannot be read.
int SequenceChromaFormat(const uint8_t *payload, size_t length, bool h265);

} // namespace zvplay
