// Cloud login, token refresh and account requests against the fake cloud.
#include "Cloud/RestApiCloud.h"
#include "cloud_test_support.h"

#include <chrono>
#include <functional>
#include <thread>

using Cloud::RestApiCloud;
using nlohmann::json;

namespace {

const char *const email = "user@example.com";
// Each special character has a meaning in a form body: unescaped, "&" would end the field, "+"
// would arrive as a space and "%41" as "A".
const char *const password = "p&ss=w+rd%41 \xc3\xb6"; // the fake's account

// Milliseconds since the epoch on the system clock, the scale of the tokens' valid-till times.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class CloudAccount : public FakeCloudTest {
protected:
    // Fills reply in place and returns the client's own code: 0 for success, the cloud's error
    // such as 1002 for a wrong password, or 8 when the reply can't be used. The client key is set
    // so that a test can show it stays out of the request.
    int login(RestApiCloud &cloud, VSDK_CLOUD_tokenInfo &reply, const std::string &pass = password) {
        VSDK_CLOUD_secureLoginRequest request;
        request.clientKey = "9e3b7d10a6c4f2e85b1d0a7c3e6f4b28";
        request.email = email;
        request.password = pass;
        return cloud.login(reply, request);
    }
    // Every request that carries the bearer token, on one client.
    std::vector<std::pair<const char *, std::function<int(RestApiCloud &)>>>
    bearerCalls(VSDK_CLOUD_tokenInfo &record) {
        // The lambdas run after this function has returned, so their targets are static and need
        // no capture. They are shared by all calls of this function. record is captured by
        // reference instead and must outlive the returned vector.
        static VSDK_CLOUD_userDeviceList list;
        static std::string text;
        static std::vector<int32_t> values;
        static std::vector<CloudVideoFragment> fragments;
        static bool flag;
        static VSDK_CLOUD_getVideoPlaybackExtResponse response;
        static const VSDK_CLOUD_passwordInfo passwords{"a", "b"};
        return {
            {"getDeviceList", [&record](RestApiCloud &c) { return c.getDeviceList(&list, &record); }},
            {"updateUserPassword", [](RestApiCloud &c) { return c.updateUserPassword(&passwords); }},
            {"getCloudConfiguration",
             [](RestApiCloud &c) { return c.getCloudConfiguration(73588229205u, &flag); }},
            {"getCloudLinks", [](RestApiCloud &c) { return c.getCloudLinks(101, &text); }},
            {"getPrivateStream", [](RestApiCloud &c) { return c.getPrivateStream(101, text); }},
            {"getWebStream", [](RestApiCloud &c) { return c.getWebStream(73588229205u, &text); }},
            {"getTimeline",
             [](RestApiCloud &c) { return c.getTimeline(VSDK_CLOUD_ArchiveSearchInfo(), &values); }},
            {"getVideoPlaybackURL",
             [](RestApiCloud &c) {
                 return c.getVideoPlaybackURL(VSDK_CLOUD_getVideoPlaybackURLRequest(), &fragments);
             }},
            {"getVideoPlaybackExtURL",
             [](RestApiCloud &c) {
                 return c.getVideoPlaybackExtURL(VSDK_CLOUD_getVideoPlaybackExtRequest(), response);
             }},
            {"downloadVideoArchive",
             [](RestApiCloud &c) {
                 return c.downloadVideoArchive(VSDK_CLOUD_getVideoPlaybackURLRequest(), &text);
             }},
            {"getToken", [](RestApiCloud &c) { return c.getToken(); }},
            {"checkToken", [](RestApiCloud &c) { return c.checkToken(); }},
        };
    }
};

TEST_F(CloudAccount, LoginSendsItsValuesUnchanged) {
    RestApiCloud cloud;
    VSDK_CLOUD_tokenInfo reply;
    // Set beforehand to show that login fills in the token members and leaves this one alone.
    reply.leading = "kept";
    ASSERT_EQ(login(cloud, reply), 0);
    EXPECT_EQ(reply.leading, "kept");
    EXPECT_EQ(reply.shortToken.size(), 32u);
    EXPECT_GT(reply.shortTokenValidTill, nowMs());
    // The "+" in the long token makes the refresh test meaningful: sent unescaped in a form, it
    // would reach the cloud as a space.
    EXPECT_EQ(reply.longToken.substr(0, 2), "L+");
    EXPECT_GT(reply.longTokenValidTill, reply.shortTokenValidTill);

    const json entry = last("/security/login");
    EXPECT_EQ(entry["method"], "POST");
    EXPECT_EQ(formValue(entry, "email"), email);
    EXPECT_EQ(formValue(entry, "password"), password); // & = + % arrive as typed
    EXPECT_EQ(entry["form"].size(), 2u);               // the client key is not sent
    EXPECT_EQ(entry["body"].get<std::string>().find("9e3b7d10"), std::string::npos);
    EXPECT_FALSE(entry["headers"].contains("authorization"));

    // The e-mail goes as given: no trimming here, so this one is unknown to the cloud.
    VSDK_CLOUD_secureLoginRequest padded;
    padded.email = std::string(" ") + email;
    padded.password = password;
    VSDK_CLOUD_tokenInfo other;
    EXPECT_EQ(cloud.login(other, padded), 1002);
    EXPECT_EQ(formValue(last("/security/login"), "email"), padded.email);
}

// Covers two kinds of failure: a refusal, whose code 1002 is passed on, and a reply that reports
// success but is incomplete, which becomes 8. After either the client must hold no usable login.
TEST_F(CloudAccount, FailedLoginsLeaveTheClientLoggedOut) {
    RestApiCloud cloud;
    VSDK_CLOUD_tokenInfo reply;
    EXPECT_EQ(login(cloud, reply, "wrong"), 1002);
    EXPECT_TRUE(reply.shortToken.empty());

    // A login reply without one of its four members.
    control({{"replies",
              {{"/security/login",
                {{"body",
                  R"({"error_code":0,"short_token":"S","short_token_valid_till":1,"long_token":"L"})"}}}}}});
    // long_token_valid_till is absent, so the login fails although error_code is 0.
    EXPECT_EQ(login(cloud, reply), 8);
    EXPECT_EQ(reply.shortToken, "S"); // what was read before the failure stays

    const size_t before = journal().size();
    // The copy carries the short token "S" that was read, so getDeviceList is refused even with a
    // record taken from the client's last reply.
    VSDK_CLOUD_tokenInfo record = reply;
    for (auto &call : bearerCalls(record))
        EXPECT_EQ(call.second(cloud), 8) << call.first;
    EXPECT_EQ(journal().size(), before); // nothing was sent
}

TEST_F(CloudAccount, StaleShortTokenIsRefreshedOnce) {
    // Valid for one more second: no refresh.
    control({{"short_ttl_ms", 1000}});
    RestApiCloud cloud;
    VSDK_CLOUD_tokenInfo reply;
    ASSERT_EQ(login(cloud, reply), 0);
    std::string url;
    EXPECT_EQ(cloud.getPrivateStream(101, url), 0);
    // A token with time left is used as it is, with no margin for an early refresh. The request
    // above has to start within the second that the token lasts.
    EXPECT_EQ(count("/security/getToken"), 0u);
    EXPECT_EQ(last("/rest/Video/getPrivateStream")["headers"]["authorization"], "Bearer " + reply.shortToken);

    // Ran out a second ago: exactly one refresh, with the long token, before the request.
    control({{"short_ttl_ms", -1000}});
    // A new login is needed because the changed lifetime applies to tokens handed out from now on,
    // not to the one already held.
    ASSERT_EQ(login(cloud, reply), 0);
    VSDK_CLOUD_userDeviceList list;
    // The caller's record is compared with the client's login before the refresh. It still matches
    // here, so the call goes through; the refresh then replaces the client's token but not the
    // caller's copy, which is why the same record is refused further down.
    EXPECT_EQ(cloud.getDeviceList(&list, &reply), 0);
    ASSERT_EQ(count("/security/getToken"), 1u);
    const json refresh = last("/security/getToken");
    EXPECT_EQ(formValue(refresh, "token"), reply.longToken);
    const std::string bearer = last("/rest/DeviceList/getDeviceList")["headers"]["authorization"];
    EXPECT_NE(bearer, "Bearer " + reply.shortToken); // sent with the new token
    EXPECT_EQ(list.userDevices.size(), 2u);

    // The caller's copy is now out of date: refused without a request.
    const size_t lists = count("/rest/DeviceList/getDeviceList");
    VSDK_CLOUD_userDeviceList again;
    EXPECT_EQ(cloud.getDeviceList(&again, &reply), 8);
    EXPECT_EQ(count("/rest/DeviceList/getDeviceList"), lists);
    EXPECT_TRUE(again.userDevices.empty());

    // The new token lasts: no further refresh.
    EXPECT_EQ(cloud.getPrivateStream(101, url), 0);
    // Still 1 although short_ttl_ms is -1000: the fake applies that setting to the tokens of a
    // login, not to those of a refresh.
    EXPECT_EQ(count("/security/getToken"), 1u);
    EXPECT_EQ(last("/rest/Video/getPrivateStream")["headers"]["authorization"], bearer);
}

// A stale short token forces a refresh before the request. When the refresh fails, its result is
// returned, the request is not sent and the caller's output stays untouched. An HTTP error with an
// unreadable body gives 8, while an error code in a readable reply is passed on unchanged.
TEST_F(CloudAccount, RefreshFailureIsReturnedInsteadOfTheRequest) {
    control({{"short_ttl_ms", -1000},
             {"replies", {{"/security/getToken", {{"status", 500}, {"body", "<html>down</html>"}}}}}});
    RestApiCloud cloud;
    VSDK_CLOUD_tokenInfo reply;
    ASSERT_EQ(login(cloud, reply), 0);
    std::string url = "as it was";
    EXPECT_EQ(cloud.getPrivateStream(101, url), 8);
    EXPECT_EQ(url, "as it was");
    EXPECT_EQ(count("/rest/Video/getPrivateStream"), 0u);
    control({{"short_ttl_ms", -1000},
             {"replies", {{"/security/getToken", {{"body", R"({"error_code":2001})"}}}}}});
    // Called directly, getToken asks the cloud without a request behind it, so the 2001 comes
    // straight from the refresh reply.
    EXPECT_EQ(cloud.getToken(), 2001);
}

// Both lifetimes are negative, so the tokens have run out on arrival. Login itself still returns
// 0, since it doesn't judge the times; the calls that need a token find both stale and return 8
// without sending anything.
TEST_F(CloudAccount, BothTokensStaleNeedANewLogin) {
    control({{"short_ttl_ms", -2000}, {"long_ttl_ms", -1000}});
    RestApiCloud cloud;
    VSDK_CLOUD_tokenInfo reply;
    ASSERT_EQ(login(cloud, reply), 0);
    const size_t before = journal().size();
    VSDK_CLOUD_tokenInfo record = reply;
    for (auto &call : bearerCalls(record)) {
        if (std::string(call.first) == "getToken")
            continue; // asked directly, a refresh is still tried
        EXPECT_EQ(call.second(cloud), 8) << call.first;
    }
    EXPECT_EQ(journal().size(), before);
    EXPECT_NE(output().find("#VSDK# LONG TOKEN INVALID\n"), std::string::npos);
    EXPECT_NE(output().find("#VSDK# Date and Time: = "), std::string::npos);

    // The empty object drops the lifetimes set above, so the same client recovers with an ordinary
    // login.
    control(json::object());
    ASSERT_EQ(login(cloud, reply), 0);
    EXPECT_EQ(cloud.checkToken(), 0);
}

TEST_F(CloudAccount, AccountRequestsCarryTheirFields) {
    RestApiCloud cloud;
    VSDK_CLOUD_new_user_info user;
    user.email = "new@example.com";
    user.password = "a&b=c";
    user.promoCode = "P+1";
    user.clientKey = "9e3b7d10a6c4f2e85b1d0a7c3e6f4b28";
    EXPECT_EQ(cloud.registrationRequest(&user), 0);
    json entry = last("/security/registrationRequest");
    EXPECT_EQ(formValue(entry, "email"), "new@example.com");
    EXPECT_EQ(formValue(entry, "password"), "a&b=c");
    EXPECT_EQ(formValue(entry, "promo_code"), "P+1");
    EXPECT_EQ(formValue(entry, "language_code"), "en-US");
    // The four fields checked above are the whole form, so the client key set in user is not sent.
    EXPECT_EQ(entry["form"].size(), 4u);
    // Repeating a registration that is not yet confirmed is accepted, while the address of an
    // existing account gives 5000.
    EXPECT_EQ(cloud.registrationRequest(&user), 0);
    user.email = email;
    EXPECT_EQ(cloud.registrationRequest(&user), 5000);

    VSDK_CLOUD_confirmationInfo confirmation{"new@example.com", "KEY-P+1"};
    EXPECT_EQ(cloud.registrationConfirmation(&confirmation), 0);
    confirmation.securityKey = "KEY-other";
    EXPECT_EQ(cloud.registrationConfirmation(&confirmation), 5006);

    EXPECT_EQ(cloud.recoveryRequest(email), 0);
    EXPECT_EQ(cloud.recoveryRequest("nobody@example.com"), 5002);
    EXPECT_EQ(formValue(last("/security/recoveryRequest"), "email"), "nobody@example.com");

    // The steps from here build on each other: the recovery replaces the password, so the old one
    // gives 1002, and the login with the new one supplies the bearer token for the password
    // change.
    VSDK_CLOUD_recoveryInfo recovery{email, "n3w%&pass", "RECOVER-1"};
    EXPECT_EQ(cloud.recoveryConfirmation(&recovery), 0);
    VSDK_CLOUD_tokenInfo reply;
    EXPECT_EQ(login(cloud, reply, password), 1002);
    ASSERT_EQ(login(cloud, reply, "n3w%&pass"), 0);

    VSDK_CLOUD_passwordInfo change{"n3w%&pass", "+third="};
    EXPECT_EQ(cloud.updateUserPassword(&change), 0);
    entry = last("/rest/User/updateUserPassword");
    EXPECT_EQ(entry["headers"]["authorization"], "Bearer " + reply.shortToken);
    EXPECT_EQ(formValue(entry, "old_password"), "n3w%&pass");
    EXPECT_EQ(formValue(entry, "new_password"), "+third=");
    EXPECT_EQ(cloud.updateUserPassword(&change), 205); // the old one is no longer right

    // A null argument gives 8 before anything is sent, which the unchanged journal length shows.
    const size_t before = journal().size();
    EXPECT_EQ(cloud.registrationRequest(nullptr), 8);
    EXPECT_EQ(cloud.registrationConfirmation(nullptr), 8);
    EXPECT_EQ(cloud.recoveryConfirmation(nullptr), 8);
    EXPECT_EQ(cloud.updateUserPassword(nullptr), 8);
    EXPECT_EQ(journal().size(), before);

    // An empty body is not a readable reply, so it counts as a failure and not as success without
    // an error code.
    control({{"replies", {{"/security/registrationRequest", {{"body", ""}}}}}});
    user.email = "third@example.com";
    EXPECT_EQ(cloud.registrationRequest(&user), 8);
}

// Four threads meet the same stale short token on one client. One of them refreshes it and the
// others must wait for and use that result, so the cloud sees one refresh but four stream
// requests, for 100 to 103.
TEST_F(CloudAccount, ConcurrentCallersShareOneRefresh) {
    control({{"short_ttl_ms", -1000}});
    RestApiCloud cloud;
    VSDK_CLOUD_tokenInfo reply;
    ASSERT_EQ(login(cloud, reply), 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&, i] {
            std::string url;
            if (cloud.getPrivateStream(100 + i, url) != 0 || url.empty())
                failures.fetch_add(1);
        });
    // Joining first makes the count final and ends the use of the locals that the threads hold by
    // reference.
    for (auto &t : callers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(count("/security/getToken"), 1u);
    EXPECT_EQ(count("/rest/Video/getPrivateStream"), 4u);
}

TEST_F(CloudAccount, NoPasswordOrTokenReachesAnyLog) {
    // The stale token brings a refresh into the run, so the long token is sent and a new short
    // token received, and both could show up in the log.
    control({{"short_ttl_ms", -1000}});
    RestApiCloud cloud;
    VSDK_CLOUD_tokenInfo reply;
    ASSERT_EQ(login(cloud, reply), 0);
    VSDK_CLOUD_userDeviceList list;
    EXPECT_EQ(cloud.getDeviceList(&list, &reply), 0);
    VSDK_CLOUD_passwordInfo change{password, "Next-Secret-1"};
    EXPECT_EQ(cloud.updateUserPassword(&change), 0);
    // "Bearer " is 7 characters long; what follows is the refreshed token, which the caller's
    // reply never receives.
    const std::string refreshed =
        last("/rest/User/updateUserPassword")["headers"]["authorization"].get<std::string>().substr(7);
    VSDK_CLOUD_getVideoPlaybackExtResponse response;
    EXPECT_EQ(cloud.getVideoPlaybackExtURL(VSDK_CLOUD_getVideoPlaybackExtRequest(), response), 0);

    const std::string log = output();
    // Shows that requests were logged at all; on an empty log the searches below would pass
    // without proving anything.
    EXPECT_NE(log.find("Request mess "), std::string::npos);
    // Secrets are searched for as typed and as sent: "&" becomes "%26" in a form, so "p%26ss"
    // finds the encoded password, and the long token's "+" makes its encoded form differ too.
    for (const std::string &secret :
         {std::string(password), std::string("p%26ss"), std::string("Next-Secret-1"), reply.shortToken,
          reply.longToken, Cloud::ApiInteraction::percentEncode(reply.longToken), refreshed})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

} // namespace
