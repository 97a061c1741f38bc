/*
 * Checks the library's outer face without a device: which symbols the shared object exports, how
 * start and release answer, what the empty exports return, and how P2P start and the online check
 * fail. There is no fixture, so the tests share the library's process-wide state. Each start here
 * is matched by a release, and the release test itself must begin with the library not started.
 */
#include "ZVNet.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace {

// Asks the dynamic loader which loaded object holds the address of ZVNetInit, so the test inspects
// the very library it runs against. On failure the path is empty, which the caller's search for
// the library name then rejects.
std::string library_path() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&ZVNetInit), &info) || !info.dli_fname)
        return {};
    return info.dli_fname;
}

TEST(ZVNetExports, OnlyTheCApiLeavesTheLibrary) {
    std::string lib = library_path();
    ASSERT_NE(lib.find("libZVNet.so"), std::string::npos) << lib;
    std::string cmd = "nm -D --defined-only '" + lib + "' 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        char addr[64], type[8], name[900];
        // A line such as "0000000000001a30 T ZVNetInit" gives three fields and the third is kept.
        // Each width is one below its buffer, leaving room for the terminator.
        if (std::sscanf(line, "%63s %7s %899s", addr, type, name) == 3)
            names.insert(name);
    }
    // The exit status is that of nm, so a failed run stops here before its error text, merged into
    // the same pipe, can be judged as symbol names.
    ASSERT_EQ(pclose(p), 0);
    // With no names the prefix loop below would pass without checking anything.
    ASSERT_FALSE(names.empty());
    for (const std::string &n : names)
        EXPECT_EQ(n.rfind("ZVNet", 0), 0u) << "unexpected export " << n;
    // The prefix loop cannot notice an export that has vanished; this one does.
    for (const char *n :
         {"ZVNetInit", "ZVNetRelease", "ZVNetGetLastError", "ZVNetInitLog", "ZVNetInitP2P",
          "ZVNetInitP2PServerInfo", "ZVNetEnableTutkManyConnection", "ZVNetCheckP2POnlineStatus"})
        EXPECT_EQ(names.count(n), 1u) << n;
}

TEST(ZVNetFrame, InitReleaseAnyNumberOfTimes) {
    EXPECT_EQ(ZVNetRelease(), -1); // before init: a caller error, no effect
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ZVNetInit(), 1);
        EXPECT_EQ(ZVNetInit(), 1); // a second start starts no further threads
        // One release undoes both starts, as the -1 from the next one shows: starts are not
        // counted.
        EXPECT_EQ(ZVNetRelease(), 0);
        EXPECT_EQ(ZVNetRelease(), -1);
    }
}

TEST(ZVNetFrame, EmptyExportsHaveTheirFixedResults) {
    int dummy = 0;
    // Called with nothing, null and arbitrary arguments alike.
    EXPECT_EQ(ZVNetExportBackup(), 0);
    EXPECT_EQ(ZVNetForceIFrame(nullptr, 1), 0);
    EXPECT_EQ(ZVNetGetPreviewBitRate(&dummy), 0);
    EXPECT_EQ(ZVNetHttpReqDevStart(nullptr), 0);
    EXPECT_EQ(ZVNetRemoteParamImport(nullptr, "x"), 0);
    EXPECT_EQ(ZVNetSetDevInfo(&dummy, 5), 0);
    EXPECT_EQ(ZVNetStartCaptureIFrame(), 0);
    EXPECT_EQ(ZVNetStartDownloadPictureEx(nullptr), 0);
    EXPECT_EQ(ZVNetStartDownloadRecord(nullptr), 0);
    EXPECT_EQ(ZVNetStartDownloadRecordEx(nullptr), 0);
    EXPECT_EQ(ZVNetStartNewDownloadRecordEx(nullptr), 0);
    EXPECT_EQ(ZVNetStartP2PTunnel(&dummy), nullptr);
    EXPECT_EQ(ZVNetPausePreview(nullptr), -1);
    EXPECT_EQ(ZVNetPauseRecordPlay(&dummy), -1);
    EXPECT_EQ(ZVNetRegisterP2PProcessCallback(nullptr, nullptr), -1);
    EXPECT_EQ(ZVNetResumePreview(nullptr), -1);
    EXPECT_EQ(ZVNetResumeRecordPlay(nullptr), -1);
    ZVNetAlarmSubscribe(nullptr);
    ZVNetHttpReqDev(&dummy, 1, 2);
    ZVNetHttpReqDevStop();
    ZVNetInitLX2PPath("/nonexistent");
    ZVNetP2PEnterBackgroundDestroy();
    ZVNetReplayIFrameData(nullptr);
    ZVNetReplayRecordData(nullptr);
    ZVNetReposIFrameData(nullptr);
    ZVNetReposRecordData(nullptr);
    ZVNetReqRecordPlayCtrol(nullptr, 3);
    ZVNetReverseRecordData(nullptr);
    ZVNetSetEncription(1);
    ZVNetStopCaptureIFrame(nullptr);
    ZVNetStopDownloadPicture(nullptr);
    ZVNetStopDownloadRecord(nullptr);
    ZVNetStopP2PTunnel(nullptr);
    // None of the calls given its address wrote through it.
    EXPECT_EQ(dummy, 0);
}

TEST(ZVNetFrame, P2PInitAndOnlineCheck) {
    EXPECT_EQ(ZVNetInitP2P(3), -1);
    EXPECT_EQ(ZVNetInitP2P(-1), -1);
    // Without a control file the TUTK and ZV agent stand-ins cannot start, and their kits
    // answer failure; the VV kit has no start result and stands once its library loads.
    unsetenv("VELMORAN_P2P_CONTROL");
    for (auto [type, result] : {std::pair{2, -1}, {5, 0}, {7, 0}, {24, -1}})
        EXPECT_EQ(ZVNetInitP2P(type), result) << type;
    EXPECT_EQ(ZVNetEnableTutkManyConnection(0x101), 0);

    ZVNetP2POnlineQuery q{};
    std::strcpy(q.device_id, "ABCDEF");
    q.timeout_ms = 100;
    // 12345 is a marker: still finding it at the end shows that the failed queries left the status
    // unwritten.
    ZVNetP2POnlineResult result{12345, nullptr};
    q.p2p_type = 2;
    EXPECT_EQ(ZVNetCheckP2POnlineStatus(nullptr, &result), -1);
    EXPECT_EQ(ZVNetCheckP2POnlineStatus(&q, nullptr), -1);
    q.p2p_type = 3;
    EXPECT_EQ(ZVNetCheckP2POnlineStatus(&q, &result), -1);
    // Without a control file the agent stand-ins reach nothing: the tunnel stays
    // uninitialised.
    q.p2p_type = 24;
    EXPECT_EQ(ZVNetCheckP2POnlineStatus(&q, &result), -1);
    EXPECT_EQ(result.status, 12345);
}

// In file order this runs after the refused calls above, so it also needs them to leave the error
// at 0.
TEST(ZVNetFrame, LastErrorStartsClear) {
    EXPECT_EQ(ZVNetGetLastError(), 0u);
}

} // namespace
