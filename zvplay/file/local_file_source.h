#pragma once
// The record file (or list of files) a local player reads: one open reader, the list
// with its current item, and the 2 MiB read buffer.
#include "ZVPlay.h"

#include "base_record_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvplay {

struct LocalFileItem {
    std::string path;
    int64_t beginUs = 0, endUs = 0;
    uint64_t carried[2] = {0, 0};
    std::string password;
};

// The three list forms as items: the file list, the 616-byte and the 296-byte items.
std::vector<LocalFileItem> itemsOfFileList(const ZVPlayFileList *list);
std::vector<LocalFileItem> itemsOf616(const void *list);
std::vector<LocalFileItem> itemsOf296(const void *items, int count);

// A reader for the path by its extension, opened with the password and password checking
// on; the record file's error (or -1 for a path without '.') when it cannot be opened.
int OpenRecordReader(const std::string &path, const std::string &password,
                     std::unique_ptr<CBaseRecordFile> &out);

class LocalFileSource {
public:
    // Closes what is open; 0 or the open error.
    int open(const std::string &path, const std::string &password);
    // A new list; the first item that opens becomes current. 0, the last open error, or
    // -1 for an empty list.
    int openList(std::vector<LocalFileItem> items);
    // The next items in order until one opens; false at the end of the list.
    bool advance();
    void close();
    void forgetList() { list_.clear(), current_ = 0; }

    CBaseRecordFile *file() { return file_.get(); }
    uint8_t *buffer() { return buffer_.get(); }
    std::vector<LocalFileItem> &list() { return list_; }
    size_t &current() { return current_; }

private:
    std::unique_ptr<CBaseRecordFile> file_;
    std::unique_ptr<uint8_t[]> buffer_; // kMaxFrameSize and 64 zero bytes for the decoders
    std::vector<LocalFileItem> list_;
    size_t current_ = 0;
};

} // namespace zvplay
