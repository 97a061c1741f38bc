#pragma once
// Pages of the whole device that do not edit kept channel records: the start-up wizard
// (one record fetched with the Ex query, a fresh one written on every set), the default
// restore by settings area, the Dropbox token and the device log search.
#include "params/param_base.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zvwrapper {

// The request block of ZVNetQueryParamEx and ZVNetQueryDefaultParamEx (layout fixed).
struct ZVNetParamBlockEx {
    uint32_t type;
    uint8_t spare4[4];
    const void *request;
    void *fixed;
    uint32_t fixed_size;
    uint8_t spare28[4];
    void *list;
    uint32_t list_size;
    uint32_t list_capacity;
    uint32_t timeout_ms;
    uint8_t spare52[4];
};
static_assert(sizeof(ZVNetParamBlockEx) == 56 && offsetof(ZVNetParamBlockEx, request) == 8 &&
                  offsetof(ZVNetParamBlockEx, fixed) == 16 && offsetof(ZVNetParamBlockEx, fixed_size) == 24 &&
                  offsetof(ZVNetParamBlockEx, list) == 32 && offsetof(ZVNetParamBlockEx, list_size) == 40 &&
                  offsetof(ZVNetParamBlockEx, list_capacity) == 44 &&
                  offsetof(ZVNetParamBlockEx, timeout_ms) == 48,
              "ZVNetParamBlockEx");

constexpr size_t kBootWizardSize = 184;
constexpr size_t kDefaultRestoreSize = 24;
constexpr size_t kDropboxSize = 776;
constexpr size_t kLogQuerySize = 24;
constexpr size_t kLogEntryRead = 64;

class BootWizard : public CParamBase {
public:
    BootWizard() : CParamBase(720) {}
    std::string Query(int flag) override;
    int Set(const std::string &data) override;
};

class Defaultparam : public CParamBase {
public:
    Defaultparam() : CParamBase(521) {}
    int Set(const std::string &data) override;

private:
    uint8_t record_[kDefaultRestoreSize] = {};
};

class DropBoxParam : public CParamBase {
public:
    DropBoxParam() : CParamBase(828) {}
    int Set(const std::string &data) override;

private:
    // The token is written to the device and nothing else keeps it.
    uint8_t record_[kDropboxSize] = {};
};

class Devlog : public CParamBase {
public:
    Devlog() : CParamBase(160608) {}
    std::string QueryWithData(const std::string &data) override;

private:
    static void on_reply(const void *data, unsigned length, void *user);

    uint8_t query_[kLogQuerySize] = {};
    // The kept reply: its whole entries only.
    int32_t count_ = 0;
    int32_t entry_size_ = 0;
    bool kept_ = false;
    std::vector<uint8_t> entries_;
    Json::Value result_;
};

// Parses a page's set text: false for "null", text that does not parse, or a root that
// is not an object.
bool parse_page_object(const std::string &text, Json::Value &root);

} // namespace zvwrapper
