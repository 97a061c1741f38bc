#pragma once
// The black and white face list sessions of a device channel: a subscription of the
// shared pattern (streams/subscriptions.h) whose operations send list records and
// picture files on the session's own sub-connection, and whose answers, in pieces,
// reach the list callbacks (2123, 2125, 2135) or the list-management callbacks (2137).
// Operations do not wait for answers.
#include <cstdint>

#include "streams/subscriptions.h"

constexpr int32_t kListRecordSize = 128;
constexpr int32_t kManagementRecordSize = 2048;

int32_t OnListData(CDvrChannel *channel, char *frame, int32_t length, void *extra, void *subscription);

class CBlackWhiteListDeal : public IDeviceFeature {
public:
    // Unknown devices and last errors go to sdk, which outlives the manager.
    explicit CBlackWhiteListDeal(ISdkServices &sdk);

    int64_t StartSession(CDvrDevice *device, int32_t channelNo);
    int32_t StopSession(int64_t handle) { return deal_.Stop(handle); }
    int32_t AddListCallback(int64_t handle, void *fn, void *user) {
        return deal_.AddCallback(handle, fn, user);
    }
    int32_t RemoveListCallback(int64_t handle, void *fn, void *user) {
        return deal_.RemoveCallback(handle, fn, user);
    }
    int32_t AddManagementCallback(int64_t handle, void *fn, void *user) {
        return deal_.AddCallback(handle, fn, user, true);
    }
    int32_t RemoveManagementCallback(int64_t handle, void *fn, void *user) {
        return deal_.RemoveCallback(handle, fn, user, true);
    }
    int32_t SendStop(DealSubscription *sub, int32_t mode) { return deal_.SendStop(sub, mode); }
    int32_t DropDevice(CDvrDevice *device) override { return deal_.DropDevice(device); }

    // 1 when the request went to the session's sub-connection, else a negative code.
    int32_t Operate(int64_t handle, int32_t type, int32_t listMode, int32_t libIndex, int32_t fileIndex,
                    const char *path, int32_t gender);
    int32_t OperateEx(int64_t handle, const void *record, int32_t size, const char *path);
    int32_t ManagementData(int64_t handle, const void *record, int32_t size, const char *path);

    CDealManager &Deal() { return deal_; }

private:
    CDealManager deal_;
};
