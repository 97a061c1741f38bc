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

std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every function the public header declares.
std::set<std::string> exportsDeclaredIn(const std::filesystem::path &header) {
    std::set<std::string> names;
    const std::string text = readFile(header);
    const std::regex declaration(R"(VSDK_API[^;{(]*\b(VSDK_\w+)\()");
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

TEST(VsdkExports, ProgramListsEveryExport) {
    const char *bin = std::getenv("VELMORAN_BIN");
    const char *testDir = std::getenv("APP_TEST_DIR");
    ASSERT_TRUE(bin && testDir);
    const std::set<std::string> expected =
        exportsDeclaredIn(std::filesystem::path(testDir) / ".." / ".." / "vsdk" / "api" / "VSDK.h");
    ASSERT_EQ(expected.size(), 66u); // layer, sessions, device operations, plays, callbacks

    std::set<std::string> exported;
    const std::string command = std::string("nm -D --defined-only '") + bin + "'";
    FILE *pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (fields >> address >> kind >> name && kind == "T")
            exported.insert(name);
    }
    EXPECT_EQ(::pclose(pipe), 0);
    for (const std::string &name : expected)
        EXPECT_TRUE(exported.count(name)) << name << " is not in the program's dynamic symbol table";
}

} // namespace
