// The name tables: their lengths and end rows (the last row is exchangeEnum's
// fallback), both directions of every row with aliases, and the named lookups.
#include "exchange/json_exchanger.h"
#include "exchange/name_tables.h"
#include "json_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

using jsontest::TraceCapture;

// What is expected of one table. The table is held as a pointer and has lost its length, so rows
// states it, not counting the end marker with the null name.
struct TableCase {
    const char *what;
    const NameValueEntry *table;
    int rows;
    NameValueEntry first;
    NameValueEntry last;
};

// Row count and last value are separate facts. ConfigNames has 249 rows but ends at value 252
// because values are skipped, while DeviceTypeNames has 6 rows and ends at 4. Some tables do not
// end on their highest value: CombinModeNames ends with "NONE", value 0. A row added at the end of
// a table changes its fallback as well as its length, so both rows and last need updating here.
const TableCase kTables[] = {
    {"ConfigNames", ConfigNames, 249, {"AVEnc.Encode", 0}, {"NetWork.BasicInfo", 252}},
    {"AbilityNames", AbilityNames, 28, {"SystemFunction", 0}, {"SupportExtRecord", 27}},
    {"SystemInfoNames", SystemInfoNames, 9, {"SystemInfo", 0}, {"DASStatus", 8}},
    {"OperationNames", OperationNames, 52, {"OPMachine", 0}, {"OPNvrUI", 52}},
    {"DebugCommandNames", DebugCommandNames, 3, {"DebugCamera", 0}, {"DebugCameraSaveCmd", 2}},
    {"ChannelModeNames", ChannelModeNames, 23, {"CIFMode", 0}, {"Res6Mode", 22}},
    {"DefaultConfigPartNames", DefaultConfigPartNames, 10, {"General", 0}, {"CameraPARAM", 9}},
    {"EncodeFunctionNames", EncodeFunctionNames, 6, {"DoubleStream", 0}, {"LowBitRate", 5}},
    {"AlarmFunctionNames", AlarmFunctionNames, 13, {"MotionDetect", 0}, {"IPCAlarm", 12}},
    {"NetServerFunctionNames", NetServerFunctionNames, 47, {"NetIPFilter", 0}, {"Net4G", 46}},
    {"PreviewFunctionNames", PreviewFunctionNames, 2, {"Tour", 0}, {"GUISet", 1}},
    {"CommFunctionNames", CommFunctionNames, 2, {"CommRS485", 0}, {"CommRS232", 1}},
    {"InputMethodNames", InputMethodNames, 1, {"NoSupportChinese", 0}, {"NoSupportChinese", 0}},
    {"TipShowNames", TipShowNames, 3, {"NoBeepTipShow", 0}, {"NoEmailTipShow", 2}},
    {"MobileDVRNames", MobileDVRNames, 5, {"StatusExchange", 0}, {"DVRBootType", 4}},
    {"OtherFunctionNames", OtherFunctionNames, 56, {"DownLoadPause", 0}, {"SupportSplitControl", 55}},
    {"LoginTypeNames", LoginTypeNames, 13, {"GUI", 0}, {"DEVIP-QD030", 12}},
    {"EncryptTypeNames", EncryptTypeNames, 5, {"NONE", 0}, {"GIGA", 4}},
    {"DeviceTypeNames", DeviceTypeNames, 6, {"DVR", 0}, {"IVR", 4}},
    {"MediaActionNames", MediaActionNames, 15, {"Start", 0}, {"DownloadContinue", 15}},
    {"MonitorStreamTypeNames", MonitorStreamTypeNames, 5, {"Main", 0}, {"Extra2", 2}},
    {"TransModeNames", TransModeNames, 4, {"TCP", 0}, {"RTP", 3}},
    {"CombinModeNames", CombinModeNames, 27, {"COMBIN_1", 1}, {"NONE", 0}},
    {"PlayModeNames", PlayModeNames, 2, {"ByTime", 1}, {"ByName", 0}},
    {"MachineActionNames", MachineActionNames, 6, {"Reboot", 0}, {"CloseDoor", 5}},
    {"TalkActionNames", TalkActionNames, 6, {"Start", 0}, {"ResumeUpload", 5}},
    {"UpgradeActionNames", UpgradeActionNames, 2, {"Start", 0}, {"Abort", 1}},
    {"UpgradeTypeNames", UpgradeTypeNames, 2, {"System", 0}, {"YiTuUpgrade", 1}},
    {"LogQueryTypeNames", LogQueryTypeNames, 8, {"LogAll", 0}, {"LogFile", 7}},
    {"LogActionNames", LogActionNames, 3, {"RemoveAll", 0}, {"LogOff", 2}},
    {"StorageActionNames", StorageActionNames, 4, {"SetType", 0}, {"Clear", 3}},
    {"StoragePartitionTypeNames", StoragePartitionTypeNames, 5, {"ReadWrite", 0}, {"SnapShot", 4}},
    {"StorageClearTypeNames", StorageClearTypeNames, 2, {"Data", 0}, {"Partition", 1}},
    {"PTZCommandNames", PTZCommandNames, 39, {"DirectionUp", 0}, {"BrushOff", 38}},
    {"PTZPatternNames", PTZPatternNames, 5, {"SetBegin", 0}, {"clear", 4}},
    {"PTZMenuOptNames", PTZMenuOptNames, 8, {"Enter", 0}, {"Right", 7}},
    {"PTZAuxStatusNames", PTZAuxStatusNames, 2, {"On", 0}, {"Off", 1}},
    {"AlarmEventNames", AlarmEventNames, 48, {"VideoMotion", 4}, {"TemperatureReport", 53}},
    {"AlarmStatusNames", AlarmStatusNames, 3, {"Start", 0}, {"Pulse", 4}},
    {"NetKeyValueNames", NetKeyValueNames, 71, {"0", 0}, {"AutoPan", 75}},
    {"NetKeyStatusNames", NetKeyStatusNames, 2, {"KeyDown", 0}, {"KeyUp", 1}},
    {"CommNameNames", CommNameNames, 2, {"RS232", 0}, {"RS485", 1}},
    {"TransparentActionNames", TransparentActionNames, 2, {"Start", 0}, {"Stop", 1}},
    {"NatStatusNames", NatStatusNames, 4, {"DisEnable", 0}, {"Conneted", 3}},
    {"NetFileActionNames", NetFileActionNames, 3, {"FileDelet", 0}, {"RemoveAll", 2}},
    {"DigitStateNames", DigitStateNames, 8, {"None", 0}, {"GENERAL", 0}},
    {"NetTypeNames", NetTypeNames, 7, {"AUTO", 0}, {"4G", 6}},
    {"AlarmCenterTypeNames", AlarmCenterTypeNames, 2, {"Alarm", 0}, {"Log", 1}},
    {"AlarmCenterStatusNames", AlarmCenterStatusNames, 2, {"Start", 0}, {"Stop", 1}},
    {"MonModeNames", MonModeNames, 3, {"TCP", 0}, {"MCAST", 2}},
    {"TransferPlanNames", TransferPlanNames, 4, {"AutoAdapt", 0}, {"Transmission", 3}},
    {"TcpUdpNames", TcpUdpNames, 2, {"TCP", 0}, {"UDP", 1}},
    {"DigitalProtocolNames", DigitalProtocolNames, 8, {"NAT", 3}, {"RTSP", 5}},
    {"DigitalStreamTypeNames", DigitalStreamTypeNames, 5, {"MAIN", 0}, {"JPEG", 4}},
    {"DigitalDevTypeNames", DigitalDevTypeNames, 5, {"IPC", 0}, {"RTSP", 5}},
    {"ConnTypeNames", ConnTypeNames, 2, {"SINGLE", 0}, {"MULTI", 1}},
    {"PosDevTypeNames", PosDevTypeNames, 2, {"ManyLines", 0}, {"OneLine", 1}},
    {"PosWordEncodeNames", PosWordEncodeNames, 3, {"GB2312", 0}, {"UTF-8", 2}},
    {"DigManagerShowNames", DigManagerShowNames, 2, {"ShowNone", 0}, {"ShowAll", 1}},
    {"RemoteDevCmdNames", RemoteDevCmdNames, 4, {"StartAddDev", 0}, {"ChangeDevName", 3}},
    {"CheckFirmModeNames", CheckFirmModeNames, 2, {"Manual", 0}, {"StratUp", 1}},
    {"NameListTypeNames", NameListTypeNames, 2, {"SUCCESS", 0}, {"STRANGER", 1}},
    {"EncodeStreamTypeNames", EncodeStreamTypeNames, 5, {"MainStream", 0}, {"JPEGStream", 4}},
    {"CameraStyleNames", CameraStyleNames, 3, {"typedefault", 0}, {"type2", 2}},
    {"AudioEncodeTypeNames", AudioEncodeTypeNames, 15, {"G729_8KBIT", 1}, {"IMA_ADPCM_8K16BIT", 15}},
    {"CompressionNames", CompressionNames, 8, {"MPEG4", 0}, {"H.265+", 9}},
    {"ResolutionNames", ResolutionNames, 27, {"D1", 0}, {"WSVGA", 26}},
    {"BitRateControlNames", BitRateControlNames, 3, {"CBR", 0}, {"MBR", 2}},
    {"CombineTransModeNames", CombineTransModeNames, 2, {"MultiReplay", 1}, {"NarrowBand", 2}},
    {"ChannelSourceNames", ChannelSourceNames, 2, {"Simulate", 0}, {"Digit", 1}},
    {"TourTypeNames", TourTypeNames, 3, {"Monitor", 0}, {"Montion", 2}},
    {"RecordModeNames", RecordModeNames, 3, {"ClosedRecord", 0}, {"ConfigRecord", 2}},
    {"SnapModeNames", SnapModeNames, 3, {"ClosedSnap", 0}, {"ConfigSnap", 2}},
    {"AudioModeNames", AudioModeNames, 2, {"Single", 0}, {"Double", 1}},
    {"TextEncodingNames", TextEncodingNames, 3, {"GB2312", 0}, {"UTF-8", 2}},
    {"SpotTypeNames", SpotTypeNames, 2, {"AsMain", 0}, {"AsAux", 1}},
    {"ProfileNames", ProfileNames, 3, {"baseline", 0}, {"highprofile", 2}},
    {"TimeSynNames", TimeSynNames, 4, {"OFF", 0}, {"T&Z", 3}},
    {"PtzLinkTypeNames", PtzLinkTypeNames, 4, {"None", 0}, {"Pattern", 3}},
    {"AlarmOutTypeNames", AlarmOutTypeNames, 3, {"AUTO", 0}, {"CLOSE", 2}},
    {"AlarmOutStatusNames", AlarmOutStatusNames, 2, {"OPEN", 0}, {"CLOSE", 1}},
    {"ParityNames", ParityNames, 5, {"None", 0}, {"Space", 4}},
    {"SensorTypeNames", SensorTypeNames, 2, {"NC", 0}, {"NO", 1}},
    {"LanguageNames", LanguageNames, 35, {"English", 0}, {"Extra", 34}},
    {"VideoOutNames", VideoOutNames, 3, {"Auto", 0}, {"TV", 2}},
    {"OverWriteNames", OverWriteNames, 2, {"StopRecord", 0}, {"OverWrite", 1}},
    {"VideoFormatNames", VideoFormatNames, 3, {"PAL", 0}, {"SECAM", 2}},
    {"DateFormatNames", DateFormatNames, 3, {"YYMMDD", 0}, {"DDMMYY", 2}},
    {"DateSeparatorNames", DateSeparatorNames, 3, {".", 0}, {"/", 2}},
    {"TimeFormatNames", TimeFormatNames, 2, {"12", 1}, {"24", 0}},
    {"DSTRuleNames", DSTRuleNames, 2, {"Off", 0}, {"On", 1}},
    {"RebootDayNames", RebootDayNames, 9, {"Never", 0}, {"Saturday", 8}},
    {"RSSINames", RSSINames, 6, {"NoSingnal", 0}, {"Excellent", 5}},
    {"PositioningStatusNames", PositioningStatusNames, 4, {"Success", 0}, {"Invalid", 3}},
    {"ConnectStatusNames", ConnectStatusNames, 4, {"On", 0}, {"Invalid", 9}},
};

// Counts up to the first row whose name is null. The table must have such an end row, or the loop
// runs past the array; a table with only that row gives 0.
int rowCount(const NameValueEntry *table) {
    int n = 0;
    while (table[n].name)
        ++n;
    return n;
}

// The loop ends at the first difference or when either text runs out. The final comparison is then
// true only if both ended together: "TV" against "TVs" compares a zero with 's' and fails. The
// casts are needed because tolower is undefined for negative char values.
bool sameIgnoringCase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

TEST(NameTables, LengthsAndEndRows) {
    for (const TableCase &c : kTables) {
        SCOPED_TRACE(c.what);
        // An ASSERT, since the checks below index c.rows - 1 and would look at the wrong row, or
        // past the table, if the count were off. A failure here ends the test, so later tables go
        // unchecked in that run.
        ASSERT_EQ(rowCount(c.table), c.rows);
        EXPECT_STREQ(c.table[0].name, c.first.name);
        EXPECT_EQ(c.table[0].value, c.first.value);
        EXPECT_STREQ(c.table[c.rows - 1].name, c.last.name);
        EXPECT_EQ(c.table[c.rows - 1].value, c.last.value);
    }
}

// Each row written gives the first row of its value; each name read (in any letter
// case) gives the value of the first row of that name.
TEST(NameTables, EveryRowAnswersBothWays) {
    // The constructor argument is the direction: 0 writes the field into the JSON value, 1 reads
    // the JSON value into the field.
    const CJsonExchanger toJson(0);
    const CJsonExchanger fromJson(1);
    for (const TableCase &c : kTables) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.rows; ++i) {
            const NameValueEntry &row = c.table[i];
            SCOPED_TRACE(row.name);
            // Finds the first row with this value. The loop needs no bound because row i matches
            // itself, so it stops at i at the latest.
            int firstOfValue = 0;
            while (c.table[firstOfValue].value != row.value)
                ++firstOfValue;
            // The same search by name, ignoring letter case as exchangeEnum does when reading; it
            // too stops at row i at the latest.
            int firstOfName = 0;
            while (!sameIgnoringCase(c.table[firstOfName].name, row.name))
                ++firstOfName;
            Json::Value v;
            // exchangeEnum takes a pointer to the field in both directions, so even writing needs
            // a local variable here.
            int32_t field = row.value;
            toJson.exchangeEnum(v, "k", &field, c.table);
            // A row that shares its value with an earlier one is not written under its own name.
            // In DigitStateNames the last row, "GENERAL", has value 0, so firstOfValue is 0 and
            // "None" is written.
            EXPECT_STREQ(v["k"].asCString(), c.table[firstOfValue].name);
            // The upper-case form, such as "START" for "Start", proves that reading does not
            // depend on letter case.
            std::string shouted = row.name;
            for (char &ch : shouted)
                ch = char(std::toupper(static_cast<unsigned char>(ch)));
            for (const std::string &text : {std::string(row.name), shouted}) {
                v["k"] = text;
                // Resets the field before each read, so that one which leaves it untouched cannot
                // pass on the value kept from the write or from the previous spelling.
                field = -999;
                fromJson.exchangeEnum(v, "k", &field, c.table);
                // The value comes from the first row of that name: for "Smart.Brightness" in row
                // 33 of AlarmEventNames, that is row 26 with value 32, not the row's own 39.
                EXPECT_EQ(field, c.table[firstOfName].value) << text;
            }
            // Compares addresses, so the entry returned must be the row inside the table itself,
            // and both name lookups must agree on which row that is.
            EXPECT_EQ(findNameEntry(c.table, row.name), &c.table[indexOfName(c.table, row.name)]);
            // Both value lookups must choose the first row among aliases, the same choice
            // exchangeEnum makes when writing.
            EXPECT_EQ(indexOfValue(c.table, row.value), firstOfValue);
            EXPECT_EQ(findValueEntry(c.table, row.value), &c.table[firstOfValue]);
        }
    }
}

TEST(NameTables, GenericLookups) {
    // These lookups report a miss, with -1 or a null pointer, where exchangeEnum falls back to the
    // last row. Callers must therefore check the result before using it as an index or following
    // it.
    EXPECT_EQ(indexOfName(MonitorStreamTypeNames, "Sub"), 2);
    EXPECT_EQ(indexOfName(MonitorStreamTypeNames, "sub"), -1); // exact here
    EXPECT_EQ(findNameEntry(MonitorStreamTypeNames, nullptr), nullptr);
    // Wrapping the literal in std::string makes this compare characters; two const char pointers
    // would be compared by address.
    EXPECT_EQ(findValueEntry(MonitorStreamTypeNames, 1)->name, std::string("Extra1"));
    EXPECT_EQ(indexOfValue(MonitorStreamTypeNames, 3), -1);
    EXPECT_EQ(indexOfValue(AlarmEventNames, 13), 6); // the first of its two rows
    EXPECT_EQ(indexOfName(AlarmEventNames, "Smart.Brightness"), 26);
    // The second row of that name has a value of its own, 39. A search by name stops at row 26 and
    // never reaches it, but a search for value 39 can.
    EXPECT_EQ(AlarmEventNames[33].value, 39);
    EXPECT_STREQ(AlarmEventNames[33].name, "Smart.Brightness");
}

// The per-table lookups from value to name. A miss gives the text "NULL", not a null pointer, so
// the result can be printed without a check.
TEST(NameTables, NamedLookupsAndTheirBounds) {
    // Holds the lookup as a function pointer, so lookups over different tables share one list and
    // one loop.
    struct Case {
        const char *(*lookup)(int);
        int value;
        const char *name;
    };
    // The misses cover values below 0, values just past the end (28 after 27, 53 after 52) and
    // gaps inside a table. ConfigNames skips 20, 55, 219 and 220, and OperationNames skips 46, so
    // past a gap a value is no longer its row index: 252 must still find "NetWork.BasicInfo" in a
    // table of 249 rows.
    const Case cases[] = {
        {getConfigName, 15, "NetWork.NetCommon"},
        {getConfigName, 0, "AVEnc.Encode"},
        {getConfigName, 252, "NetWork.BasicInfo"},
        {getConfigName, 20, "NULL"},
        {getConfigName, 55, "NULL"},
        {getConfigName, 219, "NULL"},
        {getConfigName, 220, "NULL"},
        {getConfigName, 253, "NULL"},
        {getConfigName, -1, "NULL"},
        {getAbilityName, 0, "SystemFunction"},
        {getAbilityName, 27, "SupportExtRecord"},
        {getAbilityName, 28, "NULL"},
        {getSystemInfoName, 7, "3GStatus"},
        {getSystemInfoName, 9, "NULL"},
        {getOperationName, 22, "OPNetSerach"},
        {getOperationName, 38, "OPVersionReq"},
        {getOperationName, 46, "NULL"},
        {getOperationName, 52, "OPNvrUI"},
        {getOperationName, 53, "NULL"},
        {getChannelModeName, 0, "CIFMode"},
        {getChannelModeName, 22, "Res6Mode"},
        {getChannelModeName, 23, "NULL"},
        {getChannelModeName, -5, "NULL"},
        {getDebugCommandName, 2, "DebugCameraSaveCmd"},
    };
    // Must be in place before the loop, so that whatever the lookups trace is caught.
    TraceCapture trace;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.value);
        EXPECT_STREQ(c.lookup(c.value), c.name);
    }
    // None of the misses above may trace anything. The only getDebugCommandName call in the list
    // is one that finds its row.
    EXPECT_EQ(trace.take(), "");
    // This lookup alone also traces a miss, with the value in the message. Each take returns only
    // what came since the one before, so the second check does not see the line for 5 again.
    EXPECT_STREQ(getDebugCommandName(5), "NULL");
    EXPECT_EQ(trace.take(), "Unknown Log Kind:5\n");
    EXPECT_STREQ(getDebugCommandName(-1), "NULL");
    EXPECT_EQ(trace.take(), "Unknown Log Kind:-1\n");

    // The way back, from name to value. Unlike the name lookups, it signals a miss with -1, which
    // no row can be confused with as the table starts at 0; a null name is accepted and counts as
    // a miss.
    EXPECT_EQ(getConfigValue("NetWork.NetCommon"), 15);
    EXPECT_EQ(getConfigValue("network.netcommon"), -1); // letter case counts here
    EXPECT_EQ(getConfigValue("Car.CarPlate"), 50);
    EXPECT_EQ(getConfigValue("Unknown"), -1);
    EXPECT_EQ(getConfigValue(nullptr), -1);
}

} // namespace
