/*
 * Checks the built library from outside, as a loader or a host program sees it. Two tests run
 * symbol tools through popen and parse their text, one over the shared library and one over the
 * inner archives; the other two load the library and compare ordinal lookups with dlsym. The tests
 * share no state, only the host table and the ordinal table. A new export needs a row in both
 * tables and a new count wherever 118 is written.
 */
#include "OptrinetAPI.h"
#include "OptrinetOrdinals.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>

namespace {

TEST(OptrinetExports, OnlyTheCApiLeavesTheLibrary) {
    // nm -D reads the dynamic symbol table, the one the loader uses, and --defined-only leaves out
    // what the library imports. The single quotes keep a path with spaces one shell argument.
    FILE *p = popen("nm -D --defined-only '" OPTRINET_LIBRARY_FILE "' 2>&1", "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        char addr[64], type[8], name[900];
        // Each width is one less than its buffer, for the terminating zero. Lines with fewer than
        // three fields are skipped.
        if (std::sscanf(line, "%63s %7s %899s", addr, type, name) == 3)
            names.insert(name);
    }
    // pclose gives the command's exit status, so a missing tool or an unreadable library fails
    // here instead of passing with an empty set.
    ASSERT_EQ(pclose(p), 0);
    // rfind starting at 0 can match only at the front, so this is a prefix test: a name with
    // Optrinet_ further in gives npos and fails.
    for (const std::string &n : names)
        EXPECT_EQ(n.rfind("Optrinet_", 0), 0u) << "unexpected export " << n;
}

// jsoncpp, which ZVNet loads into the same process, has classes of the names our own
// JSON uses: the inner archives must not offer any symbol of ours to the dynamic
// linker, even where the version script would miss it (only the standard library's
// and Boost's inline templates and operators keep their default visibility there).
TEST(OptrinetExports, InnerSymbolsAreHidden) {
    // -W keeps readelf from shortening long mangled names, which the pattern below needs whole.
    // The file list is unquoted so that the shell can split it into several paths.
    FILE *p = popen("readelf -sW " OPTRINET_INNER_FILES " 2>&1", "r");
    ASSERT_NE(p, nullptr);
    // Itanium mangling: an optional TI, TS or TV (typeinfo, its name, vtable), N for nested and K
    // for const, then std, __gnu_cxx or boost; or else operator new or delete.
    // _ZNKSt6vectorIiSaIiEE4sizeEv matches through N, K and St, while _ZN4Json5ValueC1Ev stops at
    // 4Json and must be hidden.
    const std::regex outside("^_Z((T[ISV])?N?K?(St|9__gnu_cxx|5boost)|n[wa]|d[la])"); // and placement new
    int defined = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        char num[16], value[32], size[32], type[16], bind[16], vis[16], ndx[16], name[3000];
        // File headings and rows without a name have fewer than eight fields and drop out here.
        // The column heading has eight, but its binding reads "Bind", so the next test drops it.
        if (std::sscanf(line, "%15s %31s %31s %15s %15s %15s %15s %2999s", num, value, size, type, bind, vis,
                        ndx, name) != 8)
            continue;
        const std::string binding = bind;
        // LOCAL symbols cannot be linked to from another object, and UND rows are uses of a
        // symbol, not definitions.
        if ((binding != "GLOBAL" && binding != "WEAK") || std::string(ndx) == "UND")
            continue;
        ++defined;
        if (std::string(vis) != "HIDDEN") {
            EXPECT_TRUE(std::regex_search(name, outside)) << "visible inner symbol " << name;
        }
    }
    ASSERT_EQ(pclose(p), 0);
    EXPECT_GT(defined, 100); // the archives were read
}

// Hosts bind by ordinal: every assigned ordinal resolves to its own export, the
// gap 69 to 78 and anything past 128 resolve to nothing, and the table names every
// export the library has.
TEST(OptrinetExports, EveryOrdinalResolves) {
    // RTLD_NOW binds undefined functions during the load, so a missing one fails here with
    // dlerror's text and not at some later call.
    void *lib = dlopen(OPTRINET_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    std::set<void *> seen;
    std::set<std::string> names;
    // Runs two past the last assigned ordinal to test the upper end. Of 1 to 128, ten are
    // unassigned, which leaves 118 addresses in seen.
    for (uint16_t ordinal = 1; ordinal <= 130; ++ordinal) {
        void *p = platform::procAddressByOrdinal(lib, kOptrinetOrdinals, kOptrinetOrdinalCount, ordinal);
        if ((ordinal >= 69 && ordinal <= 78) || ordinal > 128) {
            EXPECT_EQ(p, nullptr) << ordinal;
            continue;
        }
        ASSERT_NE(p, nullptr) << ordinal;
        EXPECT_TRUE(seen.insert(p).second) << "ordinal " << ordinal << " shares an address";
    }
    // The set folds repeated names, so 118 rows with one name repeated would come out as 117.
    for (size_t i = 0; i < kOptrinetOrdinalCount; ++i)
        names.insert(kOptrinetOrdinals[i].name);
    EXPECT_EQ(seen.size(), 118u);
    EXPECT_EQ(names.size(), 118u);
    // One fixed point on either side of the gap. Ordinal 128 is the 118th row, so a lookup that
    // took ordinals for row positions would miss it.
    EXPECT_EQ(platform::procAddressByOrdinal(lib, kOptrinetOrdinals, kOptrinetOrdinalCount, 5),
              dlsym(lib, "Optrinet_Login"));
    EXPECT_EQ(platform::procAddressByOrdinal(lib, kOptrinetOrdinals, kOptrinetOrdinalCount, 128),
              dlsym(lib, "Optrinet_Query_Lib_Photo"));
    // The library's own export list is exactly the table's names.
    FILE *nm = popen("nm -D --defined-only '" OPTRINET_LIBRARY_FILE "' 2>&1", "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> exported;
    char line[1024];
    while (std::fgets(line, sizeof line, nm)) {
        char addr[64], type[8], name[900];
        if (std::sscanf(line, "%63s %7s %899s", addr, type, name) == 3)
            exported.insert(name);
    }
    pclose(nm);
    // Set equality works both ways: an export without a row fails, and so does a row without an
    // export.
    EXPECT_EQ(exported, names);
    dlclose(lib);
}

// The hosts' binding table, written out here apart from the library's header: every
// ordinal must resolve to the export of its own name, so two rows swapped in the
// header (both still resolving, each to the other's function) fail.
struct HostRow {
    uint16_t ordinal;
    const char *name;
};
// Rows stand in ascending order, stepping from 68 to 79. The test below also pairs them with the
// header's rows by position, so a new row must go to the same place in both tables.
constexpr HostRow kHostTable[] = {
    {1, "Optrinet_Init"},
    {2, "Optrinet_Cleanup"},
    {3, "Optrinet_GetLastError"},
    {4, "Optrinet_SetConnectTime"},
    {5, "Optrinet_Login"},
    {6, "Optrinet_LoginEx"},
    {7, "Optrinet_Logout"},
    {8, "Optrinet_SetDVRMessCallBack"},
    {9, "Optrinet_SetupAlarmChan"},
    {10, "Optrinet_CloseAlarmChan"},
    {11, "Optrinet_GetDevConfig"},
    {12, "Optrinet_SetDevConfig"},
    {13, "Optrinet_SetConfigOverNet"},
    {14, "Optrinet_FindDVRLog"},
    {15, "Optrinet_RealPlay"},
    {16, "Optrinet_StopRealPlay"},
    {17, "Optrinet_PauseRealPlay"},
    {18, "Optrinet_SetRealDataCallBack"},
    {19, "Optrinet_SetRealDataCallBack_V2"},
    {20, "Optrinet_DelRealDataCallBack"},
    {21, "Optrinet_DelRealDataCallBack_V2"},
    {22, "Optrinet_FindFile"},
    {23, "Optrinet_FindFileByTime"},
    {24, "Optrinet_LightControl"},
    {25, "Optrinet_PlayBackByName_V2"},
    {26, "Optrinet_OperationBlackAndWhiteListDataEx"},
    {27, "Optrinet_PlayBackByTimeEx"},
    {28, "Optrinet_StopPlayBack"},
    {29, "Optrinet_PlayBackControl"},
    {30, "Optrinet_GetFileByName"},
    {31, "Optrinet_GetFileByTime"},
    {32, "Optrinet_StopGetFile"},
    {33, "Optrinet_GetDownloadPos"},
    {34, "Optrinet_Upgrade"},
    {35, "Optrinet_GetUpgradeState"},
    {36, "Optrinet_CloseUpgradeHandle"},
    {37, "Optrinet_PTZControl"},
    {38, "Optrinet_PTZControlEx"},
    {39, "Optrinet_ControlDVR"},
    {40, "Optrinet_SearchDevice"},
    {41, "Optrinet_StartVoiceCom_MR"},
    {42, "Optrinet_VoiceComSendData"},
    {43, "Optrinet_StopVoiceCom"},
    {44, "Optrinet_SetTalkMode"},
    {45, "Optrinet_StartDVRRecord"},
    {46, "Optrinet_StopDVRRecord"},
    {47, "Optrinet_SetSystemDateTime"},
    {48, "Optrinet_GetDVRWorkState"},
    {49, "Optrinet_ClickKey"},
    {50, "Optrinet_StorageManage"},
    {51, "Optrinet_SendNetAlarmMsg"},
    {52, "Optrinet_CatchPic"},
    {53, "Optrinet_CatchPicInBuffer"},
    {54, "Optrinet_StartAlarmCenterListen"},
    {55, "Optrinet_StopAlarmCenterListen"},
    {56, "Optrinet_SerialWrite"},
    {57, "Optrinet_SerialRead"},
    {58, "Optrinet_GetDDNSInfo"},
    {59, "Optrinet_MakeKeyFrame"},
    {60, "Optrinet_GetOEMInfo"},
    {61, "Optrinet_OpenTransComChannel"},
    {62, "Optrinet_CloseTransComChannel"},
    {63, "Optrinet_CatchPicUI"},
    {64, "Optrinet_Login_P2P_V2"},
    {65, "Optrinet_RS485Control"},
    {66, "Optrinet_StartReceiveFaceCompareResultEx"},
    {67, "Optrinet_StartReceiveFaceImageFileEx"},
    {68, "Optrinet_TestConfig"},
    {79, "Optrinet_SetLocalBindAddress"},
    {80, "Optrinet_StartUploadData"},
    {81, "Optrinet_StopUploadData"},
    {82, "Optrinet_StartActiveRigister"},
    {83, "Optrinet_StopActiveRigister"},
    {84, "Optrinet_SetSubDisconnectCallBack"},
    {85, "Optrinet_SetKeepLifeTime"},
    {86, "Optrinet_CheckEncrypt"},
    {87, "Optrinet_SearchDeviceEX"},
    {88, "Optrinet_PTZPostion"},
    {89, "Optrinet_StartDevTalk"},
    {90, "Optrinet_StopDevTalk"},
    {91, "Optrinet_RecordInfo"},
    {92, "Optrinet_ControlFile"},
    {93, "Optrinet_FindAudioFile"},
    {94, "Optrinet_ControlAudio"},
    {95, "Optrinet_StartReceiveFaceImageFile"},
    {96, "Optrinet_StopReceiveFaceImageFile"},
    {97, "Optrinet_SetFaceImageDataCallBack"},
    {98, "Optrinet_DeleteFaceImageDataCallBack"},
    {99, "Optrinet_StartReceiveFaceCompareResult"},
    {100, "Optrinet_StopReceiveFaceCompareResult"},
    {101, "Optrinet_SetFaceCompareResultCallBack"},
    {102, "Optrinet_DeleteFaceCompareResultCallBack"},
    {103, "Optrinet_StartSendBlackAndWhiteList"},
    {104, "Optrinet_StopSendBlackAndWhiteList"},
    {105, "Optrinet_SetBlackAndWhiteListCallBack"},
    {106, "Optrinet_DeleteBlackAndWhiteListCallBack"},
    {107, "Optrinet_OperationBlackAndWhiteListData"},
    {108, "Optrinet_StartReceiveCarLicensePlateImageFile"},
    {109, "Optrinet_StopReceiveCarLicensePlateImageFile"},
    {110, "Optrinet_SetCarLicensePlateImageDataCallBack"},
    {111, "Optrinet_DeleteCarLicensePlateImageDataCallBack"},
    {112, "Optrinet_Login_P2P"},
    {113, "Optrinet_SendForHttp_P2P"},
    {114, "Optrinet_RecvForHttp_P2P"},
    {115, "Optrinet_FindPicture"},
    {116, "Optrinet_GetPicture"},
    {117, "Optrinet_GPIOControl"},
    {118, "Optrinet_Query_Photo_Record"},
    {119, "Optrinet_StartListManagement"},
    {120, "Optrinet_SetListManagementCallBack"},
    {121, "Optrinet_DeleteListManagementCallBack"},
    {122, "Optrinet_StopListManagement"},
    {123, "Optrinet_ListManagementData"},
    {124, "Optrinet_StartReceiveFaceMonitor"},
    {125, "Optrinet_StopReceiveFaceMonitor"},
    {126, "Optrinet_SetFaceMonitorCallBack"},
    {127, "Optrinet_DeleteFaceMonitorCallBack"},
    {128, "Optrinet_Query_Lib_Photo"},
};

TEST(OptrinetExports, EveryOrdinalNamesItsExport) {
    static_assert(sizeof kHostTable / sizeof kHostTable[0] == 118, "118 exports");
    void *lib = dlopen(OPTRINET_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const HostRow &row : kHostTable) {
        void *byName = dlsym(lib, row.name);
        // Checked first, because two failed lookups would both be null and compare equal below.
        ASSERT_NE(byName, nullptr) << row.name;
        EXPECT_EQ(platform::procAddressByOrdinal(lib, kOptrinetOrdinals, kOptrinetOrdinalCount, row.ordinal),
                  byName)
            << "ordinal " << row.ordinal << " is not " << row.name;
    }
    // This must stop the test on a mismatch: the loop indexes kHostTable by the header's row
    // number, and a longer header table would read past its end.
    ASSERT_EQ(kOptrinetOrdinalCount, 118u);
    for (size_t i = 0; i < kOptrinetOrdinalCount; ++i) {
        const HostRow &row = kHostTable[i];
        EXPECT_EQ(kOptrinetOrdinals[i].ordinal, row.ordinal) << "row " << i;
        EXPECT_STREQ(kOptrinetOrdinals[i].name, row.name) << "row " << i;
    }
    dlclose(lib);
}

} // namespace
