#include "py_peer.h"

#include <gtest/gtest.h>

#include "fake_process.h"
#include "test_time.h"
#include "wait_until.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace optrinettest {

namespace {

std::string Script(const std::string &name) {
    const char *dir = std::getenv("OPTRINET_TEST_DIR");
    return std::string(dir && *dir ? dir : OPTRINET_TEST_DIR_DEFAULT) + "/fake/" + name;
}

} // namespace

PyPeer::PyPeer(const std::vector<std::string> &args, const std::string &script) {
    std::vector<std::string> all{testsupport::python(), "-u", Script(script)};
    all.insert(all.end(), args.begin(), args.end());
    testsupport::FakeProcess::Options options;
    options.with_stdin = true;
    options.death_signal = SIGTERM;
    if (!process_.start(all, options))
        return;
    std::string first;
    if (process_.wait_for_line("PORT ", std::chrono::seconds(15), &first)) {
        port_ = uint16_t(std::atoi(first.c_str() + 5));
        started_ = true;
    }
}

PyPeer::~PyPeer() {
    // Asked to go first; killed when it does not within a second.
    process_.write_in("quit\n");
    process_.close_in();
    if (!process_.wait_exit(std::chrono::seconds(1)))
        process_.stop(std::chrono::milliseconds(0));
}

std::string PyPeer::Cmd(const std::string &line, int timeoutMs) {
    if (!process_.running())
        return {};
    if (!process_.write_in(line + "\n"))
        return {};
    std::string answer;
    return process_.read_line(answer, std::chrono::milliseconds(timeoutMs)) ? answer : std::string();
}

std::vector<std::string> PyPeer::Ok(const std::string &line, int timeoutMs) {
    const std::string answer = Cmd(line, timeoutMs);
    std::vector<std::string> words = Words(answer);
    if (words.empty() || words[0] != "OK") {
        ADD_FAILURE() << "peer: " << line.substr(0, 120) << " -> " << answer;
        return {};
    }
    words.erase(words.begin());
    return words;
}

std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

std::string Unhex(const std::string &hex) {
    if (hex == "-")
        return {};
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<std::string> Words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

} // namespace optrinettest
