// Any bytes as the Morvik records the backend reads: the user-rights table (from its
// user count on), the storage record, the search result, the device information, and
// the record-configuration, motion and operating-mode records of the settings pages.
// The library hands whole records; the counts inside them are the device's and must
// never lead a read past the record (ASan sees one that does).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/debug_output.h"
#include "vsdk/morvik/MorvikInterface.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    platform::setTraceSink([](const std::string &) {});
    platform::setDebugSink([](const std::string &) {});
    return 0;
}

namespace {

// A record of size bytes with the input copied in from offset at (what fits).
std::vector<uint8_t> record(size_t size, size_t at, const uint8_t *data, size_t length) {
    std::vector<uint8_t> r(size, 0);
    const size_t n = length < size - at ? length : size - at;
    if (n)
        std::memcpy(r.data() + at, data, n);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t kind = data[0] % 7;
    ++data;
    --size;
    volatile size_t sink = 0;
    switch (kind) {
    case 0: {
        const auto r = record(MorvikInterface::kRightsSize, 329808, data, size);
        sink = MorvikInterface::abilitiesOf(r.data(), "admin").size();
        break;
    }
    case 1: {
        const auto r = record(MorvikInterface::kStorageSize, 0, data, size);
        sink = MorvikInterface::storageEntriesOf(r.data()).size();
        break;
    }
    case 2: {
        const auto r = record(MorvikInterface::kSearchResultSize, 0, data, size);
        sink = MorvikInterface::minuteMapRecords(r.data()).size();
        break;
    }
    case 4: {
        auto r = record(1360, 0, data, size);
        const auto settings = MorvikInterface::recordSettingsOf(r.data());
        MorvikInterface::applyRecordSettings(settings, r.data());
        sink = settings.weekSchedule.size();
        break;
    }
    case 5: {
        auto r = record(2696, 0, data, size);
        const int32_t channels = size > 0 ? data[0] : 0; // the login's count, any value
        const auto settings = MorvikInterface::motionSettingsOf(r.data(), channels);
        MorvikInterface::applyMotionSettings(settings, channels, r.data());
        sink = settings.ptzLinks.size();
        break;
    }
    case 6: {
        const auto r = record(2088, 0, data, size);
        sink = MorvikInterface::operatingModesOf(r.data()).modes.size();
        break;
    }
    default: {
        const auto r = record(MorvikInterface::kDeviceInfoSize, 0, data, size);
        sink = MorvikInterface::deviceInfoOf(r.data()).versionText.size();
        break;
    }
    }
    (void)sink;
    return 0;
}
