/*
 * Wraps the JSON library with strict conversions, member lookup and an indented writer, reporting
 * failures as JsonConversionError. Text and output both go through one scalar serialiser, and
 * 32-bit reads narrow the result of the 64-bit conversion.
 */
#include "vsdk/util/vsdk_json.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vsdk {
namespace {

using nlohmann::json;

// Strict mode makes invalid UTF-8 throw instead of being replaced, and valid non-ASCII text is
// kept unescaped. Through jsonText this also receives objects and arrays, which come out as
// compact JSON.
std::string scalarText(const json &value) {
    try {
        return value.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception &e) {
        throw JsonConversionError(e.what());
    }
}

bool isScalar(const json &v) { return !v.is_object() && !v.is_array(); }

// Indents four spaces per level and recurses into nested values. An array without objects or
// arrays inside stays on one line, so a member a holding 1 and 2 at depth 0 is written as four
// spaces, the quoted key, then [1, 2].
void writeIndented(const json &value, int depth, std::string &out) {
    const std::string pad(static_cast<size_t>(depth + 1) * 4, ' ');
    const std::string closePad(static_cast<size_t>(depth) * 4, ' ');
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ",\n";
            first = false;
            // Wrapping the key in a json value gets it quoted and escaped like any other string.
            out += pad + scalarText(json(it.key())) + ": ";
            writeIndented(it.value(), depth + 1, out);
        }
        out += "\n" + closePad + "}";
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        bool allScalar = true;
        for (const json &element : value)
            allScalar = allScalar && isScalar(element);
        if (allScalar) {
            out += "[";
            for (size_t i = 0; i < value.size(); ++i) {
                if (i)
                    out += ", ";
                out += scalarText(value[i]);
            }
            out += "]";
            return;
        }
        out += "[\n";
        for (size_t i = 0; i < value.size(); ++i) {
            if (i)
                out += ",\n";
            out += pad;
            writeIndented(value[i], depth + 1, out);
        }
        out += "\n" + closePad + "]";
    } else {
        out += scalarText(value);
    }
}

} // namespace

std::string jsonText(const json &value) {
    if (value.is_string())
        return value.get<std::string>();
    return scalarText(value);
}

int64_t jsonToInteger(const json &value) {
    if (value.is_number_integer())
        return value.is_number_unsigned() ? static_cast<int64_t>(value.get<uint64_t>()) : value.get<int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Truncation toward zero; values no integer can hold fail instead of
        // being undefined.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            throw JsonConversionError("Not an integer");
        return static_cast<int64_t>(d);
    }
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        if (text.empty())
            throw JsonConversionError("Not an integer");
        size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
        if (i == text.size())
            throw JsonConversionError("Not an integer");
        // strtoll would skip leading blanks and stop quietly at the first bad character, so the
        // whole text is checked beforehand: "+12" gives 12, while " 12" and "1.5" throw.
        for (size_t k = i; k < text.size(); ++k)
            if (text[k] < '0' || text[k] > '9')
                throw JsonConversionError("Not an integer");
        // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
        // reject a good number.
        errno = 0;
        const long long v = std::strtoll(text.c_str(), nullptr, 10);
        if (errno == ERANGE)
            throw JsonConversionError("Not an integer");
        return v;
    }
    throw JsonConversionError("Not an integer");
}

int32_t jsonToInt32(const json &value) {
    const int64_t v = jsonToInteger(value);
    // The range is tested after truncation, so 2147483647.5 passes as 2147483647 and 2147483648
    // throws.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw JsonConversionError("Not an integer");
    return static_cast<int32_t>(v);
}

std::string jsonIndented(const json &value) {
    std::string out;
    writeIndented(value, 0, out);
    return out;
}

// The result refers into value, which must outlive it. A member that is present but null is
// returned, not treated as missing.
const json &jsonMember(const json &value, const std::string &name) {
    if (!value.is_object())
        throw JsonConversionError("Not an object");
    const auto it = value.find(name);
    if (it == value.end())
        throw JsonConversionError("Key '" + name + "' not found");
    return *it;
}

} // namespace vsdk
