// The live preview session, PTZ and the device snapshot, and the play-instance
// controls, against recorders of the ZVNet and ZVPlay entries: the records handed
// over, the status texts, the frame filter, the answers without session or instance.
#include "ZVSDKWrapper.h"
#include "device/wrapper_device.h"
#include "sessions/preview.h"
#include "sessions/talk.h"
#include "wait_until.h"
#include "wrapper_test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace wrapper_test;
using zvwrapper::calls;
using zvwrapper::preview;
using zvwrapper::talk;

// Stand-ins for the handles the libraries would answer.
int play_object, subscriber_object, talk_object;
// The recorders hand out these three addresses as handles and compare against them, so a check
// such as *h == kTalk shows that the session gave back the very handle it was given.
auto *const kTalk = reinterpret_cast<ZVNetDualtalkTask *>(&talk_object);
ZVPlayHandle const kPlay = &play_object;
auto *const kSubscriber = reinterpret_cast<ZVNetPreviewSubscriber *>(&subscriber_object);

// The tests pass a reports object as the user pointer of a session, and the static functions below
// cast that pointer back. It therefore has to outlive the session it was given to.
struct reports {
    std::vector<std::string> statuses;
    std::vector<std::string> zooms;
    int filter_answer = 1;
    int filtered = 0;
    // A plain function pointer carries no object, so the object travels in user. The text is
    // copied into a string, which lets a test compare it after the callback has returned.
    static void on_status(const char *json, void *user) {
        static_cast<reports *>(user)->statuses.emplace_back(json);
    }
    static void on_zoom(const char *json, void *user) {
        static_cast<reports *>(user)->zooms.emplace_back(json);
    }
    // Counts before answering, so a test can tell a frame the filter refused from a frame it was
    // never asked about. The frame itself is not looked at; the answer is whatever the test put in
    // filter_answer beforehand.
    static int filter(const void *, int, void *user) {
        auto *r = static_cast<reports *>(user);
        ++r->filtered;
        return r->filter_answer;
    }
    // The "status" member of every report.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (auto &s : statuses) {
            Json::Value v;
            // The parse result is not checked. An object without a "status" member adds an empty
            // string instead of being skipped, so the list keeps one entry per report and a
            // comparison of the whole list notices it.
            Json::Reader().parse(s, v);
            out.push_back(v["status"].asString());
        }
        return out;
    }
};

// Records every preview, PTZ, capture and control entry; the table goes back afterwards.
class LiveCalls : public ::testing::Test {
protected:
    // These switches are static because the recorders are lambdas without captures, as a
    // conversion to a plain function pointer requires, and so cannot reach the fixture object.
    // Static values survive from test to test, which is why SetUp resets each of them.
    static inline bool subscribe_fails = false;
    static inline int ptz_answer = 1;
    static inline int64_t played_time = 0;
    static inline int picture_w = 0, picture_h = 0;
    static inline bool talk_fails = false;
    // What the player answers to ZVPlayStartDualTalk_V1: with 0 the talk start succeeds, while -4
    // and -1 stand for a refusal in the tests below.
    static inline int talk_answer = 0;
    // When set, it runs inside ZVNetSendDualtalkData on the sending thread, which lets a test hold
    // a send open while another thread stops the talk.
    static inline std::function<void()> during_send;
    // Atomic because the thread that stops the talk writes it while the sending thread may be
    // reading it.
    static inline std::atomic<bool> talk_freed{false};

    void SetUp() override {
        // The copy has to be taken before the first entry is replaced; otherwise TearDown would
        // put recorders back instead of the real table.
        saved_ = calls();
        recorded().clear();
        subscribe_fails = false;
        ptz_answer = 1;
        played_time = 0;
        picture_w = picture_h = 0;
        talk_fails = false;
        talk_answer = 0;
        during_send = nullptr;
        talk_freed = false;
        zvwrapper::set_log_callback(on_log);
        // Discards lines left from before, since the tests compare take_messages() with exact
        // lists.
        take_log();
        // A reference to the live table, not a copy: each assignment below takes effect at once
        // for the wrapper.
        auto &c = calls();
        // note() takes the entry's name, the bytes of the block handed over with their size, and a
        // list of plain numbers. Tests read these back as name, record and args.
        c.ZVPlayCreatePlayInstance = [](unsigned type) -> ZVPlayHandle {
            note("ZVPlayCreatePlayInstance", nullptr, 0, {type});
            return kPlay;
        };
        c.ZVPlaySetCallbackMessageEx = [](ZVPlayHandle, ZVPlayMessageCallback, void *) {
            // The comma expression records the call first and then answers 0; many of the player's
            // entries below use the same form.
            return note("ZVPlaySetCallbackMessageEx", nullptr, 0), 0;
        };
        c.ZVPlaySetPlayWndEx = [](ZVPlayHandle, ZVPlayWindow w, const ZVPlayWndParam *p) {
            return note("ZVPlaySetPlayWndEx", p, sizeof *p, {reinterpret_cast<long long>(w)}), 0;
        };
        c.ZVPlaySetCushionRange = [](ZVPlayHandle, int on, int ms) {
            return note("ZVPlaySetCushionRange", nullptr, 0, {on, ms}), 0;
        };
        c.ZVPlayRegisterSdkwrapperDrawCallback = [](ZVPlayHandle, ZVPlayDrawCallback, void *) {
            return note("ZVPlayRegisterSdkwrapperDrawCallback", nullptr, 0), 0;
        };
        c.ZVPlaySetZoomCallback = [](ZVPlayHandle, const ZVPlayZoomCallbackParam *p) {
            note("ZVPlaySetZoomCallback", p, sizeof *p);
        };
        c.ZVPlayRegisterPictureCallback = [](ZVPlayHandle, const ZVPlayPictureCallbackParam *p) {
            return note("ZVPlayRegisterPictureCallback", p, 32), 0;
        };
        c.ZVPlayRegisterManyCallbacks = [](ZVPlayHandle, const ZVPlayManyCallbacks *p) {
            return note("ZVPlayRegisterManyCallbacks", p, sizeof *p), 0;
        };
        c.ZVPlayStartPlay = [](ZVPlayHandle) { return note("ZVPlayStartPlay", nullptr, 0), 0; };
        c.ZVPlayStopPlay = [](ZVPlayHandle) { return note("ZVPlayStopPlay", nullptr, 0), 0; };
        c.ZVPlayDestroyPlayInstance = [](ZVPlayHandle) {
            return note("ZVPlayDestroyPlayInstance", nullptr, 0), 0;
        };
        c.ZVPlayInputNetFrame = [](ZVPlayHandle, const void *f, int size) {
            return note("ZVPlayInputNetFrame", f, size_t(size)), 0;
        };
        c.ZVPlayClearFrameBuffer = [](ZVPlayHandle) { return note("ZVPlayClearFrameBuffer", nullptr, 0), 0; };
        c.ZVPlayClearFlagEx = [](ZVPlayHandle, int f) { note("ZVPlayClearFlagEx", nullptr, 0, {f}); };
        // The call is recorded before the answer is chosen, so a refused subscription still shows
        // up in the list.
        c.ZVNetStartPreviewV1 = [](ZVNetConnection *,
                                   const ZVNetPreviewParamV1 *p) -> ZVNetPreviewSubscriber * {
            note("ZVNetStartPreviewV1", p, sizeof *p);
            return subscribe_fails ? nullptr : kSubscriber;
        };
        c.ZVNetStopPreview = [](ZVNetConnection *, ZVNetPreviewSubscriber **h) {
            // The comparison has to happen before the handle is cleared, since afterwards it would
            // be 0 for a correct handle as well. Setting *h to null leaves the caller without a
            // handle to stop again.
            note("ZVNetStopPreview", nullptr, 0, {*h == kSubscriber});
            *h = nullptr;
        };
        c.ZVNetPTZControl = [](ZVNetConnection *, int code, void *block) {
            note("ZVNetPTZControl", block, 44, {code});
            return ptz_answer;
        };
        c.ZVNetCapture = [](ZVNetConnection *, const ZVNetCaptureParam *p) {
            return note("ZVNetCapture", p, sizeof *p), 1;
        };
        c.ZVPlayFishControl = [](ZVPlayHandle, const void *p) {
            return note("ZVPlayFishControl", p, 288), 0;
        };
        // Not recorded, as it only supplies a value. With the default of 0 by 0 it plays a player
        // that has no picture yet.
        c.ZVPlayGetPlayPicSize = [](ZVPlayHandle, int *w, int *h) {
            *w = picture_w;
            *h = picture_h;
            return 0;
        };
        c.ZVPlayAdjustViewArea = [](ZVPlayHandle, int l, int r, int t, int b) {
            return note("ZVPlayAdjustViewArea", nullptr, 0, {l, r, t, b}), 0;
        };
        c.ZVPlayGetCurPlayedTime = [](ZVPlayHandle) { return played_time; };
        c.ZVPlayGetFrameInfo = [](ZVPlayHandle, ZVPlayFrameInfo *i) {
            i->frameRate = 25;
            i->bitRate = 4096;
            return 0;
        };
        c.ZVPlayStartlocalrecordFileEx = [](ZVPlayHandle, const ZVPlayRecordParam *p) {
            note("ZVPlayStartlocalrecordFileEx", p, sizeof *p);
            // A second entry under its own name keeps the two texts by content, joined with a bar,
            // as in "a.mp4|a.jpg". Because the name differs, counting ZVPlayStartlocalrecordFileEx
            // still gives one entry per call.
            recorded().push_back({"record texts", std::string(p->path) + "|" + p->picturePath, {}});
            return 0;
        };
        c.ZVPlayRenderActualProportion = [](ZVPlayHandle, int code) {
            note("ZVPlayRenderActualProportion", nullptr, 0, {code});
        };
        c.ZVNetStartDualtalk = [](ZVNetConnection *, const ZVNetDualtalkParam *p) -> ZVNetDualtalkTask * {
            note("ZVNetStartDualtalk", p, sizeof *p);
            return talk_fails ? nullptr : kTalk;
        };
        c.ZVNetSendDualtalkData = [](ZVNetDualtalkTask *t, const ZVNetDualtalkFrame *f) {
            // The hook runs before the send is recorded, so while it runs the send counts as still
            // in progress.
            if (during_send)
                during_send();
            // ZVNet sends the 40-byte head and the payload's length after it.
            note("ZVNetSendDualtalkData", f->frame, size_t(f->length) + 40, {t == kTalk});
        };
        c.ZVNetStopDualtalk = [](ZVNetDualtalkTask **h) {
            // Set before anything else, so a send still running at this moment can see that the
            // talk is already gone.
            talk_freed = true;
            note("ZVNetStopDualtalk", nullptr, 0, {*h == kTalk});
            *h = nullptr;
        };
        c.ZVPlayRegisterSetDualCallback = [](ZVPlayHandle, ZVPlayTalkCallback cb, void *) {
            // The recorded number is 1 when the registered function is talk's own, so the tests
            // need not compare function pointers themselves. The audio level entry below does the
            // same.
            return note("ZVPlayRegisterSetDualCallback", nullptr, 0, {cb == &talk::on_record_data}), 0;
        };
        c.ZVPlayRegisterSetAudioDbCallback = [](ZVPlayHandle, ZVPlayAudioDbCallback cb, void *) {
            return note("ZVPlayRegisterSetAudioDbCallback", nullptr, 0, {cb == &talk::on_audio_level}), 0;
        };
        c.ZVPlayStartDualTalk_V1 = [](ZVPlayHandle, const ZVPlayDualTalkParam *p) {
            return note("ZVPlayStartDualTalk_V1", p, sizeof *p), talk_answer;
        };
        c.ZVPlayStopDualTalk = [](ZVPlayHandle) { return note("ZVPlayStopDualTalk", nullptr, 0), 0; };
        c.ZVPlaySendDualTalkData = [](ZVPlayHandle, const void *d, int n) {
            return note("ZVPlaySendDualTalkData", d, size_t(n)), 0;
        };
        // Created last, when the recorders are in place, so whatever the device calls from here on
        // goes through them.
        dev_ = static_cast<zvwrapper::wrapper_device *>(zv_create_device());
    }
    // The device is destroyed while the recorders are still installed; only then do the real
    // entries return. The log callback goes last, so lines written during the destruction still
    // have a receiver.
    void TearDown() override {
        zv_destroy_device(dev_);
        calls() = saved_;
        zvwrapper::set_log_callback(nullptr);
    }

    // The smallest start request: device, text, status callback and user pointer. The braces zero
    // the other members, so a test that wants a window, a zoom callback or a filter sets it on the
    // result. The text is referred to, not copied.
    zv_preview_start_param block(const char *json) {
        zv_preview_start_param b{};
        b.device = dev_;
        b.json = json;
        b.status_cb = &reports::on_status;
        b.user = &seen_;
        return b;
    }
    // Takes a const reference so that a test can pass the result of block() directly. A failed
    // start stays null through the cast.
    preview *start(const zv_preview_start_param &b) { return static_cast<preview *>(zv_start_preview(&b)); }

    zvwrapper::library_calls saved_;
    zvwrapper::wrapper_device *dev_ = nullptr;
    // Its address is the user pointer of the sessions started through block(). As a fixture member
    // it lives until after the test body, where those sessions are stopped.
    reports seen_;
};

// One start with a window, a zoom callback and one player callback, checked down to the offsets in
// the blocks, then the stop. The offsets assume pointers of eight bytes.
TEST_F(LiveCalls, PreviewStartHandsTheRecordsOverInOrder) {
    int window = 0;
    auto b = block(R"({"channel": 3, "stream type": "sub stream", "auto connect": true,
                       "disable hardware decode": true})");
    b.window = &window;
    b.zoom_cb = &reports::on_zoom;
    // Only slot 2 of the callback table is filled, so the checks below can tell a correctly placed
    // pointer from one that slipped into a neighbouring slot.
    b.player_callbacks[2] = reinterpret_cast<void *>(&reports::filter);
    preview *s = start(b);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->running());
    EXPECT_EQ(s->play_handle(), kPlay);
    std::vector<std::string> order;
    for (auto &c : recorded())
        order.push_back(c.name);
    // Comparing the whole list also catches an extra call. The subscription has to be last: frames
    // can arrive as soon as it exists, and on_net_frame passes them to a player that must already
    // be set up.
    EXPECT_EQ(order, (std::vector<std::string>{"ZVPlayCreatePlayInstance", "ZVPlaySetCallbackMessageEx",
                                               "ZVPlaySetPlayWndEx", "ZVPlaySetCushionRange",
                                               "ZVPlaySetZoomCallback", "ZVPlayRegisterManyCallbacks",
                                               "ZVPlayStartPlay", "ZVNetStartPreviewV1"}));
    // A preview asks for a play instance of type 2; the talk tests expect 3.
    EXPECT_EQ(named("ZVPlayCreatePlayInstance")[0].args, std::vector<long long>{2});
    const auto wnd = named("ZVPlaySetPlayWndEx")[0];
    EXPECT_EQ(wnd.args[0], reinterpret_cast<long long>(&window));
    EXPECT_EQ(wnd.record.size(), 260u);
    EXPECT_EQ(rd<uint8_t>(wnd.record, 4), 1);
    EXPECT_EQ(named("ZVPlaySetCushionRange")[0].args, (std::vector<long long>{1, 200}));
    const auto many = named("ZVPlayRegisterManyCallbacks")[0].record;
    EXPECT_EQ(rd<void *>(many, 0), &seen_);
    // The user pointer takes the first 8 bytes and the slots follow it, so slot 2 lies at 8 + 2 *
    // 8 = 24. Slot 0, at 8, was left empty and must arrive as null.
    EXPECT_EQ(rd<void *>(many, 8 + 16), reinterpret_cast<void *>(&reports::filter));
    EXPECT_EQ(rd<void *>(many, 8), nullptr);

    const std::string p = named("ZVNetStartPreviewV1")[0].record;
    ASSERT_EQ(p.size(), 320u);
    // Channel 3 from the start text. The byte after it is the stream type, where "sub stream" is
    // 1.
    EXPECT_EQ(rd<uint32_t>(p, 0), 3u);
    EXPECT_EQ(rd<uint8_t>(p, 4), 1);
    EXPECT_EQ(rd<uint32_t>(p, 8), 0u);
    EXPECT_EQ(rd<uint32_t>(p, 12), 1u);
    EXPECT_EQ(rd<void *>(p, 16), reinterpret_cast<void *>(&preview::on_net_frame));
    // The session itself is the user data, which is how the static callbacks find their object
    // again. The tests below pass it by hand in the same way.
    EXPECT_EQ(rd<void *>(p, 24), s);
    EXPECT_EQ(rd<void *>(p, 32), nullptr);
    EXPECT_EQ(rd<void *>(p, 48), reinterpret_cast<void *>(&preview::on_net_status));
    EXPECT_EQ(rd<void *>(p, 56), reinterpret_cast<void *>(&preview::on_net_json_status));
    EXPECT_EQ(p.substr(64), std::string(256, '\0'));
    EXPECT_EQ(take_messages(), std::vector<std::string>{"[ ch:3] call <preview start> result:success\n"});

    // Drops the calls of the start, so the list gathered next holds nothing but the stop.
    recorded().clear();
    // Stopping also destroys the session, so s must not be used after this line.
    EXPECT_EQ(zv_stop_preview(s), 0);
    order.clear();
    for (auto &c : recorded())
        order.push_back(c.name);
    // The subscription ends first, so no further frame is delivered to a player that is being
    // stopped and destroyed.
    EXPECT_EQ(order,
              (std::vector<std::string>{"ZVNetStopPreview", "ZVPlayStopPlay", "ZVPlayDestroyPlayInstance"}));
    EXPECT_EQ(take_messages(), std::vector<std::string>{"[ ch:3] call <preview stop> result:success\n"})
        << "the destructor's second stop writes nothing";
}

TEST_F(LiveCalls, PictureCallbackTakesTheWindowsPlaceAndStreamTypesDecode) {
    int window = 0;
    // A missing, an empty and a differently capitalised type all give 0. "Sub Stream" is not "sub
    // stream", which gives 1, so the match is case sensitive and an unknown word falls back to 0
    // instead of failing the start.
    struct {
        const char *json;
        int type;
    } cases[] = {{R"({})", 0},
                 {R"({"stream type": ""})", 0},
                 {R"({"stream type": "Sub Stream"})", 0},
                 {R"({"stream type": "mobile stream"})", 2},
                 {R"({"stream type": "zero stream"})", 4},
                 {R"({"stream type": "zero channel stream"})", 4}};
    for (auto &c : cases) {
        recorded().clear();
        auto b = block(c.json);
        // A window is given as well, so the 0 expected below comes from the picture callback and
        // not from a missing window.
        b.window = &window;
        b.picture_cb = [](const void *, void *) {};
        preview *s = start(b);
        ASSERT_NE(s, nullptr) << c.json;
        EXPECT_EQ(named("ZVPlaySetPlayWndEx")[0].args[0], 0)
            << "a picture callback: the player gets no window";
        const auto pic = named("ZVPlayRegisterPictureCallback");
        ASSERT_EQ(pic.size(), 1u);
        // The caller's user pointer goes straight to the player here, unlike the zoom block, which
        // carries the session.
        EXPECT_EQ(rd<void *>(pic[0].record, 8), &seen_);
        EXPECT_EQ(rd<void *>(pic[0].record, 16), nullptr);
        EXPECT_EQ(rd<uint8_t>(named("ZVNetStartPreviewV1")[0].record, 4), c.type) << c.json;
        // Each case stops its own session, so the next one starts with a fresh play instance.
        zv_stop_preview(s);
    }
    // A BMP pointer with size 0 and no picture callback registers nothing.
    recorded().clear();
    auto b = block("{}");
    // Two characters without a terminating zero, so the length cannot be found from the text
    // itself. The size member stays 0 because block() zeroes the structure.
    static const char bmp[2] = {'B', 'M'};
    b.bmp = bmp;
    preview *s = start(b);
    EXPECT_TRUE(named("ZVPlayRegisterPictureCallback").empty());
    zv_stop_preview(s);
}

// Walks through the failures in the order a start meets them: no request, text that does not
// parse, members of the wrong type, and finally a refused subscription, the one case where
// something has to be closed again.
TEST_F(LiveCalls, FailedPreviewStartsAnswerNullAndCloseWhatTheyOpened) {
    EXPECT_EQ(zv_start_preview(nullptr), nullptr);
    auto b = block("{broken");
    EXPECT_EQ(start(b), nullptr);
    // The brackets are empty because the channel comes from the text, which could not be read.
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"[] call <preview start> error:zv_parse_json_error\n"});
    EXPECT_TRUE(recorded().empty());
    // Typed reads the JSON library refuses fail the start before anything opens.
    for (const char *json :
         {R"({"channel": -1})", R"({"channel": "two"})", R"({"auto connect": "yes"})", "[1]"}) {
        // Each text breaks a different read: a negative number for an unsigned one, a word for a
        // number, a word for a boolean, and an array where an object is needed.
        b = block(json);
        EXPECT_EQ(start(b), nullptr) << json;
    }
    // The list has not been cleared since the test began, so this covers all the failed starts
    // above.
    EXPECT_TRUE(recorded().empty());
    subscribe_fails = true;
    b = block(R"({"channel": 2})");
    EXPECT_EQ(start(b), nullptr);
    EXPECT_EQ(named("ZVPlayDestroyPlayInstance").size(), 1u)
        << "the failed start's play instance is destroyed";
    // ZVNet gave no subscriber, so there is no handle to stop; only the player is cleaned up.
    EXPECT_TRUE(named("ZVNetStopPreview").empty());
    const auto messages = take_messages();
    ASSERT_FALSE(messages.empty());
    // Only the first line is fixed; the cleanup that follows may write more.
    EXPECT_EQ(messages[0], "[ ch:2] call <preview start> result:fail\n");
}

// The answers 1, 0, 2, -1, 1 ask the filter five times and pass two frames. The 2 and the -1
// matter most: a plain test for non-zero would let them through.
TEST_F(LiveCalls, OnlyAFilterAnswerOfOnePassesAFrame) {
    auto b = block("{}");
    b.frame_filter = &reports::filter;
    preview *s = start(b);
    ASSERT_NE(s, nullptr);
    const uint8_t frame[48] = {'Z', 'V', 'F', 'm'};
    for (int answer : {1, 0, 2, -1, 1}) {
        seen_.filter_answer = answer;
        // Called directly in place of ZVNet, with the session as user data just as the
        // subscription record carries it.
        preview::on_net_frame(frame, sizeof frame, s);
    }
    EXPECT_EQ(seen_.filtered, 5);
    const auto pushed = named("ZVPlayInputNetFrame");
    ASSERT_EQ(pushed.size(), 2u);
    // Bytes and size reach the player unchanged, although the filter saw the frame first.
    EXPECT_EQ(pushed[0].record, std::string(reinterpret_cast<const char *>(frame), sizeof frame));
    zv_stop_preview(s);
}

TEST_F(LiveCalls, StatusCodesAndPlayerMessagesBecomeStatusTexts) {
    preview *s = start(block("{}"));
    ASSERT_NE(s, nullptr);
    // Thirteen codes go in and eleven texts come out, so two of them are dropped without a report.
    // The comparison of the whole list fixes which texts appear and in what order.
    for (int code : {200, 201, 202, 203, 204, 205, 208, 209, 306, 308, 309, 323, 326})
        preview::on_net_status(code, s);
    EXPECT_EQ(seen_.texts(),
              (std::vector<std::string>{"start open stream", "open stream success", "open stream failed",
                                        "preivew closed", "max preivew number", "network frame arrieved",
                                        "device playback", "not enough bandwidth", "no authority",
                                        "preview active failed", "4k frame"}));
    EXPECT_EQ(seen_.statuses[0], "{\n\t\"status\" : \"start open stream\"\n}") << "the stream writer's form";
    seen_.statuses.clear();
    // The player's messages have a fallback: 36 has no text of its own and still reports "unknown
    // error", whereas codes from the network can be dropped silently.
    for (int code : {21, 34, 35, 36})
        preview::on_play_message(code, s);
    EXPECT_EQ(seen_.texts(), (std::vector<std::string>{"create decoder failed", "fisheye frame",
                                                       "normal frame", "unknown error"}));
    seen_.statuses.clear();
    // A report that is already JSON is passed on byte for byte and not rewritten in the indented
    // form checked above. The null one that follows adds no report.
    preview::on_net_json_status(R"({"status": "network closed", "session_index": 4})", s);
    preview::on_net_json_status(nullptr, s);
    EXPECT_EQ(seen_.statuses,
              std::vector<std::string>{R"({"status": "network closed", "session_index": 4})"});
    EXPECT_EQ(zv_get_decoded_frame(s, nullptr), nullptr) << "nothing fills the queue";
    zv_stop_preview(s);
}

TEST_F(LiveCalls, ZoomReportsGoToTheZoomCallbackWithTheirSixMembers) {
    auto b = block("{}");
    b.zoom_cb = &reports::on_zoom;
    preview *s = start(b);
    const auto param = named("ZVPlaySetZoomCallback");
    ASSERT_EQ(param.size(), 1u);
    EXPECT_EQ(param[0].record.size(), 80u);
    // The callback comes first and the session after it. The player calls the wrapper's own
    // function, which then reports to the caller's zoom callback with the caller's user pointer.
    EXPECT_EQ(rd<void *>(param[0].record, 0), reinterpret_cast<void *>(&preview::on_zoom));
    EXPECT_EQ(rd<void *>(param[0].record, 8), s);
    // Six different values, so a mix-up of members would show: the first becomes "picture width",
    // the fourth, 20, "zoom top" and the last, 360, "zoom height".
    const int32_t info[6] = {1920, 1080, 10, 20, 640, 360};
    preview::on_zoom(info, s);
    ASSERT_EQ(seen_.zooms.size(), 1u);
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(seen_.zooms[0], v));
    EXPECT_EQ(v["picture width"], 1920);
    EXPECT_EQ(v["zoom top"], 20);
    EXPECT_EQ(v["zoom height"], 360);
    // The count catches an added member, which the lookups by name above would miss.
    EXPECT_EQ(v.size(), 6u);
    zv_stop_preview(s);
}

TEST_F(LiveCalls, StreamSwitchesResubscribeOnlyForANewType) {
    // The text names no stream type, so the session runs with type 0, the one that "main stream"
    // asks for below.
    preview *s = start(block(R"({"channel": 1})"));
    ASSERT_NE(s, nullptr);
    recorded().clear();
    EXPECT_EQ(zv_switch_stream_type(s, R"({"stream type": "main stream"})"), 0);
    EXPECT_TRUE(recorded().empty()) << "the same type changes nothing";
    EXPECT_EQ(zv_switch_stream_type(s, "{x"), ZV_PARSE_JSON_ERROR);
    // An object cannot be read as text, so this counts as a parse error just like the broken text
    // before it. Both are refused before the running stream is touched.
    EXPECT_EQ(zv_switch_stream_type(s, R"({"stream type": {}})"), ZV_PARSE_JSON_ERROR);
    EXPECT_EQ(zv_switch_stream_type(s, R"({"stream type": "sub stream"})"), 0);
    std::vector<std::string> order;
    for (auto &c : recorded())
        order.push_back(c.name);
    // The old subscription ends and the player's buffer is emptied before the new one starts, so
    // frames of the two stream types do not mix in the player. The list also shows that the two
    // refused switches made no recorded call.
    EXPECT_EQ(order, (std::vector<std::string>{"ZVNetStopPreview", "ZVPlayClearFrameBuffer",
                                               "ZVPlayClearFlagEx", "ZVNetStartPreviewV1"}));
    const std::string p = named("ZVNetStartPreviewV1")[0].record;
    EXPECT_EQ(rd<uint8_t>(p, 4), 1);
    // The switch text names no channel; the session keeps the one from its start.
    EXPECT_EQ(rd<uint32_t>(p, 0), 1u);
    // A restart that fails leaves the session running without a subscriber.
    subscribe_fails = true;
    // An empty object means type 0 while the session is on type 1, so this is a real change: it
    // subscribes again and is refused.
    EXPECT_EQ(zv_switch_stream_type(s, "{}"), ZV_FAIL);
    EXPECT_TRUE(s->running());
    // Answers ZV_FAIL and not 0. After the failed restart, asking for the sub stream is not taken
    // for "nothing changed"; it tries to subscribe again.
    EXPECT_EQ(zv_switch_stream_type(s, R"({"stream type": "sub stream"})"), ZV_FAIL);
    // Stopping still succeeds although there is no subscriber left.
    EXPECT_EQ(zv_stop_preview(s), 0);
}

// ---- PTZ and snapshot ----

TEST_F(LiveCalls, DeviceCommandsBeforeLoginAnswerTheirCodes) {
    // Without a net handle every well-formed request is a parameter error.
    EXPECT_EQ(zv_ptz_control(dev_, R"({"ptz type": "normal", "operation": "up"})"), ZV_PTZ_PARAM_ERROR);
    // No channel is named in the request, so the brackets stay empty.
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"[] call <ptz_control start> error:zv_parse_ptz_param_error\n"});
    EXPECT_EQ(zv_new_ptz_control(dev_, R"({"ptz type": "normal", "operation": "zoom in"})"),
              ZV_PTZ_PARAM_ERROR);
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"[] call <new_ptz_control start> error:zv_parse_ptz_param_error\n"});
    EXPECT_EQ(zv_capture_picture_from_device(dev_, R"({"channel": 2, "picture name": "x.jpg"})"),
              ZV_NEED_LOGIN_FIRST);
    // The text was read before the login was checked, so this line already carries channel 2.
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"[ ch:2] call <capture_from_device> error:zv_need_login_first\n"});
    // The null device is noticed before the text is considered. These three calls write no line
    // either, since the next comparison of messages finds just the one from the broken text.
    EXPECT_EQ(zv_ptz_control(nullptr, "{}"), ZV_NULL_DEVICE);
    EXPECT_EQ(zv_new_ptz_control(nullptr, "{}"), ZV_NULL_DEVICE);
    EXPECT_EQ(zv_capture_picture_from_device(nullptr, "{}"), ZV_NULL_DEVICE);
    // The same device without a login now answers a parse error, so the text is checked ahead of
    // the net handle.
    EXPECT_EQ(zv_ptz_control(dev_, "{"), ZV_PARSE_JSON_ERROR);
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"[] call <ptz_control start> error:zv_parse_json_error\n"});
    EXPECT_EQ(zv_capture_picture_from_device(dev_, "nope"), ZV_PARSE_JSON_ERROR);
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"[] call <capture_from_device> error:zv_parse_json_error\n"});
    EXPECT_TRUE(named("ZVNetPTZControl").empty());
}

// Typed reads the JSON library refuses answer -3 and send nothing.
TEST_F(LiveCalls, RefusedTypedReadsAnswerParseErrors) {
    // In turn: a word as speed, a negative channel, a word as time, an object where "pps" needs a
    // list, and an array as the whole request.
    for (const char *json : {R"({"ptz type": "normal", "operation": "up", "speed": "fast"})",
                             R"({"ptz type": "normal", "operation": "up", "channel": -1})",
                             R"({"ptz type": "cruise", "time": "soon"})",
                             R"({"ptz type": "set cruise", "pps": {"a": 1}})", R"(["normal"])"}) {
        // The device has no login here. The parse error, and not ZV_PTZ_PARAM_ERROR, shows that
        // the typed reads come before the check for the net handle.
        EXPECT_EQ(zv_ptz_control(dev_, json), ZV_PARSE_JSON_ERROR) << json;
    }
    EXPECT_EQ(zv_new_ptz_control(dev_, R"({"ptz type": "normal", "channel": -4})"), ZV_PARSE_JSON_ERROR);
    EXPECT_EQ(zv_capture_picture_from_device(dev_, R"({"channel": -1})"), ZV_PARSE_JSON_ERROR);
    EXPECT_TRUE(named("ZVNetPTZControl").empty());
    EXPECT_TRUE(named("ZVNetCapture").empty());
}

// ---- play-instance controls ----

TEST_F(LiveCalls, ControlsWithoutSessionOrPlayInstanceAnswerTheirTable) {
    // A preview whose subscriber failed has no instance left; a fresh one is made by hand.
    class bare : public zvwrapper::base_instance {
    public:
        // Built by hand with null arguments and never started, so it is a session object that
        // holds no play instance.
        bare() : base_instance(nullptr, zvwrapper::kind_preview, "preview", nullptr) {}
        // Nothing was opened, so there is nothing to undo.
        int stop() override { return 0; }
    } no_play;
    void *none = &no_play;
    char buf[32];
    // A value no control would write, so the check after the loop can tell whether the outputs
    // were touched.
    int w = -7, h = -7;
    const float f4[4] = {0, 0, 0, 0};
    zv_record_times times{};
    zv_capture_buffer_param cap{};
    struct row {
        const char *name;
        // A std::function instead of a function pointer, because several rows capture the local
        // buffers. The result is widened to long long so that controls with different return types
        // fit in one table.
        std::function<long long(void *)> call;
        long long null_session, no_instance;
    };
    // Three pairs of answers occur: -5 and -1 for controls that need a player, -5 and 0 for those
    // that quietly do nothing without one, such as the drawing calls, and 0 and 0 for three whose
    // result is itself a value. A new control gets its row here with its own pair.
    const std::vector<row> rows = {
        {"open_sound", [](void *s) { return zv_open_sound(s); }, -5, -1},
        {"close_sound", [](void *s) { return zv_close_sound(s); }, -5, -1},
        {"set_volume", [](void *s) { return zv_set_volume(s, 50); }, -5, -1},
        {"get_volume", [](void *s) { return zv_get_volume(s); }, -5, -1},
        {"set_mute_on", [](void *s) { return zv_set_mute_on(s); }, -5, -1},
        {"set_mute_off", [](void *s) { return zv_set_mute_off(s); }, -5, -1},
        {"start_record", [](void *s) { return zv_start_record(s, R"({"file name": "a.mp4"})"); }, -5, -1},
        {"manual_switch_record", [](void *s) { return zv_manual_switch_record(s, "{}"); }, -5, -1},
        {"stop_record", [](void *s) { return zv_stop_record(s); }, -5, -1},
        {"stop_record_ex", [&](void *s) { return zv_stop_record_ex(s, &times); }, -5, -1},
        {"capture_picture", [](void *s) { return zv_capture_picture(s, "{}"); }, -5, -1},
        {"capture_picture_to_buf", [&](void *s) { return zv_capture_picture_to_buf(s, &cap); }, -5, -1},
        {"set_color", [&](void *s) { return zv_set_color(s, f4); }, -5, 0},
        {"draw_line", [&](void *s) { return zv_draw_line(s, f4, 1); }, -5, 0},
        {"draw_rect", [&](void *s) { return zv_draw_rect(s, f4, 1); }, -5, 0},
        {"draw_solid_rect", [&](void *s) { return zv_draw_solid_rect(s, f4, 1, 0.5f); }, -5, 0},
        {"draw_hollow_circle", [&](void *s) { return zv_draw_hollow_circle(s, f4, 1); }, -5, 0},
        {"draw_text", [&](void *s) { return zv_draw_text(s, "x", f4); }, -5, 0},
        {"upload_picture_from_memory", [](void *s) { return zv_upload_picture_from_memory(s, "BM", 2); }, 0,
         0},
        {"delete_picture", [](void *s) { return zv_delete_picture(s, 1); }, -5, 0},
        {"draw_picture", [&](void *s) { return zv_draw_picture(s, 1, f4, 1.0f); }, -5, 0},
        {"set_fishsye_mode", [](void *s) { return zv_set_fishsye_mode(s, 1); }, -5, -1},
        {"fisheye_mouse_control", [](void *s) { return zv_fisheye_mouse_control(s, "{}"); }, -5, -1},
        {"fisheye_ptz_control", [](void *s) { return zv_fisheye_ptz_control(s, "{}"); }, -5, -1},
        {"set_video_proportion", [](void *s) { return zv_set_video_proportion(s, "{}"); }, -5, -1},
        {"adjust_render_frame_rect", [&](void *s) { return zv_adjust_render_frame_rect(s, f4); }, -5, 0},
        {"get_frame_width_and_height", [&](void *s) { return zv_get_frame_width_and_height(s, &w, &h); }, -5,
         0},
        {"get_stream_info", [&](void *s) { return zv_get_stream_info(s, buf, sizeof buf); }, -5, -1},
        {"get_net_stream_info", [&](void *s) { return zv_get_net_stream_info(s, buf, sizeof buf); }, -5, -1},
        {"get_current_time", [&](void *s) { return zv_get_current_time(s, buf, sizeof buf); }, -5, -1},
        {"get_current_time_millisecond", [](void *s) { return zv_get_current_time_millisecond(s); }, 0, 0},
        {"window_in_zoom_status", [](void *s) { return (long long)zv_window_in_zoom_status(s); }, 0, 0},
    };
    // Each control runs twice, once with a null session and once with the session that has no play
    // instance; the name in the message tells which row failed.
    for (auto &r : rows) {
        EXPECT_EQ(r.call(nullptr), r.null_session) << r.name;
        EXPECT_EQ(r.call(none), r.no_instance) << r.name;
    }
    EXPECT_EQ(w, -7) << "outputs untouched without a play instance";
    EXPECT_TRUE(recorded().empty());
}

// Runs the controls on a live session and reads back the blocks they build: scaling and offsets,
// the fallback for unknown words, rounding of times, and cutting of texts to the caller's buffer.
TEST_F(LiveCalls, ControlsBuildThePlayersBlocksAndCutTheirTexts) {
    preview *s = start(block("{}"));
    ASSERT_NE(s, nullptr);
    recorded().clear();

    EXPECT_EQ(zv_fisheye_ptz_control(s, R"({"operation": "zoom out", "speed": 25, "flag": "start"})"), 0);
    auto fish = named("ZVPlayFishControl");
    ASSERT_EQ(fish.size(), 1u);
    // The number at offset 4 tells the two kinds of control apart: 0 for the PTZ form, 1 for the
    // mouse form further down. The bytes from 20 on are read differently for each kind.
    EXPECT_EQ(rd<int32_t>(fish[0].record, 4), 0);
    EXPECT_EQ(rd<int32_t>(fish[0].record, 16), 9);
    // The speed is divided by ten: 25 becomes 2.5.
    EXPECT_FLOAT_EQ(rd<float>(fish[0].record, 20), 2.5f);
    EXPECT_FLOAT_EQ(rd<float>(fish[0].record, 24), -1.0f);
    EXPECT_EQ(rd<uint8_t>(fish[0].record, 28), 1);
    // Unknown words are refused here with a parse error, and so is a speed that is not a number.
    // Compare the proportion below, where an unknown word is accepted.
    EXPECT_EQ(zv_fisheye_mouse_control(s, R"({"mouse flag": "mouse rbutton down"})"), ZV_PARSE_JSON_ERROR);
    EXPECT_EQ(zv_fisheye_ptz_control(s, R"({"operation": "spin"})"), ZV_PARSE_JSON_ERROR);
    EXPECT_EQ(zv_fisheye_ptz_control(s, R"({"operation": "up", "speed": "fast"})"), ZV_PARSE_JSON_ERROR);
    EXPECT_EQ(
        zv_fisheye_mouse_control(s, R"({"mouse flag": "mouse wheel", "mouse x": 0.25, "mouse delta": -120})"),
        0);
    fish = named("ZVPlayFishControl");
    ASSERT_EQ(fish.size(), 2u) << "refused controls call nothing";
    EXPECT_EQ(rd<int32_t>(fish[1].record, 4), 1);
    EXPECT_EQ(rd<int32_t>(fish[1].record, 16), 1);
    // Offset 20 held the speed in the PTZ form and holds the mouse position here. The wheel
    // movement at 28 is passed on unscaled, -120 as -120.0.
    EXPECT_FLOAT_EQ(rd<float>(fish[1].record, 20), 0.25f);
    EXPECT_FLOAT_EQ(rd<float>(fish[1].record, 28), -120.0f);

    EXPECT_EQ(zv_set_video_proportion(s, R"({"proportion": "16:9 proportion"})"), 0);
    EXPECT_EQ(zv_set_video_proportion(s, R"({"proportion": "2.39:1"})"), 0);
    auto prop = named("ZVPlayRenderActualProportion");
    ASSERT_EQ(prop.size(), 2u);
    EXPECT_EQ(prop[0].args[0], 3);
    // "2.39:1" is not a known proportion: the call succeeds and hands the player 0, while "16:9
    // proportion" gives 3.
    EXPECT_EQ(prop[1].args[0], 0);

    const float margins[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    // With a picture of 0 by 0 there is nothing to take a share of, so the call succeeds without
    // reaching the player.
    EXPECT_EQ(zv_adjust_render_frame_rect(s, margins), 0);
    EXPECT_TRUE(named("ZVPlayAdjustViewArea").empty()) << "no picture yet";
    picture_w = 1920;
    picture_h = 1080;
    EXPECT_EQ(zv_adjust_render_frame_rect(s, margins), 0);
    // Each margin cuts a quarter off its side. Left is 0.25 * 1920 = 480 and right 1920 - 480 =
    // 1440; top is 0.25 * 1080 = 270 and bottom 1080 - 270 = 810.
    EXPECT_EQ(named("ZVPlayAdjustViewArea")[0].args, (std::vector<long long>{480, 1440, 270, 810}));

    char text[64];
    EXPECT_EQ(zv_get_current_time(s, text, sizeof text), ZV_FAIL) << "played time 0";
    // The player counts in microseconds. 1500000 is 1.5 seconds, which is rounded up to 2 and not
    // cut to 1. The text starts from 1970 with no shift for a local time zone.
    played_time = 1500000;
    EXPECT_EQ(zv_get_current_time(s, text, sizeof text), 0);
    EXPECT_STREQ(text, "1970-01-01 00:00:02");
    // A null buffer and a size of 0 are both refused, since not even the terminating zero would
    // fit.
    EXPECT_EQ(zv_get_current_time(s, nullptr, 10), ZV_FAIL);
    EXPECT_EQ(zv_get_current_time(s, text, 0), ZV_FAIL);
    played_time = 1234567;
    // 1234567 microseconds are 1234.567 milliseconds, rounded to 1235.
    EXPECT_EQ(zv_get_current_time_millisecond(s), 1235);

    char small[10];
    // Filled with a character other than zero, so the terminator found afterwards must have been
    // written by the call.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(zv_get_stream_info(s, small, sizeof small), 0);
    // Ten bytes hold nine characters and the terminating zero. The text is cut, yet the call still
    // answers 0, so a caller cannot tell from the answer that something is missing.
    EXPECT_EQ(std::string(small), "{\"frame r");
    EXPECT_EQ(zv_get_stream_info(s, text, sizeof text), 0);
    EXPECT_STREQ(text, "{\"frame rate\": 25, \"bit rate\": 4096}");
    EXPECT_EQ(zv_get_stream_info(s, text, -1), ZV_FAIL);

    EXPECT_EQ(zv_start_record(s, R"({"file name": "a.mp4", "picture name": "a.jpg", "password": ""})"), 0);
    EXPECT_EQ(zv_start_record(s, R"({"file name": "b.avi", "password": "pw", "max single file size": 64})"),
              0);
    EXPECT_EQ(zv_start_record(s, R"({"file name": "c.avi", "max single file size": "big"})"),
              ZV_PARSE_JSON_ERROR);
    auto rec = named("ZVPlayStartlocalrecordFileEx");
    // Two entries for three requests: the size given as a word was refused before the player was
    // called.
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rd<void *>(rec[0].record, 32), nullptr) << "an empty password passes null";
    EXPECT_EQ(rd<int32_t>(rec[0].record, 16), 0);
    // Only the presence of the pointer is checked, because the text behind it need not outlive the
    // call.
    EXPECT_NE(rd<void *>(rec[1].record, 32), nullptr);
    // The size limit is passed as given, 64; the first recording named none and got 0.
    EXPECT_EQ(rd<int32_t>(rec[1].record, 16), 64);
    EXPECT_EQ(named("record texts")[0].record, "a.mp4|a.jpg");
    zv_stop_preview(s);
}

// ---- talk ----

TEST_F(LiveCalls, TalkModesAndEchoKeysFillBothBlocks) {
    // Each row is a request text followed by the values expected in the blocks for ZVNet and for
    // the player. Both blocks describe the same talk and have to agree, which is why one row
    // covers them together.
    struct row {
        const char *json;
        // The three mode bytes at 28, 29 and 30 of ZVNet's block. Half duplex is the default, and
        // an unknown mode such as "walkie" gets the same values.
        uint8_t new_mode, full_duplex, analogue;
        // The channel goes to ZVNet, the rest to the player. Echo keys count in the full duplex
        // and analogue rows and are ignored in half duplex. With both keys set echo_kind is 2,
        // with "enable aec" alone it is 1. In these rows offset12 is 0 exactly when echo_kind is
        // not.
        uint32_t channel, rate, format, offset12, disable_record, talk_kind, echo_kind;
    } rows[] = {
        {"{}", 1, 0, 0, 0, 8000, 1, 1, 0, 2, 0},
        {R"({"talk mode": "half duplex", "enable aec": true})", 1, 0, 0, 0, 8000, 1, 1, 0, 2, 0},
        {R"({"talk mode": "walkie", "enable zv aec": true})", 1, 0, 0, 0, 8000, 1, 1, 0, 2, 0},
        {R"({"talk mode": "full duplex", "enable aec": true, "enable zv aec": true})", 1, 1, 0, 0, 8000, 1, 0,
         0, 1, 2},
        {R"({"talk mode": "old mode"})", 0, 0, 0, 0, 8000, 1, 1, 0, 1, 0},
        {R"({"talk mode": "analogue audio", "enable aec": true, "sample rate": 16000, "audio format": "g726 asf 24",
             "disable record": true, "channel": 2})",
         0, 0, 1, 2, 16000, 37, 0, 1, 1, 1},
        {R"({"sample rate": 0, "audio format": "g726 asf"})", 1, 0, 0, 0, 8000, 38, 1, 0, 2, 0},
        {R"({"audio format": "g726 asf 40"})", 1, 0, 0, 0, 8000, 39, 1, 0, 2, 0},
        {R"({"audio format": "g726 asf 16"})", 1, 0, 0, 0, 8000, 36, 1, 0, 2, 0},
        {R"({"audio format": "G711"})", 1, 0, 0, 0, 8000, 1, 1, 0, 2, 0},
    };
    // The last rows cover the fallbacks: a sample rate of 0 becomes 8000, and "G711" in capitals
    // gets the default format 1. The g726 names map to 36, 37, 38 and 39 for 16, 24, no number and
    // 40.
    for (const auto &r : rows) {
        // Cleared for each row, so the first entry of a name belongs to the session just started.
        recorded().clear();
        void *s = zv_start_talk_to_channel(dev_, r.json, &reports::on_status, &seen_);
        ASSERT_NE(s, nullptr) << r.json;
        const auto net = named("ZVNetStartDualtalk");
        ASSERT_EQ(net.size(), 1u);
        const std::string &p = net[0].record;
        EXPECT_EQ(rd<void *>(p, 0), reinterpret_cast<void *>(&talk::on_net_audio));
        EXPECT_EQ(rd<void *>(p, offsetof(ZVNetDualtalkParam, user_data)), s);
        EXPECT_EQ(rd<void *>(p, offsetof(ZVNetDualtalkParam, hwnd)), nullptr);
        EXPECT_EQ(rd<uint32_t>(p, 24), 0u);
        EXPECT_EQ(rd<uint8_t>(p, 28), r.new_mode) << r.json;
        EXPECT_EQ(rd<uint8_t>(p, 29), r.full_duplex) << r.json;
        EXPECT_EQ(rd<uint8_t>(p, 30), r.analogue) << r.json;
        EXPECT_EQ(rd<uint32_t>(p, 32), r.channel) << r.json;
        EXPECT_EQ(rd<void *>(p, 40), reinterpret_cast<void *>(&talk::on_net_status));
        EXPECT_EQ(rd<void *>(p, 48), reinterpret_cast<void *>(&talk::on_net_json_status));
        const auto player = named("ZVPlayStartDualTalk_V1");
        ASSERT_EQ(player.size(), 1u);
        const std::string &b = player[0].record;
        ASSERT_EQ(b.size(), 280u);
        EXPECT_EQ(rd<uint32_t>(b, 0), r.rate) << r.json;
        EXPECT_EQ(rd<uint32_t>(b, 4), 16u);
        EXPECT_EQ(rd<uint32_t>(b, 8), r.format) << r.json;
        EXPECT_EQ(rd<uint32_t>(b, 12), r.offset12) << r.json;
        EXPECT_EQ(rd<uint32_t>(b, 16), 0u);
        EXPECT_EQ(rd<uint32_t>(b, 20), r.disable_record) << r.json;
        EXPECT_EQ(rd<uint32_t>(b, 24), r.talk_kind) << r.json;
        EXPECT_EQ(rd<uint32_t>(b, 28), r.echo_kind) << r.json;
        // Everything after the named fields must be zero: 32 + 248 is the whole 280 bytes, so a
        // stray write past offset 32 would show.
        EXPECT_EQ(b.substr(32), std::string(248, '\0'));
        // 1 means the player got talk's own function. Both callbacks are registered in every row,
        // even though none of them asks for audio levels.
        EXPECT_EQ(named("ZVPlayRegisterSetDualCallback")[0].args[0], 1);
        EXPECT_EQ(named("ZVPlayRegisterSetAudioDbCallback")[0].args[0], 1);
        EXPECT_EQ(zv_stop_talk(s), 0);
    }
    // The list still holds the last row's calls. A talk uses a play instance of type 3, a preview
    // one of type 2.
    EXPECT_EQ(named("ZVPlayCreatePlayInstance")[0].args, std::vector<long long>{3});
}

TEST_F(LiveCalls, FailedTalkStartsAnswerNullAndStopWhatRuns) {
    EXPECT_EQ(zv_start_talk_to_device(nullptr, "{}", nullptr, nullptr), nullptr);
    EXPECT_EQ(zv_start_talk_to_device_v1(nullptr), nullptr);
    zv_talk_start_param none{};
    // A request is given here, but its device is null.
    EXPECT_EQ(zv_start_talk_to_channel_v1(&none), nullptr);
    EXPECT_EQ(zv_start_talk_to_device(dev_, "{oops", nullptr, nullptr), nullptr);
    // A single line, so the starts without a device or a request above wrote nothing.
    EXPECT_EQ(take_messages(), std::vector<std::string>{"[] call <talk start> error:zv_parse_json_error\n"});
    EXPECT_EQ(zv_start_talk_to_device(dev_, R"({"channel": -2})", nullptr, nullptr), nullptr);
    EXPECT_EQ(zv_start_talk_to_device(dev_, R"({"sample rate": "high"})", nullptr, nullptr), nullptr);
    EXPECT_TRUE(recorded().empty()) << "refused typed reads open nothing";

    talk_fails = true;
    EXPECT_EQ(zv_start_talk_to_device(dev_, "{}", nullptr, nullptr), nullptr);
    auto lines = take_messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "[] call <talk start> result:fail\n");
    // ZVNet refused first, so the player's side of the talk is never started. Its instance existed
    // by then and has to be destroyed.
    EXPECT_TRUE(named("ZVPlayStartDualTalk_V1").empty());
    EXPECT_EQ(named("ZVPlayDestroyPlayInstance").size(), 1u);

    // The player refuses the format: -20 inside, a null session and ZVNet's talk stopped.
    recorded().clear();
    talk_fails = false;
    talk_answer = -4;
    EXPECT_EQ(zv_start_talk_to_device(dev_, R"({"audio format": "aac lc"})", nullptr, nullptr), nullptr);
    // The format name was understood, as "aac lc" arrives as 10; the refusal comes from the player
    // alone.
    EXPECT_EQ(rd<uint32_t>(named("ZVPlayStartDualTalk_V1")[0].record, 8), 10u);
    // By now ZVNet's talk is running, so unlike in the case before it must be stopped, and exactly
    // once.
    EXPECT_EQ(named("ZVNetStopDualtalk").size(), 1u);
    lines = take_messages();
    // Exactly two lines: the failed start, then the stop that cleans up what was already running.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[] call <talk start> result:fail\n");
    EXPECT_EQ(lines[1], "[] call <talk stop> result:success\n");
    // Another negative answer, to show that the failure does not depend on the value -4.
    talk_answer = -1;
    EXPECT_EQ(zv_start_talk_to_device(dev_, "{}", nullptr, nullptr), nullptr);
}

TEST_F(LiveCalls, TalkStatusesLevelsAndAudioFilter) {
    zv_talk_start_param p{};
    p.device = dev_;
    // The level reports have to be asked for with "enable db"; the second session below leaves it
    // out.
    p.json = R"({"enable db": true, "talk mode": "full duplex"})";
    p.callback = &reports::on_status;
    p.audio_filter = &reports::filter;
    p.user = &seen_;
    auto *s = static_cast<talk *>(zv_start_talk_to_device_v1(&p));
    ASSERT_NE(s, nullptr);
    // Five codes give two reports; the other three are dropped. The cast is needed because
    // 0xE1010001 does not fit a signed int, so the callback receives it as a negative number.
    for (int code : {350, int(0xE1010001u), 351, 0, 204})
        talk::on_net_status(code, s);
    EXPECT_EQ(seen_.texts(), (std::vector<std::string>{"talk close", "talk busy"}));
    seen_.statuses.clear();
    talk::on_net_json_status(R"({"status": "network closed", "session_index": 1})", s);
    talk::on_net_json_status(nullptr, s);
    talk::on_audio_level(57, 0, s);
    // The network's report passes through unchanged, and the level report is a compact text on one
    // line with both numbers.
    EXPECT_EQ(seen_.statuses, (std::vector<std::string>{R"({"status": "network closed", "session_index": 1})",
                                                        R"({"record db": 57, "play db": 0})"}));
    const uint8_t frame[44] = {'Z', 'V', 'F', 'm', 'A'};
    // The refused frame goes first. The filter is asked both times, so the counter reaches 2 while
    // the player gets one frame.
    seen_.filter_answer = 0;
    talk::on_net_audio(frame, sizeof frame, s);
    seen_.filter_answer = 1;
    talk::on_net_audio(frame, sizeof frame, s);
    EXPECT_EQ(seen_.filtered, 2);
    EXPECT_EQ(named("ZVPlayInputNetFrame").size(), 1u) << "only an answer of 1 plays the frame";
    EXPECT_EQ(zv_stop_talk(s), 0);

    // The plain form has no filter; without "enable db" no level reaches the caller.
    recorded().clear();
    seen_.statuses.clear();
    s = static_cast<talk *>(zv_start_talk_to_device(dev_, "{}", &reports::on_status, &seen_));
    ASSERT_NE(s, nullptr);
    talk::on_net_audio(frame, sizeof frame, s);
    talk::on_audio_level(80, 0, s);
    // Without a filter the frame goes straight to the player, while the level of 80 just sent is
    // dropped.
    EXPECT_EQ(named("ZVPlayInputNetFrame").size(), 1u);
    EXPECT_TRUE(seen_.statuses.empty());
    // Clears what the start wrote, so the next comparison sees the stop's line alone.
    take_log();
    EXPECT_EQ(zv_stop_talk(s), 0);
    EXPECT_EQ(take_messages(), std::vector<std::string>{"[] call <talk stop> result:success\n"})
        << "the destructor's second stop writes nothing";
}

TEST_F(LiveCalls, MicrophoneAudioGoesOutUntilStopTakesTheHandle) {
    auto *s = static_cast<talk *>(
        zv_start_talk_to_device(dev_, R"({"talk mode": "full duplex"})", nullptr, nullptr));
    ASSERT_NE(s, nullptr);
    // Forty bytes of head and 20 of payload. The recorder copies the length it is told plus 40, so
    // the match with all 60 bytes below shows that the length passed to ZVNet counts the payload
    // without the head.
    const uint8_t mic[60] = {'Z', 'V', 'F', 'm', 'A', 1};
    talk::on_record_data(sizeof mic, mic, s);
    auto sent = named("ZVNetSendDualtalkData");
    ASSERT_EQ(sent.size(), 1u);
    // 1 means the buffer went out on the handle ZVNet returned at the start.
    EXPECT_EQ(sent[0].args[0], 1);
    EXPECT_EQ(sent[0].record, std::string(reinterpret_cast<const char *>(mic), sizeof mic));

    zv_talk_data_param data{s, mic, int32_t(sizeof mic)};
    EXPECT_EQ(zv_talk_send_record_data(&data), 0);
    // Audio supplied by the caller goes to the player, not directly to ZVNet, which is why it is
    // counted under another name than the microphone buffer above.
    EXPECT_EQ(named("ZVPlaySendDualTalkData").size(), 1u);
    data.data = nullptr;
    EXPECT_EQ(zv_talk_send_record_data(&data), ZV_FAIL);

    // The recorder thread is inside its send when the caller stops: ZVNet frees the
    // talk only after that send is done, and nothing is sent once stop took the handle.
    std::atomic<bool> inside{false}, freed_during_send{false};
    // Runs on the recorder thread in the middle of its send. The flags are atomic because the main
    // thread polls one of them meanwhile.
    during_send = [&] {
        inside = true;
        // Until the stop has freed the talk or waits for this send: its thread waits either way.
        testsupport::wait_threads_idle();
        // Read only after the wait: a stop that did not wait for the send would have freed the
        // talk by now, and this would be true.
        freed_during_send = talk_freed.load();
    };
    std::thread recorder([&] { talk::on_record_data(sizeof mic, mic, s); });
    // The stop must not begin before the send is really under way, or the two would not overlap
    // and the test would prove nothing.
    ASSERT_TRUE(testsupport::wait_until([&] { return inside.load(); }, std::chrono::seconds(10)));
    // Has to block until the send has returned, and only then give the handle back to ZVNet.
    EXPECT_EQ(zv_stop_talk(s), 0);
    // The flag and the list of calls are read after the join, when the recorder thread can no
    // longer change them.
    recorder.join();
    EXPECT_FALSE(freed_during_send) << "a microphone buffer went out on a talk being freed";
    // The buffer from the beginning of the test and the one that was in progress during the stop.
    EXPECT_EQ(named("ZVNetSendDualtalkData").size(), 2u);
    EXPECT_EQ(named("ZVNetStopDualtalk").size(), 1u);
    // The hook refers to local variables of this test but is itself static, so it is cleared
    // before they go out of scope.
    during_send = nullptr;
}

} // namespace
