// The C API of libZVPlay.so: its export table, the library exports, instances of every
// type with their slots' answers, and the record-file exports read back by ffprobe.
#include "ZVPlay.h"

#include "../test_util.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

using zvtest::TempDir;

namespace {

// The library's path is found from the address of one of its own exports, so the test inspects the
// copy it is really linked to. A failed lookup gives an empty string, which the caller's search
// for "libZVPlay.so" turns into a test failure.
std::string libraryPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&ZVPlayInitPlayLib), &info) || !info.dli_fname)
        return {};
    return info.dli_fname;
}

// The expected names are read from the public header itself, so a new export needs no second list
// here. The pattern runs from ZVPLAY_API to the first ZV name with an opening parenthesis behind
// it. A return type such as ZVPlayHandle is passed over, because a space and another name follow
// it. A semicolon or parenthesis in between ends the match, so it cannot run on into the next
// declaration.
std::set<std::string> declaredExports() {
    std::ifstream header(std::string(std::getenv("ZVPLAY_TEST_DIR")) + "/../ZVPlay.h");
    const std::string text((std::istreambuf_iterator<char>(header)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    const std::regex decl(R"(ZVPLAY_API[^;(]*?\b(ZV\w+)\s*\()");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), decl); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

// The types an instance can be made of. The gap at 5 is meant: InstancesByType checks that 5, and
// 8 upward, give null.
const unsigned kTypes[] = {0, 1, 2, 3, 4, 6, 7};

} // namespace

TEST(ZVPlayExports, ExactlyTheDeclaredCApiLeavesTheLibrary) {
    const std::string lib = libraryPath();
    ASSERT_NE(lib.find("libZVPlay.so"), std::string::npos) << lib;
    // The dynamic table is what a program linking the library sees, and --defined-only leaves out
    // the symbols the library itself imports. The quotes keep a path with spaces in one piece.
    FILE *p = popen(("nm -D --defined-only '" + lib + "' 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        char addr[64], type[8], name[900];
        // A line counts when it has all three fields: address, type and name. Each width is one
        // less than its buffer, which leaves room for the terminator.
        if (std::sscanf(line, "%63s %7s %899s", addr, type, name) == 3)
            names.insert(name);
    }
    // A nonzero status means nm failed, and then the names gathered so far prove nothing.
    ASSERT_EQ(pclose(p), 0);
    const std::set<std::string> declared = declaredExports();
    // Guards the comparison below: if the header were not found or the pattern matched nothing, an
    // empty set could otherwise stand as the expected one.
    EXPECT_GE(declared.size(), 130u);
    // Equality works both ways. A declared function that is not exported fails, and so does an
    // undeclared symbol that leaks out, such as a mangled C++ name.
    EXPECT_EQ(names, declared);
    for (const char *n :
         {"ZVPlayInitPlayLib", "ZVPlayInputNetFrame", "ZVPlay264ToAviStart", "ZVShowWaterMark",
          "ZVUseWaterMarkDecorder", "ZVPlayGetSDKVesion", "ZVPlayRemoveOsdstring"})
        EXPECT_EQ(names.count(n), 1u) << n;
}

TEST(ZVPlayLibrary, InitAnswersZeroWithAndWithoutTheRuntimeLibraries) {
    TempDir empty, full;
    for (const char *name : {"hi_h264dec_w64.so", "HW_H265dec_Win64D.so", "hi_mjpeg_dec_w64.so"})
        zvtest::run("ln -s " + zvtest::standInDir() + "/" + name + " " + full.path());
    zvtest::run("for l in libavutil.so.57 libavcodec.so.59 libpng16.so.16; do ln -s "
                "/usr/lib/x86_64-linux-gnu/$l " +
                full.path() + "; done");
    // The second round shows that init works again after a deinit, not just on fresh state.
    for (int round = 0; round < 2; ++round) {
        // The cast gives the null pointer the type const char *, so that the braced list has a
        // single element type. The two c_str pointers stay valid because both folders outlive the
        // loop.
        for (const char *dir : {empty.path().c_str(), full.path().c_str(), static_cast<const char *>(nullptr),
                                "/nonexistent/folder"}) {
            EXPECT_EQ(ZVPlayInitPlayLib(4, 0, dir), 0);
            // Instances are made whatever was found.
            for (unsigned type : kTypes) {
                ZVPlayHandle h = ZVPlayCreatePlayInstance(type);
                ASSERT_NE(h, nullptr) << type;
                EXPECT_EQ(ZVPlayDestroyPlayInstance(h), 0);
            }
            EXPECT_EQ(ZVPlayDeinitPlayLib(), 0);
        }
    }
    EXPECT_EQ(ZVPlayDeinitPlayLib(), 0); // twice is harmless
}

TEST(ZVPlayLibrary, TooOldH265LibraryIsReportedAndLeftOut) {
    // The loader keeps one copy of a library per file, so a later dlopen of this same file shares
    // the state set here through HiStandInControl. The handle is held past the init for that
    // reason, and the control call has to come before it.
    void *standin = dlopen((zvtest::standInDir() + "/HW_H265dec_Win64D.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(standin, nullptr);
    auto control = reinterpret_cast<int (*)(int, int)>(dlsym(standin, "HiStandInControl"));
    control(3, 1899);
    TempDir dir;
    const std::string errFile = dir.path("stderr.txt");
    // Text still buffered belongs to the real stderr, so it is flushed before descriptor 2 changes
    // its target.
    std::fflush(stderr);
    // The swap is made on the descriptor and not on the stream, so it also catches output written
    // by the library's own code. The duplicate in saved is the way back, and fd can be closed once
    // 2 refers to the file.
    const int saved = dup(2);
    const int fd = open(errFile.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    dup2(fd, 2);
    close(fd);
    EXPECT_EQ(ZVPlayInitPlayLib(4, 0, zvtest::standInDir().c_str()), 0);
    // Flushed again so that what init said lands in the file. Descriptor 2 must then be restored,
    // or the rest of the test run would write its errors there too.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    const auto said = zvtest::readFile(errFile);
    const std::string text(said.begin(), said.end());
    // Init has already answered 0 above: an old decoder is reported but does not make it fail. The
    // "(nil)" is how glibc prints a null pointer, as no instance is involved yet.
    EXPECT_NE(text.find("[null ch:0 this:(nil)] ===zv h265 decoder version too low\n"), std::string::npos)
        << text;
    control(102, 0);
    dlclose(standin);
    ZVPlayDeinitPlayLib();
}

TEST(ZVPlayLibrary, InstancesByType) {
    // Both creation exports refuse the same types: the gap, the first numbers past the end, and
    // values up to the largest unsigned.
    for (unsigned type : {5u, 8u, 9u, 100u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ZVPlayCreatePlayInstance(type), nullptr) << type;
        EXPECT_EQ(ZVPlayCreatePlayInstanceEx(type), nullptr) << type;
    }
    // All 14 handles (7 types, two exports) are alive at once. Were each destroyed before the next
    // is made, an address could come round again and the check for distinct handles would mean
    // nothing.
    std::vector<ZVPlayHandle> made;
    for (unsigned type : kTypes) {
        made.push_back(ZVPlayCreatePlayInstance(type));
        made.push_back(ZVPlayCreatePlayInstanceEx(type));
    }
    const std::set<ZVPlayHandle> distinct(made.begin(), made.end());
    EXPECT_EQ(distinct.size(), made.size());
    EXPECT_EQ(distinct.count(nullptr), 0u);
    for (ZVPlayHandle h : made)
        EXPECT_EQ(ZVPlayDestroyPlayInstance(h), 0);
    // Null answers 0 here, unlike an unknown handle, which answers -1.
    EXPECT_EQ(ZVPlayDestroyPlayInstance(nullptr), 0);
    // A handle already destroyed, or never given out, is refused.
    EXPECT_EQ(ZVPlayDestroyPlayInstance(made[0]), -1);
    // A valid address that the library never gave out. No instance is made after the destroys
    // above, so made[0] cannot have become a live handle again either.
    int foreign = 0;
    EXPECT_EQ(ZVPlayDestroyPlayInstance(&foreign), -1);
    EXPECT_EQ(ZVPlayStartPlay(made[0]), -1);
    // The key frame count answers 0 for an unknown handle, not -1 like the calls before it.
    EXPECT_EQ(ZVPlayGetKeyFrameCount(&foreign), 0);
}

TEST(ZVPlayLibrary, SettingsFlagAndVersion) {
    EXPECT_EQ(ZVPlayClearFlag(0), 0);
    EXPECT_EQ(ZVPlayClearFlag(1), 0);
    // The answer is the number taken: a negative one becomes 0, and others come back unchanged, up
    // to the largest int.
    EXPECT_EQ(ZVPlaySetMaxHardwareDecodeNumber(-5), 0);
    EXPECT_EQ(ZVPlaySetMaxHardwareDecodeNumber(3), 3);
    EXPECT_EQ(ZVPlaySetMaxHardwareDecodeNumber(0x7FFFFFFF), 0x7FFFFFFF);
    EXPECT_EQ(ZVPlayGetSDKVesion(nullptr), -1);
    char version[260];
    // The buffer holds no zero byte beforehand, so the string comparison below also proves that
    // the call writes the terminator.
    std::memset(version, 'x', sizeof version);
    EXPECT_EQ(ZVPlayGetSDKVesion(version), 0);
    EXPECT_STREQ(version, "1.UV_VERSION_MINOR.2.48");
    EXPECT_EQ(ZVPlayNSynchroRePaint(), 1);
    EXPECT_EQ(ZVPlayFishGetChnNums(1, 2, 3, 4), -1); // no fisheye library here
    ZVPlayInfo info;
    std::memset(&info, 0, sizeof info);
    ZVPlayRegisterPlayInfo(nullptr);
    ZVPlayRegisterPlayInfo(&info); // null texts: nothing stored
    info.text1 = "a";
    info.text2 = "b";
    info.text3 = "c";
    ZVPlayRegisterPlayInfo(&info);
}

TEST(ZVPlayLibrary, TheFirstLogFileStaysUntilDeinit) {
    TempDir dir;
    // A log file opened earlier in the same process would count as the first one, so the state is
    // cleared before the test begins.
    ZVPlayDeinitPlayLib();
    // Neither a null nor an empty name takes the place of the first file: first.log is still
    // accepted after them.
    ZVPlayInitLog(nullptr);
    ZVPlayInitLog("");
    ZVPlayInitLog(dir.path("first.log").c_str());
    ZVPlayInitLog(dir.path("second.log").c_str());
    // The file exists as soon as the log is set, before any instance runs. The second name is
    // ignored and creates nothing.
    EXPECT_EQ(access(dir.path("first.log").c_str(), F_OK), 0);
    EXPECT_NE(access(dir.path("second.log").c_str(), F_OK), 0);
    ZVPlayHandle h = ZVPlayCreatePlayInstance(2);
    ZVPlayStartPlay(h);
    ZVPlayDestroyPlayInstance(h);
    EXPECT_TRUE(zvtest::readFile(dir.path("first.log")).empty()); // it receives no line
    // Deinit gives up the first file, so the same second name that was ignored above is now
    // accepted.
    ZVPlayDeinitPlayLib();
    ZVPlayInitLog(dir.path("second.log").c_str());
    EXPECT_EQ(access(dir.path("second.log").c_str(), F_OK), 0);
    ZVPlayDeinitPlayLib();
}

TEST(ZVPlayLibrary, EmptyExportsHaveTheirFixedAnswers) {
    // A plain int's address is passed as the instance, so these answers cannot come from any
    // instance's state.
    int dummy = 0;
    EXPECT_EQ(ZVPlayCapturePictureBuf(), -1);
    EXPECT_EQ(ZVPlayCapturePictureCallUser(&dummy, 1), -1);
    EXPECT_EQ(ZVPlayDelPlayWnd(nullptr), -1);
    EXPECT_EQ(ZVPlayGetAudioCaptureInfo(&dummy), -1);
    EXPECT_EQ(ZVPlayGetCurrentFrameNo(&dummy), -1);
    EXPECT_EQ(ZVPlayGetImageiBpp(), -1);
    EXPECT_EQ(ZVPlayGetLastError(), -1);
    EXPECT_EQ(ZVPlayGetListFrameNum(&dummy), -1);
    EXPECT_EQ(ZVPlayGetMicMute(&dummy), -1);
    EXPECT_EQ(ZVPlayGetMicPlayVolume(&dummy), -1);
    EXPECT_EQ(ZVPlayGetPlayVolume(&dummy), -1);
    EXPECT_EQ(ZVPlayGetTotalFrames(&dummy), -1);
    EXPECT_EQ(ZVPlayHardwareStretch(&dummy, 1), -1);
    EXPECT_EQ(ZVPlayImageCallback(&dummy), -1);
    EXPECT_EQ(ZVPlayOpenPlayFileList(&dummy, "x"), -1);
    EXPECT_EQ(ZVPlayRefreshImage(&dummy), -1);
    EXPECT_EQ(ZVPlayRegisterDecCallback(&dummy, nullptr, nullptr), -1);
    EXPECT_EQ(ZVPlaySetHardWareDecode(&dummy, 1), -1);
    EXPECT_EQ(ZVPlaySetMicMute(&dummy, 1), -1);
    EXPECT_EQ(ZVPlaySetMicPlayVolume(&dummy, 50), -1);
    EXPECT_EQ(ZVPlaySetMute(&dummy, 1), -1);
    EXPECT_EQ(ZVPlaySetPlayPicSize(&dummy, 1, 2), -1);
    EXPECT_EQ(ZVPlaySetPlayVolume(&dummy, 50), -1);
    EXPECT_EQ(ZVPlaySetPlayVolume_bysoft(&dummy, 50), -1);
    EXPECT_EQ(ZVPlaySetRenderEffect(&dummy, 1), -1);
    // From here the fixed answer is 0 and not -1. The last two calls have no answer to compare and
    // just have to return.
    EXPECT_EQ(ZVPlayGetMute(&dummy), 0);
    EXPECT_EQ(ZVPlayGetPlayWnd(&dummy), 0);
    EXPECT_EQ(ZVPlayRePaint(&dummy), 0);
    EXPECT_EQ(ZVShowWaterMark(&dummy, 1), 0);
    ZVPlaySetRenderStatus(&dummy, 1);
    ZVUseWaterMarkDecorder(1);
}

namespace {
// Every per-instance export once; answers in call order.
std::vector<long long> callAll(ZVPlayHandle h) {
    // Tests look answers up by position, through the constants below and as plain numbers such as
    // r[27] and r[53]. A call added in the middle shifts the later ones, so those indexes and the
    // trailing marks on each fifth call must move with it.
    std::vector<long long> r;
    int w = 0, ht = 0;
    uint64_t b = 0, e = 0;
    const char *path = "/tmp/none.jpg";
    float rect[4] = {0, 0, 1, 1};
    uint8_t osd[180] = {}; // one OSD record and the int behind it
    ZVPlayFrameInfo info;
    ZVPlayDualTalkParam talk;
    // The parameter records are zeroed, so the calls get null pointers and zero sizes instead of
    // whatever was on the stack, and answer alike from run to run.
    std::memset(&talk, 0, sizeof talk);
    ZVPlayRecordParam rec;
    std::memset(&rec, 0, sizeof rec);
    ZVPlayLocalRecordParam local;
    std::memset(&local, 0, sizeof local);
    ZVPlaySwitchRecordParam sw;
    std::memset(&sw, 0, sizeof sw);
    ZVPlayFileList list;
    std::memset(&list, 0, sizeof list);
    ZVPlayManyCallbacks many;
    std::memset(&many, 0, sizeof many);
    ZVPlayWndParam wnd;
    std::memset(&wnd, 0, sizeof wnd);
    ZVPlayPictureCallbackParam pic;
    std::memset(&pic, 0, sizeof pic);
    int32_t four[4] = {8000, 16, 1, 0};
    auto db = [](int, int, void *) {};
    r.push_back(ZVPlaySetNetPlayBufNum(h, 1000)); // 0
    r.push_back(ZVPlayGetNetPlayBufNum(h));
    r.push_back(ZVPlaySetPlayWnd(h, nullptr));
    r.push_back(ZVPlaySetPlayWndEx(h, nullptr, &wnd));
    // The calls share one instance, so their order matters: a start comes before its stop, an open
    // before its close, an add before its delete.
    r.push_back(ZVPlayStartPlay(h));
    r.push_back(ZVPlayStopPlay(h)); // 5
    r.push_back(ZVPlayInputNetFrame(h, nullptr, 0));
    r.push_back(ZVPlaySetCushionRange(h, 1, 200));
    r.push_back(ZVPlaySetCallbackMessage(h, nullptr, 1, nullptr));
    r.push_back(ZVPlaySetCallbackMessageEx(h, nullptr, nullptr));
    r.push_back(ZVPlaySetCrossDayCallbackMessageEx(h, nullptr, nullptr)); // 10
    r.push_back(ZVPlaySetPlayMode(h, 1));
    r.push_back(ZVPlaySetPlayModeEx(h, 1, 0));
    r.push_back(ZVPlayGetPlayMode(h));
    r.push_back(ZVPlayGetPlayPicSize(h, &w, &ht));
    r.push_back(ZVPlayCapturePicture(h, path)); // 15
    r.push_back(ZVPlayCapturePictureToBuf(h, nullptr, nullptr, 0));
    r.push_back(ZVPlayCapturePictureEx(h, &path));
    r.push_back(ZVPlayGetCurPlayedTime(h));
    r.push_back(ZVPlaySetCurPlayedTime(h, 0));
    r.push_back(ZVPlaySetCurPlayedTimeEX(h, 0)); // 20
    r.push_back(ZVPlayOpenSound(h));
    r.push_back(ZVPlayCloseSound(h));
    r.push_back(ZVPlaySetPlayVolume_s(h, 50));
    r.push_back(ZVPlayGetPlayVolume_s(h));
    r.push_back(ZVPlaySetMute_s(h, 1)); // 25
    r.push_back(ZVPlayGetMute_s(h));
    r.push_back(ZVPlayOpenPlayFile(h, "/tmp/x.mp4", nullptr, 0));
    r.push_back(ZVPlayNewOpenPlayFileListExV1(h, &list));
    r.push_back(ZVPlayNewOpenPlayFileListEx(h, &list));
    r.push_back(ZVPlayOpenPlayFileListEx(h, &list, 0)); // 30
    r.push_back(ZVPlayClosePlayFile(h));
    r.push_back(ZVPlayGetPlayFileTimeRange(h, &b, &e));
    r.push_back(ZVPlayStartDualTalk(h, four));
    r.push_back(ZVPlayStartDualTalk_V1(h, &talk));
    r.push_back(ZVPlayStopDualTalk(h)); // 35
    r.push_back(ZVPlayRegisterSetDualCallback(h, nullptr, nullptr));
    r.push_back(ZVPlaySendDualTalkData(h, "ab", 2));
    r.push_back(ZVPlayRegisterSetAudioDbCallback(h, db, &w));
    r.push_back(ZVPlayAddSyncPlayInstance(h, h));
    r.push_back(ZVPlayDelSyncPlayInstance(h, h)); // 40
    r.push_back(ZVPlaySetOsdString(h, 0, osd));
    r.push_back(ZVPlayRemoveOsdstring(h, 0));
    r.push_back(ZVPlayGetAllOsdstring(h, nullptr, nullptr));
    r.push_back(ZVPlayRegisterDrawFun(h, nullptr, nullptr));
    r.push_back(ZVPlayRegisterDrawFun_s(h, nullptr, nullptr, 0)); // 45
    r.push_back(ZVPlayAdjustViewArea(h, 0, 10, 0, 10));
    r.push_back(ZVPlayStartlocalrecord(h, "/tmp/x.zv", 0, 0));
    r.push_back(ZVPlayStartlocalrecordFile(h, &local));
    r.push_back(ZVPlayStartlocalrecordFileEx(h, &rec));
    r.push_back(ZVPlayCreatePicbylocalFile(h, &rec)); // 50
    r.push_back(ZVPlaySwitchRecordFile(h, "/tmp/y.zv", 0, 0));
    r.push_back(ZVPlaySwitchRecordFileV1(h, &sw));
    r.push_back(ZVPlayGetPosImage(h, 0, nullptr));
    r.push_back(ZVPlayConvertFileStart(h, "a.zv", "b.mp4", nullptr, nullptr));
    r.push_back(ZVPlayConvertFileStop(h)); // 55
    r.push_back(ZVPlay264ToAviStart(h, "a.zv", "b.avi", nullptr, nullptr));
    r.push_back(ZVPlay264ToAviStop(h));
    r.push_back(ZVPlaySetCapturePictureCallback(h, 1, nullptr, nullptr));
    r.push_back(ZVPlayGetFrameRate(h));
    r.push_back(ZVPlayGetBitRate(h)); // 60
    r.push_back(ZVPlayFishSetMode(h, 1));
    r.push_back(ZVPlayFishControl(h, rect));
    r.push_back(ZVPlayClearFrameBuffer(h));
    r.push_back(ZVPlayClearTime(h));
    r.push_back(ZVPlayRegisterBeforeRenderCallback(h, nullptr, nullptr)); // 65
    r.push_back(ZVPlayWindowInZoomStatus(h));
    r.push_back(ZVPlayGetKeyFrameCount(h));
    r.push_back(ZVPlaySeekByKeyFrameIndex(h, 0));
    r.push_back(ZVPlayRegisterSdkwrapperDrawCallback(h, nullptr, nullptr));
    r.push_back(ZVPlayUploadPictureFromMemory(h, rect, 16)); // 70
    r.push_back(ZVPlayDeletePicture(h, 1));
    r.push_back(ZVPlaySetColor(h, rect));
    r.push_back(ZVPlayDrawLine(h, rect, 1));
    r.push_back(ZVPlayDrawRect(h, rect, 1));
    r.push_back(ZVPlayDrawSolidRect(h, rect, 1, 0.5f)); // 75
    r.push_back(ZVPlayDrawHollowCircle(h, rect, 1));
    r.push_back(ZVPlayDrawText(h, "t", rect));
    r.push_back(ZVPlayDrawPicture(h, 1, rect, 1.0f));
    r.push_back(ZVPlayRegisterPictureCallback(h, &pic));
    r.push_back(ZVPlayGetFrameInfo(h, &info)); // 80
    r.push_back(ZVPlayGetNetFrameInfo(h, &info));
    r.push_back(ZVPlayRegisterManyCallbacks(h, &many));
    // These three are called but add nothing to the list, which therefore ends at index 82, with
    // 83 answers.
    ZVPlayRenderActualProportion(h, 1);
    ZVPlayClearFlagEx(h, 1);
    ZVPlaySetZoomCallback(h, nullptr);
    return r;
}
// Positions in callAll's list, counted from 0: the call marked 25 is followed by ZVPlayGetMute_s
// at 26.
constexpr size_t kGetCurPlayedTime = 18, kGetMute = 26, kZoom = 66, kKeyFrames = 67;
} // namespace

TEST(ZVPlayInstances, NullAndForeignHandlesAnswerMinusOneButForTheThree) {
    int foreign = 0;
    for (ZVPlayHandle h : {static_cast<ZVPlayHandle>(nullptr), static_cast<ZVPlayHandle>(&foreign)}) {
        const auto r = callAll(h);
        // Checked first, because a different count would mean that the fixed positions below point
        // at other calls.
        ASSERT_EQ(r.size(), 83u);
        for (size_t i = 0; i < r.size(); ++i) {
            // Four positions answer 0 for a handle that is not an instance: played time, mute,
            // zoom status and key frame count. The other 79 answer -1.
            const long long expected =
                (i == kGetCurPlayedTime || i == kGetMute || i == kZoom || i == kKeyFrames) ? 0 : -1;
            EXPECT_EQ(r[i], expected) << "call " << i;
        }
    }
}

TEST(ZVPlayInstances, EverySlotAnswersItsDefaultWhereNoClassOffersIt) {
    // Slots a type has no body for answer the interface's defaults; the stream family
    // answers 0 for ClearFlagEx (a call without a result).
    for (unsigned type : kTypes) {
        SCOPED_TRACE(type);
        ZVPlayHandle h = ZVPlayCreatePlayInstance(type);
        ASSERT_NE(h, nullptr);
        const auto r = callAll(h);
        EXPECT_EQ(r[kGetCurPlayedTime], 0);
        EXPECT_EQ(r[kZoom], 0);
        EXPECT_EQ(r[kKeyFrames], 0);
        // OpenPlayFile of a missing file: -2 where a class opens files, else -1.
        EXPECT_EQ(r[27], type == 0 || type == 7 ? -2 : -1);
        // Type 3 is left out, so its answer to this call is not pinned here.
        if (type != 3) {
            EXPECT_EQ(r[34], -1); // StartDualTalk_V1
        }
        EXPECT_EQ(r[39], -1); // AddSyncPlayInstance
        EXPECT_EQ(r[53], -1); // GetPosImage: no class has it
        // Starting from 7, a 0 afterwards can only have been written by the call.
        uint64_t begin = 7, end = 7;
        ZVPlayStoplocalrecord(h, &begin, &end);
        EXPECT_EQ(begin, 0u); // the two values are copied whatever the slot answered
        EXPECT_EQ(end, 0u);
        begin = end = 7;
        // The call fails and still clears both outputs, so a caller finds no stale range in them.
        // One sum checks both, since a 7 left in either would show.
        EXPECT_EQ(ZVPlayGetPlayFileTimeRange(h, &begin, &end), -1);
        EXPECT_EQ(begin + end, 0u);
        // Argument checks before the slot.
        EXPECT_EQ(ZVPlayGetFrameInfo(h, nullptr), -1);
        EXPECT_EQ(ZVPlayGetNetFrameInfo(h, nullptr), -1);
        EXPECT_EQ(ZVPlayStartlocalrecordFile(h, nullptr), -1);
        EXPECT_EQ(ZVPlayStartlocalrecordFileEx(h, nullptr), -1);
        EXPECT_EQ(ZVPlayCreatePicbylocalFile(h, nullptr), -1);
        // The missing callback alone causes the refusal; the address of begin merely serves as a
        // user value that is not null.
        EXPECT_EQ(ZVPlayRegisterSetAudioDbCallback(h, nullptr, &begin), -1);
        EXPECT_EQ(ZVPlayDestroyPlayInstance(h), 0);
    }
}

namespace {
// Encodes a test pattern and wraps each picture as one library frame. Without B-frames the coded
// order is the display order, so times that rise with k are right for each picture.
std::vector<std::vector<uint8_t>> h264Frames(const TempDir &dir, int count) {
    zvtest::run(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v " + std::to_string(count) +
        " -c:v libx264 -preset veryfast -bf 0 -g 5 -pix_fmt yuv420p -f h264 " + dir.path("clip.h264"));
    std::vector<std::vector<uint8_t>> frames;
    const auto units = zvtest::accessUnits(dir.path("clip.h264"));
    for (size_t k = 0; k < units.size(); ++k) {
        // Follows -g 5 in the command: of ten frames, 0 and 5 are marked as key frames. The two
        // fives must change together.
        const bool key = k % 5 == 0;
        // Times are in microseconds, and 25 pictures a second are 40000 apart, so frame 5 lies
        // 200000 after the first.
        frames.push_back(zvtest::videoFrame(key ? 'I' : 'P', 1, units[k], {320, 240, 25, 0}, uint32_t(k),
                                            1700000000000000ull + k * 40000));
    }
    return frames;
}

// Each NAL unit behind its 4-byte length instead of a start code.
std::vector<uint8_t> lengthPrefixed(const std::vector<uint8_t> &frame) {
    // The 40-byte header is copied unchanged. Its payload length at offset 12 stays right, because
    // a 4-byte length replaces a 4-byte start code.
    std::vector<uint8_t> out(frame.begin(), frame.begin() + 40);
    const uint8_t *p = frame.data() + 40;
    const size_t n = zvtest::get32(frame.data() + 12);
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 <= n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 1)
            starts.push_back(i);
    // The payload's end closes the list, so the last unit gets its length by the same subtraction
    // as the others.
    starts.push_back(n);
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        // With starts at 0 and 30 the first unit is 26 bytes long. It is written as 00 00 00 1A,
        // highest byte first, and then the 26 bytes, which is 30 again.
        const size_t len = starts[k + 1] - starts[k] - 4;
        for (int s = 3; s >= 0; --s)
            out.push_back(uint8_t(len >> (8 * s)));
        out.insert(out.end(), p + starts[k] + 4, p + starts[k + 1]);
    }
    // These zeros lie behind the payload, and the header's length does not count them.
    out.resize(out.size() + 64, 0);
    return out;
}
} // namespace

TEST(ZVPlayRecordFiles, FramesWrittenThroughTheExportsReadBackInFfprobe) {
    TempDir dir;
    const auto frames = h264Frames(dir, 10);
    ASSERT_EQ(frames.size(), 10u);
    // No file is made for a name without an extension, a null name or a folder that does not
    // exist.
    EXPECT_EQ(ZVPlayCreateRecordFile(dir.path("noextension").c_str()), nullptr);
    EXPECT_EQ(ZVPlayCreateRecordFile(nullptr), nullptr);
    EXPECT_EQ(ZVPlayCreateRecordFile("/nonexistent/dir/x.mp4"), nullptr);
    // The same ten frames go into both files, once with start codes and once with lengths. The
    // results are compared at the end.
    for (const char *name : {"annexb.mp4", "prefixed.mp4"}) {
        SCOPED_TRACE(name);
        ZVPlayRecordFile file = ZVPlayCreateRecordFile(dir.path(name).c_str());
        ASSERT_NE(file, nullptr);
        for (const auto &f : frames) {
            const auto given = std::string(name) == "annexb.mp4" ? f : lengthPrefixed(f);
            const auto before = given;
            EXPECT_EQ(ZVPlayInputRecordFile(file, given.data(), zvtest::frameSize(given)), 0);
            EXPECT_EQ(given, before); // the caller's frame is left as it was
        }
        EXPECT_EQ(ZVPlayDestroyRecordFile(file), 0);
    }
    // Prints one line per video packet, holding its size. Ten line ends therefore mean ten frames,
    // and equal text for the second file means the same sizes in the same order. Both files are
    // destroyed before they are probed.
    const std::string probe = "ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 ";
    const std::string a = zvtest::run(probe + dir.path("annexb.mp4"));
    EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 10) << a;
    EXPECT_EQ(zvtest::run(probe + dir.path("prefixed.mp4")), a);
}

TEST(ZVPlayRecordFiles, ShortOrOverlongFramesAreRefused) {
    TempDir dir;
    ZVPlayRecordFile file = ZVPlayCreateRecordFile(dir.path("a.zv").c_str());
    ASSERT_NE(file, nullptr);
    const auto frame = zvtest::videoFrame('I', 1, {0, 0, 0, 1, 0x65, 1, 2, 3}, {320, 240, 25, 0});
    const int size = zvtest::frameSize(frame);
    EXPECT_EQ(ZVPlayInputRecordFile(nullptr, frame.data(), size), -1);
    EXPECT_EQ(ZVPlayInputRecordFile(file, nullptr, size), -1);
    EXPECT_EQ(ZVPlayInputRecordFile(file, frame.data(), 0), -1);
    // One byte short of the 40-byte header. The negative size after it must not pass as a huge
    // unsigned one.
    EXPECT_EQ(ZVPlayInputRecordFile(file, frame.data(), 39), -1);
    EXPECT_EQ(ZVPlayInputRecordFile(file, frame.data(), -40), -1);
    EXPECT_EQ(ZVPlayInputRecordFile(file, frame.data(), size - 1), -1); // payload beyond the size
    auto huge = frame;
    // A length chosen to overflow: 0xFFFFFFF0 plus the 40 header bytes wraps to 24 in 32 bits,
    // which is less than size and would seem to fit. The check has to hold without that wrap.
    zvtest::put32(huge, 12, 0xFFFFFFF0u);
    EXPECT_EQ(ZVPlayInputRecordFile(file, huge.data(), size), -1);
    // The whole frame is still accepted, so the refusals before it did not spoil the file.
    EXPECT_EQ(ZVPlayInputRecordFile(file, frame.data(), size), 0);
    int foreign = 0;
    EXPECT_EQ(ZVPlayInputRecordFile(&foreign, frame.data(), size), -1);
    EXPECT_EQ(ZVPlayDestroyRecordFile(file), 0);
    EXPECT_EQ(ZVPlayInputRecordFile(file, frame.data(), size), -1); // destroyed
    // A second destroy of a record file answers 0, whereas a second ZVPlayDestroyPlayInstance
    // answers -1.
    EXPECT_EQ(ZVPlayDestroyRecordFile(file), 0);
    EXPECT_EQ(ZVPlayDestroyRecordFile(nullptr), 0);
}

// Key frames every half second from 23:59:57 UTC on, into the next day: each one is
// written and answered 0, the frame at midnight too. On a disk that is full, the frames
// and then the destroy say so.
TEST(ZVPlayRecordFiles, EveryFrameWrittenIsAnswered0AndAFullDiskIsReported) {
    TempDir dir;
    constexpr uint64_t kMidnight = 1700006400ull * 1000000; // 2023-11-15 00:00:00 UTC
    for (const char *name : {"day.mp4", "day.avi", "day.zv"}) {
        SCOPED_TRACE(name);
        ZVPlayRecordFile file = ZVPlayCreateRecordFile(dir.path(name).c_str());
        ASSERT_NE(file, nullptr);
        for (int i = 0; i < 12; ++i) {
            auto f = zvtest::videoFrame('I', 1, {0, 0, 0, 1, 0x65, uint8_t(i), 2, 3}, {320, 240, 25, 0});
            // The time sits at offset 16 of the header. Frame 0 is at 23:59:57, frame 6 exactly at
            // midnight (6 x 500000 = 3000000) and frame 11 at 00:00:02.5, so each file crosses the
            // day.
            zvtest::put64(f, 16, kMidnight - 3000000 + uint64_t(i) * 500000);
            EXPECT_EQ(ZVPlayInputRecordFile(file, f.data(), zvtest::frameSize(f)), 0) << i;
        }
        EXPECT_EQ(ZVPlayDestroyRecordFile(file), 0);
    }
    // /dev/full takes the writes and fails them with ENOSPC.
    for (const char *name : {"full.mp4", "full.avi", "full.zv"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.path(name);
        // The link's own name carries the extension, while its writes go to the full device.
        // Opening it works, so the create must still give a file and the failure comes later.
        ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
        ZVPlayRecordFile file = ZVPlayCreateRecordFile(path.c_str());
        ASSERT_NE(file, nullptr);
        int refused = 0;
        // About 400000 payload bytes in all, enough that data kept in a buffer has to be written
        // out before the destroy. Which frame meets the error first depends on that buffering, so
        // the test asks for at least one refusal and no particular one.
        for (int i = 0; i < 100; ++i) {
            // Key frames fall at 0, 25, 50 and 75.
            auto f = zvtest::videoFrame(i % 25 ? 'P' : 'I', 1, std::vector<uint8_t>(4000, uint8_t(i)),
                                        {320, 240, 25, 0});
            zvtest::put64(f, 16, kMidnight + uint64_t(i) * 40000);
            refused += ZVPlayInputRecordFile(file, f.data(), zvtest::frameSize(f)) != 0;
        }
        EXPECT_GT(refused, 0);
        EXPECT_EQ(ZVPlayDestroyRecordFile(file), -1);
    }
}

TEST(ZVPlayRecordFiles, UpperCaseMp4MakesAPrivateFileThatGetFileInfoReads) {
    TempDir dir;
    const auto frames = h264Frames(dir, 10);
    // The capitals are the point: this name gives the private format with its "ALZVFile" start,
    // where "annexb.mp4" above gives a file ffprobe can read.
    const std::string path = dir.path("CLIP.MP4");
    ZVPlayRecordFile file = ZVPlayCreateRecordFile(path.c_str());
    ASSERT_NE(file, nullptr);
    for (const auto &f : frames)
        ASSERT_EQ(ZVPlayInputRecordFile(file, f.data(), zvtest::frameSize(f)), 0);
    ZVPlayDestroyRecordFile(file);
    const auto bytes = zvtest::readFile(path);
    // Eight bytes are read from the front next, so a shorter file has to stop the test here.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "ALZVFile");

    ZVPlayFileInfo info;
    // The fill shows what the call writes: untouched must keep its 0xAB, while the back info
    // fields must come out as 0. The path goes in afterwards, or the fill would wipe it.
    std::memset(&info, 0xAB, sizeof info);
    std::snprintf(info.path, sizeof info.path, "%s", path.c_str());
    ASSERT_EQ(ZVPlayGetFileInfo(&info), 0);
    EXPECT_EQ(info.beginUs, 1700000000000000ll);
    // The end is frame 5, the last key frame, at 200000 past the beginning, and not frame 9 at
    // 360000.
    EXPECT_EQ(info.endUs, 1700000000000000ll + 5 * 40000); // the private index keeps key frames
    EXPECT_EQ(info.untouched[0], 0xAB);
    EXPECT_EQ(info.backInfoValue, 0u);
    for (uint8_t b : info.backInfoData)
        ASSERT_EQ(b, 0);

    EXPECT_EQ(ZVPlayGetFileInfo(nullptr), -1);
    std::snprintf(info.path, sizeof info.path, "%s", dir.path("nodot").c_str());
    EXPECT_EQ(ZVPlayGetFileInfo(&info), -1);
    std::snprintf(info.path, sizeof info.path, "%s", dir.path("missing.zv").c_str());
    // For a file that is not there the test fixes no particular error, just that the answer is not
    // 0.
    EXPECT_NE(ZVPlayGetFileInfo(&info), 0);
    // The field is full of letters to its last byte, so reading it as a string would run past its
    // end. The call has to notice this and answer -1.
    std::memset(info.path, 'a', sizeof info.path); // no terminator inside the field
    EXPECT_EQ(ZVPlayGetFileInfo(&info), -1);
}
