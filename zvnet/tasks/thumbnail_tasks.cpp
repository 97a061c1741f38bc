/*
 * Asks a device for thumbnails over a link opened anew for each round, and turns the answers into
 * picture files and a callback per item. Playback splits the work: ReceiveLoop queues nodes under
 * queue_lock and sets picture_event, while SaveLoop takes them out, writes the files and calls
 * back until it meets the end node. The channel task receives, saves and reports in a single Run.
 * Both count handled items in items_done, so a later round skips that many items, and attempts
 * bounds the rounds. A callback with a null result marks the end.
 */
#include "tasks/thumbnail_tasks.h"

#include "base/zv_frame_head.h"
#include "net/frame_assembler.h"
#include "proto/media_msg.h"
#include "session/connection.h"
#include "tasks/job_link.h"
#include "tasks/task_frame.h"
#include "tasks/tasks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace zvnet {
namespace {

constexpr uint16_t kPlaybackMain = 811;
constexpr uint16_t kChannelMain = 812;
constexpr uint8_t kPackItemHeader = 5;
constexpr uint8_t kPackEnd = 3;
constexpr int kRecvBuffer = 0x100000;
// Counted in UTF-16 units, not bytes: 519 ASCII characters pass, while 260 characters beyond the
// basic plane count as 520 and are refused.
constexpr size_t kPathMaxUnits = 519;
constexpr int kKillRound = 121;
constexpr int kKillChannelRound = 122;

// The last number handed out, shared by the playback tasks of the process so that their file names
// differ.
std::atomic<int> g_picture_number{0};
std::atomic<long long> g_last_channel_ms{0};

bool is_directory(const std::string &p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string &p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// UTF-16 code units of a UTF-8 text: one per character, two beyond the basic plane.
size_t utf16_units(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s) {
        // A byte of the form 10xxxxxx continues a character that was counted at its lead byte.
        if ((c & 0xC0) == 0x80)
            continue;
        // A lead byte from 0xF0 up starts a four-byte sequence, which needs a surrogate pair in
        // UTF-16.
        n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

job_link_options round_options(const job_settings &js) {
    job_link_options o;
    o.send_timeout_ms = js.send_timeout_ms;
    o.recv_timeout_ms = js.thumbnail_recv_timeout_ms;
    o.recv_buffer = kRecvBuffer;
    o.connect_timeout_ms = js.connect_timeout_ms;
    return o;
}

// Opens the round's link and sends the missing items; true when the reply counts.
bool open_round(task_base &t, uint16_t main, const thumbnail_job &job, int32_t done, MediaMsgBuffer &reply,
                const job_settings &js) {
    // Needs done < job.count, which both callers' loops check. With count 5 and done 2, the body
    // is 3 slots long and starts at the third slot of items.
    const size_t missing = size_t(job.count - done);
    const MediaMsgHead head = task_request_head(t.connection(), main, 0, uint32_t(missing * job.slot));
    if (!open_task_link(t, round_options(js)))
        return false;
    const job_reply r = request_on_link(t.socket(), head, job.items.data() + size_t(done) * job.slot, reply);
    // Only the verdict in r is used; the items themselves arrive later as packed messages on the
    // same link.
    reply.Release();
    return r.ok();
}

// Waits for the login or the stop; true when the task may go on.
bool ready_for_round(task_base &t) {
    // The login and the run flag are read again after the wait, since either may have changed by
    // the time it returns.
    return wait_for_login(t, nullptr) && t.connection().logged_in() && t.running.load();
}

std::string file_name(const std::string &folder, long long number, bool png) {
    return folder + "/" + std::to_string(number) + (png ? ".png" : ".jpg");
}

} // namespace

bool CreateDirectoryPath(const char *utf8_path) {
    if (!utf8_path || !*utf8_path)
        return false;
    std::string path(utf8_path);
    if (utf16_units(path) > kPathMaxUnits)
        return false;
    if (is_directory(path))
        return true;
    // "/a/b//" becomes "/a/b", so the final mkdir names the folder itself; the size test keeps a
    // lone "/" intact.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // A leading "/" is the root here, which always exists: the cuts start after it.
    for (size_t cut = path.find('/', 1); cut != std::string::npos; cut = path.find('/', cut + 1)) {
        const std::string prefix = path.substr(0, cut);
        // The second directory test accepts a parent that someone else made between the check and
        // the mkdir. A plain file in the way passes here, but the next mkdir below it fails.
        if (!exists(prefix) && ::mkdir(prefix.c_str(), 0755) != 0 && !is_directory(prefix))
            return false;
    }
    // EEXIST alone is not enough, because a file of that name gives the same error.
    return ::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && is_directory(path));
}

bool read_playback_item_header(const uint8_t *data, size_t size, playback_item_header &out) {
    if (!data || size < 4)
        return false;
    // The smallest of three lengths wins: the bytes received, the length the header states in its
    // first word, and the field. 200 bytes received with 120 stated keep 112.
    const size_t kept = std::min<size_t>({size, size_t(rd32(data)), playback_item_header_max});
    // Nine bytes reach just past the type byte at offset 8, the last one read below.
    if (kept < 9)
        return false;
    out.field.assign(playback_item_header_max, 0);
    std::memcpy(out.field.data(), data, kept);
    out.picture_size = rd32(data + 4);
    out.picture_type = data[8];
    return true;
}

bool read_channel_item_header(const uint8_t *data, size_t size, channel_item_header &out) {
    if (!data || size < 4)
        return false;
    const size_t kept = std::min<size_t>({size, size_t(rd32(data)), channel_item_header_max});
    // Eighteen bytes reach just past the format byte at offset 17.
    if (kept < 18)
        return false;
    out.field.assign(channel_item_header_max, 0);
    std::memcpy(out.field.data(), data, kept);
    out.has_picture = rd32(data + 12) != 0;
    // Any other value is treated as JPEG, so it decides both the extension and the saved status.
    out.png = data[17] == 2;
    return true;
}

bool write_frame_picture(const std::string &path, const uint8_t *frame, size_t frame_len) {
    if (!frame || frame_len < kFrameHeadLen)
        return false;
    // The head states the picture length at offset 12; the cap keeps the read inside the frame
    // when fewer bytes arrived than stated.
    const size_t n = std::min<size_t>(rd32(frame + 12), frame_len - kFrameHeadLen);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // A length of zero leaves an empty file and still counts as written.
    const bool whole = n == 0 || std::fwrite(frame + kFrameHeadLen, 1, n, f) == n;
    // fclose runs first so the file is closed after a short write too, and its result matters
    // because buffered bytes may fail to reach the disk only then.
    return std::fclose(f) == 0 && whole;
}

int next_playback_picture_number() {
    return g_picture_number.fetch_add(1) + 1;
}

// The number comes from the monotonic clock, so it orders names but is not a date.
long long next_channel_picture_ms() {
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    long long last = g_last_channel_ms.load();
    long long next;
    // A failed exchange reloads last, and next is worked out again from it. With last and now both
    // 5000 the name is 5001, and another call in that millisecond gets 5002, so concurrent tasks
    // get different numbers.
    do {
        next = now > last ? now : last + 1;
    } while (!g_last_channel_ms.compare_exchange_weak(last, next));
    return next;
}

} // namespace zvnet

using namespace zvnet;

// ---- playback thumbnails ----

void ZVNetPlaybackThumbnailTask::ReceiveLoop() {
    const job_settings js = get_job_settings();
    auto reply = std::make_unique<MediaMsgBuffer>();
    auto pack = std::make_unique<MediaPackRecord>();
    FrameAssembler assembler;
    auto push = [this](node n) {
        {
            std::lock_guard<std::mutex> l(queue_lock);
            queue.push_back(std::move(n));
        }
        // Set after the lock is released, so the woken saver does not run straight into a held
        // lock.
        picture_event.set();
    };
    // Header of the latest item announced with a picture; the next complete frame is paired with
    // it.
    std::vector<uint8_t> current(playback_item_header_max, 0);
    while (attempts > 0 && items_done < job.count) {
        kill_socket(kKillRound);
        if (!ready_for_round(*this))
            break;
        // Spent before the link is opened, so a failed opening uses up a round as well; waiting
        // for the login does not.
        --attempts;
        if (!open_round(*this, kPlaybackMain, job, items_done, *reply, js)) {
            kill_socket(kKillRound);
            // Waits only when another round can follow, and on stop_event so that setting it ends
            // the pause early.
            if (attempts > 0 && running.load())
                stop_event.wait(js.round_retry_wait_ms);
            continue;
        }
        while (running.load() && connection().logged_in() && items_done < job.count) {
            if (!socket().RecvPackedMsg(*pack))
                break;
            const MediaPackHead h = pack->head();
            // Ends this round only: if items are still missing and attempts remain, the outer loop
            // asks again.
            if (h.pack_type == kPackEnd)
                break;
            if (h.pack_type == kPackItemHeader) {
                playback_item_header ih;
                if (!read_playback_item_header(pack->data(), h.pack_size, ih))
                    continue;
                // An item with a picture is counted when its frame is complete, not here, so a
                // link lost in between leaves it to be requested again.
                if (ih.picture_size != 0) {
                    current = std::move(ih.field);
                    continue;
                }
                // The empty frame is what tells SaveLoop that the item has no picture.
                node n;
                n.header = std::move(ih.field);
                push(std::move(n));
                ++items_done;
                continue;
            }
            if (assembler.AddPacket(*pack) != 1 || assembler.frame_length() < kFrameHeadLen)
                continue;
            node n;
            n.header = current;
            // The node gets its own copy, because the assembler goes on to the next packets while
            // the saver may still hold this frame.
            n.frame.assign(assembler.frame(), assembler.frame() + assembler.frame_length());
            push(std::move(n));
            ++items_done;
        }
        kill_socket(kKillRound);
    }
    assembler.Release();
    // Reached on every way out of the rounds, since SaveLoop ends normally only through this node.
    node end;
    end.end = true;
    push(std::move(end));
    stop_event.set();
}

void ZVNetPlaybackThumbnailTask::SaveLoop() {
    auto callback = reinterpret_cast<ZVNetThumbnailCallback>(job.picture_cb);
    bool ended = false;
    while (!ended) {
        picture_event.wait();
        // Reset before the queue is emptied: a node queued after this sets it again.
        picture_event.reset();
        for (;;) {
            node n;
            {
                std::lock_guard<std::mutex> l(queue_lock);
                // The run flag is checked before each node, so a stop leaves the rest of the queue
                // unreported, the end node included.
                if (!running.load() || queue.empty())
                    break;
                n = std::move(queue.front());
                queue.pop_front();
            }
            if (n.end) {
                if (callback)
                    gate.pass([&] { callback(nullptr, job.user_data); });
                ended = true;
                break;
            }
            ThumbnailResult r{};
            // The result points into n and path, so its pointers hold only during the callback.
            r.item_header = n.header.data();
            std::string path;
            if (n.frame.empty()) {
                r.status = thumbnail_no_picture;
            } else {
                r.frame = n.frame.data();
                const uint8_t type = n.header.size() > 8 ? n.header[8] : 0;
                // Type 0 passes the frame to the caller without writing a file.
                if (type == 0) {
                    r.status = thumbnail_type_zero;
                } else if (type == 1 || type == 2) {
                    // The number is taken before the write, so a file that fails still uses one
                    // up.
                    path = file_name(job.folder, next_playback_picture_number(), type == 2);
                    if (write_frame_picture(path, n.frame.data(), n.frame.size())) {
                        r.status = type == 2 ? thumbnail_png_saved : thumbnail_jpeg_saved;
                        r.path = path.c_str();
                    } else {
                        r.status = thumbnail_not_created;
                    }
                } else {
                    r.status = thumbnail_unknown_type;
                }
            }
            if (callback)
                gate.pass([&] { callback(&r, job.user_data); });
        }
        // A stopped loop leaves here; otherwise it would go back to waiting for an event with
        // ended still false.
        if (!running.load())
            break;
    }
}

// ---- channel thumbnails ----

void ZVNetChannelThumbnailTask::Run() {
    const job_settings js = get_job_settings();
    auto callback = reinterpret_cast<ZVNetChannelThumbnailCallback>(job.picture_cb);
    auto report = [&](const std::vector<uint8_t> &header, int status, const char *path) {
        if (!callback)
            return;
        ChannelThumbnailResult r{};
        r.item_header = header.data();
        r.status = status;
        r.path = path;
        gate.pass([&] { callback(&r, job.user_data); });
    };
    auto reply = std::make_unique<MediaMsgBuffer>();
    auto pack = std::make_unique<MediaPackRecord>();
    FrameAssembler assembler;
    channel_item_header current;
    current.field.assign(channel_item_header_max, 0);
    bool finished = false;
    while (!finished && attempts > 0 && items_done < job.count) {
        kill_socket(kKillChannelRound);
        if (!ready_for_round(*this))
            break;
        --attempts;
        if (!open_round(*this, kChannelMain, job, items_done, *reply, js)) {
            kill_socket(kKillChannelRound);
            if (attempts > 0 && running.load())
                stop_event.wait(js.round_retry_wait_ms);
            continue;
        }
        while (running.load() && connection().logged_in() && items_done < job.count) {
            if (!socket().RecvPackedMsg(*pack))
                break;
            const MediaPackHead h = pack->head();
            if (h.pack_type == kPackEnd) {
                // Unlike playback, the end pack finishes the whole task, even with items missing
                // and attempts left.
                finished = true;
                break;
            }
            if (h.pack_type == kPackItemHeader) {
                channel_item_header ih;
                if (!read_channel_item_header(pack->data(), h.pack_size, ih))
                    continue;
                if (ih.has_picture) {
                    current = std::move(ih);
                    continue;
                }
                report(ih.field, thumbnail_no_picture, nullptr);
                ++items_done;
                continue;
            }
            if (assembler.AddPacket(*pack) != 1 || assembler.frame_length() < kFrameHeadLen)
                continue;
            const std::string path = file_name(job.folder, next_channel_picture_ms(), current.png);
            if (write_frame_picture(path, assembler.frame(), assembler.frame_length()))
                report(current.field, current.png ? thumbnail_png_saved : thumbnail_jpeg_saved, path.c_str());
            else
                report(current.field, thumbnail_not_created, nullptr);
            // A picture that could not be written counts too: it has been reported and is not
            // requested again.
            ++items_done;
        }
        kill_socket(kKillChannelRound);
    }
    assembler.Release();
    // Offered to the gate on every way out of the rounds, after a stop as well.
    if (callback)
        gate.pass([&] { callback(nullptr, job.user_data); });
    stop_event.set();
}
