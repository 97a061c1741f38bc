#pragma once
// Authorization header values for a 401 challenge: Basic, or Digest (MD5 / SHA-256,
// qop, userhash) in the style of RFC 7616.
#include <string>

namespace zv {

// challenge: the WWW-Authenticate value (empty when the reply had none); host does not
// enter the result. True when out holds a value to send.
bool build_authorization(const std::string &user, const std::string &password, const std::string &challenge,
                         const std::string &method, const std::string &host, const std::string &uri,
                         std::string &out);

// A fresh version-4 UUID text (36 characters, lower-case hex) used as client nonce.
std::string make_cnonce();

} // namespace zv
