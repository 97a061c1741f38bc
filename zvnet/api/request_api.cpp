// Request exports: each is one message on the handle's media-port link, dispatched
// by main code, mode and sub code. Handles are looked up first; records checked for null.
#include "ZVNet.h"
#include "api/guard.h"
#include "base/log.h"
#include "proto/media_msg.h"
#include "session/connection.h"

#include <cstring>
#include <string>

using zvnet::export_guard;
using zvnet::export_guard_void;

namespace {

// Returns 0 when the handle is unknown or the record is null, otherwise the number SendRequest
// gives. Arguments are evaluated before this check runs, so a caller that reads the main or sub
// code out of the record has to test it for null first.
uint32_t send(ZVNetConnection *handle, void *record, uint16_t main, int mode, uint16_t sub) {
    auto c = zvnet::find_connection(handle);
    if (!c || !record)
        return 0;
    return c->SendRequest(static_cast<uint8_t *>(record), main, mode, sub);
}

const uint8_t *bytes(const void *record) {
    return static_cast<const uint8_t *>(record);
}

// The offset counts bytes from the start of the record. Neither reader checks a length or null, so
// the record must reach at least two bytes past the offset here and four bytes in u32_at.
uint16_t u16_at(const void *record, size_t at) {
    return zvnet::rd16(bytes(record) + at);
}
uint32_t u32_at(const void *record, size_t at) {
    return zvnet::rd32(bytes(record) + at);
}

// Main code of a remote test: code 723 goes out on main 211 (with sub 723 kept).
uint16_t remote_test_main(const void *record) {
    const uint16_t code = u16_at(record, 0);
    // Other codes are used as the main code unchanged, so 300 stays 300.
    return code == 723 ? 211 : code;
}

// Day searches: main 111 or 112 by the record kind; 0 for a kind that has no search.
uint16_t day_search_main(const void *record, bool async) {
    // The record kind is the 32-bit value at byte 104. Kinds 3 and 4 resolve only for asynchronous
    // searches: kind 3 gives 111 when async is true and 0 when it is false. Callers take 0 to mean
    // that nothing is to be sent.
    switch (u32_at(record, 104)) {
    case 1:
        return 111;
    case 2:
        return 112;
    case 3:
        return async ? 111 : 0;
    case 4:
        return async ? 112 : 0;
    default:
        return 0;
    }
}

// The sub code is the low 16 bits of the block's first field. The result is cut to its low byte,
// so a request number of 261 comes back as 5.
int param_query(ZVNetConnection *handle, void *block, uint16_t main, int mode) {
    if (!block)
        return 0;
    // Only mode 6 is logged, which covers ZVNetQueryParam and ZVNetQueryDefaultParam but not their
    // Ex forms.
    if (mode == 6 && zvnet::log_enabled(zvnet::gEnableLoginStatus))
        zvnet::LogPrintTimestamped("type=%u size=%u listsize=%u\n", u32_at(block, 0), u32_at(block, 16),
                                   u32_at(block, 32));
    return int(uint8_t(send(handle, block, main, mode, uint16_t(u32_at(block, 0)))));
}

// Exports whose main code and sub come from the record's first fields.
int by_record(ZVNetConnection *handle, void *record, int mode) {
    // This check cannot be left to send, because the main code is read from the record while the
    // arguments are being built.
    if (!record)
        return 0;
    // The first field is 32 bits wide and only its low 16 bits become the main code: 65747, which
    // is 65536 + 211, goes out as 211.
    return int(send(handle, record, uint16_t(u32_at(record, 0)), mode, 0));
}

// The export fixes the main code and the record's first two bytes supply the sub code, the reverse
// of by_record, where the record supplies the main code.
int by_kind(ZVNetConnection *handle, void *record, uint16_t main, int mode) {
    if (!record)
        return 0;
    return int(send(handle, record, main, mode, u16_at(record, 0)));
}

// The cast back to unsigned undoes the int conversion made when the request number was returned. A
// number above the int range that reached the caller as a negative value becomes the same number
// again. An unknown handle is ignored.
void cancel(ZVNetConnection *handle, int id) {
    if (auto c = zvnet::find_connection(handle))
        c->CancelRequest(uint32_t(id));
}

} // namespace

extern "C" {

// The command travels as the sub code, cut to 16 bits. The record is needed as well: with a null
// one nothing is sent and the result is 0.
ZVNET_API int ZVNetPTZControl(ZVNetConnection *handle, int command, void *record) {
    return export_guard("ZVNetPTZControl", 0,
                        [&] { return int(send(handle, record, 101, 1, uint16_t(command))); });
}

// The record starts with a 32-bit main code, followed at byte 4 by a 16-bit sub code. The request
// number is dropped, so the caller has nothing to cancel by.
ZVNET_API void ZVNetSimpleCmd(ZVNetConnection *handle, void *record) {
    export_guard_void("ZVNetSimpleCmd", [&] {
        if (record)
            send(handle, record, uint16_t(zvnet::rd32(bytes(record))), 2, zvnet::rd16(bytes(record) + 4));
    });
}

// Reads the same two leading fields as ZVNetSimpleCmd, but sends in mode 3 and returns the request
// number.
ZVNET_API int ZVNetReqControl(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetReqControl", 0, [&] {
        if (!record)
            return 0;
        return int(
            send(handle, record, uint16_t(zvnet::rd32(bytes(record))), 3, zvnet::rd16(bytes(record) + 4)));
    });
}

// The main code is fixed at 216, so the record's first field is the sub code. Only the low byte of
// the result is returned.
ZVNET_API int ZVNetSetParam(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetSetParam", 0, [&] {
        if (!record)
            return 0;
        return int(uint8_t(send(handle, record, 216, 14, uint16_t(zvnet::rd32(bytes(record))))));
    });
}

// Here the record names both codes, main at byte 0 and sub at byte 4, so its layout differs from
// the one ZVNetSetParam reads.
ZVNET_API int ZVNetSetParamEx(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetSetParamEx", 0, [&] {
        if (!record)
            return 0;
        return int(uint8_t(send(handle, record, uint16_t(zvnet::rd32(bytes(record))), 15,
                                uint16_t(zvnet::rd32(bytes(record) + 4)))));
    });
}

// The five stop exports from here on share one cancel path. The id alone selects the request; its
// kind is not compared with the export that was called.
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

// Folds the request number into 1 or 0. A caller that wants to stop the test later needs the
// number itself, which ZVNetRemoteTestEx returns.
ZVNET_API int ZVNetRemoteTest(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetRemoteTest", 0, [&] {
        return record && send(handle, record, remote_test_main(record), 4, 0) != 0 ? 1 : 0;
    });
}

ZVNET_API int ZVNetRemoteTestEx(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetRemoteTestEx", 0, [&] {
        return record ? int(send(handle, record, remote_test_main(record), 4, 0)) : 0;
    });
}

ZVNET_API void ZVNetRemoteTestStopEx(ZVNetConnection *handle, void *record, int request_id) {
    export_guard_void("ZVNetRemoteTestStopEx", [&] {
        // Cancelling comes before the record check, so a null record still cancels the request and
        // only the stop message is left out.
        cancel(handle, request_id);
        auto c = zvnet::find_connection(handle);
        if (!c || !record)
            return;
        // The stop carries the record's request bytes, so the header's size field
        // (the record's length) matches what follows it.
        const uint8_t *req = nullptr;
        // Byte 8 of the record holds a pointer to the request bytes and byte 16 their length. The
        // pointer is copied out bytewise because the alignment of the untyped record is not known.
        std::memcpy(&req, bytes(record) + 8, sizeof req);
        const uint32_t len = u32_at(record, 16);
        // The explicit length keeps zero bytes inside the request, which a plain C string
        // conversion would cut at. A null pointer or a zero length gives an empty payload, and the
        // stop message is still sent.
        std::string payload =
            req && len ? std::string(reinterpret_cast<const char *>(req), len) : std::string();
        c->SendMessage(u16_at(record, 0), 0, std::move(payload));
    });
}

// Goes out on main 111 like most record queries below; mode 5 is what sets it apart from them.
ZVNET_API int ZVNetQueryOrDelPicture(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetQueryOrDelPicture", 0, [&] { return by_kind(handle, record, 111, 5); });
}

// The four parameter queries from here on share param_query. The plain forms use mode 6 and the Ex
// forms mode 7, while the default-parameter forms take the main code from the caller instead of
// the fixed 211.
ZVNET_API int ZVNetQueryParam(ZVNetConnection *handle, void *block) {
    return export_guard("ZVNetQueryParam", 0, [&] { return param_query(handle, block, 211, 6); });
}
ZVNET_API int ZVNetQueryParamEx(ZVNetConnection *handle, void *block) {
    return export_guard("ZVNetQueryParamEx", 0, [&] { return param_query(handle, block, 211, 7); });
}
// The caller's main code is cut to 16 bits before it is sent.
ZVNET_API int ZVNetQueryDefaultParam(ZVNetConnection *handle, void *block, int main_code) {
    return export_guard("ZVNetQueryDefaultParam", 0,
                        [&] { return param_query(handle, block, uint16_t(main_code), 6); });
}
ZVNET_API int ZVNetQueryDefaultParamEx(ZVNetConnection *handle, void *block, int main_code) {
    return export_guard("ZVNetQueryDefaultParamEx", 0,
                        [&] { return param_query(handle, block, uint16_t(main_code), 7); });
}

// Does not go through param_query because the record is laid out differently: main code at byte 0,
// sub code at byte 4 and the logged sizes at bytes 28 and 40, where param_query reads them at 16
// and 32.
ZVNET_API int ZVNetQueryTemporaryParam(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetQueryTemporaryParam", 0, [&] {
        if (!record)
            return 0;
        if (zvnet::log_enabled(zvnet::gEnableLoginStatus))
            zvnet::LogPrintTimestamped("Maintype=%u Subtype=%u size=%u listsize=%u\n", u32_at(record, 0),
                                       u32_at(record, 4), u32_at(record, 28), u32_at(record, 40));
        return int(
            uint8_t(send(handle, record, uint16_t(u32_at(record, 0)), 8, uint16_t(u32_at(record, 4)))));
    });
}

// The record queries from here on take their sub code from the record and differ by mode, 9 to 13.
// ZVNetNewQueryRecordEx also uses main 112 instead of 111.
ZVNET_API int ZVNetQueryRecord(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetQueryRecord", 0, [&] { return by_kind(handle, record, 111, 9); });
}
ZVNET_API int ZVNetQueryRecordEx(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetQueryRecordEx", 0, [&] { return by_kind(handle, record, 111, 10); });
}
ZVNET_API int ZVNetNewQueryRecordEx(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetNewQueryRecordEx", 0, [&] { return by_kind(handle, record, 112, 11); });
}
ZVNET_API int ZVNetAsyncQueryRecord(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetAsyncQueryRecord", 0, [&] { return by_kind(handle, record, 111, 12); });
}
ZVNET_API int ZVNetAsyncQueryRecordEx(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetAsyncQueryRecordEx", 0, [&] { return by_kind(handle, record, 111, 13); });
}

// The four JSON exports differ only in mode, 16 to 19, so the mode is what tells a query from a
// set and the Async forms from the others. The record's first field gives the main code.
ZVNET_API int ZVNetQueryParamJson(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetQueryParamJson", 0, [&] { return by_record(handle, record, 16); });
}
ZVNET_API int ZVNetSetParamJson(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetSetParamJson", 0, [&] { return by_record(handle, record, 17); });
}
// The number returned here is the id that ZVNetAsyncStopQueryParamJson expects.
ZVNET_API int ZVNetAsyncStartQueryParamJson(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetAsyncStartQueryParamJson", 0, [&] { return by_record(handle, record, 18); });
}
ZVNET_API int ZVNetAsyncStartSetParamJson(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetAsyncStartSetParamJson", 0, [&] { return by_record(handle, record, 19); });
}

// Month searches use fixed codes, main 111 with sub 102, and read no kind from the record. The
// synchronous form is mode 20 and the asynchronous one mode 22.
ZVNET_API int ZVNetSyncQueryRecordFileByMonth(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetSyncQueryRecordFileByMonth", 0,
                        [&] { return record ? int(send(handle, record, 111, 20, 102)) : 0; });
}
ZVNET_API int ZVNetAsyncQueryRecordFileByMonth(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetAsyncQueryRecordFileByMonth", 0,
                        [&] { return record ? int(send(handle, record, 111, 22, 102)) : 0; });
}
ZVNET_API int ZVNetSyncQueryRecordFileByDay(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetSyncQueryRecordFileByDay", 0, [&] {
        // The record is tested before day_search_main reads byte 104 of it. A null record and a
        // kind without a synchronous search both give main 0, so nothing is sent and the result is
        // 0.
        const uint16_t main = record ? day_search_main(record, false) : 0;
        return main ? int(send(handle, record, main, 21, 0)) : 0;
    });
}
ZVNET_API int ZVNetAsyncQueryRecordFileByDay(ZVNetConnection *handle, void *record) {
    return export_guard("ZVNetAsyncQueryRecordFileByDay", 0, [&] {
        // Passing true admits kinds 3 and 4 as well: a kind 4 record goes out on main 112 here,
        // while the synchronous export returns 0 for it.
        const uint16_t main = record ? day_search_main(record, true) : 0;
        return main ? int(send(handle, record, main, 23, 0)) : 0;
    });
}

} // extern "C"
