// Random texts into Json::Reader, both writers and every exchange primitive. The tree
// holds UTF-8 only; a tree read whole and holding no real must come back whole from
// the fast writer's text;
// a record read from the tree must survive being written and read again. Fixed
// texts and bit masks sit in buffers of exactly their width, so any byte past them
// is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/util/library_log.h"
#include "exchange/exchange_al.h"
#include "exchange/json_exchanger.h"
#include "exchange/json_reader.h"
#include "exchange/json_writer.h"
#include "exchange/name_tables.h"

namespace {

bool holdsReal(const Json::Value &v) {
    if (v.type() == Json::realValue)
        return true;
    if (v.type() == Json::arrayValue)
        for (unsigned i = 0; i < v.size(); ++i)
            if (holdsReal(v[i]))
                return true;
    if (v.type() == Json::objectValue)
        for (const std::string &name : v.getMemberNames())
            if (holdsReal(v[name]))
                return true;
    return false;
}

// Strict UTF-8: no overlong form, surrogate or code point past U+10FFFF.
bool validUtf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80                 ? 0
                         : c >= 0xC2 && c <= 0xDF ? 1
                         : c >= 0xE0 && c <= 0xEF ? 2
                         : c >= 0xF0 && c <= 0xF4 ? 3
                                                  : 4; // begins no character
        if (n > 3 || s.size() - i <= n)
            return false;
        const auto d = n ? static_cast<unsigned char>(s[i + 1]) : 0x80;
        if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) ||
            (c == 0xF4 && d > 0x8F))
            return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n + 1;
    }
    return true;
}

bool allUtf8(const Json::Value &v) {
    if (v.type() == Json::stringValue)
        return validUtf8(v.asString());
    if (v.type() == Json::arrayValue)
        for (unsigned i = 0; i < v.size(); ++i)
            if (!allUtf8(v[i]))
                return false;
    if (v.type() == Json::objectValue)
        for (const std::string &name : v.getMemberNames())
            if (!validUtf8(name) || !allUtf8(v[name]))
                return false;
    return true;
}

struct Fields {
    int32_t i;
    uint32_t u;
    int8_t c;
    uint16_t s;
    bool b;
    std::string text;
    uint32_t hex;
    int32_t e;
};

void exchangeFields(Json::Value &v, Fields *f, int direction, size_t width, size_t maskBytes, char *fixed,
                    uint8_t *mask) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "a", &f->i);
    x.exchangeInt(v, "b", &f->u);
    x.exchangeChar(v, "c", &f->c);
    x.exchangeShort(v, "d", &f->s);
    x.exchangeBool(v, "e", &f->b);
    x.exchangeString(v, "f", &f->text);
    x.exchangeHex(v, "SessionID", &f->hex);
    x.exchangeEnum(v, "StreamType", &f->e, MonitorStreamTypeNames);
    x.exchangeCString(v, "Name", fixed, width);
    x.exchangeBitMask(v, "Mask", mask, maskBytes);
}

bool sameFields(const Fields &a, const Fields &b) {
    return a.i == b.i && a.u == b.u && a.c == b.c && a.s == b.s && a.b == b.b && a.text == b.text &&
           a.hex == b.hex && a.e == b.e;
}

} // namespace

// Allocation stacks of two frames are enough to find a fault here, and keep a run
// cheap enough for a million of them.
extern "C" const char *__asan_default_options() {
    return "malloc_context_size=2";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    OptrinetLog::SetCapture([](const std::string &) {}); // asCString reports nothing here
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    Json::Value root;
    const bool whole = Json::Reader().parse(text, root, true);
    // Whatever the bytes, the tree holds UTF-8 only; a reply read whole was read whole.
    if (!allUtf8(root) || (ReplyReadsWhole(text) && !whole))
        std::abort();
    std::string fast;
    Json::FastWriter(fast).write(root);
    const std::string styled = root.toStyledString();
    if (styled.empty() || fast.empty() || fast.back() != '\n')
        std::abort();
    if (whole && !holdsReal(root)) {
        Json::Value again;
        if (!Json::Reader().parse(fast, again, true) || !(again == root))
            std::abort();
    }

    // The primitives over whatever the text held: on the root, a member or an element.
    const size_t width = size ? 1 + data[0] % 70 : 1;
    const size_t maskBytes = size > 1 ? data[1] % 40 : 4;
    const int target = size > 2 ? data[2] % 3 : 0;
    {
        Json::Value *v = target == 0 ? &root : target == 1 ? &root["Body"] : &root[1];
        std::unique_ptr<char[]> fixed(new char[width]);
        std::unique_ptr<uint8_t[]> mask(new uint8_t[maskBytes ? maskBytes : 1]);
        std::memset(fixed.get(), 'x', width); // no terminator before the read
        Fields read{};
        exchangeFields(*v, &read, 1, width, maskBytes, fixed.get(), mask.get());
        if (std::strlen(fixed.get()) >= width || !validUtf8(fixed.get()))
            std::abort(); // cut between characters
        SDK_SYSTEM_TIME time{};
        TExchangeAL<SDK_SYSTEM_TIME>::exchange((*v)["Time"], &time, 1);
        RemoteServer server{};
        CJsonExchanger(1).exchangeRemoteServer((*v)["Server"], &server);
        DefaultResponse response{};
        TExchangeAL<DefaultResponse>::exchange(*v, &response, 1);
        std::string plain;
        TExchangeAL<std::string>::exchange((*v)["Name"], &plain, 1);

        // Written and read again, the record stays the same.
        Json::Value out;
        exchangeFields(out, &read, 0, width, maskBytes, fixed.get(), mask.get());
        CJsonExchanger(0).exchangeRemoteServer(out["Server"], &server);
        TExchangeAL<SDK_SYSTEM_TIME>::exchange(out["Time"], &time, 0);
        std::string body;
        Json::FastWriter(body).write(out);
        Json::Value back;
        if (!Json::Reader().parse(body, back, true))
            std::abort();
        Fields again{};
        std::unique_ptr<char[]> fixedAgain(new char[width]);
        std::unique_ptr<uint8_t[]> maskAgain(new uint8_t[maskBytes ? maskBytes : 1]);
        exchangeFields(back, &again, 1, width, maskBytes, fixedAgain.get(), maskAgain.get());
        RemoteServer serverAgain{};
        CJsonExchanger(1).exchangeRemoteServer(back["Server"], &serverAgain);
        if (!sameFields(read, again) || std::strcmp(fixed.get(), fixedAgain.get()) != 0 ||
            std::memcmp(mask.get(), maskAgain.get(), maskBytes) != 0 ||
            server.Address != serverAgain.Address || server.Port != serverAgain.Port ||
            server.Anonymity != serverAgain.Anonymity || std::strcmp(server.Name, serverAgain.Name) != 0 ||
            std::strcmp(server.UserName, serverAgain.UserName) != 0 ||
            std::strcmp(server.Password, serverAgain.Password) != 0)
            std::abort();
    }

    // The named lookups take any number.
    int32_t n = 0;
    if (size)
        std::memcpy(&n, data, size < 4 ? size : 4);
    getConfigName(n);
    getAbilityName(n);
    getSystemInfoName(n);
    getOperationName(n);
    getChannelModeName(n);
    getDebugCommandName(n);
    if (size < 32)
        getConfigValue(text.c_str());

    // Wrong-kind accesses hand out scratch values that keep what was written into
    // them until they are handed out again; empty them all, so that every run frees
    // what it allocated and libFuzzer's leak check has nothing to look into.
    Json::Value number(5);
    for (int i = 0; i < 16; ++i)
        number["scratch"];
    return 0;
}
