#pragma once
// FastWriter: the one-line body text sent to devices ("{ "a" : 1, "b" : [ 2 ] }" and a
// line feed). StyledWriter: the indented text of diagnostics. Numbers are written
// locale-free whatever the host's locale.
#include "exchange/json_value.h"

#include <string>
#include <vector>

namespace Json {

class FastWriter {
public:
    explicit FastWriter(std::string &output) : output_(&output) {}
    // Replaces the output with the value's text and a line feed.
    bool write(const Value &root);

private:
    void writeValue(const Value &value);
    std::string *output_;
};

class StyledWriter {
public:
    std::string write(const Value &root);

private:
    void writeValue(const Value &value);
    void writeArrayValue(const Value &value);
    bool isMultilineArray(const Value &value);
    void pushValue(const std::string &text);
    void writeIndent();
    void writeWithIndent(const std::string &text);
    void indent() { indentString_ += std::string(kIndentSize, ' '); }
    void unindent() { indentString_.resize(indentString_.size() - kIndentSize); }
    void writeCommentBeforeValue(const Value &value);
    void writeCommentAfterValueOnSameLine(const Value &value);

    static constexpr unsigned kRightMargin = 74;
    static constexpr unsigned kIndentSize = 3;
    std::string document_;
    std::vector<std::string> childValues_; // rendered elements while an array is measured
    bool addChildValues_ = false;
    std::string indentString_;
};

// The quoted, escaped form of a text, as both writers give names and strings.
void appendQuoted(std::string &out, const char *text);
// The text of a scalar; false for containers and bad type codes.
bool appendScalar(std::string &out, const Value &value);
// "%.16g" in the C locale.
void appendReal(std::string &out, double value);

} // namespace Json
