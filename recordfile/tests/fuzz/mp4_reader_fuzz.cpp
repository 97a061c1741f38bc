// Any bytes as an MP4 record file: open, read everything, seek, read again; then the
// repair of a file without moov, and the repaired file read once more.
#include "mp4_record_file.h"
#include "scratch_file.h"

#include <string>
#include <vector>

namespace {
void readAll(const std::string &path, int passes) {
    CZVMP4RecordFile file;
    if (file.Open(path.c_str(), 1, nullptr, false, nullptr, false) != 0) return;
    static std::vector<uint8_t> buf(recordfile::kMaxFrameSize);
    for (int pass = 0; pass < passes; ++pass) {
        for (int i = 0; i < 512; ++i) {
            uint32_t n = uint32_t(i % 5 == 2 ? 64 : buf.size());
            if (file.ReadFrame(buf.data(), n) != 0 && i > 4) break;
        }
        uint64_t b = 0, e = 0;
        file.GetTimeRange(b, e);
        file.SeekByTime((b + e) / 2);
        file.SeekByKeyFrameIndex(file.GetKeyFrameCount() / 2);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &path = fuzzfile::fill(data, size);
    if (path.empty()) return 0;
    readAll(path, 2);
    if (CZVMP4RecordFile::Repair(path.c_str()) == 0) readAll(path, 1);
    return 0;
}
