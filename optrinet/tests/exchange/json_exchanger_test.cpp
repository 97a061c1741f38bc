// Every exchange primitive in both directions, with the widths of fixed texts and
// bit masks held on both sides, and the four small mappings.
#include "exchange/exchange_al.h"
#include "exchange/json_exchanger.h"
#include "json_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using jsontest::Fast;
using jsontest::Parse;
using jsontest::TraceCapture;

// Direction 0 moves the field into the Json value and direction 1 moves the value into the field,
// so the same call with the same arguments serves both ways. Both objects are const and shared by
// the tests below, and each test builds its own values, so the tests do not depend on their order.
const CJsonExchanger toJson(0);
const CJsonExchanger fromJson(1);

// The member "v" of a body, as a mapping line reads it.
Json::Value body(const char *memberText) {
    // memberText is raw JSON, so a text needs its own quotes: "\"7\"" gives {"v":"7"}, while "7"
    // would give a number.
    return Parse(std::string("{\"v\":") + memberText + "}");
}

// Looking a member up is not free of side effects: asking for "Missing" leaves a null member of
// that name behind. Code that must not change the value has to decide that before it calls at.
TEST(JsonExchanger, AtCreatesTheMemberAlsoWhileReading) {
    Json::Value v(Json::objectValue);
    EXPECT_TRUE(fromJson.at(v, "Missing").isNull());
    EXPECT_EQ(v.getMemberNames(), std::vector<std::string>{"Missing"});
    // A null value turns into an array on the first indexed access, and the places below the index
    // are filled with null, so setting index 2 gives three elements.
    Json::Value list;
    fromJson.at(list, 2) = 1;
    EXPECT_EQ(Fast(list), "[ null, null, 1 ]\n");
    EXPECT_EQ(fromJson.at(list, 2).asInt(), 1);
}

TEST(JsonExchanger, IntegerReads) {
    struct Case {
        const char *member;
        int32_t asInt;
        uint8_t asChar;
        uint16_t asShort;
    };
    // Reals are cut toward zero, so 3.9 gives 3 and -3.9 gives -3. The narrow reads keep the low
    // bits of the int: 300 is 0x12C and leaves 0x2C, or 44, in a char, and 70000 is 0x11170 and
    // leaves 0x1170, or 4464, in a short. 4294967289 lies 7 below 2^32 and so reads as -7. Texts,
    // null and containers give 0, even the text "7".
    const Case cases[] = {
        {"5", 5, 5, 5},
        {"-56", -56, 0xC8, 0xFFC8},
        {"300", 300, 44, 300},
        {"70000", 70000, 0x70, 4464},
        {"3.9", 3, 3, 3},
        {"-3.9", -3, 0xFD, 0xFFFD},
        {"true", 1, 1, 1},
        {"false", 0, 0, 0},
        {"4294967289", -7, 0xF9, 0xFFF9},
        {"4294967295", -2147483647 - 1, 0, 0}, // a real beyond the int range
        {"\"7\"", 0, 0, 0},
        {"null", 0, 0, 0},
        {"[1]", 0, 0, 0},
        {"{\"a\":1}", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.member);
        Json::Value v = body(c.member);
        // None of the expected results is 99 or 9, so a read that left its field alone fails even
        // in the rows that expect 0.
        int32_t i = 99;
        uint32_t u = 99;
        int8_t s8 = 9;
        uint8_t u8 = 9;
        int16_t s16 = 9;
        uint16_t u16 = 9;
        fromJson.exchangeInt(v, "v", &i);
        fromJson.exchangeInt(v, "v", &u);
        fromJson.exchangeChar(v, "v", &s8);
        fromJson.exchangeChar(v, "v", &u8);
        fromJson.exchangeShort(v, "v", &s16);
        fromJson.exchangeShort(v, "v", &u16);
        EXPECT_EQ(i, c.asInt);
        // The unsigned overload must hold the same bits as the signed one, so -56 is expected as
        // 4294967240.
        EXPECT_EQ(u, uint32_t(c.asInt));
        EXPECT_EQ(uint8_t(s8), c.asChar);
        EXPECT_EQ(u8, c.asChar);
        EXPECT_EQ(uint16_t(s16), c.asShort);
        EXPECT_EQ(u16, c.asShort);
    }
    // An absent member sets the field to 0 instead of keeping the old 7. Hex numbers and times
    // behave differently, as their tests show.
    Json::Value empty(Json::objectValue);
    int32_t missing = 7;
    fromJson.exchangeInt(empty, "absent", &missing);
    EXPECT_EQ(missing, 0);
}

// Unsigned fields go out as the signed number with the same bits: 200 is 0xC8 and becomes -56,
// 0x8000 becomes -32768, and 3000000000 becomes 3000000000 - 4294967296 = -1294967296.
TEST(JsonExchanger, IntegerWritesAreSignExtended) {
    Json::Value v;
    char c = char(0xC8);
    uint8_t u8 = 200;
    uint16_t u16 = 0x8000;
    int32_t i = -2147483647 - 1;
    uint32_t u = 3000000000u;
    toJson.exchangeChar(v, "c", &c);
    toJson.exchangeChar(v, "u8", &u8);
    toJson.exchangeShort(v, "u16", &u16);
    toJson.exchangeInt(v, "i", &i);
    toJson.exchangeInt(v, "u", &u);
    // Members come out in name order, not in the order of the calls above, which is why "i" stands
    // before "u16" and "u8".
    EXPECT_EQ(Fast(v),
              "{ \"c\" : -56, \"i\" : -2147483648, \"u\" : -1294967296, \"u16\" : -32768, \"u8\" : -56 }\n");
    // The sign extension loses nothing on the way back, since the low byte of -56 is again 0xC8.
    char back = 0;
    fromJson.exchangeChar(v, "c", &back);
    EXPECT_EQ(uint8_t(back), 0xC8);
}

TEST(JsonExchanger, Bools) {
    struct Case {
        const char *member;
        bool value;
    };
    // A number is true unless it is zero, so 0.5 counts as true without being cut to 0 first.
    // Texts and containers are judged by being empty or not: the text "0" and the array [0] are
    // true, "" and {} are false.
    const Case cases[] = {{"true", true}, {"false", false}, {"0", false},    {"-1", true},
                          {"0.5", true},  {"\"0\"", true},  {"\"\"", false}, {"null", false},
                          {"[0]", true},  {"[]", false},    {"{}", false},   {"{\"a\":0}", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.member);
        Json::Value v = body(c.member);
        // The field starts as the opposite of the wanted value, so a read that does nothing cannot
        // pass.
        bool b = !c.value;
        fromJson.exchangeBool(v, "v", &b);
        // The stored byte itself is checked, because a bool holding some other nonzero byte could
        // still pass as true in a plain comparison. The read has to store exactly 1 or 0.
        unsigned char byte;
        std::memcpy(&byte, &b, 1);
        EXPECT_EQ(byte, c.value ? 1 : 0);
    }
    bool raw;
    const unsigned char two = 2; // a byte a caller filled by hand
    std::memcpy(&raw, &two, 1);
    bool no = false;
    Json::Value v;
    toJson.exchangeBool(v, "raw", &raw);
    toJson.exchangeBool(v, "no", &no);
    EXPECT_EQ(Fast(v), "{ \"no\" : false, \"raw\" : true }\n");
}

TEST(JsonExchanger, StringsAndTheArrayDiagnostic) {
    struct Case {
        const char *member;
        std::string text;
        bool message;
    };
    // Only a real text is taken over. Numbers, bools, null and objects clear the field to ""
    // without a message, and the array alone also leaves a line in the trace.
    const Case cases[] = {{"\"abc\"", "abc", false}, {"\"\"", "", false}, {"5", "", false},
                          {"true", "", false},       {"null", "", false}, {"{\"a\":\"b\"}", "", false},
                          {"[\"a\"]", "", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.member);
        Json::Value v = body(c.member);
        // The capture has to exist before the read, since the message is printed during
        // exchangeString. A fresh one in each turn keeps the message of one case out of the next.
        TraceCapture trace;
        std::string s = "old";
        fromJson.exchangeString(v, "v", &s);
        EXPECT_EQ(s, c.text);
        EXPECT_EQ(trace.take(), c.message ? "Value::asCString:[ \"a\" ]\n failed!\n" : "");
        // getString must give a usable pointer even for members that are no text, so that a caller
        // can hand it to a C string function without a check.
        ASSERT_NE(fromJson.getString(v, "v"), nullptr);
    }
    Json::Value out;
    std::string text = "x\"y";
    toJson.exchangeString(out, "s", &text);
    // The quote inside the text has to come out escaped, otherwise it would end the JSON text
    // after the x.
    EXPECT_EQ(Fast(out), "{ \"s\" : \"x\\\"y\" }\n");
}

// A fixed text of exactly its width on the heap, so that any byte read or written
// past it is caught.
TEST(JsonExchanger, FixedTextsStayWithinTheirWidth) {
    struct Case {
        std::string source;
        size_t width;
        std::string kept;
    };
    // The width counts the terminator: 64 keeps 63 characters, both for a source of exactly 64 and
    // for one of 100, and a width of 1 leaves room for the terminator only. The last source has
    // five bytes. A width of 4 keeps three of them, the two-byte first letter and the t.
    const Case cases[] = {
        {std::string(100, 'n'), 64, std::string(63, 'n')},
        {std::string(63, 'n'), 64, std::string(63, 'n')},
        {std::string(64, 'n'), 64, std::string(63, 'n')},
        {"short", 64, "short"},
        {"", 8, ""},
        {"abc", 1, ""},
        {"\xC3\xA9t\xC3\xA9", 4, "\xC3\xA9t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.size() << " into " << c.width);
        Json::Value v;
        v["v"] = c.source;
        std::unique_ptr<char[]> field(new char[c.width]);
        // With the field full of 'z', a missing terminator is not hidden by a zero that happened
        // to be there, and the std::string built below would run past the block.
        std::memset(field.get(), 'z', c.width);
        fromJson.exchangeCString(v, "v", field.get(), c.width);
        EXPECT_EQ(std::string(field.get()), c.kept);
        Json::Value out;
        toJson.exchangeCString(out, "v", field.get(), c.width);
        EXPECT_EQ(out["v"].asString(), c.kept);
    }
    // A field without a terminator is written up to its width, never past it.
    std::unique_ptr<char[]> full(new char[6]);
    // All six bytes are used and none is zero, so the writer must stop by the width and cannot
    // rely on finding a terminator.
    std::memcpy(full.get(), "abcdef", 6);
    Json::Value out;
    toJson.exchangeCString(out, "v", full.get(), 6);
    EXPECT_EQ(out["v"].asString(), "abcdef");
    // A member that is not text reads as empty; the width comes from the array.
    struct {
        // Two char arrays need no padding between them, so guard starts right behind name and
        // catches the first byte written too far.
        char name[16];
        char guard[4];
    } record;
    std::memset(&record, 'g', sizeof record);
    Json::Value number = body("5");
    // No width is passed here. The overload takes 16 from the array type, which works only while
    // the argument is still an array: a plain pointer would need the width given.
    fromJson.exchangeCString(number, "v", record.name);
    EXPECT_STREQ(record.name, "");
    Json::Value longText;
    // Forty characters into 16 bytes leave 15 and a terminator, and the guard must still hold its
    // four 'g'.
    longText["v"] = std::string(40, 'L');
    fromJson.exchangeCString(longText, "v", record.name);
    EXPECT_EQ(std::string(record.name), std::string(15, 'L'));
    EXPECT_EQ(std::string(record.guard, 4), "gggg");
}

TEST(JsonExchanger, HexNumbers) {
    struct Case {
        const char *member;
        uint32_t value; // 0xDEADBEEF: the field kept its value
    };
    // A read needs a text that starts with a lower-case "0x" and has at least one hex digit behind
    // it. At most eight digits count and the rest is ignored, so "0x0000001A00" gives 0x1A and
    // "0x12345678AB" gives 0x12345678. Anything else leaves the field as it was, unlike
    // exchangeInt, which sets 0.
    const Case cases[] = {
        {"\"0x0000001A\"", 0x1A},       {"\"0x1f\"", 0x1F},         {"\"0x1F\"", 0x1F},
        {"\"0xffffffff\"", 0xFFFFFFFF}, {"\"0x0000001A00\"", 0x1A}, {"\"0x12345678AB\"", 0x12345678},
        {"\"0X1F\"", 0xDEADBEEF},       {"\"1F\"", 0xDEADBEEF},     {"\"0x\"", 0xDEADBEEF},
        {"\"0xZZ\"", 0xDEADBEEF},       {"\"\"", 0xDEADBEEF},       {"26", 0xDEADBEEF},
        {"null", 0xDEADBEEF},           {"true", 0xDEADBEEF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.member);
        Json::Value v = body(c.member);
        uint32_t field = 0xDEADBEEF;
        fromJson.exchangeHex(v, "v", &field);
        EXPECT_EQ(field, c.value);
    }
    Json::Value out;
    // Writing always gives ten characters, "0x" and eight upper-case digits, so 0x1A becomes
    // "0x0000001A". The same member is overwritten in each turn, which also shows that an old text
    // is replaced.
    for (uint32_t value : {0u, 0x1Au, 0xABCDEF01u}) {
        toJson.exchangeHex(out, "v", &value);
        char want[16];
        std::snprintf(want, sizeof want, "0x%08X", value);
        EXPECT_EQ(out["v"].asString(), want);
        EXPECT_EQ(out["v"].asString().size(), 10u);
    }
}

TEST(JsonExchanger, EnumsWriteTheFirstRowAndFallBackToTheLast) {
    struct Case {
        const NameValueEntry *table;
        int32_t field;
        const char *written;
    };
    // Several rows may share a value, and writing takes the first: 1 becomes "Extra1" although
    // "Sub" and "Extra" also read as 1. A value without a row is written as the last name, so 7
    // becomes "Extra2". A row must therefore not be moved or appended without thought, because its
    // place in the table decides what is written.
    const Case writes[] = {
        {MonitorStreamTypeNames, 1, "Extra1"},
        {MonitorStreamTypeNames, 0, "Main"},
        {MonitorStreamTypeNames, 7, "Extra2"},
        {DigitStateNames, 9, "GENERAL"},
        {DigitStateNames, 0, "None"},
        {ConnectStatusNames, 3, "Invalid"},
        {AlarmEventNames, 39, "Smart.Brightness"},
        {CombinModeNames, 255, "CONNECT_ALL"},
    };
    for (const Case &c : writes) {
        SCOPED_TRACE(c.written);
        Json::Value v;
        int32_t field = c.field;
        toJson.exchangeEnum(v, "v", &field, c.table);
        EXPECT_EQ(v["v"].asString(), c.written);
    }
    struct Read {
        const NameValueEntry *table;
        const char *member;
        int32_t value;
    };
    // Names match without regard to case, so "main" gives 0 and "h.264" gives 7. Unknown names,
    // null and numbers give the value of the last row: the number 0 reads as 2 here, not as 0. A
    // round trip need not return the same value either, as 39 is written as "Smart.Brightness" and
    // that name reads as 32.
    const Read reads[] = {
        {MonitorStreamTypeNames, "\"Sub\"", 1},
        {MonitorStreamTypeNames, "\"Extra\"", 1},
        {MonitorStreamTypeNames, "\"main\"", 0},
        {MonitorStreamTypeNames, "\"EXTRA2\"", 2},
        {MonitorStreamTypeNames, "\"Foo\"", 2},
        {MonitorStreamTypeNames, "null", 2},
        {MonitorStreamTypeNames, "0", 2},
        {DigitStateNames, "\"GENERAL\"", 0},
        {CompressionNames, "\"h.264\"", 7},
        {ConnectStatusNames, "\"Lost\"", 9},
        {AlarmEventNames, "\"Smart.Brightness\"", 32},
        {AlarmEventNames, "\"netabort\"", 13},
        {LoginTypeNames, "\"DEVIP-Partner\"", 10},
        {EncryptTypeNames, "\"partner\"", 3},
    };
    for (const Read &c : reads) {
        SCOPED_TRACE(c.member);
        Json::Value v = body(c.member);
        // -77 is expected in no row, so it would show up if a read left the field untouched.
        int32_t field = -77;
        fromJson.exchangeEnum(v, "v", &field, c.table);
        EXPECT_EQ(field, c.value);
    }
    // An absent member gets the fallback as well, so a caller cannot tell it from a member that
    // really holds the last name.
    Json::Value empty(Json::objectValue);
    int32_t absent = -77;
    fromJson.exchangeEnum(empty, "Absent", &absent, TransModeNames);
    EXPECT_EQ(absent, 3); // "RTP", the last row
}

TEST(JsonExchanger, BitMasksInGroupsOfFourBytes) {
    struct Write {
        size_t n;
        std::vector<uint32_t> bits;
        const char *text;
    };
    // Bit b sits in byte b / 8 at position b % 8. Each four bytes form one number with the lowest
    // byte first and are printed as eight digits, group after group. Bit 33 is bit 1 of byte 4, so
    // the second group reads 00000002. A width that is no multiple of four is filled up with zero:
    // bits 32 and 39 in five bytes give 0x81 in byte 4 and the group 00000081.
    const Write writes[] = {
        {4, {0}, "0x00000001"},
        {4, {31}, "0x80000000"},
        {4, {}, "0x00000000"},
        {8, {33}, "0x0000000000000002"},
        {8, {0, 63}, "0x0000000180000000"},
        {3, {23}, "0x00800000"},
        {5, {32, 39}, "0x0000000000000081"},
        {1, {7}, "0x00000080"},
    };
    for (const Write &c : writes) {
        SCOPED_TRACE(c.text);
        // The parentheses clear the bytes, which matters because the loop below only sets bits.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.n]());
        for (uint32_t bit : c.bits)
            bytes[bit / 8] |= uint8_t(1u << (bit % 8));
        Json::Value v;
        toJson.exchangeBitMask(v, "v", bytes.get(), c.n);
        EXPECT_EQ(v["v"].asString(), c.text);
        std::unique_ptr<uint8_t[]> back(new uint8_t[c.n]);
        // Starting from all ones proves that the read also clears bits and does not merely add the
        // set ones.
        std::memset(back.get(), 0xFF, c.n);
        fromJson.exchangeBitMask(v, "v", back.get(), c.n);
        EXPECT_EQ(std::memcmp(back.get(), bytes.get(), c.n), 0);
    }
    struct Read {
        const char *member;
        size_t n;
        std::vector<uint8_t> bytes;
    };
    // Bytes the text does not cover become 0, and digits beyond the width are dropped: five bytes
    // take the whole first group and only the lowest byte of the second. A group that is no hex
    // number gives four zero bytes, and the next group is still read at its own place. A member
    // that is no text clears the mask, where exchangeHex would keep its field.
    const Read reads[] = {
        {"\"0x00000001\"", 8, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"\"0x80000000FFFFFFFF\"", 5, {0, 0, 0, 0x80, 0xFF}},
        {"\"0xFFFFFFFF\"", 2, {0xFF, 0xFF}},
        {"\"0x\"", 4, {0, 0, 0, 0}},
        {"\"0xZZZZZZZZ00000001\"", 8, {0, 0, 0, 0, 1, 0, 0, 0}},
        {"\"0xabcdef01\"", 4, {0x01, 0xEF, 0xCD, 0xAB}},
        {"\"??00000102\"", 4, {0x02, 0x01, 0, 0}}, // the first two characters go unread
        {"5", 4, {0, 0, 0, 0}},
        {"null", 4, {0, 0, 0, 0}},
    };
    for (const Read &c : reads) {
        SCOPED_TRACE(c.member);
        Json::Value v = body(c.member);
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.n]);
        std::memset(bytes.get(), 0x5A, c.n);
        fromJson.exchangeBitMask(v, "v", bytes.get(), c.n);
        EXPECT_EQ(std::vector<uint8_t>(bytes.get(), bytes.get() + c.n), c.bytes);
    }
    // The width of a typed field comes from its type.
    uint32_t words[2] = {0, 1u << 1};
    Json::Value v;
    // The array of two words counts as eight bytes, and bit 1 of the second word gives the same
    // text as bit 33 in the table above.
    toJson.exchangeBitMask(v, "v", words);
    EXPECT_EQ(v["v"].asString(), "0x0000000000000002");
}

TEST(JsonExchanger, TimesKeepWhatTheTextDoesNotSupply) {
    // The fourth and the eighth field, 6 and 99 here, have no place in the text, so they are lost
    // in writing and reading has to leave them alone.
    SDK_SYSTEM_TIME t{2021, 3, 4, 6, 5, 6, 7, 99};
    Json::Value v;
    // exchangeTime works on the value it is given and not on a named member, so v itself becomes
    // the text.
    toJson.exchangeTime(v, &t);
    EXPECT_EQ(Fast(v), "\"2021-03-04 05:06:07\"\n");
    struct Case {
        const char *member;
        SDK_SYSTEM_TIME want;
    };
    // The numbers are taken from left to right as far as the text goes, with or without leading
    // zeros. "2023-01-02 08" sets the date and the hour and keeps 20 and 30 for minute and second.
    // A text without a usable start, or a member that is no text, changes nothing.
    const Case cases[] = {
        {"\"2022-11-30 23:59:58\"", {2022, 11, 30, 1, 23, 59, 58, 2}},
        {"\"2021-3-4 5:6:7\"", {2021, 3, 4, 1, 5, 6, 7, 2}},
        {"\"2023-01-02\"", {2023, 1, 2, 1, 10, 20, 30, 2}},
        {"\"2023-01-02 08\"", {2023, 1, 2, 1, 8, 20, 30, 2}},
        {"\"\"", {1999, 9, 9, 1, 10, 20, 30, 2}},
        {"\"garbage\"", {1999, 9, 9, 1, 10, 20, 30, 2}},
        {"5", {1999, 9, 9, 1, 10, 20, 30, 2}},
        {"null", {1999, 9, 9, 1, 10, 20, 30, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.member);
        Json::Value m = body(c.member);
        SDK_SYSTEM_TIME got{1999, 9, 9, 1, 10, 20, 30, 2};
        TExchangeAL<SDK_SYSTEM_TIME>::exchange(m["v"], &got, 1);
        // Comparing the whole structure covers the two fields that the text does not carry, which
        // must still be 1 and 2. The message prints the other six only.
        EXPECT_EQ(std::memcmp(&got, &c.want, sizeof got), 0)
            << got.year << "-" << got.month << "-" << got.day << " " << got.hour << ":" << got.minute << ":"
            << got.second;
    }
}

TEST(JsonExchanger, RemoteServerMembers) {
    RemoteServer server{};
    std::strcpy(server.Name, "centre");
    server.Address = 0x0100007F;
    server.Port = 7000;
    std::strcpy(server.UserName, "admin");
    std::strcpy(server.Password, "secret");
    server.Anonymity = true;
    Json::Value v;
    // v starts as null, and v["Server"] creates the member that the exchange then fills. The
    // address goes out as a hex text while the port stays a plain number.
    toJson.exchangeRemoteServer(v["Server"], &server);
    EXPECT_EQ(Fast(v),
              "{ \"Server\" : { \"Address\" : \"0x0100007F\", \"Anonymity\" : true, \"Name\" : \"centre\", "
              "\"Password\" : \"secret\", \"Port\" : 7000, \"UserName\" : \"admin\" } }\n");
    // The name is made longer than its field, so the read below has to cut it to 63 characters
    // without harming the fields beside it.
    v["Server"]["Name"] = std::string(100, 'N');
    RemoteServer back;
    // Filling the structure with 0x77 makes sure that each value checked below came from the read
    // and was not zero or terminated by luck.
    std::memset(&back, 0x77, sizeof back);
    fromJson.exchangeRemoteServer(v["Server"], &back);
    EXPECT_EQ(std::string(back.Name), std::string(63, 'N'));
    EXPECT_EQ(back.Address, server.Address);
    EXPECT_EQ(back.Port, 7000);
    EXPECT_STREQ(back.UserName, "admin");
    EXPECT_STREQ(back.Password, "secret");
    EXPECT_TRUE(back.Anonymity);
}

TEST(JsonExchanger, AnyOtherDirectionMovesNothing) {
    // Neither 0 nor 1, so each exchange must do nothing. Because at creates the member it looks
    // up, the direction has to be checked before the lookup, otherwise empty members would be left
    // in v.
    const CJsonExchanger idle(2);
    Json::Value v(Json::objectValue);
    int32_t i = 5;
    uint32_t h = 6;
    std::string s = "s";
    char text[8] = "t";
    bool b = true;
    int32_t e = 1;
    uint8_t mask[4] = {1, 2, 3, 4};
    SDK_SYSTEM_TIME t{1, 2, 3, 4, 5, 6, 7, 8};
    RemoteServer server{};
    idle.exchangeInt(v, "i", &i);
    idle.exchangeHex(v, "h", &h);
    idle.exchangeString(v, "s", &s);
    idle.exchangeCString(v, "t", text);
    idle.exchangeBool(v, "b", &b);
    idle.exchangeEnum(v, "e", &e, TransModeNames);
    idle.exchangeBitMask(v, "m", mask);
    idle.exchangeRemoteServer(v, &server);
    // This call gets v itself, so a write here would replace the whole object with a text and not
    // just add a member.
    idle.exchangeTime(v, &t);
    EXPECT_EQ(Fast(v), "{  }\n");
    EXPECT_EQ(i, 5);
    EXPECT_EQ(h, 6u);
    EXPECT_EQ(s, "s");
    EXPECT_STREQ(text, "t");
    EXPECT_TRUE(b);
    EXPECT_EQ(e, 1);
    EXPECT_EQ(mask[3], 4);
    EXPECT_EQ(t.second, 7);
}

TEST(JsonExchangeMappings, RequestHeaderAndDefaultResponse) {
    RequestHeader header{0x1A, "KeepAlive"};
    Json::Value v;
    TExchangeAL<RequestHeader>::exchange(v, &header, 0);
    EXPECT_EQ(Fast(v), "{ \"Name\" : \"KeepAlive\", \"SessionID\" : \"0x0000001A\" }\n");

    struct Case {
        const char *text;
        DefaultResponse want;
    };
    // The members follow the rules of their own exchanges: a missing or unfit Ret becomes 0, an
    // unfit Name becomes "", but SessionID keeps its old value unless it is a valid hex text. The
    // number 17 therefore leaves 0xABCD. A reply that is an array behaves like an object without
    // members.
    const Case cases[] = {
        {"{\"Name\":\"OPMonitor\",\"Ret\":100,\"SessionID\":\"0x0000001F\"}", {0x1F, 100, "OPMonitor"}},
        {"{\"Name\":\"OPMonitor\",\"SessionID\":\"0x1f\"}", {0x1F, 0, "OPMonitor"}}, // no Ret: 0
        {"{\"Ret\":101}", {0xABCD, 101, ""}},                                        // no SessionID: kept
        {"{\"Ret\":\"100\",\"SessionID\":17,\"Name\":5}", {0xABCD, 0, ""}},
        {"[1,2]", {0xABCD, 0, ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Json::Value reply = Parse(c.text);
        // The old values differ from the wanted ones, apart from the 0xABCD that some rows expect
        // to survive, so kept and cleared fields can be told apart.
        DefaultResponse r{0xABCD, 55, "old"};
        TExchangeAL<DefaultResponse>::exchange(reply, &r, 1);
        EXPECT_EQ(r.SessionID, c.want.SessionID);
        EXPECT_EQ(r.Ret, c.want.Ret);
        EXPECT_EQ(r.Name, c.want.Name);
    }
    DefaultResponse answer{0x11, 100, "Login"};
    Json::Value out;
    TExchangeAL<DefaultResponse>::exchange(out, &answer, 0);
    EXPECT_EQ(Fast(out), "{ \"Name\" : \"Login\", \"Ret\" : 100, \"SessionID\" : \"0x00000011\" }\n");
    // The binding object holds nothing and touches nothing.
    { const TExchangeAL<DefaultResponse> binding; }
    EXPECT_EQ(answer.Name, "Login");
}

TEST(JsonExchangeMappings, TextOnTheValueItself) {
    struct Case {
        const char *text;
        const char *read;
    };
    // Read from the value itself, true and false give their words, while exchangeString gives ""
    // for a member holding true. The two ways of reading a text are not interchangeable.
    const Case cases[] = {{"\"abc\"", "abc"}, {"true", "true"}, {"false", "false"},
                          {"5", ""},          {"null", ""},     {"[\"a\"]", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Json::Value v = Parse(c.text);
        std::string s = "old";
        TExchangeAL<std::string>::exchange(v, &s, 1);
        EXPECT_EQ(s, c.read);
    }
    std::string s = "written";
    // The value holds a number first, then the text, then the time. Each write must replace both
    // the type and the content of what was there.
    Json::Value v(5);
    TExchangeAL<std::string>::exchange(v, &s, 0);
    EXPECT_EQ(Fast(v), "\"written\"\n");
    SDK_SYSTEM_TIME t{2000, 1, 2, 0, 3, 4, 5, 0};
    TExchangeAL<SDK_SYSTEM_TIME>::exchange(v, &t, 0);
    EXPECT_EQ(Fast(v), "\"2000-01-02 03:04:05\"\n");
}

} // namespace
