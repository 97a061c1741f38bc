#pragma once
// The one request of a configuration-set channel, built from the channel's open
// record: the record type and JSON form follow the message id and the name. This
// first form covers the binary sets and the operation records of the exchange core;
// the configuration tables (1040 by name, 1046, 1052, the accounts, 1636, 1642) add
// theirs beside it, and until then such a request goes out as the empty text.
#include <cstdint>
#include <string>

#include "core/session/sync_records.h"
#include "exchange/record_registry.h"

class CDvrDevice;

// True when the device's main connection took the whole frame; false without a
// main connection.
bool SendSetConfig(CDvrDevice *device, const ConfigSetOpenInfo &info, int32_t sequence, uint32_t sessionId,
                   int32_t channelCount);
// Message 1056: the caller's bytes as they are, extra1 the command id, extra2 the channel.
bool SendBinaryConfigSet(CDvrDevice *device, const ConfigSetOpenInfo &info, int32_t sequence,
                         uint32_t sessionId);

// The named rows of the set direction: message 1040 by configuration name, with the
// records of the mappings plugged in by RegisterSetRecordWriter, and the channel
// names (1046) and debug texts (1052) built here; the mail test (1636) is the
// "NetWork.NetEmail" record under its own name.
bool SetConfigHasRow(const std::string &baseName);
// The body text of 1040, 1046, 1052 and 1636; empty when no row builds one.
std::string NamedSetText(const ConfigSetOpenInfo &info, uint32_t sessionId, int32_t channelCount);
