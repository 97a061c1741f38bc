/*
 * Seals and opens byte strings with a per-user key and checks what is refused. The fixture makes a
 * new folder for each test and points XDG_CONFIG_HOME into it, so keys are created there and not
 * in the configuration of whoever runs the tests. Switching between the subfolders a and b plays
 * two users with different keys.
 */
#include "platform/data_protection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DataProtection : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/vmdpXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        useHome("a");
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    // Switching in the middle of a test works only if the key path is looked up again on each
    // call.
    void useHome(const std::string &name) { setenv("XDG_CONFIG_HOME", (root + "/" + name).c_str(), 1); }
    std::string root;
};

TEST_F(DataProtection, RoundTripAndKeyFile) {
    for (const std::string &plain : {std::string(), std::string("x"), std::string(5000, '\0')}) {
        std::string sealed, opened;
        ASSERT_TRUE(platform::protectForUser(plain, sealed));
        EXPECT_TRUE(platform::isProtected(sealed));
        // Sealing adds 36 bytes whatever the length: the empty string gives 36, the 5000 zero
        // bytes 5036.
        EXPECT_EQ(sealed.size(), plain.size() + 8 + 12 + 16);
        ASSERT_EQ(platform::unprotectForUser(sealed, opened), platform::UnprotectResult::Ok);
        EXPECT_EQ(opened, plain);
    }
    EXPECT_EQ(platform::userKeyFilePath(), root + "/a/Velmoran/user-data.key");
    struct stat st {};
    ASSERT_EQ(stat(platform::userKeyFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // Two seals of the same bytes differ (fresh nonce).
    std::string one, two;
    ASSERT_TRUE(platform::protectForUser("same", one));
    ASSERT_TRUE(platform::protectForUser("same", two));
    EXPECT_NE(one, two);
}

TEST_F(DataProtection, RefusesWhatItCannotTrust) {
    std::string sealed, opened = "untouched";
    ASSERT_TRUE(platform::protectForUser("secret", sealed));
    std::string error;
    EXPECT_EQ(platform::unprotectForUser("plain bytes", opened, &error),
              platform::UnprotectResult::NotProtected);
    EXPECT_EQ(opened, "untouched");
    // One bit is flipped per round. Bytes 9, 21 and the last lie behind the header, so the form is
    // still recognised but opening must fail.
    for (size_t i : {size_t(7), size_t(9), size_t(21), sealed.size() - 1}) {
        std::string altered = sealed;
        altered[i] ^= 0x40;
        const auto result = platform::unprotectForUser(altered, opened, &error);
        if (i == 7) // the header's version byte: not our form any more
            EXPECT_EQ(result, platform::UnprotectResult::NotProtected);
        else
            EXPECT_EQ(result, platform::UnprotectResult::Failed) << i;
    }
    // The header is whole, but 30 bytes are fewer than the 36 that sealing adds to even an empty
    // text.
    EXPECT_EQ(platform::unprotectForUser(sealed.substr(0, 30), opened, &error),
              platform::UnprotectResult::Failed);
    EXPECT_EQ(opened, "untouched");
    useHome("b"); // another user: no key at all, then a different key
    EXPECT_EQ(platform::unprotectForUser(sealed, opened, &error), platform::UnprotectResult::Failed);
    std::string other;
    // This creates b's key, so the next attempt meets a wrong key where the last one met none.
    ASSERT_TRUE(platform::protectForUser("b", other));
    EXPECT_EQ(platform::unprotectForUser(sealed, opened, &error), platform::UnprotectResult::Failed);
    EXPECT_FALSE(error.empty());
    useHome("a");
    // The key is the right one again, but group read permission alone must stop both opening and
    // sealing.
    ASSERT_EQ(chmod(platform::userKeyFilePath().c_str(), 0640), 0);
    EXPECT_EQ(platform::unprotectForUser(sealed, opened, &error), platform::UnprotectResult::Failed);
    EXPECT_NE(error.find("0600"), std::string::npos);
    EXPECT_FALSE(platform::protectForUser("x", other));
}

} // namespace
