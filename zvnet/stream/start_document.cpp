/*
 * Parses a start document and reads single members from it, giving false, a fallback or an empty
 * string where a member is missing or of an unsuitable type. The typed readers go through
 * doc_member, so an absent key and a null value count alike. The pointer doc_member returns leads
 * into the document and must not outlive it.
 */
#include "stream/start_document.h"

#include <openssl/crypto.h>

#include <cstring>
#include <limits>
#include <memory>

namespace zv {

bool parse_start_document(const char *text, Json::Value &doc) {
    if (!text)
        return false;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text, text + std::strlen(text), &doc, &errors) || !doc.isObject()) {
        // A failed parse may have filled part of doc; resetting it leaves no member to be read by
        // mistake.
        doc = Json::Value();
        return false;
    }
    return true;
}

const Json::Value *doc_member(const Json::Value &doc, const char *key) {
    if (!doc.isObject())
        return nullptr;
    const Json::Value *v = doc.find(key, key + std::strlen(key));
    return v && !v->isNull() ? v : nullptr;
}

bool doc_int(const Json::Value &doc, const char *key, int &out) {
    const Json::Value *v = doc_member(doc, key);
    if (!v || !v->isConvertibleTo(Json::intValue) || v->isBool() || v->isString())
        return false;
    out = v->asInt();
    return true;
}

int64_t doc_int64(const Json::Value &doc, const char *key, int64_t fallback) {
    const Json::Value *v = doc_member(doc, key);
    if (!v)
        return fallback;
    if (v->isInt64())
        return v->asInt64();
    // Values from 2^63 up arrive here, as smaller ones pass isInt64; clearing the top bit keeps
    // the result non-negative, so 2^63 + 5 gives 5.
    if (v->isUInt64())
        return int64_t(v->asUInt64() & 0x7FFFFFFFFFFFFFFFull);
    if (v->isDouble() && v->asDouble() >= -9.2e18 && v->asDouble() <= 9.2e18)
        return int64_t(v->asDouble());
    return fallback;
}

bool doc_bool(const Json::Value &doc, const char *key, bool fallback) {
    const Json::Value *v = doc_member(doc, key);
    if (!v)
        return fallback;
    if (v->isBool())
        return v->asBool();
    if (v->isIntegral())
        return v->asLargestInt() != 0;
    return fallback;
}

std::string doc_text(const Json::Value &doc, const char *key) {
    const Json::Value *v = doc_member(doc, key);
    return v && v->isString() ? v->asString() : std::string();
}

void scrub_text_member(Json::Value &doc, const char *key) {
    if (!doc.isObject())
        return;
    Json::Value *v = const_cast<Json::Value *>(doc.find(key, key + std::strlen(key)));
    const char *begin = nullptr, *end = nullptr;
    if (v && v->isString() && v->getString(&begin, &end) && begin && end > begin)
        OPENSSL_cleanse(const_cast<char *>(begin), size_t(end - begin));
}

} // namespace zv
