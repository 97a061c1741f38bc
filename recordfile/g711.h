#pragma once
// ITU-T G.711 A-law and mu-law, one byte per 16-bit sample.
#include <cstddef>
#include <cstdint>

namespace recordfile {

enum G711Law : int { kG711ALaw = 0, kG711MuLaw = 1 };

// count bytes to count samples; answers count (0 for an unknown law).
int G711Decode(int law, const uint8_t *bytes, size_t count, int16_t *samples);
// sizeBytes / 2 samples to as many bytes; answers that number (0 for an unknown law).
int G711Encode(int law, const int16_t *samples, size_t sizeBytes, uint8_t *bytes);

int16_t alawToLinear(uint8_t code);
int16_t ulawToLinear(uint8_t code);
uint8_t linearToUlaw(int16_t sample);

} // namespace recordfile
