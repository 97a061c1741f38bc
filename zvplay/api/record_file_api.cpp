// Record files without an instance: made by extension, written frame by frame.
#include "ZVPlay.h"

#include "api/guard.h"

#include "base_record_file.h"
#include "frame_head.h"
#include "parameter_sets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

using namespace zvplay;

extern "C" {

ZVPLAY_API ZVPlayRecordFile ZVPlayCreateRecordFile(const char *path) {
    return exportGuard("ZVPlayCreateRecordFile", static_cast<ZVPlayRecordFile>(nullptr),
                       [&]() -> ZVPlayRecordFile {
                           auto file = recordfile::CreateRecordFile(path);
                           if (!file)
                               return nullptr;
                           struct stat st {};
                           const bool existed = ::lstat(path, &st) == 0;
                           if (file->Open(path, 0, nullptr, true, nullptr, false) != 0) {
                               if (!existed)
                                   recordfile::RemoveRecordFile(path); // half made (a full disk)
                               return nullptr;
                           }
                           return recordFileHandles().add(std::move(file));
                       });
}

ZVPLAY_API int ZVPlayInputRecordFile(ZVPlayRecordFile handle, const void *frame, int size) {
    return exportGuard("ZVPlayInputRecordFile", -1, [&] {
        if (!handle || !frame || size == 0)
            return -1;
        const auto *f = static_cast<const uint8_t *>(frame);
        // The header must be there and must not promise more payload than was given.
        if (size < int(recordfile::kFrameHeadSize))
            return -1;
        const uint32_t length = recordfile::rd32(f + 12);
        if (uint64_t(length) + recordfile::kFrameHeadSize > uint64_t(size))
            return -1;
        auto file = recordFileHandles().find(handle);
        if (!file)
            return -1;
        uint32_t written = length + recordfile::kFrameHeadSize;
        const bool video = recordfile::isVideoKind(f[4]);
        const bool annexB = length >= 4 && std::memcmp(f + 40, "\0\0\0\1", 4) == 0;
        if (video && !annexB && (recordfile::isH264Codec(f[5]) || recordfile::isH265Codec(f[5]))) {
            // Length-prefixed units get their start codes back in the file's work buffer:
            // the caller's frame is not ours to change.
            if (written > recordfile::kMaxFrameSize)
                return -1;
            uint8_t *work = file->workBuffer();
            if (!work)
                return -1;
            std::memcpy(work, f, written);
            recordfile::RestoreStartCodes(work + 40, length);
            return file->WriteFrame(work, written, nullptr) >= 0 ? 0 : -1;
        }
        // A writer opened without a password leaves the frame as it is. A frame at the
        // day change is written like any other (the writer's 2 only says where it fell).
        return file->WriteFrame(const_cast<uint8_t *>(f), written, nullptr) >= 0 ? 0 : -1;
    });
}

// -1 when the file could not be finished (its index or trailer did not reach the disk):
// it is then no whole recording, whatever its frames.
ZVPLAY_API int ZVPlayDestroyRecordFile(ZVPlayRecordFile handle) {
    return exportGuard("ZVPlayDestroyRecordFile", -1, [&] {
        std::unique_ptr<CBaseRecordFile> file;
        if (recordFileHandles().take(handle, file) == HandleTable<CBaseRecordFile>::Removal::Removed)
            return file->Close() == 0 ? 0 : -1;
        return 0;
    });
}

} // extern "C"
