// The account-list texts into their entries: the edges of ParseAccountLists that the
// device tests do not reach (no text, no Ret, an unknown kind, lists of other types).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "commands/accounts.h"

namespace {

TEST(ParseAccountListsTest, Edges) {
    auto accounts = std::make_unique<AccountsRecord>();
    struct Case {
        int32_t kind;
        const char *text; // null: no text
        int32_t length;   // -1: the text's own
        bool destination;
        int32_t want;
    } cases[] = {
        {0, "", 0, true, 0},                                                  // nothing received
        {0, nullptr, 5, true, -1},                                            // no text
        {1, "{}", -1, false, -1},                                             // no destination
        {3, R"({"Ret":100})", -1, true, -1},                                  // no such list
        {0, R"({"AuthorityList":["a","b"]})", -1, true, -11000},              // no Ret: no answer
        {1, R"({"Ret":100,"Groups":[{"Name":"g"},7,{"Memo":"m"}]})", -1, true, 3},
        {0, R"({"Ret":100,"AuthorityList":["a",{"x":1},"c"]})", -1, true, 3}, // odd entries read empty
        {0, R"({"Ret":107,"AuthorityList":["a"]})", -1, true, -11300},
        {2, "not json", -1, true, -11000},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text ? k.text : "(null)");
        std::memset(accounts.get(), 0, sizeof *accounts);
        void *const lists[] = {accounts->rights, accounts->groups, accounts->users, accounts.get()};
        const int32_t length = k.length >= 0 ? k.length : int32_t(std::strlen(k.text) + 1);
        EXPECT_EQ(ParseAccountLists(k.kind, k.text, length, k.destination ? lists[k.kind] : nullptr), k.want);
    }
    // A text cut short by its length reads only what it holds, and nothing past it.
    const std::string text = R"({"Ret":100,"AuthorityList":["abc","def"]})";
    EXPECT_EQ(ParseAccountLists(0, text.c_str(), 10, accounts->rights), 0);
    EXPECT_EQ(ParseAccountLists(0, text.c_str(), int32_t(text.size()) - 8, accounts->rights), 1);
    EXPECT_STREQ(accounts->rights[0], "abc");
}

} // namespace
