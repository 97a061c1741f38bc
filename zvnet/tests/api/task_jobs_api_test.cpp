// The short tasks of the shared library as it ships, after ZVNetInit: a snapshot, a
// backup and smart alarms from the fake media device over a connection the library
// logged in itself, and the starts and stops of the alarm and capture tasks on a
// connection that never logs in.
#include "ZVNet.h"

#include "../net_fake_device.h"
#include "api_test_sink.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct report {
    std::string data;
    std::string info;
};

// The info block is copied as a fixed 8 bytes, so it must point to at least that many. Both parts
// are copied because the report is read after the callback has returned.
void on_alarm(const void *data, unsigned size, const void *info, void *user) {
    static_cast<zvtest::event_sink<report> *>(user)->add({std::string(static_cast<const char *>(data), size),
                                                          std::string(static_cast<const char *>(info), 8)});
}

// Replaces the string on each call instead of appending, so the size check after the export passes
// only if one call brings the whole backup.
void on_backup(const void *data, unsigned size, void *user) {
    *static_cast<std::string *>(user) = data ? std::string(static_cast<const char *>(data), size) : "";
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The library is started once for the suite and released after the last test, when each TearDown
// has already stopped its connection. A test that stopped h_ itself leaves it null, and the second
// stop takes that.
class TaskJobsApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(ZVNetInit(), 1); }
    static void TearDownTestSuite() { EXPECT_EQ(ZVNetRelease(), 0); }
    void TearDown() override { ZVNetConnectionStop(&h_); }
    ZVNetConnection *h_ = nullptr;
};

TEST_F(TaskJobsApi, SnapshotBackupAndAlarmsOverALibraryLogin) {
    zvtest::FakeDevice dev({"--srp", "4", "--wire", "1", "--backup-size", "120000"});
    ASSERT_TRUE(dev.ok());
    zvtest::login_wait in({101});
    ZVNetConnectionParamV1 p{};
    p.base.address = "127.0.0.1";
    p.base.port = dev.port();
    p.base.user = "admin";
    p.base.password = "secret";
    p.base.user_data = &in;
    p.base.status_cb = &zvtest::login_wait::on_status;
    p.protocol = 1;
    p.has_real_protocol = 1;
    h_ = ZVNetConnectionStartV1(&p);
    ASSERT_NE(h_, nullptr);
    ASSERT_TRUE(in.wait());

    const std::string file = "/tmp/zvnet_jobs_api_" + std::to_string(getpid()) + ".jpg";
    ZVNetCaptureParam cp{};
    std::snprintf(cp.file_name, sizeof cp.file_name, "%s", file.c_str());
    EXPECT_EQ(ZVNetCapture(h_, &cp), 1);
    std::string pattern;
    // Four runs of 0 to 255 give 1024 bytes; with the four leading bytes the file must hold 1028.
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 256; ++b)
            pattern.push_back(char(b));
    EXPECT_EQ(read_file(file), "\xff\xd8\xff\xe0" + pattern) << "the fake's picture";
    ::unlink(file.c_str());

    std::string backup;
    ZVNetExportBackupParam bp{&backup, &on_backup};
    EXPECT_EQ(ZVNetExportBackupNew(h_, &bp), 1);
    EXPECT_EQ(backup.size(), 120000u);

    zvtest::event_sink<report> reports;
    ZVNetAlarmRequestParam ap{};
    // The field is a plain pointer, so the compiler cannot check the callback's signature: a
    // change to on_alarm's parameters would still build.
    ap.data_cb = reinterpret_cast<void *>(&on_alarm);
    ap.user_data = &reports;
    ZVNetAlarmRequestTask *t = ZVNetStartAlarmRequestInfo(h_, &ap);
    ASSERT_NE(t, nullptr);
    // Fatal on failure, because r[0] and r[2] are read below and need three reports.
    ASSERT_TRUE(reports.wait(3));
    const auto r = reports.take();
    EXPECT_EQ(r[0].info.substr(0, 4), "INFO");
    EXPECT_NE(r[2].data.find("\"alarm\": 2"), std::string::npos) << r[2].data;
    // The stop comes before reports goes out of scope, since the task was given its address as
    // user_data.
    ZVNetStopAlarmRequestInfo(&t);
    EXPECT_EQ(t, nullptr);
    // Before the login waiter goes: the device's end would reach it.
    ZVNetConnectionStop(&h_);
}

TEST_F(TaskJobsApi, ShortTasksStartOnAConnectionThatNeverLogsInAndStopAtOnce) {
    static int marker;
    h_ = ZVNetStartSavePasword(&marker);
    ASSERT_NE(h_, nullptr);
    ZVNetAlarmRequestParam ar{};
    // No user_data is set, and on_alarm would dereference it. The test relies on no alarm arriving
    // without a login.
    ar.data_cb = reinterpret_cast<void *>(&on_alarm);
    ZVNetAlarmParamInfoParam ap{};
    ap.data_cb = on_backup;
    ZVNetCaptureParam cp{};
    ZVNetAlarmRequestTask *a = ZVNetStartAlarmRequestInfo(h_, &ar);
    ZVNetAlarmParamTask *b = ZVNetStartAlarmParamInfo(h_, &ap);
    ZVNetAsyncCaptureTask *c = ZVNetAsyncCapture(h_, &cp);
    ASSERT_TRUE(a && b && c);
    ZVNetAlarmParamJson m{"{}", 2};
    ZVNetSendAlarmParamJson(b, &m); // the link is not up: dropped
    // The clock starts after the three starts and covers the three stops together, so none of them
    // may wait out a login.
    const auto t0 = std::chrono::steady_clock::now();
    ZVNetStopAlarmRequestInfo(&a);
    ZVNetStopAlarmParamInfo(&b);
    ZVNetStopCapture(&c);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_TRUE(!a && !b && !c);
    // The synchronous exchanges need a logged-in connection.
    EXPECT_EQ(ZVNetCapture(h_, &cp), 0);
}

} // namespace
