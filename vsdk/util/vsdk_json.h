#pragma once
// The conversions the layer's JSON code relies on, over nlohmann::json:
//  - jsonText: the text of any value (a string as it stands, anything else as its
//    compact JSON text: 12 -> "12", true -> "true", null -> "null");
//  - jsonToInteger: an integer from an integer, a float (truncated toward zero), a
//    bool (0/1) or a string holding a decimal integer; anything else fails;
//  - jsonIndented: indented output, four spaces per level, "key": value, members in
//    key order, arrays of scalars on one line.
// Failures throw JsonConversionError.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace vsdk {

class JsonConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string jsonText(const nlohmann::json &value);
int64_t jsonToInteger(const nlohmann::json &value);
// The same into a 32-bit int; a value outside its range fails.
int32_t jsonToInt32(const nlohmann::json &value);
// Throws JsonConversionError for texts that are not valid UTF-8.
std::string jsonIndented(const nlohmann::json &value);

// The member of an object; fails with "Key '<name>' not found" when it is absent
// and with "Not an object" when value is no object.
const nlohmann::json &jsonMember(const nlohmann::json &value, const std::string &name);

} // namespace vsdk
