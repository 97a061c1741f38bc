#pragma once
// The fixture of the Morvik backend tests: the Python fake recorder behind the
// stand-in library, its control file (journal, failure injection) and its request log.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fake_process.h"
#include "media_test_support.h"
#include "test_support.h"
#include "vsdk/api/VSDK.h"

namespace morviktest {

using mediatest::TempDir;

// The fake recorder beside the stand-in library.
inline std::string fakeDevice() {
    const std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../../platform/morvik/tests/morvik_fake_device.py";
}

class MorvikDevice : public ::testing::Test {
protected:
    void SetUp() override {
        VSDK_Result r{};
        ASSERT_TRUE(VSDK_init(&r)) << r.code;
        control = dir / "control";
        journal = dir / "journal";
        log = dir / "device.log";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the variable names it.
        std::ofstream(control) << "journal " << journal << "\n";
        env = std::make_unique<vsdk_test::ScopedEnv>("VELMORAN_MORVIK_CONTROL", control.c_str());
    }
    void TearDown() override {
        VSDK_Result r{};
        VSDK_cleanup(&r);
        device.reset();
    }
    void start(std::vector<std::string> args) {
        // args is a copy, so the caller's list stays as it was.
        args.insert(args.end(), {"--log", log});
        device = std::make_unique<testsupport::ListeningFake>(fakeDevice(), args);
        ASSERT_TRUE(device->ok());
    }
    VSDK_LoginInfo loginInfo(const std::string &user = "admin", const std::string &password = "secret") {
        VSDK_LoginInfo info;
        info.sdkType = VSDK_SDK_MORVIK;
        info.connectStr = "127.0.0.1:" + std::to_string(device->port());
        info.userName = user;
        info.password = password;
        return info;
    }
    VSDK_LoginId login(const std::string &user = "admin", const std::string &password = "secret") {
        VSDK_LoginInfo info = loginInfo(user, password);
        VSDK_Result r{};
        // A fatal assertion cannot be used in a function that returns a value, so a failed login
        // is recorded and the test goes on with whatever id is in info.
        EXPECT_TRUE(VSDK_login(&info, &r)) << r.code << " " << r.subcode;
        return info.loginId;
    }
    static std::string clip() {
        static TempDir *clips = new TempDir; // one clip for the whole program
        const std::string path = (*clips) / "clip.h264";
        // Only the first call makes the clip: 25 frames, one second, with key frames at most 10
        // frames apart and no B-frames, so frames are stored in display order.
        if (!std::ifstream(path).good())
            mediatest::makeMedia({"-f",
                                  "lavfi",
                                  "-i",
                                  "testsrc=size=1920x1080:rate=25",
                                  "-frames:v",
                                  "25",
                                  "-pix_fmt",
                                  "yuv420p",
                                  "-g",
                                  "10",
                                  "-c:v",
                                  "libx264",
                                  "-preset",
                                  "ultrafast",
                                  "-bf",
                                  "0",
                                  "-x264-params",
                                  "aud=1",
                                  "-f",
                                  "h264",
                                  path});
        return path;
    }
    // Reads the journal as it stands at this moment; a file not yet written gives an empty string.
    std::string journalText() {
        std::ifstream in(journal);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempDir dir;
    std::string control, journal, log;
    std::unique_ptr<vsdk_test::ScopedEnv> env;
    std::unique_ptr<testsupport::ListeningFake> device;
};

} // namespace morviktest
