// Any bytes as an MP4 record file, with or without the journal of its writer: open, read
// everything, seek, read again; then the repair of a file without moov, and the repaired
// file read once more.
#include "mp4_record_file.h"
#include "scratch_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
void readAll(const std::string &path, int passes) {
    CZVMP4RecordFile file;
    if (file.Open(path.c_str(), 1, nullptr, false, nullptr, false) != 0)
        return;
    static std::vector<uint8_t> buf(recordfile::kMaxFrameSize);
    for (int pass = 0; pass < passes; ++pass) {
        for (int i = 0; i < 512; ++i) {
            uint32_t n = uint32_t(i % 5 == 2 ? 64 : buf.size());
            if (file.ReadFrame(buf.data(), n) != 0 && i > 4)
                break;
        }
        uint64_t b = 0, e = 0;
        file.GetTimeRange(b, e);
        file.SeekByTime((b + e) / 2);
        file.SeekByKeyFrameIndex(file.GetKeyFrameCount() / 2);
    }
}
} // namespace

// An input "MP4J", n (u32, little-endian), n bytes of file and then its journal; any
// other input is a file alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size >= 8 && std::memcmp(data, "MP4J", 4) == 0) {
        const size_t n = std::min(
            size_t(data[4]) | size_t(data[5]) << 8 | size_t(data[6]) << 16 | size_t(data[7]) << 24, size - 8);
        // The journal lies beside the file, under the name the reader looks for: two
        // real files in a folder of this run.
        static const std::string path = fuzzfile::folder().empty() ? "" : fuzzfile::folder() + "/in.mp4";
        if (path.empty() || !fuzzfile::writeWhole(path, data + 8, n) ||
            !fuzzfile::writeWhole(recordfile::SampleJournalPath(path.c_str()), data + 8 + n, size - 8 - n))
            return 0;
        readAll(path, 2);
        if (CZVMP4RecordFile::Repair(path.c_str()) == 0)
            readAll(path, 1);
        return 0;
    }
    const std::string &path = fuzzfile::fill(data, size);
    if (path.empty())
        return 0;
    readAll(path, 2);
    if (CZVMP4RecordFile::Repair(path.c_str()) == 0)
        readAll(path, 1);
    return 0;
}
