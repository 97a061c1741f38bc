#include "exchange/json_writer.h"

#include <charconv>
#include <cstring>

namespace Json {

namespace {

template <typename T> void appendInteger(std::string &out, T value) {
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

// The text of a scalar; false for containers and bad type codes.
bool appendScalar(std::string &out, const Value &value) {
    switch (value.type()) {
    case nullValue:
        out += "null";
        return true;
    case intValue:
        appendInteger(out, value.asInt());
        return true;
    case uintValue:
        appendInteger(out, unsigned(value.asInt()));
        return true;
    case stringValue:
        appendQuoted(out, value.asCString());
        return true;
    case booleanValue:
        out += value.asBool() ? "true" : "false";
        return true;
    default:
        return false;
    }
}

std::string normalizeEol(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += '\n';
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

void appendReal(std::string &out, double value) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 16);
    out.append(buffer, r.ptr);
}

void appendQuoted(std::string &out, const char *text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char *p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(escape, sizeof escape);
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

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

// --- StyledWriter ------------------------------------------------------------

std::string StyledWriter::write(const Value &root) {
    document_.clear();
    addChildValues_ = false;
    indentString_.clear();
    writeCommentBeforeValue(root);
    writeValue(root);
    writeCommentAfterValueOnSameLine(root);
    document_ += '\n';
    return std::move(document_);
}

void StyledWriter::pushValue(const std::string &text) {
    if (addChildValues_)
        childValues_.push_back(text);
    else
        document_ += text;
}

void StyledWriter::writeIndent() {
    if (!document_.empty()) {
        const char last = document_.back();
        if (last == ' ')
            return; // already indented
        if (last != '\n')
            document_ += '\n';
    }
    document_ += indentString_;
}

void StyledWriter::writeWithIndent(const std::string &text) {
    writeIndent();
    document_ += text;
}

void StyledWriter::writeValue(const Value &value) {
    std::string scalar;
    if (appendScalar(scalar, value)) {
        pushValue(scalar);
        return;
    }
    switch (value.type()) {
    case realValue:
        appendReal(scalar, value.value_.real_);
        pushValue(scalar);
        break;
    case arrayValue:
        writeArrayValue(value);
        break;
    case objectValue: {
        const auto &members = *value.members();
        if (members.empty()) {
            pushValue("{}");
            break;
        }
        writeWithIndent("{");
        indent();
        for (auto it = members.begin(); it != members.end();) {
            const Value &child = it->second;
            writeCommentBeforeValue(child);
            std::string name;
            appendQuoted(name, it->first.name());
            writeWithIndent(name);
            document_ += " : ";
            writeValue(child);
            if (++it != members.end())
                document_ += ',';
            writeCommentAfterValueOnSameLine(child);
        }
        unindent();
        writeWithIndent("}");
        break;
    }
    default:
        // A bad type code has no text, but holds its place among an array's
        // rendered elements.
        pushValue(std::string());
        break;
    }
}

void StyledWriter::writeArrayValue(const Value &value) {
    const unsigned size = value.size();
    if (size == 0) {
        pushValue("[]");
        return;
    }
    if (!isMultilineArray(value)) {
        document_ += "[ ";
        for (unsigned index = 0; index < size; ++index) {
            if (index > 0)
                document_ += ", ";
            document_ += childValues_[index];
        }
        document_ += " ]";
        return;
    }
    writeWithIndent("[");
    indent();
    const bool rendered = !childValues_.empty();
    for (unsigned index = 0; index < size; ++index) {
        const Value &child = value[index];
        writeCommentBeforeValue(child);
        if (rendered) {
            writeWithIndent(childValues_[index]);
        } else {
            writeIndent();
            writeValue(child);
        }
        if (index + 1 < size)
            document_ += ',';
        writeCommentAfterValueOnSameLine(child);
    }
    unindent();
    writeWithIndent("]");
}

bool StyledWriter::isMultilineArray(const Value &value) {
    const unsigned size = value.size();
    bool multiline = size * 3ull >= kRightMargin;
    childValues_.clear();
    for (unsigned index = 0; index < size && !multiline; ++index) {
        const Value &child = value[index];
        multiline = (child.type() == arrayValue || child.type() == objectValue) && child.size() > 0;
    }
    if (!multiline) {
        childValues_.reserve(size);
        addChildValues_ = true;
        unsigned long long lineLength = 2ull * size + 2; // "[ " + ", " between + " ]"
        for (unsigned index = 0; index < size; ++index) {
            writeValue(value[index]);
            lineLength += childValues_[index].size();
        }
        addChildValues_ = false;
        multiline = lineLength >= kRightMargin;
    }
    return multiline;
}

void StyledWriter::writeCommentBeforeValue(const Value &value) {
    if (!value.hasComment(commentBefore))
        return;
    document_ += normalizeEol(value.getComment(commentBefore));
    document_ += '\n';
}

void StyledWriter::writeCommentAfterValueOnSameLine(const Value &value) {
    if (value.hasComment(commentAfterOnSameLine))
        document_ += ' ' + normalizeEol(value.getComment(commentAfterOnSameLine));
    if (value.hasComment(commentAfter)) {
        document_ += '\n';
        document_ += normalizeEol(value.getComment(commentAfter));
        document_ += '\n';
    }
}

} // namespace Json
