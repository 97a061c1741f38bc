/*
 * Pins down how loosely typed JSON becomes text, integers and person records, and how a person
 * record is written back. The first tests take the conversion helpers one by one, with
 * JsonConversionError as their common failure. The person tests then go through personFromJson,
 * which does not throw on bad input: it logs one line and returns what it had read up to that
 * point. The writer is checked by parsing its output again and finally by feeding that output to
 * the reader.
 */
#include "vsdk/util/person_json.h"
#include "vsdk/util/vsdk_json.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using nlohmann::json;
using namespace vsdk;

// A string gives its contents without quotes, any other value its compact JSON text. The last case
// is 2^64-1, which would lose digits if it went through a double or a signed 64-bit integer.
TEST(JsonAdapter, TextOfAnyValue) {
    const struct {
        const char *json;
        const char *text;
    } cases[] = {
        {R"("abc")", "abc"}, {"12", "12"},       {"-7", "-7"},         {"1.5", "1.5"},
        {"true", "true"},    {"null", "null"},   {R"({"a":1})", R"({"a":1})"},
        {"[1,2]", "[1,2]"},  {R"("")", ""},      {"18446744073709551615", "18446744073709551615"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(jsonText(json::parse(c.json)), c.text) << c.json;
}

// Floats are cut toward zero, so 2.9 gives 2 and -2.9 gives -2, and booleans count as 1 and 0. A
// string must be a whole integer, with an optional sign.
TEST(JsonAdapter, IntegerConversions) {
    const struct {
        const char *json;
        int64_t value;
    } good[] = {
        {"42", 42}, {"-42", -42}, {"2.9", 2}, {"-2.9", -2}, {"true", 1}, {"false", 0},
        {R"("17")", 17}, {R"("-17")", -17}, {R"("+5")", 5},
    };
    for (const auto &c : good)
        EXPECT_EQ(jsonToInteger(json::parse(c.json)), c.value) << c.json;
    // Strings are stricter than numbers: 1.5 as a number gives 1, but "1.5" is refused, as is
    // trailing text in "12a". 1e300 and the twenty-digit string do not fit into 64 bits.
    for (const char *bad : {R"("1.5")", R"("abc")", R"("")", R"("12a")", R"("-")", "null", "[1]", R"({"a":1})",
                            "1e300", R"("99999999999999999999")"})
        EXPECT_THROW(jsonToInteger(json::parse(bad)), JsonConversionError) << bad;
    // 2147483647 is the largest 32-bit value; one more must throw instead of wrapping to a
    // negative number.
    EXPECT_EQ(jsonToInt32(json::parse("2147483647")), 2147483647);
    EXPECT_THROW(jsonToInt32(json::parse("2147483648")), JsonConversionError);
}

TEST(JsonAdapter, IndentedOutput) {
    // The keys are given out of order, since nlohmann::json keeps object members sorted and the
    // output must start with "a". An array of plain numbers stays on one line, an array holding an
    // object is broken up, and empty containers stay closed.
    const json value = json::parse(R"({"b":{"y":2,"x":"t"},"a":[1,2],"c":{},"d":[{"k":1}],"e":[]})");
    EXPECT_EQ(jsonIndented(value), "{\n"
                                   "    \"a\": [1, 2],\n"
                                   "    \"b\": {\n"
                                   "        \"x\": \"t\",\n"
                                   "        \"y\": 2\n"
                                   "    },\n"
                                   "    \"c\": {},\n"
                                   "    \"d\": [\n"
                                   "        {\n"
                                   "            \"k\": 1\n"
                                   "        }\n"
                                   "    ],\n"
                                   "    \"e\": []\n"
                                   "}");
    EXPECT_EQ(jsonIndented(json(5)), "5");
    // A lone 0xff byte is not valid UTF-8. The serialiser's refusal has to arrive as the adapter's
    // own exception type.
    EXPECT_THROW(jsonIndented(json("\xff")), JsonConversionError);
}

TEST(JsonAdapter, Members) {
    const json obj = json::parse(R"({"a":1})");
    EXPECT_EQ(jsonMember(obj, "a"), 1);
    // A missing key and a parent that is no object fail in the same way, so callers need only one
    // catch.
    EXPECT_THROW(jsonMember(obj, "b"), JsonConversionError);
    EXPECT_THROW(jsonMember(json(3), "a"), JsonConversionError);
}

// ---------------------------------------------------------------- person records

const char *fullReply = R"({
  "Code": 1,
  "Data": {
    "PersonType": 2,
    "PersonInfo": {
      "PersonId": "P-17", "PersonName": "Ann", "Sex": "2", "IDCard": 12345, "Nation": "X",
      "Birthday": "1990-01-01", "Phone": "555", "Address": "Street 1", "SaveTime": "2024-01-01",
      "LimitTime": true, "StartTime": "2024-01-01", "EndTime": "2025-01-01", "Label": "staff",
      "PersonPhoto": "QUJD",
      "PersonExtension": {
        "PersonCode1": "c1", "PersonCode2": "c2", "PersonCode3": "c3", "PersonReserveName": "r",
        "PersonParam1": 1, "PersonParam2": 2.7, "PersonParam3": "3", "PersonParam4": false, "PersonParam5": 5,
        "PersonData1": "d1", "PersonData2": "d2", "PersonData3": "d3", "PersonData4": "d4", "PersonData5": "d5"
      }
    }
  }
})";

TEST(PersonJson, ReadsFullReplyWithConversions) {
    // An empty trace at the end proves that the reader reached the end without a conversion error,
    // which the returned record alone would not tell.
    vsdk_test::LogCapture log;
    const VSDK_STD_Person p = personFromJson(fullReply);
    EXPECT_EQ(p.personType, 2);
    // PersonId fills both id and personId.
    EXPECT_EQ(p.id, "P-17");
    EXPECT_EQ(p.personId, "P-17");
    EXPECT_EQ(p.sex, 2);          // from a string
    EXPECT_EQ(p.idCard, "12345"); // a number gives its text
    EXPECT_EQ(p.limitTime, 1);    // from a bool
    EXPECT_EQ(p.saveTime, "2024-01-01");
    EXPECT_EQ(p.personPhoto, "QUJD");
    EXPECT_EQ(p.personParam2, 2); // from a float
    EXPECT_EQ(p.personParam3, 3);
    EXPECT_EQ(p.personParam4, 0);
    EXPECT_EQ(p.personData5, "d5");
    EXPECT_EQ(log.trace(), "");
}

// The photo and the whole extension are optional: without them the fields keep their defaults and
// nothing is logged. Compare the missing Label in the next test, which counts as an error.
TEST(PersonJson, MissingExtensionLeavesItEmpty) {
    vsdk_test::LogCapture log;
    json reply = json::parse(fullReply);
    reply["Data"]["PersonInfo"].erase("PersonExtension");
    reply["Data"]["PersonInfo"].erase("PersonPhoto");
    const VSDK_STD_Person p = personFromJson(reply.dump());
    EXPECT_EQ(p.label, "staff");
    EXPECT_EQ(p.personPhoto, "");
    EXPECT_EQ(p.personCode1, "");
    EXPECT_EQ(p.personParam1, 0);
    EXPECT_EQ(log.trace(), "");
}

// Each case damages one spot of the full reply. Fields read before that spot must hold their
// values and later ones their defaults, so these checks also fix the order in which members are
// read.
TEST(PersonJson, FailuresStopWhereTheyHappen) {
    struct Case {
        const char *name;
        // Builds the damaged reply when the loop calls it, each time from a fresh parse, so the
        // cases cannot affect one another.
        std::function<std::string()> text;
        std::function<void(const VSDK_STD_Person &)> check;
    };
    const Case cases[] = {
        {"no Label",
         [] {
             json r = json::parse(fullReply);
             r["Data"]["PersonInfo"].erase("Label");
             return r.dump();
         },
         [](const VSDK_STD_Person &p) {
             EXPECT_EQ(p.endTime, "2025-01-01");
             EXPECT_EQ(p.label, "");
             // The reply does carry a photo; it stays empty because it is read after Label.
             EXPECT_EQ(p.personPhoto, "");
         }},
        {"not JSON", [] { return std::string("{oops"); }, [](const VSDK_STD_Person &p) { EXPECT_EQ(p.id, ""); }},
        {"PersonInfo not an object",
         [] {
             json r = json::parse(fullReply);
             r["Data"]["PersonInfo"] = 5;
             return r.dump();
         },
         [](const VSDK_STD_Person &p) {
             // PersonType lies outside PersonInfo and is read first, so it survives.
             EXPECT_EQ(p.personType, 2);
             EXPECT_EQ(p.id, "");
         }},
        {"Sex not convertible",
         [] {
             json r = json::parse(fullReply);
             r["Data"]["PersonInfo"]["Sex"] = "male";
             return r.dump();
         },
         [](const VSDK_STD_Person &p) {
             // The name comes before Sex in reading order and the ID card after it.
             EXPECT_EQ(p.personName, "Ann");
             EXPECT_EQ(p.sex, 0);
             EXPECT_EQ(p.idCard, "");
         }},
        {"extension incomplete",
         [] {
             json r = json::parse(fullReply);
             // An extension may be absent as a whole, but once present it needs all its members.
             r["Data"]["PersonInfo"]["PersonExtension"].erase("PersonData5");
             return r.dump();
         },
         [](const VSDK_STD_Person &p) {
             EXPECT_EQ(p.personData4, "d4");
             EXPECT_EQ(p.personData5, "");
         }},
    };
    for (const Case &c : cases) {
        vsdk_test::LogCapture log;
        const VSDK_STD_Person p = personFromJson(c.text());
        SCOPED_TRACE(c.name);
        c.check(p);
        // rfind with start position 0 can match only at the very beginning, so this is a "starts
        // with" test.
        EXPECT_EQ(log.trace().rfind("fromString error ", 0), 0u) << log.trace();
        EXPECT_EQ(log.trace().back(), '\n');
    }
}

TEST(PersonJson, WritesDataObject) {
    VSDK_STD_Person p;
    p.id = "ID-1";
    // Differs from id to show which of the two is written: PersonId in the output comes from id.
    p.personId = "other";
    p.personType = 3;
    p.personName = "Bob";
    p.sex = 1;
    p.saveTime = "never sent";
    p.limitTime = 7;
    p.personParam5 = 9;
    p.personData1 = "d";
    // The pairs land beside PersonInfo at the top level. The call takes them over and leaves the
    // vector empty.
    std::vector<std::pair<std::string, std::string>> extra = {{"Action", "addPerson"}, {"PersonType", "x"}};
    const std::string text = personToJson(p, extra);
    EXPECT_TRUE(extra.empty());
    const json data = json::parse(text);
    EXPECT_EQ(data["Action"], "addPerson");
    EXPECT_EQ(data["PersonType"], "x"); // a pair replaces a member of the same name
    const json &info = data["PersonInfo"];
    EXPECT_EQ(info["PersonId"], "ID-1");
    EXPECT_FALSE(info.contains("SaveTime"));
    EXPECT_EQ(info["Sex"], 1);
    EXPECT_EQ(info["LimitTime"], 7);
    // The writer sends an unset photo as an empty string instead of leaving the member out.
    EXPECT_EQ(info["PersonPhoto"], "");
    EXPECT_EQ(info["PersonExtension"]["PersonParam5"], 9);
    // Three codes, the reserve name, five parameters and five data fields make 14.
    EXPECT_EQ(info["PersonExtension"].size(), 14u);
    EXPECT_EQ(info.size(), 14u); // PersonId, 11 fields, PersonPhoto, PersonExtension
    // Indented with four spaces, members in key order.
    EXPECT_EQ(text.rfind("{\n    \"Action\": \"addPerson\",\n    \"PersonInfo\": {\n        \"Address\": \"\",", 0), 0u)
        << text;
    // And it reads back.
    vsdk_test::LogCapture log;
    json reply;
    // No pairs this time: the "x" used above would replace the numeric PersonType with text.
    std::vector<std::pair<std::string, std::string>> none;
    reply["Data"] = json::parse(personToJson(p, none));
    // The writer leaves SaveTime out, so it is added by hand to give the reader a complete
    // PersonInfo.
    reply["Data"]["PersonInfo"]["SaveTime"] = "s";
    const VSDK_STD_Person back = personFromJson(reply.dump());
    EXPECT_EQ(back.id, "ID-1");
    EXPECT_EQ(back.personData1, "d");
    EXPECT_EQ(back.personParam5, 9);
    EXPECT_EQ(log.trace(), "");
}

} // namespace
