// The Velmoran program exports the VSDK functions under their plain names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> exportsDefinedIn(const std::filesystem::path &folder) {
    std::set<std::string> names;
    // Finds VSDK_API at a line start, then the name right before the first parenthesis. The class
    // before the name also matches line breaks, so a return type on its own line is accepted.
    const std::regex definition(R"(^VSDK_API[^;{(]*\b(VSDK_\w+)\()", std::regex::multiline);
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".cpp")
            continue;
        // Kept in a named variable because the regex iterators point into it.
        const std::string text = readFile(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), definition), end; it != end; ++it)
            names.insert((*it)[1]);
    }
    return names;
}

TEST(VsdkExports, ProgramListsEveryExport) {
    const char *bin = std::getenv("VELMORAN_BIN");
    const char *testDir = std::getenv("APP_TEST_DIR");
    ASSERT_TRUE(bin && testDir);
    const std::set<std::string> expected =
        exportsDefinedIn(std::filesystem::path(testDir) / ".." / ".." / "vsdk" / "api");
    // An empty set would let the final loop pass without checking anything.
    ASSERT_GE(expected.size(), 6u);

    std::set<std::string> exported;
    const std::string command = std::string("nm -D --defined-only '") + bin + "'";
    FILE *pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        // T marks a global function in the code section. A C++ mangled name is listed in its
        // mangled form, so it would not match the plain one.
        if (fields >> address >> kind >> name && kind == "T")
            exported.insert(name);
    }
    // A failed nm shows up here, apart from the missing names it causes.
    EXPECT_EQ(::pclose(pipe), 0);
    for (const std::string &name : expected)
        EXPECT_TRUE(exported.count(name)) << name << " is not in the program's dynamic symbol table";
}

} // namespace
