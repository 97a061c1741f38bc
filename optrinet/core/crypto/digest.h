#pragma once
// The MD5 digest and the password fold of the login and account commands. The fold
// is what the devices check, so it stays MD5 however weak that is.
#include <cstddef>
#include <cstdint>

// The 16-byte MD5 digest of the first length bytes of data.
void Md5Digest(uint8_t out[16], const void *data, size_t length);

// Folds a zero-terminated password into 8 characters of 0-9, A-Z, a-z; writes no
// terminator (callers hand in a zeroed field).
void PasswordHashFold(char out[8], const char *password);
