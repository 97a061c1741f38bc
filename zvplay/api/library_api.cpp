// Library-level exports: initialisation, the settings, instances by type, the flag, the
// version text and the file information.
#include "ZVPlay.h"

#include "api/guard.h"
#include "core/instance_registry.h"
#include "core/library.h"
#include "core/log_file.h"
#include "core/own_work.h"
#include "core/runtime_table.h"
#include "instance/group_talk.h"
#include "instance/instance_factory.h"

#include "base_record_file.h"
#include "frame_head.h"

#include <cstring>
#include <string>

using namespace zvplay;

extern "C" {

// Runs the calls that are not tied to one slot of a live instance: setting the library up and
// down, creating and destroying instances, and answering for the version and for files. A created
// instance is owned by the table behind instanceHandles(), and some types are also listed by raw
// pointer in PlayInstanceRegistry, so destruction has to undo both. Setup and its counterpart
// answer 0 whatever happens inside; an exception there leaves just a diagnostic line.
ZVPLAY_API int ZVPlayInitPlayLib(int mode, int, const char *dir) {
    // A missing library never fails initialisation.
    exportGuard("ZVPlayInitPlayLib", 0, [&] { return InitPlayLib(mode, dir); });
    return 0;
}

ZVPLAY_API int ZVPlayDeinitPlayLib(void) {
    exportGuard("ZVPlayDeinitPlayLib", 0, [] { return DeinitPlayLib(); });
    return 0;
}

ZVPLAY_API void ZVPlayInitLog(const char *path) {
    exportGuardVoid("ZVPlayInitLog", [&] { OpenLogFile(path); });
}

ZVPLAY_API void ZVPlayRegisterPlayInfo(const ZVPlayInfo *info) {
    exportGuardVoid("ZVPlayRegisterPlayInfo", [&] {
        // All three texts or nothing: one null among them leaves the stored information as it was.
        if (info && info->text1 && info->text2 && info->text3)
            storePlayInfo(info->text1, info->text2, info->text3);
    });
}

ZVPLAY_API ZVPlayHandle ZVPlayCreatePlayInstance(unsigned type) {
    return exportGuard("ZVPlayCreatePlayInstance", static_cast<ZVPlayHandle>(nullptr), [&]() -> ZVPlayHandle {
        std::unique_ptr<CPlayInstance> play = MakePlayInstance(type);
        if (!play)
            return nullptr;
        // Taken before the move, because play is empty afterwards and the registry still needs the
        // address.
        CPlayInstance *raw = play.get();
        void *handle = instanceHandles().add(std::move(play));
        if (EntersInstanceRegistry(type))
            PlayInstanceRegistry::instance().add(raw);
        return handle;
    });
}

ZVPLAY_API ZVPlayHandle ZVPlayCreatePlayInstanceEx(unsigned type) {
    return ZVPlayCreatePlayInstance(type);
}

ZVPLAY_API int ZVPlayDestroyPlayInstance(ZVPlayHandle handle) {
    return exportGuard("ZVPlayDestroyPlayInstance", -1, [&] {
        // Destroying null counts as success, while a non-null handle the table does not know
        // answers -1.
        if (!handle)
            return 0;
        // From a callback of the instance's own work item: that item cannot wait for itself.
        if (OwnWork::inside(handle)) {
            diagLine("===zv destroy of %p from inside its own work refused\n", handle);
            return -1;
        }
        // Receives ownership when take answers Removed, so from then on this function decides when
        // the instance is deleted.
        std::unique_ptr<CPlayInstance> play;
        switch (instanceHandles().take(handle, play)) {
        case HandleTable<CPlayInstance>::Removal::Unknown:
            return -1;
        case HandleTable<CPlayInstance>::Removal::FromOwnCall:
            diagLine("===zv destroy of %p from inside its own call refused\n", handle);
            return -1;
        case HandleTable<CPlayInstance>::Removal::Removed:
            break;
        }
        // The registry and the group are told by address, so both steps must come before reset
        // deletes the instance.
        if (PlayInstanceRegistry *registry = PlayInstanceRegistry::existing())
            registry->remove(play.get());
        // A group member goes out of its group before it goes away.
        LeaveSyncGroup(play.get());
        play.reset();
        return 0;
    });
}

ZVPLAY_API int ZVPlayClearFlag(int flags) {
    return clearFailureFlag(flags);
}

ZVPLAY_API int ZVPlaySetMaxHardwareDecodeNumber(int n) {
    return setHardwareDecodeLimit(n);
}

ZVPLAY_API int ZVPlayGetSDKVesion(char *buf) {
    if (!buf)
        return -1;
    // The text as it has always been given out; callers compare it.
    static const char kVersion[] = "1.UV_VERSION_MINOR.2.48";
    // sizeof counts the terminator: 23 characters plus 1, so buf must hold at least 24 bytes.
    std::memcpy(buf, kVersion, sizeof kVersion);
    return 0;
}

ZVPLAY_API int ZVPlayGetFileInfo(ZVPlayFileInfo *info) {
    return exportGuard("ZVPlayGetFileInfo", -1, [&] {
        if (!info)
            return -1;
        // The path need not be terminated inside its 256 bytes.
        const std::string path(info->path, strnlen(info->path, sizeof info->path));
        auto file = recordfile::CreateRecordFile(path.c_str());
        if (!file)
            return -1;
        const int opened = file->Open(path.c_str(), 1, nullptr, false, nullptr, false);
        // A failed Open hands its own code to the caller, so answers other than 0 and -1 are
        // possible. The output fields are still untouched at this point.
        if (opened != 0)
            return opened;
        uint64_t begin = 0, end = 0;
        file->GetTimeRange(begin, end);
        info->beginUs = int64_t(begin);
        info->endUs = int64_t(end);
        if (file->backInfoPresent()) {
            // The 32-bit value sits at bytes 12 to 15 and the data follows from byte 16, so the
            // block must hold 16 bytes plus the size of backInfoData.
            info->backInfoValue = recordfile::rd32(file->backInfo() + 12);
            std::memcpy(info->backInfoData, file->backInfo() + 16, sizeof info->backInfoData);
        } else {
            // Clears both fields so that a reused structure does not keep values from the file
            // before.
            info->backInfoValue = 0;
            std::memset(info->backInfoData, 0, sizeof info->backInfoData);
        }
        return 0;
    });
}

ZVPLAY_API int ZVPlayFishGetChnNums(int a, int b, int c, int d) {
    return exportGuard("ZVPlayFishGetChnNums", -1, [&] {
        // fishEye may be null, in which case the answer is -1.
        const auto fish = runtimeTable().fishEye;
        return fish ? fish->getChn(a, b, c, d) : -1;
    });
}

ZVPLAY_API int ZVPlayNSynchroRePaint(void) {
    return 1;
}

} // extern "C"
