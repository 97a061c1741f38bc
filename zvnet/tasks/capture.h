#pragma once
// Snapshots: the synchronous capture of ZVNetCapture over the media port (main 306,
// the picture raw after the reply) or the device HTTP API's screenshot request, and
// the asynchronous media-port capture task (ZVNetAsyncCaptureTask::Run).
#include "ZVNet.h"
#include "http/http_client.h"
#include "net/media_socket.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvnet {

// Standard Base64 alphabet; the decoding stops at the first "=" or at any other
// character outside the alphabet; a trailing group of k characters gives k - 1 bytes.
std::vector<uint8_t> decode_picture_base64(const char *text, size_t len);

// "CH<n>" for analog channels (or a device without any), "IP_CH<n>" beyond them.
std::string screenshot_channel_text(int32_t analog_channels, uint32_t channel);

// The text of "data"."img_data" of a screenshot answer; empty when there is none.
std::string screenshot_picture_text(const std::string &answer);

// The 20-byte body of the snapshot request.
std::array<uint8_t, 20> capture_request_body(const ZVNetCaptureParam &p, uint32_t login_handle);

class CaptureContext {
public:
    CaptureContext(ZVNetConnection &conn, ZVSyncSocketWrapper &link);
    ~CaptureContext();
    CaptureContext(const CaptureContext &) = delete;
    CaptureContext &operator=(const CaptureContext &) = delete;

    // True when the device answered the POST with status 200 and a body, kept in reply.
    bool RequestScreenshot(const std::string &request, std::string &reply);
    // 1 when the whole buffer went into the picture file (created or truncated).
    int WritePicture(const uint8_t *bytes, size_t size);

    ZVNetConnection &connection;
    ZVNetCaptureParam request{};
    std::array<uint8_t, 20> reply_head{}; // the start of the device's reply payload
    ZVSyncSocketWrapper &link;
    std::shared_ptr<zv::http_post_client> http;
};

// 1 when the picture file was written, else 0.
int ZVNetCaptureOverMedia(CaptureContext &ctx, const ZVNetCaptureParam &request);

} // namespace zvnet
