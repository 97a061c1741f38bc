// The cloud client's HTTP transport: reply codes, request form, logging, failures
// and downloads, against the fake cloud.
#include "Cloud/ApiInteraction.h"
#include "Cloud/CloudJson.h"
#include "cloud_test_support.h"
#include "vsdk/util/vsdk_utils.h"

#include <QDir>

#include <cpprest/http_client.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

using Cloud::ApiInteraction;
using Cloud::ApiRequest;
using nlohmann::json;

namespace {

// The object itself is the first level, so depth - 1 arrays go inside it: nested(1024) holds 1023
// of them. The depth must be at least 1, as a negative count would turn into a huge size.
std::string nested(int depth) {
    return "{\"error_code\":0,\"a\":" + std::string(static_cast<size_t>(depth - 1), '[') +
           std::string(static_cast<size_t>(depth - 1), ']') + "}";
}

TEST(CloudReplyCode, CodeOfReplyBodies) {
    // 8 stands for every body without a readable, known code, and an unknown number such as 1234
    // falls back to it too. A code may be a number or a string of digits; a fraction is cut off,
    // so 2000.9 reads as 2000.
    const struct {
        std::string body;
        int32_t code;
    } cases[] = {
        {"HTTP junk {\"error_code\":0} trailer", 0},
        {"{\"error_code\":\"4001\"}", 4001},
        {"{\"error_code\":4101}", 4101},
        {"{\"error_code\":4102,\"x\":1}", 4102},
        {"{\"error_code\":1234}", 8},
        {"{\"error_code\":6111}", 8}, // made by the VSDK layer, never by a reply
        {"{\"other\":0}", 8},
        {"", 8},
        {"<html><body>Bad gateway</body></html>", 8},
        {"} before {\"error_code\":0", 8}, // no closing brace after the first '{'
        {"{\"error_code\":false}", 0},
        {"{\"error_code\":true}", 8}, // 1 is not a cloud code
        {"{\"error_code\":2000.9}", 2000},
        {"{\"error_code\":\"-8\"}", 8},
        {"{\"error_code\":\"20 00\"}", 8},
        {"{\"error_code\":null}", 8},
        {"{\"error_code\":[0]}", 8},
        {"[{\"error_code\":205}]", 205}, // the braced part is the object
        {"{\"error_code\":0", 8},
        {nested(1024), 0},
        {nested(1025), 8},
    };
    // The message shows 60 characters at most, since the nested bodies run to more than 2000.
    for (const auto &c : cases)
        EXPECT_EQ(ApiInteraction::getErrorCode(c.body), c.code) << c.body.substr(0, 60);
    // The same rules for JSON that is already parsed: an array has no such key and gives 8 instead
    // of an exception.
    EXPECT_EQ(ApiInteraction::readErrorCode(json::array()), 8);
    EXPECT_EQ(ApiInteraction::readErrorCode(json{{"error_code", 3003}}), 3003);
}

TEST(CloudReplyCode, ExtractJsonCutsTheBracedPart) {
    // The cut goes by position alone, from the first '{' to the last '}', without checking that
    // the braces match. With no '}' at all the result is empty.
    const struct {
        const char *body, *json;
    } cases[] = {
        {"abc{\"a\":{\"b\":1}}xyz", "{\"a\":{\"b\":1}}"},
        {"{}", "{}"},
        {"no braces", ""},
        {"", ""},
        {"only {", ""},
        {"x}y{z", "{z"}, // the last '}' before the first '{': to the end
    };
    for (const auto &c : cases)
        EXPECT_EQ(ApiInteraction::extractJson(c.body), c.json) << c.body;
}

TEST(CloudTransportNames, PlainPathsJoinsAndFormValues) {
    // A path is glued to the cloud's address, so it must not be able to change the host or the
    // request: a scheme, a double slash, a backslash and an '@' are refused, and a line break
    // would begin a new header. Colons in a time of day and a query are allowed.
    const struct {
        const char *path;
        bool plain;
    } paths[] = {
        {"/files/archive_7.mp4", true},
        {"files/2021-03-04T05:06:07.mp4", true},
        {"/a/b.mp4?x=1&y=2", true},
        {"", false},
        {"//evil.example/x.mp4", false},
        {"/files//x", false},
        {"https://evil.example/x", false},
        {"http:evil.example", false},
        {"/javascript:x", false},
        {"@evil.example/x", false},
        {"/files/a@b", false},
        {"\\\\evil\\x", false},
        {"/files/x\r\nHost: evil", false},
    };
    for (const auto &c : paths)
        EXPECT_EQ(ApiInteraction::isPlainPath(c.path), c.plain) << c.path;

    // All four pairings of a slash at the end of the base and at the start of the path give
    // exactly one slash between them, and the query is left alone.
    EXPECT_EQ(ApiInteraction::joinUrl("https://h", "/p"), "https://h/p");
    EXPECT_EQ(ApiInteraction::joinUrl("https://h", "p"), "https://h/p");
    EXPECT_EQ(ApiInteraction::joinUrl("https://h/", "/p"), "https://h/p");
    EXPECT_EQ(ApiInteraction::joinUrl("https://h/", "p?q=1"), "https://h/p?q=1");

    EXPECT_EQ(ApiInteraction::percentEncode("aZ09-._~"), "aZ09-._~");
    // Encoding goes byte by byte, so the two UTF-8 bytes of the umlaut become two escapes. The '%'
    // is encoded as well: "%41" is plain text here and becomes "%2541", which decodes to "%41"
    // again and not to "A". A bare '+' would be read as a space in a form.
    EXPECT_EQ(ApiInteraction::percentEncode("p&ss=w+rd%41 \xc3\xb6/"), "p%26ss%3Dw%2Brd%2541%20%C3%B6%2F");
}

TEST(CloudTransportNames, DeepNestingIsRefusedBeforeParsing) {
    // The limit is inclusive: 1024 levels pass and 1025 do not.
    EXPECT_TRUE(Cloud::nestingWithin(std::string(1024, '[') + std::string(1024, ']')));
    EXPECT_FALSE(Cloud::nestingWithin(std::string(1025, '[') + std::string(1025, ']')));
    // Brackets inside strings do not count.
    EXPECT_TRUE(Cloud::nestingWithin("[\"" + std::string(2000, '[') + "\\\"\"]"));
    // Parsing reports the excess depth as the client's own ReadError.
    EXPECT_THROW(Cloud::parseJson(std::string(100000, '[')), Cloud::ReadError);
}

// Helpers shared by the transport tests. Each send() uses a new ApiInteraction, so a changed
// setting or certificate file is not hidden behind an older client object.
class CloudTransport : public FakeCloudTest {
protected:
    std::string send(const std::string &path, const std::string &token, const std::string &body, bool post,
                     int32_t &code) {
        ApiInteraction api;
        ApiRequest request;
        request.path = path;
        request.token = token;
        request.body = body;
        // -1 is no expected result, so a call that leaves the code untouched cannot pass for a
        // success or for an 8.
        code = -1;
        return api.sendRequest(request, &code, post);
    }
    void setTimeout(int ms) {
        // Reads the current settings and changes one field, which keeps the fake server's
        // addresses.
        Cloud::TransportSettings s = Cloud::transportSettings();
        s.timeout = std::chrono::milliseconds(ms);
        Cloud::setTransportSettings(s);
    }
    QStringList folderEntries(const QString &folder) const {
        // Hidden entries are listed too, so a temporary file left behind under a dot name would be
        // noticed.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    static std::string fileText(const std::string &path) {
        // A file that cannot be opened reads as empty text, so a comparison with a pattern that is
        // not empty fails instead of throwing.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::string pattern(size_t size) {
        std::string bytes(size, '\0');
        // The period of 251 does not divide the usual block sizes: byte 251 is 0 again, but byte
        // 256 is 5. A block that is lost, repeated or swapped therefore changes the content.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i % 251);
        return bytes;
    }
    static int closedPort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port is left at 0, so the system picks a free one at bind, and getsockname then
        // tells which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // In and out: it must hold the size of the buffer before the call.
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        ::close(fd); // nothing listens there now
        return ntohs(address.sin_port);
    }
};

TEST_F(CloudTransport, RequestFormPathsAndHeaders) {
    int32_t code = 0;
    // With and without a leading '/': one '/' between base and path.
    send("/security/recoveryRequest", "", "email=user%40example.com", true, code);
    EXPECT_EQ(code, 0);
    send("security/recoveryRequest", "", "email=nobody", true, code);
    EXPECT_EQ(code, 5002);
    // Read after both requests, so the loop shows that the two spellings of the path arrive as the
    // same one.
    const auto entries = journal();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto &e : entries) {
        EXPECT_EQ(e["path"], "/security/recoveryRequest");
        EXPECT_EQ(e["method"], "POST");
        EXPECT_NE(e["headers"].value("content-type", "").find("application/x-www-form-urlencoded"),
                  std::string::npos);
        EXPECT_FALSE(e["headers"].contains("authorization"));
    }
    EXPECT_EQ(formValue(entries[0], "email"), "user@example.com");
    // The length counts the encoded form: "email=" is 6, "user" 4, "%40" 3 and the domain 11,
    // together 24.
    EXPECT_EQ(entries[0]["headers"]["content-length"], "24");

    // An empty body: no body and no Content-Type, even for a POST; the token as bearer.
    send("/access/probeDevice?device_hwid=73588229205", "T0K", "", true, code);
    const json probe = last("/access/probeDevice");
    // The raw query is compared because a parsed one would look the same if the client had encoded
    // it a second time.
    EXPECT_EQ(probe["raw_query"], "device_hwid=73588229205");
    EXPECT_EQ(probe["body"], "");
    EXPECT_FALSE(probe["headers"].contains("content-type"));
    EXPECT_EQ(probe["headers"]["authorization"], "Bearer T0K");
    EXPECT_EQ(code, 0);

    send("rest/DeviceList/getDeviceList?group_id=12", "unknown", "", false, code);
    const json list = last("/rest/DeviceList/getDeviceList");
    // The last argument of send() chooses the method: false gives a GET.
    EXPECT_EQ(list["method"], "GET");
    EXPECT_EQ(list["raw_query"], "group_id=12");
    EXPECT_EQ(code, 9000); // the fake's refusal of a token it never gave, under status 401
}

TEST_F(CloudTransport, RequestLogLeavesOutTokenAndBody) {
    int32_t code = 0;
    // The token and the password both contain "Secret", so one search of the log below covers the
    // two.
    send("/security/login", "Secret-Bearer-7", "email=a&password=Secret-Pass-9", true, code);
    const std::string log = output();
    EXPECT_NE(log.find("Request mess POST /security/login"), std::string::npos) << log;
    EXPECT_NE(log.find("#VSDK# POST /security/login"), std::string::npos) << log;
    // The other headers are logged, so the missing Authorization line further down is a choice
    // about that header and not a log without headers.
    EXPECT_NE(log.find("Content-Type"), std::string::npos) << log;
    EXPECT_NE(log.find("Received response status code: 200"), std::string::npos) << log;
    EXPECT_EQ(log.find("Secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("Authorization"), std::string::npos) << log;
    // The token did go out with the request; it is only the log that lacks it.
    EXPECT_EQ(journal().at(0)["headers"]["authorization"], "Bearer Secret-Bearer-7");
}

TEST_F(CloudTransport, RepliesAreJudgedByTheirJson) {
    // The HTTP status does not decide: JSON under 500 gives its own code, and a page under 200
    // gives 8. bodyBack says whether the caller still gets the text, which it does even when the
    // code is 8.
    const struct {
        const char *name;
        json reply;
        int32_t code;
        bool bodyBack;
    } cases[] = {
        {"HTML page",
         {{"status", 200}, {"body", "<html><h1>Welcome</h1></html>"}, {"content_type", "text/html"}},
         8,
         true},
        {"HTML under 500",
         {{"status", 500}, {"body", "<html>Internal error</html>"}, {"content_type", "text/html"}},
         8,
         true},
        {"JSON under 500", {{"status", 500}, {"body", "{\"error_code\":2000}"}}, 2000, true},
        {"text around JSON", {{"status", 200}, {"body", "ok {\"error_code\":0} ok"}}, 0, true},
        {"empty body", {{"status", 200}, {"body", ""}}, 8, false},
        {"dropped connection", {{"mode", "drop"}}, 8, false},
    };
    for (const auto &c : cases) {
        control({{"replies", {{"/security/recoveryRequest", c.reply}}}});
        int32_t code = -1;
        const std::string body = send("/security/recoveryRequest", "", "email=x", true, code);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(!body.empty(), c.bodyBack) << c.name;
    }
}

TEST_F(CloudTransport, StallsAndDeadServersEndWithinTheTimeout) {
    setTimeout(1000);
    control({{"replies", {{"/security/recoveryRequest", {{"mode", "stall"}, {"seconds", 20}}}}}});
    auto started = std::chrono::steady_clock::now();
    int32_t code = -1;
    EXPECT_EQ(send("/security/recoveryRequest", "", "email=x", true, code), "");
    EXPECT_EQ(code, 8);
    // The bound lies between the timeout of 1 second and the stall of 20, so the call can only
    // meet it if the timeout ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_NE(output().find("ApiInteraction::sendMessage error "), std::string::npos);

    // Read again and not built anew, so the short timeout set above also holds for the dead
    // server.
    Cloud::TransportSettings s = Cloud::transportSettings();
    s.apiServer = "https://127.0.0.1:" + std::to_string(closedPort());
    Cloud::setTransportSettings(s);
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(send("/security/recoveryRequest", "", "email=x", true, code), "");
    EXPECT_EQ(code, 8);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // A null error-code pointer is allowed.
    ApiInteraction api;
    ApiRequest request;
    request.path = "/x";
    // The settings still name the closed port, so an empty body is the expected answer here as
    // well.
    EXPECT_EQ(api.sendRequest(request, nullptr, false), "");
}

TEST_F(CloudTransport, CertificatesAreValidated) {
    const std::string other = dir.filePath("other-ca.pem").toStdString();
    // OpenSSL takes its default list of authorities from the file this variable names. It now
    // points at a different authority from the one in caFile.
    setenv("SSL_CERT_FILE", other.c_str(), 1);
    int32_t code = -1;
    EXPECT_EQ(send("/security/recoveryRequest", "", "email=user%40example.com", true, code), "");
    EXPECT_EQ(code, 8);
    EXPECT_EQ(count("/security/recoveryRequest"), 0u); // refused in the handshake
    // The variable holds for the whole process, so it is put back. The same request then succeeds,
    // which pins the failure above on the certificate.
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    send("/security/recoveryRequest", "", "email=user%40example.com", true, code);
    EXPECT_EQ(code, 0);
}

TEST_F(CloudTransport, WholeDownloadKeepsItsName) {
    QTemporaryDir folder;
    const std::string base = folder.path().toStdString();
    control({{"files", {{"nolen.bin", {{"mode", "nolength"}, {"size", 5000}}}}}});
    ApiInteraction api;
    const struct {
        std::string url, name;
        size_t size;
    } cases[] = {
        {cloudOrigin() + "/files/abc.mp4", "abc.mp4", 1000},
        {cloudOrigin() + "/files/abc.mp4?x=1", "abc.mp4?x=1", 1000}, // the query is part of the name
        {cloudOrigin() + "/files/nolen.bin", "nolen.bin", 5000},     // read to the connection's end
    };
    for (const auto &c : cases) {
        // The returned path has two slashes between folder and name. The file system reads them as
        // one, so the file is opened below with a single slash.
        const std::string path = api.getFile(c.url, base);
        EXPECT_EQ(path, base + "//" + c.name);
        // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of binary bytes.
        EXPECT_TRUE(fileText(base + "/" + c.name) == pattern(c.size)) << c.name << output();
    }
    // Exactly the three downloads: no temporary file stays beside them.
    EXPECT_EQ(folderEntries(folder.path()).size(), 3) << folderEntries(folder.path()).join(",").toStdString();
}

TEST_F(CloudTransport, RefusedShortOrUnnamedDownloadLeavesNothing) {
    QTemporaryDir folder;
    const std::string base = folder.path().toStdString();
    control({{"files",
              {{"gone.mp4", {{"mode", "missing"}}}, {"half.mp4", {{"mode", "short"}, {"size", 100000}}}}},
             {"replies", {{"/files/drop.mp4", {{"mode", "drop"}}}}}});
    ApiInteraction api;
    // Each of these must give an empty path and leave the folder empty, whether it fails before
    // the request, during the transfer or over its name. The last name is 252 + 4 = 256 characters
    // long, one more than the 255 bytes usual file systems allow.
    const std::string urls[] = {
        cloudOrigin() + "/files/gone.mp4", // 404 with an HTML page
        cloudOrigin() + "/files/half.mp4", // half of its Content-Length, then closed
        cloudOrigin() + "/files/drop.mp4", // closed before any reply
        cloudOrigin() + "/files/",         // no name
        cloudOrigin() + "/files/..",
        cloudOrigin() + "/files/.",
        "no-slash-at-all",
        "https://127.0.0.1:" + std::to_string(closedPort()) + "/x.mp4",
        cloudOrigin() + "/files/a b.mp4?sig=Secret-Sig", // no valid address
        // Names the server chooses that are no plain file name of the folder.
        cloudOrigin() + "/files/.bashrc",
        cloudOrigin() + "/files/.clip.mp4",
        cloudOrigin() + "/files/..%2F..%2Fx", // kept literally, but hidden all the same
        cloudOrigin() + "/files/" + std::string(252, 'n') + ".mp4",
    };
    for (const auto &url : urls)
        EXPECT_EQ(api.getFile(url, base), "") << url;
    EXPECT_EQ(output().find("Secret-Sig"), std::string::npos); // a signed address stays out of the log
    EXPECT_TRUE(folderEntries(folder.path()).isEmpty())
        << folderEntries(folder.path()).join(",").toStdString();
    // The target folder has to exist already; a download into a missing one fails.
    EXPECT_EQ(api.getFile(cloudOrigin() + "/files/ok.mp4", base + "/no-such-folder"), "");
}

// A file in the folder is never replaced: the export form takes a free name beside it
// (through a link too, whose target stays as it was), the cache form keeps the file.
TEST_F(CloudTransport, DownloadsNeverReplaceAFileAndRefuseHiddenNames) {
    QTemporaryDir folder, elsewhere;
    const std::string base = folder.path().toStdString();
    const auto put = [](const std::string &path, const std::string &text) {
        std::ofstream(path, std::ios::binary) << text;
    };
    put(base + "/clip.mp4", "mine");
    put(base + "/clip (2).mp4", "mine too");
    const std::string target = elsewhere.filePath("precious").toStdString();
    put(target, "precious");
    // Writing through this link would overwrite the file in the other folder, so the link's name
    // has to count as taken.
    ASSERT_EQ(::symlink(target.c_str(), (base + "/link.mp4").c_str()), 0);
    // Takes "full.bin" and "full (2).bin" to "full (100).bin", a hundred names in all.
    for (int n = 1; n <= 100; ++n)
        put(base + (n == 1 ? std::string("/full.bin") : "/full (" + std::to_string(n) + ").bin"), "x");
    ApiInteraction api;
    // The overload with a token and a progress callback takes a path on the cloud, not a whole
    // address; a null callback is accepted.
    const auto progressed = [&](const std::string &path) {
        return api.getFile(path, base, pplx::cancellation_token::none(), nullptr);
    };
    // "clip.mp4" and "clip (2).mp4" are taken, so the search for a free name arrives at 3.
    EXPECT_EQ(progressed("/files/clip.mp4"), base + "//clip (3).mp4");
    EXPECT_TRUE(fileText(base + "/clip (3).mp4") == pattern(1000));
    EXPECT_EQ(progressed("/files/link.mp4"), base + "//link (2).mp4");
    EXPECT_EQ(progressed("/files/full.bin"), "") << "a hundred names taken";
    EXPECT_NE(output().find("no free file name"), std::string::npos);
    // The overload without a token returns the path of the file already there, and the check below
    // finds its content still "mine".
    EXPECT_EQ(api.getFile(cloudOrigin() + "/files/clip.mp4", base), base + "//clip.mp4");
    for (const char *hidden : {"/files/.profile", "/files/.x.mp4", "/files/..."})
        EXPECT_EQ(progressed(hidden), "") << hidden;
    EXPECT_EQ(count("/files/.profile"), 0u) << "refused before any request";

    EXPECT_EQ(fileText(base + "/clip.mp4"), "mine");
    EXPECT_EQ(fileText(base + "/clip (2).mp4"), "mine too");
    EXPECT_EQ(fileText(target), "precious");
    EXPECT_EQ(fileText(base + "/full (100).bin"), "x");
    // No temporary file is left, nor anything hidden.
    EXPECT_EQ(folderEntries(folder.path()).size(), 2 + 1 + 1 + 100 + 1)
        << folderEntries(folder.path()).join(",").toStdString();
    for (const QString &name : folderEntries(folder.path()))
        EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
}

TEST_F(CloudTransport, ProgressDownloadCountsToAHundred) {
    QTemporaryDir folder;
    const std::string base = folder.path().toStdString();
    control({{"files", {{"big.bin", {{"size", 300000}}}, {"nolen.bin", {{"mode", "nolength"}}}}}});
    ApiInteraction api;
    // One path with a leading slash and one without; both have to work.
    for (const std::pair<const char *, size_t> &file : {std::make_pair("/files/big.bin", size_t(300000)),
                                                        std::make_pair("files/small.bin", size_t(1000))}) {
        std::mutex lock;
        std::vector<int32_t> seen;
        const std::string path =
            api.getFile(file.first, base, pplx::cancellation_token::none(), [&](int32_t p) {
                // Progress may be reported from a transfer thread, so the list is filled and read
                // under the lock.
                std::lock_guard<std::mutex> l(lock);
                seen.push_back(p);
            });
        // lastPathComponent() keeps the slash in front of the name, and substr(1) takes it off.
        const std::string name = vsdk::lastPathComponent(file.first).substr(1);
        EXPECT_EQ(path, base + "//" + name);
        EXPECT_TRUE(fileText(base + "/" + name) == pattern(file.second)) << name;
        std::lock_guard<std::mutex> l(lock);
        // Ends the test if nothing was reported, because back() on an empty list is undefined.
        ASSERT_FALSE(seen.empty());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_GE(seen[i], 0);
            EXPECT_LE(seen[i], 100);
            if (i) {
                // The same percentage may come twice, but it must never fall.
                EXPECT_GE(seen[i], seen[i - 1]);
            }
        }
        EXPECT_EQ(seen.back(), 100);
    }
    // Without a Content-Length the percentages have no base: a failed download.
    EXPECT_EQ(api.getFile("/files/nolen.bin", base, pplx::cancellation_token::none(), nullptr), "");
    // Paths that would leave the cloud's host are refused before any request.
    const size_t before = journal().size();
    for (const char *path : {"//evil.example/x.mp4", "@evil.example/x.mp4", "https://evil.example/x", "a\\b"})
        EXPECT_EQ(api.getFile(path, base, pplx::cancellation_token::none(), nullptr), "") << path;
    // An unchanged journal shows that the refused paths did not even reach the server.
    EXPECT_EQ(journal().size(), before);
    // Only the two finished files are there; the download without a length and the refused paths
    // left nothing.
    EXPECT_EQ(folderEntries(folder.path()).size(), 2);
}

TEST_F(CloudTransport, CancelledDownloadLeavesNoFile) {
    QTemporaryDir folder;
    const std::string base = folder.path().toStdString();
    control({{"files", {{"slow.bin", {{"mode", "slow"}, {"size", 400000}}}}}});
    ApiInteraction api;
    pplx::cancellation_token_source source;
    // Counted up by the progress callback and polled by the cancelling thread, hence atomic.
    std::atomic<int> calls{0};
    // getFile() blocks this thread, so the cancel has to come from another. The wait is limited to
    // 300 rounds of 10 ms before scaling: if no report ever comes, it cancels anyway and the check
    // of the count fails instead of the test hanging.
    std::thread canceller([&] {
        // Until the first progress report (a slowed build's comes late), then at once.
        for (int i = 0; i < scaledMs(3000) / 10 && calls.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        source.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    const std::string path =
        api.getFile("/files/slow.bin", base, source.get_token(), [&](int32_t) { calls.fetch_add(1); });
    // Joined before any check, as the thread uses locals of this test by reference.
    canceller.join();
    EXPECT_EQ(path, "");
    EXPECT_GT(calls.load(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(scaledMs(4000)));
    EXPECT_TRUE(folderEntries(folder.path()).isEmpty())
        << folderEntries(folder.path()).join(",").toStdString();
    const int after = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // a window in which nothing may come
    EXPECT_EQ(calls.load(), after);                              // no progress after the call returned
}

TEST_F(CloudTransport, FirmwareQueryValuesAreEncoded) {
    Cloud::TransportSettings s = Cloud::transportSettings();
    // Unencoded, the '&' would end the vendor's value and begin another parameter. The fake's
    // parsed query below has to give back both texts unchanged.
    s.firmwareVendor = "Vend&or Ltd";
    Cloud::setTransportSettings(s);
    int32_t code = -1;
    EXPECT_NE(ApiInteraction().getFirmwareInfo("N1&A=2+3 %", &code), "");
    EXPECT_EQ(code, 0);
    json entry = journal().back();
    // The request goes to the firmware server and not to the one for the API.
    EXPECT_EQ(entry["server"], "firmware");
    EXPECT_EQ(entry["path"], "/api/firmwares/public/info/latest");
    EXPECT_EQ(entry["query"]["code"][0], "N1&A=2+3 %");
    EXPECT_EQ(entry["query"]["vendorName"][0], "Vend&or Ltd");

    s.firmwareVendor.clear();
    Cloud::setTransportSettings(s);
    EXPECT_NE(ApiInteraction().getFirmwareInfo("ZV1", &code), "");
    entry = journal().back();
    // An empty vendor drops the parameter altogether instead of sending it without a value.
    EXPECT_EQ(entry["raw_query"], "code=ZV1");

    s.updateFirmWaresUrl =
        "http://127.0.0.1:" + std::to_string(closedPort()) + "/api/firmwares/public/info/latest";
    Cloud::setTransportSettings(s);
    code = -1;
    EXPECT_EQ(ApiInteraction().getFirmwareInfo("ZV1", &code), "");
    // Without a reply the code is still set to 0, so a caller can recognise this failure only by
    // the empty text.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ApiInteraction().getFirmwareInfo("ZV1", nullptr), "");
}

} // namespace
