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
    // A file that cannot be opened gives an empty text and no exception; collectExports turns that
    // into a test failure naming the header.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every function the public header declares, with the export headers it includes
// (vsdk/<folder>/VSDK_<family>.h).
void collectExports(const std::filesystem::path &root, const std::string &header, std::set<std::string> &seen,
                    std::set<std::string> &names) {
    // Stops at a header already visited, so headers that include each other do not recurse
    // forever.
    if (!seen.insert(header).second)
        return;
    const std::string text = readFile(root / header);
    EXPECT_FALSE(text.empty()) << header;
    // Captures the VSDK_ name directly before the opening bracket. A return type such as
    // VSDK_LoginId is passed over because no bracket follows it, and the excluded characters keep
    // a match inside one declaration.
    const std::regex declaration(R"(VSDK_API[^;{(]*\b(VSDK_\w+)\()");
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it)
        names.insert((*it)[1]);
    const std::regex include(R"re(#include "(vsdk/\w+/VSDK_\w+\.h)")re");
    for (std::sregex_iterator it(text.begin(), text.end(), include), end; it != end; ++it) {
        if ((*it)[1] != "vsdk/api/VSDK_types.h")
            collectExports(root, (*it)[1], seen, names);
    }
}

std::set<std::string> exportsDeclaredIn(const std::filesystem::path &root, const std::string &header) {
    std::set<std::string> seen, names;
    collectExports(root, header, seen, names);
    return names;
}

TEST(VsdkExports, ProgramListsEveryExport) {
    const char *bin = std::getenv("VELMORAN_BIN");
    const char *testDir = std::getenv("APP_TEST_DIR");
    ASSERT_TRUE(bin && testDir);
    const std::filesystem::path root = std::filesystem::path(testDir) / ".." / "..";
    std::set<std::string> expected = exportsDeclaredIn(root, "vsdk/api/VSDK.h");
    // Both headers feed one set, so a function declared in both counts once in the total below.
    for (const std::string &name : exportsDeclaredIn(root, "vsdk/api/VSDK_C.h"))
        expected.insert(name);
    // layer, sessions, device operations, plays, callbacks (66), search (6), decoder (4),
    // firmware and device information (5), person databases (8), plain C (18), cloud (19)
    ASSERT_EQ(expected.size(), 126u);

    std::set<std::string> exported;
    // Lists only defined dynamic symbols. The quotes keep a program path with blanks in one piece.
    const std::string command = std::string("nm -D --defined-only '") + bin + "'";
    FILE *pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        // T marks a global function in the code section. Names are compared as printed, so a
        // mangled C++ name does not satisfy the check.
        if (fields >> address >> kind >> name && kind == "T")
            exported.insert(name);
    }
    // The exit status of nm; a failed run is reported here besides the missing names below.
    EXPECT_EQ(::pclose(pipe), 0);
    for (const std::string &name : expected)
        EXPECT_TRUE(exported.count(name)) << name << " is not in the program's dynamic symbol table";
}

} // namespace
