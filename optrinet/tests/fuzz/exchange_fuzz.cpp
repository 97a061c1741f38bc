// Random texts into the reply readers: a list record read with parseReply and
// parseMessage (its count comes from the text), the login reply and the
// registration login read with fromJson, the user list; whatever was read is
// written again. Each record sits between guard bytes that no read may touch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/util/library_log.h"
#include "exchange/exchange_al.h"
#include "exchange/message_records.h"

namespace {

template <typename T> struct Guarded {
    unsigned char before[32];
    T record;
    unsigned char after[32];
};

template <typename T> void checkGuards(const Guarded<T> &g) {
    for (size_t i = 0; i < sizeof g.before; ++i)
        if (g.before[i] != 0xA5 || g.after[i] != 0xA5)
            std::abort();
}

// Returns a fresh heap block for each record, freed when the caller's pointer goes out of scope,
// so no state passes between inputs. The zeroing must follow the paint, which covers the record as
// well.
template <typename T> std::unique_ptr<Guarded<T>> guarded() {
    auto g = std::make_unique<Guarded<T>>();
    std::memset(g.get(), 0xA5, sizeof *g);
    std::memset(&g->record, 0, sizeof g->record);
    return g;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = [] {
        OptrinetLog::SetCapture([](const std::string &) {});
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char *>(data), size);
    uint32_t sid = 0;
    int32_t ret = 0;
    int32_t opt = 0;
    std::string out;

    auto logs = guarded<LogList>();
    TExchangeAL<LogList>::parseReply(text, "OPLogQuery", &sid, &ret, &logs->record, &opt);
    checkGuards(*logs);
    // The count comes from the text, so it is checked before toJson gets the record; a full list
    // of kCapacity entries is allowed.
    if (logs->record.Num < 0 || logs->record.Num > LogList::kCapacity)
        std::abort();
    TExchangeAL<LogList>::toJson(&logs->record, &out);
    checkGuards(*logs);

    auto files = guarded<FileList>();
    TExchangeAL<FileList>::parseMessage(text, "OPFileQuery", &sid, &files->record);
    checkGuards(*files);
    if (files->record.Num < 0 || files->record.Num > FileList::kCapacity)
        std::abort();
    // sid and opt were filled by the parses above. Both start at 0, so the request is built from
    // defined values even when a parse sets neither.
    TExchangeAL<FileList>::buildRequest(sid, &files->record, "OPFileQuery", &out, opt);

    auto login = guarded<LoginResponse>();
    TExchangeAL<LoginResponse>::fromJson(text, &login->record);
    checkGuards(*login);
    TExchangeAL<LoginResponse>::toJson(&login->record, &out);

    DASLoginInfo das{};
    TExchangeAL<DASLoginInfo>::fromJson(text, &das);
    TExchangeAL<DASLoginInfo>::toJson(&das, &out);

    // Built by its own constructor and not through guarded, which would clear its bytes raw.
    UserConfigList users;
    TExchangeAL<UserConfigList>::parseReply(text, "Users", &sid, &ret, &users);
    TExchangeAL<UserConfigList>::buildRequest(sid, &users, "Users", &out, 0);

    auto alarm = guarded<SDK_ALARM_INFO>();
    TExchangeAL<SDK_ALARM_INFO>::parseMessage(text, "AlarmInfo", &sid, &alarm->record);
    checkGuards(*alarm);
    // Looks for the terminating zero only within the array, where strlen could run on past it. A
    // text that fills ExtInfo to its last byte without a zero aborts before toJson treats it as a
    // string.
    if (std::memchr(alarm->record.ExtInfo, 0, sizeof alarm->record.ExtInfo) == nullptr)
        std::abort();
    TExchangeAL<SDK_ALARM_INFO>::toJson(&alarm->record, &out);
    return 0;
}
