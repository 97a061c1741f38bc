#pragma once
// The run-time library table: the libraries ZVPlayInitPlayLib loads besides FFmpeg, each
// with its resolved entry points. A holder keeps a library loaded while it uses it.
#include "core/runtime_library.h"
#include "decode/hisi_api.h"

#include <memory>
#include <string>

namespace zvplay {

// File names in the library folder.
constexpr const char *kFishEyeLibrary = "fishEye.so";
std::string pngLibraryName();

struct FishEyeApi {
    std::shared_ptr<RuntimeLibrary> library;
    int (*getChn)(int, int, int, int) = nullptr;
    // The renderer's entry points, cast where they are used.
    void *create = nullptr, *release = nullptr, *init = nullptr, *setMode = nullptr, *getParam = nullptr,
         *setParam = nullptr, *correct = nullptr, *uiControl = nullptr;
};

// The twenty libpng read functions, by name, in the order of kPngFunctions.
constexpr int kPngFunctionCount = 20;
extern const char *const kPngFunctions[kPngFunctionCount];
struct PngApi {
    std::shared_ptr<RuntimeLibrary> library;
    void *functions[kPngFunctionCount] = {};
};

struct RuntimeTable {
    std::shared_ptr<const FishEyeApi> fishEye;
    std::shared_ptr<const Hi264Api> h264;
    std::shared_ptr<const Hi265Api> h265;
    std::shared_ptr<const HiMjpegApi> mjpeg;
    std::shared_ptr<const PngApi> png;
};

// Steps of initialisation: fisheye, the three decoders and libpng from dir (null: the
// program's folder; libpng also the system's).
void LoadDeviceLibraries(const char *dir);
// Deinitialisation: every one of them counts as missing from now on.
void FreeDeviceLibraries();
RuntimeTable runtimeTable();

} // namespace zvplay
