#include "OptrinetAPI.h"

#include <gtest/gtest.h>

#include <cstdio>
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

} // namespace
