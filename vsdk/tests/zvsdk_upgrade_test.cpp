// Firmware upgrade of the ZV backend: the web-API road against the Python web fake
// (HTTP Digest login, key parameters, token and upload checked from the road's
// tables), the fall-back to ZVNet's remote upgrade against the fake ZV device, and
// the close, which leaves no thread behind.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "family_services.h"
#include "media_test_support.h"
#include "platform/debug_output.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/sdk_families.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"
#include "zvnet/tests/net_fake_device.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Seconds of CPU time a clock (a thread's, the process's) has counted.
double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

using namespace std::chrono_literals;
using mediatest::TempDir;

// Both scripts are started through zvtest::FakeDevice, which takes the path as its second
// argument. The web fake lives with the vsdk tests, so its path climbs two directories first.
constexpr char kDevice[] = "fake/zv_backend_device.py";
constexpr char kWeb[] = "../../vsdk/tests/fake_web_device.py";

// One progress report, held as plain ints so that the tables below can spell it as a literal such
// as {3, 45}. In these tests state 3 is reported by the web road, 2 by ZVNet's transfer, 99 at the
// end of a successful upgrade and 4 when both roads have failed.
struct Step {
    int state;
    int percent;
    bool operator==(const Step &o) const { return state == o.state && percent == o.percent; }
};
// GoogleTest finds this through argument-dependent lookup, so a failed comparison prints (3,45)
// and not the bytes of the struct.
void PrintTo(const Step &s, std::ostream *os) {
    *os << "(" << s.state << "," << s.percent << ")";
}

// Records the reports of one upgrade in the order they arrive. The backend's upgrade thread
// appends while the test thread polls, so both sides go through the lock. The upgrade holds the
// object's address as its user data, so a Progress has to outlive the upgrade it watches.
struct Progress {
    std::mutex lock;
    std::vector<Step> steps;
    // Static, so that it fits a plain function pointer; the object comes back through the user
    // pointer that upgradeInfo() sets.
    static int callback(VSDK_FirmwareStates state, uint8_t percent, VSDK_Result *, void *user) {
        auto *p = static_cast<Progress *>(user);
        std::lock_guard<std::mutex> l(p->lock);
        p->steps.push_back({int(state), int(percent)});
        return 0;
    }
    // Returns a copy taken under the lock, so that a caller can walk the list while further
    // reports come in.
    std::vector<Step> list() {
        std::lock_guard<std::mutex> l(lock);
        return steps;
    }
    // Searches the whole history, not just the newest report: a state that came and went between
    // two polls still counts as reached.
    bool waitState(int state, std::chrono::milliseconds limit = 20s) {
        return mediatest::waitUntil(
            [&] {
                for (const Step &s : list())
                    if (s.state == state)
                        return true;
                return false;
            },
            limit);
    }
    // Like waitState(), but for an exact pair. State 3 alone is reported from 30 to 80 percent, so
    // a test that must act at one point of the web road, such as {3, 60}, needs the percentage
    // too.
    bool waitStep(Step step, std::chrono::milliseconds limit = 20s) {
        return mediatest::waitUntil(
            [&] {
                for (const Step &s : list())
                    if (s == step)
                        return true;
                return false;
            },
            limit);
    }
};

// Reads a fake's log, one JSON object per line. Parsing runs with exceptions off, so a line that
// is not complete JSON, such as one still being written, is dropped and the rest is kept. A file
// that does not exist gives an empty list, which lets the tests delete a log and count from zero.
std::vector<nlohmann::json> logEntries(const std::string &path) {
    std::vector<nlohmann::json> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded())
            out.push_back(j);
    }
    return out;
}

// Gives lower-case hex, two digits for each byte, so the 16 bytes of an MD5 digest become 32
// characters. The buffer has a third place for the terminator that snprintf writes.
std::string md5hex(const std::string &s) {
    unsigned char b[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(s.data(), s.size(), b, &n, EVP_md5(), nullptr);
    std::string out;
    char two[3];
    for (unsigned i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", b[i]);
        out += two;
    }
    return out;
}

// Binds to port 0, which makes the kernel pick an unused port, and reads the choice back with
// getsockname(). The socket is closed before the return so that Apache can bind the port itself. A
// failure returns 0, the value ApacheFront also uses for "not installed".
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Only a completed TCP connect counts as open; nothing is sent. ApacheFront polls this both to see
// the server come up and to see it gone.
bool portOpen(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool open = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return open;
}

// Apache in front of the web fake: mod_auth_digest (MD5, qop=auth) guards the web
// login, mod_proxy hands every request on.
class ApacheFront {
public:
    // Writes a password file and a configuration into dir, starts Apache on a free loopback port
    // and waits until it accepts connections. Without the apache2 binary it returns early and
    // port_ stays 0, which makes installed() false and the destructor do nothing.
    ApacheFront(const std::string &dir, int backendPort, const std::string &password) : dir_(dir) {
        if (::access("/usr/sbin/apache2", X_OK) != 0)
            return;
        port_ = freePort();
        const std::string mods = "/usr/lib/apache2/modules/";
        // A digest password line is user, realm and the MD5 of "user:realm:password". The realm
        // "dev" is part of the hash, so it must equal the AuthName in the configuration below, or
        // every login would be refused. The stream is a temporary and closes at the end of the
        // statement, so the file is complete before Apache reads it.
        std::ofstream(dir_ + "/digest.pw") << "admin:dev:" << md5hex("admin:dev:" + password) << "\n";
        std::string conf;
        // Each name is used twice: "auth_digest" gives the line "LoadModule auth_digest_module
        // /usr/lib/apache2/modules/mod_auth_digest.so".
        for (const char *m : {"mpm_prefork", "authz_core", "authn_core", "authn_file", "authz_user",
                              "auth_digest", "proxy", "proxy_http"})
            conf += std::string("LoadModule ") + m + "_module " + mods + "mod_" + m + ".so\n";
        conf +=
            "ServerRoot " + dir_ + "\nServerName localhost\nListen 127.0.0.1:" + std::to_string(port_) +
            "\nPidFile " + dir_ + "/httpd.pid\nErrorLog " + dir_ +
            "/error.log\nUser www-data\nGroup www-data\nStartServers 2\n"
            "ProxyPass / http://127.0.0.1:" +
            std::to_string(backendPort) +
            "/\n"
            "<Location /API/Web/Login>\n AuthType Digest\n AuthName \"dev\"\n AuthDigestProvider file\n"
            " AuthUserFile " +
            dir_ +
            "/digest.pw\n AuthDigestAlgorithm MD5\n AuthDigestQop auth\n Require valid-user\n</Location>\n";
        // When started as root, Apache serves requests as www-data, as the configuration asks.
        // That user must be able to enter the directory and read the password file, hence the two
        // modes set after the files are written.
        std::ofstream(dir_ + "/httpd.conf") << conf;
        ::chmod(dir_.c_str(), 0755);
        ::chmod((dir_ + "/digest.pw").c_str(), 0644);
        // The start command returns once the server has gone to the background, which can be
        // before it listens, so up_ is set only when a connect succeeds within 10 seconds.
        if (std::system(("/usr/sbin/apache2 -f " + dir_ + "/httpd.conf -k start").c_str()) == 0)
            up_ = mediatest::waitUntil([this] { return portOpen(port_); }, 10s);
    }
    // Stopping is asynchronous as well. Waiting for the port to close keeps Apache from still
    // using its log and pid files when the fixture's temporary directory is removed afterwards.
    ~ApacheFront() {
        if (port_ == 0)
            return;
        std::system(("/usr/sbin/apache2 -f " + dir_ + "/httpd.conf -k stop >/dev/null 2>&1").c_str());
        mediatest::waitUntil([this] { return !portOpen(port_); }, 5s);
    }
    // Kept apart from up(): a machine without Apache skips the test, whereas an Apache that is
    // present but does not start fails it.
    bool installed() const { return port_ != 0; }
    bool up() const { return up_; }
    int port() const { return port_; }

private:
    std::string dir_;
    int port_ = 0;
    bool up_ = false;
};

// The reports of a complete web road before its final {99, 100}. The failure cases show what each
// one follows: 30 the login, 40 the heartbeat, 45 the key parameters, 50 the derived cipher, 60
// the token. The 80 appears even when the upload is refused, so it does not prove that the device
// took the file.
const std::vector<Step> kHttpSteps = {{3, 30}, {3, 40}, {3, 45}, {3, 50}, {3, 60}, {3, 80}};

// Gives each test a freshly initialised SDK, a small firmware file and, through start(), a pair of
// fakes: a ZV device for the native road and a web server for the web-API road. The tests start an
// upgrade, follow it through Progress and then compare the two fakes' logs with what the callback
// reported.
class ZvUpgrade : public ::testing::Test {
protected:
    // The order matters: the old SDK state is torn down first, then hooks and ZVNet exports go
    // back to their defaults, and only then are the services installed that VSDK_init() is to work
    // with.
    void SetUp() override {
        VSDK_cleanup(nullptr);
        vsdk::resetSdkFamilyHooks();
        vsdk::zv::resetZvNetExports();
        ZvsdkInterface::install(vsdk_test::familyServices(vsdk::SdkFamily::Zv));
        ASSERT_TRUE(VSDK_init(nullptr));
        ASSERT_TRUE(VSDK_setTimeout(2, 8000, nullptr));
        ASSERT_TRUE(VSDK_setTimeout(3, 50, nullptr));
        // Shortened waits keep the tests quick. The upload has a limit of its own, 10 seconds
        // against 2 for the other requests, and the web road test relies on that gap with an
        // upload of 2.5 seconds.
        ZvsdkInterface::UpgradeTimings t;
        t.startPauseMs = 10;
        t.finishWaitMs = 200;
        t.requestTimeoutMs = 2000;
        t.uploadTimeoutMs = 10000;
        ZvsdkInterface::setUpgradeTimings(t);
        // The 600 bytes follow a pattern that runs 3, 10, 17 and so on and repeats only after 256
        // bytes, so shifted data is noticed. The size is deliberately below 1024: the token
        // request carries a 1024-byte head, and the test can then check its padding of 424 zeros.
        firmware = work / "update.bin";
        std::ofstream f(firmware, std::ios::binary);
        for (int i = 0; i < 600; ++i)
            f.put(char(i * 7 + 3));
    }
    // The SDK is cleaned up while the fakes still run, so its sessions close against a living
    // peer. The exports, hooks and timings are global and would otherwise leak into the next test.
    void TearDown() override {
        VSDK_cleanup(nullptr);
        web.reset();
        device.reset();
        vsdk::zv::resetZvNetExports();
        vsdk::resetSdkFamilyHooks();
        ZvsdkInterface::setUpgradeTimings(ZvsdkInterface::UpgradeTimings());
    }

    // The ZV device (native road) and its web API, then the login.
    VSDK_LoginId start(std::vector<std::string> webArgs, std::vector<std::string> deviceArgs = {}) {
        // Sets the log paths that webRequests() and nativeUpgrades() read later. Returns the login
        // id, or 0 when a fake did not start or the login failed; callers assert on that before
        // they go on.
        deviceLog = work / "device.jsonl";
        webLog = work / "web.jsonl";
        deviceArgs.insert(deviceArgs.end(), {"--log", deviceLog});
        // The address decides the mode of the native upgrade. Unless a test brings its own, the
        // first byte 02 selects mode 7, the raw transfer.
        if (std::find(deviceArgs.begin(), deviceArgs.end(), "--mac") == deviceArgs.end())
            deviceArgs.insert(deviceArgs.end(), {"--mac", "02:00:00:00:00:01"});
        device = std::make_unique<zvtest::FakeDevice>(deviceArgs, kDevice);
        webArgs.insert(webArgs.end(), {"--firmware", firmware, "--log", webLog});
        web = std::make_unique<zvtest::FakeDevice>(webArgs, kWeb);
        EXPECT_TRUE(device->ok() && web->ok());
        // EXPECT_TRUE only records a failure and carries on, so the return is needed to avoid
        // asking a dead fake for its port.
        if (!device->ok() || !web->ok())
            return 0;
        // This is the login to the ZV device and its password stays "secret". The web API's
        // credentials travel separately in the upgrade info, which is why a test can give the two
        // roads different passwords.
        VSDK_LoginInfo info;
        info.sdkType = 7;
        info.connectStr = "127.0.0.1:" + std::to_string(device->port());
        info.userName = "admin";
        info.password = "secret";
        info.extraConnection = 1;
        VSDK_Result r;
        EXPECT_TRUE(VSDK_login(&info, &r)) << r.code << " " << r.subcode;
        return info.loginId;
    }
    // Needs start() to have run, since the target port is the web fake's; without a web fake it is
    // 0. The info points at progress, so the caller must keep that object until the upgrade is
    // closed.
    VSDK_FirmwareUpgradeInfo upgradeInfo(Progress &progress, const std::string &password = "secret") {
        VSDK_FirmwareUpgradeInfo info;
        info.callback = &Progress::callback;
        info.userData = &progress;
        info.filePath = firmware;
        info.firmwareFileName = "update.bin";
        info.loginInfo.userName = "admin";
        info.loginInfo.password = password;
        info.targetHost = "127.0.0.1";
        info.targetPort = web ? web->port() : 0;
        return info;
    }
    // Looks the backend up and starts the upgrade under one hold of the API lock, so the backend
    // found cannot be swapped between the two steps by another holder. An unknown id gives false.
    // A true result means only that the upgrade began; its outcome arrives through the callback.
    static bool startUpgrade(VSDK_LoginId id, VSDK_FirmwareUpgradeInfo &info, VSDK_Result *r) {
        SdkIntegrator &integrator = SdkIntegrator::instance();
        std::lock_guard<std::mutex> lock(integrator.apiLock());
        BaseSdkInterface *backend = integrator.findBackend(id);
        return backend && backend->firmwareStartUpgrade(&info, r);
    }
    static bool closeUpgrade(VSDK_LoginId id, VSDK_FirmwareUpgradeInfo &info, VSDK_Result *r) {
        return VSDK_firmwareStopUpgrade(id, &info, r);
    }
    // Keeps the order of the log, so that index 0 is the first request to that path. Entries
    // without a path compare as an empty string and drop out.
    std::vector<nlohmann::json> webRequests(const std::string &path) const {
        std::vector<nlohmann::json> out;
        for (const auto &e : logEntries(webLog))
            if (e.value("path", "") == path)
                out.push_back(e);
        return out;
    }
    // Counts only the entries that carry a payload, so an upgrade task logged without transferred
    // data is not taken for a native upgrade.
    size_t nativeUpgrades() const {
        size_t n = 0;
        for (const auto &e : logEntries(deviceLog))
            if (e.value("task", "") == "upgrade" && e.contains("payload"))
                ++n;
        return n;
    }

    // Declared first and therefore destroyed last: the directory must outlast the fakes, which
    // write their logs into it.
    TempDir work;
    std::string firmware, deviceLog, webLog;
    std::unique_ptr<zvtest::FakeDevice> device, web;
};

// Checks the cipher text, the Base64 form of a 32-byte key, against a second implementation. 32
// bytes are ten groups of three and two left over, which makes eleven groups of four characters:
// 44 in all, ending in a single "=".
TEST(ZvUpgradeParts, CipherMatchesOpenSsl) {
    // openssl kdf is the outside oracle of PBKDF2-HMAC-SHA-256.
    const std::string salt = "c2FsdC1vZi10aGUtZGV2aWNl"; // "salt-of-the-device"
    std::string cipher;
    ASSERT_TRUE(ZvsdkInterface::deriveUpgradeCipher("p@ss word", salt, 1000, cipher));
    ASSERT_EQ(cipher.size(), 44u);
    EXPECT_EQ(cipher.back(), '=');
    std::string again;
    ASSERT_TRUE(ZvsdkInterface::deriveUpgradeCipher("p@ss word", salt, 1000, again));
    EXPECT_EQ(again, cipher);

    // The salt goes to openssl as the hex of its 18 decoded bytes, so a match also proves that
    // deriveUpgradeCipher() decodes the Base64 salt before using it.
    const auto r = mediatest::run(
        {"openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "pass:p@ss word",
         "-kdfopt", "hexsalt:73616c742d6f662d7468652d646576696365", "-kdfopt", "iter:1000", "PBKDF2"});
    ASSERT_TRUE(r.succeeded()) << r.errorTail;
    // The tool's output has separators between the bytes; keeping only hex digits leaves 64 of
    // them for 32 bytes.
    std::string hex;
    for (char c : r.output)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += c;
    ASSERT_EQ(hex.size(), 64u);
    unsigned char bytes[32];
    for (int i = 0; i < 32; ++i)
        bytes[i] = static_cast<unsigned char>(std::stoi(hex.substr(size_t(i) * 2, 2), nullptr, 16));
    unsigned char b64[64];
    const int n = EVP_EncodeBlock(b64, bytes, 32);
    EXPECT_EQ(cipher, std::string(reinterpret_cast<char *>(b64), size_t(n)));

    // An empty salt still derives; no iterations do not.
    EXPECT_TRUE(ZvsdkInterface::deriveUpgradeCipher("p", "", 1, cipher));
    EXPECT_FALSE(ZvsdkInterface::deriveUpgradeCipher("p", salt, 0, cipher));
}

// The count is the device's, over plain HTTP: one outside the setting's range is
// refused at once, and a stop ends a long derivation within its next rounds.
TEST(ZvUpgradeParts, IterationCountIsBoundedAndADerivationStops) {
    const ZvsdkInterface::UpgradeKeyLimits defaults = ZvsdkInterface::upgradeKeyLimits();
    EXPECT_EQ(defaults.minIterations, 1);
    EXPECT_EQ(defaults.maxIterations, 1000000);
    const std::string salt = "c2FsdA==";
    std::string cipher;
    const auto began = std::chrono::steady_clock::now();
    // INT_MAX and 1000001, the first value past the default maximum, must both be turned down
    // before any round is computed. The time limit of one second proves that for the large count.
    EXPECT_FALSE(ZvsdkInterface::deriveUpgradeCipher("p", salt, INT_MAX, cipher));
    EXPECT_FALSE(ZvsdkInterface::deriveUpgradeCipher("p", salt, 1000001, cipher));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s) << "refused without deriving";
    EXPECT_TRUE(ZvsdkInterface::deriveUpgradeCipher("p", salt, 1000, cipher));
    // What the device's count would cost here: 100000 rounds timed, INT_MAX scaled from them.
    const auto timed = std::chrono::steady_clock::now();
    EXPECT_TRUE(ZvsdkInterface::deriveUpgradeCipher("p", salt, 100000, cipher));
    // INT_MAX / 100000 is about 21475, so the bound of 60 seconds holds as soon as 100000 rounds
    // take about 3 ms. This shows that the count would really block an upgrade and that the limit
    // is not a formality.
    const double intMaxSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - timed).count() *
        (INT_MAX / 100000.0);
    RecordProperty("int_max_derivation_s", std::to_string(int(intMaxSeconds)));
    EXPECT_GT(intMaxSeconds, 60) << "a count that takes minutes";

    // The limits are global. They are widened here so that INT_MAX is accepted and the derivation
    // runs long enough to be stopped, and put back at the end.
    ZvsdkInterface::UpgradeKeyLimits wide;
    wide.maxIterations = INT_MAX;
    ZvsdkInterface::setUpgradeKeyLimits(wide);
    std::atomic<bool> stop{false};
    // Starts as true, so the false expected at the end can only have come from the stopped call.
    std::atomic<bool> derived{true};
    std::thread derivation(
        [&] { derived = ZvsdkInterface::deriveUpgradeCipher("p", salt, INT_MAX, cipher, &stop); });
    // Stopped once it has worked a while: 100 ms of the thread's own CPU time.
    clockid_t cpu{};
    // The clock has to be fetched before the join, while the thread handle is still valid.
    // Measuring CPU time instead of elapsed time means a busy machine cannot make the test stop a
    // thread that has hardly run.
    ASSERT_EQ(pthread_getcpuclockid(derivation.native_handle(), &cpu), 0);
    EXPECT_TRUE(mediatest::waitUntil([&] { return cpuSeconds(cpu) >= 0.1; }, 20s)) << "the derivation runs";
    const auto stopped = std::chrono::steady_clock::now();
    stop = true;
    derivation.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);
    EXPECT_FALSE(derived.load());
    ZvsdkInterface::setUpgradeKeyLimits(defaults);
}

// Only the first byte of the address counts: 00 and 01 give mode 3, 02 and above give mode 7, with
// colons or dashes between the bytes. An empty or unreadable address falls back to mode 3. For the
// path, each slash or backslash becomes two forward slashes.
TEST(ZvUpgradeParts, ModeFromMacAndPathText) {
    struct Case {
        const char *mac;
        uint32_t mode;
    } cases[] = {{"00:1A:2B:3C:4D:5E", 3},
                 {"01:FF:FF:FF:FF:FE", 3},
                 {"02:00:00:00:00:01", 7},
                 {"AC-DE-48-00-11-22", 7},
                 {"", 3},
                 {"zz:zz", 3}};
    for (const Case &c : cases)
        EXPECT_EQ(ZvsdkInterface::upgradeModeForMac(c.mac), c.mode) << c.mac;
    EXPECT_EQ(ZvsdkInterface::nativeUpgradePath("C:/fw/update.bin"), "C://fw//update.bin");
    EXPECT_EQ(ZvsdkInterface::nativeUpgradePath("/tmp\\fw.bin"), "//tmp//fw.bin");
}

TEST_F(ZvUpgrade, WebRoadReportsItsStepsAndFinishes) {
    // The upload takes longer than the other steps may (2 s) but less than its own limit.
    const VSDK_LoginId id = start({"--upload-delay", "2.5", "--password", "Pa55-w0rd!"});
    ASSERT_NE(id, 0u);
    Progress progress;
    VSDK_FirmwareUpgradeInfo info = upgradeInfo(progress, "Pa55-w0rd!");
    VSDK_Result r;
    // Everything the backend writes while it upgrades, on every channel it has.
    std::mutex outputLock;
    std::string debug;
    // The sink is called from the backend's threads and refers to locals of this test, so it is
    // guarded by a lock and removed again before the first assertion that could leave the
    // function.
    platform::setDebugSink([&](const std::string &line) {
        std::lock_guard<std::mutex> l(outputLock);
        debug += line;
    });
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool started = startUpgrade(id, info, &r);
    const bool finished = started && progress.waitState(99, 20s);
    // Both captures are ended before any ASSERT, so that a failing test does not leave stdout and
    // stderr redirected.
    const std::string output =
        ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    platform::setDebugSink({});
    ASSERT_TRUE(started) << r.code;
    ASSERT_TRUE(finished);
    // The whole list is compared, which also rules out repeated reports and a detour over ZVNet's
    // state 2.
    std::vector<Step> want = kHttpSteps;
    want.push_back({99, 100});
    EXPECT_EQ(progress.list(), want);

    const auto logins = webRequests("/API/Web/Login");
    ASSERT_EQ(logins.size(), 2u) << "the Digest challenge, then the login";
    EXPECT_EQ(logins[0]["status"], 401);
    EXPECT_EQ(logins[1]["status"], 200);
    EXPECT_TRUE(logins[1]["checks"]["body_null"].get<bool>());
    EXPECT_TRUE(logins[1]["checks"]["json_type"].get<bool>());
    const auto beats = webRequests("/API/Login/Heartbeat");
    ASSERT_EQ(beats.size(), 2u);
    for (const auto &b : beats) {
        EXPECT_EQ(b["status"], 200);
        EXPECT_TRUE(b["checks"]["empty"].get<bool>());
    }
    const auto keys = webRequests("/API/Maintenance/TransKey/Get");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(keys[0]["checks"]["body_ok"].get<bool>());
    EXPECT_EQ(keys[0]["content_type"], "application/json");
    const auto tokens = webRequests("/API/Maintenance/SystemUpgrade/Token");
    ASSERT_EQ(tokens.size(), 1u);
    const auto &t = tokens[0]["checks"];
    EXPECT_TRUE(t["version"].get<bool>());
    EXPECT_EQ(t["file_name"], "update.bin");
    EXPECT_EQ(t["file_size"], 600);
    EXPECT_TRUE(t["head_ok"].get<bool>()) << "600 file bytes, then 424 zeros";
    EXPECT_TRUE(t["seq_ok"].get<bool>());
    EXPECT_TRUE(t["cipher_ok"].get<bool>());
    const auto uploads = webRequests("/API/Maintenance/SystemUpgrade/Upgrade");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(uploads[0]["checks"]["token_ok"].get<bool>());
    EXPECT_TRUE(uploads[0]["checks"]["body_ok"].get<bool>());
    EXPECT_TRUE(uploads[0]["checks"]["octets"].get<bool>());
    EXPECT_EQ(nativeUpgrades(), 0u);

    // The password typed here plus the values that the fake lists as secret for the login and the
    // token request. Demanding exactly five keeps the search below from passing merely because the
    // log listed none.
    std::vector<std::string> secrets = {"Pa55-w0rd!"};
    for (const auto *list : {&logins[1], &tokens[0]})
        for (const auto &s : (*list)["checks"]["secrets"])
            secrets.push_back(s.get<std::string>());
    ASSERT_EQ(secrets.size(), 5u);
    std::string debugText;
    {
        std::lock_guard<std::mutex> l(outputLock);
        debugText = debug;
    }
    // Proves that the debug output really contains request data; without it an empty text would
    // pass the search for secrets.
    EXPECT_NE(debugText.find("JSON DATA: "), std::string::npos);
    for (const std::string &s : secrets) {
        EXPECT_EQ(debugText.find(s), std::string::npos) << "debug output carries a secret";
        EXPECT_EQ(output.find(s), std::string::npos) << "standard output carries a secret";
    }

    // Closing a finished web upgrade only releases its record.
    EXPECT_TRUE(closeUpgrade(id, info, &r));
    EXPECT_EQ(r.code, 0);
}

TEST_F(ZvUpgrade, WebLoginThroughApacheDigest) {
    // The fake asks for no authentication of its own, because Apache does the Digest check in
    // front of it. The fake therefore sees only the logins that Apache let through.
    const VSDK_LoginId id = start({"--no-auth"});
    ASSERT_NE(id, 0u);
    ApacheFront apache(work.path.string(), web->port(), "secret");
    if (!apache.installed())
        GTEST_SKIP() << "apache2 is not installed";
    ASSERT_TRUE(apache.up()) << mediatest::readFile(work / "error.log").size();
    struct Case {
        const char *password;
        Step last;
        size_t logins; // the fake's, behind Apache
    } cases[] = {{"secret", {99, 100}, 1}, {"wrong", {99, 100}, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password);
        Progress progress;
        VSDK_FirmwareUpgradeInfo info = upgradeInfo(progress, c.password);
        info.targetPort = uint16_t(apache.port());
        ASSERT_TRUE(startUpgrade(id, info, nullptr));
        ASSERT_TRUE(progress.waitState(99, 20s));
        const std::vector<Step> got = progress.list();
        EXPECT_EQ(got.back(), c.last);
        size_t logins = 0;
        // Only entries with a "login" check count, which leaves out the unauthenticated request
        // that merely fetches the Digest challenge.
        for (const auto &e : webRequests("/API/Web/Login"))
            logins += e["checks"].contains("login") ? 1 : 0;
        EXPECT_EQ(logins, c.logins);
        if (c.logins) {
            std::vector<Step> want = kHttpSteps;
            want.push_back({99, 100});
            EXPECT_EQ(got, want) << "the whole web road through Apache";
            EXPECT_EQ(nativeUpgrades(), 0u);
        } else {
            EXPECT_EQ(got.front().state, 2) << "six refused logins, then ZVNet";
            EXPECT_EQ(nativeUpgrades(), 1u);
        }
        EXPECT_TRUE(closeUpgrade(id, info, nullptr));
        // The second case expects zero logins, so those of the first must not remain in the log.
        std::remove(webLog.c_str());
    }
}

// Breaks the web road at one step after another. Each case lists the reports expected before the
// break; the next one must be ZVNet's. With the heartbeat refused, for example, only {3, 30} comes
// first and got[1] has state 2. Only the login is retried, up to six times.
TEST_F(ZvUpgrade, FailedWebStepsFallBackToZvNet) {
    struct Case {
        const char *what;
        std::vector<std::string> web;
        std::vector<Step> before; // reports of the web road
        size_t logins;
    } cases[] = {
        {"login refused six times", {"--login-status", "500"}, {}, 6},
        {"heartbeat refused", {"--fail", "heartbeat:403"}, {{3, 30}}, 1},
        {"key answer with a capital S", {"--transkey-result", "Success"}, {{3, 30}, {3, 40}}, 1},
        {"empty key list", {"--empty-keys"}, {{3, 30}, {3, 40}}, 1},
        {"token refused", {"--fail", "token:500"}, {{3, 30}, {3, 40}, {3, 45}, {3, 50}}, 1},
        {"upload refused", {"--fail", "upgrade:500"}, kHttpSteps, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const VSDK_LoginId id = start(c.web);
        ASSERT_NE(id, 0u);
        Progress progress;
        VSDK_FirmwareUpgradeInfo info = upgradeInfo(progress);
        ASSERT_TRUE(startUpgrade(id, info, nullptr));
        ASSERT_TRUE(progress.waitState(99, 20s));
        const std::vector<Step> got = progress.list();
        // At least two more reports are needed, one for ZVNet's transfer and one for the finish,
        // and the check guards the indexing that follows.
        ASSERT_GE(got.size(), c.before.size() + 2);
        EXPECT_EQ(std::vector<Step>(got.begin(), got.begin() + long(c.before.size())), c.before);
        // Then ZVNet's raw transfer (mode 7 from the MAC): uploading, finished.
        EXPECT_EQ(got[c.before.size()].state, 2);
        EXPECT_EQ(got.back(), (Step{99, 100}));
        size_t logins = 0;
        for (const auto &e : webRequests("/API/Web/Login"))
            if (e["checks"].contains("login"))
                ++logins;
        EXPECT_EQ(logins, c.logins);
        EXPECT_EQ(nativeUpgrades(), 1u);
        // The main value of the payload tells the modes apart in the device's log: 730 for mode 7
        // here, 5139 for mode 3 in the image test.
        bool raw = false;
        for (const auto &e : logEntries(deviceLog))
            if (e.value("task", "") == "upgrade" && e.contains("payload"))
                raw = e.value("main", 0) == 730;
        EXPECT_TRUE(raw) << "mode 7";
        VSDK_Result r;
        EXPECT_TRUE(closeUpgrade(id, info, &r));
        EXPECT_TRUE(VSDK_logout(id, nullptr));
        // The fakes are stopped before their logs are deleted, so nothing of this case can be
        // written into the counts of the next.
        web.reset();
        device.reset();
        std::remove(webLog.c_str());
        std::remove(deviceLog.c_str());
    }
}

TEST_F(ZvUpgrade, AMacOfAFirstByteBelow02TakesTheImageRoad) {
    // A device image of one section in place of the plain file.
    std::string out;
    ASSERT_TRUE(zvtest::RunPython(
        {zvtest::TestDir() + "/fake/firmware_image.py", firmware, "--sections", "3000:0"}, "", out));
    // The web login is made to fail so that the upgrade reaches ZVNet, and the first MAC byte 00
    // then selects mode 3.
    const VSDK_LoginId id = start({"--login-status", "500"}, {"--mac", "00:1A:2B:3C:4D:5E"});
    ASSERT_NE(id, 0u);
    Progress progress;
    VSDK_FirmwareUpgradeInfo info = upgradeInfo(progress);
    ASSERT_TRUE(startUpgrade(id, info, nullptr));
    ASSERT_TRUE(progress.waitState(99, 20s));
    EXPECT_EQ(progress.list().front().state, 2);
    EXPECT_EQ(progress.list().back(), (Step{99, 100}));
    int main = 0;
    for (const auto &e : logEntries(deviceLog))
        if (e.value("task", "") == "upgrade" && e.contains("payload"))
            main = e.value("main", 0);
    EXPECT_EQ(main, 5139) << "mode 3";
    EXPECT_TRUE(closeUpgrade(id, info, nullptr));
}

TEST_F(ZvUpgrade, BothRoadsRefusingReportState4) {
    struct Case {
        const char *what;
        std::vector<std::string> device;
        bool zvnetRefuses;
    } cases[] = {
        {"ZVNet refuses the start", {}, true},
        {"the device refuses the transfer", {"--up-raw-result", "2"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the replaced export of the previous case; otherwise the second case would never
        // reach the device.
        vsdk::zv::resetZvNetExports();
        if (c.zvnetRefuses)
            vsdk::zv::zvnetExports().startRemoteUpgradeEx = [](ZVNetConnection *,
                                                               const ZVNetRemoteUpgradeParamEx *) {
                return static_cast<ZVNetUpgradeTask *>(nullptr);
            };
        const VSDK_LoginId id = start({"--login-status", "401"}, c.device);
        ASSERT_NE(id, 0u);
        Progress progress;
        VSDK_FirmwareUpgradeInfo info = upgradeInfo(progress);
        // The start still succeeds although both roads will fail: the failure is reported only
        // through the callback, as {4, 100}.
        ASSERT_TRUE(startUpgrade(id, info, nullptr));
        ASSERT_TRUE(progress.waitState(4, 20s));
        // A window for a late failure report: what is checked is that none comes.
        std::this_thread::sleep_for(300ms);
        const std::vector<Step> got = progress.list();
        EXPECT_EQ(got.back(), (Step{4, 100}));
        for (const Step &s : got)
            EXPECT_NE(s.state, 99);
        VSDK_Result r;
        EXPECT_TRUE(closeUpgrade(id, info, &r));
        EXPECT_TRUE(VSDK_logout(id, nullptr));
        web.reset();
        device.reset();
    }
}

// A device that asks for INT_MAX rounds (half an hour of the upgrade thread): the web
// road ends at the key step, and ZVNet's road upgrades the device.
TEST_F(ZvUpgrade, ADeviceChosenIterationCountOutsideTheRangeEndsTheWebRoad) {
    const VSDK_LoginId id = start({"--iter", "2147483647"});
    ASSERT_NE(id, 0u);
    std::mutex outputLock;
    std::string debug;
    platform::setDebugSink([&](const std::string &line) {
        std::lock_guard<std::mutex> l(outputLock);
        debug += line;
    });
    Progress progress;
    VSDK_FirmwareUpgradeInfo info = upgradeInfo(progress);
    ASSERT_TRUE(startUpgrade(id, info, nullptr));
    const bool finished = progress.waitState(99, 20s);
    platform::setDebugSink({});
    ASSERT_TRUE(finished);
    const std::vector<Step> got = progress.list();
    ASSERT_GE(got.size(), 4u);
    // The report of 45 follows the key answer and 50 would follow the derivation. That 50 is
    // missing, and no token was requested, shows where the road ended.
    EXPECT_EQ(std::vector<Step>(got.begin(), got.begin() + 3),
              (std::vector<Step>{{3, 30}, {3, 40}, {3, 45}}));
    EXPECT_EQ(got[3].state, 2) << "then ZVNet's transfer";
    EXPECT_EQ(nativeUpgrades(), 1u);
    EXPECT_TRUE(webRequests("/API/Maintenance/SystemUpgrade/Token").empty());
    EXPECT_NE(debug.find("asks for 2147483647 iterations, outside 1 to 1000000"), std::string::npos);
    EXPECT_TRUE(closeUpgrade(id, info, nullptr));
}

// With the range opened wide, a close or a logout during the derivation ends it at once.
TEST_F(ZvUpgrade, CloseAndLogoutEndALongKeyDerivation) {
    const ZvsdkInterface::UpgradeKeyLimits defaults = ZvsdkInterface::upgradeKeyLimits();
    ZvsdkInterface::UpgradeKeyLimits wide;
    wide.maxIterations = INT_MAX;
    ZvsdkInterface::setUpgradeKeyLimits(wide);
    for (const bool logout : {false, true}) {
        SCOPED_TRACE(logout ? "logout" : "close");
        const VSDK_LoginId id = start({"--iter", "2147483647"});
        ASSERT_NE(id, 0u);
        Progress progress;
        VSDK_FirmwareUpgradeInfo info = upgradeInfo(progress);
        ASSERT_TRUE(startUpgrade(id, info, nullptr));
        // The test has no handle on the backend's upgrade thread, so it watches the CPU time of
        // the whole process, counted from this point.
        const double cpuAtStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        ASSERT_TRUE(progress.waitStep({3, 45}, 20s)) << "the derivation began";
        // Under way: the upgrade thread has spent 200 ms of CPU time on it.
        EXPECT_TRUE(mediatest::waitUntil(
            [&] { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuAtStart >= 0.2; }, 20s));
        // Taken before the close, unlike in the next test, because a derivation that is cut short
        // must not report anything, not even a failure, and must not start ZVNet's road.
        const size_t reports = progress.list().size();
        const auto began = std::chrono::steady_clock::now();
        // In the logout case no upgrade close comes first: the logout has to end the running
        // upgrade by itself.
        const bool ended = logout ? VSDK_logout(id, nullptr) : closeUpgrade(id, info, nullptr);
        EXPECT_TRUE(ended);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 3s) << "the derivation ends at once";
        // The upgrade thread was joined by the close: nothing came from it after the key step.
        EXPECT_EQ(progress.list().size(), reports) << "nothing reported after the close";
        EXPECT_EQ(nativeUpgrades(), 0u);
        if (!logout) {
            EXPECT_TRUE(VSDK_logout(id, nullptr));
        }
        web.reset();
        device.reset();
    }
    // TearDown() restores the timings but not these limits.
    ZvsdkInterface::setUpgradeKeyLimits(defaults);
}

TEST_F(ZvUpgrade, CloseAndLogoutMidUpgradeLeaveNoThread) {
    // The waits are made far longer than the 3 seconds allowed for a close below, so a quick
    // return proves that they were interrupted and did not simply run out.
    ZvsdkInterface::UpgradeTimings t;
    t.startPauseMs = 10;
    t.finishWaitMs = 30000;
    t.requestTimeoutMs = 30000;
    t.uploadTimeoutMs = 300000;
    ZvsdkInterface::setUpgradeTimings(t);
    struct Case {
        const char *what;
        std::vector<std::string> web;
        // Picks the wait to be interrupted: after {3, 60} the upload is under way, after {3, 80}
        // the web road waits for the device to finish, and after {2, 100} ZVNet's road does.
        Step reached; // close once this was reported
        bool logout;
    } cases[] = {
        {"close during a long upload", {"--upload-delay", "20"}, {3, 60}, false},
        {"close in ZVNet's finishing wait", {"--login-status", "500"}, {2, 100}, false},
        {"logout during a long upload", {"--upload-delay", "20"}, {3, 60}, true},
        {"logout in the web road's finishing wait", {}, {3, 80}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const VSDK_LoginId id = start(c.web);
        ASSERT_NE(id, 0u);
        Progress progress;
        VSDK_FirmwareUpgradeInfo info = upgradeInfo(progress);
        ASSERT_TRUE(startUpgrade(id, info, nullptr));
        ASSERT_TRUE(progress.waitStep(c.reached, 20s));
        const auto began = std::chrono::steady_clock::now();
        if (c.logout)
            EXPECT_TRUE(VSDK_logout(id, nullptr));
        else
            EXPECT_TRUE(closeUpgrade(id, info, nullptr));
        EXPECT_LT(std::chrono::steady_clock::now() - began, 3s) << "the waits end at once";
        const size_t reports = progress.list().size();
        // A window for a report after the close: what is checked is that none comes.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(progress.list().size(), reports) << "nothing reported after the close";
        if (!c.logout) {
            EXPECT_TRUE(VSDK_logout(id, nullptr));
        }
        web.reset();
        device.reset();
    }
}

} // namespace
