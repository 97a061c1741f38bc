// Recording (pages 519 and 520) and motion-detection (page 516) settings of the
// ZV backend; the field conversions are in zvsdk_conversions.cpp.
#include <algorithm>
#include <mutex>
#include <vector>

#include "vsdk/api/result_guard.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"
#include "vsdk/zvsdk/zvsdk_params.h"

using vsdk::zv::zvnetExports;
using vsdk::zv::ZvPageCollection;

namespace vsdk {
namespace zv {

// Page 516 as one query collects it; backend is set by the setter only.
struct ZvMotionCollection {
    // A head size of 0: this page is collected as elements only.
    ZvPageCollection records{0, kMotionRecordSize};
    ZvsdkInterface *backend = nullptr;
};

} // namespace zv
} // namespace vsdk

namespace {

int32_t lastZvError() {
    return static_cast<int32_t>(zvnetExports().getLastError());
}

// The configuration page has a head in front of its elements; the schedule page has elements only.
// Both are read in full before any conversion starts, since the converters work on the two
// together.
struct RecordPages {
    ZvPageCollection config{vsdk::zv::kRecordConfigHeadSize, vsdk::zv::kRecordConfigSize};
    ZvPageCollection plan{0, vsdk::zv::kScheduleRecordSize};
};

// Both record pages; false with the slot's answer set: a failed 519 leaves code 0.
bool readRecordPages(ZVNetConnection *handle, RecordPages &pages, VSDK_Result *result, int configReplyMs) {
    if (!vsdk::zv::queryList(handle, vsdk::zv::kPageRecordConfig, pages.config, true, configReplyMs))
        return false;
    // Reached only after the configuration was read. Unlike the query above, a failure here puts
    // the record-settings code and the library's last error in the result, so callers must simply
    // return false and not set an answer of their own.
    if (!vsdk::zv::queryList(handle, vsdk::zv::kPageRecordSchedule, pages.plan, true, configReplyMs)) {
        BaseSdkInterface::setResult(result, VSDK_ERR_RECORD_SETTINGS, lastZvError());
        return false;
    }
    // A device that sends no head leaves it as zeros; it is written back as read.
    if (pages.config.head.size() != vsdk::zv::kRecordConfigHeadSize)
        pages.config.head.assign(vsdk::zv::kRecordConfigHeadSize, 0);
    return true;
}

// Asks for the motion page of all channels. The library hands each element to collectMotionEntry
// together with the block's user pointer, which is how the records end up in motion. Callers use
// them as soon as this returns true.
bool queryMotion(ZVNetConnection *handle, vsdk::zv::ZvMotionCollection &motion) {
    const auto request = vsdk::zv::allChannelsRequest();
    vsdk::zv::ZvParamBlock block;
    block.type = vsdk::zv::kPageMotion;
    // The block holds a bare pointer into request, so request must stay alive until queryParam has
    // returned.
    block.request = request.data();
    block.elementSize = static_cast<uint32_t>(vsdk::zv::kMotionRecordSize);
    block.elementCallback = &ZvsdkInterface::collectMotionEntry;
    block.user = &motion;
    return zvnetExports().queryParam(handle, &block) != 0;
}

} // namespace

// Static, because the library calls it through a plain function pointer; the collection comes back
// as the untyped user pointer and must be the type that queryMotion passed.
void ZvsdkInterface::collectMotionEntry(const void *element, void *collection) {
    auto *motion = static_cast<vsdk::zv::ZvMotionCollection *>(collection);
    if (!motion)
        return;
    // Stored before the count is compared, so the element just received is included in it.
    ZvPageCollection::elementCallback(element, &motion->records);
    ZvsdkInterface *backend = motion->backend;
    // A negative channel count is raised to 0 before the cast, which would otherwise turn it into
    // a huge number that is never reached. With four channels the waiters are notified at the
    // fourth element and at each one after it.
    if (backend && motion->records.elements.size() >= size_t(std::max(backend->deviceInfo.channelCount, 0)))
        backend->paramCondition.notify_all();
}

// Reads both pages and converts them into settings. Success means that both queries and the
// conversion worked.
bool ZvsdkInterface::getRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    RecordPages pages;
    // The answer is already in place here: readRecordPages has set it for a failed schedule, and a
    // failed configuration query leaves code 0.
    if (!readRecordPages(connection(), pages, result, configWaitMs()))
        return false;
    if (!convertRecordSettings(deviceInfo, *settings, pages.config.head, pages.config.elements,
                               pages.plan.elements)) {
        setResult(result, VSDK_ERR_RECORD_SETTINGS, lastZvError());
        return false;
    }
    return true;
}

// Works by read, change and write: the device's present pages are fetched, the settings are filled
// into their elements, and these same elements are written back. Nothing is sent to the device
// unless both reads and the fill succeed.
bool ZvsdkInterface::setRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    RecordPages pages;
    if (!readRecordPages(connection(), pages, result, configWaitMs()))
        return false;
    // Changes the elements in place and is not given the head, which is why the head can go back
    // as it was read.
    if (!fillDeviceRecordSettings(deviceInfo, *settings, pages.config.elements, pages.plan.elements)) {
        setResult(result, VSDK_ERR_RECORD_SETTINGS, lastZvError());
        return false;
    }
    // The head goes back exactly as read. A failed schedule write after an
    // applied configuration leaves the two pages out of step; it is reported.
    if (!vsdk::zv::writeApplied(vsdk::zv::writePage(connection(), vsdk::zv::kPageRecordConfig,
                                                    pages.config.head.data(), pages.config.elements,
                                                    configWaitMs())) ||
        !vsdk::zv::writeApplied(vsdk::zv::writePage(connection(), vsdk::zv::kPageRecordSchedule, nullptr,
                                                    pages.plan.elements, configWaitMs()))) {
        setResult(result, VSDK_ERR_RECORD_SETTINGS, lastZvError());
        return false;
    }
    return true;
}

bool ZvsdkInterface::getVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> devInfo(vsdk::zv::kDevInfoSize, 0);
    // A return of 0 ends the call with the motion error before the motion page is queried.
    if (zvnetExports().getDevInfo(connection(), devInfo.data(), int(devInfo.size())) == 0) {
        setResult(result, VSDK_ERR_MOTION_SETTINGS, lastZvError());
        return false;
    }
    // The backend pointer stays null here, so collectMotionEntry stores the records without
    // notifying paramCondition.
    vsdk::zv::ZvMotionCollection motion;
    // The conversion runs only after a successful query. Both failures give the same error code.
    if (!queryMotion(connection(), motion) ||
        !convertMotionSettings(deviceInfo, *settings, motion.records.elements)) {
        setResult(result, VSDK_ERR_MOTION_SETTINGS, lastZvError());
        return false;
    }
    return true;
}

// Follows the same read, change and write order as setRecordSettings, but sends each channel's
// record in a write of its own. A false answer can therefore mean that some channels were changed
// and others were not.
bool ZvsdkInterface::setVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    vsdk::zv::ZvMotionCollection motion;
    // Must be set before the query: with it, collectMotionEntry notifies paramCondition once the
    // records for all channels are in.
    motion.backend = this;
    if (!queryMotion(connection(), motion)) {
        setResult(result, VSDK_ERR_MOTION_SETTINGS, lastZvError());
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(paramMutex);
        vsdk::vsdkLog("ZvsdkInterface::VideoMotionSoleParamDataCallback() finished : 1");
    }
    if (!fillDeviceMotionSettings(deviceInfo, *settings, motion.records.elements)) {
        setResult(result, VSDK_ERR_MOTION_SETTINGS, lastZvError());
        return false;
    }
    // One write per channel; the others are still written after a failed one.
    bool allApplied = true;
    // The braces around element make a one-element list, so each writePage call carries a single
    // record. The page has no head, hence the null pointer.
    for (const auto &element : motion.records.elements)
        if (!vsdk::zv::writeApplied(
                vsdk::zv::writePage(connection(), vsdk::zv::kPageMotion, nullptr, {element}, configWaitMs())))
            allApplied = false;
    if (!allApplied) {
        // Read once, so that the log and the result show the same code. It is the library's last
        // error after the whole loop and does not tell which channel failed.
        const int32_t error = lastZvError();
        vsdk::vsdkLog("AlarmScheduleSoleParam error: " + std::to_string(error));
        setResult(result, VSDK_ERR_MOTION_SETTINGS, error);
        return false;
    }
    return true;
}

// Leaves the settings untouched and returns false with VSDK_SUCCESS, so callers have to look at
// the return value and not only at the code.
bool ZvsdkInterface::getOperatingModeSettings(VSDK_OperatingModeSettings *, VSDK_Result *result) {
    setResult(result, VSDK_SUCCESS);
    return false;
}

// Answers like the getter: nothing is sent to the device, and false comes with VSDK_SUCCESS.
bool ZvsdkInterface::setOperatingModeSettings(VSDK_OperatingModeSettings *, VSDK_Result *result) {
    setResult(result, VSDK_SUCCESS);
    return false;
}
