/*
 * Renders a Json::Value tree as one line of text: write empties the caller's string, writeValue
 * appends each node by recursing through arrays and objects, and a line feed ends the result.
 */
#include "exchange/json_writer.h"

#include <cstring>

namespace Json {

// --- FastWriter --------------------------------------------------------------

bool FastWriter::write(const Value &root) {
    output_->clear();
    writeValue(root);
    *output_ += '\n';
    return true;
}

void FastWriter::writeValue(const Value &value) {
    std::string &out = *output_;
    if (appendScalar(out, value))
        return;
    switch (value.type()) {
    case realValue:
        appendReal(out, value.value_.real_);
        break;
    case arrayValue: {
        // The inner spaces belong to the brackets, so an empty array comes out as "[  ]" with two
        // spaces, and an array of 1 and 2 as "[ 1, 2 ]".
        out += "[ ";
        const unsigned size = value.size();
        for (unsigned index = 0; index < size; ++index) {
            if (index > 0)
                out += ", ";
            writeValue(value[index]);
        }
        out += " ]";
        break;
    }
    case objectValue: {
        out += "{ ";
        bool first = true;
        for (const auto &member : *value.members()) {
            if (!first)
                out += ", ";
            first = false;
            appendQuoted(out, member.first.name());
            out += " : ";
            writeValue(member.second);
        }
        out += " }";
        break;
    }
    default:
        break; // a bad type code has no text
    }
}

} // namespace Json
