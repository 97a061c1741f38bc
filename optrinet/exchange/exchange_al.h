#pragma once
// TExchangeAL<T> binds a protocol record to its JSON body: exchange (value, record,
// direction 0 record to JSON, 1 JSON to record) is the record's mapping, a fixed list
// of CJsonExchanger lines. Each record type specialises exchange; the object itself
// holds nothing.
//
// The readers (parseReply, parseMessage, fromJson) judge nothing: the caller judges
// by "Ret", having first asked ReplyReadsWhole where a reply must be judged whole. They fill the record only
// through its mapping, so a member the text lacks keeps what the record held: callers hand in a
// value-initialised record
// (`T record{};`). A body of a kind no mapping reads from (a number, a text or a
// boolean where members or elements are read) leaves the record as it was.
// The writers (buildRequest, buildRequestWithRet, toJson) give the one-line text
// and its line feed; the envelope's "SessionID" is "0x%x", while records that carry
// a session id of their own write "0x%08X" through their mapping.
#include "exchange/json_exchanger.h"
#include "exchange/json_reader.h"
#include "exchange/json_value.h"
#include "exchange/json_writer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

// True for records whose mapping works on the body value itself (a text, a time)
// rather than on its members or elements.
template <typename T> struct ExchangeReadsValueItself : std::false_type {};

namespace exchange_detail {
// "0x" and at least one hexadecimal digit of either case, as "0x%x" scans it; false
// (nothing written) otherwise.
bool scanSessionId(const char *text, uint32_t *sessionId);
// The envelope's "0x%x" text.
std::string formatSessionId(uint32_t sessionId);
void readSessionId(Json::Value &root, uint32_t *sessionId);
template <typename T> bool bodyReadable(const Json::Value &body) {
    if (ExchangeReadsValueItself<T>::value)
        return true;
    const Json::ValueType type = body.type();
    return type == Json::nullValue || type == Json::objectValue || type == Json::arrayValue;
}
} // namespace exchange_detail

// Whether a reply is one object read to its end, naming no member twice: a text cut
// short, nested past the reader's depth or ambiguous in a member reads only in part.
bool ReplyReadsWhole(const std::string &text);

template <typename T> class TExchangeAL {
public:
    TExchangeAL() = default;
    virtual ~TExchangeAL() = default;

    static void exchange(Json::Value &value, T *record, int direction);

    // Records 0 to count - 1 as the elements of an array; a count of 0 or less
    // touches nothing (a null value stays null).
    static void exchangeCount(Json::Value &value, T *records, int direction, int count) {
        for (int i = 0; i < count; ++i)
            exchange(value[i], records + i, direction);
    }

    // A reply: session id (written only when its text scans), "Ret" (always written),
    // "opt" when asked for, and the body member called name (absent or null: the
    // record is not touched).
    static void parseReply(const std::string &text, const std::string &name, uint32_t *sessionId,
                           int32_t *ret, T *record, int32_t *opt = nullptr) {
        Json::Value root;
        Json::Reader().parse(text, root, true); // a broken text still yields what was read before the break
        exchange_detail::readSessionId(root, sessionId);
        *ret = root[Json::StaticString("Ret")].asInt();
        readBody(root, name, record, opt);
    }

    // A named message without a result code; a "Ret" in it is ignored.
    static void parseMessage(const std::string &text, const std::string &name, uint32_t *sessionId, T *record,
                             int32_t *opt = nullptr) {
        Json::Value root;
        Json::Reader().parse(text, root, true);
        exchange_detail::readSessionId(root, sessionId);
        readBody(root, name, record, opt);
    }

    // A document whose top level is the record itself; an empty text reads every
    // field as missing.
    static void fromJson(const std::string &text, T *record) {
        Json::Value root;
        Json::Reader().parse(text, root, true);
        if (exchange_detail::bodyReadable<T>(root))
            exchange(root, record, 1);
    }

    static void buildRequest(uint32_t sessionId, const T *record, const std::string &name, std::string *out,
                             int32_t opt = 0) {
        Json::Value root;
        envelope(root, sessionId, name, opt);
        exchange(root[name], const_cast<T *>(record), 0); // direction 0 only reads the record
        Json::FastWriter(*out).write(root);
    }

    // With "Ret" (also when 0) and the first count records as the body array; a
    // count of 0 or less writes the body as null.
    static void buildRequestWithRet(uint32_t sessionId, int32_t ret, const T *records,
                                    const std::string &name, std::string *out, int count, int32_t opt = 0) {
        Json::Value root;
        envelope(root, sessionId, name, opt);
        root[Json::StaticString("Ret")] = Json::Value(int(ret));
        exchangeCount(root[name], const_cast<T *>(records), 0, count);
        Json::FastWriter(*out).write(root);
    }

    // The record alone.
    static void toJson(const T *record, std::string *out) {
        Json::Value root;
        exchange(root, const_cast<T *>(record), 0);
        Json::FastWriter(*out).write(root);
    }

    // The first count records alone, as an array; "null" for a count of 0 or less.
    static void toJson(const T *records, std::string *out, int count) {
        Json::Value root;
        exchangeCount(root, const_cast<T *>(records), 0, count);
        Json::FastWriter(*out).write(root);
    }

private:
    static void readBody(Json::Value &root, const std::string &name, T *record, int32_t *opt) {
        if (opt)
            *opt = root[Json::StaticString("opt")].asInt();
        Json::Value &body = root[name];
        if (!body.isNull() && exchange_detail::bodyReadable<T>(body))
            exchange(body, record, 1);
    }

    static void envelope(Json::Value &root, uint32_t sessionId, const std::string &name, int32_t opt) {
        root[Json::StaticString("SessionID")] = Json::Value(exchange_detail::formatSessionId(sessionId));
        root[Json::StaticString("Name")] = Json::Value(name);
        if (opt != 0)
            root[Json::StaticString("opt")] = Json::Value(int(opt));
    }
};

// A request body that is only the envelope.
struct RequestHeader {
    uint32_t SessionID;
    std::string Name;
};

// The plain reply to a set or control request.
struct DefaultResponse {
    uint32_t SessionID;
    int32_t Ret;
    std::string Name;
};

template <>
void TExchangeAL<RequestHeader>::exchange(Json::Value &value, RequestHeader *record, int direction);
template <>
void TExchangeAL<DefaultResponse>::exchange(Json::Value &value, DefaultResponse *record, int direction);
// On the value itself: a string; read as asString (empty unless a string or a boolean).
template <> void TExchangeAL<std::string>::exchange(Json::Value &value, std::string *record, int direction);
template <>
void TExchangeAL<SDK_SYSTEM_TIME>::exchange(Json::Value &value, SDK_SYSTEM_TIME *record, int direction);
template <> struct ExchangeReadsValueItself<std::string> : std::true_type {};
template <> struct ExchangeReadsValueItself<SDK_SYSTEM_TIME> : std::true_type {};
