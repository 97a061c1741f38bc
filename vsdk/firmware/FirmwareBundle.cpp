/*
 * Turns a firmware bundle into a private folder of firmware files and an InputFile that describes
 * them. UnpackFw::unpack drives the stages in a fixed order, because each reads what the one
 * before left in the folder: BinaryFw strips the header and descrambles the body into a zip,
 * ArchiveFw extracts Upgrade.json and the files it names, and UpgradeConfigFw fills in the
 * InputFile. All stages share that InputFile and its _tempDirPath. Errors are printed and passed
 * up as false, and unpack then drops the InputFile together with its folder.
 */
#include "vsdk/firmware/FirmwareBundle.h"

#include <openssl/evp.h>
#include <unzip.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vsdk::firmware {

namespace {

const char magic[] = "Velmoran Binary Image";
// The length without the terminating zero, which the file does not contain.
constexpr size_t magicSize = 21;
const uint8_t version[3] = {0x00, 0x00, 0x01};
constexpr size_t copyChunk = 1048576;
constexpr size_t entryChunk = 65536;

std::string hex(const uint8_t *d, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[d[i] >> 4];
        out += digits[d[i] & 15];
    }
    return out;
}

// unique_ptr does not call its deleter on null, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
File openFile(const std::string &path, const char *mode) {
    return File(std::fopen(path.c_str(), mode));
}

// Measures by seeking to the end and then rewinds, so callers can read from the first byte
// straight away. Gives -1 when the seek or ftell fails.
int64_t fileSize(std::FILE *f) {
    if (std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    return size;
}

// The conversions the bundle configuration is read with.
std::string asText(const nlohmann::json &v) {
    // A string comes out bare, anything else as its JSON text: 7 becomes "7" and null becomes
    // "null".
    return v.is_string() ? v.get<std::string>() : v.dump();
}

int32_t asInteger(const nlohmann::json &v) {
    int64_t n = 0;
    if (v.is_number_integer() || v.is_number_unsigned())
        n = v.get<int64_t>();
    else if (v.is_number_float())
        n = static_cast<int64_t>(v.get<double>());
    else if (v.is_boolean())
        n = v.get<bool>() ? 1 : 0;
    else if (v.is_string()) {
        const std::string s = v.get<std::string>();
        size_t used = 0;
        n = std::stoll(s, &used, 10); // throws on no digits
        if (used != s.size())
            throw std::invalid_argument("not an integer");
    } else
        throw std::invalid_argument("not an integer");
    // Keeps the low 32 bits instead of refusing larger values: 4294967295 becomes -1, so an
    // unsigned 32-bit id keeps its bit pattern.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n)));
}

// Atomic, so the limits can be changed while another thread unpacks; they start from the defaults
// of BundleLimits.
std::atomic<uint64_t> limitEntries{BundleLimits().maxEntries};
std::atomic<uint64_t> limitUnpackedBytes{BundleLimits().maxUnpackedBytes};

// The configuration's JSON, nested no deeper than maxConfigDepth: a small text of
// brackets would otherwise cost a node per byte.
template <typename Input> nlohmann::json parseConfig(Input &&input) {
    return nlohmann::json::parse(
        std::forward<Input>(input), [](int depth, nlohmann::json::parse_event_t, nlohmann::json &) {
            // Throws because returning false would only discard the value and let the parser carry
            // on. Both users of parseConfig catch std::exception.
            if (depth > maxConfigDepth)
                throw std::length_error("nested deeper than " + std::to_string(maxConfigDepth));
            return true;
        });
}

// Remembers where an entry sits in the archive, so that extractEntry can return to it without
// searching by name.
struct EntryInfo {
    std::string name;
    uint64_t size = 0; // uncompressed, as the directory claims
    unz64_file_pos position{};
};

// The archive's directory, every name checked to be a plain file name.
bool listEntries(unzFile zip, uint64_t count, const std::string &archivePath,
                 std::vector<EntryInfo> &entries) {
    int status = unzGoToFirstFile(zip);
    // The count comes from the archive's own end record. If the directory holds fewer entries, the
    // status left by unzGoToNextFile is no longer UNZ_OK and the next round fails; after the last
    // round it is not looked at.
    for (uint64_t i = 0; i < count; ++i) {
        char nameBuffer[256] = {};
        unz_file_info64 info{};
        EntryInfo entry;
        // A name of 256 bytes or more would not fit the buffer with its terminator, so it is
        // refused rather than used cut short; 255 is the longest accepted.
        if (status != UNZ_OK ||
            unzGetCurrentFileInfo64(zip, &info, nameBuffer, sizeof nameBuffer, nullptr, 0, nullptr, 0) !=
                UNZ_OK ||
            info.size_filename >= sizeof nameBuffer || unzGetFilePos64(zip, &entry.position) != UNZ_OK) {
            std::cout << "Archive error: " << archivePath;
            return false;
        }
        // Assigned by length, so a zero byte inside the name survives and isPlainFileName can
        // reject it.
        entry.name.assign(nameBuffer, info.size_filename);
        entry.size = info.uncompressed_size;
        if (!isPlainFileName(entry.name)) {
            std::cout << "Archive error opening file stream at " << entry.name;
            return false;
        }
        entries.push_back(std::move(entry));
        status = unzGoToNextFile(zip);
    }
    return true;
}

// Writes one entry into the work folder: at most entryLimit bytes of it, and at most
// what is left of the bundle's whole allowance (total counts up across entries).
bool extractEntry(unzFile zip, const EntryInfo &entry, const std::string &folder,
                  const std::string &archivePath, uint64_t entryLimit, uint64_t totalLimit, uint64_t &total) {
    if (unzGoToFilePos64(zip, &entry.position) != UNZ_OK) {
        std::cout << "Archive error locating sub-file.";
        return false;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        std::cout << "Archive error opening current file";
        return false;
    }
    // Closes the entry on every return below, which leaves the archive handle ready for the next
    // entry.
    struct EntryCloser {
        unzFile zip;
        ~EntryCloser() { unzCloseCurrentFile(zip); }
    } entryCloser{zip};
    File out = openFile(joinPath(folder, entry.name), "wb");
    if (!out) {
        std::cout << "Archive error opening file stream at " << entry.name;
        return false;
    }
    std::vector<uint8_t> buffer(entryChunk);
    uint64_t written = 0;
    for (;;) {
        const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            std::cout << "Archive error: " << archivePath;
            return false;
        }
        if (n == 0)
            break;
        // Counts the bytes that really come out, since the size in the directory is only a claim.
        // The checks stand before fwrite: if an entry claims 100 bytes and the first read yields
        // 65536, it is refused with nothing written.
        written += static_cast<uint64_t>(n);
        total += static_cast<uint64_t>(n);
        if (written > entry.size || written > entryLimit) {
            std::cout << "Archive error: " << entry.name << " unpacks to more than the "
                      << std::min(entry.size, entryLimit) << " bytes allowed";
            return false;
        }
        if (total > totalLimit) {
            std::cout << "Archive error: the bundle unpacks to more than the " << totalLimit
                      << " bytes allowed";
            return false;
        }
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out.get()) != static_cast<size_t>(n)) {
            std::cout << "Archive error opening file stream at " << entry.name;
            return false;
        }
    }
    // Buffered data may reach the disk only at fclose, so a full disk can show up here first.
    // release() hands over the pointer, so the deleter does not close the file a second time.
    if (std::fclose(out.release()) != 0) {
        std::cout << "Archive error opening file stream at " << entry.name;
        return false;
    }
    return true;
}

} // namespace

void setBundleLimits(const BundleLimits &limits) {
    limitEntries.store(limits.maxEntries);
    limitUnpackedBytes.store(limits.maxUnpackedBytes);
}

BundleLimits bundleLimits() {
    BundleLimits limits;
    limits.maxEntries = limitEntries.load();
    limits.maxUnpackedBytes = limitUnpackedBytes.load();
    return limits;
}

WorkFolder::~WorkFolder() {
    // The error_code overload reports a failed removal instead of throwing, which a destructor
    // must not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Checks the fields in file order, so a short file is reported by the first field it fails to
// fill: 22 bytes that start with the right magic give BadVersion. The digest is written only when
// the result is Ok.
HeaderStatus parseBundleHeader(const uint8_t *data, size_t size, Digest &digest) {
    if (size < magicSize || std::memcmp(data, magic, magicSize) != 0)
        return HeaderStatus::BadMagic;
    if (size < magicSize + 3 || std::memcmp(data + magicSize, version, 3) != 0)
        return HeaderStatus::BadVersion;
    if (size < bundleHeaderSize)
        return HeaderStatus::ShortDigest;
    // The digest follows the 21 bytes of magic and 3 of version, at 24.
    std::memcpy(digest.data(), data + 24, digest.size());
    return HeaderStatus::Ok;
}

// XORs the data with the digest repeated every 16 bytes. The offset is the position of data[0] in
// the whole body, so working in chunks gives the same result as one pass: at offset 18 the first
// byte uses digest[2].
void descramble(uint8_t *data, size_t size, uint64_t offset, const Digest &digest) {
    for (size_t k = 0; k < size; ++k)
        data[k] ^= digest[(offset + k) % 16];
}

// Keeps joinPath inside its folder: "../x" is refused for its separator and ".." by name. A zero
// byte is refused because c_str() would end the path there and open a different file.
bool isPlainFileName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string joinPath(const std::string &dir, const std::string &name) {
    return dir + "/" + name;
}

} // namespace vsdk::firmware

using namespace vsdk::firmware;

// Called last by loadFromString, since it copies the fields as they stand at that moment. The DATE
// line is today's local date, not the FIRMWARE_DATE of the configuration.
void InputFile::buildSummary() {
    char date[16] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    std::cout << date << std::endl;
    std::string s = "\nID_UDID " + std::to_string(udid) + "\nID_DEVICE_TYPE " + std::to_string(deviceType) +
                    "\nID_DEVICE_MODEL " + deviceModel + "\nFIRMWARE_FILES \n";
    for (const auto &f : firmwareFiles)
        s += f + "\n ";
    s += "\nID_FIRMWARE_BOARD " + firmwareBoard + "\nID_FIRMWARE_STAMP " + firmwareStamp + "\nDATE " + date +
         "\nID_FIRMWARE_MODULES " + firmwareModules + "\nID_FIRMWARE_DESCRIPTION " + firmwareDescription +
         "\nBOARD_ALIASES \n";
    for (const auto &a : boardAliases)
        s += a + "\n";
    summary = std::move(s);
}

// Both paths are fixed here, so the InputFile must already point at the work folder when this is
// built. ArchiveFw looks for the same temp.zip name.
BinaryFw::BinaryFw(InputFile &file)
    : _archiveFilePath(joinPath(file._tempDirPath, "temp.zip")),
      _xorFilePath(joinPath(file._tempDirPath, "xor.data")), input(file) {
    std::cout << "\n_archiveFilePath: " << _archiveFilePath << "\n_xorFilePath: " << _xorFilePath;
}

// Checks the header, keeps its digest for readXorFile and copies the rest of the bundle, still
// scrambled, to xor.data. It must therefore run before readXorFile.
bool BinaryFw::readBinaryFile() {
    const std::string &path = input._inputFilePath;
    std::cout << "Reading:" << path;
    File in = openFile(path, "rb");
    if (!in) {
        std::cout << "File is not exist: " << path;
        return false;
    }
    const int64_t size = fileSize(in.get());
    // A failed measurement gives -1 and is refused along with files above 2147483647 bytes.
    if (size < 0 || size > INT32_MAX) {
        std::cout << "Error reading file: " << path;
        return false;
    }
    uint8_t header[bundleHeaderSize];
    const size_t got = std::fread(header, 1, sizeof header, in.get());
    switch (parseBundleHeader(header, got, digest)) {
    case HeaderStatus::BadMagic:
        std::cout << "Error reading header from " << path;
        return false;
    case HeaderStatus::BadVersion:
        std::cout << "Error reading version from " << path;
        return false;
    case HeaderStatus::ShortDigest:
        std::cout << "Error reading MD5 hash from " << path;
        return false;
    case HeaderStatus::Ok:
        break;
    }
    File out = openFile(_xorFilePath, "wb");
    if (!out) {
        std::cout << "File is not writable: " << _xorFilePath;
        return false;
    }
    std::vector<uint8_t> buffer(copyChunk);
    // Reading the header has left the file at this position, so the copy goes on without a seek. A
    // body of 2500000 bytes is copied as 1048576, 1048576 and 402848.
    int64_t position = bundleHeaderSize;
    while (position < size) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(size - position, copyChunk));
        const size_t n = std::fread(buffer.data(), 1, chunk, in.get());
        if (n != chunk) {
            std::cout << "Error reading file: " << path;
            return false;
        }
        if (std::fwrite(buffer.data(), 1, n, out.get()) != n) {
            std::cout << "Error writing file: " << _xorFilePath;
            return false;
        }
        position += static_cast<int64_t>(n);
    }
    if (std::fclose(out.release()) != 0) {
        std::cout << "Error writing file: " << _xorFilePath;
        return false;
    }
    return true;
}

// Descrambles xor.data into temp.zip and hashes the result on the way. The digest from the header
// serves twice: as the XOR pad and as the MD5 that the descrambled archive must have.
bool BinaryFw::readXorFile() {
    std::cout << "Reading:" << _xorFilePath;
    File in = openFile(_xorFilePath, "rb");
    if (!in) {
        std::cout << "File is not exist: " << _xorFilePath;
        return false;
    }
    const int64_t size = fileSize(in.get());
    File out = openFile(_archiveFilePath, "wb");
    if (!out) {
        std::cout << "Error creating file: " << _archiveFilePath;
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!md5 || EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr) != 1)
        return false;
    // Whole 16-byte blocks at a time, so the pad lines up with every block.
    std::vector<uint8_t> buffer(copyChunk);
    int64_t position = 0;
    while (position < size) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(size - position, copyChunk));
        if (std::fread(buffer.data(), 1, chunk, in.get()) != chunk) {
            std::cout << "Error reading file: " << _xorFilePath;
            return false;
        }
        descramble(buffer.data(), chunk, static_cast<uint64_t>(position), digest);
        if (std::fwrite(buffer.data(), 1, chunk, out.get()) != chunk) {
            std::cout << "Error writing file: " << _archiveFilePath;
            return false;
        }
        // Hashes after descrambling, because the header's digest is that of the plain archive.
        EVP_DigestUpdate(md5.get(), buffer.data(), chunk);
        position += static_cast<int64_t>(chunk);
    }
    std::cout << "Computing MD5 hash:" << _archiveFilePath;
    // Closed before the hash is compared, so the archive is complete on disk when ArchiveFw opens
    // it.
    if (std::fclose(out.release()) != 0) {
        std::cout << "Error writing file: " << _archiveFilePath;
        return false;
    }
    uint8_t computed[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(md5.get(), computed, &length);
    if (length != digest.size() || std::memcmp(computed, digest.data(), digest.size()) != 0) {
        std::cout << "Invalid MD5 hash:" << hex(computed, length) << " " << hex(digest.data(), digest.size());
        return false;
    }
    return true;
}

ArchiveFw::ArchiveFw(InputFile &file) : archivePath(joinPath(file._tempDirPath, "temp.zip")), input(file) {}

// Works in two passes: the first extracts Upgrade.json and collects the names in it, the second
// extracts the entries with those names. An archive without Upgrade.json still gives true here;
// unpack then fails in loadFromFile, which cannot open the file.
bool ArchiveFw::read() {
    unzFile zip = unzOpen64(archivePath.c_str());
    if (!zip) {
        std::cout << "Error opening archive:" << archivePath;
        return false;
    }
    struct Closer {
        unzFile zip;
        ~Closer() { unzClose(zip); }
    } closer{zip};

    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
        std::cout << "Archive error: " << archivePath;
        return false;
    }
    // One copy of the limits serves the whole archive, so a change made meanwhile does not affect
    // it.
    const BundleLimits limits = bundleLimits();
    if (global.number_entry > limits.maxEntries) {
        std::cout << "Archive error: " << archivePath << " holds " << global.number_entry
                  << " entries, more than the " << limits.maxEntries << " allowed";
        return false;
    }
    // Entries are taken by position, not located by name, so two names that differ
    // only in case each stand for their own entry.
    std::vector<EntryInfo> entries;
    if (!listEntries(zip, global.number_entry, archivePath, entries))
        return false;

    // The configuration first, then only the files it names: nothing else is written.
    uint64_t total = 0;
    std::set<std::string> named;
    for (const EntryInfo &entry : entries) {
        if (entry.name != "Upgrade.json")
            continue;
        if (entry.size > maxConfigBytes) {
            std::cout << "Archive error: Upgrade.json holds " << entry.size << " bytes, more than the "
                      << maxConfigBytes << " allowed";
            return false;
        }
        if (!extractEntry(zip, entry, input._tempDirPath, archivePath, maxConfigBytes,
                          limits.maxUnpackedBytes, total))
            return false;
        // Should several entries be called Upgrade.json, the last one replaces both the file on
        // disk and this set, so the two stay in step.
        const std::vector<std::string> names = readFirstFileName(joinPath(input._tempDirPath, entry.name));
        named = std::set<std::string>(names.begin(), names.end());
    }
    // Adds the claimed sizes to the bytes already unpacked for the configuration, so an oversized
    // bundle is refused before any firmware is written. extractEntry still counts the real bytes
    // against the same limit, through total.
    uint64_t claimed = total;
    for (const EntryInfo &entry : entries) {
        if (!named.count(entry.name))
            continue;
        if (entry.size > maxEntryBytes) {
            std::cout << "Archive failed to read size of file";
            return false;
        }
        claimed += entry.size;
    }
    if (claimed > limits.maxUnpackedBytes) {
        std::cout << "Archive error: the bundle unpacks to " << claimed << " bytes, more than the "
                  << limits.maxUnpackedBytes << " allowed";
        return false;
    }
    for (const EntryInfo &entry : entries)
        if (named.count(entry.name) && !extractEntry(zip, entry, input._tempDirPath, archivePath,
                                                     maxEntryBytes, limits.maxUnpackedBytes, total))
            return false;
    return true;
}

// Returns every FILENAME in array order, whatever its ORDER, and also stores the first element's
// name in input.firstFileName if it is a string. A FILENAME of 7 is returned as "7" but not
// stored. An unreadable or invalid configuration gives an empty list, so read() extracts no
// firmware and the error comes up again in loadFromString.
std::vector<std::string> ArchiveFw::readFirstFileName(const std::string &configPath) {
    std::vector<std::string> names;
    std::ifstream in(configPath, std::ios::binary);
    if (!in)
        return names;
    nlohmann::json root;
    try {
        root = parseConfig(in);
    } catch (const std::exception &e) {
        std::cerr << "Error parsing JSON: " << e.what() << std::endl;
        return names;
    }
    if (!root.is_object() || !root.contains("ORDERED_UPGRADE") || !root["ORDERED_UPGRADE"].is_array() ||
        root["ORDERED_UPGRADE"].empty()) {
        std::cerr << "Invalid or empty 'ORDERED_UPGRADE' array" << std::endl;
        return names;
    }
    const auto &ordered = root["ORDERED_UPGRADE"];
    for (const auto &element : ordered)
        if (element.is_object() && element.contains("FILENAME"))
            names.push_back(asText(element["FILENAME"]));
    const auto &first = ordered[0];
    if (first.is_object() && first.contains("FILENAME") && first["FILENAME"].is_string())
        input.firstFileName = first["FILENAME"].get<std::string>();
    else
        std::cerr << "Invalid or missing 'FILENAME' string in the first 'ORDERED_UPGRADE' object"
                  << std::endl;
    return names;
}

UpgradeConfigFw::UpgradeConfigFw(std::string configFilePath, InputFile &file)
    : _configFilePath(std::move(configFilePath)), input(file) {
    std::cout << "_configFilePath:" << _configFilePath;
}

bool UpgradeConfigFw::loadFromFile() {
    File in = openFile(_configFilePath, "rb");
    if (!in) {
        std::cout << "Open file error." << _configFilePath;
        return false;
    }
    const int64_t size = fileSize(in.get());
    // The size is checked before the buffer is allocated, so maxConfigBytes also bounds the memory
    // used.
    if (size < 0 || static_cast<uint64_t>(size) > maxConfigBytes) {
        std::cout << "Error reading file: " << _configFilePath;
        return false;
    }
    std::string content(static_cast<size_t>(size), '\0');
    if (std::fread(content.data(), 1, content.size(), in.get()) != content.size()) {
        std::cout << "Error reading file: " << _configFilePath;
        return false;
    }
    return loadFromString(content);
}

// Fills the InputFile from the configuration text. Fields are set one after another, so a false
// result can leave it partly filled; unpack discards it in that case.
bool UpgradeConfigFw::loadFromString(const std::string &text) {
    try {
        const nlohmann::json root = parseConfig(text);
        static const char *const keys[] = {"UDID",
                                           "DEVICE_TYPE",
                                           "DEVICE_MODEL",
                                           "ORDERED_UPGRADE",
                                           "FIRMWARE_BOARD",
                                           "FIRMWARE_STAMP",
                                           "FIRMWARE_DATE",
                                           "FIRMWARE_MODULES",
                                           "FIRMWARE_DESCRIPTION",
                                           "FIRMWARE_BOARD_ALIASES"};
        // All ten keys must be present, even FIRMWARE_DATE, whose value is not kept; other keys
        // are ignored.
        bool complete = root.is_object();
        for (const char *key : keys)
            complete = complete && root.contains(key);
        if (!complete) {
            std::cout << "Invalid root object." << root.dump();
            return false;
        }
        input.udid = asInteger(root["UDID"]);
        input.deviceType = asInteger(root["DEVICE_TYPE"]);
        input.deviceModel = asText(root["DEVICE_MODEL"]);
        const auto &ordered = root["ORDERED_UPGRADE"];
        if (!ordered.is_array())
            throw std::invalid_argument("ORDERED_UPGRADE");
        // The map sorts by ORDER, so the files come out in upgrade order however the array lists
        // them: ORDER 2 "b.bin" before ORDER 1 "a.bin" still gives a.bin first. emplace keeps the
        // first file given for an ORDER.
        std::map<int32_t, std::string> byOrder;
        for (const auto &element : ordered) {
            if (!element.is_object() || !element.contains("ORDER") || !element.contains("FILENAME") ||
                !isPlainFileName(asText(element["FILENAME"]))) {
                std::cout << "Invalid value." << element.dump();
                return false;
            }
            byOrder.emplace(asInteger(element["ORDER"]), asText(element["FILENAME"]));
        }
        input.firmwareFiles.clear();
        for (const auto &entry : byOrder) {
            const std::string path = joinPath(input._tempDirPath, entry.second);
            std::cout << "fwFilePath:" << path;
            // Opened only to see whether the file was extracted. One that is absent is left out of
            // firmwareFiles, and loading goes on.
            if (!openFile(path, "rb")) {
                std::cout << "File is not exist:" << path;
                continue;
            }
            input.firmwareFiles.push_back(path);
        }
        input.firmwareBoard = asText(root["FIRMWARE_BOARD"]);
        input.firmwareStamp = asText(root["FIRMWARE_STAMP"]);
        (void)asText(root["FIRMWARE_DATE"]);
        input.firmwareModules = asText(root["FIRMWARE_MODULES"]);
        input.firmwareDescription = asText(root["FIRMWARE_DESCRIPTION"]);
        const auto &aliases = root["FIRMWARE_BOARD_ALIASES"];
        if (!aliases.is_array())
            throw std::invalid_argument("FIRMWARE_BOARD_ALIASES");
        input.boardAliases.clear();
        for (const auto &alias : aliases)
            input.boardAliases.push_back(asText(alias));
        input.buildSummary();
        return true;
    } catch (const std::exception &) {
        // Parse errors, too deep nesting and values that asInteger refuses all end here.
        std::cout << "json exception ";
        return false;
    }
}

UnpackFw::UnpackFw(std::string tempDirPath, std::string inputFilePath)
    : file(std::make_unique<InputFile>(std::move(tempDirPath), std::move(inputFilePath))) {}

// Runs the whole chain. Every failure resets file, so a later call returns false at once.
bool UnpackFw::unpack() {
    if (!file)
        return false;
    std::cout << "unpack started";
    try {
        // A fresh folder of our own under the given one: nothing left by an
        // earlier bundle can be read or sent.
        std::string pattern = joinPath(file->_tempDirPath, "unpack-XXXXXX");
        // mkdtemp replaces the X characters in place, so pattern then holds the path of the new
        // folder.
        if (!::mkdtemp(pattern.data())) {
            std::cout << "File is not writable: " << pattern;
            file.reset();
            return false;
        }
        file->_tempDirPath = pattern;
        // Owned from here on: whichever way a later step fails, file.reset() drops the WorkFolder,
        // whose destructor deletes the folder.
        file->workFolder = std::make_shared<WorkFolder>(pattern);
        bool ok = BinaryFw(*file).read();
        // The work copies are not needed once read: the folder holds the firmware alone.
        std::remove(joinPath(pattern, "xor.data").c_str());
        // Runs only if the bundle was read, while the work copies are removed either way.
        ok = ok && ArchiveFw(*file).read();
        std::remove(joinPath(pattern, "temp.zip").c_str());
        if (ok) {
            UpgradeConfigFw config(joinPath(file->_tempDirPath, "Upgrade.json"), *file);
            ok = config.loadFromFile();
        }
        if (!ok) {
            file.reset();
            return false;
        }
        std::cout << file->summary << std::endl;
        return true;
    } catch (...) {
        file.reset();
        return false;
    }
}
