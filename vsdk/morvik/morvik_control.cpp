// MorvikInterface: firmware upgrade, storage list and format, PTZ, reboot and reset.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "vsdk/backend/CallbackContextRegistry.h"
#include "vsdk/morvik/MorvikInterface.h"
#include "vsdk/morvik/morvik_exports.h"
#include "vsdk/morvik/morvik_record_bytes.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

using vsdk::toHexString;
using vsdk::vsdkLog;
using vsdk::vsdkTrace;
using vsdk::morvik::morvikExports;

using vsdk::morvik::clampCount;
using vsdk::morvik::lastMorvikError;
using vsdk::morvik::putI32;
using vsdk::morvik::readI32;
using vsdk::morvik::readU32;
using vsdk::morvik::replyWaitMs;

namespace {

// The disk table holds at most 4 + 8 * 696 = 5572 bytes. Within a disk, 8 bytes of header and 4 *
// 160 bytes of partitions use 648 of the 696, so the entry size cannot be derived from the
// partition table alone.
constexpr int32_t kMaxDisks = 8;
constexpr int32_t kMaxPartitions = 4;
constexpr size_t kDiskEntrySize = 696;
constexpr size_t kPartitionEntrySize = 160;

// Used for the log text only. A state without a case of its own reads as ERROR.
const char *stateName(uint32_t state) {
    switch (state) {
    case VSDK_FIRMWARE_UPLOADING:
        return "UPLOADING";
    case VSDK_FIRMWARE_UPGRADING:
        return "UPGRADING";
    case VSDK_FIRMWARE_REBOOTING:
        return "REBOOTING";
    case VSDK_FIRMWARE_UPGRADE_FINISHED:
        return "UPGRADE_FINISHED";
    default:
        return "ERROR";
    }
}

// The state is stored before the client is called, so a callback that looks at the record sees the
// state it is being told about. During an upgrade this runs with firmwareLock() held shared, so
// the client's callback must not do anything that needs that lock exclusively.
void report(VSDK_FirmwareUpgradeInfoInternal *record, uint32_t state, uint32_t percent) {
    record->state = state;
    BaseSdkInterface::callFirmwareCallback(record, state, percent);
    vsdkLog(std::string("MorvikInterface VSDK_FirmwareStates::") + stateName(state));
}

} // namespace

// ------------------------------------------------------------------ firmware

bool MorvikInterface::doFirmwareStartUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // The library gets this id, not the pointer, so a late report for a closed upgrade finds no
    // record where a raw pointer would dangle. It has to be registered before the upgrade call
    // because reports can arrive before that call returns. Each failing exit below must forget it
    // again.
    const int32_t id = ids.add(info);
    vsdkLog("inputFilePath = " + info->filePath);
    if (loginHandle == 0) {
        vsdkLog("Morvik Cannot connect to device");
        vsdkTrace("Morvik Cannot connect to device\n");
        info->state = 6;
        setResult(result, VSDK_ERR_FIRMWARE_UPGRADE, lastMorvikError());
        ids.forget(info);
        return false;
    }
    const std::string path = info->filePath;
    const int32_t upgrade =
        morvikExports().upgrade(loginHandle, path.c_str(), 0, &MorvikInterface::firmwareUpgradeCallback, id);
    if (upgrade == 0) {
        info->state = 4;
        vsdkLog("Morvik sdkPlayHandle = 0");
        vsdkTrace("Morvik sdkPlayHandle = 0\n");
        setResult(result, VSDK_ERR_FIRMWARE_UPGRADE, lastMorvikError());
        ids.forget(info);
        return false;
    }
    {
        std::unique_lock<std::shared_mutex> lock(firmwareLock()); // a first report may already run
        // Widened through int64_t exactly as the callback does it. Both sides must convert alike,
        // or a negative handle would never compare equal.
        info->nativeId = static_cast<uint64_t>(static_cast<int64_t>(upgrade));
    }
    vsdkTrace(std::to_string(upgrade) + " UPGRADE ID\n");
    return true;
}

// The pair of numbers encodes the phase. Positive total and sent are an upload: 50 of 200 gives 25
// percent. A total of -1 means that sent is already the upgrade percentage. A total of 0 with a
// negative sent marks the end. Other pairs, such as sent 0, report nothing.
void MorvikInterface::reportFirmwareProgress(VSDK_FirmwareUpgradeInfoInternal *record, int32_t total,
                                             int32_t sent) {
    if (!record)
        return;
    if (total > 0 && sent > 0) {
        // Computed in double, since sent * 100 could overflow 32 bits for a large file. The cast
        // cuts the fraction off, so 2999 of 3000 shows 99, and 100 appears only when everything is
        // sent.
        const double percent = static_cast<double>(sent) / static_cast<double>(total) * 100.0;
        report(record, VSDK_FIRMWARE_UPLOADING, static_cast<uint32_t>(percent));
    } else if (total == -1 && sent > 0) {
        report(record, VSDK_FIRMWARE_UPGRADING, static_cast<uint32_t>(sent));
    } else if (total == 0 && sent < 0) {
        // One final report from the library becomes two for the client, in this order, so the
        // record ends in the finished state.
        report(record, VSDK_FIRMWARE_REBOOTING, 101);
        report(record, VSDK_FIRMWARE_UPGRADE_FINISHED, 100);
    }
}

void MorvikInterface::firmwareUpgradeCallback(int32_t, int32_t upgrade, int32_t total, int32_t sent,
                                              int64_t user) {
    // Exceptions stop here because they must not unwind into the library that made the call.
    try {
        vsdkLog("MorvikInterface firmwareUpgradeCallback CALLBACK ");
        vsdkLog("MorvikInterface firmwareUpgradeCallback nSendSize " + std::to_string(sent));
        vsdkLog("MorvikInterface firmwareUpgradeCallback nTotalSize " + std::to_string(total));
        // Held from the lookup to the end of the report, so the record stays registered while it
        // is in use.
        std::shared_lock<std::shared_mutex> lock(firmwareLock());
        auto *record = static_cast<VSDK_FirmwareUpgradeInfoInternal *>(
            CallbackContextRegistry::instance().find(static_cast<int32_t>(user)));
        if (!record)
            return; // the upgrade was closed
        const uint64_t native = static_cast<uint64_t>(static_cast<int64_t>(upgrade));
        // Until the start call has stored its handle, the first report supplies it. Afterwards a
        // report with another handle is logged and dropped.
        if (record->nativeId == 0)
            record->nativeId = native; // the start call has not returned yet
        if (record->nativeId != native) {
            vsdkLog("MorvikInterface::firmwareUpgradeCallback() invalid lUpgradechannel: " +
                    std::to_string(upgrade));
            return;
        }
        reportFirmwareProgress(record, total, sent);
    } catch (...) {
    }
}

bool MorvikInterface::doFirmwareCloseUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result) {
    if (!info)
        return true;
    const std::string text = "MorvikInterface::doFirmwareCloseUpgrade() exportInfo: " +
                             toHexString(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info)));
    vsdkLog(text);
    vsdkTrace(text + "\n");
    // The cast undoes the widening done at the start and gives back the library's 32-bit handle.
    const bool ok = morvikExports().closeUpgrade(static_cast<int32_t>(info->nativeId)) != 0;
    if (!ok)
        setResult(result, VSDK_ERR_FIRMWARE_UPGRADE, lastMorvikError());
    // The core frees the record next; its id goes first (reports wait for the lock).
    ids.forget(info);
    // A failed close still drops the id and is reported through the return value only, because the
    // record goes away in both cases.
    return ok;
}

// ------------------------------------------------------------------ storage

std::vector<VSDK_StorageDisk> MorvikInterface::storageEntriesOf(const uint8_t *record) {
    std::vector<VSDK_StorageDisk> out;
    // Counts from the device are capped at the record's tables: never read past it.
    const int32_t disks = clampCount(readI32(record), kMaxDisks);
    for (int32_t d = 0; d < disks; ++d) {
        const uint8_t *disk = record + 4 + static_cast<size_t>(d) * kDiskEntrySize;
        const int32_t parts = clampCount(readI32(disk + 4), kMaxPartitions);
        for (int32_t p = 0; p < parts; ++p) {
            // Partition 2 of disk 1 starts at 4 + 696 + 8 + 2 * 160 = 1028.
            const uint8_t *part = disk + 8 + static_cast<size_t>(p) * kPartitionEntrySize;
            VSDK_StorageDisk entry;
            // Numbered from 1 for the client; the device's largest number must not wrap.
            entry.diskNumber = static_cast<int32_t>(std::min<int64_t>(int64_t{readI32(disk)} + 1, INT32_MAX));
            // The partition's position within its disk, counted from 1.
            entry.kind = p + 1;
            entry.reserved = readI32(part + 68);
            entry.state = readI32(part + 64) != 0 ? 1 : 0;
            // Read as unsigned so that sizes from 2^31 up stay positive. Division in double keeps
            // fractions: 1536 becomes 1.5.
            entry.totalSize = static_cast<double>(readU32(part + 56)) / 1024.0;
            entry.freeSize = static_cast<double>(readU32(part + 60)) / 1024.0;
            out.push_back(entry);
        }
    }
    return out;
}

bool MorvikInterface::getStorageInfo(VSDK_StorageList *storage, VSDK_Result *result) {
    if (!storage) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> record(kStorageSize, 0);
    int32_t returned = 0;
    const int wait = configWaitMs();
    if (morvikExports().getDevConfig(loginHandle, 34, 0, record.data(), static_cast<uint32_t>(record.size()),
                                     &returned, wait) > 0) {
        for (const VSDK_StorageDisk &entry : storageEntriesOf(record.data()))
            storage->disks.push_back(entry);
    }
    // Success is judged by the list, not by the read's answer, so a device that answers without
    // any partition is reported as a storage error too.
    if (storage->disks.empty()) {
        setResult(result, VSDK_ERR_STORAGE, lastMorvikError());
        return false;
    }
    setResult(result, VSDK_SUCCESS);
    return true;
}

// index counts partitions in the list that getStorageInfo built, not disks, so the list must not
// be reordered or filtered in between.
bool MorvikInterface::formatStorage(VSDK_StorageList *storage, int index, VSDK_Result *result) {
    // An index outside the list names no partition: nothing reaches the device.
    if (!storage || index < 0 || static_cast<size_t>(index) >= storage->disks.size()) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    const VSDK_StorageDisk &entry = storage->disks[static_cast<size_t>(index)];
    uint8_t record[32] = {};
    putI32(record, 3);
    // The value storageEntriesOf took from offset 68 of the partition goes back unchanged, so it
    // has to survive in the list entry.
    putI32(record + 4, entry.reserved);
    // Undoes the numbering from 1: diskNumber 1 addresses the device's disk 0.
    putI32(record + 8, entry.diskNumber - 1);
    // Formatting is slow, so the wait is 300000 ms. The calling thread can be held for up to five
    // minutes.
    const int32_t rc = morvikExports().setDevConfig(loginHandle, 29, -1, record, sizeof record, 300000);
    if (rc == 1) {
        vsdkTrace("MORVIK_SUCCESS\n");
    } else if (rc == MORVIK_ERR_REBOOT) {
        vsdkTrace("need to reboot\n");
    } else {
        vsdkTrace("format error, code " + std::to_string(rc) + "\n");
        setResult(result, VSDK_ERR_STORAGE, lastMorvikError());
        return false;
    }
    setResult(result, VSDK_SUCCESS);
    return true;
}

// ------------------------------------------------------------------ PTZ and control

int32_t MorvikInterface::ptzCommandOf(int32_t command) {
    if (command >= 0 && command <= 7)
        return command;
    switch (command) {
    case 8:
        return 9;
    case 9:
        return 8;
    case 10:
        return 11;
    case 11:
        return 10;
    default:
        return -1;
    }
}

bool MorvikInterface::PTZControl(VSDK_PtzCommand *command, VSDK_Result *result) {
    // A null command is folded into the same -1, so the single check below also protects the later
    // uses of command.
    const int32_t mapped = command ? ptzCommandOf(command->command) : -1;
    if (mapped < 0) {
        // No mapping: nothing is sent.
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    if (!morvikExports().ptzControl(loginHandle, command->channel, mapped, command->stop, command->speed)) {
        setResult(result, VSDK_ERR_PTZ, lastMorvikError());
        return false;
    }
    setResult(result, VSDK_SUCCESS);
    return true;
}

// Sends the same control command 0 that the network setters use. Success means that the device
// took the request, not that it is running again.
bool MorvikInterface::rebootDevice(VSDK_Result *result) {
    if (!morvikExports().controlDvr(loginHandle, 0, 2000)) {
        setResult(result, VSDK_ERR_REBOOT, lastMorvikError());
        return false;
    }
    setResult(result, VSDK_SUCCESS);
    return true;
}

bool MorvikInterface::resetDevice(VSDK_Result *result) {
    uint8_t flags[11] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    const int32_t rc = morvikExports().setDevConfig(loginHandle, 33, -1, flags, sizeof flags, replyWaitMs());
    vsdkLog("MORVIK_SetDevConfig error = " + std::to_string(rc));
    // A refusal is reported (the device kept its settings); taken, taken with a
    // reboot, or no answer in time count as done.
    const bool done = rc > 0 || rc == MORVIK_ERR_REBOOT || rc == MORVIK_ERR_NO_ANSWER;
    if (done) {
        // The caller is blocked for this pause. A zero or negative setting means no wait.
        const int pause = timeoutMs(vsdk::BackendTimeout::FailedLoginPause);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause > 0 ? pause : 0));
        setResult(result, VSDK_SUCCESS);
        return true;
    }
    // The set's own code goes into the result here, where the other methods store
    // lastMorvikError().
    setResult(result, VSDK_ERR_REBOOT, rc);
    return false;
}
