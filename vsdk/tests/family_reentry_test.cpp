// Stops, logouts and clean-ups called from inside every kind of callback of the
// Morvik and zlvuzevi backends, through the exports, against their fake devices:
// each returns, done or refused with its code, and no session is lost.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "morvik_fixture.h"
#include "reentry_probe.h"
#include "zlvuzevi_fixture.h"

namespace {

using namespace std::chrono_literals;
using reentry::Kind;
using reentry::Probe;

// One case of the parameterised tests: which callback the probe acts in, and the arguments that
// make the fake device cause it.
struct Row {
    Kind kind;
    int stage; // of an export: the stage whose report fires
    std::vector<std::string> args;
};

// What a row starts once the device runs; the probe fires from its callbacks.
template <class Fixture> void startFor(Fixture &f, Probe &probe, const Row &row) {
    // Kind and stage are set before anything is registered or started, since callbacks may arrive
    // as soon as it is.
    probe.kind = row.kind;
    probe.stage = row.stage;
    VSDK_Result r{};
    // Alarm and disconnect callbacks are registered before the login, so an event sent right after
    // it isn't missed.
    if (row.kind == Kind::alarm) {
        ASSERT_TRUE(VSDK_registerAlarmCallback(&Probe::alarmCallback, &probe, &r));
    }
    if (row.kind == Kind::disconnect) {
        ASSERT_TRUE(VSDK_registerDisconnectCallback(&Probe::disconnectCallback, &probe, &r));
    }
    if (row.kind == Kind::alarm || row.kind == Kind::disconnect)
        probe.armed = true; // the session's events come after the login was filed
    const VSDK_LoginId id = f.login();
    ASSERT_NE(id, 0u);
    probe.loginId = id;
    switch (row.kind) {
    case Kind::liveFrame: {
        VSDK_LivePlayInfo play;
        play.channel = 1;
        play.callback = &Probe::frame;
        play.userData = &probe;
        ASSERT_TRUE(VSDK_liveVideoPlay(id, &play, &r)) << r.code;
        // The handle is stored before the probe is armed, so an armed probe has a handle to stop.
        // Frames that arrive earlier find it unarmed.
        probe.handle = play.playHandle;
        probe.armed = true;
        break;
    }
    case Kind::archiveFrame: {
        VSDK_ArchivePlayInfo play;
        play.channel = 1;
        play.callback = &Probe::frame;
        play.userData = &probe;
        play.start = VSDK_DateTime{2024, 5, 6, 0, 1, 0, 0};
        play.end = VSDK_DateTime{2024, 5, 6, 0, 2, 0, 0};
        ASSERT_TRUE(VSDK_archiveVideoPlay(id, &play, &r)) << r.code;
        probe.handle = play.playHandle;
        probe.armed = true;
        break;
    }
    case Kind::exportProgress: {
        // The export callback carries no user pointer, so it finds the probe through this static
        // one, which must be set before the export starts.
        Probe::exportProbe() = &probe;
        probe.armed = true; // reports before the handle is known are passed over
        VSDK_ExportInfo info;
        info.channel = 1;
        info.start = VSDK_DateTime{2024, 5, 6, 0, 1, 0, 0};
        info.end = VSDK_DateTime{2024, 5, 6, 0, 1, 1, 0};
        info.directory = f.dir.path.string();
        info.format = 3;
        info.callback = &Probe::progress;
        ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, &r)) << r.code;
        probe.handle = info.exportHandle;
        break;
    }
    // Alarms and disconnects need no further call: the device sends them by itself, as its
    // arguments tell it to.
    default:
        break;
    }
}

// After the probe: a refused logout left the session, and a plain logout ends it.
template <class Fixture> void finish(Fixture &, Probe &probe) {
    const VSDK_LoginId id = probe.loginId.load();
    // The probe's own logout or clean-up may already have ended the session, and then only the
    // unregistering is left.
    if (SdkIntegrator::instance().hasSession(id)) {
        VSDK_Result r{};
        EXPECT_TRUE(VSDK_logout(id, &r)) << r.code;
    }
    // Both callbacks are unregistered whatever the row's kind, with the same function and user
    // pointer as at registration. The probe is a local of the test, so no pointer to it may
    // remain.
    VSDK_unregisterAlarmCallback(&Probe::alarmCallback, &probe, nullptr);
    VSDK_unregisterDisconnectCallback(&Probe::disconnectCallback, &probe, nullptr);
    Probe::exportProbe() = nullptr;
}

// The code expected when a stop is refused inside this kind of callback. Alarm and disconnect rows
// have no stream of their own and share the export code.
int stopRefusal(Kind kind) {
    switch (kind) {
    case Kind::liveFrame:
        return VSDK_ERR_LIVE_CLOSE;
    case Kind::archiveFrame:
        return VSDK_ERR_ARCHIVE_STOP;
    default:
        return VSDK_ERR_EXPORT;
    }
}

// The using lines make dir and login public here, because startFor is a free function outside the
// class.
class MorvikReentry : public morviktest::MorvikDevice, public ::testing::WithParamInterface<int> {
public:
    using MorvikDevice::dir;
    using MorvikDevice::login;
};

// Derives from the device fixture to reach its clip. rows is static, so the table can be built
// without a second device.
class MorvikRows : public morviktest::MorvikDevice {
public:
    static std::vector<Row> rows() {
        const std::string clip = MorvikDevice::clip();
        // The test parameter is a position in this list, so the order decides which case a test
        // number names.
        return {{Kind::liveFrame, 0, {"--clip", clip, "--rate", "0"}},
                {Kind::archiveFrame, 0, {"--clip", clip, "--frames", "2000"}},
                {Kind::exportProgress, 0, {"--clip", clip, "--frames", "2000"}},
                {Kind::alarm, 0, {"--messages", "1:0,1:1,1:2,1:3"}},
                {Kind::disconnect, 0, {"--disconnect-ms", "100"}}};
    }
};

TEST_P(MorvikReentry, CallsFromInsideACallbackReturn) {
    const Row row = MorvikRows::rows()[static_cast<size_t>(GetParam())];
    start(row.args);
    // Capturing starts before the probe can fire, so judge sees what is logged during the calls
    // made from inside the callback.
    vsdk_test::LogCapture log;
    Probe probe;
    startFor(*this, probe, row);
    reentry::judge(probe, log, stopRefusal(row.kind));
    finish(*this, probe);
}

// Range leaves out its end: 0 to 4 for the five rows. A row added to the table runs only once this
// bound is raised.
INSTANTIATE_TEST_SUITE_P(Kinds, MorvikReentry, ::testing::Range(0, 5));

class ZlvuzeviReentry : public zlvuzevitest::ZlvuzeviDevice, public ::testing::WithParamInterface<int> {
public:
    using ZlvuzeviDevice::dir;
    using ZlvuzeviDevice::login;
};

class ZlvuzeviRows : public zlvuzevitest::ZlvuzeviDevice {
public:
    static std::vector<Row> rows() {
        const std::string clip = ZlvuzeviDevice::clip();
        const std::string ts = ZlvuzeviDevice::tsClip();
        // Exports have two rows: stage 0 is tried with a download told to stall, stage 1 with one
        // that is not.
        return {{Kind::liveFrame, 0, {"--clip", clip, "--rate", "0"}},
                {Kind::archiveFrame, 0, {"--clip", clip, "--rate", "25"}},
                {Kind::exportProgress, 0, {"--download-file", ts, "--download-stall"}},
                {Kind::exportProgress, 1, {"--download-file", ts}},
                {Kind::alarm, 0, {"--messages", "1:2,1:3,1:4,1:5"}},
                {Kind::disconnect, 0, {"--disconnect-ms", "100"}}};
    }
};

// Follows the same steps as the Morvik test; the device must run before startFor logs in, and
// finish comes last because judge still needs the probe registered.
TEST_P(ZlvuzeviReentry, CallsFromInsideACallbackReturn) {
    const Row row = ZlvuzeviRows::rows()[static_cast<size_t>(GetParam())];
    start(row.args);
    vsdk_test::LogCapture log;
    Probe probe;
    startFor(*this, probe, row);
    reentry::judge(probe, log, stopRefusal(row.kind));
    finish(*this, probe);
}

// Positions 0 to 5 for six rows, one more than Morvik because of the second export stage.
INSTANTIATE_TEST_SUITE_P(Kinds, ZlvuzeviReentry, ::testing::Range(0, 6));

} // namespace
