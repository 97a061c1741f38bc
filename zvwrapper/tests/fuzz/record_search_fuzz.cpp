// The record searches and downloads: the input's text as month or day search JSON, its
// bytes as the answer ZVNet hands over (days or items at the stride of their first size
// word, as many as the bytes hold), then the same text as download JSON by file and by
// time, and a range estimate of the stored items. ZVNet's entries are stand-ins.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"
#include "device/record_info_table.h"
#include "device/wrapper_device.h"

#include <cstring>
#include <string>

namespace {
int task_object, search_object;
ZVNetQueryRecordFileByMonthParam month_param;
ZVNetQueryRecordFileByDayParam day_param;
void on_answer(const char *, void *) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static void *device = [] {
        auto &c = zvwrapper::calls();
        c.ZVNetAsyncQueryRecordFileByMonthV1 = [](ZVNetConnection *, const ZVNetQueryRecordFileByMonthParam *p) {
            month_param = *p;
            return reinterpret_cast<ZVRecordSearchV1Handle *>(&search_object);
        };
        c.ZVNetAsyncQueryRecordFileByDayV1 = [](ZVNetConnection *, const ZVNetQueryRecordFileByDayParam *p) {
            day_param = *p;
            return reinterpret_cast<ZVRecordSearchV1Handle *>(&search_object);
        };
        c.ZVNetAsyncQueryRecordFileStopV1 = [](ZVNetConnection *, ZVRecordSearchV1Handle *) {};
        c.ZVNetStartDownloadByFile = [](ZVNetConnection *, const ZVNetDownloadByFileParam *) {
            return reinterpret_cast<ZVNetDownloadTask *>(&task_object);
        };
        c.ZVNetStartDownloadByTime = [](ZVNetConnection *, const ZVNetDownloadByTimeParam *) {
            return reinterpret_cast<ZVNetDownloadTask *>(&task_object);
        };
        c.ZVNetStopDownloadFile = [](ZVNetDownloadTask **t) { *t = nullptr; };
        return zv_create_device();
    }();
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t *rest = data + 1;
    const size_t rest_size = size - 1;
    const uint8_t *zero = static_cast<const uint8_t *>(std::memchr(rest, 0, rest_size));
    const std::string text(reinterpret_cast<const char *>(rest), zero ? size_t(zero - rest) : rest_size);
    const uint8_t *answer = zero ? zero + 1 : nullptr;
    const size_t answer_size = zero ? rest_size - size_t(zero + 1 - rest) : 0;
    // As many elements as the bytes hold at the stride of the first size word.
    auto count_for = [&](size_t form) -> unsigned {
        if (!answer || answer_size < 4)
            return 0;
        uint32_t stride;
        std::memcpy(&stride, answer, 4);
        if (stride == 0)
            return 1;
        const size_t need = std::min<size_t>(stride, form);
        unsigned n = 0;
        while (n < 64 && size_t(n) * stride + need <= answer_size)
            ++n;
        return n;
    };

    const bool month = mode & 1;
    void *s = month ? zv_search_record_by_month(device, text.c_str(), &on_answer, nullptr)
                    : zv_search_record_by_day(device, text.c_str(), &on_answer, nullptr);
    if (s) {
        if (month) {
            const unsigned n = count_for(12);
            month_param.list_cb(n ? answer : nullptr, n, month_param.user);
        } else {
            const bool ex = day_param.kind == 4;
            const unsigned n = count_for(ex ? 48 : 28);
            reinterpret_cast<void (*)(const void *, unsigned, void *)>(day_param.result_cb)(n ? answer : nullptr, n,
                                                                                           day_param.user);
        }
        if (mode & 2) {
            if (month)
                month_param.permission_cb(nullptr, month_param.user);
            else
                day_param.permission_cb(nullptr, day_param.user);
        }
        zv_stop_search_record(s);
    }
    for (auto start : {zv_start_download_by_file, zv_start_download_by_time})
        if (void *d = start(device, text.c_str(), &on_answer, nullptr))
            zv_stop_download(d);
    auto &store = static_cast<zvwrapper::wrapper_device *>(device)->records();
    zvwrapper::record_time b{}, e{};
    if (answer_size >= 16) {
        std::memcpy(&b, answer, 8);
        std::memcpy(&e, answer + 8, 8);
    }
    store.range_bytes(int(mode >> 2), b, e);
    store.range_bytes_ex(int(mode >> 2), b, e);
    return 0;
}
