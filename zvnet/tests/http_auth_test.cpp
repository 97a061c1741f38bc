// Authorization values for 401 challenges, checked against an independent Digest
// computation (RFC 7616 formulas written out here with OpenSSL's EVP).
#include "http/http_auth.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <regex>

namespace {

std::string hexdig(const EVP_MD *md, const std::string &s) {
    unsigned char b[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(s.data(), s.size(), b, &n, md, nullptr);
    std::string out;
    char two[3];
    for (unsigned i = 0; i < n; ++i) {
        snprintf(two, sizeof two, "%02x", b[i]);
        out += two;
    }
    return out;
}

// Splits the header we produced: name="v" or name=v pairs after "Digest ".
std::map<std::string, std::string> fields(const std::string &h) {
    std::map<std::string, std::string> m;
    std::regex re(R"re(([a-z]+)=("([^"]*)"|([^,]*)))re");
    for (auto it = std::sregex_iterator(h.begin() + 7, h.end(), re); it != std::sregex_iterator(); ++it)
        m[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[4].str();
    return m;
}

bool build(const std::string &challenge, std::string &out, const std::string &method = "GET",
           const std::string &uri = "/API/Login") {
    return zv::build_authorization("admin", "p@ss:w", challenge, method, "10.0.0.1", uri, out);
}

TEST(HttpAuth, BasicWhenNoDigestIsOffered) {
    for (const char *challenge : {"", "Basic realm=\"cam\"", "Bearer x"}) {
        std::string out;
        ASSERT_TRUE(build(challenge, out)) << challenge;
        EXPECT_EQ(out, "Basic YWRtaW46cEBzczp3") << challenge; // base64("admin:p@ss:w")
    }
}

TEST(HttpAuth, DigestMd5HeaderAndResponse) {
    std::string out;
    ASSERT_TRUE(build("Digest realm=\"r\", nonce=\"n\", qop=\"auth\"", out, "POST", "/a?b=1"));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m,
                                 std::regex("Digest "
                                            "username=\"admin\",realm=\"r\",nonce=\"n\",uri=\"/"
                                            "a\\?b=1\",qop=\"auth\",cnonce=\"([0-9a-f-]{36})\","
                                            "nc=00000001,response=\"([0-9a-f]{32})\"")))
        << out;
    const std::string cnonce = m[1];
    EXPECT_TRUE(std::regex_match(
        cnonce, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    const EVP_MD *md = EVP_md5();
    const std::string want = hexdig(md, hexdig(md, "admin:r:p@ss:w") + ":n:00000001:" + cnonce +
                                            ":auth:" + hexdig(md, "POST:/a?b=1"));
    EXPECT_EQ(m[2].str(), want);
}

TEST(HttpAuth, Sha256WithUserhash) {
    std::string out;
    ASSERT_TRUE(build("Digest realm=\"r\",nonce=\"n\",qop=\"auth\",algorithm=SHA-256,userhash=true", out));
    const EVP_MD *md = EVP_sha256();
    const std::string u = hexdig(md, "admin:r");
    EXPECT_EQ(out.rfind("Digest username=\"" + u + "\",userhash=\"true\",realm=\"r\"", 0), 0u) << out;
    auto f = fields(out);
    EXPECT_EQ(f["algorithm"], "SHA-256");
    const std::string want = hexdig(md, hexdig(md, u + ":r:p@ss:w") + ":n:00000001:" + f["cnonce"] +
                                            ":auth:" + hexdig(md, "GET:/API/Login"));
    EXPECT_EQ(f["response"], want);
}

TEST(HttpAuth, UnquotedValueKeepsTrailingSpaceAndSelectsMd5) {
    std::string out;
    ASSERT_TRUE(build("Digest realm=\"r\",nonce=\"n\",algorithm=MD5 ,qop=\"auth\"", out));
    EXPECT_NE(out.find(",algorithm=MD5 ,response=\""), std::string::npos) << out;
    auto f = fields(out);
    EXPECT_EQ(f["response"].size(), 32u);
}

TEST(HttpAuth, ChallengeNonceCountAndMissingQop) {
    std::string out;
    ASSERT_TRUE(build("Digest realm=\"r\",nonce=\"n\",nc=00000007", out));
    auto f = fields(out);
    EXPECT_EQ(f["nc"], "00000007");
    EXPECT_EQ(f["qop"], "");
    const EVP_MD *md = EVP_md5();
    EXPECT_EQ(f["response"], hexdig(md, hexdig(md, "admin:r:p@ss:w") + ":n:00000007:" + f["cnonce"] +
                                            "::" + hexdig(md, "GET:/API/Login")));
}

TEST(HttpAuth, OpaqueIsNotSentAndChallengeCannotOverrideCallerValues) {
    std::string out;
    ASSERT_TRUE(
        build("Digest realm=\"r\",nonce=\"n\",opaque=\"o\",username=\"evil\",uri=\"/x\",cnonce=\"c\"", out));
    EXPECT_EQ(out.find("opaque"), std::string::npos);
    auto f = fields(out);
    EXPECT_EQ(f["username"], "admin");
    EXPECT_EQ(f["uri"], "/API/Login");
    EXPECT_NE(f["cnonce"], "c");
}

TEST(HttpAuth, EscapedQuoteInValue) {
    std::string out;
    ASSERT_TRUE(build("Digest realm=\"a\\\"b\",nonce=\"n\"", out));
    EXPECT_NE(out.find("realm=\"a\"b\""), std::string::npos) << out;
}

TEST(HttpAuth, StaleFalseOnlyInExactSpellingRefuses) {
    std::string out;
    EXPECT_FALSE(build("Digest realm=\"r\",nonce=\"n\",stale=false", out));
    EXPECT_TRUE(build("Digest realm=\"r\",nonce=\"n\",stale=true", out));
    EXPECT_TRUE(build("Digest realm=\"r\",nonce=\"n\",stale=FALSE", out));
}

TEST(HttpAuth, ParameterListGrammar) {
    struct Case {
        const char *challenge;
        bool ok;
    } cases[] = {
        {"Digest", true},                                        // the word alone: empty list
        {"Digest realm=\"r\",nonce=\"n\";junk \x01 here", true}, // a semicolon ends the list
        {"Digest realm=\"r\",nonce=\"n\",", true},               // final comma at the end
        {"Digest realm=\"r\",nonce=\"n\", ", false},             // comma, space, end: a name expected
        {"Digest ", false},                                      // only blanks after the word
        {"digest realm=\"r\"", false},                           // lower case only: no scheme word
        {"DIGEST realm=\"r\"", false},
        {"Digest realm=\"unterminated", false},
        {"Digest realm=\"ends in backslash\\", false},
        {"Digest realm=r/x", false}, // delimiter in a token value
        {"Digest realm=r;x", false},
        {"Digest re(alm=\"r\"", false}, // delimiter in a name
        {"Digest realm", false},
        {"Digest realm=\"r\" nonce=\"n\"", false}, // missing comma
        {"Digest realm=\"r\x7f\"", false},
        {"Basic realm=\"x\", Digest realm=\"r\",nonce=\"n\"", true},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(build(c.challenge, out), c.ok) << c.challenge;
    }
}

TEST(HttpAuth, EveryCallHasAFreshClientNonce) {
    std::string a, b;
    const char *ch = "Digest realm=\"r\",nonce=\"n\",qop=\"auth\"";
    ASSERT_TRUE(build(ch, a));
    ASSERT_TRUE(build(ch, b));
    auto fa = fields(a), fb = fields(b);
    EXPECT_NE(fa["cnonce"], fb["cnonce"]);
    EXPECT_NE(fa["response"], fb["response"]);
    EXPECT_EQ(fa["nc"], "00000001");
    EXPECT_EQ(fb["nc"], "00000001");
}

} // namespace
