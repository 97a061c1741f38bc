/*
 * Gives each test a freshly initialised layer whose devices and cloud are both scripted. The layer
 * makes its cloud clients through a factory, so a test has no client object to hold: answers and
 * recorded requests live in one static Script that all FakeCloud objects share, under its lock.
 * SetUp puts the script back to its defaults before VSDK_init, and a test then changes answers,
 * calls the exports and reads the records. The static helpers log in, switch the cloud on, check a
 * relay request and put a time limit on work that could deadlock.
 */
#pragma once
// A fixture with the scripted backend installed, the layer initialised and a
// scriptable cloud client, for tests that drive the real exports.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scripted_backend.h"
#include "test_support.h"
#include "vsdk/api/ApiCloud.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/sdk_families.h"
#include "wait_until.h"

namespace vsdk_test {

// Answers as scripted and records every request.
class FakeCloud : public ApiCloud {
public:
    // An answer of 0 means success, and only then is the matching reply handed out. By default the
    // access calls and the stream succeed and the probe fails.
    struct Script {
        std::mutex lock; // guards everything below
        int accessAnswer = 0;
        CloudAccessReply accessReply{"relay.example", 47000};
        int extAnswer = 0;
        CloudAccessReply extReply{"relay-ext.example", 47001};
        int probeAnswer = 1;
        VSDK_GeneralDeviceInfo probeInfo;
        int probeDelayMs = 0; // a cloud that takes its time to answer the probe
        int streamAnswer = 0;
        std::string streamUrl = "rtsp://cloud.example/stream";
        std::vector<CloudAccessRequest> accessRequests;
        std::vector<CloudAccessRequest> extRequests;
        std::vector<std::string> extKeys;
        std::vector<std::string> probes;
        std::vector<int32_t> streamCameras;
        int clientsMade = 0;
    };
    static Script &script() {
        static Script s;
        return s;
    }
    static void resetScript() {
        // The mutex makes Script impossible to assign as a whole, so each field is reset by hand.
        // A new field needs its default here as well as in the struct, or its value leaks into the
        // next test.
        Script &s = script();
        std::lock_guard<std::mutex> l(s.lock);
        s.accessAnswer = 0;
        s.accessReply = {"relay.example", 47000};
        s.extAnswer = 0;
        s.extReply = {"relay-ext.example", 47001};
        s.probeAnswer = 1;
        s.probeInfo = VSDK_GeneralDeviceInfo();
        s.probeDelayMs = 0;
        s.streamAnswer = 0;
        s.streamUrl = "rtsp://cloud.example/stream";
        s.accessRequests.clear();
        s.extRequests.clear();
        s.extKeys.clear();
        s.probes.clear();
        s.streamCameras.clear();
        s.clientsMade = 0;
    }
    FakeCloud() {
        std::lock_guard<std::mutex> l(script().lock);
        ++script().clientsMade;
    }
    int accessDevice(CloudAccessReply &reply, const CloudAccessRequest &request) override {
        Script &s = script();
        std::lock_guard<std::mutex> l(s.lock);
        s.accessRequests.push_back(request);
        if (s.accessAnswer == 0)
            reply = s.accessReply;
        return s.accessAnswer;
    }
    int extAccessDevice(CloudAccessReply &reply, const std::string &key,
                        const CloudAccessRequest &request) override {
        Script &s = script();
        std::lock_guard<std::mutex> l(s.lock);
        s.extRequests.push_back(request);
        s.extKeys.push_back(key);
        if (s.extAnswer == 0)
            reply = s.extReply;
        return s.extAnswer;
    }
    int probeDevice(VSDK_GeneralDeviceInfo *info, const std::string &hardwareId) override {
        Script &s = script();
        int delayMs = 0;
        {
            // The delay is copied and the lock released before sleeping, so other calls and the
            // test can use the script meanwhile. The probe is recorded only after the delay.
            std::lock_guard<std::mutex> l(s.lock);
            delayMs = s.probeDelayMs;
        }
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        std::lock_guard<std::mutex> l(s.lock);
        s.probes.push_back(hardwareId);
        if (s.probeAnswer == 0)
            *info = s.probeInfo;
        return s.probeAnswer;
    }
    int getPrivateStream(int32_t cameraId, std::string &url) override {
        Script &s = script();
        std::lock_guard<std::mutex> l(s.lock);
        s.streamCameras.push_back(cameraId);
        if (s.streamAnswer == 0)
            url = s.streamUrl;
        return s.streamAnswer;
    }
};

class SessionTest : public ::testing::Test {
protected:
    // The cleanup comes first because an earlier test may have left the layer initialised. The
    // fakes must be in place before VSDK_init.
    void SetUp() override {
        VSDK_cleanup(nullptr);
        vsdk::resetSdkFamilyHooks();
        TestDevices::install();
        TestDevices::reset();
        FakeCloud::resetScript();
        ApiCloud::setFactory([] { return std::make_unique<FakeCloud>(); });
        VSDK_InitCloud(nullptr); // cloud switch off unless a test turns it on
        ASSERT_TRUE(VSDK_init(nullptr));
    }
    void TearDown() override {
        // The layer is cleaned up while the scripted devices and the cloud factory are still
        // installed.
        VSDK_cleanup(nullptr);
        VSDK_InitCloud(nullptr);
        ApiCloud::setFactory({});
        TestDevices::uninstall();
    }
    static void cloudOn() {
        SdkIntegrator::instance().setCloudAccessCode("test-code");
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(VSDK_InitCloud("test-code"));
    }
    // Logs in to a scripted device that accepts type; returns the login id.
    static VSDK_LoginId loginAs(int type, const std::string &connectStr = "10.0.0.1:34567") {
        TestDevices::scriptLogin(connectStr, type, VSDK_Result{});
        VSDK_LoginInfo info;
        info.sdkType = static_cast<uint32_t>(type);
        info.connectStr = connectStr;
        info.userName = "admin";
        info.password = "secretpw";
        info.extraConnection = 1;
        VSDK_Result r;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(VSDK_login(&info, &r)) << "code " << r.code;
        return info.loginId;
    }
    // The cloud was asked for one relay, with these fields.
    static void expectOneAccessRequest(uint8_t connectionFlag, uint16_t devicePort, uint64_t hardwareId,
                                       int32_t timeoutMs) {
        std::lock_guard<std::mutex> l(FakeCloud::script().lock);
        // Fatal, since the next line indexes the first element.
        ASSERT_EQ(FakeCloud::script().accessRequests.size(), 1u);
        const CloudAccessRequest &req = FakeCloud::script().accessRequests[0];
        EXPECT_EQ(req.connectionFlag, connectionFlag);
        EXPECT_EQ(req.devicePort, devicePort);
        EXPECT_EQ(req.hardwareId, hardwareId);
        EXPECT_EQ(req.timeoutMs, timeoutMs);
    }
    // Runs fn on a thread and fails (rather than hangs) when it does not finish in time.
    template <class Fn> static void withinSeconds(int seconds, Fn fn, const char *what) {
        // The async policy forces a real thread; a deferred task would never become ready.
        auto task = std::async(std::launch::async, fn);
        if (task.wait_for(testsupport::scaled(std::chrono::seconds(seconds))) != std::future_status::ready) {
            ADD_FAILURE() << what << " did not finish: deadlock";
            // The future's destructor would wait for the stuck task, so returning is no way out.
            // Output is flushed first because abort does not do it.
            std::fflush(nullptr);
            std::abort(); // a hung test is worse than a failed one
        }
        // Rethrows an exception that fn let out.
        task.get();
    }
};

} // namespace vsdk_test
