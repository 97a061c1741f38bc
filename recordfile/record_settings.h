#pragma once
// Settings of the record-file module.
#include <string>

namespace recordfile {

// Key and IV texts (uppercase hexadecimal, 64 and 32 characters) of the password check
// value of protected private files. Only their first 16 characters are used, as raw
// bytes, for AES-128-OFB. They used to be built in; they are settings with the same
// defaults so a deployment can change them.
struct PasswordFieldKey {
    std::string keyText;
    std::string ivText;
};

PasswordFieldKey passwordFieldKey();
// Both texts need at least 16 characters; false (and nothing changed) otherwise.
bool setPasswordFieldKey(const std::string &keyText, const std::string &ivText);

} // namespace recordfile
