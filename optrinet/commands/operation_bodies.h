#pragma once
// The JSON bodies of the file control (1642) and of the account changes (1476 to
// 1488), which are more than one record as given.
#include <cstdint>
#include <string>

#include "core/session/sync_records.h"

// True when the message id is one of these, with its body in text (left empty when
// the name is not one the message takes, so the device's answer decides); false for
// any other message id, which the caller builds.
bool BuildOperationBody(const ConfigSetOpenInfo &info, uint32_t sessionId, std::string *text);
