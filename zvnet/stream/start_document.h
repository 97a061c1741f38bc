#pragma once
// Reading the start documents the tasks hand to the stream clients: one JSON object;
// a key counts when it is present and not null, and only when its value has the type
// the key needs.
#include <json/json.h>

#include <cstdint>
#include <string>

namespace zv {

// False when the text is not a JSON object.
bool parse_start_document(const char *text, Json::Value &doc);
const Json::Value *doc_member(const Json::Value &doc, const char *key);
bool doc_int(const Json::Value &doc, const char *key, int &out);
int64_t doc_int64(const Json::Value &doc, const char *key, int64_t fallback);
bool doc_bool(const Json::Value &doc, const char *key, bool fallback);
std::string doc_text(const Json::Value &doc, const char *key);
// Overwrites the bytes of a string member in place (the parsed copy of a key).
void scrub_text_member(Json::Value &doc, const char *key);

} // namespace zv
