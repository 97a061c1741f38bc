#pragma once
// The body scrambler of the Optrinet protocol: every JSON body passes through it
// before it is sent and after it is received. The same call scrambles and restores.
#include <cstddef>
#include <cstdint>

// Works in place up to the first zero byte; returns the number of bytes visited.
// Uses the scrambler key of the settings.
uint32_t ScramblePayload(char *text);
// The same, stopping at `limit` bytes when no zero byte comes first (a received
// body carries no terminator of its own).
uint32_t ScramblePayloadBounded(char *text, size_t limit);
// The same with a given 44-character key.
uint32_t ScramblePayloadWithKey(char *text, const char *key);
