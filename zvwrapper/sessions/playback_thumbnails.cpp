/*
 * Fetches still pictures of a device's record files, chosen by a day search or by index, and sends
 * delete requests for files a day search has listed. In the day path ZVNet's answer arrives in
 * on_day_records, which numbers the files, reports the list and starts the picture task; in the
 * index path the records come from a shared table and the task starts at once. Each picture then
 * reaches on_picture, which finds the file's number by its begin time. lock_ guards the hand-over
 * of the picture task to stop(), and index_lock_ guards the two maps.
 */
#include "sessions/playback_thumbnails.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "device/device_connection.h"
#include "device/record_bytes.h"
#include "sessions/search_record.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace zvwrapper {

namespace {

constexpr uint16_t kDeleteCommand = 426;
constexpr int32_t kDeleteTimeoutMs = 10000;
// Where the record file sits in a delete item, in the request and the reply alike. The item's size
// is at 0 and, in a reply, its status at 4.
constexpr size_t kDeleteItemAt = 72;
constexpr size_t kPictureItemAt = 64; // the file inside the device's reply item

// This value is the key of time_index_: files are recognised by their begin time to the second,
// not by a name.
int64_t begin_seconds(const uint8_t *item) {
    return datetime_to_seconds(rd<uint16_t>(item, 4), item[6], item[7], item[8], item[9], item[10]);
}

// The index comes as a JSON value so that each caller decides whether it is written as signed or
// unsigned.
Json::Value file_entry(const uint8_t *item, Json::Value index) {
    Json::Value v;
    v["index"] = index;
    v["time"] = item_time_text(item);
    v["size"] = Json::UInt(rd<uint32_t>(item, 24));
    v["type"] = Json::UInt(rd<uint32_t>(item, 20));
    return v;
}

} // namespace

// The network handle is copied once, here. The record table is kept by pointer, so it must outlive
// the session's use of it.
remote_playback_thumbnails::remote_playback_thumbnails(wrapper_device *device, device_connection &connection,
                                                       record_info_table &records)
    : base_instance(device, kind_remote_playback_thumbnails, "remote_playback_thumbnails",
                    connection.name().c_str()),
      net_(connection.net_handle()), records_(&records) {}

remote_playback_thumbnails::~remote_playback_thumbnails() {
    stop();
}

// The callback is stored before either path calls ZVNet, because the answers are dropped while
// callback_ is null.
int remote_playback_thumbnails::start(const char *json, zv_search_callback callback, void *user,
                                      bool by_index) {
    stop();
    Json::Value root;
    if (!parse_json_text(json, root)) {
        wrapper_log("[%s] call <remote_playback_thumbnails start> error:zv_parse_json_error\n",
                    device_name().c_str());
        return ZV_PARSE_JSON_ERROR;
    }
    callback_ = callback;
    user_ = user;
    return by_index ? start_by_index(root) : start_by_day(root);
}

void remote_playback_thumbnails::read_picture_options(const Json::Value &root) {
    directory_ = root["file directory"].asString();
    // Only the exact text "png" gives 6; a missing or different text gives 5, the same value
    // stop() goes back to.
    picture_type_ = root["picture type"].asString() == "png" ? 6 : 5;
    reverse_ = root["reverse callback"].asBool();
}

// Starts the search only. The picture task follows in on_day_records, so ZV_OK here does not yet
// mean that pictures are coming.
int remote_playback_thumbnails::start_by_day(const Json::Value &root) {
    read_picture_options(root);
    day_search_request r{};
    r.channel = root["channel"].asUInt();
    r.record_type = root["record type"].asUInt();
    r.stream_type = search_stream_type(root["stream type"].asString());
    r.count = root["count"].asUInt();
    r.kind = 4;
    channel_ = int32_t(r.channel);
    const bool times = read_record_time(root["begin time"].asString(), r.begin) &&
                       read_record_time(root["end time"].asString(), r.end);
    if (times) {
        ZVNetQueryRecordFileByDayParam p;
        fill_day_search(p, r, reinterpret_cast<void *>(&remote_playback_thumbnails::on_day_records), this);
        running_ = true; // before ZVNet: its answer may come at once
        search_request_ = calls().ZVNetAsyncQueryRecordFileByDay(net_, &p);
    }
    // An unreadable begin or end time skips the search and leaves the 0 that stop() set, so that
    // case ends as a failure as well.
    running_ = search_request_ != 0;
    wrapper_log("[%s ch:%d] call <remote_playback_thumbnails start> result:%s\n", device_name().c_str(),
                int(channel_), running() ? "success" : "fail");
    return running() ? ZV_OK : ZV_FAIL;
}

// The numbers are looked up in the shared record table, not in item_index_, and no search is sent
// to the device.
int remote_playback_thumbnails::start_by_index(const Json::Value &root) {
    const Json::Value &index = root["index"];
    if (!index.isArray() || index.empty())
        return ZV_BAD_ARGUMENT;
    std::vector<uint32_t> ids;
    for (const Json::Value &id : index)
        ids.push_back(id.asUInt());
    channel_ = int32_t(root["channel"].asUInt());
    read_picture_options(root);
    std::vector<found_record_ex> found;
    if (!records_->find_items_ex(channel_, ids, found) || found.empty())
        return ZV_NO_THUMBNAIL;
    std::vector<uint8_t> items(found.size() * kRecordItemExSize);
    {
        std::lock_guard<std::mutex> l(index_lock_);
        for (size_t i = 0; i < found.size(); ++i) {
            std::memcpy(items.data() + i * kRecordItemExSize, found[i].item, kRecordItemExSize);
            // ids[i] is taken as the number of found[i], so this depends on the table answering in
            // the order of the ids.
            time_index_.emplace(begin_seconds(found[i].item), int32_t(ids[i]));
        }
    }
    // Set, like the time index above, before the task starts: the first picture may come during
    // the call and needs both.
    running_ = true;
    ZVNetPlaybackThumbnailTask *task = start_pictures(items.data(), int(found.size()));
    {
        std::lock_guard<std::mutex> l(lock_);
        thumbnails_ = task;
    }
    running_ = task != nullptr;
    wrapper_log("[%s ch:%d] call <remote_playback_thumbnails start_index> result:%s\n", device_name().c_str(),
                int(channel_), running() ? "success" : "fail");
    return running() ? ZV_OK : ZV_FAIL;
}

// on_day_records calls this with lock_ held and start_by_index without it, so it must not take
// lock_ itself.
ZVNetPlaybackThumbnailTask *remote_playback_thumbnails::start_pictures(const uint8_t *items, int count) {
    ZVNetPlaybackThumbnailsParam p;
    std::memset(&p, 0, sizeof p);
    p.items = items; // ZVNet copies the list
    p.count = count;
    p.picture_cb = reinterpret_cast<void *>(&remote_playback_thumbnails::on_picture);
    p.user_data = this;
    p.folder = directory_.c_str();
    p.format = picture_type_;
    return calls().ZVNetStartGetPlaybackThumbnails(net_, &p);
}

// Ends the search first and the pictures second, because a search answer can still create a
// picture task. The caller's callback is forgotten last.
int remote_playback_thumbnails::stop() {
    ZVNetPlaybackThumbnailTask *task;
    {
        std::lock_guard<std::mutex> l(lock_);
        if (!running() && !search_request_ && !thumbnails_)
            return ZV_OK;
        // Changed under lock_, where on_day_records tests it again: from here on no day answer can
        // start a new picture task.
        running_ = false;
    }
    auto &lib = calls();
    // Called without lock_, since an answer in progress may need that lock to finish; holding it
    // could deadlock if ZVNet waits for the answer.
    if (net_ && search_request_)
        lib.ZVNetAsyncQueryRecordFileStop(net_, search_request_);
    search_request_ = 0;
    {
        // A day answer that was starting the picture task has left it here by now.
        std::lock_guard<std::mutex> l(lock_);
        task = std::exchange(thumbnails_, nullptr);
    }
    // The task was taken out of the session under the lock and is stopped outside it, through the
    // local pointer.
    if (task)
        lib.ZVNetStopGetPlaybackThumbnails(&task);
    if (net_ && delete_request_)
        lib.ZVNetRemoteTestStopEx(net_, nullptr, int(delete_request_));
    delete_request_ = 0;
    picture_type_ = 5;
    // Must come after the ZVNet requests have been ended, because send() calls callback_ without
    // testing it.
    callback_ = nullptr;
    user_ = nullptr;
    reverse_ = false;
    {
        // Only the time index is emptied. item_index_ stays, so numbers from an earlier day search
        // are still found by a delete in a later run.
        std::lock_guard<std::mutex> l(index_lock_);
        time_index_.clear();
    }
    wrapper_log("[%s ch:%d] call <remote_playback_thumbnails stop> result:success\n", device_name().c_str(),
                int(channel_));
    return ZV_OK;
}

// Callers must have checked callback_ themselves. The text is valid only during the call.
void remote_playback_thumbnails::send(const Json::Value &value) {
    const std::string text = write_json(value);
    callback_(text.c_str(), user_);
}

// Answers 0 when no file with that begin time is known. It takes index_lock_, so it must not be
// called while that lock is held.
int32_t remote_playback_thumbnails::index_of(const uint8_t *item) {
    std::lock_guard<std::mutex> l(index_lock_);
    auto it = time_index_.find(begin_seconds(item));
    return it == time_index_.end() ? 0 : it->second;
}

// The numbered list is sent before the pictures are requested, so the caller knows a file's index
// before its picture arrives.
void remote_playback_thumbnails::on_day_records(const void *items, unsigned count, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<remote_playback_thumbnails>();
    if (!s || !s->running() || !s->callback_)
        return;
    Json::Value answer;
    answer["callback type"] = "day search";
    const uint8_t *p = static_cast<const uint8_t *>(items);
    // The first word of the first item gives the distance between items; with 40, the third item
    // starts at byte 80.
    const uint32_t stride = p && count ? rd<uint32_t>(p, 0) : 0;
    // A first size word below 4 gives nothing to walk; a short item is zero-filled.
    std::vector<std::array<uint8_t, kRecordItemExSize>> list(stride >= 4 ? count : 0);
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].fill(0);
        // Copies no more than a local record holds, while the walk still advances by the full
        // stride, so longer items are cut and not misread.
        std::memcpy(list[i].data(), p + i * stride, std::min<size_t>(stride, kRecordItemExSize));
    }
    // A day without files is still reported, as an answer without "detail info", and no picture
    // task is started.
    if (list.empty()) {
        s->send(answer);
        return;
    }
    // Reversed before numbering, so the indexes, the reported list and the picture request all
    // follow the same order.
    if (s->reverse_)
        std::reverse(list.begin(), list.end());
    Json::Value &detail = answer["detail info"];
    {
        // The lock is released before send(), so the caller's callback may ask for a delete, which
        // takes the same lock.
        std::lock_guard<std::mutex> l(s->index_lock_);
        for (const auto &item : list) {
            const int32_t index = next_sequence_id();
            s->time_index_.emplace(begin_seconds(item.data()), index);
            s->item_index_[index] = item;
            detail.append(file_entry(item.data(), Json::Int(index)));
        }
    }
    s->send(answer);
    // The picture request takes one block of fixed-size records laid end to end.
    std::vector<uint8_t> flat(list.size() * kRecordItemExSize);
    for (size_t i = 0; i < list.size(); ++i)
        std::memcpy(flat.data() + i * kRecordItemExSize, list[i].data(), kRecordItemExSize);
    // Under the session lock, so a stop finds the task once it has been made.
    std::lock_guard<std::mutex> l(s->lock_);
    // The running state is tested again because the caller's code has run in send() and may have
    // stopped the session. The second test keeps it to one picture task if a further answer
    // arrives.
    if (s->running() && !s->thumbnails_)
        s->thumbnails_ = s->start_pictures(flat.data(), int(list.size()));
}

void remote_playback_thumbnails::on_picture(const ThumbnailResult *result, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<remote_playback_thumbnails>();
    if (!s || !s->running() || !s->callback_)
        return;
    // A null result is passed on as a null text, so the caller's callback has to accept one.
    if (!result) {
        s->callback_(nullptr, s->user_);
        return;
    }
    uint8_t item[kRecordItemExSize] = {};
    if (result->item_header)
        std::memcpy(item, static_cast<const uint8_t *>(result->item_header) + kPictureItemAt, sizeof item);
    Json::Value answer;
    answer["callback type"] = "thumbnail search";
    answer["file name"] = result->path ? result->path : "";
    // append() makes this an array of one entry, the same shape as in the day search answer.
    answer["detail info"].append(file_entry(item, Json::UInt(uint32_t(s->index_of(item)))));
    s->send(answer);
}

// Turns indexes into the records kept in item_index_ and sends them as one request; the outcome
// per file comes later in on_delete_result. Only on_day_records fills that map.
int remote_playback_thumbnails::delete_playback_thumbnails(const char *json) {
    Json::Value root;
    if (!parse_json_text(json, root)) {
        wrapper_log("[%s] call <delete_playback_thumbnails> error:zv_parse_json_error\n",
                    device_name().c_str());
        return ZV_PARSE_JSON_ERROR;
    }
    const Json::Value &index = root["index"];
    if (!index.isArray() || index.empty())
        return ZV_BAD_ARGUMENT;
    std::vector<int32_t> wanted;
    for (const Json::Value &v : index)
        wanted.push_back(v.asInt());
    std::vector<uint8_t> items;
    {
        std::lock_guard<std::mutex> l(index_lock_);
        for (int32_t i : wanted) {
            auto it = item_index_.find(i);
            // Unknown numbers are skipped without an error: for [5, 9] with only 5 known, one item
            // is sent. Only when none is known is the answer ZV_NO_THUMBNAIL.
            if (it == item_index_.end())
                continue;
            const size_t at = items.size();
            // Growing with zeros clears the bytes between the size word and the file at 72.
            items.resize(at + kThumbnailDeleteItemSize, 0);
            const uint32_t size = kThumbnailDeleteItemSize;
            std::memcpy(items.data() + at, &size, 4);
            std::memcpy(items.data() + at + kDeleteItemAt, it->second.data(), kRecordItemExSize);
        }
    }
    if (items.empty())
        return ZV_NO_THUMBNAIL;
    auto &lib = calls();
    // One delete request is kept at a time; a new one stops the one before, whose result may then
    // never be reported.
    if (delete_request_)
        lib.ZVNetRemoteTestStopEx(net_, nullptr, int(delete_request_));
    delete_request_ = 0;
    // In a session that is not running nothing is sent, and the id just set to 0 makes the answer
    // ZV_FAIL.
    if (running() && net_) {
        // The request is laid out by hand: command at 0, data pointer at 8, length at 16, user at
        // 24, callback at 32, time limit at 40. The 8-byte copies need 64-bit pointers.
        uint8_t request[48] = {};
        const uint16_t command = kDeleteCommand;
        const void *data = items.data();
        const int32_t length = int32_t(items.size());
        void *user = this;
        void *cb = reinterpret_cast<void *>(&remote_playback_thumbnails::on_delete_result);
        std::memcpy(request, &command, 2);
        std::memcpy(request + 8, &data, 8);
        std::memcpy(request + 16, &length, 4);
        std::memcpy(request + 24, &user, 8);
        std::memcpy(request + 32, &cb, 8);
        std::memcpy(request + 40, &kDeleteTimeoutMs, 4);
        delete_request_ = uint32_t(lib.ZVNetRemoteTestEx(net_, request));
    }
    return delete_request_ ? ZV_OK : ZV_FAIL;
}

void remote_playback_thumbnails::on_delete_result(int command, const void *data, int length, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<remote_playback_thumbnails>();
    if (command != kDeleteCommand || !s || !s->running() || !s->callback_)
        return;
    Json::Value answer;
    answer["callback type"] = "thumbnail delete";
    const uint8_t *p = static_cast<const uint8_t *>(data);
    const size_t len = p && length > 0 ? size_t(length) : 0;
    // A reply too short for its size word gives stride 0 and so no items, which also avoids
    // dividing by zero below.
    const uint32_t stride = len >= 4 ? rd<uint32_t>(p, 0) : 0;
    // Only whole items that hold the file at 72 are read.
    const size_t n = stride >= kThumbnailDeleteItemSize ? len / stride : 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t *item = p + i * stride;
        // The file's number is found again through its begin time, so it reads 0 once that time is
        // no longer in the index.
        Json::Value v = file_entry(item + kDeleteItemAt, Json::Int(s->index_of(item + kDeleteItemAt)));
        v["status"] = rd<int32_t>(item, 4) == 0 ? "success" : "fail";
        answer["detail info"].append(v);
    }
    // Sent even when no item could be read; the answer then has no "detail info".
    s->send(answer);
}

} // namespace zvwrapper
