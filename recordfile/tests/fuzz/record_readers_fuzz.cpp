// Any bytes as a private or AVI record file: open, read everything, seek, read again.
#include "avi_record_file.h"
#include "private_record_file.h"

#include "scratch_file.h"

#include <string>
#include <vector>

namespace {
// Failed reads and seeks are ignored on purpose: the second pass starts from whatever position and
// state they left behind.
void exercise(CBaseRecordFile &file, const char *path, const char *password) {
    if (file.Open(path, 1, password, true, nullptr, false) != 0)
        return;
    static std::vector<uint8_t> buf(recordfile::kMaxFrameSize);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 512; ++i) {
            // Every seventh read offers just 100 bytes, to reach the handling of frames that do
            // not fit.
            uint32_t size = uint32_t(i % 7 == 3 ? 100 : buf.size());
            // Errors in the first nine reads do not end the pass, so the short read at i = 3 is
            // followed by others.
            if (file.ReadFrame(buf.data(), size) < 0 && i > 8)
                break;
        }
        uint64_t b = 0, e = 0;
        file.GetTimeRange(b, e);
        file.SeekByTime((b + e) / 2);
        // Without key frames this asks for index -1.
        file.SeekByKeyFrameIndex(file.GetKeyFrameCount() - 1);
    }
    file.Close();
}
} // namespace

// The first byte selects the run: bit 0 the password, bit 1 the reader. The rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const std::string &path = fuzzfile::fill(data + 1, size - 1);
    if (path.empty())
        return 0;
    const char *password = (data[0] & 1) ? "pw" : nullptr;
    if (data[0] & 2) {
        CZVAVIRecordFile avi;
        exercise(avi, path.c_str(), password);
    } else {
        CZVPrivateRecordFile priv;
        exercise(priv, path.c_str(), password);
    }
    return 0;
}
