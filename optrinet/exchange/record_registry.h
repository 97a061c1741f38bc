#pragma once
// The tables through which the configuration mappings plug their records into the
// command layer: the readers of the search channels' replies and the writers of the
// configuration sets. Rows are registered once at start, before any reply or set
// (not thread-safe against replies or sets in flight); the first row of a name wins.
#include <cstddef>
#include <cstdint>
#include <string>

// A reader fills the zeroed record (its row's recordSize bytes) from the body member
// it is given; the reply handler reads "Ret" itself.
using SearchRecordReader = void (*)(const std::string &text, const std::string &member, void *record);

// messageId 1042, 1360 or 1020 with the base name, or 1048 "ChannelTitle", 1630
// "OPCPCData", kind 17 as message 1640 "OPNetSerach".
bool RegisterSearchRecordReader(int32_t messageId, const char *baseName, int32_t recordSize,
                                SearchRecordReader reader);

struct SearchRecordRow {
    int32_t messageId;
    std::string baseName;
    int32_t recordSize;
    SearchRecordReader reader;
};
const SearchRecordRow *FindSearchRecordReader(int32_t messageId, const std::string &baseName);

// Per-channel configuration rows (message 1042): channel -1 reads the all-channel
// record (allSize bytes) under the base name, or with ".[ff]" when allSuffixed; any
// other channel N the one-channel record under the base name and ".[N]". A
// oneParsedSize above oneSize parses that larger record and hands over only its
// first oneSize bytes.
struct ChannelRecordReaders {
    int32_t allSize = 0;
    SearchRecordReader all = nullptr;
    bool allSuffixed = false;
    int32_t oneSize = 0;
    SearchRecordReader one = nullptr;
    int32_t oneParsedSize = 0;
    // One channel of a device of type IPC (2) is read under the base name alone.
    bool oneBareOnIpc = false;
};
bool RegisterChannelRecordReader(const char *baseName, const ChannelRecordReaders &readers);
const ChannelRecordReaders *FindChannelRecordReader(const std::string &baseName);

// What a set writer reads of its request.
struct SetRecordView {
    const uint8_t *data = nullptr; // the caller's record, as checked against the command table
    size_t length = 0;
    int32_t channel = 0;      // -1: all channels
    int32_t channelCount = 0; // the device's, bounded to the 32 records a caller's array holds
    uint32_t sessionId = 0;
    std::string fullName; // with its channel suffix: the envelope's "Name" and member
};
// Writes the body text; false when the row takes nothing of this request.
using SetRecordWriter = bool (*)(const SetRecordView &view, std::string *text);
bool RegisterSetRecordWriter(const char *baseName, SetRecordWriter writer);
// The writer of the name, or null.
SetRecordWriter FindSetRecordWriter(const std::string &baseName);
