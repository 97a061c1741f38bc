#pragma once
// The backend-side records behind play, export and upgrade handles. A handle is
// its record's address; the family libraries hand that address back as the user
// data of their callbacks, which check it against the registries before use.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "vsdk/api/VSDK_types.h"
#include "vsdk/backend/ArchiveFramePacer.h"

class BaseSdkInterface;

struct VSDK_LivePlayInfoInternal : VSDK_LivePlayInfo {
    uint64_t nativeHandle = 0; // set by the backend
    BaseSdkInterface *backend = nullptr;
    uint64_t backendWord1 = 0; // for the backend's own use
    uint64_t backendWord2 = 0;
    // The frame conversion's state; written only on the library's data thread.
    uint32_t lastFrameRate = 0;
    uint64_t clockMs = 0;
};

struct VSDK_ArchivePlayInfoInternal : VSDK_ArchivePlayInfo {
    VSDK_ArchivePlayInfoInternal() : pacer(this) {}
    BaseSdkInterface *backend = nullptr;
    // Touched only by play-control calls, which the integrator's lock serialises.
    bool devicePaused = false;
    // Bits for the backend's own use between its play calls and its data thread.
    std::atomic<uint32_t> backendState{0};

    // The record's lock: taken after archivePlayLock and before the pacer's lock, and
    // never held while the client's callback runs nor while a frame is pushed (the
    // pacer may pause the device from there). A family's data callback holds it while
    // it converts and stamps a frame; applyArchiveScheduleLocked and the pacer's
    // reschedule expect it held.
    std::mutex lock;
    // Guarded by lock, all of them, and the pacer's paused flag as play control sets it.
    uint64_t nativeHandle = 0;
    int32_t lastFrameRate = 0;
    uint64_t scheduleEnd = 0; // ms on the pacer's clock
    int32_t speedStep = 0;    // -4 .. 4; written by play-control calls
    uint64_t clockMs = 0;     // the frame conversion's presentation clock (ms)

    ArchiveFramePacer pacer; // last: stopped and destroyed before the fields it reads
};

struct VSDK_ExportInfoInternal : VSDK_ExportInfo {
    VSDK_ExportInfoInternal() = default;
    // A copy of the caller's record; its handle is its own address.
    VSDK_ExportInfoInternal(BaseSdkInterface *owner, const VSDK_ExportInfo &info);
    BaseSdkInterface *backend = nullptr;
    std::string workFilePath; // set by makeExportFileName
    // The work-file name makeExportFileName handed this record, given back when the
    // record goes; a copy of the record is another export's and holds none.
    struct IssuedName {
        IssuedName() = default;
        IssuedName(const IssuedName &) {}
        IssuedName &operator=(const IssuedName &) { return *this; }
        ~IssuedName();
        std::string name;
    } issuedName;
    std::string targetPath;    // set by claimExportFilePath
    IssuedName issuedTarget;   // held the same way
    uint64_t nativeHandle = 0; // the family library's download handle
};

struct VSDK_FirmwareUpgradeInfoInternal : VSDK_FirmwareUpgradeInfo {
    uint64_t nativeId = 0; // set by the backend
    BaseSdkInterface *backend = nullptr;
    // The last VSDK_FirmwareStates the backend reported; written by its upgrade threads
    // (4 after a refused start, 6 without a login).
    std::atomic<uint32_t> state{0};

    // The folder the firmware file was unpacked into: kept while the upgrade may still
    // read it, let go (and so removed) once the upgrade reported its end or the record
    // goes, whichever comes first.
    void keepWorkFolder(std::shared_ptr<void> folder);
    // Called after each report: a final one (failed or finished) ends the upgrade.
    void reported(uint32_t reportedState);

private:
    std::mutex workFolderLock;
    bool ended = false;               // guarded by workFolderLock
    std::shared_ptr<void> workFolder; // guarded by workFolderLock
};

// Stamps an archive frame with its due time on the pacer's clock and advances the
// play's schedule; what every family's archive data callback does before pushFrame.
// Returns the video frame's rate before the speed step scaled it (0 for audio), for
// pushFrame. The first takes the record's lock, the second expects it held.
uint32_t applyArchiveSchedule(VSDK_ArchivePlayInfoInternal &record, VSDK_FrameInfo &frame);
uint32_t applyArchiveScheduleLocked(VSDK_ArchivePlayInfoInternal &record, VSDK_FrameInfo &frame);
