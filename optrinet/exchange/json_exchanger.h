#pragma once
// The pieces every record mapping is made of: one line per field, each moving the
// field between the record and its member in the direction the exchanger holds
// (0 record to JSON, 1 JSON to record; any other direction moves nothing). No line
// reports an error: an absent or mistyped member reads as 0, false or empty text.
#include "OptrinetAPI.h" // SDK_SYSTEM_TIME
#include "exchange/json_value.h"
#include "exchange/name_tables.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

static_assert(sizeof(SDK_SYSTEM_TIME) == 32, "embedded in records callers pass by address");

// A server address nested in network and platform configurations; callers pass the
// records that hold it by address, so the layout is fixed.
struct RemoteServer {
    char Name[64];
    uint32_t Address;
    int32_t Port;
    char UserName[64];
    char Password[64];
    bool Anonymity;
};
static_assert(offsetof(RemoteServer, Address) == 64 && offsetof(RemoteServer, Port) == 68 &&
                  offsetof(RemoteServer, UserName) == 72 && offsetof(RemoteServer, Password) == 136 &&
                  offsetof(RemoteServer, Anonymity) == 200 && sizeof(RemoteServer) == 204,
              "RemoteServer layout");

// A member by name (kind 2) or an element by index (kind 1). A name must outlive
// every value it is used on (a literal): it is stored by pointer, never copied.
struct JsonKey {
    enum Kind : int32_t { kIndex = 1, kName = 2 };
    JsonKey(const char *name) : kind(kName), name(name) {}
    JsonKey(int index) : kind(kIndex), index(index) {}

    int32_t kind;
    union {
        const char *name;
        int32_t index;
    };
};
static_assert(sizeof(JsonKey) == 16, "passed by value in two registers");

struct ChnModeCaps;
struct ChnResolutionCaps;

class CJsonExchanger {
public:
    explicit CJsonExchanger(int direction) : direction_(direction) {}
    int direction() const { return direction_; }

    // The addressed member, created as null when absent (also while reading).
    Json::Value &at(Json::Value &value, JsonKey key) const;
    // The member's text when it is a string (an array prints the asCString line and
    // reads as empty); never a null pointer.
    const char *getString(Json::Value &value, JsonKey key) const;
    int getInt(Json::Value &value, JsonKey key) const;
    bool getBool(Json::Value &value, JsonKey key) const;

    void exchangeInt(Json::Value &value, JsonKey key, int32_t *field) const;
    void exchangeInt(Json::Value &value, JsonKey key, uint32_t *field) const; // the same 32 bits
    // 8- and 16-bit fields of either sign: written sign-extended, read as their low bits.
    template <typename T> void exchangeChar(Json::Value &value, JsonKey key, T *field) const {
        static_assert(std::is_integral<T>::value && !std::is_same<T, bool>::value && sizeof(T) == 1,
                      "8-bit field");
        exchangeInt8(value, key, reinterpret_cast<uint8_t *>(field));
    }
    template <typename T> void exchangeShort(Json::Value &value, JsonKey key, T *field) const {
        static_assert(std::is_integral<T>::value && sizeof(T) == 2, "16-bit field");
        exchangeInt16(value, key, reinterpret_cast<uint16_t *>(field));
    }
    void exchangeBool(Json::Value &value, JsonKey key, bool *field) const;
    void exchangeString(Json::Value &value, JsonKey key, std::string *field) const;
    // A fixed text of size bytes (the zero byte included): read cut to size - 1 bytes
    // and terminated; written up to the first zero byte within the size.
    void exchangeCString(Json::Value &value, JsonKey key, char *field, size_t size) const;
    template <size_t N> void exchangeCString(Json::Value &value, JsonKey key, char (&field)[N]) const {
        exchangeCString(value, key, field, N);
    }
    // "0x%08X"; a text that does not scan leaves the field as it was.
    void exchangeHex(Json::Value &value, JsonKey key, uint32_t *field) const;
    // By the name of a table row; unknown values and names fall back to the last row.
    void exchangeEnum(Json::Value &value, JsonKey key, int32_t *field, const NameValueEntry *table) const;
    // n bytes of bits as "0x" and one "%08X" group per 4 bytes (little-endian groups).
    void exchangeBitMask(Json::Value &value, JsonKey key, void *bytes, size_t n) const;
    template <typename T> void exchangeBitMask(Json::Value &value, JsonKey key, T &field) const {
        static_assert(std::is_trivially_copyable<T>::value && !std::is_pointer<T>::value,
                      "a mask is its bytes");
        exchangeBitMask(value, key, &field, sizeof(T));
    }
    // On the value itself: "%04d-%02d-%02d %02d:%02d:%02d"; fields the text does not
    // supply keep their values.
    void exchangeTime(Json::Value &value, SDK_SYSTEM_TIME *time) const;
    // On the value itself: Address, Name, Port, UserName, Password, Anonymity.
    void exchangeRemoteServer(Json::Value &value, RemoteServer *server) const;
    // The channel-mode capabilities of the remote-device records, on the entry's
    // object (defined with those records, mappings/remote_device_mappings.cpp).
    void exchangeChnModeCaps(Json::Value &value, ChnModeCaps *caps) const;
    void exchangeChnResolutionCaps(Json::Value &value, ChnResolutionCaps *caps) const;

private:
    void exchangeInt8(Json::Value &value, JsonKey key, uint8_t *field) const;
    void exchangeInt16(Json::Value &value, JsonKey key, uint16_t *field) const;

    int direction_;
};
