#pragma once
// The device family's own names for log main types, log sub-types and user rights,
// shown as they stand (misspellings included). Built once, never changed, read
// from any thread without a lock.
#include <map>
#include <string>

// Log main type (8-bit code) -> name.
const std::map<int, std::string> &zvsdkLogMainTypeNames();
// Log sub-type (16-bit code) -> name, codes 0 to 112.
const std::map<int, std::string> &zvsdkLogSubTypeNames();
// Right (bit number of a user's rights mask) -> name, keys 0 to 22.
const std::map<int, std::string> &zvsdkPermissionNames();

namespace vsdk {
namespace zv {
// The name of a code, or an empty text when the table has none.
std::string logMainTypeName(int code);
std::string logSubTypeName(int code);
std::string permissionName(int key);
} // namespace zv
} // namespace vsdk
