/*
 * Stores a start and a release hook for each device library in one mutex-guarded array indexed by
 * the family's enum value, and keeps every slot callable.
 */
#include "vsdk/backend/sdk_families.h"

#include <array>
#include <mutex>

#include "vsdk/backend/BaseSdkInterface.h"

namespace vsdk {
namespace {

bool succeed(VSDK_Result *result) {
    BaseSdkInterface::setResult(result, VSDK_SUCCESS);
    return true;
}

struct HookTable {
    std::mutex lock; // guards hooks
    std::array<SdkFamilyHooks, sdkFamilyCount> hooks;
    HookTable() { reset(); }
    // Called with the lock held, except from the constructor, where no other thread can see the
    // table yet.
    void reset() {
        for (auto &h : hooks)
            h = SdkFamilyHooks{succeed, succeed};
    }
};

HookTable &hookTable() {
    static HookTable table;
    return table;
}

} // namespace

void setSdkFamilyHooks(SdkFamily family, SdkFamilyHooks hooks) {
    HookTable &t = hookTable();
    std::lock_guard<std::mutex> lock(t.lock);
    // Calling an empty std::function throws, so a missing hook becomes one that succeeds.
    if (!hooks.initSdk)
        hooks.initSdk = succeed;
    if (!hooks.cleanupSdk)
        hooks.cleanupSdk = succeed;
    t.hooks[static_cast<size_t>(family)] = std::move(hooks);
}

void resetSdkFamilyHooks() {
    HookTable &t = hookTable();
    std::lock_guard<std::mutex> lock(t.lock);
    t.reset();
}

SdkFamilyHooks sdkFamilyHooks(SdkFamily family) {
    HookTable &t = hookTable();
    std::lock_guard<std::mutex> lock(t.lock);
    // Returned by value, so the caller runs the hooks without holding the lock.
    return t.hooks[static_cast<size_t>(family)];
}

} // namespace vsdk
