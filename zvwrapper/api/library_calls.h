#pragma once
// Every ZVNet and ZVPlay entry the wrapper calls goes through this table, so a test can
// replace one entry and read what the wrapper handed to it.
#include "ZVNet.h"
#include "ZVPlay.h"

namespace zvwrapper {

struct library_calls {
    int (*ZVNetInit)() = ::ZVNetInit;
    int (*ZVNetRelease)() = ::ZVNetRelease;
    void (*ZVNetInitLog)(const ZVNetLogConfig *) = ::ZVNetInitLog;
    void (*ZVNetInitP2PServerInfo)(const ZVNetP2PServerInfo *) = ::ZVNetInitP2PServerInfo;
    int (*ZVNetEnableTutkManyConnection)(int) = ::ZVNetEnableTutkManyConnection;
    void (*ZVNetP2PEnterBackgroundDestroy)() = [] { ::ZVNetP2PEnterBackgroundDestroy(); };
    int (*ZVNetRegisterP2PProcessCallback)(void *, void *) = [](void *cb, void *user) {
        return ::ZVNetRegisterP2PProcessCallback(cb, user);
    };
    void (*ZVNetSearchDev)(const ZVNetSearchDevParam *) = ::ZVNetSearchDev;
    void (*ZVNetSearchDevPoint2Point)(const ZVNetSearchDevPoint2PointParam *) = ::ZVNetSearchDevPoint2Point;
    ZVNetSearchDevice *(*ZVNetStartSearchDevice)(const ZVNetStartSearchDeviceParam *) = ::ZVNetStartSearchDevice;
    void (*ZVNetStopSearchDevice)(ZVNetSearchDevice **) = ::ZVNetStopSearchDevice;
    int (*ZVNetSetNewDevInfoEx)(const ZVNetNewDevInfoEx *) = ::ZVNetSetNewDevInfoEx;
    void (*ZVNetSimpleCmd)(ZVNetConnection *, void *) = ::ZVNetSimpleCmd;
    void (*ZVNetConnectionStop)(ZVNetConnection **) = ::ZVNetConnectionStop;
    ZVNetConnection *(*ZVNetConnectionStartV1)(const ZVNetConnectionParamV1 *) = ::ZVNetConnectionStartV1;
    void (*ZVNetResetConnection)(ZVNetConnection *) = ::ZVNetResetConnection;
    int (*ZVNetGetDevInfo)(ZVNetConnection *, void *, int) = ::ZVNetGetDevInfo;
    int (*ZVNetGetHttpDevInfo)(ZVNetConnection *, ZVNetHttpDevInfo *, int) = ::ZVNetGetHttpDevInfo;
    int (*ZVNetAsyncStartQueryParamJson)(ZVNetConnection *, void *) = ::ZVNetAsyncStartQueryParamJson;
    int (*ZVNetAsyncStartSetParamJson)(ZVNetConnection *, void *) = ::ZVNetAsyncStartSetParamJson;
    void (*ZVNetAsyncStopQueryParamJson)(ZVNetConnection *, int) = ::ZVNetAsyncStopQueryParamJson;
    int (*ZVNetQueryParam)(ZVNetConnection *, void *) = ::ZVNetQueryParam;
    int (*ZVNetQueryDefaultParam)(ZVNetConnection *, void *, int) = ::ZVNetQueryDefaultParam;
    int (*ZVNetSetParam)(ZVNetConnection *, void *) = ::ZVNetSetParam;

    int (*ZVPlayInitPlayLib)(int, int, const char *) = ::ZVPlayInitPlayLib;
    int (*ZVPlayDeinitPlayLib)() = ::ZVPlayDeinitPlayLib;
    void (*ZVPlayInitLog)(const char *) = ::ZVPlayInitLog;
    void (*ZVPlayRegisterPlayInfo)(const ZVPlayInfo *) = ::ZVPlayRegisterPlayInfo;
    int (*ZVPlaySetMaxHardwareDecodeNumber)(int) = ::ZVPlaySetMaxHardwareDecodeNumber;
    int (*ZVPlayStopPlay)(ZVPlayHandle) = ::ZVPlayStopPlay;
    int (*ZVPlayDestroyPlayInstance)(ZVPlayHandle) = ::ZVPlayDestroyPlayInstance;
};

// The table in use; tests change single entries and put the table back afterwards.
library_calls &calls();

} // namespace zvwrapper
