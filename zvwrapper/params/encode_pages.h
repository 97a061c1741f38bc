#pragma once
// The stream encoding pages: main (570), sub (571), mobile (572, or the extended
// record 704) and alarm stream (815, answered beside the main stream).
#include "params/param_base.h"

namespace zvwrapper {

constexpr uint32_t kEncodeRecordSize = 132;
constexpr uint32_t kEncodeRecordExSize = 160;

// Which keys a page answers and reads beyond the common ones.
enum class encode_keys { main, sub, mobile };

class EncodePage : public CParamBase {
public:
    EncodePage(int message_id, uint32_t type, encode_keys keys)
        : CParamBase(message_id), type_(type), keys_(keys) {}
    std::string Query(int flag) override;
    int Set(const std::string &data) override;

protected:
    // The object of one record (at base: 0, or 20 inside the extended record).
    void record_json(const uint8_t *r, size_t base, encode_keys keys, Json::Value &out);
    static void read_keys(json_reader &in, const Json::Value &e, uint8_t *r, size_t base, encode_keys keys);
    uint8_t tv_system() const;

    const uint32_t type_;
    const encode_keys keys_;
};

class MainEncode : public EncodePage {
public:
    MainEncode() : EncodePage(570, 570, encode_keys::main) {}
};

class SubEncode : public EncodePage {
public:
    SubEncode() : EncodePage(571, 571, encode_keys::sub) {}
};

// Kept: list 0 the 572 records, list 1 the 704 records; number: the extended flag.
class MobileEncode : public EncodePage {
public:
    MobileEncode() : EncodePage(572, 572, encode_keys::mobile) {}
    std::string Query(int flag) override;
    int Set(const std::string &data) override;
};

// Kept: list 0 the main (570) records, list 1 the alarm (815) records.
class AlarmEncode : public EncodePage {
public:
    AlarmEncode() : EncodePage(815, 815, encode_keys::main) {}
    std::string Query(int flag) override;
    int Set(const std::string &data) override;
};

} // namespace zvwrapper
