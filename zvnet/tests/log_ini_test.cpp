/*
 * Checks how logging and the process-wide settings are filled from an INI file, from a
 * ZVNetLogConfig and from a ZVNetP2PServerInfo. The tests write a small INI file, run frame_init
 * or read_ini_file on it, and compare the flags, the log file and GetSdkSettings() with what the
 * text asked for. All of that state is global to the process, so the fixture resets the log state
 * around each test. Order matters between the sources: once the INI file has opened a log, a later
 * frame_init_log changes nothing.
 */
#include "base/frame.h"
#include "base/ini_file.h"
#include "base/io_context_pool.h"
#include "base/log.h"
#include "base/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A private folder per test process, holding the INI file and the log files.
class IniTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = ::testing::TempDir() + "zvnet_ini_" + std::to_string(::getpid());
        ::mkdir(dir_.c_str(), 0700);
        ini_ = dir_ + "/ZVNet.ini";
        zvnet::log_file_close();
        zvnet::log_flags_reset();
        // A folder that is already set wins over a later one in frame_init_log, so one left by an
        // earlier test would spoil the folder checks.
        std::memset(zvnet::GetSdkSettings().log_folder, 0, sizeof zvnet::GetSdkSettings().log_folder);
    }
    void TearDown() override {
        // The log is released and closed before the folder that holds it is deleted.
        zvnet::frame_release();
        zvnet::log_file_close();
        zvnet::log_flags_reset();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // it is read. Each call replaces the former content.
    void write_ini(const std::string &text) { std::ofstream(ini_) << text; }
    bool exists(const std::string &p) { return ::access(p.c_str(), F_OK) == 0; }

    std::string dir_, ini_;
};

TEST_F(IniTest, OnOffValuesAndKeyCase) {
    struct Case {
        const char *value;
        bool on;
    };
    // Case does not matter, but the whole word must match: "truee" and "enabled" read as off, and
    // so does an empty value.
    const Case cases[] = {{"TRUE", true},     {"true", true}, {"Yes", true}, {"on", true},    {"1", true},
                          {"enabled", false}, {"0", false},   {"", false},   {"truee", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // Section and key are written here in another case than in the other tests, and must still
        // be found.
        write_ini(std::string("[zvnetlogconig]\nGENABLEPREVIEWSTATUS = ") + c.value + "\n");
        zvnet::ini_log_settings s = zvnet::read_ini_file(ini_);
        // A value that is not an on word only turns its flag off; the file still counts as loaded.
        EXPECT_TRUE(s.loaded);
        EXPECT_EQ(s.gEnablePreviewStatus, c.on);
        EXPECT_FALSE(s.gEnableHttpStatus);
    }
}

TEST_F(IniTest, DuplicateKeyJoinsValuesAndReadsOff) {
    write_ini("[ZVNetLogConig]\ngEnableHttpStatus=true\ngEnableHttpStatus=true\ngEnableNetErr=on\n");
    zvnet::ini_log_settings s = zvnet::read_ini_file(ini_);
    ASSERT_TRUE(s.loaded);
    // The two values are joined into one text, which is no longer an on word, so a key given as
    // true twice reads as off. The key after it is not affected.
    EXPECT_FALSE(s.gEnableHttpStatus);
    EXPECT_TRUE(s.gEnableNetErr);
}

TEST_F(IniTest, MalformedLineDiscardsTheWholeFile) {
    std::string log = dir_ + "/zv.log";
    write_ini("[ZVNetLogConig]\nlog_path=" + log + "\ngEnableNetErr=true\nthis line has no separator\n");
    // The valid lines before the bad one are lost too: neither the log path nor the flag takes
    // effect.
    EXPECT_FALSE(zvnet::read_ini_file(ini_).loaded);
    // frame_init reports 1 even though the file was discarded, so its result does not tell whether
    // settings were read.
    EXPECT_EQ(zvnet::frame_init(ini_), 1);
    EXPECT_FALSE(zvnet::log_file_is_open());
    EXPECT_FALSE(zvnet::log_enabled(zvnet::gEnableNetErr));
    EXPECT_FALSE(exists(log));
    EXPECT_FALSE(zvnet::read_ini_file(dir_ + "/missing.ini").loaded);
}

TEST_F(IniTest, LogPathOpensFileAndSetsFolder) {
    std::string log = dir_ + "/zv.log";
    write_ini("[ZVNetLogConig]\nlog_path=" + log + "\ngEnableLoginStatus=yes\ngEnableConnStatus=yes\n");
    ASSERT_EQ(zvnet::frame_init(ini_), 1);
    EXPECT_TRUE(zvnet::log_file_is_open());
    EXPECT_TRUE(zvnet::log_enabled(zvnet::gEnableLoginStatus));
    // The folder is the log path up to and including its last slash.
    EXPECT_STREQ(zvnet::GetSdkSettings().log_folder, (dir_ + "/").c_str());
    // This category is gated by gEnableLoginStatus, which the file turns on. The live category
    // below depends on the preview flag, which the file leaves off.
    zvnet::LogPrint(zvnet::log_info, zvnet::log_cat_local, "login line");
    zvnet::LogPrint(zvnet::log_info, zvnet::log_cat_live, "preview line"); // off
    EXPECT_EQ(zvnet::frame_release(), 0);
    EXPECT_FALSE(zvnet::log_file_is_open());
    EXPECT_TRUE(zvnet::log_enabled(zvnet::gEnableLoginStatus)); // flags stay after release
    // Read after the release has closed the file, and in binary so that the CR LF endings can be
    // compared.
    std::ifstream in(log, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[local   ] login line\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("preview line"), std::string::npos);
}

TEST_F(IniTest, BareLogFileNameOpensInCurrentFolderWithoutFolder) {
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    // A bare name resolves against the current folder, so the test moves into its own one.
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    write_ini("[ZVNetLogConig]\nlog_path=bare.log\n");
    EXPECT_EQ(zvnet::frame_init(ini_), 1);
    EXPECT_TRUE(zvnet::log_file_is_open());
    // Without a slash in the path there is no folder part to store.
    EXPECT_STREQ(zvnet::GetSdkSettings().log_folder, "");
    zvnet::frame_release();
    EXPECT_TRUE(exists(dir_ + "/bare.log"));
    // The current folder belongs to the whole process and is put back for the tests that follow.
    ASSERT_EQ(::chdir(old), 0);
}

TEST_F(IniTest, InitLogAfterIniLogChangesNothing) {
    write_ini("[ZVNetLogConig]\nlog_path=" + dir_ + "/zv.log\n");
    ASSERT_EQ(zvnet::frame_init(ini_), 1);
    ZVNetLogConfig cfg{};
    std::snprintf(cfg.log_path, sizeof cfg.log_path, "%s/other.log", dir_.c_str());
    cfg.gEnableHttpStatus = 1;
    cfg.log_folder = "/elsewhere";
    zvnet::frame_init_log(&cfg);
    // The log opened through the INI file makes the call a no-op as a whole: flag, folder and path
    // of cfg are all ignored.
    EXPECT_FALSE(zvnet::log_enabled(zvnet::gEnableHttpStatus));
    EXPECT_STREQ(zvnet::GetSdkSettings().log_folder, (dir_ + "/").c_str());
    EXPECT_FALSE(exists(dir_ + "/other.log"));
}

TEST_F(IniTest, InitLogWithFolderOnlySetsFolderOnceAndFlags) {
    ZVNetLogConfig cfg{};
    cfg.gEnableP2PStatus = 1;
    cfg.gEnableConnStatus = 1; // not read
    // Any nonzero value turns a flag on, not just 1.
    cfg.gEnableHttpStreamHeartBeatStatus = 7;
    cfg.log_folder = "/tmp/first";
    zvnet::frame_init_log(&cfg);
    EXPECT_FALSE(zvnet::log_file_is_open());
    EXPECT_TRUE(zvnet::log_enabled(zvnet::gEnableP2PStatus));
    EXPECT_TRUE(zvnet::log_enabled(zvnet::gEnableHttpStreamHeartBeatStatus));
    // A missing trailing slash is added.
    EXPECT_STREQ(zvnet::GetSdkSettings().log_folder, "/tmp/first/");
    cfg.log_folder = "/tmp/second";
    cfg.gEnableP2PStatus = 0;
    zvnet::frame_init_log(&cfg);
    // The first folder stays, but the flags follow each call: gEnableP2PStatus goes off again.
    EXPECT_STREQ(zvnet::GetSdkSettings().log_folder, "/tmp/first/");
    EXPECT_FALSE(zvnet::log_enabled(zvnet::gEnableP2PStatus));
    zvnet::frame_init_log(nullptr); // no effect
    EXPECT_TRUE(zvnet::log_enabled(zvnet::gEnableHttpStreamHeartBeatStatus));

    // With a path: the file opens for appending.
    std::snprintf(cfg.log_path, sizeof cfg.log_path, "%s/api.log", dir_.c_str());
    zvnet::frame_init_log(&cfg);
    EXPECT_TRUE(zvnet::log_file_is_open());
    EXPECT_TRUE(exists(dir_ + "/api.log"));
}

TEST_F(IniTest, P2PServerInfoKeepsRouterTextWhenPointerIsNull) {
    ZVNetP2PServerInfo info{};
    std::strcpy(info.main_server, "p2p.example.invalid");
    info.main_port = 7000;
    info.oem_kind = 9;
    info.iot_router = "router-one";
    zvnet::frame_init_p2p_server_info(&info);
    // A reference to the global settings, so the checks below see the effect of each later call.
    zvnet::ZVNetSettings &s = zvnet::GetSdkSettings();
    EXPECT_EQ(s.iot_router, "router-one");
    // The router text is kept as a copy in s.iot_router, and the stored structure drops the
    // caller's pointer.
    EXPECT_EQ(s.p2p_server_info.iot_router, nullptr);
    EXPECT_EQ(s.p2p_server_info.main_port, 7000);
    EXPECT_EQ(s.p2p_server_info.oem_kind, 9);
    info.iot_router = nullptr;
    info.main_port = 7001;
    zvnet::frame_init_p2p_server_info(&info);
    // A null router pointer leaves the earlier text alone while the other members, such as the
    // port, are still updated.
    EXPECT_EQ(s.iot_router, "router-one");
    EXPECT_EQ(s.p2p_server_info.main_port, 7001);
    zvnet::frame_init_p2p_server_info(nullptr);
    EXPECT_EQ(s.p2p_server_info.main_port, 7001);
    // 0x1ff (511) does not fit into one byte and ends up as 0xff (255).
    zvnet::frame_enable_tutk_many_connection(0x1ff);
    EXPECT_EQ(s.tutk_many_connections, 0xff);
}

TEST_F(IniTest, P2PSectionGivesTheTunnelSettingsEmptyByDefault) {
    write_ini("[ZVNetLogConig]\ngEnableP2PStatus=true\n");
    ASSERT_EQ(zvnet::frame_init(ini_), 1);
    zvnet::ZVNetSettings &s = zvnet::GetSdkSettings();
    // Without a [P2P] section the four tunnel settings are empty strings, not built-in values.
    EXPECT_EQ(s.tutk_auth_user, "");
    EXPECT_EQ(s.tutk_auth_password, "");
    EXPECT_EQ(s.vv_default_p2p_server, "");
    EXPECT_EQ(s.vv_default_nat_server, "");
    zvnet::frame_release();
    write_ini("[ZVNetLogConig]\ngEnableP2PStatus=true\n[P2P]\ntutk_auth_user=user0001\n"
              "tutk_auth_password=pass00000001\nvv_default_p2p_server=p2p.example.invalid\n"
              "vv_default_nat_server=nat.example.invalid\n");
    ASSERT_EQ(zvnet::frame_init(ini_), 1);
    EXPECT_EQ(s.tutk_auth_user, "user0001");
    EXPECT_EQ(s.tutk_auth_password, "pass00000001");
    EXPECT_EQ(s.vv_default_p2p_server, "p2p.example.invalid");
    EXPECT_EQ(s.vv_default_nat_server, "nat.example.invalid");
}

TEST(IniPath, BesideTheExecutable) {
    std::string p = zvnet::default_ini_path();
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    // readlink adds no terminating zero, so the string is built from the returned length.
    std::string e(exe, size_t(n));
    EXPECT_EQ(p, e.substr(0, e.rfind('/')) + "/ZVNet.ini");
}

} // namespace
