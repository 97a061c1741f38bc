// Two-way talk through the exports against the fake device: A-law audio made by
// ffmpeg goes both ways byte-equal; one talk per device; refusals, silence and a
// start that cannot be asked for end the talk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "OptrinetAPI.h"
#include "core/session/dvr_device.h"
#include "core/session/sync_records.h"
#include "core/util/settings.h"
#include "logged_in_test.h"
#include "py_peer.h"
#include "wait_until.h"

namespace {

using namespace optrinettest;

// The lock guards audio and fieldsOk, because the test polls them while callbacks may still be
// appending. talk is filled in before the device is told to push audio, so OnHeard compares
// against a settled handle.
struct Heard {
    std::mutex lock;
    std::string audio;
    bool fieldsOk = true;
    int64_t talk = 0;
};

// Appends each block in arrival order, so audio ends up as one run whatever the block sizes were.
// fieldsOk only ever turns false, so a single block with a wrong kind or handle is still seen at
// the end.
int32_t OnHeard(OptrinetHandle talk, char *data, int32_t length, int32_t kind, void *user) {
    auto *h = static_cast<Heard *>(user);
    std::lock_guard<std::mutex> l(h->lock);
    h->audio.append(data, size_t(length));
    if (kind != 1 || talk != h->talk)
        h->fieldsOk = false;
    return 0;
}

class TalkTest : public LoggedInTest {
protected:
    // The start that gets no answer has to run out its whole wait, so 300 ms keeps that case
    // short.
    void ShortenWaits() override {
        OptrinetSettings().talkStartWaitMs = 300;
        OptrinetSettings().talkStopWaitMs = 300;
    }
    // The fifth field of the device's reply to "last <id>" is the message text in hex.
    std::string LastText(int id) { return Unhex(device.Ok("last " + std::to_string(id)).at(4)); }
};

TEST_F(TalkTest, ALawAudioGoesBothWaysByteEqual) {
    // The process id keeps test programs running at the same time from writing the same file.
    const std::string path = "/tmp/optrinet_talk_" + std::to_string(getpid()) + ".al";
    // Half a second at 8000 samples a second, with one byte per A-law sample, gives the 4000 bytes
    // asserted below.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.5 "
                           "-c:a pcm_alaw -f alaw '" +
                           path + "'")
                              .c_str()),
              0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string audio = s.str();
    std::remove(path.c_str());
    ASSERT_EQ(audio.size(), 4000u);

    // The 64 must come back as BitRate in the start text. It differs from the 128 that the stop
    // carries, so the check proves that the set format was used.
    const int32_t format[4] = {64, 8000, 8, 14};
    ASSERT_EQ(Optrinet_SetTalkMode(handle, format), 1);
    Heard heard;
    const OptrinetHandle talk = Optrinet_StartVoiceCom_MR(handle, OnHeard, &heard);
    ASSERT_GT(talk, 0) << Optrinet_GetLastError();
    heard.talk = talk;
    // Counted without polling: the message must already have reached the device when the start
    // returns.
    EXPECT_EQ(Count(1434), 1);
    const std::string start = LastText(1430);
    EXPECT_NE(start.find("\"Start\""), std::string::npos) << start;
    EXPECT_NE(start.find("\"BitRate\" : 64"), std::string::npos) << "the set format: " << start;
    // The refused second start must leave the first talk working, since everything below still
    // uses its handle.
    EXPECT_EQ(Optrinet_StartVoiceCom_MR(handle, OnHeard, &heard), 0) << "one talk per device";

    // 4000 bytes in blocks of 320 make 12 full sends and a last one of 160, hence the 13 messages
    // expected below.
    for (size_t at = 0; at < audio.size(); at += 320)
        ASSERT_EQ(Optrinet_VoiceComSendData(talk, audio.data() + at,
                                            int32_t(std::min<size_t>(320, audio.size() - at))),
                  1);
    // An empty block is refused with 0, and the talk stays usable.
    EXPECT_EQ(Optrinet_VoiceComSendData(talk, audio.data(), 0), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -1) << "the export records the manager's -1";
    EXPECT_TRUE(CountReaches(1432, 13));
    // The result of this wait is not checked, because the size and content checks below report a
    // shortfall more clearly.
    testsupport::wait_until([&] { return Unhex(device.Ok("audio").at(0)).size() >= audio.size(); },
                            std::chrono::seconds(1));
    const std::string said = Unhex(device.Ok("audio").at(0));
    EXPECT_EQ(said.size(), audio.size());
    EXPECT_TRUE(said == audio) << "the device hears what was sent";

    // Eight pushes of 500 bytes.
    for (size_t at = 0; at < audio.size(); at += 500)
        device.Ok("push 1434 1433 0 0 0 " + Hex(audio.substr(at, 500)));
    // Waits up to 200 times 10 ms, about two seconds. The lock is dropped before each sleep so
    // that OnHeard can append.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> l(heard.lock);
            if (heard.audio.size() >= audio.size())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard<std::mutex> l(heard.lock);
        EXPECT_TRUE(heard.audio == audio) << "the caller hears what the device sent";
        EXPECT_TRUE(heard.fieldsOk);
    }

    EXPECT_EQ(Optrinet_StopVoiceCom(talk), 1);
    // Start and stop both travel as message 1430, so the stop is the second one.
    ASSERT_TRUE(CountReaches(1430, 2));
    const std::string stop = LastText(1430);
    EXPECT_NE(stop.find("\"Stop\""), std::string::npos) << stop;
    EXPECT_NE(stop.find("\"BitRate\" : 128"), std::string::npos)
        << "a stop carries the default format: " << stop;
    // A stopped handle is refused by both a second stop and a send.
    EXPECT_EQ(Optrinet_StopVoiceCom(talk), 0);
    EXPECT_EQ(Optrinet_VoiceComSendData(talk, audio.data(), 10), 0);
}

TEST_F(TalkTest, RefusedSilentOrUnaskedStartsEndTheTalk) {
    Heard heard;
    device.Ok("talkret 103");
    EXPECT_EQ(Optrinet_StartVoiceCom_MR(handle, OnHeard, &heard), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10000);
    // The refused start counts twice: the start itself and the stop that follows it.
    ASSERT_TRUE(CountReaches(1430, 2)) << "ended with a stop";
    device.Ok("talkret never");
    // With no answer from the device the start gives up after the shortened wait, and its error
    // differs from that of a refusal.
    EXPECT_EQ(Optrinet_StartVoiceCom_MR(handle, OnHeard, &heard), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10005);
    ASSERT_TRUE(CountReaches(1430, 4));
    // Back to an accepting answer, so the next failure can only come from the occupied slot and
    // the last start can succeed.
    device.Ok("talkret 100");

    // Another control exchange holds the session's control slot: the start cannot be
    // asked for, so there is no talk.
    OptrinetSettings().controlSlotWaitMs = 100;
    // The exported handle is the session object's address, which lets the test open a channel on
    // it directly.
    auto *session = reinterpret_cast<CDvrDevice *>(handle);
    ControlOpenInfo other;
    other.kind = 4;
    other.value1 = 1;
    CDvrChannel *held = session->OpenChannel(kChannelControl, &other, 16);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(Optrinet_StartVoiceCom_MR(handle, OnHeard, &heard), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -11200);
    // Closing frees the control slot for the next start. The reference is given back last, as the
    // channel must not be touched after that.
    held->Close();
    held->channel_DecRef();

    const OptrinetHandle talk = Optrinet_StartVoiceCom_MR(handle, OnHeard, &heard);
    EXPECT_GT(talk, 0) << "every failed start left no talk behind";
    // Taken as a baseline, so the logout check does not depend on how many 1430 messages the
    // failed starts sent.
    const int stops = Count(1430);
    EXPECT_EQ(Optrinet_Logout(handle), 1);
    handle = 0;
    EXPECT_TRUE(CountReaches(1430, stops + 1)) << "the logout ends the talk with a stop";
}

} // namespace
