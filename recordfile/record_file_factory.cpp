/*
 * Picks the record file class from a file name's extension, creates the object, and deletes
 * recordings. Creation and removal both go through recordFileKindFor, so they agree on what counts
 * as an MP4.
 */
#include "avi_record_file.h"
#include "base_record_file.h"
#include "mp4_record_file.h"
#include "private_record_file.h"

#include <cstring>

#include <unistd.h>

namespace recordfile {

RecordFileKind recordFileKindFor(const char *fileName) {
    if (!fileName)
        return RecordFileKind::None;
    // The last dot decides, so a.avi.mp4 is an Mp4.
    const char *dot = std::strrchr(fileName, '.');
    if (!dot)
        return RecordFileKind::None;
    // Exactly the first three characters, case-sensitive: clip.AVI is a private file.
    if (std::strncmp(dot + 1, "avi", 3) == 0)
        return RecordFileKind::Avi;
    if (std::strncmp(dot + 1, "mp4", 3) == 0)
        return RecordFileKind::Mp4;
    return RecordFileKind::Private;
}

std::unique_ptr<CBaseRecordFile> CreateRecordFile(const char *fileName) {
    switch (recordFileKindFor(fileName)) {
    case RecordFileKind::Avi:
        return std::make_unique<CZVAVIRecordFile>();
    case RecordFileKind::Private:
        return std::make_unique<CZVPrivateRecordFile>();
    case RecordFileKind::Mp4:
        return std::make_unique<CZVMP4RecordFile>();
    case RecordFileKind::None:
        break;
    }
    return nullptr;
}

int RemoveRecordFile(const char *fileName) {
    if (!fileName)
        return -1;
    // An MP4 can have a separate sample journal, which goes first. The result of that removal is
    // ignored; only the recording's own unlink decides the return value.
    if (recordFileKindFor(fileName) == RecordFileKind::Mp4)
        ::unlink(SampleJournalPath(fileName).c_str());
    return ::unlink(fileName);
}

} // namespace recordfile
