// The value model: total typed reads, sparse arrays, byte-ordered members, the
// 16-byte text classes of assignment, equality and the diagnostics it prints.
#include "exchange/json_value.h"
#include "json_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using jsontest::Fast;
using jsontest::Parse;
using jsontest::TraceCapture;

// One row gives a value and the answer expected from each typed read of it.
struct ReadCase {
    const char *what;
    // A function and not a ready value, so each row builds its value inside the loop and gets its
    // own fresh one.
    std::function<Json::Value()> make;
    Json::ValueType type;
    const char *asString;
    int asInt;
    bool asBool;
    unsigned size;
};

// Names are single letters counted from 'a', so n should not go past 26. For 3 the members are a,
// b and c with the values 0, 1 and 2.
Json::Value objectOf(int n) {
    Json::Value v(Json::objectValue);
    for (int i = 0; i < n; ++i)
        v[std::string(1, char('a' + i))] = i;
    return v;
}

// Each read has an answer for each type and none of them fails. Text is not converted, so "123"
// reads as 0 and "0" is true because it is not empty. Reals drop their fraction towards zero, and
// NaN or a real outside the int range gives the lowest int. The uint 4294967289 keeps its bits:
// less 4294967296, that is -7. Numbers have no text, booleans do, and size counts the contents of
// containers alone.
TEST(JsonValue, TypedReadsAreTotal) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ReadCase cases[] = {
        {"null", [] { return Json::Value(); }, Json::nullValue, "", 0, false, 0},
        {"int 5", [] { return Json::Value(5); }, Json::intValue, "", 5, true, 0},
        {"int 0", [] { return Json::Value(0); }, Json::intValue, "", 0, false, 0},
        {"uint 4294967289", [] { return Parse("4294967289"); }, Json::uintValue, "", -7, true, 0},
        {"real 3.9", [] { return Json::Value(3.9); }, Json::realValue, "", 3, true, 0},
        {"real -3.9", [] { return Json::Value(-3.9); }, Json::realValue, "", -3, true, 0},
        {"real 0.0", [] { return Json::Value(0.0); }, Json::realValue, "", 0, false, 0},
        {"real NaN", [nan] { return Json::Value(nan); }, Json::realValue, "", -2147483647 - 1, true, 0},
        {"real 3e9", [] { return Json::Value(3e9); }, Json::realValue, "", -2147483647 - 1, true, 0},
        {"real -3e9", [] { return Json::Value(-3e9); }, Json::realValue, "", -2147483647 - 1, true, 0},
        {"real -2147483648.5", [] { return Json::Value(-2147483648.5); }, Json::realValue, "",
         -2147483647 - 1, true, 0},
        {"text 123", [] { return Json::Value("123"); }, Json::stringValue, "123", 0, true, 0},
        {"text 0", [] { return Json::Value("0"); }, Json::stringValue, "0", 0, true, 0},
        {"empty text", [] { return Json::Value(""); }, Json::stringValue, "", 0, false, 0},
        {"string without text", [] { return Json::Value(Json::stringValue); }, Json::stringValue, "", 0,
         false, 0},
        {"true", [] { return Json::Value(true); }, Json::booleanValue, "true", 1, true, 0},
        {"false", [] { return Json::Value(false); }, Json::booleanValue, "false", 0, false, 0},
        {"empty array", [] { return Json::Value(Json::arrayValue); }, Json::arrayValue, "", 0, false, 0},
        {"array [7]", [] { return Parse("[7]"); }, Json::arrayValue, "", 0, true, 1},
        {"empty object", [] { return Json::Value(Json::objectValue); }, Json::objectValue, "", 0, false, 0},
        {"object of 3", [] { return objectOf(3); }, Json::objectValue, "", 0, true, 3},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.what);
        const Json::Value v = c.make();
        EXPECT_EQ(v.type(), c.type);
        EXPECT_EQ(v.asString(), c.asString);
        EXPECT_EQ(v.asInt(), c.asInt);
        EXPECT_EQ(v.asBool(), c.asBool);
        EXPECT_EQ(v.size(), c.size);
        // Starts after the other reads, so the log checked below comes from asCString.
        TraceCapture trace;
        const char *text = v.asCString();
        // A null pointer must stop the test here, before the text is compared.
        ASSERT_NE(text, nullptr);
        if (c.type == Json::stringValue) {
            EXPECT_STREQ(text, c.asString);
            EXPECT_EQ(trace.take(), "");
        } else {
            EXPECT_STREQ(text, "");
            // The styled text ends with its own line feed, which is why " failed!" starts on a new
            // line in the log.
            EXPECT_EQ(trace.take(), "Value::asCString:" + v.toStyledString() + " failed!\n");
        }
    }
}

// A lookup by name on a non-const object adds the missing member as null, and merely reading
// through it is enough for that.
TEST(JsonValue, AsCStringOfAMissingMemberPrintsNullAndLeavesTheMember) {
    TraceCapture trace;
    Json::Value root(Json::objectValue);
    EXPECT_STREQ(root["Missing"].asCString(), "");
    EXPECT_EQ(trace.take(), "Value::asCString:null\n failed!\n");
    // Shows the side effect of the lookup above: the name is now a member of the object.
    ASSERT_EQ(root.getMemberNames(), std::vector<std::string>{"Missing"});
    EXPECT_TRUE(root["Missing"].isNull());
    Json::Value five(5);
    five.asCString();
    EXPECT_EQ(trace.take(), "Value::asCString:5\n failed!\n");
}

// Elements are stored by index without filling the gaps, and the size is the highest index plus
// one.
TEST(JsonValue, ArraysAreSparse) {
    Json::Value v(Json::arrayValue);
    // A single element at index 5 gives a size of 6.
    v[5u] = 1;
    EXPECT_EQ(v.size(), 6u);
    // The const reference selects the lookup that does not insert. For an absent element it
    // returns the shared null object, which the loop checks by address, for signed and unsigned
    // indexes alike.
    const Json::Value &c = v;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(&c[i], &Json::Value::null) << i;
        EXPECT_EQ(&c[unsigned(i)], &Json::Value::null) << i;
    }
    EXPECT_EQ(c[5].asInt(), 1);
    // An index past the end behaves like a gap.
    EXPECT_EQ(&c[6], &Json::Value::null);
    EXPECT_EQ(Fast(v), "[ null, null, null, null, null, 1 ]\n"); // the const lookups inserted nothing
    // Filling a gap leaves the size alone, since the highest index is still 5.
    v[2] = "x";
    EXPECT_EQ(v.size(), 6u);
    Json::Value grown; // null becomes an array
    grown[0] = true;
    EXPECT_EQ(grown.type(), Json::arrayValue);
    EXPECT_EQ(grown.size(), 1u);
}

// The order compares bytes as unsigned values: capitals, then the underscore (0x5F), then small
// letters, then the 0xC3 that starts the last name. A comparison of signed chars would put that
// name near the front. The empty name is an ordinary member and comes first.
TEST(JsonValue, MembersAreInByteOrderOfTheirNames) {
    Json::Value v;
    for (const char *name : {"opt", "SessionID", "Name", "\xC3\xA9t\xC3\xA9", "_x", "a", "B", ""})
        v[name] = 1;
    const std::vector<std::string> want{"", "B", "Name", "SessionID", "_x", "a", "opt", "\xC3\xA9t\xC3\xA9"};
    EXPECT_EQ(v.getMemberNames(), want);
    EXPECT_EQ(v.size(), want.size());
    // Values that are not objects give an empty list.
    EXPECT_TRUE(Json::Value().getMemberNames().empty());
    EXPECT_TRUE(Parse("[1,2]").getMemberNames().empty());
}

TEST(JsonValue, StaticNamesAreKeptByPointerOthersAreCopied) {
    char name[] = "Port";
    Json::Value statics;
    // The key is the pointer itself, so the caller's text has to outlive the value and should not
    // change while the value is in use. The test changes it below just to show that no copy was
    // made; with a single member there is no order to upset.
    statics[Json::StaticString(name)] = 1;
    Json::Value copied;
    copied[name] = 1;
    copied[std::string("Alt")] = 2;
    name[0] = 'S'; // a static name is the caller's text
    EXPECT_EQ(statics.getMemberNames(), std::vector<std::string>{"Sort"});
    EXPECT_EQ(copied.getMemberNames(), (std::vector<std::string>{"Alt", "Port"}));
    // An existing member found through a static name keeps its key.
    copied[Json::StaticString("Port")] = 3;
    EXPECT_EQ(copied["Port"].asInt(), 3);
    EXPECT_EQ(copied.size(), 2u);
}

// A text belongs to the class length / 16, and an assignment within a class writes into the block
// that is already there. Lengths 1 and 15 are both class 0, 16 and 31 are class 1, and 15 to 16
// crosses over. A shorter text does not keep a larger block: 40 to 2 goes from class 2 to class 0.
TEST(JsonValue, AssigningATextOfTheSameSixteenByteClassReusesTheBlock) {
    struct Case {
        size_t from, to;
        bool reused;
    };
    const Case cases[] = {{1, 15, true},   {15, 16, false}, {0, 15, true}, {16, 31, true},
                          {31, 32, false}, {40, 2, false},  {17, 17, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Json::Value target(std::string(c.from, 'a'));
        target.setComment("// mine", Json::commentBefore);
        const Json::Value source(std::string(c.to, 'b'));
        // Taken before the assignment, so that the address can be compared afterwards. Callers
        // must not hold on to such a pointer, since a change of class replaces the block.
        const char *block = target.asCString();
        target = source;
        EXPECT_EQ(target.asString(), std::string(c.to, 'b'));
        EXPECT_EQ(target.asCString() == block, c.reused);
        // Whether or not the block is reused, the text is copied and not shared with the source.
        EXPECT_NE(target.asCString(), source.asCString());
        EXPECT_EQ(target.getComment(Json::commentBefore), "// mine"); // comments stay
    }
    // A string without text of its own gets a fresh copy.
    Json::Value bare(Json::stringValue);
    bare = Json::Value("x");
    EXPECT_STREQ(bare.asCString(), "x");
    // Other types: a deep copy; the source's comments are not taken over.
    Json::Value tree = Parse("{\"a\":[1,{\"b\":\"c\"}]}");
    tree["a"].setComment("/* a */", Json::commentAfter);
    Json::Value target("text");
    target = tree;
    // Changed after the assignment; the target must still show the old text, or the two trees
    // would share members.
    tree["a"][1]["b"] = 5;
    EXPECT_EQ(Fast(target), "{ \"a\" : [ 1, { \"b\" : \"c\" } ] }\n");
    EXPECT_FALSE(target.hasComment(Json::commentAfter));
    EXPECT_TRUE(target["a"].hasComment(Json::commentAfter)); // members are copied whole
    // The source is inside the tree that is being replaced, so its content has to be secured
    // before the old tree is released.
    target = target["a"];                                    // from a member of itself
    EXPECT_EQ(Fast(target), "[ 1, { \"b\" : \"c\" } ]\n");
    target = target;
    EXPECT_EQ(Fast(target), "[ 1, { \"b\" : \"c\" } ]\n");
}

// Request builders assign temporaries (at(v, key) = Json::Value(text)): the same
// rules hold for them, without a second copy.
TEST(JsonValue, AssigningATemporaryFollowsTheSameRules) {
    // Covers a reuse, a change of class and an empty text on both sides.
    for (const auto &c : {std::pair<size_t, size_t>{1, 15}, {15, 16}, {0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.first << " -> " << c.second);
        Json::Value target(std::string(c.first, 'a'));
        target.setComment("// mine", Json::commentAfter);
        const char *block = target.asCString();
        target = Json::Value(std::string(c.second, 'b'));
        EXPECT_EQ(target.asString(), std::string(c.second, 'b'));
        // The same class rule as for copies: 1 / 16 and 15 / 16 are both 0, so the block stays,
        // while 16 / 16 is 1.
        EXPECT_EQ(target.asCString() == block, c.first / 16 == c.second / 16);
        EXPECT_EQ(target.getComment(Json::commentAfter), "// mine");
    }
    // From a member of itself: the member's value stays whole, the rest is released.
    Json::Value tree = Parse("{\"a\":[1,{\"b\":\"c\"}],\"z\":2}");
    tree = std::move(tree["a"]);
    EXPECT_EQ(Fast(tree), "[ 1, { \"b\" : \"c\" } ]\n");
    // The alias makes the next line a move onto itself, which must leave the value as it was.
    Json::Value &same = tree;
    tree = std::move(same);
    EXPECT_EQ(Fast(tree), "[ 1, { \"b\" : \"c\" } ]\n");
    // A moved value takes its comments along and leaves null behind.
    Json::Value source("text");
    source.setComment("/* c */", Json::commentBefore);
    // Construction differs from assignment here: a new value has no comments of its own to keep,
    // so it takes over those of the source.
    const Json::Value moved(std::move(source));
    EXPECT_EQ(moved.asString(), "text");
    EXPECT_EQ(moved.getComment(Json::commentBefore), "/* c */");
    EXPECT_TRUE(source.isNull());
    Json::Value other(5);
    // The source is already null at this point, and moving from it turns the int into null as
    // well.
    other = std::move(source);
    EXPECT_TRUE(other.isNull());
}

// The original is destroyed before the copy is read, so a member or text still shared between them
// would be read after its release. Comments are copied at inner levels too.
TEST(JsonValue, CopiesAreDeepAndKeepComments) {
    auto *original = new Json::Value(Parse("{\"list\":[\"x\",{\"y\":2}],\"n\":1}"));
    (*original)["n"].setComment("// one", Json::commentAfterOnSameLine);
    const Json::Value copy(*original);
    delete original;
    EXPECT_EQ(Fast(copy), "{ \"list\" : [ \"x\", { \"y\" : 2 } ], \"n\" : 1 }\n");
    EXPECT_EQ(copy["n"].getComment(Json::commentAfterOnSameLine), "// one");
}

// Two values are equal if both type and content match, with no conversion between number types:
// int 1 and real 1.0 differ, as do an int and a uint with the same bits. Members compare
// regardless of insertion order. A string without text differs from an empty one, although both
// read as "".
TEST(JsonValue, Equality) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Json::Value nanValue(nan);
    Json::Value shared("same");
    struct Case {
        const char *what;
        Json::Value a, b;
        bool equal;
    };
    Json::Value byInsertion1, byInsertion2;
    byInsertion1["x"] = 1;
    byInsertion1["y"] = 2;
    byInsertion2["y"] = 2;
    byInsertion2["x"] = 1;
    // Stores index 1 alone. The parsed [null,1] stores a null at index 0 as well, so the two
    // differ even though both are written the same way.
    Json::Value sparse;
    sparse[1] = 1;
    const Case cases[] = {
        {"int 1 and the parsed 1", Json::Value(1), Parse("1"), true}, // the reader makes an int of it
        {"int -7 and uint 4294967289, the same bits", Json::Value(-7), Parse("4294967289"), false},
        {"uint and uint", Parse("3000000000"), Parse("3000000000"), true},
        {"int and real", Json::Value(1), Json::Value(1.0), false},
        {"null and null", Json::Value(), Json::Value(), true},
        {"null and empty object", Json::Value(), Json::Value(Json::objectValue), false},
        {"texts", Json::Value("abc"), Json::Value(std::string("abc")), true},
        {"texts differ", Json::Value("abc"), Json::Value("abd"), false},
        {"no text and empty text", Json::Value(Json::stringValue), Json::Value(""), false},
        {"no text and no text", Json::Value(Json::stringValue), Json::Value(Json::stringValue), true},
        {"booleans", Json::Value(true), Json::Value(false), false},
        {"objects by insertion order", byInsertion1, byInsertion2, true},
        {"objects differ in a value", Parse("{\"x\":1}"), Parse("{\"x\":2}"), false},
        {"objects differ in a name", Parse("{\"x\":1}"), Parse("{\"z\":1}"), false},
        {"sparse and dense", sparse, Parse("[null,1]"), false},
        {"arrays", Parse("[1,[2]]"), Parse("[1,[2]]"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Asked both ways round, because the result must not depend on which side is on the left.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
    // Comparing a value with itself must still compare the contents: NaN is unequal to itself, so
    // a shortcut by address would be wrong.
    EXPECT_FALSE(nanValue == nanValue);
    EXPECT_TRUE(shared == shared);
    // The exchange layer's test for an absent element.
    EXPECT_TRUE(sparse[0] == Json::Value());
}

// Indexing a value of another kind gives a null that can be written to, and such a write changes
// neither the value nor what later lookups see. The caller needs no type check before a lookup.
TEST(JsonValue, AccessOfTheWrongKindTouchesNothing) {
    const std::vector<std::string> texts{"5", "\"text\"", "true", "1.5", "[1]", "{\"a\":1}"};
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        Json::Value v = Parse(text);
        const std::string before = Fast(v);
        const bool isArray = v.type() == Json::arrayValue;
        const bool isObject = v.type() == Json::objectValue;
        // Objects are left out because there the same lookup would add the member.
        if (!isObject) {
            Json::Value &member = v["name"];
            EXPECT_TRUE(member.isNull());
            member = 7; // dropped
            member["deeper"] = 1;
            // A second lookup has to be null again, so the 7 written above must not linger in
            // whatever place took it.
            EXPECT_TRUE(v["name"].isNull());
            // The cast selects the const lookup, which answers with the shared null object.
            EXPECT_EQ(&static_cast<const Json::Value &>(v)["name"], &Json::Value::null);
        }
        if (!isArray) {
            Json::Value &element = v[0];
            EXPECT_TRUE(element.isNull());
            element = "dropped";
            EXPECT_TRUE(v[3u].isNull());
            EXPECT_EQ(&static_cast<const Json::Value &>(v)[0], &Json::Value::null);
        }
        EXPECT_TRUE(v[-1].isNull());
        // This is 2147483648, one above the highest int. Like -1 it gives null even on a real
        // array and adds nothing, as the comparison below confirms.
        EXPECT_TRUE(v[0x80000000u].isNull()); // beyond any array's reach
        EXPECT_EQ(Fast(v), before);
    }
}

// A type code outside the known ones can still be read: the size and the int are both 0. It is
// reported when the value is destroyed, so each value under test sits in a block that ends before
// the log is checked.
TEST(JsonValue, ABadTypeCodePrintsThreeLinesWhenDestroyed) {
    TraceCapture trace;
    {
        const Json::Value bad(static_cast<Json::ValueType>(9));
        EXPECT_EQ(bad.type(), 9);
        EXPECT_EQ(bad.size(), 0u);
        EXPECT_EQ(bad.asInt(), 0);
        // Drops anything logged so far, leaving the destructor's lines for the check after the
        // block.
        trace.take();
    }
    EXPECT_EQ(trace.take(), "\033[;31;1m Json::Value::~Value [486]:  9  \033[0m\n"
                            "\033[;31;1m Json::Value::~Value [487]:  toStyledString = \n  \033[0m\n"
                            "\033[;31;1m Json::Value::~Value [488]:  value_.string_ = (null)  \033[0m\n");
    { const Json::Value good(Json::objectValue); }
    EXPECT_EQ(trace.take(), "");
    // Inside an array it has no text of its own and keeps the others in their places.
    {
        Json::Value list;
        list[0] = 1;
        // The assignment carries the odd type code into the array, so the element reports itself
        // again when the list is destroyed.
        list[1] = Json::Value(static_cast<Json::ValueType>(9));
        list[2] = "x";
        EXPECT_EQ(Fast(list), "[ 1, , \"x\" ]\n");
        EXPECT_EQ(list.toStyledString(), "[ 1, , \"x\" ]\n");
        EXPECT_STREQ(list.asCString(), "");
        // Searched for and not compared whole, so other lines in the log do not disturb the check.
        EXPECT_NE(trace.take().find("Value::asCString:[ 1, , \"x\" ]\n failed!\n"), std::string::npos);
    }
    EXPECT_NE(trace.take().find("Json::Value::~Value [486]:  9"), std::string::npos);
}

// Exercises the shared allocator directly. Each text it hands out goes back through the matching
// release call: string values and member names have one each.
TEST(JsonValue, TheAllocatorKeepsEveryByteOfTheText) {
    Json::ValueAllocator *a = Json::valueAllocator();
    EXPECT_EQ(a, Json::valueAllocator());
    // The length limits the copy: three of the six characters are taken and a closing zero is
    // added.
    char *copy = a->duplicateStringValue("abcdef", 3);
    EXPECT_STREQ(copy, "abc");
    a->releaseStringValue(copy);
    char *name = a->makeMemberName("SessionID");
    EXPECT_STREQ(name, "SessionID");
    a->releaseMemberName(name);
    // Releasing a null pointer is allowed, so a caller need not test for it.
    a->releaseStringValue(nullptr);
    // A length of 100 is not a multiple of 16, so this checks that sizing blocks by class cuts
    // nothing off the end.
    const std::string text(100, 'q');
    const Json::Value v(text);
    EXPECT_EQ(v.asString(), text);
}

} // namespace
