#include "OptrinetAPI.h"
#include "OptrinetOrdinals.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>

namespace {

TEST(OptrinetExports, OnlyTheCApiLeavesTheLibrary) {
    FILE *p = popen("nm -D --defined-only '" OPTRINET_LIBRARY_FILE "' 2>&1", "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        char addr[64], type[8], name[900];
        if (std::sscanf(line, "%63s %7s %899s", addr, type, name) == 3)
            names.insert(name);
    }
    ASSERT_EQ(pclose(p), 0);
    for (const std::string &n : names)
        EXPECT_EQ(n.rfind("Optrinet_", 0), 0u) << "unexpected export " << n;
}

// jsoncpp, which ZVNet loads into the same process, has classes of the names our own
// JSON uses: the inner archive must not offer any symbol of ours to the dynamic
// linker, even where the version script would miss it (only the standard library's
// and Boost's inline templates and operators keep their default visibility there).
TEST(OptrinetExports, InnerSymbolsAreHidden) {
    FILE *p = popen("readelf -sW '" OPTRINET_CORE_FILE "' 2>&1", "r");
    ASSERT_NE(p, nullptr);
    const std::regex outside("^_Z((T[ISV])?N?K?(St|9__gnu_cxx|5boost)|n[wa]|d[la])"); // and placement new
    int defined = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        char num[16], value[32], size[32], type[16], bind[16], vis[16], ndx[16], name[3000];
        if (std::sscanf(line, "%15s %31s %31s %15s %15s %15s %15s %2999s", num, value, size, type, bind, vis, ndx,
                        name) != 8)
            continue;
        const std::string binding = bind;
        if ((binding != "GLOBAL" && binding != "WEAK") || std::string(ndx) == "UND")
            continue;
        ++defined;
        if (std::string(vis) != "HIDDEN") {
            EXPECT_TRUE(std::regex_search(name, outside)) << "visible inner symbol " << name;
        }
    }
    ASSERT_EQ(pclose(p), 0);
    EXPECT_GT(defined, 100); // the archive was read
}

// Hosts bind by ordinal: every assigned ordinal resolves to its own export, the
// gap 69 to 78 and anything past 128 resolve to nothing, and the table names every
// export the library has.
TEST(OptrinetExports, EveryOrdinalResolves) {
    void *lib = dlopen(OPTRINET_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    std::set<void *> seen;
    std::set<std::string> names;
    for (uint16_t ordinal = 1; ordinal <= 130; ++ordinal) {
        void *p = platform::procAddressByOrdinal(lib, kOptrinetOrdinals, kOptrinetOrdinalCount, ordinal);
        if ((ordinal >= 69 && ordinal <= 78) || ordinal > 128) {
            EXPECT_EQ(p, nullptr) << ordinal;
            continue;
        }
        ASSERT_NE(p, nullptr) << ordinal;
        EXPECT_TRUE(seen.insert(p).second) << "ordinal " << ordinal << " shares an address";
    }
    for (size_t i = 0; i < kOptrinetOrdinalCount; ++i)
        names.insert(kOptrinetOrdinals[i].name);
    EXPECT_EQ(seen.size(), 118u);
    EXPECT_EQ(names.size(), 118u);
    EXPECT_EQ(platform::procAddressByOrdinal(lib, kOptrinetOrdinals, kOptrinetOrdinalCount, 5), dlsym(lib, "Optrinet_Login"));
    EXPECT_EQ(platform::procAddressByOrdinal(lib, kOptrinetOrdinals, kOptrinetOrdinalCount, 128),
              dlsym(lib, "Optrinet_Query_Lib_Photo"));
    // The library's own export list is exactly the table's names.
    FILE *nm = popen("nm -D --defined-only '" OPTRINET_LIBRARY_FILE "' 2>&1", "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> exported;
    char line[1024];
    while (std::fgets(line, sizeof line, nm)) {
        char addr[64], type[8], name[900];
        if (std::sscanf(line, "%63s %7s %899s", addr, type, name) == 3)
            exported.insert(name);
    }
    pclose(nm);
    EXPECT_EQ(exported, names);
    dlclose(lib);
}

} // namespace
