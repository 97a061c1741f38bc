#pragma once
// Per-user protection of data at rest, in place of the per-user data-protection
// service of the original platform. A random 256-bit key is kept in the user's
// configuration folder ($XDG_CONFIG_HOME or ~/.config, then "Velmoran/user-data.key",
// mode 0600, created on first use); data is sealed with AES-256-GCM, so data sealed
// for another user, or altered, does not open.
//
// Sealed form: "VMDPROT" 0x01 | 12-byte nonce | ciphertext | 16-byte tag.
#include <string>

namespace platform {

enum class UnprotectResult {
    Ok,           // opened; out holds the plain bytes
    NotProtected, // the bytes carry no protection header; out untouched
    Failed,       // protected but cannot be opened (other user's key, altered, no key)
};

// Seals plain for the current user. False with a message in error on failure.
bool protectForUser(const std::string &plain, std::string &out, std::string *error = nullptr);

UnprotectResult unprotectForUser(const std::string &sealed, std::string &out, std::string *error = nullptr);

// True when the bytes start with the protection header.
bool isProtected(const std::string &bytes);

enum class KeyFileState {
    Missing,    // none yet: the first seal makes it
    Usable,     // a regular file of 32 bytes, this user's, mode 0600 or stricter
    NotPrivate, // this user's, but others may read or write it (mode in KeyFileCheck)
    Unusable,   // damaged, another user's, or not a plain file
};

struct KeyFileCheck {
    KeyFileState state = KeyFileState::Missing;
    unsigned mode = 0; // permission bits, for NotPrivate and Usable
    std::string path;
    std::string detail; // what is wrong, for the log
};

// What the key file in use is fit for, without reading or creating it.
KeyFileCheck checkUserKeyFile();

// Makes the key now where there is none yet (a first seal would make it), so that a
// program can have it made before the seal it would otherwise wait for; true when a
// usable key is there afterwards.
bool makeUserKey(std::string *error = nullptr);

// The key file in use (computed anew on each call from the environment).
std::string userKeyFilePath();

} // namespace platform
