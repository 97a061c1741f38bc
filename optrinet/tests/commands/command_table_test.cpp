// The command table: a table of resolver cases, the refused ids, and every row's
// name against the protocol's name tables.
#include <gtest/gtest.h>

#include <string>

#include "commands/device_config.h"
#include "exchange/name_tables.h"

namespace {

// Inputs first, id to deviceType, then what ResolveCommand must give. isSet is 0 for a get and 1
// for a set. The message is compared on failures too, but the name only when result is 0, so ""
// demands an empty name there and is mere filler beside -10002.
struct Case {
    int32_t id;
    uint32_t size;
    int32_t channel;
    int32_t isSet;
    int32_t deviceType;
    int32_t result;
    int32_t message;
    const char *name;
};

// Channel and size go together. For id 43, channel -1 needs 43520 bytes (32 times 1360) and 255
// needs 1360, yet both are named [ff]; crossing them gives -10002. Id 42 doubles its size instead
// (104 is 2 times 52), and id 217 takes one size either way. Id 99 names the channel in a set but
// not in a get, while id 204 leaves it out for device types 1 and 2 and keeps it for 0, 3 and 4.
const Case kCases[] = {
    {43, 1360, 3, 0, 2, 0, 1042, "Record.[3]"},
    {43, 43520, -1, 0, 2, 0, 1042, "Record.[ff]"},
    {43, 1360, -1, 0, 2, -10002, 1042, ""},
    {43, 1360, 255, 0, 2, 0, 1042, "Record.[ff]"},
    {43, 43520, 255, 0, 2, -10002, 1042, ""},
    {43, 1360, 3, 1, 2, 0, 1040, "Record.[3]"},
    {48, 256, 4, 0, 2, 0, 1042, "Alarm.AlarmOut.[4]"},
    {48, 256, -1, 1, 2, 0, 1040, "Alarm.AlarmOut.[ff]"},
    {217, 32776, -1, 0, 2, 0, 1042, "QuanTu.Memory.[ff]"},
    {217, 32776, 1, 0, 2, 0, 1042, "QuanTu.Memory.[1]"},
    {99, 19352, 2, 0, 2, 0, 1042, "NetWork.RemoteDeviceV3"},
    {99, 19352, 2, 1, 2, 0, 1040, "NetWork.RemoteDeviceV3.[2]"},
    {99, 619264, -1, 1, 2, 0, 1040, "NetWork.RemoteDeviceV3.[ff]"},
    {204, 576, 2, 0, 2, 0, 1042, "SmartFace.Common"},
    {204, 576, 2, 0, 0, 0, 1042, "SmartFace.Common.[2]"},
    {204, 576, 2, 1, 3, 0, 1040, "SmartFace.Common.[2]"},
    {204, 18432, -1, 0, 4, 0, 1042, "SmartFace.Common.[ff]"},
    {204, 576, 1, 1, 1, 0, 1040, "SmartFace.Common"},
    {221, 260, 0, 0, 2, 0, 1042, "Storage.format"},
    {222, 52, 0, 1, 2, 0, 1040, "Storage.format"},
    {222, 260, 0, 0, 2, -10002, 1042, ""},
    {202, 131, 0, 0, 2, 0, 1042, "Naming.GetInfo"},
    {202, 136, 0, 1, 2, 0, 1040, "Naming.SetInfo"},
    {202, 131, 0, 1, 2, -10002, 1040, ""},
    {23, 4264, 0, 0, 2, 0, 1042, "NetWork.getUser"},
    {23, 4264, 0, 1, 2, 0, 1484, ""},
    {51, 2048, 0, 0, 2, 0, 1048, "ChannelTitle"},
    {51, 2048, 0, 1, 2, 0, 1046, "ChannelTitle"},
    {65, 32, 0, 1, 2, 0, 1450, "OPTimeSetting"},
    {76, 8196, 0, 1, 2, 0, 1040, "General.SupportLang"},
    {83, 196, 0, 1, 2, 0, 1040, "Ability.SupportVstd"},
    {5, 1, 0, 0, 2, 0, 1058, ""},
    {6, 99999, 0, 1, 2, 0, 1056, ""},
    {1, 224, 0, 0, 2, 0, 1058, ""},
    {1, 225, 0, 0, 2, -10002, 1042, ""},
    {3, 0, 0, 0, 2, 0, 1058, ""},
    {42, 52, 1, 0, 2, 0, 1042, "Uart.Comm.[1]"},
    {42, 104, -1, 0, 2, 0, 1042, "Uart.Comm.[ff]"},
    {74, 8, -1, 1, 2, 0, 1040, "AVEnc.CombineEncodeParam.[ff]"},
    {60, 208, 0, 0, 2, 0, 1042, "NULL"},
    {55, 7, 0, 1, 2, 0, 1040, ""},  // no name, no size check
    {138, 7, 0, 0, 2, 0, 1042, ""}, // likewise
    {150, 872, 0, 0, 2, 0, 1042, "NetPlat.KaiNeng"},
    {49, 24, 0, 0, 2, 0, 1460, "OPStorageManager"},
    {107, 32, 0, 1, 2, 0, 1590, "OPTimeSettingNoRTC"},
    {116, 3, 0, 1, 2, 0, 1052, "DebugCamera"},
    {143, 155668, -1, 0, 2, 0, 1630, ""},
    {239, 88, 0, 1, 2, 0, 1040, "NetWork.BasicInfo"},
    {9, 5, 0, 0, 2, 0, 1042, ""}, // no row: default message
    {0x7fffffff, 5, 0, 1, 2, 0, 1040, ""},
};

TEST(CommandTableTest, ResolveCommandCases) {
    for (const Case &c : kCases) {
        // Fresh outputs for each case, so that a value left by the case before cannot satisfy this
        // one.
        int32_t message = 0;
        std::string name;
        const int32_t r =
            Cdeviceconfig::ResolveCommand(c.id, c.size, c.channel, &message, &name, c.isSet, c.deviceType);
        const std::string what = "id " + std::to_string(c.id) + " size " + std::to_string(c.size) +
                                 " channel " + std::to_string(c.channel) + " set " + std::to_string(c.isSet);
        EXPECT_EQ(r, c.result) << what;
        EXPECT_EQ(message, c.message) << what;
        if (r == 0) {
            EXPECT_EQ(name, c.name) << what;
        }
    }
}

TEST(CommandTableTest, ResolveAbilityCases) {
    struct A {
        int32_t id;
        uint32_t size;
        int32_t channel;
        int32_t result;
        const char *name;
    };
    // The size rule differs by id: 30 takes 4052 and 5000 but not 4051, 31 takes 3204 but not
    // 3205, and 33 takes both 1 and 9. Channel -1 leaves the suffix out, and 255 is written in
    // decimal, unlike the [ff] of ResolveCommand. A result of -10002 means a wrong size, -1 an id
    // that is no ability.
    const A cases[] = {
        {30, 5000, 2, 0, "EncodeCapability.[2]"},
        {30, 5000, -1, 0, "EncodeCapability"},
        {30, 4051, 2, -10002, ""},
        {30, 4052, 255, 0, "EncodeCapability.[255]"},
        {33, 1, 0, 0, "MotionArea.[0]"},
        {33, 9, -1, 0, "MotionArea"},
        {29, 12345, 3, 0, "SystemFunction"},
        {31, 3204, 0, 0, "PTZProtocol"},
        {31, 3205, 0, -10002, ""},
        {106, 3204, 0, 0, "UartProtocol"},
        {76, 8196, 0, 0, "LanguageList"},
        {83, 196, 0, 0, "VstdList"},
        {128, 1, 0, 0, "NetOrder"},
        {43, 1360, 0, -1, ""},
        {37, 496, 0, -1, ""},
        {9, 0, 0, -1, ""},
    };
    for (const A &c : cases) {
        int32_t message = 0;
        std::string name;
        EXPECT_EQ(Cdeviceconfig::ResolveAbility(c.id, c.size, c.channel, &message, &name), c.result) << c.id;
        // The message is expected to be 1360 whatever the result, failures included.
        EXPECT_EQ(message, 1360) << c.id;
        if (c.result == 0) {
            EXPECT_EQ(name, c.name) << c.id;
        }
    }
}

TEST(CommandTableTest, RefusedIds) {
    // The second argument is the direction, false for get and true for set. This check is separate
    // from ResolveCommand, which gives 0 for id 9 in kCases although it is refused here both ways:
    // a command that resolves is not yet one that is allowed.
    for (int32_t id : {0, 9, 15, 20, 66, 69, 97, 103, 108, 112, 141, 240, -1}) {
        EXPECT_TRUE(Cdeviceconfig::IsRefused(id, false)) << id;
        EXPECT_TRUE(Cdeviceconfig::IsRefused(id, true)) << id;
    }
    // Get only, set only, and the composites.
    for (int32_t id : {22, 24, 25, 26, 27, 28, 55, 65, 72, 107, 113, 116, 135, 154, 192, 193, 203})
        EXPECT_TRUE(Cdeviceconfig::IsRefused(id, false)) << id;
    for (int32_t id : {21, 29, 37, 71, 73, 75, 81, 87, 134, 143, 149, 167, 191, 207})
        EXPECT_TRUE(Cdeviceconfig::IsRefused(id, true)) << id;
    // Counterparts of the lists above: 21 is refused for set but not for get, 55 the other way
    // round, and 38, 43 and 138 pass in both directions.
    for (int32_t id : {21, 38, 43, 1, 138, 229})
        EXPECT_FALSE(Cdeviceconfig::IsRefused(id, false)) << id;
    for (int32_t id : {38, 43, 8, 55, 138, 76})
        EXPECT_FALSE(Cdeviceconfig::IsRefused(id, true)) << id;
}

// The one-channel sizes of the table.
const uint32_t kSizes[] = {
    0,    1,    4,    8,    10,   12,   16,   20,    24,    28,    32,    36,    40,    48,     52,
    56,   60,   64,   68,   72,   76,   80,   84,    88,    96,    104,   120,   128,   131,    132,
    136,  140,  144,  152,  160,  168,  172,  176,   196,   200,   204,   208,   212,   220,    224,
    228,  256,  260,  264,  268,  276,  284,  320,   324,   336,   344,   352,   380,   384,    392,
    404,  412,  416,  456,  472,  496,  512,  516,   520,   524,   528,   576,   588,   700,    720,
    768,  800,  836,  840,  872,  1204, 1248, 1356,  1360,  1380,  1556,  1560,  1568,  1576,   1680,
    1688, 1716, 1720, 2048, 2056, 2088, 2412, 2456,  2500,  3204,  4052,  4152,  4164,  4196,   4232,
    4264, 4484, 4560, 4712, 6784, 6848, 8196, 11520, 12300, 13188, 19352, 32776, 82804, 155668, 217216};

// Every named row's name is what its name table gives for the row's value.
TEST(CommandTableTest, NamesComeFromTheNameTables) {
    const std::pair<int32_t, int> abilities[] = {
        {29, 0},   {30, 1},   {31, 6},   {32, 5},   {33, 3},   {34, 2},   {35, 4},   {36, 7},
        {68, 8},   {76, 9},   {83, 11},  {84, 10},  {106, 12}, {115, 13}, {128, 14}, {140, 15},
        {145, 17}, {148, 18}, {152, 19}, {156, 20}, {162, 21}, {171, 22}, {174, 23}};
    for (auto [id, value] : abilities) {
        std::string name;
        int32_t message = 0;
        // The pairs hold no sizes, so kSizes is tried until one is accepted. Channel -1 keeps the
        // suffix off, so that the name can equal the name table's entry.
        for (uint32_t size : kSizes)
            if (Cdeviceconfig::ResolveAbility(id, size, -1, &message, &name) == 0)
                break;
        EXPECT_EQ(name, getAbilityName(value)) << id;
        EXPECT_TRUE(Cdeviceconfig::IsAbilityCommand(id)) << id;
    }
    // Gives the name under the first size that ResolveCommand accepts for channel 0 and device
    // type 2. The "?" makes a row whose size is not in kSizes show up as a mismatch.
    auto nameOf = [](int32_t id, int32_t isSet) {
        for (uint32_t size : kSizes) {
            int32_t message = 0;
            std::string name;
            if (Cdeviceconfig::ResolveCommand(id, size, 0, &message, &name, isSet, 2) == 0)
                return name;
        }
        return std::string("?");
    };
    const std::pair<int32_t, int> sysinfo[] = {{37, 0},  {54, 1},  {75, 2},  {87, 3},
                                               {167, 5}, {168, 6}, {169, 7}, {170, 8}};
    for (auto [id, value] : sysinfo)
        EXPECT_EQ(nameOf(id, 0), getSystemInfoName(value)) << id;
    const std::pair<int32_t, int> operations[] = {{49, 6},   {53, 1},   {81, 8},  {228, 49},
                                                  {229, 50}, {230, 51}, {231, 52}};
    for (auto [id, value] : operations)
        EXPECT_EQ(nameOf(id, 0), getOperationName(value)) << id;
    // The five ids from here on are refused for get, so they are resolved as sets.
    EXPECT_EQ(nameOf(65, 1), getOperationName(11));
    EXPECT_EQ(nameOf(107, 1), getOperationName(17));
    EXPECT_EQ(nameOf(154, 1), getOperationName(20));
    EXPECT_EQ(nameOf(116, 1), getDebugCommandName(0));
    EXPECT_EQ(nameOf(135, 1), getDebugCommandName(2));
    // The configuration rows (messages 1040 and 1042): each name is in ConfigNames
    // (60 carries the missing value's "NULL").
    for (int32_t id = 39; id <= 239; ++id) {
        // Size and name can differ by direction, as id 202 takes 131 bytes for a get and 136 for a
        // set. A new row's size must be in kSizes for its name to be checked here.
        for (int32_t isSet : {0, 1}) {
            for (uint32_t size : kSizes) {
                int32_t message = 0;
                std::string name;
                if (Cdeviceconfig::ResolveCommand(id, size, 0, &message, &name, isSet, 2) != 0)
                    continue;
                // Other messages can carry names from other tables, such as 1460 with the
                // operation name of id 49. An empty name belongs to a row without one or to an id
                // without a row.
                if ((message == 1040 || message == 1042) && !name.empty() && id != 60) {
                    // Cuts the channel off: Record.[0] becomes Record, and the inner dot of
                    // Alarm.AlarmOut.[0] stays. Without a suffix, find gives npos and substr keeps
                    // the whole name.
                    const std::string base = name.substr(0, name.find(".["));
                    EXPECT_GE(getConfigValue(base.c_str()), 0) << id << " " << base;
                }
                break;
            }
        }
    }
    // For a value without a name the lookup gives the text "NULL", not a null pointer.
    EXPECT_EQ(std::string(getConfigName(20)), "NULL");
}

} // namespace
