/*
 * Keeps three tables of function pointers, filled by the Register calls and scanned from the front
 * by the Find calls. Search readers are keyed by message id and base name together, channel
 * readers and set writers by base name alone. Two of the lookups return pointers into a vector,
 * which a later registration may move, so all rows have to be in before such a pointer is held.
 */
#include "exchange/record_registry.h"

#include <vector>

namespace {

// A static inside a function is built on its first use, so registrations made during static
// initialisation in other source files find the table ready.
std::vector<SearchRecordRow> &Readers() {
    static std::vector<SearchRecordRow> rows;
    return rows;
}

struct ChannelReaderRow {
    std::string baseName;
    ChannelRecordReaders readers;
};

std::vector<ChannelReaderRow> &ChannelReaders() {
    static std::vector<ChannelReaderRow> rows;
    return rows;
}

struct WriterRow {
    std::string baseName;
    SetRecordWriter writer;
};

std::vector<WriterRow> &Writers() {
    static std::vector<WriterRow> rows;
    return rows;
}

} // namespace

const SearchRecordRow *FindSearchRecordReader(int32_t messageId, const std::string &baseName) {
    for (const SearchRecordRow &row : Readers())
        if (row.messageId == messageId && row.baseName == baseName)
            return &row;
    return nullptr;
}

const ChannelRecordReaders *FindChannelRecordReader(const std::string &baseName) {
    for (const ChannelReaderRow &row : ChannelReaders())
        if (row.baseName == baseName)
            return &row.readers;
    return nullptr;
}

SetRecordWriter FindSetRecordWriter(const std::string &baseName) {
    for (const WriterRow &row : Writers())
        if (row.baseName == baseName)
            return row.writer;
    return nullptr;
}

bool RegisterSearchRecordReader(int32_t messageId, const char *baseName, int32_t recordSize,
                                SearchRecordReader reader) {
    // The null test comes first because the lookup turns baseName into a std::string, which must
    // not be built from null.
    if (!baseName || !reader || recordSize <= 0 || FindSearchRecordReader(messageId, baseName))
        return false;
    Readers().push_back({messageId, baseName, recordSize, reader});
    return true;
}

bool RegisterChannelRecordReader(const char *baseName, const ChannelRecordReaders &readers) {
    if (!baseName || !readers.all || !readers.one || readers.allSize <= 0 || readers.oneSize <= 0 ||
        FindChannelRecordReader(baseName))
        return false;
    ChannelReaders().push_back({baseName, readers});
    return true;
}

bool RegisterSetRecordWriter(const char *baseName, SetRecordWriter writer) {
    if (!baseName || !writer || FindSetRecordWriter(baseName))
        return false;
    Writers().push_back({baseName, writer});
    return true;
}
