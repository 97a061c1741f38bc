// The DDNS query through its export against tests/fake/ddns_server.py.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "OptrinetAPI.h"
#include "core/sdk/ddns.h"
#include "core/util/settings.h"
#include "py_peer.h"

namespace {

using namespace optrinettest;

// With `alias` false the optional element is left out altogether, and with `closed` false the
// device lacks its end tag, so its text runs on into whatever follows it in the message. The other
// values are fixed, and the first test reads them back field by field.
std::string DeviceXml(const std::string &id, bool alias, bool closed = true) {
    std::string x = "<Device><DeviceID>" + id + "</DeviceID>";
    if (alias)
        x += "<Alias>gate</Alias>";
    x += "<DeviceIP>203.0.113.7</DeviceIP><LanIP>192.168.1.9</LanIP><WebPort>80</WebPort>"
         "<MediaPort>34567</MediaPort><MobilePort>34599</MobilePort><UPNPWebPort>8080</UPNPWebPort>"
         "<UPNPMediaPort>8081</UPNPMediaPort><UPNPMobilePort>8082</UPNPMobilePort><ChannelNum>16</ChannelNum>"
         "<Status>1</Status><UserName>viewer</UserName><Password>pw</Password>";
    return x + (closed ? "</Device>\r\n" : "\r\n");
}

// An empty list still gives a complete message with no device in it, which the account test uses
// to expect a count of 0.
std::string ReplyXml(const std::vector<std::string> &devices) {
    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<DeviceMessage>\r\n";
    for (const std::string &d : devices)
        x += d;
    return x + "</DeviceMessage>";
}

class DDNSTest : public ::testing::Test {
protected:
    void SetUp() override {
        OptrinetSettings().Reset();
        ASSERT_TRUE(server.ok());
        std::memset(&query, 0, sizeof query);
        std::strcpy(query.server, "127.0.0.1");
        query.port = server.port();
        std::memset(devices, 0, sizeof devices);
        // The marker tells a field the parse left alone from one it wrote; the rest of each record
        // starts as zeros, so an unwritten DeviceID reads as "".
        for (auto &d : devices)
            std::strcpy(d.Alias, "keep");
    }
    void TearDown() override { OptrinetSettings().Reset(); }
    // `count` goes in as the index of the next record and comes back as the new total, so a test
    // that wants to start over has to set it to 0 itself.
    int32_t Query(int32_t length = 4) { return Optrinet_GetDDNSInfo(&query, devices, length, &count); }

    PyPeer server{{}, "ddns_server.py"};
    OptrinetDDNSQuery query;
    OptrinetDDNSDevice devices[4];
    int32_t count = 0;
};

TEST_F(DDNSTest, QueryByIdentifierFillsTheRecordsItsReplyHolds) {
    std::strcpy(query.name, "DEV0001");
    const std::string longId(70, 'i');
    server.Ok("reply 1 " + Hex(ReplyXml({DeviceXml(longId, false), DeviceXml("DEV0001", true)})) + " split");
    ASSERT_EQ(Query(), 1);
    // The declaration's quotes are expected as the byte pairs A1 B0 and A1 B1, not as ASCII
    // quotes. The literal is split before "1.0" because a hex escape takes every hex digit after
    // it, and "\xB01" would be a different escape.
    const std::string xml = std::string("<?xml version=\xA1\xB0") +
                            "1.0\xA1\xB1 encoding=\xA1\xB0utf-8\xA1\xB1?>\r\n" +
                            "<DeviceMessage>\r\n<DeviceID>DEV0001</DeviceID>\r\n</DeviceMessage>\r\n";
    EXPECT_EQ(server.Ok("last"),
              (std::vector<std::string>{"201", "1042", std::to_string(xml.size()), "0", Hex(xml)}));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::string(devices[0].DeviceID), std::string(63, 'i')) << "cut to its field";
    EXPECT_STREQ(devices[0].Alias, "keep") << "an absent optional element leaves the field";
    EXPECT_STREQ(devices[1].Alias, "gate");
    EXPECT_STREQ(devices[1].DeviceIP, "203.0.113.7");
    EXPECT_STREQ(devices[1].LanIP, "192.168.1.9");
    EXPECT_EQ(devices[1].WebPort, 80);
    EXPECT_EQ(devices[1].MediaPort, 34567);
    EXPECT_EQ(devices[1].MobilePort, 34599);
    EXPECT_EQ(devices[1].UPNPWebPort, 8080);
    EXPECT_EQ(devices[1].UPNPMediaPort, 8081);
    EXPECT_EQ(devices[1].UPNPMobilePort, 8082);
    EXPECT_EQ(devices[1].ChannelNum, 16);
    EXPECT_EQ(devices[1].Status, 1);
    EXPECT_STREQ(devices[1].UserName, "viewer");
    EXPECT_STREQ(devices[1].Password, "pw");
    EXPECT_STREQ(devices[2].DeviceID, "");

    // The count is where the next record goes: a second call appends.
    ASSERT_EQ(Query(), 1);
    // The server gives the same two devices again. Starting at index 2 they fill records 2 and 3,
    // which also reaches the array's length of 4.
    EXPECT_EQ(count, 4);
    EXPECT_STREQ(devices[3].DeviceID, "DEV0001");
}

TEST_F(DDNSTest, QueryByAccountEscapesTheTextsAndReadsTheNameWithinItsField) {
    query.mode = 1;
    // The eight characters "ops<&>\"'" and eight letters A make exactly 16, so the reader has to
    // stop at the field's end and not at a zero byte.
    std::memcpy(query.name, "ops<&>\"'AAAAAAAA", 16); // no terminator within its 16 bytes
    // Sent unescaped, this text would close its own element early.
    std::strcpy(query.password, "p</Password>");
    server.Ok("reply 1 " + Hex(ReplyXml({})));
    ASSERT_EQ(Query(), 1);
    EXPECT_EQ(count, 0);
    const std::vector<std::string> last = server.Ok("last");
    ASSERT_EQ(last.size(), 5u);
    EXPECT_EQ(last[1], "1044");
    const std::string xml = Unhex(last[4]);
    EXPECT_NE(xml.find("<UserName>ops&lt;&amp;&gt;&quot;&apos;AAAAAAAA</UserName>\n"
                       "<Password>p&lt;/Password&gt;</Password>\r\n"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("<DeviceID>"), std::string::npos);
}

TEST_F(DDNSTest, CountsAndBrokenDevicesBoundWhatIsWritten) {
    server.Ok("reply 1 " + Hex(ReplyXml({DeviceXml("A", true), DeviceXml("B", true), DeviceXml("C", true)})));
    // The length is the array's capacity as told to the export: three devices are offered and one
    // is taken, and the call still succeeds.
    ASSERT_EQ(Query(1), 1);
    EXPECT_EQ(count, 1) << "the array is full after one";
    EXPECT_STREQ(devices[1].DeviceID, "");

    count = -1;
    ASSERT_EQ(Query(), 1);
    EXPECT_EQ(count, -1) << "a count below 0 writes nothing";
    EXPECT_STREQ(devices[0].DeviceID, "A");

    // A device without its closing tag ends the parse; the records before it stay.
    count = 0;
    // Clearing the records lets the empty DeviceID further down show that nothing was written
    // behind the first one.
    std::memset(devices, 0, sizeof devices);
    server.Ok("reply 1 " +
              Hex(ReplyXml({DeviceXml("A", true), DeviceXml("B", true, false), DeviceXml("C", true)})));
    ASSERT_EQ(Query(), 1);
    EXPECT_EQ(count, 1);
    std::memset(devices, 0, sizeof devices);
    count = 0;
    // This device is closed properly but has no LanIP, ports or status. The parse stops there and
    // does not skip to C, so only A is counted.
    const std::string noPorts = "<Device><DeviceID>X</DeviceID><DeviceIP>1.2.3.4</DeviceIP></Device>";
    server.Ok("reply 1 " + Hex(ReplyXml({DeviceXml("A", true), noPorts, DeviceXml("C", true)})));
    ASSERT_EQ(Query(), 1);
    EXPECT_EQ(count, 1) << "a device lacking its elements ends the parse";
    EXPECT_STREQ(devices[1].DeviceID, "");
}

// Binding to port 0 lets the system pick a free port, and getsockname reads back which one it was.
// The result is 0 when either call fails.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    ::close(fd); // bound, never listening: a connect is refused
    return port;
}

TEST_F(DDNSTest, FailuresGiveTheirCodesAndLeaveTheCount) {
    // The shorter wait keeps the silent case quick; TearDown resets the settings.
    OptrinetSettings().ddnsReplyWaitMs = 300;
    struct Case {
        const char *command;
        int32_t code;
    } cases[] = {
        {"reply 0 -", -11604},
        {"silent", -11605},
        {"close", -11607},
    };
    for (const Case &c : cases) {
        server.Ok(c.command);
        count = 0;
        EXPECT_EQ(Query(), c.code) << c.command;
        EXPECT_EQ(count, 0) << c.command;
    }
    // This comes after the server's own cases because the query no longer points at the server
    // from here on.
    query.port = uint16_t(ClosedPort());
    EXPECT_EQ(Query(), -11601);
    EXPECT_EQ(Optrinet_GetDDNSInfo(nullptr, devices, 4, &count), -10002);
}

} // namespace
