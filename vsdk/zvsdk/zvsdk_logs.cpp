// The device log (ZVNet's log query and the conversion of its records) and the
// search of a channel's recordings of one day.
#include <algorithm>
#include <cstring>
#include <string>

#include "vsdk/api/result_guard.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"
#include "vsdk/zvsdk/zvsdk_names.h"
#include "vsdk/zvsdk/zvsdk_params.h"

using vsdk::zv::zvnetExports;

namespace {

constexpr uint32_t kLogAlarmType = 2;
constexpr uint32_t kLogAllTypes = 255;
// The reply opens with two little-endian 32-bit numbers, the record count and the size of one
// record; the records follow from byte 8.
constexpr size_t kLogReplyHead = 8;
// What is read of each record; a shorter record reads as zero beyond its end.
constexpr size_t kLogRecordRead = 64;
// The detail field ends at 16 + 48 = 64, exactly the end of the local copy, so kLogRecordRead must
// grow with it.
constexpr size_t kLogDetailAt = 16, kLogDetailSize = 48;

// Reserved byte, second, minute, hour, day, month, u16 year.
void putLogTime(uint8_t *p, const VSDK_DateTime &t) {
    p[0] = 0;
    p[1] = t.second;
    p[2] = t.minute;
    p[3] = t.hour;
    p[4] = t.day;
    p[5] = t.month;
    // Low byte first: 2024 is 0x07E8 and is stored as E8, 07; convertLogRecords puts a record's
    // year together the same way.
    p[6] = static_cast<uint8_t>(t.year);
    p[7] = static_cast<uint8_t>(t.year >> 8);
}

ZVNetDateTime zvTime(const VSDK_DateTime &t) {
    ZVNetDateTime out{};
    out.year = t.year;
    out.month = t.month;
    out.day = t.day;
    out.hour = t.hour;
    out.minute = t.minute;
    out.second = t.second;
    return out;
}

} // namespace

// ZVNet hands the reply over here, with the backend that getLogs passed as user data. It replaces
// the stored records, or sets logReplyBroken so that getLogs can tell a malformed reply from an
// empty log.
void ZvsdkInterface::logQueryCallback(const void *reply, unsigned size, void *user) {
    auto *backend = static_cast<ZvsdkInterface *>(user);
    if (!reply || !backend)
        return;
    backend->logRecords.clear();
    backend->logRecordCount = 0;
    backend->logRecordSize = 0;
    const auto *p = static_cast<const uint8_t *>(reply);
    if (size < kLogReplyHead) {
        backend->logReplyBroken = true;
        return;
    }
    const uint32_t count = vsdk::zv::readU32(p);
    const uint32_t recordSize = vsdk::zv::readU32(p + 4);
    // Checked in 64 bits before anything is allocated: the reply must hold them all.
    const uint64_t bytes = uint64_t(count) * recordSize;
    // Three records of 64 bytes need 192, so size must be 200 or more; size - 8 cannot wrap after
    // the check above. A zero record size has to be refused by itself, since its product is 0 and
    // would let any count through.
    if ((count != 0 && recordSize == 0) || bytes > size - kLogReplyHead) {
        vsdk::vsdkLog("ZvsdkInterface::logQueryCallback() reply of " + std::to_string(size) +
                      " bytes announces " + std::to_string(count) + " records of " +
                      std::to_string(recordSize));
        backend->logReplyBroken = true;
        return;
    }
    backend->logRecords.assign(p + kLogReplyHead, p + kLogReplyHead + bytes);
    backend->logRecordCount = count;
    backend->logRecordSize = recordSize;
}

void ZvsdkInterface::convertLogRecords(ZvsdkInterface *backend, VSDK_LogList *logs) {
    if (!backend || !logs)
        return;
    for (uint32_t i = 0; i < backend->logRecordCount; ++i) {
        uint8_t r[kLogRecordRead] = {};
        // The step between records is the device's own size, while the copy below takes at most 64
        // bytes: 80-byte records are read at 0, 80 and 160, 64 bytes of each.
        const size_t stride = backend->logRecordSize;
        std::memcpy(r, backend->logRecords.data() + i * stride, std::min(stride, kLogRecordRead));
        VSDK_LogRecord entry;
        entry.time.second = r[1];
        entry.time.minute = r[2];
        entry.time.hour = r[3];
        entry.time.day = r[4];
        entry.time.month = r[5];
        entry.time.year = static_cast<uint16_t>(r[6] | r[7] << 8);
        const int mainType = r[9];
        entry.type = vsdk::zv::logMainTypeName(mainType);
        entry.info = vsdk::zv::logSubTypeName(r[12] | r[13] << 8);
        switch (mainType) {
        case 0:
        case 1:
        case 3:
        case 4:
        case 5:
        case 6:
            entry.userName = vsdk::zv::fieldText(r + kLogDetailAt, kLogDetailSize);
            break;
        // An alarm carries a zero-based channel number instead of a text: 0 shows as "Cam1". The
        // sum is made in 64 bits so that 0xFFFFFFFF does not wrap to 0.
        case 2:
            entry.userName = "Cam" + std::to_string(uint64_t(vsdk::zv::readU32(r + kLogDetailAt)) + 1);
            break;
        default:
            break;
        }
        logs->push_back(std::move(entry));
    }
}

bool ZvsdkInterface::getLogs(VSDK_LogQuery *query, VSDK_LogList *logs, VSDK_Result *result) {
    if (!query || !result)
        return false;
    if (!logs) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    logs->clear();
    // ZVNet sends two bytes past the request: they stay zero.
    uint8_t request[vsdk::zv::kLogQuerySent] = {};
    // The query holds the start time at byte 0, the end time at byte 8 and the type at byte 16.
    putLogTime(request, query->start);
    putLogTime(request + 8, query->end);
    vsdk::zv::writeU32(request + 16, query->alarmsOnly ? kLogAlarmType : kLogAllTypes);
    // The records of an earlier query never stand in for this one's.
    logRecords.clear();
    logRecordCount = 0;
    logRecordSize = 0;
    logReplyBroken = false;
    ZVNetQueryLogParam param{};
    param.query = request;
    param.user_data = this;
    param.result_cb = &ZvsdkInterface::logQueryCallback;
    const bool ok = zvnetExports().queryLog(connection(), &param) != 0;
    // A refused query reports ZVNet's error; a malformed reply reports 0, since queryLog itself
    // succeeded. The check relies on the callback having run before queryLog returned.
    if (!ok || logReplyBroken) {
        *result = VSDK_Result{VSDK_ERR_LOGS, ok ? 0 : static_cast<int32_t>(zvnetExports().getLastError()), 0};
        logRecords.clear();
        logRecordCount = 0;
        return false;
    }
    // The stored records have to live until this conversion is done; after it they are dropped, so
    // that the backend holds no log between queries.
    convertLogRecords(this, logs);
    logRecords.clear();
    logRecords.shrink_to_fit();
    logRecordCount = 0;
    logRecordSize = 0;
    return true;
}

bool ZvsdkInterface::archiveSearch(VSDK_ArchiveSearchInfo *search, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!search) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // Emptied before the query, so a failed search leaves no results of an earlier one in the
    // list.
    search->records.clear();
    vsdk::zv::ZvRecordQuery q;
    q.channel = static_cast<uint32_t>(search->channel);
    q.begin = zvTime(search->start);
    q.end = zvTime(search->end);
    q.recordType = archiveRecordType(search->recordType);
    q.callback = &ZvsdkInterface::recordSearchCallback;
    q.user = search;
    // 2 is a refusal for lack of rights: no list, not an empty one.
    if (zvnetExports().queryRecordEx(connection(), &q) != 1) {
        setResult(result, VSDK_ERR_ARCHIVE_SEARCH, static_cast<int32_t>(zvnetExports().getLastError()));
        return false;
    }
    return true;
}
