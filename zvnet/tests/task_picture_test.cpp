// The picture fetch and timing tasks against the fake media device: pictures frame by
// frame with their messages, the refusal messages while an attempt remains, the login
// handle in the request, exactly one timing callback, stops and logouts; and every
// stop of the short tasks on a logged-out connection, which joins the worker.
#include "ZVNet.h"
#include "base/last_error.h"
#include "platform/work_items.h"
#include "task_job_util.h"

#include <gtest/gtest.h>

namespace {
using namespace job_test;

// Filled by the task's callbacks, which run on another thread, hence the lock. The same index in
// pictures, kinds and times means the same picture. Once closed() has returned true the tests read
// these vectors without the lock, which relies on 300 being the task's last message.
struct picture_log {
    std::mutex m;
    std::vector<int> messages;
    std::vector<std::string> pictures;
    std::vector<uint32_t> kinds;
    std::vector<uint64_t> times;
    bool reserved_zero = true;

    static void data(const PictureFrameInfo *f, void *u) {
        auto *l = static_cast<picture_log *>(u);
        std::lock_guard<std::mutex> g(l->m);
        // Built from pointer and length, so zero bytes inside a picture are kept.
        l->pictures.emplace_back(reinterpret_cast<const char *>(f->data), f->length);
        l->kinds.push_back(f->kind);
        l->times.push_back(f->time_us);
        // One non-zero byte in any picture turns the flag off for good.
        for (uint8_t b : f->reserved)
            l->reserved_zero = l->reserved_zero && b == 0;
    }
    static void message(unsigned short code, void *u) {
        auto *l = static_cast<picture_log *>(u);
        std::lock_guard<std::mutex> g(l->m);
        l->messages.push_back(code);
    }
    std::vector<int> codes() {
        std::lock_guard<std::mutex> g(m);
        return messages;
    }
    // Looks at the last message only, so a 300 followed by another message would not count as
    // closed.
    bool closed() {
        std::lock_guard<std::mutex> g(m);
        return !messages.empty() && messages.back() == 300;
    }
};

// A request record: its size, the fake's case and a number, a pattern, a login slot.
std::vector<uint8_t> picture_record(uint32_t size, uint32_t fake_case, uint32_t n) {
    // The buffer has at least 64 bytes, the most a request body takes, even when the size field
    // says 40; a size of 100 gets a full 100 bytes.
    std::vector<uint8_t> r(std::max<uint32_t>(size, 64), 0);
    for (size_t i = 12; i < r.size(); ++i)
        r[i] = uint8_t(i);
    zvnet::wr32(r.data(), size);
    zvnet::wr32(r.data() + 4, fake_case);
    zvnet::wr32(r.data() + 8, n);
    // A marker in the login slot, written over the pattern, so a test can see that the request
    // carries the login handle there instead.
    zvnet::wr32(r.data() + 32, 0xDDDDDDDD);
    return r;
}

// The result points into rec and l and copies neither, so both must be named objects that live on
// after this returns, and l must last until the task has been stopped.
ZVNetGetPictureParam picture_param(const std::vector<uint8_t> &rec, picture_log &l) {
    ZVNetGetPictureParam p{};
    p.request = rec.data();
    p.data_cb = &picture_log::data;
    p.msg_cb = &picture_log::message;
    p.user_data = &l;
    return p;
}

using TaskPicture = job_fixture;

TEST_F(TaskPicture, PicturesArriveFrameByFrameAndTheEndPackEndsTheTask) {
    const std::string jpeg = media_clips::jpeg_picture(), png = media_clips::png_picture();
    for (const wire_case &w : wire_cases()) {
        SCOPED_TRACE(w.name);
        media_device dev(device_args(w.args));
        ASSERT_NE(dev.port(), 0);
        login(media_desc(dev.port(), w.protect_mode));
        // Fake case 0 with the number 3 asks for three pictures.
        const auto rec = picture_record(40, 0, 3);
        picture_log l;
        auto p = picture_param(rec, l);
        ZVNetPictureTask *t = ZVNetStartGetPicture(handle(), &p);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(eventually([&] { return l.closed(); }));
        // Three pictures still give a single 309 ahead of the closing 300.
        EXPECT_EQ(l.codes(), (std::vector<int>{309, 300}));
        ASSERT_EQ(l.pictures.size(), 3u);
        EXPECT_EQ(l.pictures[0], http_test::read_file(jpeg));
        EXPECT_EQ(l.pictures[1], http_test::read_file(png));
        EXPECT_EQ(l.kinds, (std::vector<uint32_t>{5, 1, 5})) << "kind 5 for frame codec 5, else 1";
        EXPECT_EQ(l.times, (std::vector<uint64_t>{1700000000000000, 1700000000001000, 1700000000002000}));
        EXPECT_TRUE(l.reserved_zero);

        const auto sent = dev.messages("picture", 277);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["size"].asInt(), 40);
        auto body = hex_bytes(sent[0]["payload"].asString());
        ASSERT_EQ(body.size(), 40u);
        EXPECT_EQ(rd32(body.data() + 32), kLoginHandle) << "the export puts the login handle at 32";
        // Putting the marker back lets the whole body be compared with the caller's record, so a
        // change to any other byte would show.
        zvnet::wr32(body.data() + 32, 0xDDDDDDDD);
        EXPECT_TRUE(std::equal(body.begin(), body.end(), rec.begin()));
        ZVNetStopGetPicture(&t);
        // Stopping a task that has already ended adds no second 300.
        EXPECT_EQ(l.codes().size(), 2u);
        logout();
    }
}

TEST_F(TaskPicture, NoDataAndOversizedRecordsAndRefusalsWhileAttemptsRemain) {
    media_device dev(device_args({"--srp", "0", "--wire", "1"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    {
        // No data: 301, then 300, and no picture. The record says 100 bytes: 64 go.
        const auto rec = picture_record(100, 1, 0);
        picture_log l;
        auto p = picture_param(rec, l);
        ZVNetPictureTask *t = ZVNetStartGetPicture(handle(), &p);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(eventually([&] { return l.closed(); }));
        EXPECT_EQ(l.codes(), (std::vector<int>{301, 300}));
        EXPECT_TRUE(l.pictures.empty());
        ZVNetStopGetPicture(&t);
        const auto sent = dev.messages("picture", 277);
        // One request only: an answer of no data ends the task at once, unlike the refusals below,
        // which are tried again.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["size"].asInt(), 64) << "the body is the smaller of the size field and 64";
        EXPECT_EQ(hex_bytes(sent[0]["payload"].asString()).size(), 64u);
    }
    struct row {
        uint32_t ack;
        int message; // 0: none
    };
    // Each row pairs the code the fake answers with the message it leads to. 407 and 50 share 310,
    // and 20 has no message of its own.
    const std::vector<row> rows = {{407, 310}, {50, 310},  {322, 306}, {325, 307},
                                   {68, 308},  {360, 311}, {409, 323}, {20, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.ack);
        // The rows share one device and its log, so new requests are counted from here.
        const size_t before = dev.messages("picture", 277).size();
        const auto rec = picture_record(40, 2, r.ack);
        picture_log l;
        auto p = picture_param(rec, l);
        ZVNetPictureTask *t = ZVNetStartGetPicture(handle(), &p);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(eventually([&] { return l.closed(); }));
        // Three rounds: a message after the first two, only 300 after the last.
        const std::vector<int> want =
            r.message ? std::vector<int>{r.message, r.message, 300} : std::vector<int>{300};
        // For 322 this is 306, 306, 300; for 20 it is 300 alone, though three requests were sent
        // there too.
        EXPECT_EQ(l.codes(), want);
        EXPECT_EQ(dev.messages("picture", 277).size(), before + 3);
        ZVNetStopGetPicture(&t);
    }
}

TEST_F(TaskPicture, AStopDuringAStalledAnswerEndsWithTheCloseMessage) {
    media_device dev(device_args({"--srp", "4"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 4));
    // Fake case 3 sends one picture and then falls silent.
    const auto rec = picture_record(40, 3, 1);
    picture_log l;
    auto p = picture_param(rec, l);
    ZVNetPictureTask *t = ZVNetStartGetPicture(handle(), &p);
    ASSERT_NE(t, nullptr);
    // Waiting for that picture makes sure the stop arrives in the middle of an answer. The worker
    // is still running, so the vector is read under the lock.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> g(l.m);
        return l.pictures.size() == 1;
    }));
    const auto t0 = clock_type::now();
    ZVNetStopGetPicture(&t);
    EXPECT_LT(clock_type::now() - t0, 500ms);
    // No 309 here, since the end of the pictures was never received.
    EXPECT_EQ(l.codes(), (std::vector<int>{300}));
}

// Keeps each reply with the last error at that moment. The error belongs to the thread that runs
// the callback, so it has to be read inside cb and not by the test afterwards.
struct timing_log {
    std::mutex m;
    std::vector<std::string> replies; // "<null>" for a null call
    std::vector<uint32_t> errors;
    static void cb(const void *reply, void *u) {
        auto *l = static_cast<timing_log *>(u);
        std::lock_guard<std::mutex> g(l->m);
        // A reply is taken as 19 bytes: the 7 of "TIMING:" and the 12 of the request block the
        // fake sends back.
        l->replies.push_back(reply ? std::string(static_cast<const char *>(reply), 7 + 12) : "<null>");
        l->errors.push_back(zvnet::zvnet_last_error());
    }
    size_t calls() {
        std::lock_guard<std::mutex> g(m);
        return replies.size();
    }
};

// The record's size field is all the task knows of its length: one that no media
// message can carry is refused instead of read far past the record.
TEST_F(TaskPicture, ATimingRecordLargerThanAMessageIsRefused) {
    // One above 16 MiB, the largest positive signed value, and -1 when read as signed. The
    // connection is not logged in, so the refusal needs no device, and it must leave no task
    // behind.
    for (uint32_t size : {0x1000001u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        uint8_t record[8] = {};
        zvnet::wr32(record, size);
        ZVNetTimingParam p{};
        p.block = record;
        EXPECT_EQ(ZVNetStartTiming(handle(), &p), nullptr);
        EXPECT_EQ(zvnet::live_task_count(), 0u);
    }
}

TEST_F(TaskPicture, TimingGivesExactlyOneCallback) {
    // The last 1 limits the refusal to the first request, which is why the second row, with the
    // same block, gets an answer.
    media_device dev(device_args({"--srp", "0", "--wire", "1", "--refuse", "721:51:1"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    struct row {
        const char *what;
        uint32_t fake_case;
        const char *reply;
        uint32_t error;
    };
    // The order matters: the row refused with 51 uses up the device's single refusal, and the
    // answered row is looked up as sent[1] below.
    const std::vector<row> rows = {
        {"refused with 51", 0, "<null>", ZVNetERequestRefused},
        {"answered", 0, "TIMING:", 0},
        {"refused with 50", 50, "<null>", ZVNetENoRight},
        {"no answer", 0xFFFFFFFF, "<null>", 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        uint8_t block[12];
        zvnet::wr32(block, sizeof block);
        zvnet::wr32(block + 4, r.fake_case);
        zvnet::wr32(block + 8, 0x11223344);
        timing_log l;
        ZVNetTimingParam p{};
        p.callback = reinterpret_cast<void *>(&timing_log::cb);
        p.user_data = &l;
        p.block = block;
        ZVNetTimingTask *t = ZVNetStartTiming(handle(), &p);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(eventually([&] { return l.calls() == 1; }));
        // Leaves time for a wrong second callback to arrive before the stop; the count is checked
        // again after it.
        std::this_thread::sleep_for(20ms);
        ZVNetStopTiming(&t);
        ASSERT_EQ(l.calls(), 1u);
        EXPECT_EQ(l.replies[0].substr(0, std::strlen(r.reply)), r.reply);
        if (std::string(r.reply) == "TIMING:") {
            EXPECT_EQ(l.replies[0].substr(7), std::string(reinterpret_cast<const char *>(block), 12));
        }
        // A row with error 0 makes no claim about the last error.
        if (r.error) {
            EXPECT_EQ(l.errors[0], r.error) << "the worker thread's last error";
        }
    }
    const auto sent = dev.messages("timing", 721);
    // One request per row, so neither a refusal nor a missing answer is tried again.
    ASSERT_EQ(sent.size(), rows.size());
    EXPECT_EQ(sent[1]["size"].asInt(), 12);
    EXPECT_EQ(sent[1]["flags"].asInt(), 2);
}

// Every short task started on a logged-out connection waits for the login; its stop
// wakes it, returns only after it ended, and frees it once.
TEST_F(TaskPicture, EveryStopOnALoggedOutConnectionJoinsItsWorker) {
    // Two items of 56 bytes, each opening with its own size.
    std::vector<uint8_t> items(2 * 56, 0);
    zvnet::wr32(items.data(), 56);
    zvnet::wr32(items.data() + 56, 56);
    const auto rec = picture_record(40, 0, 1);
    picture_log pl;
    timing_log tl;
    std::atomic<int> channel_ends{0};
    struct row {
        const char *what;
        std::function<void *()> start;
        std::function<void(void *)> stop;
    };
    // Counts only the calls without a result, which mark the end of the task.
    auto channel_cb = [](const ChannelThumbnailResult *r, void *u) {
        if (!r)
            ++*static_cast<std::atomic<int> *>(u);
    };
    ZVNetThumbnailsParam th{};
    th.items = items.data();
    th.count = 2;
    th.folder = folder_.c_str();
    ZVNetThumbnailsParam ch = th;
    // The plus turns the lambda, which captures nothing, into a plain function pointer that can be
    // cast to the field's type.
    ch.picture_cb = reinterpret_cast<void *>(+channel_cb);
    ch.user_data = &channel_ends;
    ZVNetThumbnailsParam pb = th;
    std::vector<uint8_t> pitems(2 * 48, 0);
    zvnet::wr32(pitems.data(), 48);
    pb.items = pitems.data();
    ZVNetCaptureParam cp{};
    ZVNetTimingParam tp{};
    tp.callback = reinterpret_cast<void *>(&timing_log::cb);
    tp.user_data = &tl;
    auto pp = picture_param(rec, pl);
    ZVNetAlarmRequestParam ar{};
    ar.data_cb = reinterpret_cast<void *>(+[](const void *, unsigned, const void *, void *) {});
    ZVNetAlarmParamInfoParam ap{};
    ap.data_cb = [](const void *, unsigned, void *) {};
    // The handles pass through void pointers so that one loop can drive all the tasks; each stop
    // must cast back to the type its own start returned. The starts capture the parameter records
    // by reference, so those stay in scope until the loop is done.
    const std::vector<row> rows = {
        {"playback thumbnails", [&]() -> void * { return ZVNetStartGetPlaybackThumbnails(handle(), &pb); },
         [](void *h) {
             auto *x = static_cast<ZVNetPlaybackThumbnailTask *>(h);
             ZVNetStopGetPlaybackThumbnails(&x);
         }},
        {"channel thumbnails", [&]() -> void * { return ZVNetStartGetChannelThumbnails(handle(), &ch); },
         [](void *h) {
             auto *x = static_cast<ZVNetChannelThumbnailTask *>(h);
             ZVNetStopGetChannelThumbnails(&x);
         }},
        {"picture", [&]() -> void * { return ZVNetStartGetPicture(handle(), &pp); },
         [](void *h) {
             auto *x = static_cast<ZVNetPictureTask *>(h);
             ZVNetStopGetPicture(&x);
         }},
        {"timing", [&]() -> void * { return ZVNetStartTiming(handle(), &tp); },
         [](void *h) {
             auto *x = static_cast<ZVNetTimingTask *>(h);
             ZVNetStopTiming(&x);
         }},
        {"capture", [&]() -> void * { return ZVNetAsyncCapture(handle(), &cp); },
         [](void *h) {
             auto *x = static_cast<ZVNetAsyncCaptureTask *>(h);
             ZVNetStopCapture(&x);
         }},
        {"alarm", [&]() -> void * { return ZVNetStartAlarmRequestInfo(handle(), &ar); },
         [](void *h) {
             auto *x = static_cast<ZVNetAlarmRequestTask *>(h);
             ZVNetStopAlarmRequestInfo(&x);
         }},
        {"alarm parameters", [&]() -> void * { return ZVNetStartAlarmParamInfo(handle(), &ap); },
         [](void *h) {
             auto *x = static_cast<ZVNetAlarmParamTask *>(h);
             ZVNetStopAlarmParamInfo(&x);
         }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        void *h = r.start();
        ASSERT_NE(h, nullptr);
        // Gives the worker time to reach its wait for the login, so that the stop has to wake it.
        std::this_thread::sleep_for(30ms);
        const auto t0 = clock_type::now();
        r.stop(h);
        EXPECT_LT(clock_type::now() - t0, 2s);
        // Checked after each row, so a task left behind is reported under its own name.
        EXPECT_EQ(zvnet::live_task_count(), 0u);
    }
    // The ends the tasks report came before their stops returned.
    EXPECT_EQ(channel_ends.load(), 1);
    // Even a task that never got a login reports its end once: the picture task with 300, the
    // timing task with one null call.
    EXPECT_EQ(pl.codes(), (std::vector<int>{300}));
    EXPECT_EQ(tl.calls(), 1u);
    EXPECT_EQ(tl.replies[0], "<null>");
    // The live count covers the tasks; this also waits for the work items that ran them.
    EXPECT_TRUE(platform::longWorkItems().waitAll(5s)) << "a worker outlived its stop";
}

} // namespace
