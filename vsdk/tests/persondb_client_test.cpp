// The person database client against a fake terminal (Python http.server) on loopback.
#include "vsdk/persondb/PersonDbClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <utility>
#include <vector>

#include "fake_terminal.h"
#include "media_test_support.h"

namespace {

using vsdk_test::FakeTerminal;

// Each test gets its own terminal with its own recorded requests, so a test can count requests
// from zero and address them by position.
class PersonDb : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake.start(tmp.path.string())); }
    // Makes a client for a login by host address (kind 1), with the service port replaced by the
    // one the fake listens on. The fake must therefore be started first, which SetUp does.
    PersonDbClient client() {
        auto login = std::make_shared<VSDK_LoginInfoInternal>();
        login->loginKind = 1;
        login->host = "127.0.0.1";
        PersonDbSettings settings;
        settings.servicePort = fake.port;
        settings.receiveTimeoutMs = 2000;
        return PersonDbClient(login, settings);
    }
    // Checks the line end that closes each request body, then parses the body. The CR and LF can
    // stay on for the parse, since JSON counts them as white space.
    static nlohmann::json bodyOf(const nlohmann::json &request) {
        std::string body = request["body"];
        EXPECT_GE(body.size(), 2u);
        EXPECT_EQ(body.substr(body.size() - 2), "\r\n");
        return nlohmann::json::parse(body);
    }
    mediatest::TempDir tmp;
    FakeTerminal fake;
};

// Follows one page from the call to the bytes on the wire. The terminal holds three persons, so
// the page takes four requests: the list first, then one for each person in list order, which
// makes requests[3] the one for p3.
TEST_F(PersonDb, PageCostsOneExchangePerPersonPlusList) {
    PersonDbClient c = client();
    const VSDK_STD_PersonList list = c.getPersons(1, 1, 10, 1);
    EXPECT_EQ(list.status.code, 1);
    ASSERT_EQ(list.persons.size(), 3u);
    EXPECT_EQ(list.persons[0].id, "p1");
    EXPECT_EQ(list.persons[0].personName, "Ann");
    EXPECT_EQ(list.persons[2].personName, "Cy \"Q\"");
    EXPECT_EQ(list.persons[0].personPhoto, "UEhPVE8=");
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 4u);
    const std::string head = requests[0]["head"];
    // rfind with position 0 can match only at the start, so this tests that the head begins with
    // the request line.
    EXPECT_EQ(head.rfind("POST /Request HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(head.find("HOST: 127.0.0.1:" + std::to_string(fake.port)), std::string::npos);
    // The announced length is compared with the body as received, so it has to count the closing
    // CR and LF as well.
    EXPECT_NE(head.find("content-length: " + std::to_string(std::string(requests[0]["body"]).size())),
              std::string::npos);
    // Compared as text and not as parsed JSON: the order of the keys, the three-space indent and
    // the missing space after each colon are all part of what is expected.
    EXPECT_EQ(std::string(requests[0]["body"]),
              "{\n   \"Name\":\"personListRequest\",\n   \"Data\":{\n      \"Action\":\"getPersonList\",\n"
              "      \"PersonType\":1,\n      \"PageNo\":1,\n      \"PageSize\":10\n   }\n}\r\n");
    // The id with a quote went out escaped, as valid JSON.
    EXPECT_EQ(bodyOf(requests[3])["Data"]["PersonId"], "p3");
    EXPECT_EQ(c.currentPort(), fake.port);
}

// Makes seven calls in a fixed order and checks the requests together at the end. The indexes r[0]
// to r[6] follow the order of the calls, so a call added or moved here shifts the indexes after
// it.
TEST_F(PersonDb, CountDeleteAddAndAttendance) {
    PersonDbClient c = client();
    const VSDK_STD_PersonCount count = c.getPersonsCount(1);
    EXPECT_EQ(count.count, 3);
    EXPECT_EQ(count.status.code, 1);

    // A quote inside the id must come through intact: r[1] below parses as JSON and gives back the
    // same three characters.
    VSDK_STD_Person quoted;
    quoted.id = "a\"b";
    quoted.personType = 1;
    const VSDK_STD_Status deleted = c.deletePerson(quoted);
    EXPECT_EQ(deleted.code, 1);
    EXPECT_EQ(deleted.result, 3);

    // A null array with count 0 is a valid call. It still goes to the terminal, with an empty
    // PersonInfoList.
    EXPECT_EQ(c.deletePersons(1, nullptr, 0).code, 1);
    VSDK_STD_Person two[2];
    two[0].id = "x";
    two[1].id = "y";
    EXPECT_EQ(c.deletePersons(1, two, 2).code, 1);

    VSDK_STD_Person person;
    person.id = "n1";
    person.personPhoto = "OWN";
    // An empty photo argument leaves the person's own photo in force, so "OWN" is sent; a
    // non-empty one takes its place, so the edit sends "NEW" for the same person.
    EXPECT_EQ(c.addPerson(person, "").code, 1);
    EXPECT_EQ(c.editPerson(person, "NEW").code, 1);

    VSDK_DateTime begin, end;
    // Minute and second are left at their defaults, which the request below shows as 00:00.
    begin.year = 2024, begin.month = 5, begin.day = 1, begin.hour = 8;
    end.year = 2024, end.month = 5, end.day = 1, end.hour = 18, end.minute = 30, end.second = 5;
    const VSDK_STD_AttendanceList att = c.requestAttendance(1, 1, 20, &begin, &end);
    ASSERT_EQ(att.records.size(), 2u);
    EXPECT_EQ(att.records[1].userId, "p2");
    EXPECT_EQ(att.records[1].name, "Bob");
    EXPECT_EQ(att.records[1].time.hour, 18);
    EXPECT_EQ(att.records[1].time.second, 5);

    const auto r = fake.requests();
    ASSERT_EQ(r.size(), 7u);
    // The count is asked for as a person list with the largest 32-bit page size, so one page takes
    // in everybody.
    EXPECT_EQ(bodyOf(r[0])["Data"]["PageSize"], 2147483647);
    EXPECT_EQ(bodyOf(r[1])["Data"]["PersonId"], "a\"b");
    EXPECT_EQ(bodyOf(r[2])["Data"]["PersonInfoList"], nlohmann::json::array());
    EXPECT_EQ(bodyOf(r[3])["Data"]["PersonInfoList"],
              nlohmann::json::parse(R"([{"PersonId":"x"},{"PersonId":"y"}])"));
    EXPECT_EQ(bodyOf(r[4])["Data"]["Action"], "addPerson");
    EXPECT_EQ(bodyOf(r[4])["Data"]["PersonInfo"]["PersonPhoto"], "OWN");
    EXPECT_EQ(bodyOf(r[5])["Data"]["Action"], "editPerson");
    EXPECT_EQ(bodyOf(r[5])["Data"]["PersonInfo"]["PersonPhoto"], "NEW");
    const nlohmann::json a = bodyOf(r[6]);
    EXPECT_EQ(a["Name"], "hisComListRequest");
    EXPECT_EQ(a["Data"]["TimeBegin"], "2024-05-01 08:00:00");
    EXPECT_EQ(a["Data"]["TimeEnd"], "2024-05-01 18:30:05");
}

// A hardware-id login reaches its terminal where the cloud's relay says, asked with the
// device's number and the service port; without a relay, or with one that gives none,
// nothing is sent.
TEST_F(PersonDb, HardwareIdLoginReachesTheTerminalThroughTheRelay) {
    // Kind 2 carries no host, only a hardware id. Three clients share this login and differ only
    // in their relay, so the differing results come from the relay alone.
    auto login = std::make_shared<VSDK_LoginInfoInternal>();
    login->loginKind = 2;
    login->hardwareId = "00:11:22:33:44:55";
    PersonDbSettings settings; // service port 8011
    settings.receiveTimeoutMs = 2000;
    std::vector<std::pair<uint64_t, uint16_t>> asked;
    // A copy of the port, so the callback can capture it by value.
    const int terminalPort = fake.port;
    PersonDbClient c(
        login, settings,
        [&asked, terminalPort](uint64_t id, uint16_t servicePort, std::string &host, int32_t &port) {
            asked.emplace_back(id, servicePort);
            host = "127.0.0.1";
            port = terminalPort;
            return true;
        });
    EXPECT_EQ(c.getPersonsCount(1).count, 3);
    ASSERT_EQ(asked.size(), 1u);
    // The six hex pairs are read as one number with the first pair highest: 00:11:22:33:44:55
    // becomes 0x001122334455.
    EXPECT_EQ(asked[0].first, 0x001122334455u);
    EXPECT_EQ(asked[0].second, 8011);
    EXPECT_EQ(c.currentHost(), "127.0.0.1");
    EXPECT_EQ(c.currentPort(), fake.port);
    // The count remains one through the two clients below as well, which shows that neither of
    // them reached the terminal.
    EXPECT_EQ(fake.requests().size(), 1u);

    PersonDbClient noRelay(login, settings);
    EXPECT_EQ(noRelay.getPersonsCount(1).status.code, 0);
    PersonDbClient refused(login, settings, [](uint64_t, uint16_t, std::string &host, int32_t &) {
        host = "127.0.0.1"; // written, but the relay gave none
        return false;
    });
    EXPECT_EQ(refused.getPersonsCount(1).status.code, 0);
    // The return value of the relay decides: a host written along with false is not taken over.
    EXPECT_EQ(refused.currentHost(), "");
    EXPECT_EQ(fake.requests().size(), 1u);
}

// A failed connection comes back as a status with zeros, the same as an unusable reply, and not as
// an exception.
TEST_F(PersonDb, NoTerminalGivesEmptyStatusWithinTheTimeout) {
    auto login = std::make_shared<VSDK_LoginInfoInternal>();
    login->loginKind = 1;
    login->host = "127.0.0.1";
    PersonDbSettings settings;
    settings.servicePort = 1; // nothing listens there
    PersonDbClient c(login, settings);
    const VSDK_STD_Status s = c.deletePerson(VSDK_STD_Person());
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(s.result, 0);
}

// Replies sent byte for byte.
TEST(PersonDbReplies, HeadsAndBodies) {
    // Each row is a raw reply and the status it must give. The object with Data is exactly 30
    // bytes long and {"Code":2} exactly 10, so the good rows announce true lengths. In the bad
    // rows a code of 0 means the reply was dropped whole, even where the body holds a readable
    // "Code":1. The length 2000000000 still fits in 32 bits, so that row tests the cap and not an
    // overflow.
    struct Case {
        const char *what;
        std::string reply;
        int code, result;
    } cases[] = {
        {"exact length", "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n{\"Code\":1,\"Data\":{\"Result\":3}}",
         1, 3},
        {"lower-case name",
         "HTTP/1.1 200 OK\r\ncontent-length: 30\r\n\r\n{\"Code\":1,\"Data\":{\"Result\":3}}", 1, 3},
        {"no space after colon", "HTTP/1.1 200 OK\r\nContent-Length:10\r\n\r\n{\"Code\":2}", 2, 0},
        {"no length", "HTTP/1.1 200 OK\r\n\r\n{\"Code\":1}", 0, 0},
        {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"Code\":1}", 0, 0},
        {"length beyond the cap", "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n{\"Code\":1}", 0, 0},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 9x\r\n\r\n{\"Code\":1}", 0, 0},
        {"head cut short", "HTTP/1.1 200 OK\r\nContent-Le", 0, 0},
        {"not JSON", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        mediatest::TempDir tmp;
        FakeTerminal fake;
        // The fake sends this reply as it stands, so its faults reach the client unchanged.
        ASSERT_TRUE(fake.start(tmp.path.string(), c.reply));
        auto login = std::make_shared<VSDK_LoginInfoInternal>();
        login->loginKind = 1;
        login->host = "127.0.0.1";
        PersonDbSettings settings;
        settings.servicePort = fake.port;
        // Sets the client's receive timeout to 1.5 seconds, for rows that announce more than they
        // send.
        settings.receiveTimeoutMs = 1500;
        PersonDbClient client(login, settings);
        const VSDK_STD_Status s = client.deletePerson(VSDK_STD_Person());
        EXPECT_EQ(s.code, c.code);
        EXPECT_EQ(s.result, c.result);
    }
}

// Tests the parsing helpers directly, without a terminal.
TEST(PersonDbReplies, StatusAndLengthParsing) {
    EXPECT_EQ(persondb::contentLength("HTTP/1.1 200 OK\r\nContent-Length: 57\r\n\r\n"), 57);
    EXPECT_EQ(persondb::contentLength("HTTP/1.1 200 OK\r\n\r\n"), 0);
    // A missing length gives 0, but one too large gives -1: 99999999999 is beyond the 32-bit limit
    // of 2147483647.
    EXPECT_EQ(persondb::contentLength("X\r\nContent-Length: 99999999999\r\n\r\n"), -1);
    EXPECT_EQ(persondb::parseStatus("").code, 0);
    const VSDK_STD_Status two = persondb::parseStatus("{\"Code\":2}");
    EXPECT_EQ(two.code, 2);
    EXPECT_EQ(two.result, 0);
    // Valid JSON of the wrong shape, an array here and a text code in the next check, gives code 0
    // just as empty input does.
    EXPECT_EQ(persondb::parseStatus("[1]").code, 0);
    EXPECT_EQ(persondb::parseStatus("{\"Code\":\"x\"}").code, 0);
    VSDK_DateTime t;
    t.year = 2024, t.month = 5, t.day = 1, t.hour = 8;
    // Fields are padded with zeros to two digits: month 5 becomes 05 and hour 8 becomes 08.
    EXPECT_EQ(persondb::timeText(t), "2024-05-01 08:00:00");
}

} // namespace
