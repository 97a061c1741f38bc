// Request exports: each is one message on the handle's media-port link, dispatched
// by main code, mode and sub code. Handles are looked up first; records checked for null.
#include "ZVNet.h"
#include "api/guard.h"
#include "proto/media_msg.h"
#include "session/connection.h"

using zvnet::export_guard;
using zvnet::export_guard_void;

namespace {

uint32_t send(ZVNetConnection *handle, void *record, uint16_t main, int mode, uint16_t sub) {
    auto c = zvnet::find_connection(handle);
    if (!c || !record)
        return 0;
    return c->SendRequest(static_cast<uint8_t *>(record), main, mode, sub);
}

const uint8_t *bytes(const void *record) {
    return static_cast<const uint8_t *>(record);
}

void cancel(ZVNetConnection *handle, int id) {
    if (auto c = zvnet::find_connection(handle))
        c->CancelRequest(uint32_t(id));
}

} // namespace

extern "C" {

ZVNET_API int ZVNetPTZControl(ZVNetConnection *handle, int command, void *record) {
    return export_guard("ZVNetPTZControl", 0,
                        [&] { return int(send(handle, record, 101, 1, uint16_t(command))); });
}

ZVNET_API void ZVNetSimpleCmd(ZVNetConnection *handle, void *record) {
    export_guard_void("ZVNetSimpleCmd", [&] {
        if (record)
            send(handle, record, uint16_t(zvnet::rd32(bytes(record))), 2, zvnet::rd16(bytes(record) + 4));
    });
}

ZVNET_API int ZVNetReqControl(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetReqControl", 0, [&] {
        if (!record)
            return 0;
        return int(
            send(handle, record, uint16_t(zvnet::rd32(bytes(record))), 3, zvnet::rd16(bytes(record) + 4)));
    });
}

ZVNET_API int ZVNetSetParam(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetSetParam", 0, [&] {
        if (!record)
            return 0;
        return int(uint8_t(send(handle, record, 216, 14, uint16_t(zvnet::rd32(bytes(record))))));
    });
}

ZVNET_API int ZVNetSetParamEx(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetSetParamEx", 0, [&] {
        if (!record)
            return 0;
        return int(uint8_t(send(handle, record, uint16_t(zvnet::rd32(bytes(record))), 15,
                                uint16_t(zvnet::rd32(bytes(record) + 4)))));
    });
}

ZVNET_API void ZVNetAsyncQueryRecordFileStop(ZVNetConnection *handle, int request_id) {
    export_guard_void("ZVNetAsyncQueryRecordFileStop", [&] { cancel(handle, request_id); });
}
ZVNET_API void ZVNetAsyncQueryRecordStop(ZVNetConnection *handle, int request_id) {
    export_guard_void("ZVNetAsyncQueryRecordStop", [&] { cancel(handle, request_id); });
}
ZVNET_API void ZVNetQueryOrDelPictureStop(ZVNetConnection *handle, int request_id) {
    export_guard_void("ZVNetQueryOrDelPictureStop", [&] { cancel(handle, request_id); });
}
ZVNET_API void ZVNetAsyncStopQueryParamJson(ZVNetConnection *handle, int request_id) {
    export_guard_void("ZVNetAsyncStopQueryParamJson", [&] { cancel(handle, request_id); });
}
ZVNET_API void ZVNetAsyncStopSetParamJson(ZVNetConnection *handle, int request_id) {
    export_guard_void("ZVNetAsyncStopSetParamJson", [&] { cancel(handle, request_id); });
}

} // extern "C"
