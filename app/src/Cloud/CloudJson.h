#pragma once
// Reading the cloud's JSON replies. Every failure (no JSON, nesting deeper than
// 1024 levels, a member missing, a value of the wrong kind or out of range) throws
// ReadError, which the endpoint turns into code 8.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace Cloud {

class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr int maxJsonDepth = 1024;

// False when arrays and objects nest deeper than maxDepth (strings are skipped).
bool nestingWithin(const std::string &text, int maxDepth = maxJsonDepth);

nlohmann::json parseJson(const std::string &text);

// The member of an object; throws when the value is no object or lacks it.
const nlohmann::json &member(const nlohmann::json &object, const char *name);

// Conversions:
//  text: a JSON text unchanged, any other value in its compact JSON form;
//  number: an integer, true/false as 1/0, a float truncated toward zero;
//  integer: a number as above, or a text holding a decimal integer ("-" allowed);
//  bool: true/false, or an integer (not 0 is true).
std::string asText(const nlohmann::json &value);
int64_t asNumber(const nlohmann::json &value);
int64_t asInteger(const nlohmann::json &value);
int32_t asNumber32(const nlohmann::json &value);
int32_t asInteger32(const nlohmann::json &value);
uint32_t asIntegerU32(const nlohmann::json &value);
uint64_t asIntegerU64(const nlohmann::json &value);
bool asBool(const nlohmann::json &value);

// Shorthands for a member read with one of the conversions.
inline std::string textOf(const nlohmann::json &o, const char *name) {
    return asText(member(o, name));
}
inline int32_t number32Of(const nlohmann::json &o, const char *name) {
    return asNumber32(member(o, name));
}
inline bool boolOf(const nlohmann::json &o, const char *name) {
    return asBool(member(o, name));
}

} // namespace Cloud
