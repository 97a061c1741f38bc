// Python's json module as the oracle: valid texts must give the same tree in our
// reader and in json.loads; texts our writer makes of random trees must load in
// Python to the same values, with every object's members in byte order.
#include "exchange/json_reader.h"
#include "exchange/json_writer.h"
#include "json_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using jsontest::Fast;

using jsontest::Hex;

// Numbers are compared as text with the oracle's answer, so the spelling must not vary: a whole
// number prints without point or exponent, 5.0 as "5". Below 2^53 a double holds each whole number
// exactly, and the range check also has to come before the cast, which is undefined for a double
// that long long cannot hold.
std::string number(double f) {
    char text[40];
    if (std::isfinite(f) && f == std::trunc(f) && std::fabs(f) < 9007199254740992.0)
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(f));
    else
        std::snprintf(text, sizeof text, "%.17g", f);
    return text;
}

// The form json_oracle.py prints, values compared by value and members in map
// order. A real has no typed read that keeps it whole, so it is held back ("#~")
// and compared with Python's number afterwards.
std::string canon(const Json::Value &v, std::vector<const Json::Value *> &reals) {
    switch (v.type()) {
    case Json::nullValue:
        return "n";
    case Json::booleanValue:
        return v.asBool() ? "t" : "f";
    case Json::intValue:
        return "#" + number(v.asInt());
    case Json::uintValue:
        // asInt gives the same 32 bits as a signed number, 4294967289 as -7, and the cast to
        // unsigned brings the original value back.
        return "#" + number(unsigned(v.asInt()));
    case Json::realValue:
        // The pointers lead into the tree, so the tree has to outlive the list. They are stored in
        // the order in which the "#~" marks are written, which is how expectSameTree finds the
        // real for each mark.
        reals.push_back(&v);
        return "#~";
    case Json::stringValue:
        // Texts and names go out in hex so that a '#', comma or bracket inside them cannot be
        // taken for structure by skeleton.
        return "s" + Hex(v.asString());
    case Json::arrayValue: {
        std::string out = "[";
        // Holes of a sparse array are counted in the size and come out as "n", just like written
        // nulls.
        for (unsigned i = 0; i < v.size(); ++i)
            out += (i ? "," : "") + canon(v[i], reals);
        return out + "]";
    }
    case Json::objectValue: {
        std::string out = "{";
        bool first = true;
        for (const std::string &name : v.getMemberNames()) {
            out += (first ? "" : ",") + Hex(name) + ":" + canon(v[name], reals);
            first = false;
        }
        return out + "}";
    }
    }
    return "?";
}

// The canonical text with each number cut out as "#", and the numbers.
std::string skeleton(const std::string &text, std::vector<std::string> &numbers) {
    // "[#5,s61]" gives "[#,s61]" and the number "5", so structure and numbers can be compared by
    // different rules.
    std::string out;
    for (size_t i = 0; i < text.size();) {
        out += text[i];
        if (text[i++] != '#')
            continue;
        // A number ends at the next separator or at the end of the text. The separator is not
        // consumed here, so the next turn copies it to the result.
        const size_t end = text.find_first_of(",]}", i);
        numbers.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end == std::string::npos ? text.size() : end;
    }
    return out;
}

void expectSameTree(const Json::Value &tree, const std::string &python) {
    std::vector<const Json::Value *> reals;
    const std::string mine = canon(tree, reals);
    std::vector<std::string> ourNumbers, theirNumbers;
    // The structure is compared first, because only equal skeletons make the numbers at the same
    // index belong together. A failed ASSERT leaves this function only, and the calling test goes
    // on with its next text.
    ASSERT_EQ(skeleton(mine, ourNumbers), skeleton(python, theirNumbers)) << mine << "\n" << python;
    ASSERT_EQ(ourNumbers.size(), theirNumbers.size());
    size_t real = 0;
    for (size_t i = 0; i < ourNumbers.size(); ++i) {
        // Whole numbers must match as text. A real is marked "~" and goes on to the comparison by
        // value, even where Python prints it whole: 4294967296 does not fit in 32 bits, so it is a
        // real for us.
        if (ourNumbers[i] != "~") {
            EXPECT_EQ(ourNumbers[i], theirNumbers[i]);
            continue;
        }
        const double theirs = std::strtod(theirNumbers[i].c_str(), nullptr); // "%.17g" holds a double whole
        // The index moves on for reals only, in step with the marks, so whole numbers in between
        // do not shift the pairing.
        const Json::Value &ours = *reals[real++];
        EXPECT_TRUE(ours == Json::Value(theirs)) << theirNumbers[i] << " against " << Fast(ours);
    }
}

// One run of the oracle over many texts: one answer line per text.
std::vector<std::string> pythonCanon(const char *mode, const std::vector<std::string> &texts) {
    // Hex keeps each text on one line whatever newlines or raw bytes it holds. Answers are matched
    // to texts by index, so callers check the number of lines before they use them.
    std::vector<std::string> lines;
    for (const std::string &t : texts)
        lines.push_back(Hex(t));
    return jsontest::RunPython("json_oracle.py", mode, lines);
}

TEST(JsonOracle, ValidTextsReadAsPythonReadsThem) {
    // 200 arrays and 200 objects inside each other, 400 levels in all, to show that neither reader
    // stops at a moderate depth.
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "[{\"k\":";
    deep += "0";
    for (int i = 0; i < 200; ++i)
        deep += "}]";
    // The second text crosses the borders of signed and unsigned 32-bit numbers, where the stored
    // type changes but the value must not. 1e999 is too large for a double and has to end as the
    // same infinity on both sides. For the repeated name "dup" the last value wins, as it does in
    // json.loads.
    const std::vector<std::string> texts = {
        R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
        R"([0,-0,1,-1,2147483647,2147483648,4294967289,4294967290,4294967296,-2147483647,-2147483648,-2147483649])",
        R"([1.5,-0.25,1e5,1E-5,2.5e+3,6.02214076e23,-1.7976931348623157e308,5e-324,0.1,-0.0,1e999,-1e999])",
        R"([12345678901234567890,0.30000000000000004,123456789.123456789,1.00000000000000011102230246251565404236316680908203125])",
        R"("\u00e9\u20AC\ud83d\ude00 \" \\ \/ \b\f\n\r\t\u001f")",
        "\"raw \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xC3\xA9\"",
        R"({"B":1,"a":2,"\u00e9":3,"A":4,"aa":5,"":6,"_":7,"~":8,"\u007f":9})",
        R"({"dup":1,"other":0,"dup":{"x":2}})",
        "  [ ]  ",
        "{}",
        R"([[],[[]],{},{"":{}}])",
        R"({"Name":"OPMonitor","SessionID":"0x0000001A","OPMonitor":{"Action":"Claim","Parameter":{"Channel":0,"CombinMode":"NONE","StreamType":"Main","TransMode":"TCP"}}})",
        "\t\r\n {\"a\" : [ 1 , 2 ] }\n",
        "\"\"",
        "-7",
        "true",
        "null",
        deep,
    };
    const std::vector<std::string> want = pythonCanon("read", texts);
    // This must stop the test, since the loop below indexes want by the position of the text.
    ASSERT_EQ(want.size(), texts.size()) << "the oracle did not answer";
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].substr(0, 120));
        Json::Value root;
        ASSERT_TRUE(Json::Reader().parse(texts[i], root, true));
        EXPECT_NE(want[i], "ERR");
        expectSameTree(root, want[i]);
    }
}

// Bytes that are no UTF-8 inside texts and names read as Python's decoder replaces
// them: one U+FFFD for each longest start of a character that is not whole.
TEST(JsonOracle, BrokenUtf8ReadsAsPythonReplacesIt) {
    // Examples of the rule: E2 82 is the start of one character and gives a single U+FFFD, and C2
    // 41 gives one followed by the letter A. ED A0 80 would be a surrogate, which UTF-8 forbids,
    // so none of its bytes starts a valid character and it gives three.
    const char *const broken[] = {"\x80",
                                  "\xBF",
                                  "\xC0\xAF",
                                  "\xC1\xBF",
                                  "\xC2",
                                  "\xC2\x41",
                                  "\xDF\xC0",
                                  "\xE0\x80\xAF",
                                  "\xE0\x9F\xBF",
                                  "\xE0\xA0",
                                  "\xE2\x82",
                                  "\xE2\x82\x41",
                                  "\xED\xA0\x80",
                                  "\xED\xBF\xBF",
                                  "\xEF\xBF",
                                  "\xF0\x80\x80\x80",
                                  "\xF0\x8F\xBF\xBF",
                                  "\xF0\x9F\x98",
                                  "\xF4\x90\x80\x80",
                                  "\xF5\x80\x80\x80",
                                  "\xF8\x88\x80\x80\x80",
                                  "\xFE",
                                  "\xFF",
                                  "\xC3\xA9\xFF\xE2\x82\xAC",
                                  "\xF0\x9F\x98\x80\x80"};
    std::vector<std::string> texts;
    for (const char *b : broken) {
        // Each sequence is tried between letters, right before the closing quote and as a member
        // name. The second form shows that an unfinished character does not swallow the quote.
        texts.push_back(std::string("\"a") + b + "z\"");
        texts.push_back(std::string("\"") + b + "\"");
        texts.push_back(std::string("{\"") + b + "\":1}");
    }
    // Random runs of high bytes between valid characters.
    std::mt19937 random(111);
    for (int i = 0; i < 200; ++i) {
        std::string t = "\"";
        const int n = int(random() % 12);
        // About two in three turns add a byte from 0x80 to 0xFF, the others a single byte out of
        // e, C3 and A9, so a two-byte letter may come whole or torn apart. No quote or backslash
        // can arise, and the text ends at the quote added below.
        for (int k = 0; k < n; ++k)
            t += random() % 3 ? char(0x80 + random() % 0x80) : "e\xC3\xA9"[random() % 3];
        texts.push_back(t + "\"");
    }
    const std::vector<std::string> want = pythonCanon("read", texts);
    ASSERT_EQ(want.size(), texts.size()) << "the oracle did not answer";
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(Hex(texts[i]));
        Json::Value root;
        ASSERT_TRUE(Json::Reader().parse(texts[i], root, true));
        EXPECT_NE(want[i], "ERR");
        expectSameTree(root, want[i]);
    }
}

// Random trees of every type, texts with escapes and multi-byte characters, reals
// that sixteen digits hold exactly, and sparse arrays.
class TreeMaker {
public:
    // The same seed gives the same sequence of random numbers, so a failing tree can be made
    // again.
    explicit TreeMaker(uint32_t seed) : random_(seed) {}

    Json::Value make(int depth) {
        // At depth 0 only the kinds 0 to 5 can come up, which have no children, so the recursion
        // ends. Above that, 6 is an array and both 7 and 8 make an object.
        const int kind = pick(depth > 0 ? 9 : 6);
        switch (kind) {
        case 0:
            return Json::Value();
        case 1:
            return Json::Value(pick(2) == 0);
        case 2:
            return Json::Value(int(random_()));
        // expectSameTree compares reals for equality, so a value the writer had to round would
        // fail without any fault in the tree.
        case 3:
            // m / 2^k with at most 13 significant digits: sixteen digits write it exactly.
            return Json::Value(double(int(random_() % 2097152u) - 1048576) / double(1u << pick(11)));
        case 4:
        case 5:
            return Json::Value(text());
        case 6: {
            Json::Value array(Json::arrayValue);
            const int n = pick(5);
            // An index may run up to two places ahead: with n = 1 and an offset of 2 the array
            // gets three elements, the first two null. A later turn may also overwrite an element
            // set earlier.
            for (int i = 0; i < n; ++i)
                array[pick(2) ? i : i + pick(3)] = make(depth - 1); // sometimes leaves holes
            return array;
        }
        default: {
            Json::Value object(Json::objectValue);
            // n is an upper bound, because text() may give the same name twice, and the later
            // value then replaces the earlier one.
            const int n = pick(6);
            for (int i = 0; i < n; ++i)
                object[text()] = make(depth - 1);
            return object;
        }
        }
    }

private:
    // Gives 0 to n - 1, and n must be above 0. The remainder is taken unsigned, so it cannot turn
    // negative.
    int pick(int n) { return int(random_() % unsigned(n)); }
    std::string text() {
        static const char *const pieces[] = {
            "a",    "B",         "z",  "Z",    "0",    "_",    " ",        "\"",           "\\",
            "/",    "\n",        "\t", "\x01", "\x1f", "\x7f", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
            "Name", "SessionID", "opt"};
        std::string s;
        const int n = pick(6);
        // Multi-byte characters are added as whole pieces, so each text is valid UTF-8 and must
        // come back unchanged, without replacement characters.
        for (int i = 0; i < n; ++i)
            s += pieces[pick(int(sizeof pieces / sizeof pieces[0]))];
        return s;
    }
    std::mt19937 random_;
};

TEST(JsonOracle, WrittenTreesLoadInPythonWithMembersInByteOrder) {
    TreeMaker maker(20240611);
    std::vector<Json::Value> trees;
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
        // The tree is kept beside its text, so Python's answer is checked against the tree that
        // was written and not against a second reading of it.
        trees.push_back(maker.make(4));
        texts.push_back(Fast(trees.back()));
    }
    // TreeMaker builds whole numbers from int only, so values above 2147483647 are taken from the
    // reader to cover the unsigned type too.
    Json::Value uints;
    Json::Reader().parse("[2147483648,4294967289]", uints, true);
    trees.push_back(uints);
    texts.push_back(Fast(uints));

    const std::vector<std::string> want = pythonCanon("written", texts);
    ASSERT_EQ(want.size(), texts.size()) << "the oracle did not answer";
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].substr(0, 200));
        // The oracle answers this word in place of a tree when members are out of byte order, so
        // the order is checked on the written text itself.
        EXPECT_NE(want[i], "UNSORTED");
        expectSameTree(trees[i], want[i]);
        // Our own reader takes it back to the same text.
        Json::Value again;
        ASSERT_TRUE(Json::Reader().parse(texts[i], again, true));
        // Comparing texts shows that writing is stable: reading a text and writing it again must
        // not change a digit, an escape or the order of members.
        EXPECT_EQ(Fast(again), texts[i]);
    }
}

} // namespace
