#pragma once
// Small helpers of the JSON and exchange tests.
#include "exchange/json_reader.h"
#include "exchange/json_value.h"
#include "exchange/json_writer.h"
#include "platform/debug_output.h"

#include <string>

namespace jsontest {

// Collects the trace output (standard output by default) while it lives.
class TraceCapture {
public:
    TraceCapture() {
        platform::setTraceSink([this](const std::string &text) { text_ += text; });
    }
    ~TraceCapture() { platform::setTraceSink({}); }
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;
    std::string take() {
        std::string t;
        t.swap(text_);
        return t;
    }

private:
    std::string text_;
};

inline std::string Fast(const Json::Value &value) {
    std::string out;
    Json::FastWriter(out).write(value);
    return out;
}

inline Json::Value Parse(const std::string &text, bool *ok = nullptr) {
    Json::Value root;
    const bool read = Json::Reader().parse(text, root, true);
    if (ok)
        *ok = read;
    return root;
}

} // namespace jsontest
