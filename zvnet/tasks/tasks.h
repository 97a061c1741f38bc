#pragma once
// The task objects behind the task handles of the kinds whose bodies come from the
// task interface: per kind the copied record and the events, semaphores and queues
// that its export, its data exports and its stop sequence touch. Live preview, record
// play and talk have their own headers.
#include "ZVNet.h"
#include "http/http_client.h"
#include "tasks/task_base.h"
#include "tasks/task_frame.h"

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zvnet {
constexpr int32_t task_semaphore_max = 0x7FFFFFFF;
constexpr size_t picture_request_max = 64;
constexpr size_t channel_item_slot = 56;
constexpr size_t record_item_slot = 48;
constexpr size_t download_name_len = 512;
constexpr size_t download_back_info_len = 512;
constexpr size_t thumbnail_folder_max = 255;
} // namespace zvnet

struct ZVNetUpgradeTask : zvnet::task_base {
    explicit ZVNetUpgradeTask(std::shared_ptr<ZVNetConnection> c)
        : task_base(zvnet::task_kind::upgrade, std::move(c)) {}
    // 0 when the firmware path is null or no worker could be queued.
    int Start(const ZVNetRemoteUpgradeParamEx &p);
    void Stop();

    ZVNetRemoteUpgradeParamEx param{}; // path points at the task's own copy
    std::string path;
    std::atomic<bool> cancel{false};
    // Every report passes here; the stop closes it first, so none follows the stop.
    zvnet::callback_gate gate;
};

struct ZVNetDownloadTask : zvnet::task_base {
    explicit ZVNetDownloadTask(std::shared_ptr<ZVNetConnection> c)
        : task_base(zvnet::task_kind::download, c), http(c) {}
    // 0 when items, names or count are missing or the item kind is neither 1 nor 2.
    int StartByFile(const ZVNetDownloadByFileParam *p);
    int StartByTime(const ZVNetDownloadByTimeParam *p);
    void Stop();

    bool by_time = false;
    // The record's pointers point at the task's own copies below.
    ZVNetDownloadByFileParam by_file_param{};
    ZVNetDownloadByTimeParam by_time_param{};
    std::vector<uint8_t> items;
    std::vector<char> names;
    std::string password;
    std::array<uint8_t, zvnet::download_back_info_len> back_info{};
    // The HTTP-API road's key fetch and session state.
    zvnet::http_api_session http;
    // Every callback passes here; the stop closes it first, so none follows the stop.
    zvnet::callback_gate gate;

private:
    void copy_common(const uint8_t *back, const char *pass);
};

namespace zvnet {
// What both thumbnail kinds copy: the folder and the items in slots of a fixed size.
struct thumbnail_job {
    std::string folder;
    std::vector<uint8_t> items; // count slots
    size_t slot = 0;
    int32_t count = 0;
    void *picture_cb = nullptr;
    void *user_data = nullptr;
    int32_t format = 0;

    // Refuses a null, over-long or uncreatable folder and items that cannot be read.
    bool copy_from(const ZVNetThumbnailsParam &p, size_t item_slot);
};
} // namespace zvnet

struct ZVNetPlaybackThumbnailTask : zvnet::task_base {
    explicit ZVNetPlaybackThumbnailTask(std::shared_ptr<ZVNetConnection> c)
        : task_base(zvnet::task_kind::thumbnail, std::move(c)) {}
    int Start(const ZVNetPlaybackThumbnailsParam &p);
    void Stop();
    // The receiver and the saver (thumbnail_tasks.cpp).
    void ReceiveLoop();
    void SaveLoop();

    zvnet::thumbnail_job job;
    // The item-ready event: set for every queued node; the saver resets it before it
    // empties the queue.
    platform::ManualResetEvent picture_event;
    // One received item: its header, and its frame when it has one; empty at the end.
    struct node {
        bool end = false;
        std::vector<uint8_t> header; // at most 112 bytes
        std::vector<uint8_t> frame;  // ZVFrameHead and payload
    };
    std::mutex queue_lock;
    std::deque<node> queue; // guarded by queue_lock
    int32_t items_done = 0; // receiver only
    int attempts = 3;       // receiver only
    // Every callback passes here; the stop closes it first, so none follows the stop.
    zvnet::callback_gate gate;
};

struct ZVNetChannelThumbnailTask : zvnet::task_base {
    explicit ZVNetChannelThumbnailTask(std::shared_ptr<ZVNetConnection> c)
        : task_base(zvnet::task_kind::channel_thumbnail, std::move(c)) {}
    int Start(const ZVNetChannelThumbnailsParam &p);
    void Stop();
    void Run(); // thumbnail_tasks.cpp

    zvnet::thumbnail_job job;
    int32_t items_done = 0; // worker only
    int attempts = 3;       // worker only
    // Every callback passes here; the stop closes it first, so none follows the stop.
    zvnet::callback_gate gate;
};

struct ZVNetTimingTask : zvnet::task_base {
    explicit ZVNetTimingTask(std::shared_ptr<ZVNetConnection> c)
        : task_base(zvnet::task_kind::timing, std::move(c)) {}
    int Start(const ZVNetTimingParam &p);
    void Stop();

    void Run(); // picture_tasks.cpp

    void *callback = nullptr;
    void *user_data = nullptr;
    std::vector<uint8_t> block; // the sized block, empty when none was given
    // Every callback passes here; the stop closes it first, so none follows the stop.
    zvnet::callback_gate gate;
};

struct ZVNetAsyncCaptureTask : zvnet::task_base {
    explicit ZVNetAsyncCaptureTask(std::shared_ptr<ZVNetConnection> c)
        : task_base(zvnet::task_kind::async_capture, std::move(c)) {}
    int Start(const ZVNetCaptureParam &p);
    void Stop();
    void Run(); // capture.cpp

    ZVNetCaptureParam param{};
};

struct ZVNetPictureTask : zvnet::task_base {
    explicit ZVNetPictureTask(std::shared_ptr<ZVNetConnection> c)
        : task_base(zvnet::task_kind::picture, std::move(c)) {}
    int Start(const ZVNetGetPictureParam &p);
    void Stop();
    void Run(); // picture_tasks.cpp

    std::array<uint8_t, zvnet::picture_request_max> request{};
    size_t request_len = 0;
    uint32_t reply_word160 = 0;
    ZVNetPictureDataCallback data_cb = nullptr;
    ZVNetPictureMessageCallback msg_cb = nullptr;
    void *user_data = nullptr;
    int attempts = 3; // worker only
    // Every callback passes here; the stop closes it first, so none follows the stop.
    zvnet::callback_gate gate;
};

struct ZVNetAlarmRequestTask : zvnet::task_base {
    explicit ZVNetAlarmRequestTask(std::shared_ptr<ZVNetConnection> c);
    ~ZVNetAlarmRequestTask() override;
    // 0 when the alarm data callback is missing.
    int Start(const ZVNetAlarmRequestParam &p);
    void Stop();
    // The worker and the check of one polling answer (alarm_tasks.cpp).
    void Run();
    bool DeliverHttpAlarm(const std::string &answer);

    ZVNetAlarmRequestParam param{};
    std::shared_ptr<zv::http_post_client> http;
    std::atomic<int> retries{0x7FFFFFFF};
    std::atomic<int> link_up{0};
    // Every callback passes here; the stop closes it first, so none follows the stop.
    zvnet::callback_gate gate;
};

struct ZVNetAlarmParamTask : zvnet::task_base {
    explicit ZVNetAlarmParamTask(std::shared_ptr<ZVNetConnection> c)
        : task_base(zvnet::task_kind::alarm_param, std::move(c)) {}
    // 0 when the callback is missing.
    int Start(const ZVNetAlarmParamInfoParam &p);
    // Queues one media message (main 283) with the text while the link is up;
    // dropped otherwise, and refused for a length below 0 or above 16 MiB. Nothing
    // past the text's terminator is copied.
    void SendJson(const ZVNetAlarmParamJson &m);
    void Stop();
    // The two workers (alarm_tasks.cpp).
    void ReceiveLoop();
    void SendLoop();

    ZVNetAlarmParamInfoParam param{};
    platform::Semaphore send_sem{0, zvnet::task_semaphore_max};
    std::deque<std::vector<uint8_t>> send_queue; // guarded by lock()
    int idle_count = 0;                          // guarded by lock()
    int retries = 0x7FFFFFFF;                    // guarded by lock()
    std::atomic<int> link_up{0};
    // Every callback passes here; the stop closes it first, so none follows the stop.
    zvnet::callback_gate gate;
};
