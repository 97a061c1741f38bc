#pragma once
// Texts between the local code page (the locale's character set) and UTF-8, as the
// devices speak it. Both cut the result to outSize - 1 bytes and terminate it;
// an empty or unconvertible text gives an empty result.
#include <cstddef>
#include <string>

// length: bytes of text to convert (a negative length: up to its zero byte).
void LocalToUtf8(const char *text, int length, char *out, size_t outSize);
void Utf8ToLocal(const char *text, char *out, size_t outSize);
// How much of a UTF-8 text of length bytes fits limit bytes without cutting a
// character in two.
size_t Utf8FitLength(const char *text, size_t length, size_t limit);
// The UTF-8 character at text (before end) appended to out, or U+FFFD in place of
// the longest start of one that is not whole, as Unicode recommends (a byte that
// begins none is replaced alone); the bytes taken, at least 1. Overlong forms,
// surrogates and code points past U+10FFFF begin no character.
size_t AppendUtf8Character(const char *text, const char *end, std::string &out);
