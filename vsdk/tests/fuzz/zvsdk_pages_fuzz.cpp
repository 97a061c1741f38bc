// The ZV backend's readers of device pages: schedules, record and motion
// settings, the device information, found records and device log replies, on
// page bytes cut from the input (records shorter than their pages included).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../family_services.h"
#include "platform/debug_output.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    platform::setTraceSink([](const std::string &) {});
    platform::setDebugSink([](const std::string &) {});
    return 0;
}

namespace {

// Cuts records of `size` bytes (the last one possibly shorter) from the input.
std::vector<std::vector<uint8_t>> records(const uint8_t *data, size_t size, size_t record) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t at = 0; at < size && out.size() < 300; at += record)
        out.emplace_back(data + at, data + std::min(size, at + record));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    DeviceInfo info;
    info.kind = (data[0] & 1) ? 2 : 1;
    info.channelCount = data[1];
    data += 2;
    size -= 2;

    ZvsdkInterface::WeekSchedule week;
    ZvsdkInterface::convertRecordSchedule(std::vector<uint8_t>(data, data + size), week);

    const auto motion = records(data, size, vsdk::zv::kMotionRecordSize);
    VSDK_MotionSettings settings;
    ZvsdkInterface::convertMotionSettings(info, settings, motion);
    auto motionCopy = motion;
    ZvsdkInterface::fillDeviceMotionSettings(info, settings, motionCopy);

    VSDK_RecordSettings recordSettings;
    const std::vector<uint8_t> head(data, data + std::min<size_t>(size, 8));
    ZvsdkInterface::convertRecordSettings(info, recordSettings, head, records(data, size, 116),
                                          records(data, size, vsdk::zv::kScheduleRecordSize));

    std::vector<uint8_t> dev(vsdk::zv::kDevInfoSize, 0);
    std::copy(data, data + std::min(size, dev.size()), dev.begin());
    DeviceInfo filled;
    ZvsdkInterface::fillDeviceInfo(filled, dev.data(), data[0] & 2);

    VSDK_ArchiveSearchInfo search;
    for (size_t at = 0; at + 28 <= size && at < 28 * 200; at += 28)
        ZvsdkInterface::recordSearchCallback(data + at, &search, 28);

    // A log reply as the device sends it: count, record size, the records.
    static ZvsdkInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zv), false);
    ZvsdkInterface::logQueryCallback(data, static_cast<unsigned>(size), &backend);
    VSDK_LogList logs;
    ZvsdkInterface::convertLogRecords(&backend, &logs);
    return 0;
}
