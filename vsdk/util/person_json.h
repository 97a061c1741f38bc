#pragma once
// A face terminal's person record to and from the JSON of its person database.
#include <string>
#include <utility>
#include <vector>

#include "vsdk/api/VSDK_types.h"

namespace vsdk {

// Reads a whole reply (root.Data). On any failure writes "fromString error "
// + the reason to standard output and returns the record filled so far.
VSDK_STD_Person personFromJson(std::string text);

// The Data object of a request, indented; each pair is added to Data as a string
// member (replacing a member of the same name). The list is emptied.
// Throws JsonConversionError when a text cannot be serialised.
std::string personToJson(const VSDK_STD_Person &person, std::vector<std::pair<std::string, std::string>> &extra);

} // namespace vsdk
