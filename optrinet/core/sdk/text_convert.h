#pragma once
// Texts between the local code page (the locale's character set) and UTF-8, as the
// devices speak it. Both cut the result to outSize - 1 bytes and terminate it;
// an empty or unconvertible text gives an empty result.
#include <cstddef>

// length: bytes of text to convert (a negative length: up to its zero byte).
void LocalToUtf8(const char *text, int length, char *out, size_t outSize);
void Utf8ToLocal(const char *text, char *out, size_t outSize);
// How much of a UTF-8 text of length bytes fits limit bytes without cutting a
// character in two.
size_t Utf8FitLength(const char *text, size_t length, size_t limit);
