#pragma once
// The calls a client makes from inside a callback of a play, an export or a
// session: the stop of what called it, the session's logout and the layer's
// clean-up. Each must return (bounded by the test), either done or refused with
// its code and a log line; a refused logout leaves the session in place.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <ostream>
#include <string>

#include "media_test_support.h"
#include "test_support.h"
#include "test_time.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "wait_until.h"

namespace reentry {

enum class Kind { liveFrame, archiveFrame, exportProgress, alarm, disconnect };

inline const char *kindName(Kind kind) {
    switch (kind) {
    case Kind::liveFrame:
        return "live frame";
    case Kind::archiveFrame:
        return "archive frame";
    case Kind::exportProgress:
        return "export progress";
    case Kind::alarm:
        return "alarm";
    case Kind::disconnect:
        return "disconnect";
    }
    return "";
}

inline void PrintTo(Kind kind, std::ostream *os) {
    *os << kindName(kind);
}

struct Outcome {
    bool ok = true;
    VSDK_Result result{};
};

struct Probe {
    Kind kind = Kind::liveFrame;
    std::atomic<VSDK_LoginId> loginId{0};
    std::atomic<uint64_t> handle{0}; // the play or export; set before its callbacks matter
    std::atomic<bool> armed{false};
    std::atomic<bool> done{false};
    Outcome stop, logout, cleanup;

    // Runs the calls once, on the first callback after arming.
    void fire() {
        if (!armed.exchange(false))
            return;
        const uint64_t h = handle.load();
        const VSDK_LoginId id = loginId.load();
        switch (kind) {
        case Kind::liveFrame:
            stop.ok = VSDK_liveVideoStop(id, h, &stop.result);
            break;
        case Kind::archiveFrame:
            stop.ok = VSDK_archiveVideoStop(id, h, &stop.result);
            break;
        case Kind::exportProgress:
            stop.ok = VSDK_archiveVideoStopExport(id, h, &stop.result);
            break;
        default:
            break;
        }
        logout.ok = VSDK_logout(id, &logout.result);
        cleanup.ok = VSDK_cleanup(&cleanup.result);
        done = true;
    }

    static void frame(uint64_t, const VSDK_FrameInfo *, void *user) { static_cast<Probe *>(user)->fire(); }
    static void progress(VSDK_ArchiveExportStage, uint8_t, VSDK_Result *, long, long);
    // A session's own events name it; one that came before the login was filed names none.
    static void alarmCallback(VSDK_LoginId id, int, int, std::string, void *user) {
        static_cast<Probe *>(user)->fireFor(id, Kind::alarm);
    }
    static void disconnectCallback(VSDK_LoginId id, void *user) {
        static_cast<Probe *>(user)->fireFor(id, Kind::disconnect);
    }
    void fireFor(VSDK_LoginId id, Kind of) {
        if (id == 0 || kind != of)
            return;
        loginId = id;
        fire();
    }

    // The export stage that fires (0 downloading, 1 converting).
    int stage = 0;
    static Probe *&exportProbe() {
        static Probe *p = nullptr;
        return p;
    }
};

inline void Probe::progress(VSDK_ArchiveExportStage stage, uint8_t, VSDK_Result *, long, long) {
    Probe *p = exportProbe();
    if (p && static_cast<int>(stage) == p->stage && p->handle.load() != 0)
        p->fire();
}

// Waits (bounded) for the probe to have fired and judges what it got. The process
// is ended when the calls do not return: a hung test is worse than a failed one.
inline void judge(Probe &probe, vsdk_test::LogCapture &log, int stopRefusal, int seconds = 15) {
    SCOPED_TRACE(kindName(probe.kind));
    if (!testsupport::wait_until([&] { return probe.done.load(); }, std::chrono::seconds(seconds))) {
        ADD_FAILURE() << "the calls from inside the " << kindName(probe.kind) << " callback did not return";
        std::fflush(nullptr);
        std::abort();
    }
    if (probe.kind == Kind::liveFrame || probe.kind == Kind::archiveFrame ||
        probe.kind == Kind::exportProgress) {
        if (!probe.stop.ok) {
            EXPECT_EQ(probe.stop.result.code, stopRefusal);
        }
    }
    if (!probe.logout.ok) {
        EXPECT_EQ(probe.logout.result.code, VSDK_ERR_LOGOUT);
        EXPECT_TRUE(SdkIntegrator::instance().hasSession(probe.loginId))
            << "a refused logout lost the session";
    } else {
        EXPECT_FALSE(SdkIntegrator::instance().hasSession(probe.loginId));
    }
    if (!probe.cleanup.ok) {
        EXPECT_EQ(probe.cleanup.result.code, VSDK_ERR_SDK_CLEANUP);
    }
    if (!probe.stop.ok || !probe.logout.ok || !probe.cleanup.ok) {
        EXPECT_TRUE(log.contains("refused inside")) << "a refusal without its log line";
    }
}

} // namespace reentry
