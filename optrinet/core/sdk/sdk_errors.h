#pragma once
// The library's negative error codes and the maps from a device's "Ret" to them.
#include <cstdint>

enum OptrinetError : int32_t {
    OPTRINET_NOERROR = 0,
    OPTRINET_DEV_RET_103 = -10000,
    OPTRINET_NOT_INITIALISED = -10001,
    OPTRINET_BAD_ARGUMENT = -10002,
    OPTRINET_UNKNOWN_HANDLE = -10003,
    OPTRINET_DROP_FAILED = -10004,
    OPTRINET_TIMEOUT = -10005,
    OPTRINET_NO_MEMORY = -10006,
    OPTRINET_NO_BROADCAST_SOCKET = -10007,
    OPTRINET_FILE_ERROR = -10008,
    OPTRINET_DEV_RET_101 = -10009,
    // A reply that does not read whole: cut short, too deep, a member named twice.
    OPTRINET_BAD_REPLY = -10010,
    OPTRINET_DEV_VER_NOMATCH = -11000,
    OPTRINET_DEV_RET_102 = -11001,
    OPTRINET_OPEN_CHANNEL_ERROR = -11200,
    OPTRINET_CLOSE_CHANNEL_ERROR = -11201,
    OPTRINET_CONNECT_FAILED = -11307,
};

// The device's "Ret" for success.
constexpr int32_t kOptrinetRetOk = 100;

// A refusal as the library's code; a Ret not in the table gives -Ret.
int32_t DevRetToSdkError(int32_t ret);
// The list manager's small results: 100 -> 1, 160 + n -> -(n + 1) up to 178; else -Ret.
int32_t DevRetToResult(int32_t ret);
