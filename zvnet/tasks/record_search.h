#pragma once
// The version-1 record searches by month and by day. A connection on the media port
// sends the search as a subscription of the request layer; any other connection asks
// the device's HTTP API from a thread of the search's own (std::async), whose
// callbacks all run there. Stop ends the HTTP exchange at once and waits for the run.
#include "ZVNet.h"
#include "http/http_client.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zvnet {

struct ZVRecordSearchV1Handle {
    static constexpr size_t kMonthRecordSize = 408;
    static constexpr size_t kDayRecordSize = 384;
    using month_record = std::array<uint8_t, kMonthRecordSize>;
    using day_record = std::array<uint8_t, kDayRecordSize>;

    // Null only when an argument is null or the connection handle is not a live one.
    static ZVRecordSearchV1Handle *SearchByMonth(ZVNetConnection *handle,
                                                 const ZVNetQueryRecordFileByMonthParam *p);
    static ZVRecordSearchV1Handle *SearchByDay(ZVNetConnection *handle,
                                               const ZVNetQueryRecordFileByDayParam *p);
    // Ends and frees a live search; anything else is ignored.
    static void Stop(ZVNetConnection *handle, ZVRecordSearchV1Handle *search);

    void RunMonthSearch(month_record param);
    void RunDaySearch(day_record param);
    // One POST through the search's client; false when nothing could be sent or no
    // answer came.
    bool Post(const std::string &path, const std::string &body, std::string &reply, int &status);

    int media = 0;
    uint32_t request_id = 0;
    std::shared_ptr<ZVNetConnection> connection;
    std::shared_ptr<zv::http_post_client> client;
    std::future<void> result;

private:
    ZVRecordSearchV1Handle();
    // A media-port connection sends the caller's record through `send`, which gives the
    // request id; any other runs `run` on a copy, so the caller may reuse its record.
    template <class Param, class Send, class Record>
    static ZVRecordSearchV1Handle *start(ZVNetConnection *handle, const Param *p, Send send,
                                         void (ZVRecordSearchV1Handle::*run)(Record));
    static ZVRecordSearchV1Handle *go_live(std::unique_ptr<ZVRecordSearchV1Handle> h,
                                           std::function<void()> run);
    void start_run(std::function<void()> run);
    void finish_run();
    // Runs a callback of the caller unless the connection stopped; false then.
    template <class F> bool reach(F &&f);
    // An item or the end after them: also not once the search stopped (from one of its
    // own calls); false when the run is to call nothing more.
    template <class F> bool deliver(F &&f);
    bool stopping();

    std::mutex mutex_;      // guards the flags below; never held across a wait
    bool stopping_ = false; // guarded by mutex_
    bool orphaned_ = false; // guarded by mutex_: stopped where it could not wait
    bool finished_ = false; // guarded by mutex_: the run has returned
    std::atomic<std::thread::id> run_thread_{};
};

// The month body as the device expects it; channels: the channel list as JSON strings.
std::string MonthSearchBody(const std::string &channels, int year, int month, int day, const char *stream);

} // namespace zvnet
