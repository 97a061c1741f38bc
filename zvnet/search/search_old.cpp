#include "search/search_old.h"

#include "base/library_thread.h"
#include "base/log.h"
#include "platform/work_items.h"
#include "proto/media_msg.h"
#include "proto/scramble.h"
#include "search/search_msg.h"
#include "search/udp_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace zvnet::search {

namespace {

// Shared by the workers of one search; whoever drops the last reference delivers: a
// worker, or the export itself when no worker was started (a refused range), so the
// delivery marks its thread as the library's either way.
class collector {
public:
    collector(ZVNetSearchDevCallback cb, void *user) : cb_(cb), user_(user) {}
    ~collector() {
        if (!cb_)
            return;
        if (records_.size() >= 2)
            dedup_by_mac(records_);
        const library_thread_scope delivering;
        try {
            for (const SearchDevRsp &r : records_)
                cb_(&r, user_);
            cb_(nullptr, user_);
        } catch (...) {
            // A throwing callback must not take the worker thread with it.
        }
    }
    void add(std::vector<SearchDevRsp> &&found) {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.insert(records_.end(), found.begin(), found.end());
    }

private:
    ZVNetSearchDevCallback cb_;
    void *user_;
    std::mutex mutex_;
    std::vector<SearchDevRsp> records_; // guarded by mutex_ until the last reference goes
};

struct worker_job {
    std::string local_address;
    uint32_t first_target = 0; // host order; unused when broadcasting
    uint32_t count = 1;
    bool broadcast = true;
    uint16_t main = 11;
    uint32_t wait_ms = 250;
    std::shared_ptr<collector> results;
};

// A reply with the scrambled flag is decoded in place (header words after the flags,
// then the payload); false when its lengths do not fit the datagram: the scramble
// runs over the whole stated payload, so a cut one cannot be decoded.
bool unscramble_reply(uint8_t *data, size_t n) {
    if (n < head_size || (data[0] & 3) != kFlagsScrambled)
        return true;
    const size_t hl = MediaHeadLength(data[0]);
    if (hl != head_size || n < hl)
        return false; // the reply record is read right after a 16-byte header
    MediaScrambleDecode(data + 2, hl - 2);
    const uint32_t size = rd32(data + 8);
    if (size > n - hl)
        return false;
    MediaScrambleDecode(data + hl, size);
    return true;
}

void ask_one(const worker_job &job, const std::string &target, const std::vector<uint8_t> &request,
             uint32_t seq, std::vector<SearchDevRsp> &found) {
    const search_settings &s = settings();
    if (log_enabled(gEnableBroadcastStatus))
        LogPrintTimestamped("search dev begin ip=%s, port=%u\n", target.c_str(), unsigned(s.port));
    udp_link link("boardcast_search");
    if (!link.open(job.local_address, job.broadcast, 1000, job.wait_ms, 1048576))
        return;
    if (!link.send_to(target, s.port, request.data(), request.size()))
        return;
    std::vector<uint8_t> buf(65536);
    const auto begin = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(s.old_search_loop_limit_ms);
    for (;;) {
        long n = link.receive(buf.data(), buf.size());
        if (n < 0)
            break;
        if (std::chrono::steady_clock::now() - begin > limit)
            break; // this last datagram is not used
        if (!unscramble_reply(buf.data(), size_t(n))) {
            if (log_enabled(gEnableBroadcastStatus))
                LogPrintTimestamped("search dev ignore invalid msg\n");
            continue;
        }
        msg_head h;
        bool ours = read_head(buf.data(), size_t(n), h) && h.main == job.main && h.sub == 0 && h.seq == seq;
        if (!ours) {
            if (log_enabled(gEnableBroadcastStatus))
                LogPrintTimestamped("search dev ignore invalid msg\n");
            continue;
        }
        // A size beyond the datagram takes what arrived (the record keeps at most 452 bytes).
        const size_t length = std::min<size_t>(h.size, size_t(n) - head_size);
        found.push_back(record_from_payload(buf.data() + head_size, length));
    }
}

void run_worker(const worker_job &job) {
    const uint32_t seq = next_search_seq();
    const std::vector<uint8_t> request = build_search_request(job.main, seq);
    std::vector<SearchDevRsp> found;
    if (job.broadcast) {
        ask_one(job, settings().broadcast_address, request, seq, found);
    } else {
        for (uint32_t i = 0; i < job.count; ++i) {
            uint32_t target = job.first_target + i;
            if (askable(target))
                ask_one(job, format_ipv4(target), request, seq, found);
        }
    }
    if (log_enabled(gEnableBroadcastStatus))
        LogPrintTimestamped("%u dev searched\n", unsigned(found.size()));
    job.results->add(std::move(found));
}

void queue_worker(worker_job job) {
    // A worker that cannot be queued drops its reference with the job: the search still ends.
    auto shared = std::make_shared<worker_job>(std::move(job));
    if (!platform::QueueLongWorkItem([shared] {
            const library_thread_scope ours;
            run_worker(*shared);
            shared->results.reset();
        }))
        LogPrint(log_err, log_cat_lan, "search worker could not be started\n");
}

} // namespace

void search_dev(const ZVNetSearchDevParam &param) {
    auto results = std::make_shared<collector>(param.callback, param.user);
    for (const std::string &local : host_addresses_or_any()) {
        worker_job job;
        job.local_address = local;
        job.main = search_main_for_oem(param.oem_type);
        job.wait_ms = old_wait_ms(param.wait_ms);
        job.results = results;
        queue_worker(std::move(job));
    }
}

void search_dev_point_to_point(const ZVNetSearchDevPoint2PointParam &param) {
    auto results = std::make_shared<collector>(param.callback, param.user);
    char first_text[65] = {}, last_text[65] = {};
    std::memcpy(first_text, param.first_addr, sizeof param.first_addr);
    std::memcpy(last_text, param.last_addr, sizeof param.last_addr);
    auto a = parse_ipv4(first_text), b = parse_ipv4(last_text);
    if (!a || !b || *b < *a) {
        LogPrint(log_warn, log_cat_lan, "search range refused: bad or empty range\n");
        return; // only the end call
    }
    const uint64_t span = uint64_t(*b) - *a + 1;
    if (span > settings().max_range_addresses) {
        LogPrint(log_warn, log_cat_lan, "search range refused: %llu addresses\n", (unsigned long long)span);
        return;
    }
    for (auto [start, count] : old_range_blocks(*a, *b)) {
        worker_job job;
        job.local_address = "0.0.0.0";
        job.first_target = start;
        job.count = count;
        job.broadcast = false;
        job.main = search_main_for_oem(param.oem_type);
        job.wait_ms = old_wait_ms(param.wait_ms);
        job.results = results;
        queue_worker(std::move(job));
    }
}

} // namespace zvnet::search
