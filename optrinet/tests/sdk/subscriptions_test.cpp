// Alarms and the event subscriptions through the exports against the fake device:
// alarms reach the message callback on the event thread, face pictures (JPEG made by
// ffmpeg) arrive whole from their pieces, compare results carry both pictures
// decoded byte-equal from python3's base64, monitor records and plate bodies reach
// their callbacks; shared starts, refusals, silence and logout end what they should.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OptrinetAPI.h"
#include "api/library.h"
#include "core/util/settings.h"
#include "made_locale.h"
#include "mappings/face_records.h"
#include "py_peer.h"
#include "stops_under_logout.h"
#include "streams/playback.h"
#include "test_time.h"
#include "wait_until.h"

namespace {

using namespace optrinettest;

// The process id in the name keeps test processes that run side by side from overwriting each
// other's files.
std::string TempPath(const std::string &name) {
    return "/tmp/optrinet_subs_" + std::to_string(getpid()) + "_" + name;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, the
// same as an empty file, so a caller that needs content has to check the size or path itself.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// SHA256 writes 32 raw bytes; the text form lets them be compared with the digests the fake device
// reports, so a large picture is checked without sending it back.
std::string Sha256Hex(const std::string &bytes) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), d);
    return Hex(std::string(reinterpret_cast<char *>(d), sizeof d));
}

// A JPEG of ffmpeg's test picture.
std::string MakeJpeg(const std::string &name, int width, int height) {
    // The path is returned only when ffmpeg exits with 0; an empty string means that no picture
    // was made, and callers assert on that before they read the file.
    const std::string path = TempPath(name);
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
                            std::to_string(height) + " -frames:v 1 '" + path + "'";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

// Collects what the callbacks deliver on the library's threads. The lock guards all the vectors.
// Count takes it itself, and the mutex is not recursive, so Count and WaitFor must not be called
// by a thread that already holds it.
struct Sink {
    std::mutex lock;
    std::vector<std::string> data;
    std::vector<std::string> records;
    std::vector<std::string> heads;
    std::vector<std::string> extensions;
    std::vector<int64_t> handles;
    std::vector<std::thread::id> threads;
    size_t Count() {
        std::lock_guard<std::mutex> l(lock);
        return data.size();
    }
    // True as soon as n entries are there, even if more follow. A test for an exact number
    // therefore waits a little longer and then compares the size under the lock.
    bool WaitFor(size_t n, int ms = 3000) {
        return testsupport::wait_until([&] { return Count() >= n; }, std::chrono::milliseconds(ms));
    }
};

// The bytes are copied, so the checks do not depend on how long the library's buffer lives. A null
// pointer is stored as an empty string; where the two must be told apart, the other callbacks
// store "<null>".
int32_t OnData(int64_t handle, char *data, int32_t length, void *user) {
    auto *s = static_cast<Sink *>(user);
    std::lock_guard<std::mutex> l(s->lock);
    s->data.emplace_back(data ? std::string(data, size_t(length)) : std::string());
    s->handles.push_back(handle);
    s->threads.push_back(std::this_thread::get_id());
    return 0;
}

// Reads 256 bytes of head and 3072 of extension whatever the picture, so the library must pass
// buffers of those full sizes even when the device sent no extension.
int32_t OnFaceImage(int64_t handle, char *image, int32_t length, char *head, char *extension, void *user) {
    auto *s = static_cast<Sink *>(user);
    std::lock_guard<std::mutex> l(s->lock);
    s->data.emplace_back(image ? std::string(image, size_t(length)) : std::string("<null>"));
    s->heads.emplace_back(head, 256);
    // The explicit length keeps zero bytes; without it the text would end at the first one and the
    // pattern check could not work.
    s->extensions.emplace_back(extension, 3072);
    s->handles.push_back(handle);
    return 0;
}

// Here the handle is that of the login, not of a subscription, which is why the alarm test
// compares it with the fixture's handle.
int32_t OnMessage(int64_t device, char *buffer, int32_t length, void *user) {
    auto *s = static_cast<Sink *>(user);
    std::lock_guard<std::mutex> l(s->lock);
    s->data.emplace_back(buffer, size_t(length));
    s->handles.push_back(device);
    s->threads.push_back(std::this_thread::get_id());
    return 0;
}

// The export's one callback type carries each stream's own shape; the library calls
// it back with that shape, so the cast goes through the generic function type.
template <typename F> OptrinetSubscriptionCallback Cb(F f) {
    return reinterpret_cast<OptrinetSubscriptionCallback>(reinterpret_cast<void (*)()>(f));
}

// One fake device and one login for each test. The settings are shortened before the library
// starts, the device learns key and password before the login, and teardown goes the other way:
// logout, clean-up, settings, files.
class SubscriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are shared by the whole process, so each test starts from the defaults and
        // then shortens the waits; a test on a silent device would otherwise last as long as the
        // default waits do.
        OptrinetSettings().Reset();
        OptrinetSettings().subscriptionStartWaitMs = 800;
        OptrinetSettings().subscriptionStopWaitMs = 300;
        OptrinetSettings().openWaitMs = 1000;
        ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
        ASSERT_TRUE(device.ok());
        // The device has to know the key and password before the login below, which it must answer
        // with them.
        device.Ok("key " + std::string(OptrinetSettings().ScramblerKey()));
        device.Ok("password " + Hex("pw"));
        int32_t error = 0;
        handle = Optrinet_Login("127.0.0.1", device.port(), "admin", "pw", nullptr, &error, 0);
        ASSERT_NE(handle, 0) << error;
    }
    void TearDown() override {
        // A test that logs out itself sets the handle to 0, so that the same session is not logged
        // out twice.
        if (handle)
            Optrinet_Logout(handle);
        // The message callback is set without a login handle, so it is not bound to this session
        // and has to be taken back by itself.
        Optrinet_SetDVRMessCallBack(nullptr, nullptr);
        Optrinet_Cleanup();
        OptrinetSettings().Reset();
        for (const std::string &p : temps)
            std::remove(p.c_str());
        // rmdir removes only an empty folder, so it comes after the files. In tests that never
        // made the folder it fails, and the result is ignored.
        rmdir(TempPath("lists").c_str());
    }
    // How many messages with this id the device has received. A start and its stop carry the same
    // id, so one complete subscription counts as 2.
    int Count(int id) { return std::stoi(device.Ok("count " + std::to_string(id)).at(0)); }
    // Polls, because a request may reach the device after the call that sent it has returned. More
    // than n also satisfies it; an exact number needs Count.
    bool CountReaches(int id, int n) {
        return testsupport::wait_until([&] { return Count(id) >= n; }, std::chrono::seconds(3));
    }
    // The fifth word of the device's answer is the message text in hex; at() throws, and so fails
    // the test, if the answer is shorter.
    std::string LastText(int id) { return Unhex(device.Ok("last " + std::to_string(id)).at(4)); }
    // The path is noted for removal even when ffmpeg failed and it is empty; remove then fails
    // without effect.
    std::string Jpeg(const std::string &name, int w, int h) {
        std::string p = MakeJpeg(name, w, h);
        temps.push_back(p);
        return p;
    }
    // As a member it is made before SetUp and destroyed after TearDown, so the device is still
    // there to answer the logout.
    PyPeer device{{}, "optrinet_device.py"};
    OptrinetHandle handle = 0;
    std::vector<std::string> temps;
};

// Sets the alarm channel up twice, pushes three equal alarms and expects three records: neither
// six, as from two subscriptions, nor one, as from dropping repeats.
TEST_F(SubscriptionTest, AlarmsReachTheMessageCallbackOnceEachOnTheEventThread) {
    Sink sink;
    ASSERT_EQ(Optrinet_SetDVRMessCallBack(&OnMessage, &sink), 1);
    EXPECT_EQ(Optrinet_SetupAlarmChan(handle), 1);
    EXPECT_EQ(Optrinet_SetupAlarmChan(handle), 1) << "a second setup changes nothing";
    // The alarms are pushed only after the device has the subscription request, so that none is
    // sent before there is a subscriber.
    ASSERT_TRUE(CountReaches(1500, 1));
    const std::string alarm =
        R"({"AlarmInfo":{"Channel":2,"Event":"VideoMotion","Status":"Start",)"
        R"("StartTime":"2026-01-02 03:04:05"},"Name":"AlarmInfo","SessionID":"0x00000012"})";
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(device.Cmd("push main 1504 0 0 0 " + Hex(alarm)), "OK");
    ASSERT_TRUE(sink.WaitFor(3));
    // A window for a second subscription or a fourth alarm: what is checked is that none comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Count(1500), 1) << "one subscription for two setups";
    std::lock_guard<std::mutex> l(sink.lock);
    ASSERT_EQ(sink.data.size(), 3u) << "each alarm once";
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sink.handles[i], handle);
        // The JSON arrives as a fixed record of 184 bytes, with the channel in bytes 0 to 3 and
        // the event in bytes 4 to 7; here channel 2 stays 2 and "VideoMotion" becomes 4.
        ASSERT_EQ(sink.data[i].size(), 184u);
        int32_t channel, event;
        std::memcpy(&channel, sink.data[i].data(), 4);
        std::memcpy(&event, sink.data[i].data() + 4, 4);
        EXPECT_EQ(channel, 2);
        EXPECT_EQ(event, 4);
        EXPECT_NE(sink.threads[i], std::this_thread::get_id());
        EXPECT_EQ(sink.threads[i], sink.threads[0]) << "all on the event thread";
    }
    // Setups are not counted as references: after two of them the first close already ends the
    // channel, and the second finds nothing to close and gives -10003.
    EXPECT_EQ(COptrinetLibrary::Instance().AlarmDeal().CloseAlarmChan(reinterpret_cast<CDvrDevice *>(handle)),
              0);
    EXPECT_EQ(COptrinetLibrary::Instance().AlarmDeal().CloseAlarmChan(reinterpret_cast<CDvrDevice *>(handle)),
              -10003);
}

// Follows one shared subscription from two starts to its last stop, with whole, extended, empty
// and oversized pictures in between.
TEST_F(SubscriptionTest, FacePicturesArriveWholeFromTheirPiecesAndSharedStartsEndAtTheLastStop) {
    const std::string jpeg = Jpeg("face.jpg", 160, 120);
    ASSERT_FALSE(jpeg.empty());
    const std::string picture = ReadAll(jpeg);
    // The first picture is cut into 1000, 1000 and the rest; above 3000 bytes the rest is more
    // than 1000, so no piece is empty or negative.
    ASSERT_GT(picture.size(), 3000u);

    const OptrinetHandle h = Optrinet_StartReceiveFaceImageFileEx(handle, 1, 1);
    ASSERT_GT(h, 0) << Optrinet_GetLastError();
    EXPECT_LE(h, INT32_MAX) << "the handle passes through a signed 32-bit value";
    EXPECT_EQ(Optrinet_StartReceiveFaceImageFile(handle, 1), h) << "the same pair shares the subscription";
    // Two starts for the same channel made one claim and one start request; the second start only
    // added a reference.
    EXPECT_EQ(Count(2100), 1);
    EXPECT_NE(LastText(2100).find("\"FeatureEn\" : 1"), std::string::npos) << LastText(2100);
    EXPECT_EQ(Count(2102), 1) << "one start request";
    EXPECT_NE(LastText(2102).find("Start"), std::string::npos) << LastText(2102);

    Sink sink;
    // Cuts the handle to 32 bits as a caller with a narrower type would. Every later call uses the
    // cut value, so a handle above INT32_MAX would not be found.
    const int64_t narrow = int32_t(h);
    ASSERT_EQ(Optrinet_SetFaceImageDataCallBack(narrow, Cb(&OnFaceImage), &sink), 1);
    // A callback is known by function and user pointer together. With a null user this is not the
    // pair set above, so the call succeeds but removes nothing, as the pictures below show.
    EXPECT_EQ(Optrinet_DeleteFaceImageDataCallBack(narrow, Cb(&OnFaceImage), nullptr), 1)
        << "an unknown pair";

    // Head and three data pieces; then a 3328-byte head; then an image of length 0.
    const std::string third = std::to_string(picture.size() - 2000);
    ASSERT_EQ(device.Ok("facepic 1 " + jpeg + " 256 1000,1000," + third).at(0),
              std::to_string(picture.size()));
    // Waiting for each picture before the next push fixes the order of the entries, on which the
    // indices below rely.
    ASSERT_TRUE(sink.WaitFor(1));
    // A head of 3328 bytes is the usual 256 plus 3072 of extension, which the callback receives as
    // separate buffers.
    ASSERT_EQ(device.Ok("facepic 1 " + jpeg + " 3328 700," + std::to_string(picture.size())).size(), 1u);
    ASSERT_TRUE(sink.WaitFor(2));
    // A picture of length 0 still calls the callback, with a null image pointer, so the sink holds
    // "<null>" as its third entry.
    ASSERT_EQ(device.Ok("facepic 1 - 256").at(0), "0");
    ASSERT_TRUE(sink.WaitFor(3));
    // A head announcing more than a frame can carry is dropped with what follows.
    std::string big(256, '\0');
    big[0] = 0x50, big[1] = 0x4A, big[3] = 0x4A;
    // As a 32-bit sum, 0xFFFFFFF0 plus the 256 bytes of the head wraps to 240, so a limit checked
    // after such an addition would let this length through. The mark fills the last four bytes of
    // the head.
    const uint32_t huge = 0xFFFFFFF0u, mark = 0xFEFE;
    std::memcpy(&big[12], &huge, 4);
    std::memcpy(&big[252], &mark, 4);
    ASSERT_EQ(device.Cmd("push 2100 2108 1 0 0 " + Hex(big) + " raw"), "OK");
    // These 64 bytes do not begin like a head. They belong to the picture that was dropped and
    // must neither be joined to it nor start another.
    ASSERT_EQ(device.Cmd("push 2100 2108 1 0 0 " + Hex(std::string(64, 'x')) + " raw"), "OK");
    // A window for a picture of the dropped bytes: what is checked is that none comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    {
        // The lock is held only in this block; held across the stops below, it could block a
        // callback the library is still running.
        std::lock_guard<std::mutex> l(sink.lock);
        ASSERT_EQ(sink.data.size(), 3u);
        EXPECT_TRUE(sink.data[0] == picture) << "joined pieces are the picture";
        EXPECT_TRUE(sink.data[1] == picture);
        EXPECT_EQ(sink.data[2], "<null>");
        EXPECT_EQ(uint8_t(sink.heads[0][0]), 0x50);
        EXPECT_EQ(sink.extensions[0], std::string(3072, '\0')) << "a 256-byte head has no extension";
        // The device fills its head by position modulo 251, so extension byte 0, which is head
        // byte 256, holds 5, and the last, head byte 3327, holds 64. The loop stops at the first
        // mismatch, to give one failure and not thousands.
        for (int i = 0; i < 3072; ++i)
            if (uint8_t(sink.extensions[1][size_t(i)]) != (256 + i) % 251) {
                ADD_FAILURE() << "extension byte " << i;
                break;
            }
        for (int64_t got : sink.handles)
            EXPECT_EQ(got, h);
    }

    // Two starts need two stops. The first returns 1 without telling the device, so request 2102
    // still counts 1; the second sends the stop and makes it 2.
    EXPECT_EQ(Optrinet_StopReceiveFaceImageFile(narrow), 1);
    EXPECT_EQ(Count(2102), 1) << "the first stop only drops a reference";
    EXPECT_EQ(Optrinet_StopReceiveFaceImageFile(narrow), 1);
    ASSERT_TRUE(CountReaches(2102, 2));
    EXPECT_NE(LastText(2102).find("Stop"), std::string::npos);
    // Once the last reference is gone the handle is unknown: the export returns 0 and leaves
    // -10003 as the last error, and setting a callback fails too.
    EXPECT_EQ(Optrinet_StopReceiveFaceImageFile(narrow), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10003);
    EXPECT_EQ(Optrinet_SetFaceImageDataCallBack(narrow, Cb(&OnFaceImage), &sink), 0);
}

// Checks the way in both directions: the start options must show up in the JSON claim, and the
// device's JSON and pictures must come back as one fixed record.
TEST_F(SubscriptionTest, CompareResultsCarryBothPicturesAndTheDeviceAddress) {
    const std::string capture = Jpeg("capture.jpg", 96, 64), library = Jpeg("library.jpg", 64, 96);
    ASSERT_FALSE(capture.empty());
    ASSERT_FALSE(library.empty());
    FaceCompareStartInfo start{1, 1, 0, 1};
    const OptrinetHandle h = Optrinet_StartReceiveFaceCompareResultEx(handle, 2, &start);
    ASSERT_GT(h, 0) << Optrinet_GetLastError();
    const std::string claim = LastText(2109);
    EXPECT_NE(claim.find("\"AlarmEn\" : 1"), std::string::npos) << claim;
    EXPECT_NE(claim.find("\"FeatureEn\" : 0"), std::string::npos) << claim;
    EXPECT_NE(claim.find("\"LibPicEn\" : 1"), std::string::npos) << claim;

    // The record holds pointers to the pictures, so both are copied inside the callback. The
    // checks below use these copies and not the pointers left in the stored record.
    struct Got {
        std::mutex lock;
        std::vector<FA_FACECOMPARE_RESULT_ALARM_S> records;
        std::vector<std::string> captures, libraries;
    } got;
    auto cb = [](int64_t, char *data, int32_t length, void *user) -> int32_t {
        auto *g = static_cast<Got *>(user);
        // A record of another size is not copied into the structure; it then shows as a missing
        // record when the count is checked.
        if (length != int32_t(sizeof(FA_FACECOMPARE_RESULT_ALARM_S)))
            return 0;
        FA_FACECOMPARE_RESULT_ALARM_S r;
        std::memcpy(&r, data, sizeof r);
        std::lock_guard<std::mutex> l(g->lock);
        g->records.push_back(r);
        g->captures.emplace_back(r.CurPicData ? std::string(r.CurPicData, size_t(r.CurPicLen))
                                              : std::string());
        g->libraries.emplace_back(r.LibPicData ? std::string(r.LibPicData, size_t(r.LibPicLen))
                                               : std::string());
        return 0;
    };
    // The plus turns the lambda, which captures nothing, into a plain function pointer, as the
    // casts in Cb need.
    ASSERT_EQ(Optrinet_SetFaceCompareResultCallBack(h, Cb(+cb), &got), 1);
    // The numbers come as text, except for the age. The empty item in "0.5,,1.25" is skipped and
    // takes no place: 1.25 is expected at index 1, not 2.
    const std::string members =
        R"({"PicName":"lib","CurPicName":"cur","SnapTime":"2026-01-02 03:04:05",)"
        R"("CompareResult":"87.5","Threshold":"80.25","FaceFeature":"0.5,,1.25","Age":33})";
    ASSERT_EQ(device.Ok("facecompare 2 " + capture + " " + library + " 1000 " + Hex(members)).size(), 2u);
    // The result of the wait is not used, as the record count asserted below fails if nothing
    // came.
    testsupport::wait_until(
        [&] {
            std::lock_guard<std::mutex> l(got.lock);
            return !got.records.empty();
        },
        std::chrono::seconds(3));
    // A window for a second record: what is checked is that none comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Stopped before the lock is taken: a callback under way needs the same lock to finish, and
    // waiting for it with the lock held could hang.
    EXPECT_EQ(Optrinet_StopReceiveFaceCompareResult(h), 1); // no callback after it
    std::lock_guard<std::mutex> l(got.lock);
    ASSERT_EQ(got.records.size(), 1u) << "once";
    const FA_FACECOMPARE_RESULT_ALARM_S &r = got.records[0];
    EXPECT_TRUE(got.captures[0] == ReadAll(capture)) << "decoded bytes equal the file";
    EXPECT_TRUE(got.libraries[0] == ReadAll(library));
    EXPECT_STREQ(r.PicName, "lib");
    EXPECT_STREQ(r.CurPicName, "cur");
    // Only the 19 characters of the time are compared here, because the same array carries the
    // address further on.
    EXPECT_EQ(std::string(r.SnapTime, 19), "2026-01-02 03:04:05");
    EXPECT_STREQ(r.SnapTime + 32, "127.0.0.1") << "the address text in bytes 32 to 47";
    EXPECT_FLOAT_EQ(r.CompareResult, 87.5f);
    EXPECT_FLOAT_EQ(r.Threshold, 80.25f);
    EXPECT_FLOAT_EQ(r.FaceFeature[0], 0.5f);
    EXPECT_FLOAT_EQ(r.FaceFeature[1], 1.25f);
    EXPECT_EQ(r.Age, 33);
}

// Two kinds run side by side on one login, so the test also shows that each body reaches the sink
// of its own subscription and not the other.
TEST_F(SubscriptionTest, MonitorRecordsAndPlateBodiesReachTheirCallbacksOnce) {
    FaceMonitorStartInfo info{};
    info.StreamId = 1;
    info.CaptureEn = 1;
    const OptrinetHandle monitor = Optrinet_StartReceiveFaceMonitor(handle, 3, &info);
    ASSERT_GT(monitor, 0) << Optrinet_GetLastError();
    const std::string claim = LastText(2138);
    EXPECT_NE(claim.find("\"CaptureEn\" : 1"), std::string::npos) << claim;
    EXPECT_NE(claim.find("\"ChannelId\" : 3"), std::string::npos) << claim;
    Sink monitorSink;
    ASSERT_EQ(Optrinet_SetFaceMonitorCallBack(monitor, Cb(&OnData), &monitorSink), 1);
    // The device answers with the length and SHA-256 of the record it sent in pieces, so the
    // joined record is checked against these two words.
    const std::vector<std::string> sent = device.Ok("facemonitor 3 0,0,1000,3000,0,0,500 1200");
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_TRUE(monitorSink.WaitFor(1));

    const OptrinetHandle plate = Optrinet_StartReceiveCarLicensePlateImageFile(handle, 0);
    ASSERT_GT(plate, 0) << Optrinet_GetLastError();
    EXPECT_LE(plate, INT32_MAX);
    Sink plateSink;
    ASSERT_EQ(Optrinet_SetCarLicensePlateImageDataCallBack(plate, Cb(&OnData), &plateSink), 1);
    // No zero byte is among these, so the string made from the literal holds the whole body, the
    // three control bytes included.
    const std::string body = "plate body \x01\x02\x03";
    ASSERT_EQ(device.Cmd("push 2200 2204 0 0 0 " + Hex(body) + " raw"), "OK");
    ASSERT_TRUE(plateSink.WaitFor(1));
    // A window for the plate body on another subscription: what is checked is that none comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        // Each sink is locked in a block of its own, and both locks are free again before the
        // stops.
        std::lock_guard<std::mutex> l(monitorSink.lock);
        ASSERT_EQ(monitorSink.data.size(), 1u);
        EXPECT_EQ(monitorSink.data[0].size(), size_t(std::stoul(sent[0])));
        EXPECT_EQ(Sha256Hex(monitorSink.data[0]), sent[1]);
        EXPECT_EQ(monitorSink.handles[0], monitor);
    }
    {
        std::lock_guard<std::mutex> l(plateSink.lock);
        ASSERT_EQ(plateSink.data.size(), 1u);
        EXPECT_EQ(plateSink.data[0], body);
        EXPECT_EQ(plateSink.handles[0], plate);
    }
    EXPECT_EQ(Optrinet_StopReceiveFaceMonitor(monitor), 1);
    // The start was the first 2140 and the stop is the second; the plate subscription is counted
    // the same way on 2202.
    ASSERT_TRUE(CountReaches(2140, 2));
    EXPECT_EQ(Optrinet_StopReceiveCarLicensePlateImageFile(plate), 1);
    ASSERT_TRUE(CountReaches(2202, 2));
}

// Goes through the ways a start can fail, checking after the silent one that nothing is left
// registered, and then starts the same pair with success.
TEST_F(SubscriptionTest, AFailedStartLeavesNothingAndThePairStartsAgain) {
    CFaceCompareDeal &deal = COptrinetLibrary::Instance().FaceCompare();
    auto *dev = reinterpret_cast<CDvrDevice *>(handle);
    // With no answer to 2111 the start runs into its wait of 800 ms and gives -10005. The device
    // may have started all the same, so a stop is still sent, and the count becomes 2.
    device.Ok("subret 2111 never");
    EXPECT_EQ(Optrinet_StartReceiveFaceCompareResult(handle, 1), -10005);
    EXPECT_EQ(Optrinet_GetLastError(), -10005);
    EXPECT_EQ(deal.Deal().Count(), 0u);
    ASSERT_TRUE(CountReaches(2111, 2)) << "the start, then the stop of the failed start";
    // Answer 121 is a refusal and comes back as -11200 at once, unlike the silence above.
    device.Ok("subret 2111 121");
    EXPECT_EQ(Optrinet_StartReceiveFaceCompareResult(handle, 1), -11200);
    device.Ok("subret 2111 100");
    const OptrinetHandle h = Optrinet_StartReceiveFaceCompareResult(handle, 1);
    EXPECT_GT(h, 0);
    EXPECT_EQ(deal.Deal().Count(), 1u);
    // Failed starts differ in what they return: here 0 with the reason as last error, above the
    // negative code itself. Callers therefore have to test for a handle above 0, not for one other
    // than 0.
    EXPECT_EQ(Optrinet_StartReceiveFaceImageFile(handle, 9), 0) << "channel 9 of a 4 + 1 channel device";
    EXPECT_EQ(Optrinet_GetLastError(), -11200);
    // The address 0x10 is no object. The call must look the device up among those it knows and not
    // follow the pointer, or the test would crash here.
    EXPECT_EQ(deal.StartReceive(reinterpret_cast<CDvrDevice *>(0x10), 1), 0) << "an unknown device";
    EXPECT_EQ(Optrinet_GetLastError(), -10003);
    // A handle that was never given out is refused by stop and by adding a callback alike, with
    // the same code.
    EXPECT_EQ(deal.StopReceive(h + 8), -10003);
    EXPECT_EQ(deal.AddCallback(h + 8, reinterpret_cast<void *>(&OnData), nullptr), -10003);
    EXPECT_EQ(deal.DropDevice(reinterpret_cast<CDvrDevice *>(0x10)), -1);
    (void)dev;
}

// Both threads ask for channel 2 of one device at about the same time. The later one must find the
// subscription the earlier one is making instead of claiming a second.
TEST_F(SubscriptionTest, ConcurrentStartsOfOnePairShareOneSubscription) {
    device.Ok("claimret 2104 100");
    OptrinetHandle a = 0, b = 0;
    std::thread t1([&] { a = Optrinet_StartSendBlackAndWhiteList(handle, 2); });
    std::thread t2([&] { b = Optrinet_StartSendBlackAndWhiteList(handle, 2); });
    // Each thread writes only its own variable, and the joins come before the reads, so a and b
    // need no lock.
    t1.join();
    t2.join();
    ASSERT_GT(a, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(Count(2104), 1) << "one claim";
    EXPECT_EQ(Count(2106), 1) << "one start";
    EXPECT_EQ(COptrinetLibrary::Instance().BlackWhiteList().Deal().Count(), 1u);
    // Two starts made two references, so both stops succeed on the same handle; the registered
    // count is 0 only after the second.
    EXPECT_EQ(Optrinet_StopSendBlackAndWhiteList(a), 1);
    EXPECT_EQ(Optrinet_StopSendBlackAndWhiteList(a), 1);
    EXPECT_EQ(COptrinetLibrary::Instance().BlackWhiteList().Deal().Count(), 0u);
}

// A logout must end each kind of subscription by itself, however many references callers still
// hold.
TEST_F(SubscriptionTest, LogoutEndsEverySubscriptionAndTheAlarmChannel) {
    const OptrinetHandle picture = Optrinet_StartReceiveFaceImageFile(handle, 0);
    const OptrinetHandle compare = Optrinet_StartReceiveFaceCompareResult(handle, 0);
    const OptrinetHandle list = Optrinet_StartSendBlackAndWhiteList(handle, 0);
    const OptrinetHandle plate = Optrinet_StartReceiveCarLicensePlateImageFile(handle, 0);
    const OptrinetHandle monitor = Optrinet_StartReceiveFaceMonitor(handle, 0, nullptr);
    for (OptrinetHandle h : {picture, compare, list, plate, monitor})
        ASSERT_GT(h, 0);
    EXPECT_EQ(Optrinet_StartReceiveFaceImageFile(handle, 0), picture) << "two references";
    ASSERT_EQ(Optrinet_SetupAlarmChan(handle), 1);
    ASSERT_EQ(Optrinet_Logout(handle), 1);
    // The session is gone, so TearDown must not log it out again.
    handle = 0;
    // Each id counts one start and one stop. That holds for 2102 too, although face pictures were
    // started twice: the second start sent no request and the logout ignores the reference count.
    for (int id : {2102, 2111, 2106, 2202, 2140})
        EXPECT_TRUE(CountReaches(id, 2)) << id << ": the stop request went out";
    // Afterwards the old handles are unknown, so a late stop by the caller is refused with 0
    // instead of reaching the freed session.
    EXPECT_EQ(Optrinet_StopReceiveFaceImageFile(picture), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10003);
    EXPECT_EQ(Optrinet_StopReceiveFaceCompareResult(compare), 0);
    EXPECT_EQ(Optrinet_StopSendBlackAndWhiteList(list), 0);
    EXPECT_EQ(Optrinet_StopReceiveCarLicensePlateImageFile(plate), 0);
    EXPECT_EQ(Optrinet_StopReceiveFaceMonitor(monitor), 0);
    EXPECT_EQ(COptrinetLibrary::Instance().BlackWhiteList().Operate(list, 1, 0, 0, 0, nullptr, 0), -11204);
}

// The five subscription kinds, for the cases every kind must pass alike.
struct SubscriptionKind {
    // Names the kind in the failure messages, as the same checks run for each entry of the table.
    const char *name;
    OptrinetHandle (*start)(OptrinetHandle device, int32_t channel);
    uint8_t (*stop)(OptrinetHandle handle);
    uint8_t (*addCallback)(OptrinetHandle handle, OptrinetSubscriptionCallback callback, void *user);
    int request; // the start and stop request
};

// The monitor's export takes an extra structure; passing null here gives it the signature the
// table needs.
OptrinetHandle StartMonitor(OptrinetHandle device, int32_t channel) {
    return Optrinet_StartReceiveFaceMonitor(device, channel, nullptr);
}

// The number is the request the tests make the device leave unanswered, so that a stop of that
// kind stays under way. The first entry is also the one used by the test of starts during a
// logout.
const SubscriptionKind kSubscriptionKinds[] = {
    {"plates", Optrinet_StartReceiveCarLicensePlateImageFile, Optrinet_StopReceiveCarLicensePlateImageFile,
     Optrinet_SetCarLicensePlateImageDataCallBack, 2202},
    {"face pictures", Optrinet_StartReceiveFaceImageFile, Optrinet_StopReceiveFaceImageFile,
     Optrinet_SetFaceImageDataCallBack, 2102},
    {"face compare", Optrinet_StartReceiveFaceCompareResult, Optrinet_StopReceiveFaceCompareResult,
     Optrinet_SetFaceCompareResultCallBack, 2111},
    {"lists", Optrinet_StartSendBlackAndWhiteList, Optrinet_StopSendBlackAndWhiteList,
     Optrinet_SetBlackAndWhiteListCallBack, 2106},
    {"face monitor", StartMonitor, Optrinet_StopReceiveFaceMonitor, Optrinet_SetFaceMonitorCallBack, 2140},
};

// A stop whose stop request is under way when the device logs out (or the library is
// cleaned up): the first stop holds the session's control exchange while the device
// stays silent, the second waits for it, and the logout comes in between. The session
// must outlive both stops, and both end their subscriptions.
TEST_F(SubscriptionTest, StopsUnderWayOutliveALogoutOrACleanupOfTheirDevice) {
    // The wait for the control exchange has to be much longer than the stop's wait: the first stop
    // holds the exchange for 250 ms of silence, and the second must still get its turn within 3000
    // ms instead of giving up.
    OptrinetSettings().subscriptionStopWaitMs = uint32_t(Scaled(250));
    OptrinetSettings().controlSlotWaitMs = uint32_t(Scaled(3000));
    for (const bool cleanup : {false, true}) {
        for (const SubscriptionKind &kind : kSubscriptionKinds) {
            SCOPED_TRACE(std::string(kind.name) + (cleanup ? ", clean-up" : ", logout"));
            // A round that ended the session leaves the handle at 0, so the next one logs in anew;
            // the first round uses the login made by SetUp.
            if (!handle) {
                int32_t error = 0;
                handle = Optrinet_Login("127.0.0.1", device.port(), "admin", "pw", nullptr, &error, 0);
                ASSERT_NE(handle, 0) << error;
            }
            // The device's counts go on across the rounds, so the number before this round's two
            // starts is the base for what the round expects.
            const int sent = Count(kind.request);
            const OptrinetHandle first = kind.start(handle, 0), second = kind.start(handle, 1);
            ASSERT_GT(first, 0) << Optrinet_GetLastError();
            ASSERT_GT(second, 0) << Optrinet_GetLastError();
            // Silence begins only after both starts were answered; from here on it is the stops
            // that have to wait.
            device.Ok("subret " + std::to_string(kind.request) + " never");
            StopsUnderLogout s;
            s.stopFirst = [&] { return kind.stop(first); };
            s.stopSecond = [&] { return kind.stop(second); };
            // The second stop has taken its subscription away once its handle is unknown.
            s.secondGone = [&] { return kind.addCallback(second, Cb(&OnData), nullptr) == 0; };
            s.requestsReach = [&](int n) { return CountReaches(kind.request, n); };
            s.sent = sent;
            LogOutUnderTwoStops(cleanup, handle, s);
            EXPECT_EQ(kind.addCallback(first, Cb(&OnData), nullptr), 0);
            EXPECT_EQ(kind.stop(first), 0) << "ended";
            // Answers are switched on again, since the next clean-up round starts the same kind
            // with the same request.
            device.Ok("subret " + std::to_string(kind.request) + " 100");
        }
    }
}

// Gives the playback and download starts a callback to pass; since these starts must be refused,
// no frame is expected to reach it.
int32_t OnNoFrames(int64_t, int32_t, unsigned char *, int32_t, void *) {
    return 1;
}

// A logout waits for a subscription's stop under way, after the playback and talk
// managers have let go of the device: what starts on the device meanwhile would never
// be stopped, and would be left with the session freed under it. It is refused.
TEST_F(SubscriptionTest, StartsWhileALogoutIsUnderWayAreRefused) {
    // This wait on a silent device is the window in which the logout is under way; the three
    // refused starts below have to fit into it.
    OptrinetSettings().subscriptionStopWaitMs = uint32_t(Scaled(500));
    const SubscriptionKind &kind = kSubscriptionKinds[0];
    const int sent = Count(kind.request);
    const OptrinetHandle sub = kind.start(handle, 0);
    ASSERT_GT(sub, 0) << Optrinet_GetLastError();
    device.Ok("subret " + std::to_string(kind.request) + " never");
    uint8_t stopped = 0;
    std::thread stop([&] { stopped = kind.stop(sub); });
    // The start and the stop make two requests. Only when the second is out is the stop truly
    // under way, and only then may the logout begin.
    ASSERT_TRUE(CountReaches(kind.request, sent + 2)) << "the stop request is out";
    // The value -1 is neither success nor failure of a logout, so a thread that never stored its
    // result would be noticed.
    int32_t loggedOut = -1;
    std::thread logout([&] { loggedOut = Optrinet_Logout(handle); });
    // The handle is the address of the session. It may be read here because the logout cannot free
    // the session while the stop is still waiting on it.
    const auto *session = reinterpret_cast<const CDvrDevice *>(handle);
    testsupport::wait_until([&] { return session->Dropping(); }, std::chrono::seconds(1));
    ASSERT_TRUE(session->Dropping());

    // Taken before the attempts, so that the comparison at the end shows whether one of them
    // reached the device.
    const int claims = Count(1420), downloads = Count(1424);
    OptrinetFileRecord file{};
    std::strcpy(file.fileName, "/idea0/2026-01-01/001/00.00.00-00.01.00[R][@1][0].h264");
    file.sizeKb = 10;
    // One entry for each manager that could start something on the device, run with the same
    // expectation: no handle, and -10003 as last error.
    const struct {
        const char *what;
        std::function<OptrinetHandle()> start;
    } starts[] = {
        {"playback",
         [&] {
             return Optrinet_PlayBackByName_V2(
                 handle, &file, nullptr,
                 reinterpret_cast<OptrinetDataCallback>(reinterpret_cast<void (*)()>(OnNoFrames)), nullptr);
         }},
        {"download",
         [&] {
             return Optrinet_GetFileByName(handle, &file, nullptr, nullptr, nullptr,
                                           reinterpret_cast<void *>(OnNoFrames));
         }},
        {"talk", [&] { return Optrinet_StartVoiceCom_MR(handle, nullptr, nullptr); }},
    };
    for (const auto &s : starts) {
        SCOPED_TRACE(s.what);
        // Both 0 and a negative code count as refused, as the exports differ in which one they
        // return.
        EXPECT_LE(s.start(), 0);
        EXPECT_EQ(Optrinet_GetLastError(), -10003) << "refused as a session that is going";
    }
    stop.join();
    logout.join();
    // The logout thread has ended the session, so TearDown must not do it again. The handle is
    // cleared only after the join, because that thread reads it.
    handle = 0;
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(loggedOut, 1);
    EXPECT_EQ(Count(1420), claims) << "no playback was asked for";
    EXPECT_EQ(Count(1424), downloads) << "no download connection was claimed";
    device.Ok("subret " + std::to_string(kind.request) + " 100");
}

// Like Sink, but for callbacks that get a record beside the data. Entry i of both vectors comes
// from the same call, since both are added under one lock.
struct ListSink {
    std::mutex lock;
    std::vector<std::string> data;
    std::vector<std::string> records;
    size_t Count() {
        std::lock_guard<std::mutex> l(lock);
        return records.size();
    }
    bool WaitFor(size_t n, int ms = 3000) {
        return testsupport::wait_until([&] { return Count() >= n; }, std::chrono::milliseconds(ms));
    }
};

// The callback is told the length of the data but not that of the record, so the size is fixed by
// the template: 128 bytes for list records, 2048 for management records.
template <size_t RecordSize> int32_t OnList(int64_t, char *data, int32_t length, char *record, void *user) {
    auto *s = static_cast<ListSink *>(user);
    std::lock_guard<std::mutex> l(s->lock);
    s->data.emplace_back(data ? std::string(data, size_t(length)) : std::string("<null>"));
    s->records.emplace_back(record, RecordSize);
    return 0;
}

// Copied with memcpy because the offset in the text need not be aligned for an integer. The caller
// has to make sure that at + 4 lies within the string.
int32_t I32(const std::string &b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Adds a list session on channel 1 with a sink for each of its two callbacks. It is not stopped
// here; the logout in TearDown ends it.
class ListSessionTest : public SubscriptionTest {
protected:
    void SetUp() override {
        // A failed ASSERT in the base SetUp returns only from that function, and the lines below
        // still run; with no login the start then gives no session and the next ASSERT stops the
        // setup.
        SubscriptionTest::SetUp();
        session = Optrinet_StartSendBlackAndWhiteList(handle, 1);
        ASSERT_GT(session, 0) << Optrinet_GetLastError();
        ASSERT_EQ(Optrinet_SetBlackAndWhiteListCallBack(session, Cb(&OnList<128>), &list), 1);
        ASSERT_EQ(Optrinet_SetListManagementCallBack(session, Cb(&OnList<2048>), &management), 1);
    }
    // In a folder of its own: the name rules read the text after the last '/'.
    std::string File(const std::string &name, const std::string &bytes) {
        const std::string folder = TempPath("lists");
        // From the second call on the folder exists and mkdir fails, which is ignored.
        mkdir(folder.c_str(), 0700);
        const std::string path = folder + "/" + name;
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before its path is used.
        std::ofstream(path, std::ios::binary) << bytes;
        temps.push_back(path);
        return path;
    }
    std::vector<std::string> Packet(int id) { return device.Ok("listpacket " + std::to_string(id)); }
    CBlackWhiteListDeal &Deal() { return COptrinetLibrary::Instance().BlackWhiteList(); }
    OptrinetHandle session = 0;
    // Members and not locals of a test, so they are still alive when TearDown logs out and a late
    // callback arrives.
    ListSink list, management;
};

// The names below are UTF-8, the local code page of this test.
struct Utf8Locale {
    // The locale belongs to the whole process. The destructor puts "C" back even when an ASSERT
    // leaves the test early.
    Utf8Locale() { std::setlocale(LC_ALL, "C.UTF-8"); }
    ~Utf8Locale() { std::setlocale(LC_ALL, "C"); }
};

// Follows pictures from file to packet: the name rules first, then refusals that must send
// nothing, the size limits, and the operations that go without a picture.
TEST_F(ListSessionTest, ImportedPicturesAreNamedAndGenderedByTheirFileNames) {
    Utf8Locale utf8;
    const std::string jpeg = Jpeg("import.jpg", 80, 80);
    ASSERT_FALSE(jpeg.empty());
    const std::string picture = ReadAll(jpeg);
    // A name needs three filled parts between underscores. The last is dropped for the stored
    // name, so li_si_02.jpg is sent as li_si.jpg; names with two or four parts, or an empty one,
    // are refused below.
    const std::string man = File("\xE5\xBC\xA0\xE4\xB8\x89_\xE7\x94\xB7_01.jpg", picture);
    const std::string woman = File("li_si_02.jpg", picture);
    // Gender 0 means taken from the file name: the middle part here gives 1 for the first file and
    // 2 for "si". A gender given by the caller wins, so the third case sends 2 for the first file.
    struct Case {
        std::string path;
        int32_t gender;
        std::string name;
        int32_t sentGender;
    } cases[] = {
        {man, 0, "\xE5\xBC\xA0\xE4\xB8\x89_\xE7\x94\xB7.jpg", 1},
        {woman, 0, "li_si.jpg", 2},
        {man, 2, "\xE5\xBC\xA0\xE4\xB8\x89_\xE7\x94\xB7.jpg", 2},
    };
    // Counts the pictures that should have gone out, so the checks after the refusals can show
    // that the device got no more.
    int sent = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(Deal().Operate(session, 6, 1, 0, 0, c.path.c_str(), c.gender), 1) << c.path;
        ASSERT_TRUE(CountReaches(2122, ++sent));
        const std::vector<std::string> p = Packet(2122);
        ASSERT_EQ(p.size(), 8u);
        EXPECT_EQ(p[0], "6");
        EXPECT_EQ(p[1], "1");
        EXPECT_EQ(p[2], std::to_string(picture.size()));
        EXPECT_EQ(p[4], Hex(c.name));
        EXPECT_EQ(p[5], std::to_string(c.sentGender));
        EXPECT_EQ(p[6], Sha256Hex(picture));
        EXPECT_EQ(p[7], "-");
    }
    // Names the device would refuse are refused before anything is sent.
    for (const char *bad : {"one_part.jpg", "a_b_c_d.jpg", "_ab_c.jpg", "ab_cd_"})
        EXPECT_EQ(Deal().Operate(session, 6, 1, 0, 0, File(bad, picture).c_str(), 0), -11002) << bad;
    // The name field runs from byte 24 to the result at byte 88, which is 64 bytes, so 64
    // characters leave no room for the final zero. The answer is about the name, not the absent
    // file: this type does not read it.
    EXPECT_EQ(Deal().Operate(session, 7, 1, 0, 0, ("/tmp/" + std::string(64, 'n')).c_str(), 0), -10009);
    // The name is well formed but there is no file, so the reading fails; a null path gives the
    // same code.
    EXPECT_EQ(Deal().Operate(session, 6, 1, 0, 0, "/tmp/no/a_b_missing.jpg", 0), -10008);
    EXPECT_EQ(Deal().Operate(session, 6, 1, 0, 0, nullptr, 0), -10008);
    EXPECT_EQ(Deal().Operate(session, 9, 1, 0, 0, woman.c_str(), 0), -10002);
    {
        // A name the local code page cannot give as UTF-8 is refused, not sent empty.
        std::setlocale(LC_ALL, "C");
        EXPECT_EQ(Deal().Operate(session, 6, 1, 0, 0, man.c_str(), 0), -10009);
        char latin[128] = {};
        // The type is a 32-bit value at offset 0; as the rest is zero, setting the lowest byte is
        // enough on a little-endian machine.
        latin[0] = 7;
        std::strcpy(latin + 24, "caf\xE9.jpg");
        EXPECT_EQ(Deal().OperateEx(session, latin, 128, nullptr), -10002);
        std::setlocale(LC_ALL, "C.UTF-8");
    }
    // None of the refusals above reached the device: the count is still that of the three cases.
    EXPECT_EQ(Count(2122), sent);

    // Too large: one notice to each list callback and -11004; nearly too large: nothing.
    EXPECT_EQ(Deal().Operate(session, 6, 1, 0, 0, File("big_a_1.jpg", std::string(2097025, 'x')).c_str(), 0),
              -11004);
    // The picture of 2097025 bytes calls the list callback itself, with type 6, -16 as result at
    // byte 88 and the full file name at 24, its last part not dropped.
    ASSERT_TRUE(list.WaitFor(1));
    {
        std::lock_guard<std::mutex> l(list.lock);
        EXPECT_EQ(list.data[0], "<null>");
        EXPECT_EQ(I32(list.records[0], 0), 6);
        EXPECT_EQ(I32(list.records[0], 88), -16);
        EXPECT_STREQ(list.records[0].data() + 24, "big_a_1.jpg");
    }
    // Between the two limits: 2097000 bytes are refused with -10007 and no notice, while 2096995
    // bytes below are sent.
    EXPECT_EQ(Deal().Operate(session, 6, 1, 0, 0, File("mid_a_1.jpg", std::string(2097000, 'x')).c_str(), 0),
              -10007);
    EXPECT_EQ(Deal().Operate(session, 6, 1, 0, 0, File("max_a_1.jpg", std::string(2096995, 'x')).c_str(), 0),
              1);
    ASSERT_TRUE(CountReaches(2122, sent + 1));

    // The list configuration goes as JSON; OperateEx converts a copy of the caller's record.
    EXPECT_EQ(Deal().Operate(session, 1, 2, 0, 0, nullptr, 0), 1);
    // Without a picture the operation goes out as request 2124 and not 2122, and an absent name is
    // shown as "-".
    ASSERT_TRUE(CountReaches(2124, 1));
    EXPECT_EQ(Packet(2124), (std::vector<std::string>{"1", "2", "0", "0", "0", "-", "-"}));
    // The name rule is for pictures only: here the path is cut to its file name, which keeps its
    // last part.
    EXPECT_EQ(Deal().Operate(session, 3, 1, 4, 5, woman.c_str(), 0), 1);
    ASSERT_TRUE(CountReaches(2124, 2));
    EXPECT_EQ(Packet(2124), (std::vector<std::string>{"3", "1", "0", "4", "5", Hex("li_si_02.jpg"), "-"}));
    char record[128] = {};
    const int32_t seven = 7;
    std::memcpy(record, &seven, 4);
    std::strcpy(record + 24, "\xE5\xBC\xA0.jpg");
    // Keeps all 128 bytes, zeros included, to compare the record after the calls.
    const std::string before(record, sizeof record);
    EXPECT_EQ(Deal().OperateEx(session, record, 128, nullptr), 1);
    ASSERT_TRUE(CountReaches(2124, 3));
    EXPECT_EQ(Packet(2124).at(5), Hex("\xE5\xBC\xA0.jpg")) << "type 7 goes as the list configuration";
    // The length must be exactly that of the record; one byte less is refused before anything is
    // sent.
    EXPECT_EQ(Deal().OperateEx(session, record, 127, nullptr), -10002);
    const int32_t six = 6;
    std::memcpy(record, &six, 4);
    EXPECT_EQ(Deal().OperateEx(session, record, 128, nullptr), -10002) << "type 6 needs a picture";
    // The same record is accepted once a picture is given. Neither its one-part name nor the
    // picture's path has three parts, so the rule of Operate is not applied here.
    EXPECT_EQ(Deal().OperateEx(session, record, 128, jpeg.c_str()), 1);
    // Two more than the three cases: the picture just under the limit and this one.
    ASSERT_TRUE(CountReaches(2122, sent + 2));
    EXPECT_EQ(Packet(2122).at(6), Sha256Hex(picture));
    // The test changed the type to 6 itself, so it puts 7 back before comparing; any other
    // difference would come from the library.
    std::memcpy(record, &seven, 4);
    EXPECT_TRUE(std::string(record, sizeof record) == before) << "the caller's record is unchanged";
    EXPECT_EQ(Deal().Operate(session + 8, 1, 0, 0, 0, nullptr, 0), -11204);
    EXPECT_EQ(Deal().OperateEx(session + 8, record, 128, nullptr), -11204);
    // The temporary string lives until the end of the whole statement, so its pointer is valid
    // during the call.
    EXPECT_EQ(Deal().ManagementData(session + 8, std::string(2048, '\0').data(), 2048, nullptr), -11204);
}

// Unlike OperateEx, ManagementData writes into the caller's record: the length of the picture is
// stored at byte 116. The refusals come first and must send nothing.
TEST_F(ListSessionTest, ManagementRecordsCarryTheirPictureLength) {
    const std::string jpeg = Jpeg("person.jpg", 64, 64);
    const std::string picture = ReadAll(jpeg);
    std::vector<char> record(2048, '\0');
    auto put = [&](size_t at, int32_t v) { std::memcpy(record.data() + at, &v, 4); };
    put(0, 6);
    EXPECT_EQ(Deal().ManagementData(session, record.data(), 2048, nullptr), -10007)
        << "type 6 needs a picture";
    std::memcpy(record.data() + 452, "123456789012", 12);
    EXPECT_EQ(Deal().ManagementData(session, record.data(), 2048, jpeg.c_str()), -10002)
        << "a 12-byte text at 452";
    // Cleared again, so that the next refusals come from the short length and the absent file and
    // not from this text.
    std::memset(record.data() + 452, 0, 12);
    EXPECT_EQ(Deal().ManagementData(session, record.data(), 2047, jpeg.c_str()), -10002);
    EXPECT_EQ(Deal().ManagementData(session, record.data(), 2048, TempPath("absent.jpg").c_str()), -10008);
    EXPECT_EQ(Count(2136), 0) << "a picture that cannot be read sends nothing";

    // Type 19 takes a picture but, as the second call below shows, also goes without one, whereas
    // type 6 was refused.
    put(0, 19);
    std::strcpy(record.data() + 256, "person");
    EXPECT_EQ(Deal().ManagementData(session, record.data(), 2048, jpeg.c_str()), 1);
    ASSERT_TRUE(CountReaches(2136, 1));
    const std::vector<std::string> p = Packet(2136);
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0], "19");
    EXPECT_EQ(p[1], std::to_string(picture.size())) << "the packet carries the length at 116";
    EXPECT_EQ(p[2], std::to_string(picture.size()));
    EXPECT_EQ(p[4], Hex("person"));
    EXPECT_EQ(p[6], Sha256Hex(picture));
    EXPECT_EQ(p[7], "-") << "session id 0";
    EXPECT_EQ(I32(std::string(record.data(), 2048), 116), int32_t(picture.size()))
        << "and the caller's record";
    EXPECT_EQ(Deal().ManagementData(session, record.data(), 2048, nullptr), 1);
    ASSERT_TRUE(CountReaches(2136, 2));
    put(0, 28);
    EXPECT_EQ(Deal().ManagementData(session, record.data(), 2048, nullptr), -10002);

    put(0, 19);
    EXPECT_EQ(Deal().ManagementData(session, record.data(), 2048,
                                    File("huge.jpg", std::string(2095084, 'x')).c_str()),
              -11004);
    // The result of a management record stands at byte 92, not at 88 as in a list record.
    ASSERT_TRUE(management.WaitFor(1));
    std::lock_guard<std::mutex> l(management.lock);
    EXPECT_EQ(I32(management.records[0], 92), -16);
    EXPECT_EQ(list.Count(), 0u) << "the notice goes to the management callbacks only";
}

// Sends answers of four kinds, some cut into pieces and two that must not arrive, and then checks
// the order and content of what reached the two callbacks.
TEST_F(ListSessionTest, AnswersArriveOnceFromTheirPieces) {
    const std::string okAnswer =
        R"({"FileName":"a.jpg","Name":"OPFaceWbList","Ret":100,"SessionID":"0x00000012"})";
    const std::string refused =
        R"({"FileName":"b.jpg","Name":"OPFaceWbList","Ret":175,"SessionID":"0x00000012"})";
    ASSERT_EQ(device.Cmd("push 2104 2123 1 0 0 " + Hex(okAnswer)), "OK");
    ASSERT_EQ(device.Cmd("push 2104 2123 1 0 0 " + Hex(refused)), "OK");
    // Both must have arrived before the next answers are sent, because they are expected as
    // records 0 and 1: Ret 100 becomes 1 at byte 88, Ret 175 becomes -16.
    ASSERT_TRUE(list.WaitFor(2));

    std::string config(128, '\0');
    auto put = [](std::string &b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };
    // A data length above the largest frame: the answer is dropped, nothing allocated.
    put(config, 0, 2);
    // Read as signed this length is -16, read as unsigned 4294967280; the answer must be dropped
    // either way, and the three bytes that follow must not be taken for another one.
    put(config, 20, int32_t(0xFFFFFFF0u));
    ASSERT_EQ(device.Ok("listanswer 2125 1 " + Hex(config) + " " + Hex("xyz") + " 3").at(0), "1");
    put(config, 20, 0);
    ASSERT_EQ(device.Ok("listanswer 2125 1 " + Hex(config) + " - 100").at(0), "0");
    // Only the answer of length 0 makes the third record. If the dropped one were delivered too,
    // the later indices and the final count of 5 would not fit.
    ASSERT_TRUE(list.WaitFor(3));
    std::string entries(240, '\0');
    for (int i = 0; i < 3; ++i)
        std::memcpy(&entries[size_t(i) * 80 + 12], ("entry" + std::to_string(i)).c_str(), 6);
    // Three entries of 80 bytes make 240. In pieces of 100 they go as 100, 100 and 40, which is
    // the 3 the device reports.
    put(config, 8, 3);
    put(config, 20, 240);
    std::memcpy(&config[24], "library", 7);
    ASSERT_EQ(device.Ok("listanswer 2125 1 " + Hex(config) + " " + Hex(entries) + " 100").at(0), "3");
    ASSERT_TRUE(list.WaitFor(4));
    std::string feature(128, '\0');
    // Two feature answers that differ in type and data: the one of type 7 is not passed on, the
    // one of type 8 is, so "wxyz" and not "abcd" has to be the fifth entry.
    put(feature, 0, 7);
    put(feature, 20, 4);
    ASSERT_EQ(device.Ok("listanswer 2135 1 " + Hex(feature) + " " + Hex("abcd") + " 2").size(), 1u);
    put(feature, 0, 8);
    ASSERT_EQ(device.Ok("listanswer 2135 1 " + Hex(feature) + " " + Hex("wxyz") + " 3").size(), 1u);
    ASSERT_TRUE(list.WaitFor(5));

    std::string answer(2048, '\0');
    put(answer, 0, 100);
    // Two entries of 576 bytes make the 1152 at byte 116. The name stands at byte 8 of each entry,
    // so the second is at 584.
    put(answer, 104, 2);
    put(answer, 116, 1152);
    std::string people(1152, '\0');
    std::memcpy(&people[8], "first", 5);
    std::memcpy(&people[576 + 8], "second", 6);
    ASSERT_EQ(device.Ok("listanswer 2137 1 " + Hex(answer) + " " + Hex(people) + " 576").at(0), "2");
    ASSERT_TRUE(management.WaitFor(1));
    // A window for a record of the other answer: what is checked is that none comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // The records are read only after the last wait, as the callbacks need this lock to store
    // them.
    std::lock_guard<std::mutex> l(list.lock);
    ASSERT_EQ(list.records.size(), 5u) << "the type-7 feature answer is not one";
    EXPECT_EQ(I32(list.records[0], 88), 1);
    EXPECT_STREQ(list.records[0].data() + 24, "a.jpg");
    EXPECT_EQ(I32(list.records[1], 88), -16);
    EXPECT_EQ(list.data[2], "<null>") << "no data: at once, no data pointer";
    EXPECT_TRUE(list.data[3] == entries);
    EXPECT_STREQ(list.records[3].data() + 24, "library");
    EXPECT_EQ(list.data[4], "wxyz");
    std::lock_guard<std::mutex> m(management.lock);
    ASSERT_EQ(management.records.size(), 1u);
    EXPECT_TRUE(management.data[0] == people);
    EXPECT_EQ(I32(management.records[0], 0), 100);
}

// A code page of two-byte characters, made for the test from the system's locale
// sources: names go to the device in UTF-8 and come back in GBK.
TEST_F(ListSessionTest, TextsTravelInUtf8AndReachTheCallbacksInTheLocalCodePage) {
    // Made before the files are named and kept to the end of the test, since the library converts
    // by the locale in force when it is called.
    const MadeLocale gbk("zh_CN", "GBK");
    if (!gbk.ok())
        GTEST_SKIP() << "no zh_CN locale could be made";

    // "张三_男_01.jpg" and "李四_女_02.jpg" in GBK: U+7537 is C4 D0 there.
    const std::string picture(1000, 'p');
    const std::string man = File("\xD5\xC5\xC8\xFD_\xC4\xD0_01.jpg", picture);
    const std::string woman = File("\xC0\xEE\xCB\xC4_\xC5\xAE_02.jpg", picture);
    // The gender is left at 0, so it must be found in the GBK bytes of the name: C4 D0 gives 1
    // here, and the middle part of the second file gives 2.
    EXPECT_EQ(Deal().Operate(session, 6, 0, 0, 0, man.c_str(), 0), 1);
    ASSERT_TRUE(CountReaches(2122, 1));
    std::vector<std::string> p = Packet(2122);
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[4], Hex("\xE5\xBC\xA0\xE4\xB8\x89_\xE7\x94\xB7.jpg")) << "the stored name in UTF-8";
    EXPECT_EQ(p[5], "1");
    EXPECT_EQ(Deal().Operate(session, 6, 0, 0, 0, woman.c_str(), 0), 1);
    ASSERT_TRUE(CountReaches(2122, 2));
    p = Packet(2122);
    EXPECT_EQ(p[4], Hex("\xE6\x9D\x8E\xE5\x9B\x9B_\xE5\xA5\xB3.jpg"));
    EXPECT_EQ(p[5], "2");

    std::vector<char> person(2048, '\0');
    const int32_t six = 6;
    std::memcpy(person.data(), &six, 4);
    // The GBK texts stand at 324 and 256. In the packet the one at 256 appears twice and the one
    // at 324 once, all in UTF-8.
    std::strcpy(person.data() + 324, "\xD5\xC5\xC8\xFD");
    std::strcpy(person.data() + 256, "\xC4\xD0");
    EXPECT_EQ(Deal().ManagementData(session, person.data(), 2048, man.c_str()), 1);
    ASSERT_TRUE(CountReaches(2136, 1));
    p = Packet(2136);
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[3], Hex("\xE7\x94\xB7")) << "the text at 256 is also sent at 16";
    EXPECT_EQ(p[4], Hex("\xE7\x94\xB7"));
    EXPECT_EQ(p[5], Hex("\xE5\xBC\xA0\xE4\xB8\x89"));
    EXPECT_STREQ(person.data() + 324, "\xD5\xC5\xC8\xFD") << "the caller's record keeps its local text";

    // Answers: the list configuration's names, a management record's texts and its entries.
    std::string config(128, '\0'), entries(160, '\0');
    auto put = [](std::string &b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };
    // Two entries of 80 bytes make 160, with names at 12 and 80 + 12 = 92. In pieces of 50 that is
    // 50, 50, 50 and 10, so four; the cuts do not fall at the ends of entries.
    put(config, 0, 3);
    put(config, 8, 2);
    put(config, 20, 160);
    std::memcpy(&config[24], "\xE5\xBA\x93", 3);
    std::memcpy(&entries[12], "\xE5\xBC\xA0\xE4\xB8\x89", 6);
    std::memcpy(&entries[92], "\xE7\x94\xB7", 3);
    ASSERT_EQ(device.Ok("listanswer 2125 1 " + Hex(config) + " " + Hex(entries) + " 50").at(0), "4");
    std::string answer(2048, '\0'), people(576, '\0');
    // One entry of 576 bytes. The answer has a text of its own at 16 and the entry has one at 8,
    // and both have to be converted.
    put(answer, 0, 100);
    std::memcpy(&answer[16], "\xE5\xBA\x93", 3);
    put(answer, 104, 1);
    put(answer, 116, 576);
    std::memcpy(&people[8], "\xE5\xA5\xB3", 3);
    ASSERT_EQ(device.Ok("listanswer 2137 1 " + Hex(answer) + " " + Hex(people) + " 576").at(0), "1");
    ASSERT_TRUE(list.WaitFor(1));
    ASSERT_TRUE(management.WaitFor(1));
    {
        std::lock_guard<std::mutex> l(list.lock);
        // Three bytes of UTF-8 become two of GBK. Comparing as C strings also shows that the text
        // ends there, with no byte of the longer form left behind.
        EXPECT_STREQ(list.records[0].data() + 24, "\xBF\xE2");
        EXPECT_STREQ(list.data[0].data() + 12, "\xD5\xC5\xC8\xFD");
        EXPECT_STREQ(list.data[0].data() + 92, "\xC4\xD0");
    }
    std::lock_guard<std::mutex> l(management.lock);
    EXPECT_STREQ(management.records[0].data() + 16, "\xBF\xE2");
    EXPECT_STREQ(management.data[0].data() + 8, "\xC5\xAE");
}

} // namespace
