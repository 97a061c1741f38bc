/*
 * Turns a caller's file list, in any of three memory layouts, into LocalFileItem vectors and opens
 * the named record files one at a time. OpenRecordReader creates and opens a reader, which open()
 * and advance() keep in file_; its frames are read into one shared buffer. openList() settles on
 * the first item that opens, and advance() moves on from there once the reader yields no more
 * frames. Nothing here locks: the players call the source with their file mutex held.
 */
#include "file/local_file_source.h"

#include "frame_head.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace zvplay {

namespace {
// The scan stops at size, so a field without a terminator is accepted. With keep at size - 1 a
// completely filled field loses its last byte; with size 264 and keep 1022 the cap never applies.
std::string field(const char *p, size_t size, size_t keep) {
    size_t n = strnlen(p, size);
    return std::string(p, n < keep ? n : keep);
}
int64_t i64(const uint8_t *p) {
    return int64_t(recordfile::rd64(p));
}
} // namespace

std::vector<LocalFileItem> itemsOfFileList(const ZVPlayFileList *list) {
    std::vector<LocalFileItem> out;
    if (!list || !list->items || list->count <= 0)
        return out;
    for (int i = 0; i < list->count; ++i) {
        const ZVPlayFileListItem &from = list->items[i];
        LocalFileItem item;
        item.path = field(from.path, sizeof from.path, sizeof from.path - 1);
        item.beginUs = from.beginUs;
        item.endUs = from.endUs;
        item.carried[0] = from.carried[0];
        item.carried[1] = from.carried[1];
        item.password = field(from.password, sizeof from.password, sizeof from.password - 1);
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<LocalFileItem> itemsOf616(const void *list) {
    std::vector<LocalFileItem> out;
    if (!list)
        return out;
    // The same container as the file list: the items, then their count.
    const auto *container = static_cast<const ZVPlayFileList *>(list);
    const auto *items = reinterpret_cast<const uint8_t *>(container->items);
    if (!items || container->count <= 0)
        return out;
    for (int i = 0; i < container->count; ++i) {
        // Items lie 616 bytes apart, so item 2 starts at byte 1232. Bytes from 296 on are not
        // read, and no password is set.
        const uint8_t *p = items + size_t(i) * 616;
        LocalFileItem item;
        item.path = field(reinterpret_cast<const char *>(p), 264, 1022);
        item.beginUs = i64(p + 264);
        item.endUs = i64(p + 272);
        item.carried[0] = recordfile::rd64(p + 280);
        item.carried[1] = recordfile::rd64(p + 288);
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<LocalFileItem> itemsOf296(const void *items, int count) {
    std::vector<LocalFileItem> out;
    if (!items || count <= 0)
        return out;
    for (int i = 0; i < count; ++i) {
        // Here the 280-byte path and two 8-byte times fill the whole item: 280 + 16 = 296.
        const uint8_t *p = static_cast<const uint8_t *>(items) + size_t(i) * 296;
        LocalFileItem item;
        item.path = field(reinterpret_cast<const char *>(p), 280, 1022);
        item.beginUs = i64(p + 280);
        item.endUs = i64(p + 288);
        out.push_back(std::move(item));
    }
    return out;
}

int OpenRecordReader(const std::string &path, const std::string &password,
                     std::unique_ptr<CBaseRecordFile> &out) {
    // Emptied first, so out holds a reader only when 0 is returned.
    out.reset();
    auto file = recordfile::CreateRecordFile(path.c_str());
    if (!file)
        return -1;
    const int r =
        file->Open(path.c_str(), 1, password.empty() ? nullptr : password.c_str(), true, nullptr, false);
    if (r == -1) {
        // The readers say only "failed": a missing or unreadable file is told apart here.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return errno == ENOENT || errno == ENOTDIR ? -2 : -3;
        if (!S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0)
            return -3;
    }
    // Codes other than -1 pass through unchanged, as does -1 for a readable regular file.
    if (r != 0)
        return r;
    out = std::move(file);
    return 0;
}

int LocalFileSource::open(const std::string &path, const std::string &password) {
    close();
    std::unique_ptr<CBaseRecordFile> file;
    const int r = OpenRecordReader(path, password, file);
    if (r != 0)
        return r;
    // Allocated once and kept across files. file_ is set only after this succeeds, so an open file
    // implies a buffer, which advance() relies on.
    if (!buffer_) {
        buffer_.reset(new (std::nothrow) uint8_t[recordfile::kMaxFrameSize + 64]);
        if (!buffer_)
            return -1;
    }
    std::memset(buffer_.get() + recordfile::kMaxFrameSize, 0, 64);
    file_ = std::move(file);
    return 0;
}

int LocalFileSource::openList(std::vector<LocalFileItem> items) {
    close();
    list_ = std::move(items);
    current_ = 0;
    // An empty list returns this -1; otherwise a failure returns the last item's code.
    int last = -1;
    for (; current_ < list_.size(); ++current_) {
        last = open(list_[current_].path, list_[current_].password);
        if (last == 0)
            return 0;
    }
    return last;
}

bool LocalFileSource::advance() {
    // At the end of the list the last file stays open: its range is still asked for.
    while (++current_ < list_.size()) {
        std::unique_ptr<CBaseRecordFile> next;
        if (OpenRecordReader(list_[current_].path, list_[current_].password, next) == 0) {
            // The old reader is closed only after the next one has opened.
            close();
            file_ = std::move(next);
            return true;
        }
    }
    return false;
}

// The list, the position in it and the buffer survive.
void LocalFileSource::close() {
    if (file_)
        file_->Close();
    file_.reset();
}

} // namespace zvplay
