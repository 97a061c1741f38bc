// The reader's lenient rules, the number decision, escapes, comments and the
// nesting bound; the one-line writer and the styled writer to the byte.
#include "exchange/json_reader.h"
#include "exchange/json_writer.h"
#include "json_test_support.h"
#include "made_locale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include <unistd.h>

namespace {

using jsontest::Fast;
using jsontest::Parse;

// The text is a std::string rather than a char pointer because some cases carry a zero byte
// inside, built with an explicit length. A plain pointer would end at that byte and the rest of
// the case would be lost.
struct ParseCase {
    std::string text;
    bool ok;
    // Compared for failing cases too: a failed parse still leaves in the root what was read up to
    // the break, so "[1 2]" is expected to fail and yet give "[ 1 ]".
    const char *tree; // the fast writer's text of what was read
};

// Pins both halves of a parse: the returned flag and the tree. Text after a complete top-level
// value is ignored, so "[1,2]]]" succeeds, while inside a container a stray token fails the parse.
// A broken element or member value stays behind as null, as in "[1,]", but a member whose colon is
// missing is not added, as in {"a" 1}. Comments are accepted before a value or a name, but not
// between a value or name and the punctuation that follows it.
TEST(JsonReader, LenientTopLevelAndTheFailureRules) {
    const ParseCase cases[] = {
        {"{\"a\":1} and then other text", true, "{ \"a\" : 1 }\n"},
        {"{\"a\":1}{\"b\":2}", true, "{ \"a\" : 1 }\n"},
        {"[1,2]]]", true, "[ 1, 2 ]\n"},
        {"\"lone\"", true, "\"lone\"\n"},
        {"42", true, "42\n"},
        {" \t\r\n true ", true, "true\n"},
        {"null", true, "null\n"},
        {"{}", true, "{  }\n"},
        {"{ }", true, "{  }\n"},
        {"[]", true, "[  ]\n"},
        {" [ \n ] ", true, "[  ]\n"},
        {"{\"a\":1,}", false, "{ \"a\" : 1 }\n"},
        {"[1,]", false, "[ 1, null ]\n"},
        {"{\"\":1,}", true, "{ \"\" : 1 }\n"}, // the last name read was empty
        {"{\"a\":1 /*c*/ ,\"b\":2}", false, "{ \"a\" : 1 }\n"},
        {"[1/*c*/]", false, "[ 1 ]\n"},
        {"{\"a\"/*c*/:1}", false, "{  }\n"},
        {"/* lead */ {\"a\":1}", true, "{ \"a\" : 1 }\n"},
        {"// lead\n[1]", true, "[ 1 ]\n"},
        {"{/*c*/\"a\":/*c*/1}", true, "{ \"a\" : 1 }\n"},
        {"[/*c*/1,/*c*/2]", true, "[ 1, 2 ]\n"},
        {"{\"a\":1}/* not closed", true, "{ \"a\" : 1 }\n"},
        {"{\"a\":1,\"a\":2}", true, "{ \"a\" : 2 }\n"},
        {"{\"a\":[1],\"a\":{\"b\":true}}", true, "{ \"a\" : { \"b\" : true } }\n"},
        {"", false, "null\n"},
        {"  \r\n\t", false, "null\n"},
        {"// only a comment", false, "null\n"},
        {"/* only */ /* comments */", false, "null\n"},
        {"[1 2]", false, "[ 1 ]\n"},
        {"{\"a\" 1}", false, "{  }\n"},
        {"{1:2}", false, "{  }\n"},
        {"{\"a\":}", false, "{ \"a\" : null }\n"},
        {"[,1]", false, "[ null ]\n"},
        {"tru", false, "null\n"},
        {"nul", false, "null\n"},
        {"falsy", false, "null\n"},
        {"[truex]", false, "[ true ]\n"},
        {"\"not closed", false, "null\n"},
        {"[\"not closed]", false, "[ null ]\n"},
        {"/x 1", false, "null\n"},
        {"{\"a\":[1,{\"b\":x}],\"c\":2}", false, "{ \"a\" : [ 1, { \"b\" : null } ] }\n"},
        {"[[1,x],2]", false, "[ [ 1, null ] ]\n"},
        {std::string("[1]\0[2]", 7), true, "[ 1 ]\n"},
        {std::string("\"a\0b\"", 5), false, "null\n"}, // a zero byte ends the text
        {"{\"\\u0041\":1}", true, "{ \"A\" : 1 }\n"},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as the opposite of the expected result, so the check below cannot pass on a flag
        // that was left untouched.
        bool ok = !c.ok;
        const Json::Value root = Parse(c.text, &ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(Fast(root), c.tree);
    }
}

// Fixes the exact points where the type changes. Going up, 2147483647 is the last int and
// 4294967289 the last uint. Going down, -2147483639 is the last int. The changes to real fall on
// whole tens below the 32-bit limits: 4294967290 is 10 * (4294967295 / 10) and 2147483640 is 10 *
// (2147483648 / 10) in integer division. A few values that would still fit 32 bits are therefore
// reals.
TEST(JsonReader, NumbersDecideBetweenIntUintAndReal) {
    struct Case {
        const char *token;
        bool ok;
        Json::ValueType type;
        // A double holds each 32-bit integer exactly, so this one field can carry the expected
        // value of int, uint and real cases alike.
        double value;
    };
    const Case cases[] = {
        {"0", true, Json::intValue, 0},
        {"-0", true, Json::intValue, 0},
        {"007", true, Json::intValue, 7},
        {"-", true, Json::intValue, 0},
        {"2147483647", true, Json::intValue, 2147483647.0},
        {"2147483648", true, Json::uintValue, 2147483648.0},
        {"4294967289", true, Json::uintValue, 4294967289.0},
        {"4294967290", true, Json::realValue, 4294967290.0},
        {"99999999999", true, Json::realValue, 99999999999.0},
        {"-1999999999", true, Json::intValue, -1999999999.0},
        {"-2147483639", true, Json::intValue, -2147483639.0},
        {"-2147483640", true, Json::realValue, -2147483640.0},
        {"-2147483647", true, Json::realValue, -2147483647.0},
        {"-2147483648", true, Json::realValue, -2147483648.0},
        {"1e5", true, Json::realValue, 100000},
        {"1E+5", true, Json::realValue, 100000},
        {"2.5e-3", true, Json::realValue, 0.0025},
        {"-1.5", true, Json::realValue, -1.5},
        {"12-3", true, Json::realValue, 12},
        {"1.5.5", true, Json::realValue, 1.5},
        {"1e", true, Json::realValue, 1},
        {"1234567890.123456789012345678901234567", true, Json::realValue,
         1234567890.123456789012345678901234567},
        {"1234567890123456789012345678901234567890", true, Json::realValue,
         1234567890123456789012345678901234567890.0},
        {"1e999", true, Json::realValue, std::numeric_limits<double>::infinity()},
        {"-e5", false, Json::nullValue, 0},
        {"--1", false, Json::nullValue, 0},
        {".5", false, Json::nullValue, 0},
        {"+5", false, Json::nullValue, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.token);
        bool ok = !c.ok;
        // The brackets make the whole token count. At the top level "12-3" would pass even if
        // reading stopped after 12, because trailing text is ignored there; here the next thing
        // after the number has to be the closing bracket.
        const Json::Value array = Parse(std::string("[") + c.token + "]", &ok);
        EXPECT_EQ(ok, c.ok);
        // The array is const, so this lookup cannot add an element. For a failing token it gives
        // null whether or not an element was stored.
        const Json::Value &v = array[0];
        // An assertion and not an expectation, because the branches below pick the read that suits
        // this type.
        ASSERT_EQ(v.type(), c.type);
        if (c.type == Json::intValue) {
            EXPECT_EQ(v.asInt(), int(c.value));
        } else if (c.type == Json::uintValue) {
            // The value classes offer asInt here, which returns a uint's bits as a signed number:
            // 4294967289 comes back as -7, and the cast to unsigned restores 4294967289.
            EXPECT_EQ(unsigned(v.asInt()), unsigned(c.value));
        } else if (c.type == Json::realValue) {
            // Equality is strict about the type, so the expected double is wrapped as a real
            // Value. Infinity equals itself, which lets the 1e999 case go through the same
            // comparison.
            EXPECT_TRUE(v == Json::Value(c.value)) << Fast(v);
        }
    }
}

// Checks the UTF-8 bytes that come out of each escape. A pair is joined as 0x10000 + (high -
// 0xD800) * 0x400 + (low - 0xDC00): for d83d and de00 that is 0x10000 + 0xF400 + 0x200 = 0x1F600,
// written F0 9F 98 80. A high surrogate without its partner is replaced alone and what follows is
// decoded afresh, so in ud800 ud800 udc00 the second one still pairs up.
TEST(JsonReader, EscapesAndSurrogatePairs) {
    struct Case {
        const char *text;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        {R"("\"\\\/\b\f\n\r\t")", true, "\"\\/\b\f\n\r\t"},
        {R"("\u0041")", true, "A"},
        {R"("\u00e9\u00E9")", true, "\xC3\xA9\xC3\xA9"},
        {R"("\u20ac")", true, "\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", true, "\xF0\x9F\x98\x80"},
        {R"("\uDBFF\uDFFF")", true, "\xF4\x8F\xBF\xBF"},
        // Lone surrogates read as U+FFFD.
        {R"("\ud800")", true, "\xEF\xBF\xBD"},
        {R"("\udc00x")", true, "\xEF\xBF\xBDx"},
        {R"("\ud800\u0041")", true,
         "\xEF\xBF\xBD"
         "A"},
        {R"("\ud800\ud800\udc00")", true, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {"\"raw \xC3\xA9 \x01\x7F\"", true, "raw \xC3\xA9 \x01\x7F"},
        {R"("\u0000after")", true, ""}, // a zero character ends the text
        {R"("\q")", false, ""},
        {R"("\x41")", false, ""},
        {R"("\u12")", false, ""},
        {R"("\u12G4")", false, ""},
        {R"("\ud800\u12")", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = !c.ok;
        const Json::Value v = Parse(c.text, &ok);
        EXPECT_EQ(ok, c.ok);
        // A string with a bad escape is not kept in part: the root stays null, and asString of a
        // null gives the empty text that the failing cases list.
        EXPECT_EQ(v.type(), c.ok ? Json::stringValue : Json::nullValue);
        EXPECT_EQ(v.asString(), c.bytes);
    }
}

// A name counts as repeated within one object, at whatever depth that object sits. The same name
// in two sibling objects, or in a parent and its child, does not count. Names are compared after
// decoding, so "a" and its escaped form are the same name.
TEST(JsonReader, TellsWhenAnObjectNamesAMemberTwice) {
    const struct {
        const char *text;
        bool twice;
    } cases[] = {
        {R"({"a":1,"b":2})", false},     {R"({"a":1,"a":2})", true},  {R"({"a":{"b":1,"b":[1]}})", true},
        {R"([{"a":1},{"a":2}])", false}, {R"({"a":{"a":1}})", false}, {R"({"a":1,"\u0061":2})", true},
        {R"({"a":1,"a":)", true}, // named twice before the text broke
    };
    // One reader serves the whole table, so the flag must start afresh with each parse. The fourth
    // case expects false directly after one that expects true and would fail if the flag stuck.
    Json::Reader reader;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Json::Value root;
        // The result is dropped on purpose, since the last case does not parse and the flag must
        // be right even then.
        reader.parse(c.text, root, false);
        EXPECT_EQ(reader.duplicateMembers(), c.twice);
    }
}

// A comment goes to the value before it when it starts on that value's line, even past the comma,
// and has no line break inside. Otherwise it goes to the value that follows, or to the root's
// after slot when no value is left. A line comment keeps its line feed as part of the text; a
// block comment ends at its closing mark.
TEST(JsonReader, CommentsLandInTheirThreeSlots) {
    const std::string text = "// head\n"
                             "{ \"a\" : 1, // same a\n"
                             "  /* before b */ \"b\" : [ 2, /* same 2 */ 3, /* two\n lines */ 4 ],\n"
                             "  \"c\" : /* before c */ true\n"
                             "}\n"
                             "/* after root */";
    bool ok = false;
    const Json::Value root = Parse(text, &ok);
    // The lookups below say nothing useful on a tree that was read in part, so the test stops here
    // on a failure.
    ASSERT_TRUE(ok);
    EXPECT_EQ(root.getComment(Json::commentBefore), "// head\n");
    EXPECT_EQ(root.getComment(Json::commentAfter), "/* after root */");
    // The closing comment stands on its own line, so it must not land in the same-line slot as
    // well.
    EXPECT_FALSE(root.hasComment(Json::commentAfterOnSameLine));
    EXPECT_EQ(root["a"].getComment(Json::commentAfterOnSameLine), "// same a\n");
    EXPECT_EQ(root["b"].getComment(Json::commentBefore), "/* before b */");
    EXPECT_EQ(root["b"][0].getComment(Json::commentAfterOnSameLine), "/* same 2 */");
    // This comment opens on the line of the 3 but runs over a line break, which makes it belong to
    // the 4.
    EXPECT_EQ(root["b"][2].getComment(Json::commentBefore), "/* two\n lines */");
    EXPECT_EQ(root["c"].getComment(Json::commentBefore), "/* before c */");

    // The text ends without a line feed, so the stored comment has none either.
    EXPECT_EQ(Parse("{\"a\":1} // same root").getComment(Json::commentAfterOnSameLine), "// same root");
    // Two comments ahead of one value share its slot, separated by a line feed; neither replaces
    // the other.
    EXPECT_EQ(Parse("/*a*/\n/*b*/ 1").getComment(Json::commentBefore), "/*a*/\n/*b*/");

    // With the last argument false the same text gives an equal tree and no comments, so
    // collecting them has no effect on the values read.
    Json::Value quiet;
    ASSERT_TRUE(Json::Reader().parse(text, quiet, false));
    EXPECT_FALSE(quiet.hasComment(Json::commentBefore));
    EXPECT_FALSE(quiet["a"].hasComment(Json::commentAfterOnSameLine));
    EXPECT_EQ(Fast(quiet), Fast(root));
}

// Arrays and objects are tried separately, because each kind of container has to respect the
// bound.
TEST(JsonReader, NestingIsBoundedAtAThousand) {
    // Gives balanced brackets, for instance "[[]]" for a depth of 2, so the depth is the one thing
    // that can make such a text fail.
    auto nested = [](int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); };
    bool ok = false;
    Parse(nested(Json::Reader::kMaxDepth), &ok);
    EXPECT_TRUE(ok);
    Parse(nested(Json::Reader::kMaxDepth + 1), &ok);
    EXPECT_FALSE(ok);
    std::string objects;
    // The loop runs up to and including the limit, which gives one object more than is allowed.
    // The closing braces below match that count, so the text is otherwise well formed.
    for (int i = 0; i <= Json::Reader::kMaxDepth; ++i)
        objects += "{\"a\":";
    Parse(objects + "1" + std::string(size_t(Json::Reader::kMaxDepth) + 1, '}'), &ok);
    EXPECT_FALSE(ok);
    // A device body of nothing but brackets fails quickly instead of overflowing the stack.
    const auto start = std::chrono::steady_clock::now();
    Parse(std::string(300000, '['), &ok);
    EXPECT_FALSE(ok);
    // The unclosed brackets above would fail at the end of the text in any case. This balanced
    // text is well formed, so it can be turned down for its depth alone.
    Parse(nested(300000), &ok);
    EXPECT_FALSE(ok);
    // The five seconds cover both long texts together.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A default Value is null and turns into an object at the first access by name, so no type has to
// be given here.
Json::Value keepAlive() {
    Json::Value v;
    v["Name"] = "KeepAlive";
    v["SessionID"] = "0x00000011";
    return v;
}

// Pins the one-line format byte for byte: spaces inside brackets and around the colon, two spaces
// in an empty container, and a closing line feed.
TEST(JsonFastWriter, OneLineWithSpacedPunctuation) {
    Json::Value inserted;
    // Inserted in the reverse of the expected order. Members are written in byte order, where
    // capitals come before small letters: Name, SessionID, opt.
    inserted["opt"] = 1;
    inserted["SessionID"] = "0x1";
    inserted["Name"] = "OPMonitor";
    Json::Value nested;
    // Each step turns a null into the container that its index calls for: a name makes an object,
    // a number makes an array.
    nested["a"][0] = 1;
    // The type is stated because an untouched member would stay null and be written as null, not
    // as an empty array.
    nested["a"][1]["b"] = Json::Value(Json::arrayValue);
    nested["a"][1]["c"] = Json::Value(Json::objectValue);
    Json::Value sparse;
    // Sets index 2 alone; the writer has to fill the gaps at 0 and 1 with null.
    sparse[2] = false;
    Json::Value escapedName;
    escapedName["a\"b\\c"] = Json::Value();
    struct Case {
        const char *what;
        Json::Value value;
        const char *text;
    };
    // Reals carry sixteen significant digits. The sum 0.1 + 0.2 is 0.30000000000000004 as a
    // double, which takes seventeen, so it is written as 0.3 and reads back as a slightly
    // different number. The lowest int is spelled as a subtraction because 2147483648 by itself
    // does not fit an int.
    const Case cases[] = {
        {"empty object", Json::Value(Json::objectValue), "{  }\n"},
        {"empty array", Json::Value(Json::arrayValue), "[  ]\n"},
        {"keep-alive", keepAlive(), "{ \"Name\" : \"KeepAlive\", \"SessionID\" : \"0x00000011\" }\n"},
        {"inserted opt, SessionID, Name", inserted,
         "{ \"Name\" : \"OPMonitor\", \"SessionID\" : \"0x1\", \"opt\" : 1 }\n"},
        {"nested", nested, "{ \"a\" : [ 1, { \"b\" : [  ], \"c\" : {  } } ] }\n"},
        {"sparse", sparse, "[ null, null, false ]\n"},
        {"name escaped", escapedName, "{ \"a\\\"b\\\\c\" : null }\n"},
        {"null", Json::Value(), "null\n"},
        {"true", Json::Value(true), "true\n"},
        {"lowest int", Json::Value(-2147483647 - 1), "-2147483648\n"},
        {"highest uint", Parse("4294967289"), "4294967289\n"},
        {"real 1.0", Json::Value(1.0), "1\n"},
        {"real 1.5", Json::Value(1.5), "1.5\n"},
        {"real 0.1", Json::Value(0.1), "0.1\n"},
        {"real 0.1 + 0.2", Json::Value(0.1 + 0.2), "0.3\n"}, // sixteen digits
        {"real -0.0", Json::Value(-0.0), "-0\n"},
        {"real 1e20", Json::Value(1e20), "1e+20\n"},
        {"real 1e-7", Json::Value(1e-7), "1e-07\n"},
        {"real 123456789012345678", Json::Value(123456789012345678.0), "1.234567890123457e+17\n"},
        {"escapes", Json::Value("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xC3\xA9"),
         "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\"\n"},
        {"string without text", Json::Value(Json::stringValue), "\"\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The old content shows that the writer replaces what the string held and does not append
        // to it.
        std::string out = "left over";
        Json::FastWriter writer(out);
        EXPECT_TRUE(writer.write(c.value));
        EXPECT_EQ(out, c.text);
    }
}

// Text and trees survive a round trip, but the type of a real need not: 1.0 is written as "1",
// which the number rules read as an int.
TEST(JsonFastWriter, WhatItWritesReadsBack) {
    const Json::Value text("a \"quoted\" \\ back\\slash \x01");
    bool ok = false;
    EXPECT_EQ(Parse(Fast(text), &ok).asString(), text.asString());
    EXPECT_TRUE(ok);
    const Json::Value one = Parse(Fast(Json::Value(1.0)), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(one.type(), Json::intValue); // an integral real comes back as an int
    // Holds 3000000000, which is above the int range and so a uint, next to a real, a null and a
    // boolean. Equality is strict about types, so each has to come back as the type it had.
    const Json::Value tree = Parse("{\"b\":[1,2.5,\"x\",{\"c\":null}],\"a\":{\"u\":3000000000,\"t\":true}}");
    const Json::Value again = Parse(Fast(tree), &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(again == tree);
}

// An array goes on one line if that line stays under 74 columns; otherwise each element gets its
// own line. Empty containers fit on such a line, while the short array of a filled object and a
// filled array is broken up.
TEST(JsonStyledWriter, IndentsByThreeWithinAMarginOf74) {
    // Holds 0 to n - 1. For 24 elements one line would take 38 digits, 23 separators of two
    // characters and 4 for the brackets, 88 columns in all, which is past the margin.
    auto items = [](int n) {
        Json::Value v(Json::arrayValue);
        for (int i = 0; i < n; ++i)
            v[i] = i;
        return v;
    };
    // The expected text for the same numbers, one to a line, with a comma after each but the last.
    auto lines = [](int n) {
        std::string s = "[\n";
        for (int i = 0; i < n; ++i)
            s += "   " + std::to_string(i) + (i + 1 < n ? ",\n" : "\n");
        return s + "]\n";
    };
    // On one line this takes a + b + 10 columns: four quotes, a two-character separator and two
    // characters for each bracket. So 31 and 32 give 73, which still fits, and 32 and 32 give 74,
    // which does not.
    auto texts = [](size_t a, size_t b) {
        Json::Value v;
        v[0] = std::string(a, 'x');
        v[1] = std::string(b, 'y');
        return v;
    };
    struct Case {
        const char *what;
        Json::Value value;
        std::string text;
    };
    const Case cases[] = {
        {"scalar", Json::Value(5), "5\n"},
        {"text", Json::Value("a\"b"), "\"a\\\"b\"\n"},
        {"empty object", Json::Value(Json::objectValue), "{}\n"},
        {"empty array", Json::Value(Json::arrayValue), "[]\n"},
        {"object", Parse("{\"b\":\"x\",\"a\":1}"), "{\n   \"a\" : 1,\n   \"b\" : \"x\"\n}\n"},
        {"nested object", Parse("{\"a\":{\"b\":1},\"c\":{}}"),
         "{\n   \"a\" : {\n      \"b\" : 1\n   },\n   \"c\" : {}\n}\n"},
        {"short array", Parse("[1,\"two\",null,[],{}]"), "[ 1, \"two\", null, [], {} ]\n"},
        {"array in an object", Parse("{\"a\":[1,2]}"), "{\n   \"a\" : [ 1, 2 ]\n}\n"},
        {"array of an object", Parse("[{\"a\":1},[2]]"), "[\n   {\n      \"a\" : 1\n   },\n   [ 2 ]\n]\n"},
        {"24 elements too wide", items(24), lines(24)},
        {"25 elements", items(25), lines(25)},
        {"73 columns", texts(31, 32),
         "[ \"" + std::string(31, 'x') + "\", \"" + std::string(32, 'y') + "\" ]\n"},
        {"74 columns", texts(32, 32),
         "[\n   \"" + std::string(32, 'x') + "\",\n   \"" + std::string(32, 'y') + "\"\n]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Json::StyledWriter().write(c.value), c.text);
        // The shortcut on the value has to give the same bytes as the writer.
        EXPECT_EQ(c.value.toStyledString(), c.text);
    }
}

TEST(JsonStyledWriter, WritesTheCommentsWithLineFeedsOnly) {
    // Mixes CR LF, a lone CR and a lone LF inside the comments. Each is expected to come out as a
    // single line feed.
    const Json::Value root =
        Parse("// head\r\n{\"a\":1, // same\r\n/* x\r\n y\r z */\"b\":[1, // one\n2]}\n/* after */");
    // A comment before a value follows the previous text directly; an array on one
    // line leaves its elements' comments out.
    EXPECT_EQ(root.toStyledString(), "// head\n\n"
                                     "{\n"
                                     "   \"a\" : 1, // same\n"
                                     "/* x\n y\n z */\n"
                                     "   \"b\" : [ 1, 2 ]\n"
                                     "}\n"
                                     "/* after */\n"
                                     "\n");
}

// A host locale with a decimal comma must change neither what we write nor what we
// read. The locale is built for the test into a scratch directory.
TEST(JsonNumbers, AreLocaleFree) {
    if (access("/usr/bin/localedef", X_OK) != 0)
        GTEST_SKIP() << "localedef is not installed";
    const optrinettest::MadeLocale comma("de_DE", "ISO-8859-1");
    ASSERT_TRUE(comma.ok()) << "could not build a decimal-comma locale";
    char probe[16];
    // Proves that the comma locale is in force. Without this check the lines below could pass
    // under a plain locale and show nothing.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5"); // the host would write a comma
    EXPECT_EQ(Fast(Json::Value(1.5)), "1.5\n");
    EXPECT_EQ(Json::Value(-2.25e-5).toStyledString(), "-2.25e-05\n");
    bool ok = false;
    // A read through strtod would follow the locale and stop at the point, turning 1.5 into 1.
    const Json::Value v = Parse("[1.5, 2e-3]", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Fast(v), "[ 1.5, 0.002 ]\n");
}

} // namespace
