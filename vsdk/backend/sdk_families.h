#pragma once
// Start and release of the four device libraries, run once by VSDK_init and
// VSDK_cleanup in this order: Optrinet, Morvik, zlvuzevi, ZV. Each family's
// backend installs its static initSdk/cleanupSdk here; a family whose library is
// not part of this build keeps the default hooks, which succeed with code 0.
// Tests replace a hook to make a family fail.
#include <functional>

#include "vsdk/api/VSDK_types.h"

namespace vsdk {

enum class SdkFamily { Optrinet = 0, Morvik = 1, Zlvuzevi = 2, Zv = 3 };
constexpr int sdkFamilyCount = 4;

// Writes its outcome into the record ({0, 0, 0} on success) and answers whether it succeeded.
using SdkLibraryHook = std::function<bool(VSDK_Result *result)>;

struct SdkFamilyHooks {
    SdkLibraryHook initSdk;
    SdkLibraryHook cleanupSdk;
};

void setSdkFamilyHooks(SdkFamily family, SdkFamilyHooks hooks);
// Back to the hooks that succeed with code 0.
void resetSdkFamilyHooks();
SdkFamilyHooks sdkFamilyHooks(SdkFamily family);

} // namespace vsdk
