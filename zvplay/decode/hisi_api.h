#pragma once
// The vendor video decoder libraries, bound at run time (call shapes in
// platform/hisilicon/hi_video_decoders.h).
#include "core/runtime_library.h"

#include "platform/hisilicon/hi_video_decoders.h"

#include <memory>

namespace zvplay {

struct Hi264Api {
    std::shared_ptr<RuntimeLibrary> library;
    decltype(&Hi264DecCreate) create = nullptr;
    decltype(&Hi264DecAU) decodeAu = nullptr;
    decltype(&Hi264DecFrame) decodeFrame = nullptr;
    decltype(&Hi264DecDestroy) destroy = nullptr;
};

struct Hi265Api {
    std::shared_ptr<RuntimeLibrary> library;
    decltype(&IHW265D_Create) create = nullptr;
    decltype(&IHW265D_DecodeAU) decodeAu = nullptr;
    decltype(&IHW265D_DecodeFrame) decodeFrame = nullptr;
    decltype(&IHW265D_Delete) destroy = nullptr;
    decltype(&IHW265D_GetVersion) getVersion = nullptr;
};

struct HiMjpegApi {
    std::shared_ptr<RuntimeLibrary> library;
    decltype(&HiMJPEGDecCreate) create = nullptr;
    decltype(&HiMJPEGDecDestroy) destroy = nullptr;
    decltype(&HiMJPEGDecFrame) decodeFrame = nullptr;
    decltype(&HiMJPEGDecGetInfo) getInfo = nullptr;
};

// The oldest version of the H.265 library that is used.
constexpr uint32_t kMinimumH265Version = 1900;

// Null when the library or any of its functions is missing (or, for H.265, its version is
// too low; the line "h265 decoder version too low" is then written).
std::shared_ptr<const Hi264Api> loadHi264(const char *dir);
std::shared_ptr<const Hi265Api> loadHi265(const char *dir);
std::shared_ptr<const HiMjpegApi> loadHiMjpeg(const char *dir);

} // namespace zvplay
