/*
 * Searches a device's recordings by month or by day and passes what it finds to the caller's
 * callbacks. On a "media" login the search is one request sent through the connection, and the
 * handle keeps its id for a later cancel. On other logins the parameters are copied and an async
 * run posts JSON over HTTP, checks the reply and packs it into the records the callbacks take. A
 * handle stays in g_live from before its run starts until Stop takes it out, and a run that ends
 * by itself does not free it. The flags under mutex_ settle whether Stop or the ending run leads
 * to the delete.
 */
#include "tasks/record_search.h"

#include "base/io_context_pool.h"
#include "base/library_thread.h"
#include "proto/media_msg.h"
#include "session/connection.h"

#include <json/json.h>

#include <boost/asio/post.hpp>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

// The HTTP runs read a byte copy of the parameters at fixed offsets, so a moved member has to
// break the build here instead of yielding wrong values. The 12 is also the size written into each
// month item.
static_assert(sizeof(ZVNetMonthRecordItem) == 12, "ZVNetMonthRecordItem layout");
static_assert(sizeof(ZVNetQueryRecordFileByMonthParam) == 408, "ZVNetQueryRecordFileByMonthParam layout");
static_assert(offsetof(ZVNetQueryRecordFileByMonthParam, stream_type) == 36, "month param layout");
static_assert(offsetof(ZVNetQueryRecordFileByMonthParam, year) == 116, "month param layout");
static_assert(offsetof(ZVNetQueryRecordFileByMonthParam, day_cb) == 136, "month param layout");
static_assert(offsetof(ZVNetQueryRecordFileByMonthParam, permission_cb) == 160, "month param layout");
static_assert(sizeof(ZVNetQueryRecordFileByDayParam) == 384, "ZVNetQueryRecordFileByDayParam layout");
static_assert(offsetof(ZVNetQueryRecordFileByDayParam, smart_search) == 15, "day param layout");
static_assert(offsetof(ZVNetQueryRecordFileByDayParam, begin) == 88, "day param layout");
static_assert(offsetof(ZVNetQueryRecordFileByDayParam, kind) == 104, "day param layout");
static_assert(offsetof(ZVNetQueryRecordFileByDayParam, result_cb) == 112, "day param layout");
static_assert(offsetof(ZVNetQueryRecordFileByDayParam, permission_cb) == 128, "day param layout");
static_assert(offsetof(ZVNetQueryRecordFileByDayParam, query_sub) == 140, "day param layout");

namespace zvnet {
namespace {

constexpr const char *kTag = "ZVRecordSearchV1Handle";
constexpr const char *kMonthPath = "/API/Playback/SearchMonth/Get";
constexpr const char *kDayPath = "/API/Playback/SearchRecord/Search";

// Live searches: a stale or foreign pointer given to Stop is ignored.
std::mutex g_live_mutex;
std::unordered_set<const ZVRecordSearchV1Handle *> g_live;

// Copies the bytes out because a record held as a byte array need not be aligned for T. The caller
// must keep at + sizeof(T) within the record.
template <class T> T field(const uint8_t *rec, size_t at) {
    T v;
    std::memcpy(&v, rec + at, sizeof v);
    return v;
}

// Null for a type other than 0 or 1; both runs then end the search before anything is posted.
const char *stream_name(int8_t type) {
    return type == 0 ? "Mainstream" : type == 1 ? "Substream" : nullptr;
}

// The permission answer of the device: a 400 whose "error_code" is "no_permission".
bool no_permission(const std::string &reply) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    // A reply that is not JSON, or whose root is not an object, counts as no permission answer, so
    // the 400 ends the search without a call.
    if (!r->parse(reply.data(), reply.data() + reply.size(), &v, &errs) || !v.isObject())
        return false;
    const Json::Value &code = v["error_code"];
    return code.isString() && code.asString() == "no_permission";
}

// With a refusal callback a 400 ends the search without the end call; the callback
// hears only the device's permission answer. True when the search ends here.
// A 400 answer ends the search: the refusal callback hears of it when it was for lack of rights.
void refused(const std::string &reply, ZVNetRefusalCallback cb, void *user) {
    if (no_permission(reply)) {
        // The first byte is 1 and the other 255 are 0. The buffer lives on this stack, so the
        // callback may use it only during the call.
        uint8_t info[256] = {1};
        cb(info, user);
    }
}

// The root must be an object: looking up a key such as "data" in an array or a number makes
// jsoncpp throw.
bool parse_json(const std::string &text, Json::Value &out) {
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    return r->parse(text.data(), text.data() + text.size(), &out, &errs) && out.isObject();
}

// fmt must take exactly one int: 7 with "%02d" gives "07".
std::string two(int v, const char *fmt) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// "MM/DD/YYYY" and "hh:mm:ss" of an 8-byte date-time.
std::string date_text(const uint8_t *dt) {
    // The 16-bit year comes first, then one byte each for month, day, hour, minute and second.
    // Year 2024, month 3, day 9 gives "03/09/2024".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", dt[2], dt[3], int(rd16(dt)));
    return buf;
}
std::string time_text(const uint8_t *dt) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", dt[4], dt[5], dt[6]);
    return buf;
}

// Reads "m/d/y" and "h:m:s" texts into an 8-byte date-time; missing parts stay 0.
void read_date_time(const Json::Value &date, const Json::Value &time, uint8_t *dt) {
    // sscanf fills the parts from the left and stops at the first mismatch, so "3/9" sets month
    // and day and leaves the year 0.
    int m = 0, d = 0, y = 0, hh = 0, mm = 0, ss = 0;
    if (date.isString())
        std::sscanf(date.asCString(), "%d/%d/%d", &m, &d, &y);
    if (time.isString())
        std::sscanf(time.asCString(), "%d:%d:%d", &hh, &mm, &ss);
    wr16(dt, uint16_t(y));
    dt[2] = uint8_t(m);
    dt[3] = uint8_t(d);
    dt[4] = uint8_t(hh);
    dt[5] = uint8_t(mm);
    dt[6] = uint8_t(ss);
    dt[7] = 0;
}

int32_t int_of(const Json::Value &v) {
    if (v.isInt())
        return v.asInt();
    // A value above the int range keeps its 32 bits: 4294967295 becomes -1 here, and the callers'
    // cast to uint32_t turns it back. Strings, nulls and wider numbers give 0.
    if (v.isUInt())
        return int32_t(v.asUInt());
    return 0;
}

} // namespace

// channels goes in as it stands, so its entries must already be quoted and separated by commas.
std::string MonthSearchBody(const std::string &channels, int year, int month, int day, const char *stream) {
    // Built as a string, not into a fixed buffer: a long channel list is never cut.
    return "{\"version\":\"1.0\",\"data\":{\"channel\":[" + channels + "],\"start_date\":\"" +
           two(month, "%02d") + "/" + two(day, "%02d") + "/" + two(year, "%04d") + "\",\"stream_type\":\"" +
           stream + "\",\"search_type\":\"Record\"}}";
}

ZVRecordSearchV1Handle::ZVRecordSearchV1Handle() : client(std::make_shared<zv::http_post_client>(kTag)) {}

template <class Param, class Send, class Record>
ZVRecordSearchV1Handle *ZVRecordSearchV1Handle::start(ZVNetConnection *handle, const Param *p, Send send,
                                                      void (ZVRecordSearchV1Handle::*run)(Record)) {
    // An unknown connection or null parameters give a null handle, and nothing is sent.
    auto c = find_connection(handle);
    if (!c || !p)
        return nullptr;
    std::unique_ptr<ZVRecordSearchV1Handle> h(new ZVRecordSearchV1Handle());
    h->connection = c;
    if (c->login_info().protocol == "media") {
        h->media = 1;
        // No run starts on this road, so this id is all Stop has to cancel by. A day search of an
        // unknown kind gets id 0 and still returns a handle.
        h->request_id = send(*c, *p, reinterpret_cast<uint8_t *>(const_cast<Param *>(p)));
        return go_live(std::move(h), nullptr);
    }
    Record copy;
    // The run goes on after this call returns, when the caller's record may be gone. Record must
    // not be larger than Param, or this reads past the end.
    std::memcpy(copy.data(), p, copy.size());
    // Taken before the move empties h. The plain pointer holds for the whole run, because the
    // handle is deleted only after waiting for the run or once the run has ended.
    ZVRecordSearchV1Handle *self = h.get();
    return go_live(std::move(h), [self, copy, run] { (self->*run)(copy); });
}

ZVRecordSearchV1Handle *ZVRecordSearchV1Handle::SearchByMonth(ZVNetConnection *handle,
                                                              const ZVNetQueryRecordFileByMonthParam *p) {
    auto send = [](ZVNetConnection &c, const ZVNetQueryRecordFileByMonthParam &, uint8_t *rec) {
        return c.SendRequest(rec, 111, 22, 102);
    };
    return start(handle, p, send, &ZVRecordSearchV1Handle::RunMonthSearch);
}

ZVRecordSearchV1Handle *ZVRecordSearchV1Handle::SearchByDay(ZVNetConnection *handle,
                                                            const ZVNetQueryRecordFileByDayParam *p) {
    auto send = [](ZVNetConnection &c, const ZVNetQueryRecordFileByDayParam &q, uint8_t *rec) -> uint32_t {
        const int kind = q.kind;
        const uint16_t main = kind == 1 || kind == 3 ? 111 : kind == 2 || kind == 4 ? 112 : 0;
        return main ? c.SendRequest(rec, main, 23, 0) : 0; // an unknown kind sends nothing
    };
    return start(handle, p, send, &ZVRecordSearchV1Handle::RunDaySearch);
}

ZVRecordSearchV1Handle *ZVRecordSearchV1Handle::go_live(std::unique_ptr<ZVRecordSearchV1Handle> h,
                                                        std::function<void()> run) {
    // Live before the run starts: its callbacks may already stop it.
    {
        std::lock_guard<std::mutex> l(g_live_mutex);
        g_live.insert(h.get());
    }
    if (run) {
        try {
            h->start_run(std::move(run));
        } catch (...) {
            // std::async throws when it cannot start a thread. The entry must go, since unwinding
            // frees the handle and g_live would keep a dead address.
            std::lock_guard<std::mutex> l(g_live_mutex);
            g_live.erase(h.get());
            throw;
        }
    }
    return h.release();
}

void ZVRecordSearchV1Handle::start_run(std::function<void()> run) {
    // Held until result is stored. A very quick run could otherwise pass finish_run and have the
    // handle deleted during the assignment; finish_run and Stop both take this lock first.
    std::lock_guard<std::mutex> l(mutex_);
    result = std::async(std::launch::async, [this, run = std::move(run)] {
        const library_thread_scope ours;
        // Set before any callback can run, so that a Stop made inside one recognises its own
        // thread.
        run_thread_.store(std::this_thread::get_id());
        run();
        finish_run();
    });
}

void ZVRecordSearchV1Handle::finish_run() {
    {
        // One lock covers both flags, so exactly one side frees the handle. A Stop that comes
        // later sees finished_ and deletes it itself; an earlier one that could not wait has set
        // orphaned_ and leaves it to this run.
        std::lock_guard<std::mutex> l(mutex_);
        finished_ = true;
        if (!orphaned_)
            return;
    }
    // Stopped from one of its own callbacks: the run cannot wait for itself, so the
    // handle goes on the I/O thread, whose wait for this ending run is short. Posted
    // only once our lock is let go: the delete destroys that mutex.
    ZVRecordSearchV1Handle *self = this;
    boost::asio::post(io_context_pool::instance().get_io_context(), [self] { delete self; });
}

void ZVRecordSearchV1Handle::Stop(ZVNetConnection *handle, ZVRecordSearchV1Handle *search) {
    if (!handle || !search)
        return;
    {
        std::lock_guard<std::mutex> l(g_live_mutex);
        // The erase checks and claims in one step, before search is dereferenced: of two Stops
        // with the same pointer, only the first goes on.
        if (!g_live.erase(search))
            return;
    }
    if (search->media) {
        if (search->connection && search->connection->logged_in())
            search->connection->CancelRequest(search->request_id);
        search->client->stop(kTag);
        delete search;
        return;
    }
    // Also true for a Stop on the I/O thread, despite the name. Once finished_ is set it must be
    // false: the run no longer looks at orphaned_, and nobody else would free the handle.
    bool own_thread;
    {
        std::lock_guard<std::mutex> l(search->mutex_);
        search->stopping_ = true;
        // Its own callback cannot wait for the run, nor may the I/O thread, which the
        // run itself may be waiting for: then the handle goes when the run returns.
        own_thread = !search->finished_ && (search->run_thread_.load() == std::this_thread::get_id() ||
                                            io_context_pool::instance().on_io_thread(0));
        search->orphaned_ = own_thread;
    }
    // Comes after stopping_ is set, so a Post that starts the client later than this sees the flag
    // and stops it again itself.
    search->client->stop(kTag);
    if (own_thread)
        return;
    // After this wait no callback of the search is running or still to come, and the run no longer
    // uses the handle.
    if (search->result.valid())
        search->result.wait();
    delete search;
}

bool ZVRecordSearchV1Handle::stopping() {
    std::lock_guard<std::mutex> l(mutex_);
    return stopping_;
}

// Does not look at stopping(). The end and refusal calls use it directly, so a stop of the search
// alone does not hold them back.
template <class F> bool ZVRecordSearchV1Handle::reach(F &&f) {
    return connection->search_callbacks().pass(f);
}

template <class F> bool ZVRecordSearchV1Handle::deliver(F &&f) {
    // A stop of the search itself waits for the whole run, or came from one of its calls.
    return !stopping() && reach(f) && !stopping();
}

// True means that an HTTP answer came, whatever its status; the callers judge the status. On
// false, reply and status are left as they were.
bool ZVRecordSearchV1Handle::Post(const std::string &path, const std::string &body, std::string &reply,
                                  int &status) {
    const conn_desc d = connection->login_info();
    if (d.cookie.empty() || d.csrf_token.empty() || d.ip.empty())
        return false;
    if (stopping())
        return false;
    zv::http_request_settings s;
    s.host = d.ip;
    s.port = int32_t(d.port);
    s.log_address = d.log_dev;
    s.p2p_debug = d.tunnel_type_24 ? 1 : 0;
    // Not under the lock: this waits for the I/O thread, where Stop may be called.
    client->set_request_in_loop(s);
    client->cookie = d.cookie;
    client->csrf_token = d.csrf_token;
    if (stopping()) {
        // Stop's own client stop may have come before the start above.
        client->stop(kTag);
        return false;
    }
    zv::http_post_param req;
    req.target = path;
    req.body = body;
    req.https = d.protocol == "https" ? 1 : 0;
    bool answered = false;
    // The handler writes to locals by reference and answered is read below, so this relies on post
    // returning only after the handler is done.
    client->post(
        req,
        [&](boost::system::error_code result, boost::system::error_code, const zv::http_response &res) {
            if (result)
                return;
            answered = true;
            status = int(res.result_int());
            reply = res.body();
        },
        false);
    client->stop(path.c_str());
    return answered;
}

void ZVRecordSearchV1Handle::RunMonthSearch(month_record param) {
    const uint8_t *rec = param.data();
    auto day_cb = field<ZVNetShortItemCallback>(rec, 136);
    void *user = field<void *>(rec, 144);
    auto list_cb = field<ZVNetCountedListCallback>(rec, 152);
    auto permission_cb = field<ZVNetRefusalCallback>(rec, 160);
    // Failed steps finish here: day_cb hears a null item, or list_cb a null list with count 0.
    // When both are set only day_cb is called, as in the delivery at the end.
    auto end = [&] {
        reach([&] {
            if (day_cb)
                day_cb(nullptr, user);
            else if (list_cb)
                list_cb(nullptr, 0, user);
        });
    };
    // The record starts with a channel mask of 8 words, 256 bits. One clear bit is enough to take
    // the ChannelListText road.
    uint32_t mask[8];
    std::memcpy(mask, rec, sizeof mask);
    bool all = true;
    for (uint32_t w : mask)
        all = all && w == 0xFFFFFFFFu;
    std::string channels;
    if (all)
        channels = "\"\"";
    else if (!connection->ChannelListText(mask, channels))
        return end();
    const char *stream = stream_name(field<int8_t>(rec, 36));
    if (!stream)
        return end();
    // day goes only into the request's start_date; the items take their day from the position in
    // the reply.
    const int year = field<uint16_t>(rec, 116), month = rec[118], day = rec[119];
    std::string reply;
    int status = 0;
    if (!Post(kMonthPath, MonthSearchBody(channels, year, month, day, stream), reply, status))
        return end();
    // Without a refusal callback a 400 falls through to the status test below and gets the
    // ordinary end call.
    if (status == 400 && permission_cb) {
        reach([&] { refused(reply, permission_cb, user); });
        return;
    }
    Json::Value v;
    if (status != 200 || !parse_json(reply, v))
        return end();
    const Json::Value &data = v["data"];
    if (!data.isObject())
        return end();
    const Json::Value &has = data["is_has_rec"], &types = data["record_type"];
    // The two arrays are read in step, one entry per day, so unequal lengths cannot be paired and
    // count as a failure.
    if (!has.isArray() || !types.isArray() || has.size() == 0 || has.size() != types.size())
        return end();
    std::vector<ZVNetMonthRecordItem> items;
    // Entry j stands for day j + 1: flags false, true, true with types 0, 5, 1 give day 2 with
    // type 5 and day 3 with type 1.
    for (Json::ArrayIndex j = 0; j < has.size(); ++j) {
        if (!has[j].isBool() || !has[j].asBool())
            continue;
        ZVNetMonthRecordItem it{};
        it.size = 12;
        it.year = uint16_t(year);
        it.month = uint8_t(month);
        it.day = uint8_t(j + 1);
        it.record_type = uint8_t(int_of(types[j]));
        items.push_back(it);
    }
    if (day_cb) {
        // One call per day, then a null item as the end mark.
        for (const auto &it : items)
            if (!deliver([&] { day_cb(&it, user); }))
                return;
        deliver([&] { day_cb(nullptr, user); });
    } else if (list_cb) {
        // The array belongs to this run, so the callback must copy what it wants to keep. With no
        // recorded days it gets null and 0.
        deliver([&] { list_cb(items.empty() ? nullptr : items.data(), unsigned(items.size()), user); });
    }
}

void ZVRecordSearchV1Handle::RunDaySearch(day_record param) {
    const uint8_t *rec = param.data();
    const int kind = field<int32_t>(rec, 104);
    // Kept untyped because kind decides its signature: the counted-list form for 3 and 4, the
    // single-item form otherwise.
    void *cb = field<void *>(rec, 112);
    void *user = field<void *>(rec, 120);
    auto permission_cb = field<ZVNetRefusalCallback>(rec, 128);
    // Kind 1 gives single 28-byte items, 2 single 48-byte items, 3 a list of 28-byte items and 4 a
    // list of 48-byte items.
    const bool counted = kind == 3 || kind == 4;
    const uint32_t item_size = kind == 2 || kind == 4 ? 48 : 28;
    auto end = [&] {
        if (!cb)
            return;
        reach([&] {
            if (counted)
                reinterpret_cast<ZVNetCountedListCallback>(cb)(nullptr, 0, user);
            else
                reinterpret_cast<ZVNetListItemCallback>(cb)(nullptr, user, 0);
        });
    };
    // An unknown kind hears the end in the single-item form, since counted is false for it.
    if (kind < 1 || kind > 4)
        return end();
    const uint32_t channel = field<uint32_t>(rec, 0);
    if (channel > 255)
        return end();
    const std::string name = connection->channel_name(channel);
    if (name.empty())
        return end();
    const char *stream = stream_name(field<int8_t>(rec, 8));
    if (!stream)
        return end();
    Json::Value body;
    body["version"] = "1.0";
    Json::Value &data = body["data"];
    data["channel"].append(name);
    // Two 8-byte date-times follow each other, the start at 88 and the end at 96, up to kind at
    // 104.
    data["start_date"] = date_text(rec + 88);
    data["start_time"] = time_text(rec + 88);
    data["end_date"] = date_text(rec + 96);
    data["end_time"] = time_text(rec + 96);
    data["record_type"] = Json::UInt(field<uint32_t>(rec, 4));
    data["stream_mode"] = stream;
    // The region is 18 words of 4 bytes from offset 16, so it ends at 88, just where the start
    // time begins.
    if (rec[15]) {
        Json::Value &region = data["smart_region"];
        region = Json::Value(Json::arrayValue);
        for (int i = 0; i < 18; ++i)
            region.append(Json::UInt(field<uint32_t>(rec, 16 + 4 * size_t(i))));
    }
    std::string reply;
    int status = 0;
    if (!Post(kDayPath, Json::writeString(Json::StreamWriterBuilder(), body), reply, status))
        return end();
    if (status == 400 && permission_cb) {
        reach([&] { refused(reply, permission_cb, user); });
        return;
    }
    Json::Value v;
    if (status != 200 || !parse_json(reply, v) || !v["data"].isObject())
        return end();
    const Json::Value &records = v["data"]["record"];
    // "record" is an array of arrays, and only the first inner array with entries is used: [[],
    // [a, b], [c]] yields a and b.
    const Json::Value *list = nullptr;
    if (records.isArray())
        for (const Json::Value &inner : records)
            if (inner.isArray() && inner.size() > 0) {
                list = &inner;
                break;
            }
    if (!list)
        return end();
    // Sized for every entry and zeroed, so bytes not written below read as 0. Entries that are not
    // objects are skipped without a gap, and n counts the ones packed.
    std::vector<uint8_t> items(size_t(list->size()) * item_size, 0);
    size_t n = 0;
    for (const Json::Value &e : *list) {
        if (!e.isObject())
            continue;
        uint8_t *it = items.data() + n++ * item_size;
        wr32(it, item_size);
        // Size at 0, start at 4, end at 12, type at 20 and file size at 24 make up the 28 bytes
        // shared by both item sizes.
        read_date_time(e["start_date"], e["start_time"], it + 4);
        read_date_time(e["end_date"], e["end_time"], it + 12);
        wr32(it + 20, uint32_t(int_of(e["record_type"])));
        wr32(it + 24, uint32_t(int_of(e["size"])));
        if (item_size == 48) {
            wr32(it + 28, uint32_t(int_of(e["record_id"])));
            wr32(it + 32, uint32_t(int_of(e["disk_event_id"])));
            // Only kind 4 reports this flag; in a kind 2 item the byte stays 0.
            if (kind == 4 && e["dst_flag"].isBool())
                it[38] = e["dst_flag"].asBool() ? 1 : 0;
        }
    }
    if (!cb)
        return;
    if (counted) {
        // The whole list goes out in one call, without a separate end call, and is valid only
        // during it.
        deliver([&] {
            reinterpret_cast<ZVNetCountedListCallback>(cb)(n ? items.data() : nullptr, unsigned(n), user);
        });
        return;
    }
    auto item = reinterpret_cast<ZVNetListItemCallback>(cb);
    // Each item comes with its size, and a null item with size 0 closes the list. A stop in
    // between returns without that closing call.
    for (size_t i = 0; i < n; ++i)
        if (!deliver([&] { item(items.data() + i * item_size, user, int(item_size)); }))
            return;
    deliver([&] { item(nullptr, user, 0); });
}

} // namespace zvnet
