/*
 * Sends new settings to a device over UDP and reports whether they were confirmed. The settings
 * become a list of jobs, one per local address, each paired with a second in the older format when
 * narrowing succeeds. Jobs run side by side, each on its own thread and socket, and the caller
 * blocks until they have ended.
 */
#include "search/modify.h"

#include "base/log.h"
#include "search/search_msg.h"
#include "search/udp_link.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace zvnet::search {

namespace {

struct modify_job {
    std::string local_address;
    std::string destination; // empty: broadcast
    uint16_t main = modify_main;
    std::vector<uint8_t> payload;
    std::string check; // at most 16 characters
    int result = -1;   // 0 once confirmed
};

// Early returns leave result at -1, so a failed open, send or receive counts as not confirmed.
void run_job(modify_job &job) {
    const search_settings &s = settings();
    msg_head h;
    h.main = job.main;
    h.size = uint32_t(job.payload.size());
    h.seq = next_modify_seq();
    std::vector<uint8_t> msg(head_size + job.payload.size());
    write_head(msg.data(), h);
    std::memcpy(msg.data() + head_size, job.payload.data(), job.payload.size());

    const bool broadcast = job.destination.empty();
    udp_link link("boardcast_modify");
    if (!link.open(job.local_address, broadcast, s.modify_send_timeout_ms, s.modify_receive_timeout_ms, 0))
        return;
    if (!link.send_to(broadcast ? s.broadcast_address : job.destination, s.port, msg.data(), msg.size()))
        return;
    std::vector<uint8_t> buf(65536);
    // Bounded as a whole too: a peer that keeps sending other datagrams cannot hold us.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(s.modify_receive_timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        long n = link.receive(buf.data(), buf.size());
        if (n < 0)
            return;
        msg_head r;
        // A reply must echo this request's command and sequence number; other datagrams are
        // skipped and the wait goes on.
        if (!read_head(buf.data(), size_t(n), r) || r.main != h.main || r.sub != 0 || r.seq != h.seq)
            continue;
        // The header's size is capped by what arrived: a claim of 500 with 40 bytes behind the
        // head gives 40. An empty check string matches any payload.
        size_t payload = std::min<size_t>(r.size, size_t(n) - head_size);
        if (payload < job.check.size() ||
            std::memcmp(buf.data() + head_size, job.check.data(), job.check.size()) != 0)
            continue;
        // The first matching reply decides: a nonzero ack ends the job as failed without waiting
        // for another.
        job.result = r.ack == 0 ? 0 : -1;
        return;
    }
}

std::vector<uint8_t> bytes_of(const void *p, size_t n) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return std::vector<uint8_t>(b, b + n);
}

} // namespace

int set_new_dev_info_ex(const ZVNetNewDevInfoEx &info) {
    std::string destination;
    if (info.point_to_point == 1) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", info.original_ip[0], info.original_ip[1],
                      info.original_ip[2], info.original_ip[3]);
        destination = buf;
    }
    std::string check(info.check, strnlen(info.check, sizeof info.check));
    std::optional<ZVNetNewDevInfo> old = narrow_new_dev_info(info);

    std::vector<std::unique_ptr<modify_job>> jobs;
    for (const std::string &local : host_addresses_or_any()) {
        auto job = std::make_unique<modify_job>();
        job->local_address = local;
        job->destination = destination;
        job->main = modify_main;
        job->payload = bytes_of(&info, sizeof info);
        job->check = check;
        jobs.push_back(std::move(job));
        if (old) {
            // Copied from the job just pushed, so both formats share addresses and check text and
            // differ in command and payload.
            auto j = std::make_unique<modify_job>(*jobs.back());
            j->main = old_modify_main;
            j->payload = bytes_of(&*old, sizeof *old);
            jobs.push_back(std::move(j));
        }
    }
    std::vector<std::thread> threads;
    threads.reserve(jobs.size());
    for (auto &job : jobs) {
        try {
            modify_job *j = job.get();
            threads.emplace_back([j] { run_job(*j); });
        } catch (const std::system_error &) {
            // This job stays failed.
        }
    }
    // Results may be read only after the joins, and jobs must outlive the threads, which hold raw
    // pointers to them.
    for (std::thread &t : threads)
        t.join();
    // One confirmation is enough: with two local addresses and both formats, one success among
    // four jobs returns 1.
    bool any = false;
    for (auto &job : jobs)
        any = any || job->result == 0;
    if (log_enabled(gEnableBroadcastStatus))
        LogPrintTimestamped("modify dev %s\n", any ? "confirmed" : "failed");
    return any ? 1 : 0;
}

int set_new_dev_info(const ZVNetNewDevInfo &info) {
    return set_new_dev_info_ex(widen_new_dev_info(info));
}

} // namespace zvnet::search
