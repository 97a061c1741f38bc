#pragma once
// The scramble codec: a fixed, keyless permutation of the 8n bits of a range of n
// bytes. Bit j of input byte b moves to bit position j*n + b of the range (position
// q is bit q%8 of byte q/8), so the range is rewritten as its eight bit planes and
// every input byte ends up spread over the whole range. Decode is the inverse map
// of the same length.
#include <cstddef>
#include <cstdint>

namespace zvnet {

void MediaScrambleEncode(uint8_t *data, size_t n);
void MediaScrambleDecode(uint8_t *data, size_t n);

} // namespace zvnet
