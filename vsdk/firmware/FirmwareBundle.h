#pragma once
// Reader of .vbi firmware bundles: a 40-byte header (magic, version, MD5 of the
// plain zip) and the zip scrambled with that digest, unpacked into a work folder.
// Runs on the caller's thread, no locks; every failure is a false return.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vsdk::firmware {

constexpr size_t bundleHeaderSize = 40;
using Digest = std::array<uint8_t, 16>;

enum class HeaderStatus { Ok, BadMagic, BadVersion, ShortDigest };
// Checks the first bytes of a bundle and takes the digest out of them.
HeaderStatus parseBundleHeader(const uint8_t *data, size_t size, Digest &digest);
// Byte k of the area after the header XOR digest[(offset + k) mod 16], in place.
void descramble(uint8_t *data, size_t size, uint64_t offset, const Digest &digest);
// A name that stays a file name in the work folder: not empty, no separators or
// drive colon, not "." or "..".
bool isPlainFileName(const std::string &name);
std::string joinPath(const std::string &dir, const std::string &name);

// Largest archive entry written out, and largest "Upgrade.json" read; a zip header
// that claims more (or an entry that inflates past it) fails the unpack before a
// byte of it is read.
constexpr uint64_t maxEntryBytes = 1ull << 30;
constexpr uint64_t maxConfigBytes = 1u << 20;
// Deepest nesting of arrays and objects read from "Upgrade.json".
constexpr int maxConfigDepth = 64;

// What an archive may cost: entries in its directory, and bytes written out for
// "Upgrade.json" and the files it names together. Process-wide settings; the first
// bound reached fails the unpack with a message that names it.
struct BundleLimits {
    uint64_t maxEntries = 256;
    uint64_t maxUnpackedBytes = 1ull << 30;
};
void setBundleLimits(const BundleLimits &limits);
BundleLimits bundleLimits();

// The folder one unpack writes into; removed with everything in it when the last
// owner lets go, however the upgrade that used it ended.
class WorkFolder {
public:
    explicit WorkFolder(std::string path) : path_(std::move(path)) {}
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

} // namespace vsdk::firmware

class InputFile {
public:
    InputFile(std::string tempDirPath, std::string inputFilePath)
        : _tempDirPath(std::move(tempDirPath)), _inputFilePath(std::move(inputFilePath)) {}
    virtual ~InputFile() = default;
    void buildSummary();

    std::string _tempDirPath;
    std::string _inputFilePath;
    int32_t udid = 0;
    int32_t deviceType = 0;
    std::string deviceModel;
    std::string firmwareModules;
    std::string firmwareBoard;
    std::string firmwareStamp;
    std::string firmwareDescription;
    std::vector<std::string> boardAliases;
    std::vector<std::string> firmwareFiles;
    std::string summary;
    std::string firstFileName;
    // The unpack's own folder, which holds the files above.
    std::shared_ptr<vsdk::firmware::WorkFolder> workFolder;
};

class BinaryFw {
public:
    explicit BinaryFw(InputFile &file);
    virtual ~BinaryFw() = default;
    bool read() { return readBinaryFile() && readXorFile(); }
    bool readBinaryFile();
    bool readXorFile();

private:
    std::string _archiveFilePath;
    std::string _xorFilePath;
    vsdk::firmware::Digest digest{};
    InputFile &input;
};

class ArchiveFw {
public:
    explicit ArchiveFw(InputFile &file);
    virtual ~ArchiveFw() = default;
    bool read();

private:
    // The names the configuration lists under ORDERED_UPGRADE; fills firstFileName.
    std::vector<std::string> readFirstFileName(const std::string &configPath);
    std::string archivePath;
    InputFile &input;
};

class UpgradeConfigFw {
public:
    UpgradeConfigFw(std::string configFilePath, InputFile &file);
    virtual ~UpgradeConfigFw() = default;
    bool loadFromFile();
    bool loadFromString(const std::string &text);

private:
    std::string _configFilePath;
    InputFile &input;
};

class UnpackFw {
public:
    // tempDirPath: the folder under which each unpack makes a fresh work folder of
    // its own, so files of an earlier bundle are never picked up.
    UnpackFw(std::string tempDirPath, std::string inputFilePath);
    virtual ~UnpackFw() = default;
    // Once. On success the record goes to the caller; on failure it is gone.
    bool unpack();
    std::unique_ptr<InputFile> take() { return std::move(file); }

private:
    std::unique_ptr<InputFile> file;
};
