#pragma once
// Two-way talk: a receiver that opens the talk once (main 141, 142, 143 or 145 by the
// mode) and hands the device's audio to the caller, and a sender that sends the
// caller's queued audio and, in half-duplex talk to a channel, the heartbeat. There is
// no reconnection: once the talk has ended nothing more happens until the stop. On
// HTTP-API devices a talk stream client carries both directions.
#include "ZVNet.h"
#include "net/frame_assembler.h"
#include "stream/client_wrapper.h"
#include "tasks/task_frame.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct ZVNetDualtalkTask : zvnet::task_base {
    explicit ZVNetDualtalkTask(std::shared_ptr<ZVNetConnection> c);
    ~ZVNetDualtalkTask() override;

    // Copies the record and queues the sender, then the receiver; 0 when either could
    // not be queued.
    int Start(const ZVNetDualtalkParam &p);
    // Queues a copy of the frame (ZVFrameHead and length payload bytes) while the talk
    // is open; dropped otherwise.
    void SendData(const ZVNetDualtalkFrame &f);
    void Stop();

    static void OnStreamStatus(const char *text, void *user);
    static bool OnStreamData(const uint8_t *frame, int size, void *user);

    ZVNetDualtalkParam param{};
    bool to_channel = false, full_duplex = false, analogue = false;
    const zvnet::task_settings settings;
    zvnet::http_api_session http;

    std::mutex queue_lock;
    std::deque<std::vector<uint8_t>> queue; // guarded by queue_lock
    bool open = false;                      // guarded by queue_lock
    bool encrypted = false;                 // set before open, read under queue_lock
    bool whole_frames = false;              // likewise
    platform::Semaphore queue_sem{0, 0x7FFFFFFF};

    // The open request of the mode: its main code and payload.
    uint16_t open_main() const;
    std::vector<uint8_t> open_payload(uint32_t login_handle) const;
    // The analogue mode takes precedence over the talk to a channel.
    bool device_audio_wanted() const { return analogue || !to_channel || full_duplex; }
    bool half_duplex() const { return !analogue && to_channel && !full_duplex; }

private:
    void RunReceiver();
    void RunSender();
    void HttpTalk();
    void ReceivePacks();
    void ReceiveSealedFrames();
    void Notify(int code, const char *name);
    void LogLine(const char *what);
    void EndTalk();

    std::atomic<int> road_{-1};
    zvnet::callback_gate gate_;
    std::unique_ptr<zvnet::MediaMsgBuffer> reply_;
    std::unique_ptr<zvnet::MediaPackRecord> pack_;
    zvnet::FrameAssembler assembler_;
    std::unique_ptr<zv::zv_talk_client_wrapper> stream_;
    std::mutex client_mutex_;
    std::shared_ptr<zv::stream_client> client_; // guarded by client_mutex_
};

namespace zvnet {
enum dualtalk_code : uint32_t {
    dualtalk_closed = 350,
    dualtalk_busy = 0xE1010001u,
};
} // namespace zvnet
