#pragma once
// Start-code normalisation of H.264/H.265 frames: every NAL unit behind a 4-byte start
// code. Nothing is written past the destination: a frame whose normal form does not fit
// stays as it is.
#include <cstddef>
#include <cstdint>

class CBaseRecordFile;

namespace zvplay {

// The payload length after normalisation; the payload's own length when it holds no NAL
// unit behind a 3-byte start code.
size_t NormalizedLength(const uint8_t *payload, size_t length);

// Header and normalised payload into dest (the rest of dest zeroed); the payload length
// field is updated. False, with nothing written, when the frame (40 + its normalised
// length) does not fit into destSize bytes or frameSize does not hold its payload.
bool NormalizeStartCodes(uint8_t *dest, size_t destSize, const uint8_t *frame, size_t frameSize);

// Whether a frame goes through normalisation before a record write: tag exactly "ZVFm",
// not audio, codec 1..10 but not 3..6, payload not beginning with 00 00 00 01.
bool NeedsNormalizedWrite(const uint8_t *frame);

// The normalising write of local recording and conversion, in the record file's work
// buffer; size in: payload length + 40, out: bytes written. The writer's answer, -1 when
// the work buffer cannot be had or the frame is shorter than its header says.
int WriteNormalizedFrame(CBaseRecordFile &file, uint8_t *frame, uint32_t &size);

} // namespace zvplay
