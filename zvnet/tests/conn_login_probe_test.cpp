// The media-port login probe of the protocol detection, checked by a Python reading
// of the login block and scramble tables.
#include "resolve/login_probe.h"
#include "session/login_probe_install.h"

#include "http_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Two digits per byte, high half first. The loop variable is unsigned because a negative char
// would index before the digit table. The result holds only 0-9 and a-f, so binary probe bytes can
// travel on a shell command line.
std::string hex(const std::string &s) {
    static const char *d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Standard error is merged into the output, so a Python traceback ends up in the returned text and
// shows in the failed comparison. Trailing line ends are stripped to let "ok" match exactly.
std::string python_verdict(int oem, const std::string &probe) {
    std::string cmd = http_test::python() + " " + http_test::fake_dir() + "/login_probe_check.py " +
                      std::to_string(oem) + " " + hex(probe) + " 2>&1";
    FILE *f = popen(cmd.c_str(), "r");
    if (!f)
        return "popen failed";
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, f))
        out += buf;
    pclose(f);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST(ConnLoginProbe, ScrambledCredentialLessLoginForEachOemType) {
    for (int oem : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12}) {
        SCOPED_TRACE(oem);
        std::string probe = zvnet::media_login_probe(oem);
        ASSERT_EQ(probe.size(), 368u);
        EXPECT_EQ(python_verdict(oem, probe), "ok");
    }
}

TEST(ConnLoginProbe, InstalledBuilderFeedsTheDetection) {
    zvnet::set_login_probe_builder(nullptr);
    EXPECT_TRUE(zvnet::build_login_probe(1).empty());
    zvnet::install_media_login_probe();
    EXPECT_EQ(zvnet::build_login_probe(1), zvnet::media_login_probe(1));
    // The builder is shared by the whole process, so it is cleared again for later tests.
    zvnet::set_login_probe_builder(nullptr);
}

} // namespace
