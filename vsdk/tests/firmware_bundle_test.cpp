// Firmware bundles made by a Python writer of the format, read back by the reader.
#include "vsdk/firmware/FirmwareBundle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <set>

#include "bundle_support.h"

using bundletest::config;

using mediatest::TempDir;
namespace fs = std::filesystem;

namespace {

// Builds firmware bundles from JSON entry lists, unpacks them with UnpackFw and checks either the
// resulting InputFile or the refusal. The list from standardOrder is unsorted, with one repeated
// ORDER and one name that has no entry; config wraps it, entriesWith packs the result beside four
// small files, make writes the bundle and unpack reads it back. A null record means refused,
// whatever the reason, so tests that care about the reason also match captured output. The bundle
// limits are process-wide, so a test that changes them has to restore them.
nlohmann::json standardOrder() {
    return nlohmann::json::array({{{"ORDER", 5}, {"FILENAME", "c.bin"}},
                                  {{"ORDER", -1}, {"FILENAME", "a.bin"}},
                                  {{"ORDER", 0}, {"FILENAME", "b.bin"}},
                                  {{"ORDER", 0}, {"FILENAME", "dup.bin"}},
                                  {{"ORDER", 9}, {"FILENAME", "absent.bin"}}});
}

// Each test gets its own temporary folder, which holds both the bundle and the unpack folders made
// from it.
class Bundle : public ::testing::Test {
protected:
    // The path is the same on each call, so a bundle has to be unpacked before the next one is
    // made.
    std::string make(const nlohmann::json &entries, std::vector<std::string> flags = {}) {
        bundletest::makeBundle(tmp / "fw.vbi", entries, std::move(flags));
        return tmp / "fw.vbi";
    }
    static nlohmann::json entriesWith(const nlohmann::json &cfg) {
        // The explicit array matters: nlohmann would turn a bare braced list of string-led pairs
        // into an object, which sorts by key and loses the entry order.
        return nlohmann::json::array({{"a.bin", "AAAA"},
                                      {"b.bin", "BBBB"},
                                      {"c.bin", "CCCC"},
                                      {"dup.bin", "DDDD"},
                                      {"Upgrade.json", cfg.dump()}});
    }
    // The reader dies on return, so take() must hand the record over first. The unpack folder then
    // lives as long as the record does.
    std::unique_ptr<InputFile> unpack(const std::string &bundle) {
        UnpackFw reader(tmp.path.string(), bundle);
        if (!reader.unpack())
            return nullptr;
        return reader.take();
    }
    TempDir tmp;
};

TEST_F(Bundle, RoundTripsFilesInOrderAndSummary) {
    // Both storage methods must give the same record, so one set of expectations serves the two
    // runs.
    for (const char *method : {"--stored", "--deflate"}) {
        SCOPED_TRACE(method);
        auto file = unpack(make(entriesWith(config(standardOrder())), {method}));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->udid, 7);
        EXPECT_EQ(file->deviceType, 2);
        EXPECT_EQ(file->deviceModel, "VM-IPC");
        // Ascending ORDER, the first of a duplicated ORDER wins, a missing file is skipped.
        ASSERT_EQ(file->firmwareFiles.size(), 3u);
        EXPECT_EQ(fs::path(file->firmwareFiles[0]).filename(), "a.bin");
        EXPECT_EQ(fs::path(file->firmwareFiles[1]).filename(), "b.bin");
        EXPECT_EQ(fs::path(file->firmwareFiles[2]).filename(), "c.bin");
        std::ifstream first(file->firmwareFiles[0]);
        // The empty braces make a default-constructed iterator, which marks the end of the stream.
        std::string content((std::istreambuf_iterator<char>(first)), {});
        EXPECT_EQ(content, "AAAA");
        // The array's first element, not the lowest ORDER.
        EXPECT_EQ(file->firstFileName, "c.bin");
        EXPECT_EQ(file->boardAliases, (std::vector<std::string>{"B1a", "B1b"}));
        // Calling rfind with position 0 tests for a prefix only: the summary must begin with this
        // text, not merely contain it.
        EXPECT_EQ(file->summary.rfind(
                      "\nID_UDID 7\nID_DEVICE_TYPE 2\nID_DEVICE_MODEL VM-IPC\nFIRMWARE_FILES \n", 0),
                  0u);
        // The match stops after the DATE label, so the date's own text is not pinned here.
        EXPECT_NE(file->summary.find("\nID_FIRMWARE_BOARD B1\nID_FIRMWARE_STAMP S3\nDATE "),
                  std::string::npos);
        EXPECT_NE(file->summary.find("\nID_FIRMWARE_MODULES M2\nID_FIRMWARE_DESCRIPTION test release\n"
                                     "BOARD_ALIASES \nB1a\nB1b\n"),
                  std::string::npos);
        // Each unpack has its own fresh folder under the given one.
        EXPECT_EQ(fs::path(file->_tempDirPath).parent_path(), tmp.path);
    }
}

// Scalars of another type are converted: the string "12" becomes 12, 3.9 is cut to 3 and the
// number 5 becomes "5". A listed file without an entry is no failure; it leaves firmwareFiles
// empty while firstFileName still takes the listed name.
TEST_F(Bundle, LooseValuesAndEmptyFileList) {
    nlohmann::json cfg = config(nlohmann::json::array({{{"ORDER", 1}, {"FILENAME", "none.bin"}}}));
    cfg["UDID"] = "12";
    cfg["DEVICE_TYPE"] = 3.9;
    cfg["DEVICE_MODEL"] = 5;
    auto file = unpack(make(nlohmann::json::array({{"Upgrade.json", cfg.dump()}})));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->udid, 12);
    EXPECT_EQ(file->deviceType, 3);
    EXPECT_EQ(file->deviceModel, "5");
    EXPECT_TRUE(file->firmwareFiles.empty());
    EXPECT_EQ(file->firstFileName, "none.bin");
}

TEST_F(Bundle, CorruptedBundlesAreRefused) {
    nlohmann::json udidObject = config(standardOrder());
    udidObject["UDID"] = {{"a", 1}};
    nlohmann::json aliasText = config(standardOrder());
    aliasText["FIRMWARE_BOARD_ALIASES"] = "B1a";
    nlohmann::json noDate = config(standardOrder());
    noDate.erase("FIRMWARE_DATE");
    // Only the listed FILENAME climbs here. The archive's own entry names stay plain, so the
    // refusal has to come from checking the list.
    nlohmann::json climbing = config(nlohmann::json::array({{{"ORDER", 1}, {"FILENAME", "../a.bin"}}}));
    const nlohmann::json good = entriesWith(config(standardOrder()));
    struct Case {
        const char *what;
        nlohmann::json entries;
        std::vector<std::string> flags;
    } cases[] = {
        {"header only", good, {"--header-only"}},
        {"magic off by a bit", good, {"--bad-magic"}},
        {"version 0.0.2", good, {"--bad-version"}},
        {"one flipped archive byte", good, {"--flip", "30"}},
        {"no Upgrade.json", nlohmann::json::array({{"a.bin", "AAAA"}}), {}},
        {"entry in a folder",
         nlohmann::json::array({{"fw/a.bin", "x"}, {"Upgrade.json", config(standardOrder()).dump()}}),
         {}},
        {"entry climbing out",
         nlohmann::json::array({{"..\\a.bin", "x"}, {"Upgrade.json", config(standardOrder()).dump()}}),
         {}},
        {"UDID an object", entriesWith(udidObject), {}},
        {"aliases a string", entriesWith(aliasText), {}},
        {"a key missing", entriesWith(noDate), {}},
        {"listed name climbing out", entriesWith(climbing), {}},
        {"config not JSON", nlohmann::json::array({{"Upgrade.json", "{\"UDID\": "}}), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Null is the only outcome compared, so a case would also pass if it were refused for a
        // reason other than the one it names.
        EXPECT_FALSE(unpack(make(c.entries, c.flags)));
        EXPECT_FALSE(fs::exists(tmp.path.parent_path() / "a.bin"));
    }
    // A path that does not exist gives the same null as a damaged bundle.
    EXPECT_FALSE(unpack((tmp / "missing.vbi")));
}

// A stale configuration in the folder the caller names is never read.
TEST_F(Bundle, StaleConfigurationIsNotPickedUp) {
    // This configuration is valid and lists the a.bin beside it, so reading it by mistake could
    // make the unpack succeed.
    std::ofstream(tmp / "Upgrade.json") << config(standardOrder()).dump();
    std::ofstream(tmp / "a.bin") << "old";
    EXPECT_FALSE(unpack(make(nlohmann::json::array({{"a.bin", "AAAA"}}))));
}

// Names differing only in case are separate entries; each lands in its own file.
TEST_F(Bundle, CaseOnlyNamesExtractTheirOwnEntry) {
    nlohmann::json bad = config(standardOrder());
    bad["DEVICE_MODEL"] = "wrong";
    nlohmann::json entries = entriesWith(config(standardOrder()));
    // Inserted at the front, the differently cased entries come before the real ones, so a lookup
    // that ignored case would meet the wrong configuration first.
    entries.insert(entries.begin(), nlohmann::json::array({"upgrade.json", bad.dump()}));
    entries.insert(entries.begin(), nlohmann::json::array({"A.BIN", "lower?"}));
    auto file = unpack(make(entries));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->deviceModel, "VM-IPC");
    std::ifstream first(file->firmwareFiles[0]);
    std::string content((std::istreambuf_iterator<char>(first)), {});
    EXPECT_EQ(content, "AAAA");
}

// The unpack folders left under the caller's folder.
size_t unpackFolders(const fs::path &dir) {
    size_t n = 0;
    // The bundle itself lies in the same folder, so only names that start with "unpack-" count.
    for (const auto &e : fs::directory_iterator(dir))
        n += e.path().filename().string().rfind("unpack-", 0) == 0 ? 1 : 0;
    return n;
}

// Bundles built to cost what a small file should not: each is refused at its first
// bound, with a message that names it, before the cost is paid, and leaves nothing.
TEST_F(Bundle, HostileArchivesStopAtTheirFirstBound) {
    const nlohmann::json good = config(standardOrder());
    std::string deep = good.dump();
    // Dropping the closing brace lets one more key be appended before the object is closed again.
    // The text stays valid JSON and adds only about 2000 bytes, so the depth limit of 64 is what
    // stops it, not the size limit.
    deep.pop_back();
    deep += ",\"EXTRA\":" + std::string(1000, '[') + std::string(1000, ']') + "}";
    nlohmann::json many = entriesWith(good);
    // Five entries from entriesWith plus 296 make 301, which is 45 over the default limit of 256.
    for (int i = 0; i < 296; ++i)
        many.push_back({"pad" + std::to_string(i) + ".txt", "p"});
    struct Case {
        const char *what;
        nlohmann::json entries;
        const char *message;     // on standard output
        const char *errorOutput; // on standard error, or null for none
    } cases[] = {
        {"a configuration of 4 MiB of brackets",
         nlohmann::json::array({{"a.bin", "AAAA"}, {"Upgrade.json", {{"repeat", "["}, {"times", 4 << 20}}}}),
         "Archive error: Upgrade.json holds 4194304 bytes, more than the 1048576 allowed", nullptr},
        {"301 entries", many, "holds 301 entries, more than the 256 allowed", nullptr},
        {"a valid configuration nested 1000 deep",
         nlohmann::json::array({{"a.bin", "AAAA"}, {"Upgrade.json", deep}}), "json exception ",
         "nested deeper than 64"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bundle = make(c.entries, {"--deflate"});
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Comparing with null at once destroys any record in the same statement, so the folder
        // count below sees only what the reader left behind.
        const bool unpacked = unpack(bundle) != nullptr;
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Checks wait until both captures are closed, since a failure printed earlier would land
        // in the captured text.
        EXPECT_FALSE(unpacked);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        if (c.errorOutput) {
            EXPECT_NE(err.find(c.errorOutput), std::string::npos) << err;
        } else {
            EXPECT_EQ(err.find("Error parsing JSON"), std::string::npos) << "the oversized text was parsed";
        }
        EXPECT_EQ(unpackFolders(tmp.path), 0u) << "the work folder stays behind";
    }
}

// The peak resident size since the last reset, in KiB; -1 when /proc cannot tell or the
// peak could not be reset.
long peakResidentKb(bool reset) {
    if (reset) {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5" << std::flush; // the peak starts again from what is resident now
        // Catches a failed open as well as a failed write; the flush above makes the write happen
        // before this test.
        if (!clear)
            return -1;
    }
    std::ifstream status("/proc/self/status");
    // The line reads like "VmHWM:   5120 kB". The offset 6 skips the label, and atol passes the
    // blanks and stops at the unit.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// A small bundle whose configuration inflates to 16 MiB of brackets: refused by the
// size its directory claims, so neither the text nor a parse of it is ever in memory.
// Read whole and parsed, such a text costs hundreds of MiB.
TEST_F(Bundle, AnOversizedConfigurationIsRefusedBeforeItCostsMemory) {
    // 16 << 20 is 16777216 bytes, sixteen times the configuration limit, yet a run of one
    // character deflates to a tiny fraction of that.
    const std::string bundle = make(
        nlohmann::json::array({{"a.bin", "AAAA"}, {"Upgrade.json", {{"repeat", "["}, {"times", 16 << 20}}}}),
        {"--deflate"});
    EXPECT_LT(fs::file_size(bundle), 128u << 10) << "a small bundle";
    // The reset comes after the bundle is made, so the cost of making it does not count. It also
    // precedes the captures, so a skip leaves none open.
    const long before = peakResidentKb(true);
    if (before <= 0)
        GTEST_SKIP() << "no resettable peak resident size in /proc here";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool unpacked = unpack(bundle) != nullptr;
    const std::string out = ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    // Read without a reset, which would wipe out the peak being measured.
    const long grown = peakResidentKb(false) - before;
    RecordProperty("peak_growth_kib", std::to_string(grown));
    EXPECT_FALSE(unpacked);
    EXPECT_NE(out.find("Upgrade.json holds 16777216 bytes, more than the 1048576 allowed"), std::string::npos)
        << out;
    // Copy buffers and zlib's window; the text alone would be 16 MiB.
    EXPECT_LT(grown, 12 << 10) << "peak grew by " << grown << " KiB";
    EXPECT_EQ(unpackFolders(tmp.path), 0u);
}

// Only the configuration and the files it lists are written, not the bundle's other
// entries nor the work copies, and the folder goes with the record.
TEST_F(Bundle, OnlyNamedFilesAreWrittenAndTheFolderGoesWithTheRecord) {
    nlohmann::json entries = entriesWith(config(standardOrder()));
    entries.push_back({"junk.bin", {{"repeat", std::string(1, '\0')}, {"times", 8 << 20}}});
    auto file = unpack(make(entries, {"--deflate"}));
    ASSERT_TRUE(file);
    // Copied out because the record is gone by the time the folder is checked.
    const fs::path folder = file->_tempDirPath;
    std::set<std::string> written;
    for (const auto &e : fs::directory_iterator(folder))
        written.insert(e.path().filename().string());
    // dup.bin is written because the list names it, although its repeated ORDER keeps it out of
    // firmwareFiles. absent.bin has no entry to write.
    EXPECT_EQ(written, (std::set<std::string>{"Upgrade.json", "a.bin", "b.bin", "c.bin", "dup.bin"}));
    file.reset();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(unpackFolders(tmp.path), 0u);
}

TEST_F(Bundle, EntryCountAndUnpackedSizeAreSettings) {
    using vsdk::firmware::BundleLimits;
    EXPECT_EQ(vsdk::firmware::bundleLimits().maxEntries, 256u);
    EXPECT_EQ(vsdk::firmware::bundleLimits().maxUnpackedBytes, uint64_t(1) << 30);
    const nlohmann::json cfg = config(standardOrder());
    // pad.txt is not counted, as no list names it. A limit of exactly this sum must pass and one
    // byte less must fail.
    const uint64_t named = cfg.dump().size() + 16; // the configuration and four files of four bytes
    nlohmann::json six = entriesWith(cfg);
    six.push_back({"pad.txt", "p"});
    nlohmann::json seven = six;
    seven.push_back({"pad2.txt", "p"});
    struct Case {
        const char *what;
        BundleLimits limits;
        nlohmann::json entries;
        const char *message; // null: unpacked
    } cases[] = {
        {"six entries of six", {6, uint64_t(1) << 30}, six, nullptr},
        {"seven entries of six", {6, uint64_t(1) << 30}, seven, "holds 7 entries, more than the 6 allowed"},
        {"the named files fit exactly", {256, named}, six, nullptr},
        {"one byte too many", {256, named - 1}, six, "more than the "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vsdk::firmware::setBundleLimits(c.limits);
        const std::string bundle = make(c.entries);
        ::testing::internal::CaptureStdout();
        const bool unpacked = unpack(bundle) != nullptr;
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Restored before the checks, so neither the next case nor a later test in this process
        // inherits the small limits.
        vsdk::firmware::setBundleLimits(BundleLimits());
        // A null message doubles as the expectation that the bundle unpacks.
        EXPECT_EQ(unpacked, c.message == nullptr) << out;
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        }
        EXPECT_EQ(unpackFolders(tmp.path), 0u);
    }
}

TEST(BundleHeader, ChecksMagicVersionAndDigest) {
    std::string header = "Velmoran Binary Image";
    // The length is given because the text starts with NUL bytes, where a plain C string would
    // end. Magic, version and digest take 21 + 3 + 16 = 40 bytes.
    header += std::string("\x00\x00\x01", 3);
    header += "0123456789abcdef";
    vsdk::firmware::Digest digest{};
    const auto *bytes = reinterpret_cast<const uint8_t *>(header.data());
    EXPECT_EQ(vsdk::firmware::parseBundleHeader(bytes, header.size(), digest),
              vsdk::firmware::HeaderStatus::Ok);
    EXPECT_EQ(digest[0], '0');
    // Each shorter length cuts into an earlier field: 39 lacks one digest byte, 23 one version
    // byte and 20 one magic byte.
    EXPECT_EQ(vsdk::firmware::parseBundleHeader(bytes, 39, digest),
              vsdk::firmware::HeaderStatus::ShortDigest);
    EXPECT_EQ(vsdk::firmware::parseBundleHeader(bytes, 23, digest), vsdk::firmware::HeaderStatus::BadVersion);
    EXPECT_EQ(vsdk::firmware::parseBundleHeader(bytes, 20, digest), vsdk::firmware::HeaderStatus::BadMagic);
    for (const char *name : {"", ".", "..", "a/b", "a\\b", "c:x"})
        EXPECT_FALSE(vsdk::firmware::isPlainFileName(name)) << name;
    // Two dots inside a name are fine; ".." is refused as a whole name.
    EXPECT_TRUE(vsdk::firmware::isPlainFileName("fw..bin"));
}

} // namespace
