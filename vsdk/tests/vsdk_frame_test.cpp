/*
 * Checks init, cleanup, version, timeouts and the cloud switch through the public calls. The state
 * under test belongs to the process, so the fixture cleans up and resets the per-family hooks
 * around each of its tests. Several tests swap those hooks for lambdas that record their order and
 * can fail, then compare the return value with the result record, since the two can disagree. The
 * last two tests work without the fixture: one feeds exceptions to the export guard, the other
 * forks a child to see what happens at process exit.
 */
#include "vsdk/api/VSDK.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/result_guard.h"
#include "vsdk/backend/sdk_families.h"

namespace {

using vsdk::SdkFamily;

class Frame : public ::testing::Test {
protected:
    // An earlier test in the same process may have left the layer initialised, which would turn
    // the first VSDK_init here into code 9. When nothing is initialised this cleanup merely
    // returns false, and the result is ignored.
    void SetUp() override {
        VSDK_cleanup(nullptr);
        vsdk::resetSdkFamilyHooks();
    }
    // Cleanup runs while the test's own hooks are still installed. The reset must follow before
    // the fixture dies, because the counting hooks hold a pointer to it and would otherwise write
    // to a destroyed vector.
    void TearDown() override {
        VSDK_cleanup(nullptr);
        vsdk::resetSdkFamilyHooks();
    }
    // Counts every hook call, in order, and lets one family fail.
    void installCountingHooks(SdkFamily failing, bool failInit, bool failCleanup, int32_t subcode) {
        // Each family gets its own pair of lambdas. They copy f, isFailing and the flags, but
        // reach order through the captured this pointer, so all of them append to one list.
        for (int f = 0; f < vsdk::sdkFamilyCount; ++f) {
            const bool isFailing = f == static_cast<int>(failing);
            vsdk::setSdkFamilyHooks(static_cast<SdkFamily>(f),
                                    {[=](VSDK_Result *r) {
                                         // A char plus a std::string gives a string, so family 2
                                         // records "I2" on init and "C2" on cleanup.
                                         order.push_back('I' + std::to_string(f));
                                         if (isFailing && failInit) {
                                             *r = {VSDK_ERR_SDK_INIT, subcode, 0};
                                             return false;
                                         }
                                         return true;
                                     },
                                     [=](VSDK_Result *r) {
                                         order.push_back('C' + std::to_string(f));
                                         if (isFailing && failCleanup) {
                                             *r = {VSDK_ERR_SDK_CLEANUP, subcode, 0};
                                             return false;
                                         }
                                         return true;
                                     }});
        }
    }
    // Grows over the whole test, init and cleanup entries alike; a test that wants the calls of
    // one phase clears it first.
    std::vector<std::string> order;
};

TEST_F(Frame, InitTwiceAnswers9AndTouchesNoLibrary) {
    installCountingHooks(SdkFamily::Zv, false, false, 0);
    // Filled with sevens so that the zeros checked below prove that a successful init rewrites all
    // three fields.
    VSDK_Result r{7, 7, 7};
    EXPECT_TRUE(VSDK_init(&r));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.subcode, 0);
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"I0", "I1", "I2", "I3"}));
    // The refused second init leaves order at four entries, which shows that no hook ran again.
    EXPECT_FALSE(VSDK_init(&r));
    EXPECT_EQ(r.code, 9);
    EXPECT_EQ(order.size(), 4u);
    EXPECT_FALSE(VSDK_init(nullptr));
}

// Cleanup succeeds once per init: a call before the init and a second one after it both get code
// 11.
TEST_F(Frame, CleanupWithoutInitAnswers11) {
    VSDK_Result r;
    EXPECT_FALSE(VSDK_cleanup(&r));
    EXPECT_EQ(r.code, 11);
    ASSERT_TRUE(VSDK_init(nullptr));
    EXPECT_TRUE(VSDK_cleanup(&r));
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(VSDK_cleanup(&r));
    EXPECT_EQ(r.code, 11);
}

// A failing library does not stop the others; the record holds the last (ZV) step.
TEST_F(Frame, LibraryInitFailures) {
    // The failing hook writes code 8 and subcode 1234 in each case, but the steps after it
    // overwrite the record. Only a failure in the last family is still readable; for the other
    // three the caller sees false together with code 0.
    const struct {
        SdkFamily family;
        int32_t code, subcode;
    } cases[] = {
        {SdkFamily::Optrinet, 0, 0},
        {SdkFamily::Morvik, 0, 0},
        {SdkFamily::Zlvuzevi, 0, 0},
        {SdkFamily::Zv, 8, 1234},
    };
    for (const auto &c : cases) {
        // The cleanup at the end of the previous round added four "C" entries, which would spoil
        // the size check.
        order.clear();
        installCountingHooks(c.family, true, false, 1234);
        VSDK_Result r;
        EXPECT_FALSE(VSDK_init(&r)) << int(c.family);
        EXPECT_EQ(r.code, c.code) << int(c.family);
        EXPECT_EQ(r.subcode, c.subcode) << int(c.family);
        EXPECT_EQ(order.size(), 4u);
        // The layer counts as initialised anyway.
        EXPECT_FALSE(VSDK_init(&r));
        EXPECT_EQ(r.code, 9);
        // Cleanup returns true even though the init had reported failure. Without it the next
        // round would get code 9 before its hooks were tried.
        EXPECT_TRUE(VSDK_cleanup(nullptr));
    }
}

// A hook may return false without filling in the record, or throw. Either way the caller gets code
// 8, so a failed last step does not pass as code 0.
TEST_F(Frame, HookWithoutCodeOrThrowingStillReports8) {
    vsdk::setSdkFamilyHooks(SdkFamily::Zv, {[](VSDK_Result *) { return false; }, {}});
    VSDK_Result r;
    EXPECT_FALSE(VSDK_init(&r));
    EXPECT_EQ(r.code, 8);
    // Takes the layer back to uninitialised; otherwise the second half would see 9 instead of 8.
    VSDK_cleanup(nullptr);
    vsdk::setSdkFamilyHooks(SdkFamily::Zv,
                            {[](VSDK_Result *) -> bool { throw std::runtime_error("boom"); }, {}});
    EXPECT_FALSE(VSDK_init(&r));
    EXPECT_EQ(r.code, 8);
}

// Cleanup follows the same rule as init: all four hooks run in family order, the return value
// covers them all, and the record shows the last step.
TEST_F(Frame, LibraryCleanupFailures) {
    installCountingHooks(SdkFamily::Morvik, false, true, 55);
    ASSERT_TRUE(VSDK_init(nullptr));
    order.clear();
    vsdk_test::LogCapture log;
    VSDK_Result r;
    EXPECT_FALSE(VSDK_cleanup(&r));
    EXPECT_EQ(r.code, 0); // the record ends with the ZV step, which succeeded
    EXPECT_EQ(order, (std::vector<std::string>{"C0", "C1", "C2", "C3"}));
    // The number in the trace is the overall result, so it is 0 here although r.code is 0 as well.
    EXPECT_EQ(log.trace(), "\nCleanup sdk res 0\n");
    EXPECT_FALSE(VSDK_cleanup(&r)); // not initialised any more
    EXPECT_EQ(r.code, 11);

    // The failed cleanup still ended the initialised state, so a new init is possible. This time
    // the last family fails, and its code 10 and subcode reach the caller.
    installCountingHooks(SdkFamily::Zv, false, true, 56);
    ASSERT_TRUE(VSDK_init(nullptr));
    EXPECT_FALSE(VSDK_cleanup(&r));
    EXPECT_EQ(r.code, 10);
    EXPECT_EQ(r.subcode, 56);
}

TEST_F(Frame, CleanupTrace) {
    ASSERT_TRUE(VSDK_init(nullptr));
    vsdk_test::LogCapture log;
    EXPECT_TRUE(VSDK_cleanup(nullptr));
    EXPECT_EQ(log.trace(), "\nCleanup sdk res 1\n");
}

TEST_F(Frame, Version) {
    EXPECT_EQ(VSDK_getVersion(), "VSDK 0.0.1");
    ASSERT_TRUE(VSDK_init(nullptr));
    EXPECT_EQ(VSDK_getVersion(), "VSDK 0.0.1");
}

TEST_F(Frame, TimeoutsByPublicIndex) {
    // Listed by public index, 0 to 6. These are the values expected both after init and again
    // after cleanup.
    const int defaults[] = {10000, 10000, 30000, 100, 3000, 3000, 3000};
    // Public indexes skip some internal slots: index 1 is slot 2 and index 3 is slot 5, while
    // slots 1 and 4 cannot be reached by index.
    const int slotOf[] = {0, 2, 3, 5, 6, 7, 8}; // not "slots": a Qt macro in a batch beside it
    ASSERT_TRUE(VSDK_init(nullptr));
    for (int i = 0; i < 7; ++i) {
        int ms = -1;
        VSDK_Result r{1, 1, 1};
        EXPECT_TRUE(VSDK_getTimeout(i, &ms, &r));
        EXPECT_EQ(ms, defaults[i]);
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(VSDK_setTimeout(i, 1000 + i, &r));
        // Looks past the public getter into the shared array. Index 2, for example, must have put
        // 1002 into slot 3.
        EXPECT_EQ(SdkIntegrator::timeouts()[static_cast<size_t>(slotOf[i])].load(), 1000 + i);
    }
    EXPECT_TRUE(VSDK_setTimeout(0, -5, nullptr));         // any value is accepted
    EXPECT_EQ(SdkIntegrator::timeouts()[1].load(), 5000); // slot 1 has no public index
    EXPECT_TRUE(VSDK_cleanup(nullptr));
    // Cleanup put the defaults back, and the getter answers without a new init.
    for (int i = 0; i < 7; ++i) {
        int ms = -1;
        EXPECT_TRUE(VSDK_getTimeout(i, &ms, nullptr));
        EXPECT_EQ(ms, defaults[i]) << i;
    }
    // Covers the slots that have no public index too.
    for (int s = 0; s < SdkIntegrator::timeoutSlotCount; ++s)
        EXPECT_EQ(SdkIntegrator::timeouts()[static_cast<size_t>(s)].load(), SdkIntegrator::timeoutDefault(s));
}

TEST_F(Frame, TimeoutArgumentErrors) {
    // 7 is the first index past the valid range of 0 to 6.
    for (int index : {7, -1, 100}) {
        VSDK_Result r;
        int ms = 77;
        EXPECT_FALSE(VSDK_setTimeout(index, 1, &r));
        EXPECT_EQ(r.code, 5);
        // Cleared so that the next 5 must come from the getter and not from the setter above.
        r = {};
        EXPECT_FALSE(VSDK_getTimeout(index, &ms, &r));
        EXPECT_EQ(r.code, 5);
        // On a bad index the output variable keeps its old value.
        EXPECT_EQ(ms, 77);
        EXPECT_FALSE(VSDK_getTimeout(index, &ms, nullptr));
    }
    VSDK_Result r;
    EXPECT_FALSE(VSDK_getTimeout(0, nullptr, &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_FALSE(VSDK_getTimeout(0, nullptr, nullptr));
}

TEST_F(Frame, CloudSwitch) {
    SdkIntegrator::instance().setCloudAccessCode("s3cret");
    // Near misses follow: another word, the code short of its last character, and the code with
    // one character added. Only an exact match opens the switch.
    EXPECT_FALSE(VSDK_InitCloud("wrong"));
    EXPECT_FALSE(SdkIntegrator::instance().cloudEnabled());
    EXPECT_FALSE(VSDK_InitCloud("s3cre"));
    EXPECT_FALSE(VSDK_InitCloud("s3cret!"));
    EXPECT_TRUE(VSDK_InitCloud("s3cret"));
    EXPECT_TRUE(SdkIntegrator::instance().cloudEnabled());
    // A null code closes a switch that was open.
    EXPECT_FALSE(VSDK_InitCloud(nullptr));
    EXPECT_FALSE(SdkIntegrator::instance().cloudEnabled());
    SdkIntegrator::instance().setCloudAccessCode("");
    EXPECT_FALSE(VSDK_InitCloud("")); // an empty setting never opens the switch
    // The access code sits in the shared integrator, so it is set back for later tests, and the
    // null call at the end leaves the switch off.
    SdkIntegrator::instance().setCloudAccessCode(VELMORAN_TEST_DEFAULT_ACCESS_CODE);
    EXPECT_TRUE(VSDK_InitCloud(VELMORAN_TEST_DEFAULT_ACCESS_CODE));
    VSDK_InitCloud(nullptr);
}

TEST_F(Frame, CloudClientLivesBetweenInitAndCleanup) {
    EXPECT_EQ(SdkIntegrator::instance().cloud(), nullptr);
    ASSERT_TRUE(VSDK_init(nullptr));
    EXPECT_NE(SdkIntegrator::instance().cloud(), nullptr);
    // This init is refused with code 9, yet a client must still be present afterwards.
    VSDK_init(nullptr); // a repeated init replaces the client
    EXPECT_NE(SdkIntegrator::instance().cloud(), nullptr);
    VSDK_cleanup(nullptr);
    EXPECT_EQ(SdkIntegrator::instance().cloud(), nullptr);
}

TEST(ExportCall, ExceptionsBecomeCode5) {
    // Starts with a nonzero subcode and flag to show that the guard resets them along with setting
    // the code.
    VSDK_Result r{0, 9, 1};
    EXPECT_FALSE(vsdk::exportCall(&r, false,
                                  []() -> bool { throw std::out_of_range("stoll argument out of range"); }));
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.subcode, 0);
    EXPECT_EQ(r.flag, 0);
    // Throws an int, which is no std::exception, with no record to fill; the fallback value must
    // still come back.
    EXPECT_EQ(vsdk::exportCall<std::string>(nullptr, "x", []() -> std::string { throw 42; }), "x");
    EXPECT_TRUE(vsdk::exportCall(&r, false, [] { return true; }));
}

// The integrator is cleaned up at process exit: run it in a child process.
TEST(FrameLifetime, CleanupRunsAtExit) {
    int out[2], err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        // The result is not checked here; the trace line read by the parent shows that the cleanup
        // at exit found an initialised layer.
        VSDK_init(nullptr);
        // std::exit runs static destructors and exit handlers, the very thing under test; _exit
        // would skip them.
        std::exit(0);
    }
    ::close(out[1]);
    ::close(err[1]);
    // Reads until end of file, which comes only once all write ends are closed. That is why the
    // parent closes its own copies first; otherwise read would block forever.
    auto drain = [](int fd) {
        std::string s;
        char buf[512];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            s.append(buf, static_cast<size_t>(n));
        ::close(fd);
        return s;
    };
    const std::string stdoutText = drain(out[0]);
    const std::string stderrText = drain(err[0]);
    // The child is reaped after both pipes are drained. Waiting first could hang if the child
    // filled a pipe that nobody was reading.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // True only for a normal exit, so a crash in the exit-time cleanup shows up here.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(stdoutText.find("\nCleanup sdk res 1\n"), std::string::npos) << stdoutText;
    EXPECT_NE(stderrText.find("#VSDK# VSDK instance destroyed\n"), std::string::npos) << stderrText;
}

} // namespace
