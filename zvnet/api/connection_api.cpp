// Connection handle exports: every handle is looked up in the registry first, so a
// stale or foreign pointer is refused instead of used.
#include "ZVNet.h"
#include "api/guard.h"
#include "base/io_context_pool.h"
#include "session/connection.h"

#include <cstring>

using zvnet::export_guard;
using zvnet::export_guard_void;

// Callers built separately share this record with the library, so its size and field offsets are
// part of the binary interface. Changing a member's type or order stops the build here instead of
// shifting the fields a caller reads.
static_assert(sizeof(ZVNetHttpDevInfo) == 1512, "ZVNetHttpDevInfo layout");
static_assert(offsetof(ZVNetHttpDevInfo, csrf_token) == 104, "ZVNetHttpDevInfo layout");
static_assert(offsetof(ZVNetHttpDevInfo, real_port) == 520, "ZVNetHttpDevInfo layout");
static_assert(offsetof(ZVNetHttpDevInfo, analog_channel_num) == 544, "ZVNetHttpDevInfo layout");

namespace {

// The address, user and password pointers are checked for null only, so empty strings pass on to
// Start. The caller gets a raw pointer as its handle and has to end it through one of the stop
// exports, which take it out of the registry.
ZVNetConnection *start_v1(const ZVNetConnectionParamV1 &p) {
    if (!p.base.address || !p.base.user || !p.base.password)
        return nullptr;
    if (!zvnet::io_context_pool::instance().running())
        return nullptr; // no I/O thread would ever run the connection
    auto c = zvnet::make_connection();
    // A failed start has to leave the registry again here: the caller receives null and so has no
    // handle to stop the connection with.
    if (!c->Start(p, true)) {
        zvnet::unregister_connection(c.get());
        return nullptr;
    }
    return c.get();
}

// Takes the address of the caller's variable so that it can be nulled, even when the registry does
// not know the handle. A second stop through the same variable then ends at the first check, while
// a stop through another copy of the handle ends at the registry lookup.
void stop_handle(ZVNetConnection **handle) {
    if (!handle || !*handle)
        return;
    auto c = zvnet::unregister_connection(*handle);
    *handle = nullptr;
    if (!c)
        return;
    // No record search of it calls back once this returned (one calling back right now
    // on another thread is waited for).
    c->search_callbacks().close();
    // The local c still holds the connection here, although the registry has already let it go.
    c->Stop(false);
}

// Registers a connection without calling Start on it. The parameter is tested for null and not
// read, and the handle still has to be released through a stop export.
ZVNetConnection *set_up_only(const void *param) {
    if (!param)
        return nullptr;
    return zvnet::make_connection().get();
}

} // namespace

extern "C" {

// The widened copy is a temporary that lives until start_v1 has returned, so the reference passed
// in stays valid for the whole call.
ZVNET_API ZVNetConnection *ZVNetConnectionStart(const ZVNetConnectionParam *param) {
    return export_guard(
        "ZVNetConnectionStart", static_cast<ZVNetConnection *>(nullptr),
        [&]() -> ZVNetConnection * { return param ? start_v1(zvnet::widen_param(*param)) : nullptr; });
}

ZVNET_API ZVNetConnection *ZVNetConnectionStartEx(const ZVNetConnectionParamEx *param) {
    return export_guard(
        "ZVNetConnectionStartEx", static_cast<ZVNetConnection *>(nullptr),
        [&]() -> ZVNetConnection * { return param ? start_v1(zvnet::widen_param(*param)) : nullptr; });
}

ZVNET_API ZVNetConnection *ZVNetConnectionStartV1(const ZVNetConnectionParamV1 *param) {
    return export_guard("ZVNetConnectionStartV1", static_cast<ZVNetConnection *>(nullptr),
                        [&]() -> ZVNetConnection * { return param ? start_v1(*param) : nullptr; });
}

ZVNET_API void ZVNetConnectionStop(ZVNetConnection **handle) {
    export_guard_void("ZVNetConnectionStop", [&] { stop_handle(handle); });
}
ZVNET_API void ZVNetStopSavePasword(ZVNetConnection **handle) {
    export_guard_void("ZVNetStopSavePasword", [&] { stop_handle(handle); });
}
ZVNET_API void ZVNetStopSendPushParam(ZVNetConnection **handle) {
    export_guard_void("ZVNetStopSendPushParam", [&] { stop_handle(handle); });
}

// An unknown handle is ignored without a result, and a known one keeps its value, so the caller
// goes on using the same handle.
ZVNET_API void ZVNetResetConnection(ZVNetConnection *handle) {
    export_guard_void("ZVNetResetConnection", [&] {
        if (auto c = zvnet::find_connection(handle))
            c->Reset();
    });
}

ZVNET_API ZVNetConnection *ZVNetStartSavePasword(const void *param) {
    return export_guard("ZVNetStartSavePasword", static_cast<ZVNetConnection *>(nullptr),
                        [&] { return set_up_only(param); });
}
ZVNET_API ZVNetConnection *ZVNetStartSendPushParam(const void *param) {
    return export_guard("ZVNetStartSendPushParam", static_cast<ZVNetConnection *>(nullptr),
                        [&] { return set_up_only(param); });
}

// The result tells whether the handle was known, not what the setting is or was: 1 for a
// registered handle, 0 otherwise.
ZVNET_API int ZVNetSetAutoReconect(ZVNetConnection *handle, uint8_t on) {
    return export_guard("ZVNetSetAutoReconect", 0, [&] {
        auto c = zvnet::find_connection(handle);
        if (!c)
            return 0;
        c->set_auto_reconnect(on);
        return 1;
    });
}

ZVNET_API int ZVNetSetIPAndPort(const void *param) {
    return export_guard("ZVNetSetIPAndPort", 0, [&] {
        if (!param)
            return 0;
        void *value;
        // Copying the bytes reads the record's first pointer-sized field without assuming how the
        // untyped record is aligned.
        std::memcpy(&value, param, sizeof value);
        return value ? 1 : 0;
    });
}

ZVNET_API int ZVNetGetDevInfo(ZVNetConnection *handle, void *buffer, int size) {
    return export_guard("ZVNetGetDevInfo", 0, [&] {
        auto c = zvnet::find_connection(handle);
        return c && c->GetDevInfo(buffer, size) ? 1 : 0;
    });
}
ZVNET_API int ZVNetGetDevInfoEx(ZVNetConnection *handle, void *buffer, int size) {
    return ZVNetGetDevInfo(handle, buffer, size);
}

// The record size is cast to int so that the comparison stays signed. A size of -1 is then smaller
// than 1512 and refused, whereas an unsigned comparison would turn it into a huge number and
// accept it.
ZVNET_API int ZVNetGetHttpDevInfo(ZVNetConnection *handle, ZVNetHttpDevInfo *info, int size) {
    return export_guard("ZVNetGetHttpDevInfo", 0, [&] {
        auto c = zvnet::find_connection(handle);
        // The whole record is written: a buffer said to be smaller is refused.
        return c && info && size >= int(sizeof(ZVNetHttpDevInfo)) && c->GetHttpDevInfo(info) ? 1 : 0;
    });
}

} // extern "C"
