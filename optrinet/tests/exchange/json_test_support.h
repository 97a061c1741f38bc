/*
 * Gives the tests short ways to move between text and values and to observe side effects. Parse
 * and Fast are opposites, so a test can state a tree as text, read it, and compare its one-line
 * form. TraceCapture redirects the library's log into a string for as long as it lives, and
 * RunPython passes lines through an external script.
 */
#pragma once
// Small helpers of the JSON and exchange tests.
#include "core/util/library_log.h"
#include "exchange/json_reader.h"
#include "exchange/json_value.h"
#include "exchange/json_writer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace jsontest {

// Collects the library's log while it lives.
class TraceCapture {
public:
    TraceCapture() {
        // The hook keeps a pointer to this object, which is why copying is ruled out below.
        OptrinetLog::SetCapture([this](const std::string &text) { text_ += text; });
    }
    // Sets an empty hook and does not restore an earlier one, so captures should not be nested.
    ~TraceCapture() { OptrinetLog::SetCapture({}); }
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;
    std::string take() {
        std::string t;
        // The swap leaves the store empty, so each check sees just what was logged since the last
        // one.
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
    // Comments are collected, and the root is returned even when the parse fails.
    const bool read = Json::Reader().parse(text, root, true);
    if (ok)
        *ok = read;
    return root;
}

inline std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Runs a script of tests/exchange/ once over the input lines (through a file, so a
// long input cannot block on a pipe) and returns its output lines.
inline std::vector<std::string> RunPython(const std::string &script, const std::string &args,
                                          const std::vector<std::string> &input) {
    char path[] = "/tmp/optrinet-exchange-py-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    {
        // The block ends the stream's life, which flushes the file before the script opens it.
        std::ofstream file(path);
        for (const std::string &line : input)
            file << line << "\n";
    }
    const char *python = std::getenv("VELMORAN_PYTHON");
    const char *dir = std::getenv("OPTRINET_TEST_DIR");
    const std::string command = std::string(python && *python ? python : "/usr/bin/python3") + " '" +
                                (dir ? dir : ".") + "/exchange/" + script + "' " + args + " < '" + path + "'";
    std::vector<std::string> lines;
    if (FILE *p = popen(command.c_str(), "r")) {
        std::string line;
        // Kept as an int so that a 0xFF byte is not taken for the end of the output.
        for (int c; (c = std::fgetc(p)) != EOF;) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += char(c);
            }
        }
        pclose(p);
    }
    unlink(path);
    return lines;
}

} // namespace jsontest
