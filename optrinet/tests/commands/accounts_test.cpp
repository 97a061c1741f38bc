// The account-list texts into their entries: the edges of ParseAccountLists that the
// device tests do not reach (no text, no Ret, an unknown kind, lists of other types,
// texts that do not read whole).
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
        {0, "", 0, true, -10010},                                // nothing received: no list
        {0, nullptr, 5, true, -1},                               // no text
        {1, "{}", -1, false, -1},                                // no destination
        {3, R"({"Ret":100})", -1, true, -1},                     // no such list
        {0, R"({"AuthorityList":["a","b"]})", -1, true, -11000}, // no Ret: no answer
        {1, R"({"Ret":100,"Groups":[{"Name":"g"},7,{"Memo":"m"}]})", -1, true, 3},
        {0, R"({"Ret":100,"AuthorityList":["a",{"x":1},"c"]})", -1, true, 3}, // odd entries read empty
        {0, R"({"Ret":107,"AuthorityList":["a"]})", -1, true, -11300},
        {2, "not json", -1, true, -10010},
        {0, R"({"Ret":100,"AuthorityList":["a"],"AuthorityList":"b"})", -1, true, -10010}, // named twice
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text ? k.text : "(null)");
        std::memset(accounts.get(), 0, sizeof *accounts);
        void *const lists[] = {accounts->rights, accounts->groups, accounts->users, accounts.get()};
        const int32_t length = k.length >= 0 ? k.length : int32_t(std::strlen(k.text) + 1);
        EXPECT_EQ(ParseAccountLists(k.kind, k.text, length, k.destination ? lists[k.kind] : nullptr), k.want);
    }
    // A text cut short by its length is no list: nothing read past the length, nothing
    // written from what came before it.
    const std::string text = R"({"Ret":100,"AuthorityList":["abc","def"]})";
    std::memset(accounts.get(), 0x5A, sizeof *accounts);
    EXPECT_EQ(ParseAccountLists(0, text.c_str(), 10, accounts->rights), -10010);
    EXPECT_EQ(ParseAccountLists(0, text.c_str(), int32_t(text.size()) - 8, accounts->rights), -10010);
    EXPECT_EQ(accounts->rights[0][0], 0x5A);
    EXPECT_EQ(ParseAccountLists(0, text.c_str(), int32_t(text.size()), accounts->rights), 2);
    EXPECT_STREQ(accounts->rights[1], "def");
    // Names cut to their 31 bytes between characters.
    const std::string names = R"({"Ret":100,"AuthorityList":[")" + std::string(30, 'r') + R"(\u00e9"]})";
    EXPECT_EQ(ParseAccountLists(0, names.c_str(), int32_t(names.size()), accounts->rights), 1);
    EXPECT_EQ(std::string(accounts->rights[0]), std::string(30, 'r'));
}

} // namespace
