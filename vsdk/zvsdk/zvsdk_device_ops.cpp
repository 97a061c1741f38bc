// The storage slots (disk list, archive room, disk format), PTZ commands, reboot
// and factory reset of the ZV backend.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "vsdk/api/result_guard.h"
#include "vsdk/backend/device_reset_lock.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"
#include "vsdk/zvsdk/zvsdk_params.h"

using vsdk::zv::readU64;
using vsdk::zv::writeU32;
using vsdk::zv::zvnetExports;

namespace {

constexpr uint32_t kPageDefaults = 521; // self-sized, 24 bytes
constexpr size_t kDefaultsSize = 24;
constexpr uint16_t kRebootTest = 303;
constexpr uint16_t kFormatTest = 309;
constexpr uint32_t kFormatInterval = 1000;
constexpr size_t kFormatRequestSize = 20;
constexpr int kLoggedIn = 101; // the connection status of a live login
constexpr double kSizeUnit = 1048576.0;

// Page 503 disk elements.
constexpr size_t kHddStateAt = 8, kHddTotalAt = 16, kHddFreeAt = 24, kHddNoAt = 41;

// VSDK command -> device command.
constexpr std::array<int, 12> kPtzCommands = {1, 2, 3, 4, 5, 7, 6, 8, 11, 12, 13, 14};

// Guards the one set of waits that all ZvsdkInterface instances share. Code outside the two
// accessors has no business calling waits() without this lock.
std::mutex waitsLock;
ZvsdkInterface::DeviceWaits &waits() {
    static ZvsdkInterface::DeviceWaits value;
    return value;
}

int32_t lastZvError() {
    return static_cast<int32_t>(zvnetExports().getLastError());
}

void stdoutLine(const std::string &text) {
    vsdk::vsdkTrace("\n" + text + "\n");
}

// A wait of zero or less returns at once, so a delay can be switched off through setDeviceWaits.
void pause(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The two callbacks receive the collection through block.user. Callers read it as soon as this
// returns, and both the block and the collection live on the stack, so the query relies on the
// callbacks running before queryParam returns.
bool queryDisks(ZVNetConnection *handle, vsdk::zv::ZvDiskCollection &disks, int configReplyMs) {
    vsdk::zv::ZvParamBlock block;
    block.type = vsdk::zv::kPageDisks;
    block.headSize = static_cast<uint32_t>(vsdk::zv::kDiskHeadSize);
    block.headCallback = &ZvsdkInterface::diskListHeaderCallback;
    block.elementSize = static_cast<uint32_t>(vsdk::zv::kDiskEntrySize);
    block.elementCallback = &ZvsdkInterface::diskListItemCallback;
    block.user = &disks;
    block.timeoutMs = vsdk::zv::pageTimeoutMs(vsdk::zv::kPageDisks, configReplyMs);
    return zvnetExports().queryParam(handle, &block) != 0;
}

// The order of the tests matters: a device state of 2 gives 0 whatever the sizes are. After that
// any free space gives 1, a disk with a size but no free space gives 2, and one that reports
// neither gives 1.
int diskState(uint64_t hddState, uint64_t total, uint64_t free) {
    if (hddState == 2)
        return 0;
    if (free != 0)
        return 1;
    return total > 0 ? 2 : 1;
}

} // namespace

void ZvsdkInterface::setDeviceWaits(const DeviceWaits &value) {
    std::lock_guard<std::mutex> lock(waitsLock);
    waits() = value;
}

// Returns a copy taken under the lock, so callers can sleep on the values without blocking
// setDeviceWaits.
ZvsdkInterface::DeviceWaits ZvsdkInterface::deviceWaits() {
    std::lock_guard<std::mutex> lock(waitsLock);
    return waits();
}

// --- storage (503, test 309)

bool ZvsdkInterface::getStorageInfo(VSDK_StorageList *storage, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!storage) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    vsdk::zv::ZvDiskCollection disks;
    if (!queryDisks(connection(), disks, configWaitMs())) {
        setResult(result, VSDK_ERR_STORAGE, lastZvError());
        return false;
    }
    // Disks are appended to the caller's list without clearing it. The position in that list, not
    // the disk number, is what formatStorage takes as its index.
    for (const auto &d : disks.disks) {
        const uint64_t state = readU64(d.data() + kHddStateAt);
        if (state == 0)
            continue; // an empty disk place
        const uint64_t total = readU64(d.data() + kHddTotalAt);
        const uint64_t free = readU64(d.data() + kHddFreeAt);
        VSDK_StorageDisk disk;
        // The device counts from 0 and the VSDK from 1. formatStorage subtracts the 1 again when
        // it builds its mask.
        disk.diskNumber = d[kHddNoAt] + 1;
        disk.kind = 1;
        disk.reserved = 0;
        disk.state = diskState(state, total, free);
        // The cast comes before the division so that fractions survive: 1572864 becomes 1.5.
        disk.totalSize = static_cast<double>(total) / kSizeUnit;
        disk.freeSize = static_cast<double>(free) / kSizeUnit;
        storage->disks.push_back(disk);
    }
    if (storage->disks.empty()) {
        setResult(result, VSDK_ERR_STORAGE, lastZvError());
        return false;
    }
    return true;
}

// The return value says whether the disks could be queried, and the answer itself is in available.
// It is set to false before the query, so a failed query leaves false there.
bool ZvsdkInterface::getArchiveAvailable(bool *available, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!available) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    *available = false;
    vsdk::zv::ZvDiskCollection disks;
    if (!queryDisks(connection(), disks, configWaitMs())) {
        setResult(result, VSDK_ERR_ARCHIVE_AVAILABLE, lastZvError());
        return false;
    }
    // Empty places count too: their size is whatever the device reports there.
    uint64_t sum = 0;
    for (const auto &d : disks.disks)
        sum += readU64(d.data() + kHddTotalAt);
    *available = sum > 0;
    return true;
}

// Sends the format request, then blocks until the format flags report an end, the limit passes or
// the login is lost. Only a reported success returns true.
bool ZvsdkInterface::formatStorage(VSDK_StorageList *storage, int index, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    // The mask holds disks 1 to 32.
    if (!storage || index < 0 || static_cast<size_t>(index) >= storage->disks.size() ||
        storage->disks[size_t(index)].diskNumber < 1 || storage->disks[size_t(index)].diskNumber > 32) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::array<uint8_t, kFormatRequestSize> request{};
    // One bit per disk: disk 3 gives 4. The unsigned 1 is needed for disk 32, which uses bit 31.
    writeU32(request.data(), 1u << (storage->disks[size_t(index)].diskNumber - 1));
    {
        // The flags are cleared before the request goes out. Clearing them afterwards could wipe
        // an answer that arrived quickly, and the wait would then run to its limit.
        std::lock_guard<std::mutex> lock(formatMutex);
        formatDone = false;
        formatSucceeded = false;
    }
    vsdk::zv::ZvRemoteTestBlock block;
    block.code = kFormatTest;
    block.request = request.data();
    block.requestSize = static_cast<uint32_t>(request.size());
    // The static callback gets this instance as its user pointer, so the object has to outlive the
    // request.
    block.user = this;
    block.callback = &ZvsdkInterface::storageCallback;
    block.interval = kFormatInterval;
    if (zvnetExports().remoteTest(connection(), &block) == 0) {
        stdoutLine("Error storage formating");
        setResult(result, VSDK_ERR_STORAGE, lastZvError());
        return false;
    }

    // The integrator's lock is held meanwhile: the wait ends at the device's
    // answer, at the limit, or once the connection is no longer logged in.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(std::max(0, deviceWaits().formatLimitMs));
    bool done = false;
    bool succeeded = false;
    {
        std::unique_lock<std::mutex> lock(formatMutex);
        while (!formatDone) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                break;
            // Waiting in slices of at most 100 ms lets the loop look at the connection status even
            // when nothing signals the condition. The inner min shortens the last slice so that it
            // does not run past the deadline.
            formatCondition.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(100)));
            if (formatDone)
                break;
            // connectionMutex is taken while formatMutex is held. Code that needs both has to take
            // them in this order, or the two threads can deadlock.
            std::lock_guard<std::mutex> status(connectionMutex);
            if (connectionStatus != kLoggedIn)
                break;
        }
        // Both flags are copied under one lock, so the code below judges a matching pair.
        done = formatDone;
        succeeded = formatSucceeded;
    }
    stdoutLine("storageFormated changed " + std::to_string(done ? 1 : 0));
    // Two cases end here: the device reported a failure, or no end was seen because of the limit
    // or a lost login. Only the second gets the extra log line.
    if (!succeeded) {
        if (!done)
            vsdk::vsdkLog("ZvsdkInterface::formatStorage() no end of the format reported");
        stdoutLine("Error storage formating");
        setResult(result, VSDK_ERR_STORAGE, lastZvError());
        return false;
    }
    return true;
}

// --- PTZ, reboot, reset

bool ZvsdkInterface::PTZControl(VSDK_PtzCommand *command, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!command || command->command < 0 || command->command >= int(kPtzCommands.size())) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // The record starts with three u32 values: the channel, the stop flag and the speed times 12,
    // so speed 5 is sent as 60. The rest stays zero.
    std::array<uint8_t, vsdk::zv::kPtzRecordSize> record{};
    writeU32(record.data(), static_cast<uint32_t>(command->channel));
    writeU32(record.data() + 4, command->stop ? 1 : 0);
    writeU32(record.data() + 8, uint32_t(command->speed) * 12);
    // Only a command the device carried out counts; 2 is a refusal for lack of rights.
    if (zvnetExports().ptzControl(connection(), kPtzCommands[size_t(command->command)], record.data()) != 1) {
        setResult(result, VSDK_ERR_PTZ, lastZvError());
        return false;
    }
    return true;
}

bool ZvsdkInterface::rebootDevice(VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    vsdk::zv::ZvRemoteTestBlock block;
    block.code = kRebootTest;
    block.callback = &ZvsdkInterface::rebootResultCallback;
    if (zvnetExports().remoteTest(connection(), &block) == 0) {
        setResult(result, VSDK_ERR_REBOOT, lastZvError());
        return false;
    }
    // The calling thread sleeps here after the request was accepted. True therefore means an
    // accepted request and an elapsed wait, not that the device has been seen online again.
    pause(deviceWaits().rebootWaitMs);
    stdoutLine("Rebooted");
    vsdk::vsdkLog("ZvsdkInterface Rebooted ");
    return true;
}

bool ZvsdkInterface::resetDevice(VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    std::vector<uint8_t> record(kDefaultsSize, 0);
    // The page carries its own size in the first four bytes. The eight selection bytes follow at 4
    // to 11, and bytes 12 to 23 stay zero.
    writeU32(record.data(), static_cast<uint32_t>(kDefaultsSize));
    // Display, record, network, alarm, device, system, advanced and intelligent
    // settings go back to the factory's; the pairing stays.
    std::fill(record.begin() + 4, record.begin() + 12, uint8_t(1));
    int answer = 0;
    {
        // The exclusive lock waits for shared holders of deviceResetLock to finish and keeps new
        // ones out until this block ends.
        std::unique_lock<std::shared_mutex> lock(vsdk::deviceResetLock());
        answer = vsdk::zv::writePage(connection(), kPageDefaults, record.data(), {}, configWaitMs());
        // The pause belongs inside the lock's scope, so that holders of the shared lock resume
        // only after the reset wait. A reset that was not applied skips it and releases the lock
        // at once.
        if (vsdk::zv::writeApplied(answer))
            pause(deviceWaits().resetWaitMs);
    }
    if (!vsdk::zv::writeApplied(answer)) {
        vsdk::vsdkLog("ZvsdkInterface::resetDevice() the device did not apply the reset, answer " +
                      std::to_string(answer));
        setResult(result, VSDK_ERR_REBOOT, lastZvError());
        return false;
    }
    stdoutLine("Reseted");
    vsdk::vsdkLog("ZvsdkInterface Reseted ");
    return true;
}
