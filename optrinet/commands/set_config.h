#pragma once
// The one request of a configuration-set channel, built from the channel's open
// record: the record type and JSON form follow the message id and the name. This
// first form covers the binary sets and the operation records of the exchange core;
// the configuration tables (1040 by name, 1046, 1052, the accounts, 1636, 1642) add
// theirs beside it, and until then such a request goes out as the empty text.
#include <cstdint>

#include "core/session/sync_records.h"

class CDvrDevice;

// True when the device's main connection took the whole frame; false without a
// main connection.
bool SendSetConfig(CDvrDevice *device, const ConfigSetOpenInfo &info, int32_t sequence, uint32_t sessionId,
                   int32_t channelCount);
// Message 1056: the caller's bytes as they are, extra1 the command id, extra2 the channel.
bool SendBinaryConfigSet(CDvrDevice *device, const ConfigSetOpenInfo &info, int32_t sequence, uint32_t sessionId);

// The named rows of the set direction: message 1040 by configuration name, with the
// records of the mappings plugged in by RegisterSetRecordWriter, and the channel
// names (1046) and debug texts (1052) built here; the mail test (1636) is the
// "NetWork.NetEmail" record under its own name.
#include <string>

struct SetRecordView {
    const uint8_t *data = nullptr; // the caller's record, as checked against the command table
    size_t length = 0;
    int32_t channel = 0;           // -1: all channels
    int32_t channelCount = 0;      // the device's, bounded to the 32 records a caller's array holds
    uint32_t sessionId = 0;
    std::string fullName;          // with its channel suffix: the envelope's "Name" and member
};
// Writes the body text; false when the row takes nothing of this request.
using SetRecordWriter = bool (*)(const SetRecordView &view, std::string *text);
// Registered once at start, before any set (not thread-safe against sets in flight).
bool RegisterSetRecordWriter(const char *baseName, SetRecordWriter writer);
bool SetConfigHasRow(const std::string &baseName);
// The body text of 1040, 1046, 1052 and 1636; empty when no row builds one.
std::string NamedSetText(const ConfigSetOpenInfo &info, uint32_t sessionId, int32_t channelCount);
// A local text of a record field converted to UTF-8 within the field's own width,
// cut at a character boundary and terminated; an empty field stays empty.
void FieldToUtf8(char *field, size_t width);
// The local text of up to width bytes, as UTF-8 of any length.
std::string TextToUtf8(const char *text, size_t width);
