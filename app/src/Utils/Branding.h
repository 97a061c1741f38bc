#pragma once
// Product identity and fixed defaults of the client, filled once before main runs
// and read-only afterwards, so any thread may read them without locking.
#include <map>
#include <string>

namespace Branding {

using Table = std::map<std::string, std::string>;

// Key -> value; keys are case-sensitive.
const Table &brandingTable();

// The echo count the free-address search hands to the system ping command.
extern const char *const pingCountText;

// Built-in defaults of the two cloud secrets. They are only defaults: the values in
// use come from Utils::cloudAccessCode() and Utils::cloudApplicationKey().
extern const char *const defaultCloudAccessCode;
extern const char *const defaultCloudApplicationKey;

} // namespace Branding
