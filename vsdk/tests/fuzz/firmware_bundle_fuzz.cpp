// Any bytes as a bundle header, and any text as the bundle configuration.
#include "vsdk/firmware/FirmwareBundle.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

// Runs the input through two independent paths: as a header, whose remaining bytes are descrambled
// when it parses, and whole as configuration text. Results are ignored, since only a crash or
// sanitizer report matters. The streams are silenced once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = [] {
        std::cout.setstate(std::ios::failbit);
        std::cerr.setstate(std::ios::failbit);
        return true;
    }();
    (void)quiet;
    vsdk::firmware::Digest digest{};
    if (vsdk::firmware::parseBundleHeader(data, size, digest) == vsdk::firmware::HeaderStatus::Ok) {
        // An Ok header implies at least bundleHeaderSize bytes, so the subtraction cannot wrap.
        std::string rest(reinterpret_cast<const char *>(data) + vsdk::firmware::bundleHeaderSize,
                         size - vsdk::firmware::bundleHeaderSize);
        vsdk::firmware::descramble(reinterpret_cast<uint8_t *>(rest.data()), rest.size(), 0, digest);
    }
    InputFile file("/nonexistent-work-folder", "");
    UpgradeConfigFw config("/nonexistent-work-folder/Upgrade.json", file);
    config.loadFromString(std::string(reinterpret_cast<const char *>(data), size));
    return 0;
}
