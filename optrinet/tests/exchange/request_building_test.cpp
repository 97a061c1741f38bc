// The request envelope: the example texts byte for byte, the session id forms,
// "opt" and "Ret", member order, the count forms, and concurrent builders.
#include "exchange/exchange_al.h"
#include "exchange/message_records.h"
#include "json_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Whole texts are compared, so blanks, member order and the closing line break all count. A change
// of the JSON writer or its settings shows up here first.
TEST(RequestBuilding, TheExampleTextsComeOutByteForByte) {
    std::string out;
    // The fourth and the last value do not appear in the text, which holds only the date and the
    // time down to the second.
    const SDK_SYSTEM_TIME time{2024, 5, 6, 0, 7, 8, 9, 0};
    // The envelope writes the id in lower case without padding, 31 as "0x1f", and the last
    // argument, 0, leaves "opt" out.
    TExchangeAL<SDK_SYSTEM_TIME>::buildRequest(31, &time, "OPTimeSetting", &out, 0);
    EXPECT_EQ(out,
              "{ \"Name\" : \"OPTimeSetting\", \"OPTimeSetting\" : \"2024-05-06 07:08:09\", \"SessionID\" : "
              "\"0x1f\" }\n");

    // Channel titles are written one text per element, as the title record does.
    const std::string titles[] = {"CAM01", "CAM02"};
    TExchangeAL<std::string>::buildRequestWithRet(31, 100, titles, "ChannelTitle", &out, 2, 0);
    EXPECT_EQ(out,
              "{ \"ChannelTitle\" : [ \"CAM01\", \"CAM02\" ], \"Name\" : \"ChannelTitle\", \"Ret\" : 100, "
              "\"SessionID\" : \"0x1f\" }\n");
    // A count of 0 still writes the member, as null and not as an empty array.
    TExchangeAL<std::string>::buildRequestWithRet(31, 100, titles, "ChannelTitle", &out, 0, 0);
    EXPECT_EQ(out, "{ \"ChannelTitle\" : null, \"Name\" : \"ChannelTitle\", \"Ret\" : 100, \"SessionID\" : "
                   "\"0x1f\" }\n");

    // Written as a record, the id has eight upper-case digits, "0x0000001F", unlike the envelope's
    // short form for the same 31.
    const RequestHeader keepAlive{31, "KeepAlive"};
    TExchangeAL<RequestHeader>::toJson(&keepAlive, &out);
    EXPECT_EQ(out, "{ \"Name\" : \"KeepAlive\", \"SessionID\" : \"0x0000001F\" }\n");
}

TEST(RequestBuilding, EnvelopeMembers) {
    struct Case {
        uint32_t sessionId;
        int32_t opt;
        const char *name;
        const char *want;
    };
    // Members are sorted by the byte values of their names, where capitals come before small
    // letters. That puts "AVEnc" before "Name" and "fVideo" after "SessionID" but before "opt". An
    // opt of 0 is left out, while -1 is written.
    const Case cases[] = {
        {0, 0, "OPSNAP",
         "{ \"Name\" : \"OPSNAP\", \"OPSNAP\" : { \"Channel\" : 2 }, \"SessionID\" : \"0x0\" }\n"},
        {26, 0, "OPSNAP",
         "{ \"Name\" : \"OPSNAP\", \"OPSNAP\" : { \"Channel\" : 2 }, \"SessionID\" : \"0x1a\" }\n"},
        {4294967295u, -1, "OPSNAP",
         "{ \"Name\" : \"OPSNAP\", \"OPSNAP\" : { \"Channel\" : 2 }, \"SessionID\" : \"0xffffffff\", \"opt\" "
         ": -1 }\n"},
        // Before "Name", between "SessionID" and "opt", and a channel suffix as it stands.
        {31, 4, "AVEnc.Encode.[3]",
         "{ \"AVEnc.Encode.[3]\" : { \"Channel\" : 2 }, \"Name\" : \"AVEnc.Encode.[3]\", \"SessionID\" : "
         "\"0x1f\", "
         "\"opt\" : 4 }\n"},
        {31, 4, "fVideo.GUISet",
         "{ \"Name\" : \"fVideo.GUISet\", \"SessionID\" : \"0x1f\", \"fVideo.GUISet\" : { \"Channel\" : 2 }, "
         "\"opt\" : 4 }\n"},
    };
    const NetSnap snap{2};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "text from an earlier request that must go";
        TExchangeAL<NetSnap>::buildRequest(c.sessionId, &snap, c.name, &out, c.opt);
        EXPECT_EQ(out, c.want);
    }
    std::string out;
    // A count of 1 gives an array with one element, where buildRequest writes the bare object. A
    // "Ret" of 0 is written, unlike an opt of 0.
    TExchangeAL<NetSnap>::buildRequestWithRet(26, 0, &snap, "OPSNAP", &out, 1, 0);
    EXPECT_EQ(out, "{ \"Name\" : \"OPSNAP\", \"OPSNAP\" : [ { \"Channel\" : 2 } ], \"Ret\" : 0, "
                   "\"SessionID\" : \"0x1a\" }\n");
}

// Kept as devices know them: the plate subscription goes under the name of
// operation 46, which the operation table lacks, and misspelt names stand.
TEST(RequestBuilding, NamesAsTheProtocolHasThem) {
    std::string out;
    const CarLicensePalateControl plate{0};
    // The name returned for 46 is the text "NULL", which serves both as the member's name and as
    // the value of "Name".
    TExchangeAL<CarLicensePalateControl>::buildRequest(7, &plate, getOperationName(46), &out, 0);
    EXPECT_EQ(out,
              "{ \"NULL\" : { \"Action\" : \"Start\" }, \"Name\" : \"NULL\", \"SessionID\" : \"0x7\" }\n");
    // Action 13 selects the misspelt text looked for below; correcting the spelling in the name
    // table would change what is sent.
    const MonitorControl monitor{13, 0, 0, 0, 0};
    TExchangeAL<MonitorControl>::toJson(&monitor, &out);
    EXPECT_NE(out.find("\"Action\" : \"DownooadRequest\""), std::string::npos);
    SearchByTime search{};
    TExchangeAL<SearchByTime>::buildRequest(7, &search, "OPNetSerach", &out, 0);
    EXPECT_NE(out.find("\"Name\" : \"OPNetSerach\""), std::string::npos);
}

TEST(RequestBuilding, RecordsWrittenAlone) {
    std::string out;
    // Without a count one record is written as an object. With a count of 2 the pointer is read as
    // an array, and a count of 0 or below gives null.
    const NetSnap snaps[] = {{1}, {2}};
    TExchangeAL<NetSnap>::toJson(snaps, &out, 2);
    EXPECT_EQ(out, "[ { \"Channel\" : 1 }, { \"Channel\" : 2 } ]\n");
    TExchangeAL<NetSnap>::toJson(snaps, &out, 0);
    EXPECT_EQ(out, "null\n");
    TExchangeAL<NetSnap>::toJson(snaps, &out, -1);
    EXPECT_EQ(out, "null\n");

    // The account to delete travels under "Name", and the id 26 takes the padded form, 0x0000001A.
    const DeleteAccountRequest remove{26, "guest"};
    TExchangeAL<DeleteAccountRequest>::toJson(&remove, &out);
    EXPECT_EQ(out, "{ \"Name\" : \"guest\", \"SessionID\" : \"0x0000001A\" }\n");

    // The numbers are written as names: login type 2 as "DEVIP-Web" and encrypt type 1 as "MD5".
    // The order in which the fields are set does not matter.
    LoginRequest login;
    login.UserName = "admin";
    login.PassWord = "tlJwpbo6";
    login.LoginType = 2;
    login.EncryptType = 1;
    TExchangeAL<LoginRequest>::toJson(&login, &out);
    EXPECT_EQ(out, "{ \"EncryptType\" : \"MD5\", \"LoginType\" : \"DEVIP-Web\", \"PassWord\" : \"tlJwpbo6\", "
                   "\"UserName\" : \"admin\" }\n");
}

TEST(RequestBuilding, ThreadsBuildIndependentTexts) {
    std::vector<std::thread> threads;
    // Each thread adds only to its own slot and the vector never grows while they run, so the
    // counters need no lock.
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The loop variable is captured by value; by reference a thread could see the number of a
        // later one.
        threads.emplace_back([t, &bad] {
            MonitorControl monitor{0, t, 1, 0, 0};
            // The ids run from 1 to 4, where decimal and hex digits agree, so to_string is enough
            // for the expected text.
            const std::string want =
                "{ \"Name\" : \"OPMonitor\", \"OPMonitor\" : { \"Action\" : \"Start\", "
                "\"Parameter\" : { \"Channel\" : " +
                std::to_string(t) +
                ", \"CombinMode\" : \"NONE\", \"StreamType\" : \"Extra1\", \"TransMode\" : "
                "\"TCP\" } }, \"SessionID\" : \"0x" +
                std::to_string(t + 1) + "\" }\n";
            std::string out;
            for (int i = 0; i < 500; ++i) {
                TExchangeAL<MonitorControl>::buildRequest(uint32_t(t + 1), &monitor, "OPMonitor", &out, 0);
                bad[t] += out != want;
                // Fresh zeros in every round keep a result of the round before from passing for a
                // new one. The request has no "Ret", so ret is not compared.
                uint32_t sid = 0;
                int32_t ret = 0;
                MonitorControl back{};
                TExchangeAL<MonitorControl>::parseReply(out, "OPMonitor", &sid, &ret, &back);
                bad[t] += back.Channel != t || sid != uint32_t(t + 1);
            }
        });
    }
    // The counters may be read only after every join, and the joins also keep bad alive for as
    // long as a thread refers to it.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(bad, std::vector<int>(4, 0));
}

} // namespace
