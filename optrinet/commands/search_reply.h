#pragma once
// The reply handler of search channels: one message body in, the record the waiting
// caller asked for out, handed to the channel's reply callback. A pure function of
// the channel's open information and the body, so the search channel's OnData is
// ParseSearchReply over its own fields.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/session/sync_records.h"

class CDvrChannel;

// (channel, record or null, record bytes, pointer to the 32-bit status, user) ->
// result. The record belongs to the handler and lives only for the call.
using SearchReplyCallback = OptrinetChannelCallback;

// What the handler reads of its channel.
struct SearchChannelView {
    CDvrChannel *channel = nullptr;
    SearchReplyCallback callback = nullptr; // null: nothing is parsed
    void *user = nullptr;
    int64_t channelNo = -1; // -1 all channels
    int32_t queryKind = 0;
    int32_t messageId = 0; // of the request
    int32_t deviceType = 0;
    std::string name; // the request's name, possibly with ".[n]" or ".[ff]"
};

// Record sizes handed to callers.
constexpr int32_t kOptrinetFileRecordSize = 180;
constexpr int32_t kPictureInfoRecordSize = 632;
constexpr int32_t kUpgradeInfoRecordSize = 200;
constexpr int32_t kChannelTitlesSize = 2048;
constexpr int32_t kPeopleCountingPageSize = 38916;
constexpr int32_t kRecordStorageInfoSize = 140;
constexpr int32_t kEncodeAbilitySize = 3028;

// The name before its channel suffix: the text before the character that precedes
// the first "[" (Record.[3] and Record.[ff] give Record); the whole name without a
// "[" or with one at the start.
std::string SearchBaseName(const std::string &name);

// The callback's result, or -1 when nothing was handed over.
int32_t ParseSearchReply(const SearchChannelView &view, const char *body, int32_t length);

// Rows whose records come with the configuration mappings: a reader fills the
// zeroed record (recordSize bytes) from the body member it is given; the handler
// reads "Ret" itself. Registered once at start, before any reply (not thread-safe
// against replies in flight). messageId 1042, 1360 or 1020 with the base name, or
// 1048 "ChannelTitle", 1630 "OPCPCData", kind 17 as message 1640 "OPNetSerach".
using SearchRecordReader = void (*)(const std::string &text, const std::string &member, void *record);
bool RegisterSearchRecordReader(int32_t messageId, const char *baseName, int32_t recordSize,
                                SearchRecordReader reader);

// Per-channel configuration rows (message 1042): channel -1 reads the all-channel
// record (allSize bytes) under the base name, or with ".[ff]" when allSuffixed; any
// other channel N the one-channel record under the base name and ".[N]". A
// oneParsedSize above oneSize parses that larger record and hands over only its
// first oneSize bytes. Registered once at start, as the rows above.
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

// True when an answer to the named query (message id and base name) can be read:
// the rows built here, and the mapping rows once their reader is registered.
bool SearchReplyHasRow(int32_t messageId, const std::string &baseName);

// The "EncodeCapability" rule for a channel N: element 0 of the per-channel arrays
// copied to element N. Nothing for N of 0, negative or 32 and above (the arrays hold
// 32 entries).
void SpreadEncodeAbilityChannel(uint8_t *record, int64_t channel);

// A device text of a record field converted to the local code page within the
// field's own width; an empty field stays empty.
void FieldToLocal(char *field, size_t width);
