/*
 * Carries out the device operations that take more than one plain manager call: reading log
 * records into a result of fixed size, changing the record mode, and turning an operation number
 * into a named request. The record mode path reads the stored configuration, patches one int and
 * writes the whole block back, so the read must succeed first. The functions hold no state; the
 * caller supplies the session, the configuration manager and the sdk that keeps the last error.
 */
#include "api/device_ops.h"

#include <cstring>
#include <vector>

#include "core/sdk/sdk_errors.h"
#include "core/sdk/sdk_services.h"

namespace {

constexpr int32_t kLogWaitMs = 10000;
constexpr int32_t kRecordWaitMs = 3000;
constexpr int32_t kRecordModeOffset = 12;

// Copying by memcpy allows reads at any byte offset of a buffer without alignment or aliasing
// trouble.
int32_t ReadInt(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void WriteInt(uint8_t *p, int32_t v) {
    std::memcpy(p, &v, sizeof v);
}

} // namespace

bool FindDVRLogPaged(ISdkServices &sdk, Cdeviceconfig &config, CDvrDevice *device, void *condition,
                     void *result, int32_t size) {
    // The size must match exactly, because the code below clears and fills a whole page without
    // looking at size again.
    if (size != kLogPageSize || !result || !condition) {
        sdk.SetLastError(OPTRINET_DEV_VER_NOMATCH);
        return false;
    }
    auto *out = static_cast<uint8_t *>(result);
    std::memset(out, 0, size_t(kLogPageSize));
    std::vector<uint8_t> page(static_cast<size_t>(kLogPageSize));
    int32_t total = 0;
    int32_t last = 0;
    // Each pass either fills the result further or stops, so at most 128 passes.
    for (int pass = 0; pass <= kLogRecordsMax; ++pass) {
        std::fill(page.begin(), page.end(), 0);
        last = config.FindDVRLog(device, condition, page.data(), kLogWaitMs);
        if (last < 0)
            break;
        int32_t count = ReadInt(page.data());
        // The count comes from the device and becomes a copy length, so it is first held within 0
        // to 128: -5 becomes 0 and 200 becomes 128.
        count = count < 0 ? 0 : count > kLogRecordsMax ? kLogRecordsMax : count;
        const int32_t take = count < kLogRecordsMax - total ? count : kLogRecordsMax - total;
        std::memcpy(out + 4 + size_t(total) * kLogRecordSize, page.data() + 4, size_t(take) * kLogRecordSize);
        total += take;
        WriteInt(out, total);
        if (total >= kLogRecordsMax || count < kLogRecordsMax || count == 0)
            break;
        // The last record's last int tells the device where to continue.
        const uint8_t *lastRecord = page.data() + 4 + size_t(count - 1) * kLogRecordSize;
        WriteInt(static_cast<uint8_t *>(condition) + 4, ReadInt(lastRecord + kLogRecordSize - 4));
    }
    // A final query result of 0 gives false just like a negative one, even though the result
    // buffer has been cleared by then.
    return last > 0;
}

bool StartDVRRecord(ISdkServices &sdk, Cdeviceconfig &config, CDvrDevice *device, int32_t channel,
                    int32_t mode) {
    if (channel == -1) {
        // All channels travel as one block: 32 times 1360 is 43520 bytes, read once and written
        // once.
        std::vector<uint8_t> all(size_t(kRecordConfigSize) * kRecordChannels);
        uint32_t returned = 0;
        const int32_t got = config.GetDevConfig(device, kRecordConfigCommand, -1, all.data(),
                                                int32_t(all.size()), &returned, kRecordWaitMs);
        if (got < 0) {
            sdk.SetLastError(got);
            return false;
        }
        // Only the int at offset 12 of each record changes. For channel 2 that is byte 2 * 1360 +
        // 12 = 2732.
        for (int i = 0; i < kRecordChannels; ++i)
            WriteInt(all.data() + size_t(i) * kRecordConfigSize + kRecordModeOffset, mode);
        const int32_t set = config.SetDevConfig(device, kRecordConfigCommand, -1, all.data(),
                                                int32_t(all.size()), kRecordWaitMs);
        if (set < 0)
            sdk.SetLastError(set);
        return set >= 0;
    }
    if (channel < 0 || channel >= kRecordChannels)
        return false;
    std::vector<uint8_t> one(static_cast<size_t>(kRecordConfigSize));
    uint32_t returned = 0;
    const int32_t got = config.GetDevConfig(device, kRecordConfigCommand, channel, one.data(),
                                            kRecordConfigSize, &returned, kRecordWaitMs);
    if (got < 0) {
        sdk.SetLastError(got);
        return false;
    }
    // The channel already has this mode, so nothing is written to the device.
    if (ReadInt(one.data() + kRecordModeOffset) == mode)
        return true;
    WriteInt(one.data() + kRecordModeOffset, mode);
    const int32_t set = config.SetDevConfig(device, kRecordConfigCommand, channel, one.data(),
                                            kRecordConfigSize, kRecordWaitMs);
    if (set < 0)
        sdk.SetLastError(set);
    return set >= 0;
}

bool ControlDVR(ISdkServices &sdk, Cdeviceconfig &config, CDvrDevice *device, int32_t kind, int32_t waitMs,
                const void *extra) {
    OperationRequest request;
    request.messageId = 1450;
    request.channel = -1;
    request.waitMs = waitMs;
    int32_t body[3] = {0, 0, 0};
    switch (kind) {
    case 0: // "Reboot"
    case 2: // "ShutDown"
        request.name = "OPMachine";
        body[0] = kind == 0 ? 0 : 1;
        break;
    case 1: // "RemoveAll"
    case 3: // "LogOn"
    case 4: // "LogOff"
        request.name = "OPLogManager";
        body[0] = kind == 1 ? 0 : kind == 3 ? 1 : 2;
        break;
    case 5:
    case 6:
    case 7:
    case 8: // "Repeat", "TemperatureCalibration", "OpenDoor", "CloseDoor"
        request.name = "OPMachine";
        if (extra)
            std::memcpy(body, extra, sizeof body);
        // Kinds 5 to 8 become 2 to 5, following 0 and 1 used above. This is set after the copy, so
        // the first int of extra is ignored and only its second and third count; extra must still
        // span 12 bytes.
        body[0] = kind - 3;
        break;
    default:
        // No operation of that kind: refused, nothing sent (never a success).
        sdk.SetLastError(OPTRINET_BAD_ARGUMENT);
        return false;
    }
    request.data = body;
    // The third letter tells the two names apart: OPMachine has M and sends all 12 bytes,
    // OPLogManager has L and sends only the first int, 4 bytes.
    request.dataLength = request.name[2] == 'M' ? int32_t(sizeof body) : int32_t(sizeof body[0]);
    const int32_t r = config.SendOperation(device, request);
    if (r < 0)
        sdk.SetLastError(r);
    return r >= 0;
}
