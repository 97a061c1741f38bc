// The record play task against the Python fake media device (normal, key-frame and
// reverse modes, holds, data requests, keep-alives, markers, resumption after a lost
// stream, the device's notices and refusals, sealed frames) and against the fake
// stream device on the HTTP-API road (a hold and its resumption).
#include "ZVNet.h"
#include "task_media_util.h"
#include "tasks/record_play_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <future>

namespace {
using namespace task_test;

// Fields not set here stay zero through the value initialisation. The casts narrow without a range
// check, so the caller passes values that fit: a full year such as 2024 and a month from 1 to 12.
ZVNetDateTime date_time(int y, int mo, int d, int h, int mi, int s) {
    ZVNetDateTime t{};
    t.year = uint16_t(y);
    t.month = uint8_t(mo);
    t.day = uint8_t(d);
    t.hour = uint8_t(h);
    t.minute = uint8_t(mi);
    t.second = uint8_t(s);
    return t;
}

// timegm reads the fields as UTC whatever the zone of the machine, where mktime would shift them
// by the local offset. std::tm counts years from 1900 and months from 0, so March 2024 goes in as
// 124 and 2. The result is in microseconds, to compare with a frame's time_us().
uint64_t utc_us(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return uint64_t(timegm(&tm)) * 1000000;
}

// Builds the request these tests share: 10:00 to 10:30 on 5 March 2024, sub stream, open option 7.
// The tests compare these values with the open that the device got, so a change here needs the
// same change there. The address of r goes into user_data, so the recorder must outlive the task.
// Options 2 and 3 stay 0, which leaves the first-frame markers off until a test sets one.
ZVNetRecordPlayParamV2 play_param(recorder &r, int channel, uint8_t mode = 0) {
    ZVNetRecordPlayParamV2 p{};
    ZVNetRecordPlayParam &b = p.ex.base;
    b.channel = channel;
    b.record_type = 4;
    b.begin = date_time(2024, 3, 5, 10, 0, 0);
    b.end = date_time(2024, 3, 5, 10, 30, 0);
    b.frame_cb = &recorder::frame;
    b.status_cb = &recorder::status;
    b.user_data = &r;
    b.options[0] = 1; // sub stream
    b.options[1] = mode;
    p.ex.open_option = 7;
    // Copied once, here: a test that later moves base.begin leaves begin2 at 10:00:00. The
    // key-frame test does so and finds 10:20:30 in the open, which therefore comes from
    // base.begin.
    p.begin2 = b.begin;
    p.end2 = b.end;
    p.json_status_cb = &recorder::json_status;
    return p;
}

// Starts the task in the constructor and stops it in the destructor, so a failed ASSERT that
// leaves the test early still stops it. Declare it after the recorder: locals are destroyed in
// reverse order, and the task must end before the object its callbacks write to. After an explicit
// stop() the destructor calls it once more with the handle as the first call left it.
struct play_handle {
    ZVNetRecordPlayTask *h = nullptr;
    play_handle(ZVNetConnection *c, const ZVNetRecordPlayParamV2 &p) : h(ZVNetStartRecordPlayV2(c, &p)) {}
    ~play_handle() { stop(); }
    void stop() { ZVNetStopRecordPlay(&h); }
};

// The messages of one playback link after its open, as (main, sub) pairs.
std::vector<std::pair<int, int>> link_messages(const media_device &dev, int link) {
    // The order of the device's record is kept, so a test can index the start of a link: entry 0
    // is the open, (121, 0), and entry 1 what followed it.
    std::vector<std::pair<int, int>> out;
    for (const auto &m : dev.messages("playback"))
        if (m["link"].asInt() == link)
            out.emplace_back(m["main"].asInt(), m["sub"].asInt());
    return out;
}

// Both numbers have to match, since a data request, (122, 121), and a hold, (122, 122), differ in
// the sub number alone.
size_t count_of(const std::vector<std::pair<int, int>> &v, int main, int sub) {
    return size_t(std::count(v.begin(), v.end(), std::make_pair(main, sub)));
}

using PlaybackTask = task_fixture;

// Walks one playback through its whole life: a refused frame makes the task send a hold,
// keep-alives bridge the silence, a data request sets the frames going again, and the end of the
// range arrives as a callback without a frame. The bytes of the open and the decoded clip are
// checked after the stop.
TEST_F(PlaybackTask, NormalPlayIsHeldByTheCallerAndGoesOnWithADataRequest) {
    const std::string clip = media_clips::h264_1080();
    ASSERT_FALSE(clip.empty());
    media_device dev({"--srp", "0", "--wire", "1", "--clip", clip, "--frames", "30", "--fps", "200"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    recorder r;
    r.refuse = {5};
    play_handle h(handle(), play_param(r, 2));
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(r.wait_frames(5));
    // Held: the device gets one hold and, in the silence, keep-alives.
    ASSERT_TRUE(dev.wait_messages("playback", 32, 0, 2, 3s)) << "no keep-alive while held";
    // Counted after two keep-alives and not at the refusal, because frames already on their way
    // when the hold went out may still be handed over. The count can therefore lie above 5, but
    // must stay below the clip's 30.
    const size_t held_at = r.frame_list().size();
    EXPECT_LT(held_at, 30u) << "the hold did not hold the device";
    // A window for a frame while held: what is checked is that none comes.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(r.frame_list().size(), held_at) << "frames while held";
    auto msgs = link_messages(dev, 1);
    ASSERT_GE(msgs.size(), 3u);
    EXPECT_EQ(msgs[0], std::make_pair(121, 0));
    EXPECT_EQ(msgs[1], std::make_pair(122, 121)) << "every open begins with a data request";
    EXPECT_EQ(count_of(msgs, 122, 122), 1u) << "one hold for the refused frame";
    EXPECT_EQ(count_of(msgs, 122, 121), 1u);
    EXPECT_EQ(r.count(300), 0u) << "a held stream stays open through its time-outs";

    ZVNetReqRecordData(h.h);
    ASSERT_TRUE(r.wait_frames(30, 5s));
    ASSERT_TRUE(r.wait_code(309));
    // A window for a second end: what is checked is that none comes.
    std::this_thread::sleep_for(100ms);
    {
        // The callbacks run on another thread, so ends is read under the recorder's mutex. The
        // block gives the lock back before the next request and the stop, during which a callback
        // might need it.
        std::lock_guard<std::mutex> l(r.m);
        EXPECT_EQ(r.ends, 1) << "the end of the range reaches the callback once, without a frame";
    }
    // After the end no request goes out until a frame comes.
    const size_t requests = count_of(link_messages(dev, 1), 122, 121);
    ZVNetReqRecordData(h.h);
    // A window for a request: what is checked is that none goes out.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count_of(link_messages(dev, 1), 122, 121), requests);
    // Stopped here and not left to the destructor, because the check of the code list below
    // expects the 300 that the stop brings as its last entry.
    h.stop();

    // In the open's payload the login handle is at 0, the channel at 4, the record type at 8, the
    // begin at 12 and the end at 20. A date is a two-byte year and then one byte each for month,
    // day, hour, minute and second, so the end's minute is at 20 + 5 = 25.
    const auto open = hex_bytes(dev.messages("playback", 121)[0]["payload"].asString());
    ASSERT_EQ(open.size(), 68u);
    EXPECT_EQ(rd32(open.data()), kLoginHandle);
    EXPECT_EQ(rd32(open.data() + 4), 2u);
    EXPECT_EQ(rd32(open.data() + 8), 4u);
    EXPECT_EQ(rd16(open.data() + 12), 2024);
    EXPECT_EQ(open[14], 3);
    EXPECT_EQ(open[15], 5);
    EXPECT_EQ(open[16], 10);
    EXPECT_EQ(rd16(open.data() + 20), 2024);
    EXPECT_EQ(open[25], 30) << "end minute";
    EXPECT_EQ(open[28], 1) << "stream type";
    EXPECT_EQ(rd32(open.data() + 64), 7u) << "open option";
    // Bytes 29 to 63 lie between the stream type and the open option. There are 64 - 29 = 35 of
    // them, so a count of 35 zeros means that none is set.
    EXPECT_EQ(std::count(open.begin() + 29, open.begin() + 64, 0), 35);

    EXPECT_EQ(without(r.code_list(), {300}), (std::vector<int>{303, 304, 324, 309}));
    EXPECT_EQ(r.code_list().back(), 300) << "the stop closes the stream";
    const auto frames = r.frame_list();
    EXPECT_EQ(frames.front().time_us(), utc_us(2024, 3, 5, 10, 0, 0));
    const probe_result pr = ffprobe_h264(r.write_h264(dev.dir() + "/play.h264"));
    EXPECT_EQ(pr.frames, 30);
    EXPECT_EQ(pr.width, 1920);
    EXPECT_EQ(pr.errors, "");
}

// Mode 3 plays key frames forward and mode 20 plays them backward. Both send a control, main 124
// with the mode as its sub number, between the open and the first data request. For mode 3 it is
// empty; for mode 20 it carries the time range, while the open itself starts at midnight of the
// same day.
TEST_F(PlaybackTask, KeyFrameAndReverseModesQueueTheirControlAfterTheOpen) {
    const std::string clip = media_clips::h264_1080();
    ASSERT_FALSE(clip.empty());
    for (uint8_t mode : {uint8_t(3), uint8_t(20)}) {
        SCOPED_TRACE(int(mode));
        media_device dev({"--srp", "0", "--wire", "0", "--clip", clip, "--frames", "6", "--fps", "200"});
        ASSERT_NE(dev.port(), 0);
        login(media_desc(dev.port(), 0));
        recorder r;
        ZVNetRecordPlayParamV2 p = play_param(r, 0, mode);
        // Hour, minute and second are all different and none is 0, so a swapped field or a time
        // cleared to midnight shows in the bytes below.
        p.ex.base.begin = date_time(2024, 3, 5, 10, 20, 30);
        play_handle h(handle(), p);
        ASSERT_TRUE(r.wait_code(309)) << "the mode's frames did not run to the end";
        const auto msgs = dev.messages("playback");
        ASSERT_GE(msgs.size(), 3u);
        EXPECT_EQ(msgs[1]["main"].asInt(), 124);
        EXPECT_EQ(msgs[1]["sub"].asInt(), mode);
        const auto open = hex_bytes(msgs[0]["payload"].asString());
        if (mode == 3) {
            EXPECT_EQ(msgs[1]["size"].asInt(), 0);
            EXPECT_EQ(open[16], 10);
            EXPECT_EQ(open[17], 20);
            EXPECT_EQ(open[18], 30);
        } else {
            // Begin and end take 8 bytes each, with the hour at offset 4 of each: 10 for the begin
            // at byte 4, and 10 for the end at byte 8 + 4 = 12.
            const auto range = hex_bytes(msgs[1]["payload"].asString());
            ASSERT_EQ(range.size(), 16u);
            EXPECT_EQ(range[4], 10) << "the control carries the caller's begin as it is";
            EXPECT_EQ(range[5], 20);
            EXPECT_EQ(range[12], 10) << "and the end";
            // The OR is 0 only when hour, minute and second are all 0. The day is checked apart,
            // as it must stay 5.
            EXPECT_EQ(open[16] | open[17] | open[18], 0) << "a reverse open begins at 00:00:00";
            EXPECT_EQ(open[15], 5);
        }
        EXPECT_EQ(msgs[2]["main"].asInt(), 122);
        const auto frames = r.frame_list();
        ASSERT_EQ(frames.size(), 6u);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].kind(), 'I');
            if (i) {
                // One comparison serves both directions: in mode 3 each frame must be later than
                // the one before, and in mode 20 it must not be.
                EXPECT_EQ(frames[i].time_us() > frames[i - 1].time_us(), mode == 3) << i;
            }
        }
        h.stop();
        // The fixture's one connection serves both passes, so it logs out while this pass's device
        // still runs. The next pass logs in to a new device on a port of its own.
        logout();
    }
}

TEST_F(PlaybackTask, ALostStreamResumesAtTheLastKeyFrameWithoutASecondMarker) {
    const std::string clip = media_clips::h264_1080();
    ASSERT_FALSE(clip.empty());
    // The value is the index of the option that asks for the marker. Option 2 gives a marker with
    // number 0, option 3 one with number 1.
    for (int marker : {2, 3}) {
        SCOPED_TRACE(marker);
        // Key frames every 10 frames of 40 ms: the last one before frame 33 is at 10:00:01.2.
        media_device dev({"--srp", "0", "--wire", "1", "--clip", clip, "--frames", "40", "--scenario", "drop",
                          "--after", "33"});
        ASSERT_NE(dev.port(), 0);
        login(media_desc(dev.port(), 1));
        recorder r;
        ZVNetRecordPlayParamV2 p = play_param(r, 0);
        p.ex.base.options[marker] = 1;
        play_handle h(handle(), p);
        ASSERT_TRUE(r.wait_code(304, 2, 8s)) << "no second open";
        // The first link drops after 33 frames, so 38 can be reached only with frames of the
        // second stream.
        ASSERT_TRUE(r.wait_frames(33 + 5));
        const auto opens = dev.messages("playback", 121);
        ASSERT_EQ(opens.size(), 2u);
        const auto second = hex_bytes(opens[1]["payload"].asString());
        EXPECT_EQ(second[16], 10);
        EXPECT_EQ(second[17], 0);
        // Frame 30 is 30 * 40 ms = 1.2 s into the range, and the fraction is cut off: the second
        // open asks for 10:00:01.
        EXPECT_EQ(second[18], 1) << "the UTC second of the last key frame handed out";
        const auto calls = r.all_calls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0].size, 0) << "the marker comes first, with size 0";
        EXPECT_EQ(calls[0].number(), marker == 2 ? 0u : 1u);
        // The marker's size is 0, yet it comes with a header that can be read: the tag at its
        // start and the word at offset 12 are both checked.
        EXPECT_EQ(std::memcmp(calls[0].bytes.data(), "ZVFmI", 5), 0);
        EXPECT_EQ(rd32(calls[0].bytes.data() + 12), 0u);
        EXPECT_GT(calls[1].size, 0);
        EXPECT_EQ(r.notices, 1) << "a reconnect sends no marker";
        const auto codes = r.code_list();
        ASSERT_GE(codes.size(), 6u);
        // Only the first six codes are compared. What follows depends on how far the second stream
        // has got by now.
        EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 6),
                  (std::vector<int>{303, 304, 324, 300, 303, 304}));
        h.stop();
        logout();
    }
}

// The channel picks the fake device's answer: 1000 plus the result wanted, so channel 1050 is
// refused with 50. All tasks run side by side on one login. Each refusal must give its own code
// and then 305; after 69 alone the task opens again.
TEST_F(PlaybackTask, RefusalsEndTheTaskExceptTooManyPlaybacksWhichRetries) {
    media_device dev({"--srp", "0", "--wire", "1"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    struct row {
        int result, code;
        uint32_t last_error;
    };
    const std::vector<row> rows = {{50, 310, ZVNetENoRight},
                                   {407, 310, 0},
                                   {68, 308, 0},
                                   {322, 306, 0},
                                   {325, 307, 0},
                                   {360, 311, 0},
                                   {409, 323, 0},
                                   {69, 325, 0}};
    // The tasks hold the recorders' addresses, so each recorder has its own allocation that stays
    // put when the vector grows. recs is declared before handles, so at the end the tasks stop
    // before their recorders go.
    std::vector<std::unique_ptr<recorder>> recs;
    std::vector<std::unique_ptr<play_handle>> handles;
    for (const row &r : rows) {
        recs.push_back(std::make_unique<recorder>());
        handles.push_back(std::make_unique<play_handle>(handle(), play_param(*recs.back(), 1000 + r.result)));
        ASSERT_NE(handles.back()->h, nullptr);
    }
    // The third 325 means that two retries have been refused after the first open.
    ASSERT_TRUE(recs.back()->wait_code(325, 3)) << "69 is tried again";
    // A window for a retry of the other refusals: what is checked is that none comes.
    std::this_thread::sleep_for(200ms);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].result);
        const auto codes = recs[i]->code_list();
        ASSERT_GE(codes.size(), 3u);
        EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 3),
                  (std::vector<int>{303, rows[i].code, 305}));
        if (rows[i].result == 69) {
            EXPECT_GE(recs[i]->ms_between(305, 303), 90) << "1000 ms (shortened) before the next open";
        } else {
            EXPECT_EQ(codes.size(), 3u) << "the task ended after the refusal";
            std::lock_guard<std::mutex> l(recs[i]->m);
            // The entry read is the second, as the row's code is the second in the list, after
            // 303.
            EXPECT_EQ(recs[i]->errors[1], rows[i].last_error);
        }
    }
    size_t opens_of_407 = 0;
    // The channel is the word at offset 4 of the open, here 1000 + 407 = 1407.
    for (const auto &m : dev.messages("playback", 121))
        opens_of_407 += rd32(hex_bytes(m["payload"].asString()).data() + 4) == 1407;
    EXPECT_EQ(opens_of_407, 1u);
}

TEST_F(PlaybackTask, DeviceNoticesNoDataBandwidthAndAnUnpromptedReposition) {
    struct row {
        const char *scenario;
        int code;
        size_t frames; // that reach the caller
        int ends;
    };
    // A notice in the stream drops a frame in progress and the frames up to the next
    // key frame (the tenth): 4 before it, 2 after.
    const std::vector<row> rows = {{"nodata", 301, 0, 1}, {"bandwidth", 308, 6, 1}, {"repos", 0, 6, 1}};
    for (const row &x : rows) {
        SCOPED_TRACE(x.scenario);
        media_device dev(
            {"--srp", "0", "--wire", "0", "--frames", "12", "--scenario", x.scenario, "--after", "4"});
        ASSERT_NE(dev.port(), 0);
        login(media_desc(dev.port(), 0));
        recorder r;
        play_handle h(handle(), play_param(r, 0));
        ASSERT_TRUE(r.wait([](recorder &rec) { return rec.ends >= 1; })) << "no end notice";
        // Leaves time for a surplus frame or a second end notice to show before the counts are
        // compared.
        std::this_thread::sleep_for(50ms);
        if (x.code) {
            EXPECT_EQ(r.count(x.code), 1u);
        }
        // The reposition that nobody asked for does not freeze the playback.
        EXPECT_EQ(r.frame_list().size(), x.frames);
        std::lock_guard<std::mutex> l(r.m);
        EXPECT_EQ(r.ends, x.ends);
    }
}

// The device goes silent after 5 frames. The task asks for data again after the first two
// time-outs, then closes with 300 and opens a second link, on which the range runs to its end.
TEST_F(PlaybackTask, AStalledDeviceIsAskedAgainThenTheStreamClosesAndReopens) {
    media_device dev({"--srp", "0", "--wire", "1", "--frames", "20", "--scenario", "stall", "--after", "5"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    recorder r;
    play_handle h(handle(), play_param(r, 0));
    ASSERT_TRUE(r.wait_code(304, 2, 5s));
    ASSERT_TRUE(r.wait_code(309, 1, 5s));
    // Taken from link 1 alone, because the second open brings a data request of its own that would
    // spoil the count.
    const auto first = link_messages(dev, 1);
    // The open's request, and one more after each of two silent time-outs.
    EXPECT_EQ(count_of(first, 122, 121), 3u);
    // Keep-alives belong to a stream that the caller holds. Here nothing was refused, so silence
    // leads to data requests instead.
    EXPECT_EQ(count_of(first, 32, 0), 0u);
    const auto codes = r.code_list();
    ASSERT_GE(codes.size(), 5u);
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 5),
              (std::vector<int>{303, 304, 324, 300, 303}));
}

// The second frame's callback sleeps for 150 ms while another thread asks for data after 30 ms, so
// the request falls well inside the callback. It must be kept and sent later, not lost.
TEST_F(PlaybackTask, ADataRequestDuringTheFrameCallbackGoesOutWhenItReturns) {
    media_device dev({"--srp", "0", "--wire", "0", "--frames", "8", "--fps", "100"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 0));
    recorder r;
    ZVNetRecordPlayTask *task = nullptr;
    std::thread other;
    r.after_frame = [&](recorder &rec, const frame_copy &) {
        if (rec.frame_list().size() != 2)
            return;
        other = std::thread([&] {
            std::this_thread::sleep_for(30ms);
            ZVNetReqRecordData(task);
        });
        std::this_thread::sleep_for(150ms); // the callback is still running: the case tested
    };
    ZVNetRecordPlayParamV2 p = play_param(r, 0);
    task = ZVNetStartRecordPlayV2(handle(), &p);
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(r.wait_code(309));
    // 309 comes after the frames, so by now the second frame's callback has started the thread and
    // there is something to join.
    other.join();
    EXPECT_TRUE(dev.wait_messages("playback", 122, 121, 2, 2s)) << "the request made meanwhile was dropped";
    // A window for a third request: what is checked is that none goes out.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(count_of(link_messages(dev, 1), 122, 121), 2u);
    ZVNetStopRecordPlay(&task);
}

// A caller that asks for data from inside one kind of call (a frame, the first-frame
// marker or the end of the range) and waits there for the device to get the request.
struct asking_caller : recorder {
    enum call_kind { frame, marker, end } kind = frame;
    const media_device *dev = nullptr;
    // The first callback can run before ZVNetStartRecordPlayV2 has returned in the test's thread,
    // so the handle reaches the worker through a future and not a plain pointer.
    std::shared_future<ZVNetRecordPlayTask *> task;
    bool asked = false;         // the worker's thread only
    std::promise<bool> arrived; // the request reached the device during the call

    static int call(const uint8_t *f, int size, void *u) {
        // play_param stored a recorder pointer in user_data. The void pointer must go back to that
        // same type first and only then down to asking_caller; a direct cast would rely on both
        // having one address.
        auto *a = static_cast<asking_caller *>(static_cast<recorder *>(u));
        const int result = recorder::frame(f, size, u);
        // Null is tested first, since the end of the range also comes without data. A call with a
        // frame pointer but size 0 is the marker.
        const call_kind k = !f ? end : size == 0 ? marker : frame;
        if (k != a->kind || a->asked)
            return result;
        // Set before the wait so that a later call of the same kind returns early: a promise takes
        // one value, and a second set_value would throw.
        a->asked = true;
        if (a->task.wait_for(zvtest::scaled(2s)) == std::future_status::ready)
            ZVNetReqRecordData(a->task.get());
        // The open's request and this one.
        a->arrived.set_value(a->dev->wait_messages("playback", 122, 121, 2, 2s));
        return result;
    }
};

// Unlike a request from another thread, one made on the callback's own thread must go out at once.
// The callback waits for the device to get it, so a task that sent it only after the return would
// let that wait run out.
TEST_F(PlaybackTask, ADataRequestFromInsideACallbackGoesOutBeforeItReturns) {
    for (const auto kind : {asking_caller::frame, asking_caller::marker, asking_caller::end}) {
        SCOPED_TRACE(kind);
        media_device dev({"--srp", "0", "--wire", "0", "--frames", "8", "--fps", "100"});
        ASSERT_NE(dev.port(), 0);
        login(media_desc(dev.port(), 0));
        asking_caller a;
        a.kind = kind;
        a.dev = &dev;
        std::promise<ZVNetRecordPlayTask *> started;
        a.task = started.get_future().share();
        std::future<bool> arrived = a.arrived.get_future();
        ZVNetRecordPlayParamV2 p = play_param(a, 0);
        p.ex.base.frame_cb = &asking_caller::call;
        // The marker is sent on demand, so it is asked for only in the pass that waits for it.
        p.ex.base.options[2] = kind == asking_caller::marker ? 1 : 0;
        ZVNetRecordPlayTask *task = ZVNetStartRecordPlayV2(handle(), &p);
        // Must follow the start directly, as a callback may already be waiting in call() for this
        // value.
        started.set_value(task);
        ASSERT_NE(task, nullptr);
        const bool called = arrived.wait_for(zvtest::scaled(10s)) == std::future_status::ready;
        EXPECT_TRUE(called) << "no such call";
        // get() would block if the value had not been set, so it is reached only when called is
        // true.
        EXPECT_TRUE(called && arrived.get()) << "the request waited for the callback to return";
        EXPECT_TRUE(a.wait_code(309));
        ZVNetStopRecordPlay(&task);
        logout();
    }
}

// All 25 frames must decode although the bandwidth notice comes after the third. Here frames
// travel whole, so the notice cuts none in half, whereas on the other road it costs the frames up
// to the next key frame.
TEST_F(PlaybackTask, SealedFramesAndTheirMarkersOnTheWholeFrameRoad) {
    const std::string clip = media_clips::h264_1080();
    ASSERT_FALSE(clip.empty());
    media_device dev(
        {"--srp", "4", "--clip", clip, "--frames", "25", "--scenario", "bandwidth", "--after", "3"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 4));
    recorder r;
    play_handle h(handle(), play_param(r, 0));
    ASSERT_TRUE(r.wait_code(309, 1, 8s));
    EXPECT_EQ(r.count(308), 1u);
    EXPECT_EQ(dev.messages("playback", 121)[0]["mode"].asInt(), 4);
    const probe_result pr = ffprobe_h264(r.write_h264(dev.dir() + "/sealed.h264"));
    EXPECT_EQ(pr.frames, 25);
    EXPECT_EQ(pr.errors, "");
}

// ---- the HTTP-API road ----

TEST_F(PlaybackTask, HttpApiPlaybackHeldWithZeroResumesOnADataRequest) {
    http_test::fake_server dev("stream_device.py",
                               {"--http-key", "--frames", "12", "--wait-every", "5", "--end", "7"});
    login(http_desc(uint16_t(dev.port())));
    recorder r;
    r.refuse = {3};
    ZVNetRecordPlayParamV2 p = play_param(r, 4);
    p.ex.base.options[2] = 1; // mode-switch notice
    play_handle h(handle(), p);
    // Frames 4 and 5 still arrive after the refusal of 3, because the device pauses by itself only
    // after every fifth frame.
    ASSERT_TRUE(r.wait_frames(5));
    // A window for a frame or a request while held: what is checked is that none comes.
    std::this_thread::sleep_for(300ms);
    auto requests = [&] {
        size_t n = 0;
        for (const auto &e : http_test::json_lines(dev.log()))
            n += e.isMember("head") && e["head"]["msg_type"].asInt() == 5;
        return n;
    };
    EXPECT_EQ(r.frame_list().size(), 5u);
    EXPECT_EQ(requests(), 0u) << "the held stream was asked for more";
    ZVNetReqRecordData(h.h);
    ASSERT_TRUE(r.wait_frames(12)) << dev.log();
    ASSERT_TRUE(r.wait([](recorder &x) { return x.ends == 1; }));
    // Of 12 frames the device pauses after 5 and after 10. The caller's request ends the first
    // pause, and the task asks by itself at the second.
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(r.notices, 1) << "the first-frame notice";
    h.stop();
    for (int code : {303, 304, 305, 324})
        EXPECT_EQ(r.count(code), 0u) << code;
    EXPECT_GE(r.count(300), 1u);
    // Stays null if no entry of type 2 was logged; jsoncpp then reads the channel as 0, and the
    // check against 4 fails.
    Json::Value open;
    for (const auto &e : http_test::json_lines(dev.log()))
        if (e.isMember("head") && e["head"]["msg_type"].asInt() == 2)
            open = e["body"];
    EXPECT_EQ(open["channel"].asInt(), 4);
    EXPECT_EQ(open["stream_mode"].asString(), "Substream");
    EXPECT_EQ(open["start_date"].asString(), "03/05/2024");
    EXPECT_EQ(open["start_time"].asString(), "10:00:00");
    EXPECT_EQ(open["end_time"].asString(), "10:30:00");
    EXPECT_EQ(open["need_frame_num"].asInt(), 200);
    EXPECT_EQ(open["play_speed"].asInt(), 0);
    EXPECT_EQ(open["record_type"].asUInt(), 4u);
}

} // namespace
