#pragma once
// Client side of the SRP-6a exchange (1024-bit group, SHA-1) and the key and IV
// derivation of the sealed modes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "proto/media_seal.h"

typedef struct bignum_st BIGNUM;

namespace zvnet {

// Uppercase hex of SHA-256 over the user name (64 characters).
std::string SrpIdentity(const std::string &user);

// Writes n/2 bytes decoded from n hex characters (uppercase digits); does nothing
// when n is 0, odd or above 2048, or a pointer is null.
void hex_to_bytes(const char *text, size_t n, uint8_t *area);

// RFC 5054: a device value B that is 0 mod N, or a scrambler u of 0, would let
// the device fix the premaster secret without knowing the password.
bool SrpDeviceValuesAcceptable(const BIGNUM *B, const BIGNUM *u, const BIGNUM *N);

enum class srp_challenge {
    proof,   // the client proof is ready
    failed,  // malformed challenge or a computation that failed
    refused, // a device value the client must not answer: a login failure
};

class zv_srp6_client {
public:
    static constexpr size_t kAreaLen = 1024;

    zv_srp6_client();
    ~zv_srp6_client();
    zv_srp6_client(const zv_srp6_client &) = delete;
    zv_srp6_client &operator=(const zv_srp6_client &) = delete;

    bool begin(const std::string &identity, const std::string &password, const char *group_id);
    // The client proof text with srp_challenge::proof.
    srp_challenge process_challenge(const std::string &b_text, const std::string &salt_text,
                                    std::string &m1_text);
    // True when the device proof is the expected one; the key and IV areas are then filled.
    bool verify_server_proof(const std::string &m2_text);
    void reset();

    const std::string &a_text() const { return a_text_; }
    const std::string &identity() const { return identity_; }
    SealKeys keys() const { return SealKeys{key_area, iv_area, key_len_selector}; }

    int key_len_selector = 0;
    uint8_t key_area[kAreaLen];
    uint8_t iv_area[kAreaLen];

private:
    void clear_exchange();

    const BIGNUM *N_ = nullptr; // owned by OpenSSL's group table
    const BIGNUM *g_ = nullptr;
    std::string identity_;
    std::string password_;
    BIGNUM *a_ = nullptr;
    BIGNUM *A_ = nullptr;
    BIGNUM *S_ = nullptr;
    std::string a_text_;
    std::string m1_text_;
    std::string m2_text_;
};

// Payloads of the exchange messages (main 10000).
std::string BuildSrpClientHello(const std::string &a_text, const std::string &identity);
std::string BuildSrpClientProof(const std::string &m1_text);
bool ParseSrpChallenge(const uint8_t *p, size_t n, std::string &b_text, std::string &salt_text);
bool ParseSrpServerProof(const uint8_t *p, size_t n, std::string &m2_text);

} // namespace zvnet
