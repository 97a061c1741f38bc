/*
 * Parses reply text and converts its values to C++ types, with ReadError as the one way to fail.
 * parseJson scans the nesting before it parses, member looks a value up, and the conversions build
 * on each other: asInteger sends texts to decimalText and the rest to asNumber, and the signed
 * 32-bit forms narrow the 64-bit result. asIntegerU64 reads unsigned numbers and texts itself,
 * since they may exceed int64_t.
 */
#include "Cloud/CloudJson.h"

#include "vsdk/util/vsdk_json.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace Cloud {

using nlohmann::json;

// Counts open brackets outside strings without checking that they match, which is left to the
// parser. With maxDepth 1, [[1]] fails at its second bracket, while {"a":"[["} passes because the
// inner brackets are text.
bool nestingWithin(const std::string &text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxDepth)
                return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            // A stray closing bracket at depth 0 is passed over, so the count never goes negative
            // and hides later nesting.
            --depth;
        }
    }
    return true;
}

json parseJson(const std::string &text) {
    // The scan comes first, so that a text nested too deeply is refused before a tree of values is
    // built from it.
    if (!nestingWithin(text))
        throw ReadError("JSON nested too deeply");
    try {
        return json::parse(text);
    } catch (const json::exception &e) {
        throw ReadError(e.what());
    }
}

const json &member(const json &object, const char *name) {
    if (!object.is_object())
        throw ReadError("Not an object");
    const auto it = object.find(name);
    if (it == object.end())
        throw ReadError(std::string("Key '") + name + "' not found");
    // The reference points into the object given and is valid only while that object lives
    // unchanged.
    return *it;
}

std::string asText(const json &value) {
    try {
        return vsdk::jsonText(value);
    } catch (const std::exception &e) {
        throw ReadError(e.what());
    }
}

int64_t asNumber(const json &value) {
    // Unsigned must be tested first: is_number_integer() is true for unsigned values too, and
    // reading 9223372036854775808 as int64_t would wrap to a negative number.
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            throw ReadError("Number out of range");
        return static_cast<int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The upper bound is 2^63, excluded with >= because a double cannot hold 2^63 - 1 exactly;
        // -2^63 itself fits. Casting a value outside this range would be undefined.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            throw ReadError("Number out of range");
        return static_cast<int64_t>(d); // truncation toward zero
    }
    throw ReadError("Not a number");
}

namespace {

// A decimal integer with an optional leading '-', nothing else.
int64_t decimalText(const std::string &text) {
    const size_t start = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (start == text.size())
        throw ReadError("Not an integer");
    // strtoll alone would accept leading blanks, a plus sign and trailing characters, so "12a" has
    // to be refused here.
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            throw ReadError("Not an integer");
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would look
    // like a failure.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        throw ReadError("Number out of range");
    return v;
}

int32_t narrow32(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw ReadError("Number out of range");
    return static_cast<int32_t>(v);
}

} // namespace

int64_t asInteger(const json &value) {
    if (value.is_string())
        return decimalText(value.get_ref<const std::string &>());
    return asNumber(value);
}

// Refuses texts, unlike asInteger32: the JSON text "42" throws here and gives 42 there.
int32_t asNumber32(const json &value) {
    return narrow32(asNumber(value));
}

int32_t asInteger32(const json &value) {
    return narrow32(asInteger(value));
}

uint32_t asIntegerU32(const json &value) {
    const int64_t v = asInteger(value);
    if (v < 0 || v > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
        throw ReadError("Number out of range");
    return static_cast<uint32_t>(v);
}

uint64_t asIntegerU64(const json &value) {
    // Taken directly, because asNumber would refuse the values above the int64_t maximum.
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        // strtoull accepts a minus sign and wraps the result, so the sign is turned away before
        // it.
        if (text.empty() || text[0] == '-')
            throw ReadError("Number out of range");
        for (char c : text)
            if (c < '0' || c > '9')
                throw ReadError("Not an integer");
        errno = 0;
        const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
        if (errno == ERANGE)
            throw ReadError("Number out of range");
        return v;
    }
    // Signed integers, booleans and floats come through here: 3.9 gives 3, and -1 throws.
    const int64_t v = asNumber(value);
    if (v < 0)
        throw ReadError("Number out of range");
    return static_cast<uint64_t>(v);
}

bool asBool(const json &value) {
    if (value.is_boolean())
        return value.get<bool>();
    // Signed and unsigned values are read in their own type, so a large unsigned one is not forced
    // into int64_t. Floats and texts are refused.
    if (value.is_number_integer())
        return value.is_number_unsigned() ? value.get<uint64_t>() != 0 : value.get<int64_t>() != 0;
    throw ReadError("Not a bool");
}

} // namespace Cloud
