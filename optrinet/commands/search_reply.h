#pragma once
// The reply handler of search channels: one message body in, the record the waiting
// caller asked for out, handed to the channel's reply callback. A pure function of
// the channel's open information and the body, so the search channel's OnData is
// ParseSearchReply over its own fields.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/session/sync_records.h"
#include "exchange/record_registry.h"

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

// True when an answer to the named query (message id and base name) can be read:
// the rows built here, and the mapping rows once their reader is registered.
bool SearchReplyHasRow(int32_t messageId, const std::string &baseName);

// The "EncodeCapability" rule for a channel N: element 0 of the per-channel arrays
// copied to element N. Nothing for N of 0, negative or 32 and above (the arrays hold
// 32 entries).
void SpreadEncodeAbilityChannel(uint8_t *record, int64_t channel);
