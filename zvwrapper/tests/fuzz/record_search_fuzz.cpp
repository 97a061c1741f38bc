// The record searches and downloads: the input's text as month or day search JSON, its
// bytes as the answer ZVNet hands over (days or items at the stride of their first size
// word, as many as the bytes hold), then the same text as download JSON by file and by
// time, and a range estimate of the stored items. With bit 3 of the mode byte: the text as
// playback thumbnail, delete and upgrade JSON, the bytes as the day answer, a picture's item
// header, the delete answer and a camera report. ZVNet's entries are stand-ins.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"
#include "device/record_info_table.h"
#include "device/wrapper_device.h"
#include "sessions/playback_thumbnails.h"

#include <cstring>
#include <string>

namespace {
// The entries replaced below return the addresses of these two ints as handles, so a start gets a
// non-null result; the harness uses only the address. The parameter globals hold copies of what
// the wrapper passed in, callbacks and user pointers included, so that the harness can play the
// answers itself after the start has returned.
int task_object, search_object;
ZVNetQueryRecordFileByMonthParam month_param;
ZVNetQueryRecordFileByDayParam day_param;
ZVNetQueryRecordFileByDayParam thumb_day;
ZVNetPlaybackThumbnailsParam thumb_task;
uint8_t delete_request[48];
ZVNetRemoteUpgradeParamEx upgrade_param;
void on_answer(const char *, void *) {}

// The thumbnail session and the upgrade with the fuzzer's text and bytes.
void thumbnails_and_upgrade(void *device, const std::string &text, const uint8_t *answer, size_t answer_size,
                            unsigned count) {
    // Cleared for each input, since an earlier one may have left its picture_cb here. If no
    // picture task is started this time, the null check below skips the call instead of using the
    // user data of a stopped session.
    std::memset(&thumb_task, 0, sizeof thumb_task);
    void *s = zv_start_playback_thumbnails(device, text.c_str(), &on_answer, nullptr);
    if (s) {
        // The replaced day query only stored its parameters; the answer is delivered here on the
        // same thread. An empty result goes in as a null pointer with a count of 0.
        reinterpret_cast<void (*)(const void *, unsigned, void *)>(thumb_day.result_cb)(
            count ? answer : nullptr, count, thumb_day.user);
        uint8_t header[112] = {};
        // A short answer leaves the rest of the 112 bytes zero. Without an answer the size is 0
        // and nothing is copied.
        std::memcpy(header, answer ? answer : header, std::min<size_t>(answer_size, sizeof header));
        // An odd answer length gives the result a file path, an even one a null path, so both
        // forms are reached.
        ThumbnailResult r{header, nullptr, 5, answer_size & 1 ? "/tmp/x.jpg" : nullptr};
        if (thumb_task.picture_cb)
            reinterpret_cast<void (*)(const ThumbnailResult *, void *)>(thumb_task.picture_cb)(
                &r, thumb_task.user_data);
        // Only a result of 0 is taken to mean that delete_request was filled for this session.
        if (zv_delete_playback_thumbnails(s, text.c_str()) == 0) {
            void *cb, *user;
            // The callback sits at offset 32 of the request and its user pointer at 24, each 8
            // bytes. They are copied out with memcpy because a byte array promises no alignment
            // for pointers.
            std::memcpy(&cb, delete_request + 32, 8);
            std::memcpy(&user, delete_request + 24, 8);
            reinterpret_cast<void (*)(int, const void *, int, void *)>(cb)(426, answer, int(answer_size),
                                                                           user);
        }
        // The callbacks above were handed user pointers registered by this session, so they have
        // to run before it is stopped.
        zv_stop_playback_thumbnails(s);
    }
    if (void *t = zv_start_playback_thumbnails_index(device, text.c_str(), &on_answer, nullptr))
        zv_stop_playback_thumbnails(t);
    void *u = zv_start_upgrade(
        device, text.c_str(), [](const char *, int, void *) {}, nullptr);
    if (u) {
        uint8_t report[10] = {};
        std::memcpy(report, answer ? answer : report, std::min<size_t>(answer_size, sizeof report));
        // The second argument is an integer wide enough for a pointer: for 402 it carries the
        // address of the report, for the other codes a plain number.
        upgrade_param.base.progress_cb(402, reinterpret_cast<uintptr_t>(report),
                                       upgrade_param.base.user_data);
        // The code is the low 16 bits of the answer's length, so lengths 402 and 65938 both give
        // 402 and are held back below.
        const uint16_t code = uint16_t(answer_size);
        if (code != 402) // 402's param is a report, never a number
            upgrade_param.base.progress_cb(code, answer_size, upgrade_param.base.user_data);
        zv_stop_upgrade(u);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Set up once, on the first input. The same device then serves later inputs too, so whatever
    // it keeps carries over between them.
    static void *device = [] {
        auto &c = zvwrapper::calls();
        c.ZVNetAsyncQueryRecordFileByMonthV1 = [](ZVNetConnection *,
                                                  const ZVNetQueryRecordFileByMonthParam *p) {
            // The whole block is copied because its callback and user pointer are called only
            // after this entry has returned.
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
        c.ZVNetAsyncQueryRecordFileByDay = [](ZVNetConnection *, void *p) {
            // This older entry takes an untyped pointer and answers with a number instead of a
            // handle; the block is read in the layout of the V1 day parameters.
            std::memcpy(&thumb_day, p, sizeof thumb_day);
            return 5;
        };
        c.ZVNetAsyncQueryRecordFileStop = [](ZVNetConnection *, int) {};
        c.ZVNetStartGetPlaybackThumbnails = [](ZVNetConnection *, const ZVNetPlaybackThumbnailsParam *p) {
            thumb_task = *p;
            thumb_task.items = nullptr; // lives only for the call
            return reinterpret_cast<ZVNetPlaybackThumbnailTask *>(&task_object);
        };
        c.ZVNetStopGetPlaybackThumbnails = [](ZVNetPlaybackThumbnailTask **t) { *t = nullptr; };
        c.ZVNetRemoteTestEx = [](ZVNetConnection *, void *r) {
            // The 48 bytes kept reach past the callback pointer, which ends at offset 40.
            std::memcpy(delete_request, r, sizeof delete_request);
            return 9;
        };
        c.ZVNetRemoteTestStopEx = [](ZVNetConnection *, void *, int) {};
        c.ZVNetStartRemoteUpgradeEx = [](ZVNetConnection *, const ZVNetRemoteUpgradeParamEx *p) {
            upgrade_param = *p;
            return reinterpret_cast<ZVNetUpgradeTask *>(&task_object);
        };
        c.ZVNetStopRemoteUpgrade = [](ZVNetUpgradeTask **t) { *t = nullptr; };
        return zv_create_device();
    }();
    if (size < 1)
        return 0;
    // Bit 0 picks month or day, bit 1 adds the permission callback, bit 3 turns to thumbnails and
    // upgrade, and the value shifted right by 2 goes to the range estimates. Mode 7 is a month
    // search with the permission callback and estimates for 1.
    const uint8_t mode = data[0];
    const uint8_t *rest = data + 1;
    const size_t rest_size = size - 1;
    // The first zero byte parts text from answer: "{}", 0, 9, 9 gives the text "{}" and two answer
    // bytes. With no zero byte everything is text and the answer is null.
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
        // A zero stride still counts as one element, so the callback also meets an element whose
        // size word is 0.
        if (stride == 0)
            return 1;
        // Each element must hold the smaller of its stride and the known form. With stride 40,
        // form 28 and 68 bytes, elements at 0 and 40 fit (40 + 28 = 68), so the count is 2.
        const size_t need = std::min<size_t>(stride, form);
        unsigned n = 0;
        // The product is formed in size_t, so a huge stride does not wrap at 32 bits; 64 elements
        // is the cap.
        while (n < 64 && size_t(n) * stride + need <= answer_size)
            ++n;
        return n;
    };

    if (mode & 8) {
        thumbnails_and_upgrade(device, text, answer, answer_size, count_for(48));
        return 0;
    }
    const bool month = mode & 1;
    void *s = month ? zv_search_record_by_month(device, text.c_str(), &on_answer, nullptr)
                    : zv_search_record_by_day(device, text.c_str(), &on_answer, nullptr);
    if (s) {
        if (month) {
            const unsigned n = count_for(12);
            month_param.list_cb(n ? answer : nullptr, n, month_param.user);
        } else {
            // The kind the wrapper wrote into its request decides the element form: 48 bytes for
            // kind 4, 28 for the others.
            const bool ex = day_param.kind == 4;
            const unsigned n = count_for(ex ? 48 : 28);
            reinterpret_cast<void (*)(const void *, unsigned, void *)>(day_param.result_cb)(
                n ? answer : nullptr, n, day_param.user);
        }
        // The permission callback follows the list on the same search, and still before the stop,
        // because it uses that search's user pointer.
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
    // With fewer than 16 answer bytes both ends stay zero. Otherwise they are arbitrary, so the
    // end may lie before the beginning.
    if (answer_size >= 16) {
        std::memcpy(&b, answer, 8);
        std::memcpy(&e, answer + 8, 8);
    }
    store.range_bytes(int(mode >> 2), b, e);
    store.range_bytes_ex(int(mode >> 2), b, e);
    return 0;
}
