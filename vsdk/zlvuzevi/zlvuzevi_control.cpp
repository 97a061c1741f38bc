// ZlvuzeviInterface: firmware upgrade, disk list and format, PTZ, reboot and reset.
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "vsdk/backend/device_reset_lock.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"
#include "vsdk/zlvuzevi/ZlvuzeviInterface.h"
#include "vsdk/zlvuzevi/zlvuzevi_exports.h"

using vsdk::toHexString;
using vsdk::vsdkLog;
using vsdk::vsdkTrace;
using vsdk::zlvuzevi::zlvuzeviExports;

namespace {

constexpr size_t kMaxDisks = 256; // the state record's room
constexpr size_t kDiskEntrySize = 12;

uint32_t readU32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void putI32(uint8_t *at, int32_t v) {
    std::memcpy(at, &v, sizeof v);
}

int32_t lastError() {
    return zlvuzeviExports().getLastError();
}

void waitMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms > 0 ? ms : 0));
}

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
        return nullptr;
    }
}

// Stores the state before the callback runs, so a client that looks at the record sees the state
// it is being told about. A state that stateName does not know is still reported but not logged.
void report(VSDK_FirmwareUpgradeInfoInternal *record, uint32_t state, uint32_t percent) {
    record->state = state;
    BaseSdkInterface::callFirmwareCallback(record, state, static_cast<uint8_t>(percent));
    if (const char *name = stateName(state))
        vsdkLog(std::string("ZlvuzeviInterface VSDK_FirmwareStates::") + name);
}

} // namespace

// One set of wait times shared by all instances. The values are loaded at each use, so a change
// also reaches waits that have yet to start.
ZlvuzeviInterface::Waits &ZlvuzeviInterface::waits() {
    static Waits w;
    return w;
}

// ------------------------------------------------------------------ firmware

bool ZlvuzeviInterface::doFirmwareStartUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result) {
    // Registers the record, opens the upgrade, stores its handle and only then sends the file. The
    // library gets the id from ids and not a pointer, so a report that comes after ids.forget
    // finds no record instead of freed memory.
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    vsdkTrace("\n" + info->filePath + "\n");
    if (loginHandle == 0) {
        vsdkLog("ZLNET Cannot connect to device");
        info->state = 6;
        vsdkTrace("ZLNET Cannot connect to device\n");
        setResult(result, VSDK_ERR_FIRMWARE_UPGRADE, lastError());
        return false;
    }
    const int32_t id = ids.add(info);
    const std::string path = info->filePath;
    const int32_t upgrade = zlvuzeviExports().startUpgrade(loginHandle, 1, path.c_str(),
                                                           &ZlvuzeviInterface::firmwareUpgradeCallback, id);
    if (upgrade == 0) {
        const int32_t error = lastError();
        vsdkLog("ZLNET_StartUpgradeEx() error:" + std::to_string(error));
        info->state = 4;
        vsdkTrace("ZLNET_StartUpgradeEx() error:" + std::to_string(error) + "\n");
        setResult(result, VSDK_ERR_FIRMWARE_UPGRADE, error);
        ids.forget(info);
        return false;
    }
    {
        // The callback compares nativeId under the shared side of this lock, so it is written
        // under the exclusive side and before sendUpgrade. A report that came before this point
        // would not match and would be dropped.
        std::unique_lock<std::shared_mutex> lock(firmwareLock());
        // Sign-extended exactly as in the callback, so both sides compare equal even for a
        // negative handle.
        info->nativeId = static_cast<uint64_t>(static_cast<int64_t>(upgrade));
    }
    vsdkTrace(std::to_string(upgrade) + " upgradeId \n");
    if (zlvuzeviExports().sendUpgrade(upgrade) != 0)
        return true; // the rest comes through the callback
    const int32_t error = lastError();
    vsdkLog("ZLNET_SendUpgrade() error:" + std::to_string(error));
    info->state = 4;
    vsdkTrace("ZLNET_StartUpgradeEx() error:" + std::to_string(error) + "\n");
    setResult(result, VSDK_ERR_FIRMWARE_UPGRADE, error);
    // The core frees the record of a failed start: the upgrade and its id go first,
    // so no late report reaches it.
    zlvuzeviExports().closeUpgrade(upgrade);
    ids.forget(info);
    return false;
}

// The pair total and sent selects the report. Sent 500 of total 2000 is uploading at 25; total -1
// makes sent itself the upgrading percentage; 0 with -1 reports rebooting and then finished; sent
// -2 reports state 4. Other pairs, such as 0 of 2000, are ignored.
void ZlvuzeviInterface::reportFirmwareProgress(VSDK_FirmwareUpgradeInfoInternal *record, int32_t total,
                                               int32_t sent) {
    if (!record)
        return;
    if (total >= 1 && sent > 0) {
        // Computed in floating point, because sent * 100 in 32 bits would overflow once sent
        // passes 21474836. The cast cuts the fraction, so 999 of 1000 gives 99.
        const double percent = static_cast<double>(sent) / static_cast<double>(total) * 100.0;
        report(record, VSDK_FIRMWARE_UPLOADING, static_cast<uint32_t>(percent));
    } else if (total == -1 && sent >= 1) {
        report(record, VSDK_FIRMWARE_UPGRADING, static_cast<uint32_t>(sent));
    } else if (total == 0 && sent == -1) {
        report(record, VSDK_FIRMWARE_REBOOTING, 101);
        report(record, VSDK_FIRMWARE_UPGRADE_FINISHED, 100);
    } else if (sent == -2) {
        report(record, 4, 100);
    }
}

// The shared lock is held until the client has been told, so the exclusive side has to wait for a
// running report. The handle check rejects reports of another upgrade, and the catch keeps
// exceptions from unwinding into the library.
void ZlvuzeviInterface::firmwareUpgradeCallback(int32_t login, int32_t upgrade, int32_t total, int32_t sent,
                                                int64_t user) {
    try {
        vsdkLog("lLoginID: " + std::to_string(login) + " lUpgradechannel: " + std::to_string(upgrade) +
                " nTotalSize: " + std::to_string(total) + " nSendSize: " + std::to_string(sent));
        std::shared_lock<std::shared_mutex> lock(firmwareLock());
        auto *record = static_cast<VSDK_FirmwareUpgradeInfoInternal *>(
            CallbackContextRegistry::instance().find(static_cast<int32_t>(user)));
        if (!record || record->nativeId != static_cast<uint64_t>(static_cast<int64_t>(upgrade))) {
            vsdkLog("ZlvuzeviInterface::firmwareUpgradeCallback() invalid lUpgradechannel: " +
                    std::to_string(upgrade));
            return;
        }
        reportFirmwareProgress(record, total, sent);
    } catch (...) {
    }
}

// Null counts as closed. The result is written only on failure, so on success the caller finds it
// as it was passed in.
bool ZlvuzeviInterface::doFirmwareCloseUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result) {
    if (!info)
        return true;
    vsdkLog("ZlvuzeviInterface::doFirmwareCloseUpgrade() exportInfo: " +
            toHexString(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info))));
    // The library waits out a report in delivery; the id goes before the core frees the record.
    const bool ok = zlvuzeviExports().closeUpgrade(static_cast<int32_t>(info->nativeId)) != 0;
    if (!ok) {
        const int32_t error = lastError();
        setResult(result, VSDK_ERR_FIRMWARE_UPGRADE, error);
        vsdkTrace("ZlvuzeviInterface::doFirmwareCloseUpgrade() ZLNET_StartUpgradeEx() error:" +
                  std::to_string(error) + "\n");
    }
    ids.forget(info);
    return ok;
}

// ------------------------------------------------------------------ storage

std::vector<VSDK_StorageDisk> ZlvuzeviInterface::storageEntriesOf(const uint8_t *state) {
    std::vector<VSDK_StorageDisk> out;
    // The record is a 32-bit count followed by 12-byte entries. Clamping the count to 256 keeps
    // the end of the last entry at 4 + 3072 = 3076 bytes, whatever the device reports.
    const uint32_t count = readU32(state);
    const size_t n = count < kMaxDisks ? count : kMaxDisks; // never past the record
    for (size_t i = 0; i < n; ++i) {
        const uint8_t *e = state + 4 + i * kDiskEntrySize;
        // An entry whose first word is zero is left out, so a position in the list need not match
        // the position in the record; diskNumber carries the device's own number.
        if (readU32(e) == 0)
            continue;
        VSDK_StorageDisk disk;
        // The device counts from 0 and the client from 1; formatStorage subtracts the 1 again, so
        // diskNumber 3 is sent as 2.
        disk.diskNumber = e[9] + 1;
        disk.kind = e[10] + 1;
        disk.reserved = 0;
        // 1 in the record becomes 0 for the client and everything else 1. The size below is
        // divided as a double, so 1536 gives 1.5 and not 1.
        disk.state = e[8] == 1 ? 0 : 1;
        disk.totalSize = static_cast<double>(readU32(e + 4)) / 1024.0;
        disk.freeSize = disk.totalSize;
        out.push_back(disk);
    }
    return out;
}

// Appends to the caller's list without clearing it. Error 21 is a success with nothing added,
// while an answered query that leaves the list empty is an error.
bool ZlvuzeviInterface::getStorageInfo(VSDK_StorageList *storage, VSDK_Result *result) {
    if (!storage) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> state(kDeviceStateSize, 0);
    int32_t returned = 0;
    const int wait = configWaitMs();
    if (zlvuzeviExports().queryDevState(loginHandle, 4, state.data(), static_cast<int32_t>(state.size()),
                                        &returned, wait) == 0) {
        const int32_t error = lastError();
        if (error == 21) { // no disk
            setResult(result, VSDK_SUCCESS);
            return true;
        }
        setResult(result, VSDK_ERR_STORAGE, error);
        return false;
    }
    for (const VSDK_StorageDisk &disk : storageEntriesOf(state.data()))
        storage->disks.push_back(disk);
    if (storage->disks.empty()) {
        setResult(result, VSDK_ERR_STORAGE, lastError());
        return false;
    }
    setResult(result, VSDK_SUCCESS);
    return true;
}

bool ZlvuzeviInterface::formatStorage(VSDK_StorageList *storage, int index, VSDK_Result *result) {
    // An index outside the list names no disk: nothing reaches the device.
    if (!storage || index < 0 || static_cast<size_t>(index) >= storage->disks.size()) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    uint8_t record[12] = {};
    putI32(record, 12);
    putI32(record + 4, storage->disks[static_cast<size_t>(index)].diskNumber - 1);
    if (zlvuzeviExports().controlDevice(loginHandle, ZLNET_CTRL_DISK, record, 10000) == 0) {
        const int32_t error = lastError();
        vsdkTrace("ZLNET_ControlDevice error " + std::to_string(error) + "\n");
        setResult(result, VSDK_ERR_STORAGE, error);
        return false;
    }
    vsdkLog("ZlvuzeviInterface formatted ");
    setResult(result, VSDK_SUCCESS);
    return true;
}

// ------------------------------------------------------------------ PTZ and control

int32_t ZlvuzeviInterface::ptzCommandOf(int32_t command) {
    // A table, because the numbers do not run in step: 0 to 3 stay the same, 4 becomes 32, 5
    // becomes 34 and 8 becomes 4. Outside 0 to 11 the answer is -1, which no entry of the table
    // uses.
    static constexpr int32_t native[12] = {0, 1, 2, 3, 32, 34, 33, 35, 4, 5, 6, 7};
    return command >= 0 && command < 12 ? native[command] : -1;
}

bool ZlvuzeviInterface::PTZControl(VSDK_PtzCommand *command, VSDK_Result *result) {
    // A null command also gives -1 and leaves through the check below, so command is not
    // dereferenced after it unless it exists.
    const int32_t native = command ? ptzCommandOf(command->command) : -1;
    if (native < 0) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT); // no such command: nothing is sent
        return false;
    }
    if (zlvuzeviExports().ptzControl(loginHandle, command->channel, native, command->speed, command->speed, 0,
                                     command->stop) == 0) {
        setResult(result, VSDK_ERR_PTZ, lastError());
        return false;
    }
    setResult(result, VSDK_SUCCESS);
    return true;
}

bool ZlvuzeviInterface::rebootDevice(VSDK_Result *result) {
    if (zlvuzeviExports().rebootDevice(loginHandle) == 0) {
        setResult(result, VSDK_ERR_REBOOT, lastError());
        return false;
    }
    // Blocks the caller for rebootMs, and only after the device has accepted; a refusal returns at
    // once. Zero or a negative value means no wait.
    waitMs(waits().rebootMs.load());
    vsdkTrace("Rebooted\n");
    vsdkLog("ZlvuzeviInterface Rebooted ");
    setResult(result, VSDK_SUCCESS);
    return true;
}

bool ZlvuzeviInterface::resetDevice(VSDK_Result *result) {
    uint8_t record[4] = {};
    const uint32_t restore = 0x80000000u;
    std::memcpy(record, &restore, sizeof record);
    int32_t ok, error = 0;
    {
        // Held through the wait as well, so whoever else takes deviceResetLock stays out until
        // resetMs has passed, not just until the call returns. The wait also runs after a refusal.
        std::unique_lock<std::shared_mutex> lock(vsdk::deviceResetLock());
        ok = zlvuzeviExports().controlDevice(loginHandle, ZLNET_CTRL_RESTOREDEFAULT, record, 10000);
        if (ok == 0)
            error = lastError();
        waitMs(waits().resetMs.load());
    }
    if (ok == 0) {
        // The device kept its settings: say so rather than report a reset.
        vsdkLog("ZlvuzeviInterface reset refused: " + std::to_string(error));
        setResult(result, VSDK_ERR_REBOOT, error);
        return false;
    }
    vsdkTrace("Reseted\n");
    vsdkLog("ZlvuzeviInterface Reseted ");
    setResult(result, VSDK_SUCCESS);
    return true;
}
