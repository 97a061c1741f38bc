/*
 * Builds the Authorization header value that answers a server's 401. A challenge that does not
 * contain the word digest gives Basic at once. Otherwise the caller's values go into a map first,
 * the challenge's parameters are parsed into the same map, and the hashes and the header text are
 * read from it. No state is kept between calls, so each Digest answer gets a new client nonce.
 */
#include "http/http_auth.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>

namespace zv {
namespace {

using param_map = std::map<std::string, std::string>;

std::string get(const param_map &m, const char *name) {
    auto it = m.find(name);
    return it == m.end() ? std::string() : it->second;
}

bool is_delimiter(char c) {
    static const char kDelims[] = "\"(),/:;<=>?@[\\]{}";
    // The -1 keeps the literal's terminating NUL out of the set.
    return std::find(kDelims, kDelims + sizeof kDelims - 1, c) != kDelims + sizeof kDelims - 1;
}
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_visible(char c) {
    return c >= 0x21 && c <= 0x7E;
}
bool is_text(char c) {
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
}

// The number is 1 when the scheme word is not spelled "Digest" and 2 when its parameter list
// cannot be parsed.
void illegal(int where) {
    std::printf("illegal param!!!!!!!!!!!!!!!!!!!!!%d\n", where);
}

// Parses name=value pairs from pos on; the first of repeated names wins.
bool parse_params(const std::string &s, size_t pos, param_map &out) {
    const size_t n = s.size();
    if (pos == n)
        return true; // the scheme word alone: empty list
    for (;;) {
        while (pos < n && is_blank(s[pos]))
            ++pos;
        const size_t name_start = pos;
        while (pos < n && !is_blank(s[pos]) && s[pos] != '=') {
            if (!is_visible(s[pos]) || is_delimiter(s[pos]))
                return false;
            ++pos;
        }
        if (pos == n || pos == name_start)
            return false;
        std::string name = s.substr(name_start, pos - name_start);
        while (pos < n && is_blank(s[pos]))
            ++pos;
        if (pos == n || s[pos] != '=')
            return false;
        ++pos;
        while (pos < n && is_blank(s[pos]))
            ++pos;
        std::string value;
        if (pos < n && s[pos] == '"') {
            ++pos;
            for (;;) {
                if (pos == n)
                    return false;
                char c = s[pos];
                if (c == '"') {
                    ++pos;
                    break;
                }
                // The backslash itself is dropped and the next character is taken literally, so \"
                // puts a quote into the value without ending it. A text that ends in a lone
                // backslash is rejected.
                if (c == '\\') {
                    if (++pos == n)
                        return false;
                    c = s[pos];
                }
                if (!is_text(c))
                    return false;
                value.push_back(c);
                ++pos;
            }
        } else {
            // An unquoted value runs to the comma, blanks included, and must be free of
            // delimiters; a value containing '=' or '/' is accepted in quotes only.
            while (pos < n && s[pos] != ',') {
                if (!is_text(s[pos]) || is_delimiter(s[pos]))
                    return false;
                value.push_back(s[pos]);
                ++pos;
            }
        }
        // emplace leaves an existing entry alone, which keeps a challenge from replacing the
        // username, pwd, uri and method entered beforehand.
        out.emplace(std::move(name), std::move(value));
        while (pos < n && is_blank(s[pos]))
            ++pos;
        if (pos == n || s[pos] == ';')
            return true;
        if (s[pos] != ',')
            return false;
        // A trailing comma is tolerated at the very end; with blanks after it, the next round
        // finds no name and fails.
        if (++pos == n)
            return true;
    }
}

// Gives two lower-case characters per byte, 32 for MD5 and 64 for SHA-256, and empty text when the
// digest fails.
std::string hex_digest(const EVP_MD *md, const std::string &data) {
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), buf, &len, md, nullptr) != 1)
        return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(kHex[buf[i] >> 4]);
        out.push_back(kHex[buf[i] & 15]);
    }
    return out;
}

std::string base64(const std::string &in) {
    // EVP_EncodeBlock also writes a NUL, hence the extra byte: 10 input bytes need 4 * (12 / 3) =
    // 16 characters plus 1, and the resize below drops the last one.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]),
                            reinterpret_cast<const unsigned char *>(in.data()), static_cast<int>(in.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

} // namespace

std::string make_cnonce() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        // The CSPRNG is not seeded: fall back to the OS generator rather than send a
        // predictable nonce.
        std::random_device rd;
        for (auto &x : b)
            x = static_cast<unsigned char>(rd());
    }
    // These bits are fixed by the UUID format: version 4 in the high half of byte 6 (0xAB becomes
    // 0x4B) and binary 10 on top of byte 8 (0xC5 becomes 0x85).
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return out;
}

bool build_authorization(const std::string &user, const std::string &password, const std::string &challenge,
                         const std::string &method, const std::string &, const std::string &uri,
                         std::string &out) {
    // The lower-cased copy serves only to choose the scheme. Parameters are read from the original
    // text, since nonce and realm are case-sensitive.
    std::string lower(challenge);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("digest") == std::string::npos) {
        out = "Basic " + base64(user + ":" + password);
        return true;
    }

    param_map m;
    m.emplace("username", user);
    m.emplace("pwd", password);
    m.emplace("uri", uri);
    m.emplace("method", method);

    const size_t word = challenge.find("Digest");
    if (word == std::string::npos) {
        illegal(1);
        return false;
    }
    if (!parse_params(challenge, word + 6, m)) {
        illegal(2);
        return false;
    }
    if (get(m, "stale") == "false")
        return false;

    // Assigned rather than emplaced, so a cnonce found in the challenge is overwritten.
    m["cnonce"] = make_cnonce();
    m.emplace("nc", "00000001");

    const std::string algorithm = get(m, "algorithm");
    // Only the exact spelling "SHA-256" selects SHA-256; everything else, an absent algorithm
    // included, is hashed with MD5.
    const EVP_MD *md = algorithm == "SHA-256" ? EVP_sha256() : EVP_md5();
    const std::string realm = get(m, "realm");
    const bool userhash = get(m, "userhash") == "true";
    std::string u = get(m, "username");
    if (userhash)
        u = hex_digest(md, u + ":" + realm);
    const std::string ha1 = hex_digest(md, u + ":" + realm + ":" + get(m, "pwd"));
    const std::string ha2 = hex_digest(md, get(m, "method") + ":" + get(m, "uri"));
    const std::string nonce = get(m, "nonce"), nc = get(m, "nc"), cnonce = get(m, "cnonce"),
                      qop = get(m, "qop");
    const std::string response =
        hex_digest(md, ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);

    out = "Digest username=\"" + u + "\"";
    if (userhash)
        out += ",userhash=\"true\"";
    // The header has to repeat the very nonce, nc, cnonce and qop that were hashed, since the
    // server recomputes the response from them.
    out += ",realm=\"" + realm + "\",nonce=\"" + nonce + "\",uri=\"" + get(m, "uri") + "\",qop=\"" + qop +
           "\",cnonce=\"" + cnonce + "\",nc=" + nc;
    if (!algorithm.empty())
        out += ",algorithm=" + algorithm;
    out += ",response=\"" + response + "\"";
    return true;
}

} // namespace zv
