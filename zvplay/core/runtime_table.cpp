/*
 * Loads the optional device libraries into one table and hands out copies of it. The fisheye and
 * libpng loaders return either an entry with all its functions resolved or null, so users need to
 * check only the entry pointer. The table is replaced and copied under one mutex, and a copy
 * shares ownership, so its libraries stay loaded after the table here is freed or replaced.
 */
#include "core/runtime_table.h"

#include <mutex>

namespace zvplay {
namespace {
std::mutex tableMutex; // guards table
RuntimeTable table;

std::shared_ptr<const FishEyeApi> loadFishEye(const char *dir) {
    auto api = std::make_shared<FishEyeApi>();
    api->library = loadFromLibraryDir(dir, kFishEyeLibrary, false);
    if (!api->library)
        return nullptr;
    const RuntimeLibrary &l = *api->library;
    bool all = l.resolve(api->getChn, "fishEyeGetChn");
    // Each pair ties a slot in api to its exported name, so one loop can fill them; the names go
    // to dlsym as they stand and must match the library's spelling exactly.
    const std::pair<void **, const char *> rest[] = {
        {&api->create, "fishEyeCreate"},     {&api->release, "fishEyeRealese"},
        {&api->init, "fishEyeInit"},         {&api->setMode, "fishEyeSetMode"},
        {&api->getParam, "fishEyeGetParam"}, {&api->setParam, "fishEyeSetParam"},
        {&api->correct, "fishEyeCorrect"},   {&api->uiControl, "fishEyeUIControl"}};
    for (const auto &r : rest)
        all &= (*r.first = l.symbol(r.second)) != nullptr;
    return all ? api : nullptr;
}

std::shared_ptr<const PngApi> loadPng(const char *dir) {
    auto api = std::make_shared<PngApi>();
    api->library = loadFromLibraryDir(dir, pngLibraryName(), true);
    if (!api->library)
        return nullptr;
    for (int i = 0; i < kPngFunctionCount; ++i)
        if (!(api->functions[i] = api->library->symbol(kPngFunctions[i])))
            return nullptr;
    return api;
}
} // namespace

// The position here is the index into PngApi::functions, so png_create_info_struct is slot 0 and
// png_sig_cmp slot 18; reordering the names changes what each index means.
const char *const kPngFunctions[kPngFunctionCount] = {"png_create_info_struct",
                                                      "png_create_read_struct",
                                                      "png_destroy_read_struct",
                                                      "png_get_IHDR",
                                                      "png_get_io_ptr",
                                                      "png_get_channels",
                                                      "png_get_PLTE",
                                                      "png_get_tRNS",
                                                      "png_get_valid",
                                                      "png_read_image",
                                                      "png_read_info",
                                                      "png_read_update_info",
                                                      "png_set_expand",
                                                      "png_set_gray_to_rgb",
                                                      "png_set_packing",
                                                      "png_set_read_fn",
                                                      "png_set_strip_16",
                                                      "png_set_interlace_handling",
                                                      "png_sig_cmp",
                                                      "png_set_longjmp_fn"};

std::string pngLibraryName() {
    return "libpng16.so.16";
}

void LoadDeviceLibraries(const char *dir) {
    // The new table is built without the mutex, so runtimeTable() keeps answering with the old one
    // while the libraries load.
    RuntimeTable t;
    t.fishEye = loadFishEye(dir);
    t.h264 = loadHi264(dir);
    t.h265 = loadHi265(dir);
    t.mjpeg = loadHiMjpeg(dir);
    t.png = loadPng(dir);
    std::lock_guard<std::mutex> lock(tableMutex);
    table = std::move(t);
}

void FreeDeviceLibraries() {
    RuntimeTable old;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        old = std::move(table);
        table = RuntimeTable{};
    }
    // Unloaded here, outside the lock, unless a decoder still holds one.
}

RuntimeTable runtimeTable() {
    std::lock_guard<std::mutex> lock(tableMutex);
    return table;
}

} // namespace zvplay
