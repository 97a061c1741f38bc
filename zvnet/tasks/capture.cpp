/*
 * Fetches a snapshot from the device and writes it to the file named in the request. The
 * synchronous capture copies the request into a context and then follows the session's road: a
 * media-port exchange with the raw picture behind the reply, or an HTTP POST whose JSON answer
 * holds it as Base64. The asynchronous task makes one media-port exchange on its own socket and
 * reports no result. Both media paths share the request body, the link options and the bounded
 * receiving of the picture.
 */
#include "tasks/capture.h"

#include "base/io_context_pool.h"
#include "platform/last_error.h"
#include "proto/media_msg.h"
#include "session/connection.h"
#include "tasks/job_link.h"
#include "tasks/task_frame.h"
#include "tasks/tasks.h"

#include <json/json.h>

#include <cstdio>
#include <cstring>

namespace zvnet {
namespace {

constexpr uint16_t kCaptureMain = 306;
constexpr int kRecvBuffer = 0x100000;
constexpr const char *kHttpTag = "DevCapture";
constexpr const char *kScreenshotPath = "/API/screenshots/Get";
constexpr int kKillCaptureDone = 130;
constexpr int kKillAsyncCapture = 131;

// Gives 0 to 63, or -1 for anything outside the alphabet. The padding sign is outside it too, and
// so ends the decoding.
int8_t base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return int8_t(c - 'A');
    if (c >= 'a' && c <= 'z')
        return int8_t(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return int8_t(c - '0' + 52);
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Captures have a receive time-out of their own; the other times are those of ordinary jobs.
job_link_options capture_options(const job_settings &js) {
    job_link_options o;
    o.send_timeout_ms = js.send_timeout_ms;
    o.recv_timeout_ms = js.capture_recv_timeout_ms;
    o.recv_buffer = kRecvBuffer;
    o.connect_timeout_ms = js.connect_timeout_ms;
    return o;
}

// The announced picture of a reply: its size, 0 when the payload does not hold one.
uint32_t announced_size(const MediaMsgBuffer &reply, uint32_t payload_size) {
    // Reads the payload, so it has to be called before the reply is released.
    return payload_size >= 4 ? rd32(reply.payload()) : 0;
}

// The picture bytes that follow the reply raw; empty when they do not all come.
std::vector<uint8_t> receive_picture(ZVSyncSocketWrapper &s, uint32_t size) {
    std::vector<uint8_t> picture;
    // The size comes from the device and is checked before memory is taken for it.
    if (size == 0 || size > kMediaMsgMaxSize)
        return picture;
    picture.resize(size);
    // A picture cut short is dropped whole, so callers need to test only for empty.
    if (!s.Recv(picture.data(), size))
        picture.clear();
    return picture;
}

// Every failure gives 0. The link belongs to the context and is killed at the end, so the next
// capture opens a new one.
int capture_over_media(CaptureContext &ctx) {
    ZVNetConnection &conn = ctx.connection;
    const std::array<uint8_t, 20> body = capture_request_body(ctx.request, conn.login_info().reply_word160);
    const MediaMsgHead head = task_request_head(conn, kCaptureMain, 0, uint32_t(body.size()));
    if (!open_exchange_link(conn, ctx.link, capture_options(get_job_settings())))
        return 0;
    auto reply = std::make_unique<MediaMsgBuffer>();
    // Kept as the device family expects: refusals of a snapshot leave the last error alone.
    const uint32_t error_before = platform::getLastError();
    const job_reply r = request_on_link(ctx.link, head, body.data(), *reply);
    platform::setLastError(error_before);
    int result = 0;
    // The first bytes are kept for a refusal as well, as long as there is a payload. A shorter
    // reply overwrites only the front of reply_head.
    if (r.accepted || r.size) {
        const size_t n = std::min<size_t>(r.size, ctx.reply_head.size());
        std::memcpy(ctx.reply_head.data(), reply->payload(), n);
    }
    if (r.ok()) {
        // The picture follows on the same link right behind the reply, so nothing else may be read
        // from the link in between.
        const std::vector<uint8_t> picture = receive_picture(ctx.link, announced_size(*reply, r.size));
        if (!picture.empty())
            result = ctx.WritePicture(picture.data(), picture.size());
    }
    reply->Release();
    ctx.link.KillSocket(kKillCaptureDone);
    return result;
}

// Goes from channel name to POST to JSON to Base64 to file; a step without a result ends the
// capture with 0 before the file is touched.
int capture_over_http(CaptureContext &ctx) {
    ZVNetHttpDevInfo info{};
    if (!ctx.connection.GetHttpDevInfo(&info))
        return 0;
    Json::Value doc(Json::objectValue);
    doc["version"] = "1.0";
    doc["data"]["channel"] = screenshot_channel_text(info.analog_channel_num, uint32_t(ctx.request.channel));
    const std::string body = Json::writeString(Json::StreamWriterBuilder(), doc);
    std::string answer;
    if (!ctx.RequestScreenshot(body, answer))
        return 0;
    const std::string text = screenshot_picture_text(answer);
    if (text.empty())
        return 0;
    const std::vector<uint8_t> picture = decode_picture_base64(text.data(), text.size());
    return ctx.WritePicture(picture.data(), picture.size());
}

} // namespace

// Gathers six bits per character and puts out three bytes for every four. "TWFu" has the values
// 19, 22, 5 and 46, which make 0x4D616E, the bytes of "Man". Stopping at a foreign character keeps
// what was decoded before it.
std::vector<uint8_t> decode_picture_base64(const char *text, size_t len) {
    std::vector<uint8_t> out;
    if (!text)
        return out;
    // Room for all full groups and a partial one, so the vector does not grow while decoding.
    out.reserve(len / 4 * 3 + 3);
    uint32_t group = 0;
    int k = 0;
    for (size_t i = 0; i < len; ++i) {
        const int8_t v = base64_value(text[i]);
        if (v < 0)
            break;
        group = group << 6 | uint32_t(v);
        if (++k == 4) {
            out.push_back(uint8_t(group >> 16));
            out.push_back(uint8_t(group >> 8));
            out.push_back(uint8_t(group));
            group = 0;
            k = 0;
        }
    }
    // k characters of a last group carry k - 1 bytes.
    if (k >= 2) {
        // Moves the partial group to where a full one would stand. "TQ" gives 0x4D0, shifted by 12
        // bits to 0x4D0000, and the top byte 0x4D is the result. A single left-over character has
        // only six bits and gives no byte.
        group <<= 6 * (4 - k);
        out.push_back(uint8_t(group >> 16));
        if (k == 3)
            out.push_back(uint8_t(group >> 8));
    }
    return out;
}

// Channels count from 0 and names from 1. With 4 analog channels, 3 becomes "CH4" and 4 becomes
// "IP_CH1". The sum is made in 64 bits, so the highest channel number does not wrap to 0.
std::string screenshot_channel_text(int32_t analog_channels, uint32_t channel) {
    if (analog_channels < 1 || channel < uint32_t(analog_channels))
        return "CH" + std::to_string(uint64_t(channel) + 1);
    return "IP_CH" + std::to_string(uint64_t(channel) - uint32_t(analog_channels) + 1);
}

// Each level is tested for its type before it is searched, because looking up a key in something
// other than an object is an error in jsoncpp.
std::string screenshot_picture_text(const std::string &answer) {
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    Json::Value v;
    std::string errors;
    if (!reader->parse(answer.data(), answer.data() + answer.size(), &v, &errors) || !v.isObject())
        return {};
    const Json::Value *data = v.find("data", "data" + 4);
    if (!data || !data->isObject())
        return {};
    const Json::Value *img = data->find("img_data", "img_data" + 8);
    if (!img || !img->isString())
        return {};
    return img->asString();
}

// Offset 0 holds the body's own length, 4 the session word of the login, 8 the channel, 12 the
// format, and 16 and 18 the two 16-bit values. Both capture paths send this same layout.
std::array<uint8_t, 20> capture_request_body(const ZVNetCaptureParam &p, uint32_t login_handle) {
    std::array<uint8_t, 20> b{};
    wr32(b.data(), uint32_t(b.size()));
    wr32(b.data() + 4, login_handle);
    wr32(b.data() + 8, uint32_t(p.channel));
    wr32(b.data() + 12, uint32_t(p.format));
    wr16(b.data() + 16, p.value1);
    wr16(b.data() + 18, p.value2);
    return b;
}

// Connection and link are held by reference and must outlive the context. The HTTP client is made
// once and used again for later captures.
CaptureContext::CaptureContext(ZVNetConnection &conn, ZVSyncSocketWrapper &l)
    : connection(conn), link(l), http(std::make_shared<zv::http_post_client>(kHttpTag)) {}

CaptureContext::~CaptureContext() = default;

bool CaptureContext::RequestScreenshot(const std::string &body, std::string &reply) {
    io_context_pool &pool = io_context_pool::instance();
    // The exchange runs on the I/O thread: without it, or on it, it could never end.
    if (!pool.running() || pool.on_io_thread(0))
        return false;
    // Address, cookie and token come from the login; if one is missing, no request is made.
    const conn_desc d = connection.login_info();
    if (d.ip.empty() || d.cookie.empty() || d.csrf_token.empty())
        return false;
    zv::http_request_settings s;
    s.host = d.ip;
    s.port = int32_t(d.port);
    s.log_address = d.log_dev;
    s.p2p_debug = d.tunnel_type_24 ? 1 : 0;
    http->set_request_in_loop(s);
    http->cookie = d.cookie;
    http->csrf_token = d.csrf_token;
    zv::http_post_param req;
    req.target = kScreenshotPath;
    req.body = body;
    req.https = d.protocol == "https" ? 1 : 0;
    bool kept = false;
    // The handler writes to kept and reply by reference, and both are used right after post
    // returns, so the exchange has to be over by then.
    http->post(
        req,
        [&](boost::system::error_code result, boost::system::error_code, const zv::http_response &res) {
            // Without a usable answer reply is left as it was, and kept stays false.
            if (result || res.result_int() != 200 || res.body().empty())
                return;
            reply = res.body();
            kept = true;
        },
        false);
    http->stop(kHttpTag);
    return kept;
}

// Needs a terminated file name, which ZVNetCaptureOverMedia sees to. A null pointer is accepted
// only together with size 0, which makes an empty file.
int CaptureContext::WritePicture(const uint8_t *bytes, size_t size) {
    if (!request.file_name[0] || (size && !bytes))
        return 0;
    FILE *f = std::fopen(request.file_name, "wb+");
    if (!f)
        return 0;
    const bool whole = size == 0 || std::fwrite(bytes, 1, size, f) == size;
    // The file is closed even after a short write. The result of closing counts too, since
    // buffered bytes may reach the disk only then and a full disk shows up there.
    return std::fclose(f) == 0 && whole ? 1 : 0;
}

// The entry of the synchronous capture. It works on a copy of the request, so the caller's record
// is not changed.
int ZVNetCaptureOverMedia(CaptureContext &ctx, const ZVNetCaptureParam &request) {
    if (!ctx.connection.logged_in())
        return 0;
    ctx.request = request;
    // A name that fills the whole array has no end mark; the last byte is given up for one.
    ctx.request.file_name[sizeof ctx.request.file_name - 1] = 0;
    if (session_road(ctx.connection) == task_road::media_port)
        return capture_over_media(ctx);
    return capture_over_http(ctx);
}

} // namespace zvnet

using namespace zvnet;

// A single try: any failure ends the task without a callback. A stop is looked for after the login
// wait, the longest part before the link is opened.
void ZVNetAsyncCaptureTask::Run() {
    kill_socket(kKillAsyncCapture);
    if (!wait_for_login(*this, nullptr) || !connection().logged_in() || !running.load())
        return;
    ZVNetConnection &conn = connection();
    const std::array<uint8_t, 20> body = capture_request_body(param, conn.login_info().reply_word160);
    const MediaMsgHead head = task_request_head(conn, kCaptureMain, 0, uint32_t(body.size()));
    if (!open_task_link(*this, capture_options(get_job_settings())))
        return;
    auto reply = std::make_unique<MediaMsgBuffer>();
    const job_reply r = request_on_link(socket(), head, body.data(), *reply);
    // The size is read out before the release below, since it lies in the reply's payload.
    const uint32_t size = r.accepted ? announced_size(*reply, r.size) : 0;
    reply->Release();
    const std::vector<uint8_t> picture = receive_picture(socket(), size);
    // The device link is given up before the disk is touched, so a slow disk does not hold it.
    kill_socket(kKillAsyncCapture);
    // Leaving here means that an older file of the same name stays as it was.
    if (picture.empty())
        return;
    param.file_name[sizeof param.file_name - 1] = 0;
    // A file that cannot be opened is no error of the task: it reports nothing.
    if (FILE *f = std::fopen(param.file_name, "wb")) {
        std::fwrite(picture.data(), 1, picture.size(), f);
        std::fclose(f);
    }
}
