#pragma once
// A suite against the Python fake ZV device streaming a clip: the libraries initialised
// once with the build's stand-in decoders, the device's clip (H.264 of 25 pictures without
// B frames, with access unit delimiters for the fake to cut at) and its thumbnail picture
// made by ffmpeg in a folder of the suite's own.
#include "ZVSDKWrapper.h"
#include "playback_watch.h"
#include "wrapper_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace wrapper_test {

class clip_suite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        use_standin_decoders();
        ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK);
        dir_ = temp_dir("clip");
        clip_ = dir_ + "/clip.h264";
        png_ = dir_ + "/thumb.png";
        for (const std::string &what :
             {"testsrc=size=320x240:rate=25 -frames:v 25 -c:v libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt "
              "yuv420p -x264-params aud=1 -f h264 '" +
                  clip_ + "'",
              "testsrc=size=64x48 -frames:v 1 '" + png_ + "'"}) {
            int status = -1;
            zvtest::run("ffmpeg -v error -y -f lavfi -i " + what, &status);
            ASSERT_EQ(status, 0) << what;
        }
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK);
        zvwrapper::calls().ZVPlayInitPlayLib = ::ZVPlayInitPlayLib;
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    static inline std::string dir_, clip_, png_;
};

} // namespace wrapper_test
