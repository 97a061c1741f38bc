#pragma once
// The body scrambler of the Optrinet protocol: every JSON body passes through it
// before it is sent and after it is received. The same call scrambles and restores.
#include <cstdint>

// Works in place up to the first zero byte; returns the number of bytes visited.
// Uses the scrambler key of the settings.
uint32_t ScramblePayload(char *text);
// The same with a given 44-character key.
uint32_t ScramblePayloadWithKey(char *text, const char *key);
