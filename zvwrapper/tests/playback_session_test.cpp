// Local playback and the record-file queries against recorders of the ZVPlay entries:
// the file list handed over, the open-answer table, the player's messages, seeks and
// play modes, the file-time answers and their buffer rule.
#include "ZVSDKWrapper.h"
#include "sessions/local_files.h"
#include "sessions/local_playback.h"
#include "wrapper_test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>

namespace {

using namespace wrapper_test;
using zvwrapper::calls;
using zvwrapper::local_playback;

// Only the address of this object matters: it gives the recorders a handle that is not null and
// that a test can tell from a failed creation.
int play_object;
ZVPlayHandle const kPlay = &play_object;

// Gathers the "status" member of each JSON message in arrival order. The callback is a plain
// function, so the object travels as the user pointer and has to outlive the session that reports
// to it.
struct statuses {
    std::vector<std::string> texts;
    static void on_status(const char *json, void *user) {
        Json::Value v;
        Json::Reader().parse(json, v);
        static_cast<statuses *>(user)->texts.push_back(v["status"].asString());
    }
};

// Swaps entries of the wrapper's shared call table for recorders, so a test drives the public
// functions and then reads back what reached the player. The answers and captured callbacks are
// static because the recorders are lambdas without captures, stored as plain function pointers,
// and have no fixture object to reach.
class PlaybackCalls : public ::testing::Test {
protected:
    // Answer of both opening entries, the file list one and the single path one, so one value
    // drives playback, thumbnails and the file queries alike.
    static inline int open_answer = 0;
    static inline bool create_fails = false;
    // Answer of the three seek recorders. The play mode recorder does not use it and answers 0
    // regardless.
    static inline int player_answer = 0;
    // The range in microseconds that the time range recorder writes into the caller's two
    // variables.
    static inline uint64_t range_begin = 0, range_end = 0;
    // Stays null until a session registers its callback, which shows whether a start got that far.
    // The user pointer beside it is not reset between tests, so it means something only once the
    // callback is set.
    static inline ZVPlayMessageCallback message_cb = nullptr;
    static inline void *message_user = nullptr;
    static inline ZVPlayCapturePictureCallback picture_cb = nullptr;
    static inline void *picture_user = nullptr;
    static inline ZVPlayProgressCallback progress_cb = nullptr;
    static inline void *progress_user = nullptr;
    // Zero also makes the start recorder report a progress of 10 before it returns; another value
    // gives a refusal with no report.
    static inline int convert_answer = 0;

    // Static members keep their values from one test to the next, so each has to be put back here
    // before the recorders go in; a new answer variable needs its reset here too.
    void SetUp() override {
        // The copy has to be taken before the first entry is replaced, or TearDown would put
        // recorders back instead of the former entries.
        saved_ = calls();
        recorded().clear();
        open_answer = 0;
        create_fails = false;
        player_answer = 0;
        range_begin = range_end = 0;
        message_cb = nullptr;
        picture_cb = nullptr;
        progress_cb = nullptr;
        convert_answer = 0;
        zvwrapper::set_log_callback(on_log);
        // Drops log text left from before, so that the first message a test reads is its own.
        take_log();
        auto &c = calls();
        // The call is noted even when it is told to fail, so a test can count attempts as well as
        // successes.
        c.ZVPlayCreatePlayInstance = [](unsigned type) -> ZVPlayHandle {
            note("ZVPlayCreatePlayInstance", nullptr, 0, {type});
            return create_fails ? nullptr : kPlay;
        };
        // The comma drops the result of the note and answers 0; the recorders below use the same
        // form for their fixed answers.
        c.ZVPlaySetCallbackMessageEx = [](ZVPlayHandle, ZVPlayMessageCallback cb, void *user) {
            message_cb = cb;
            message_user = user;
            return note("ZVPlaySetCallbackMessageEx", nullptr, 0), 0;
        };
        // The window goes into the arguments as a number and the parameters are kept as raw bytes,
        // which tests read by offset.
        c.ZVPlaySetPlayWndEx = [](ZVPlayHandle, ZVPlayWindow w, const ZVPlayWndParam *p) {
            return note("ZVPlaySetPlayWndEx", p, sizeof *p, {reinterpret_cast<long long>(w)}), 0;
        };
        c.ZVPlayRegisterManyCallbacks = [](ZVPlayHandle, const ZVPlayManyCallbacks *p) {
            return note("ZVPlayRegisterManyCallbacks", p, sizeof *p), 0;
        };
        c.ZVPlayStartPlay = [](ZVPlayHandle) { return note("ZVPlayStartPlay", nullptr, 0), 0; };
        c.ZVPlayStopPlay = [](ZVPlayHandle) { return note("ZVPlayStopPlay", nullptr, 0), 0; };
        c.ZVPlayDestroyPlayInstance = [](ZVPlayHandle) {
            return note("ZVPlayDestroyPlayInstance", nullptr, 0), 0;
        };
        // The bytes of the list hold only a pointer to its items, so each item is copied under its
        // own name while the call lasts. Tests then find the items in list order without following
        // a pointer that may be stale.
        c.ZVPlayNewOpenPlayFileListExV1 = [](ZVPlayHandle, const ZVPlayFileList *list) {
            // The list record, then each item's bytes.
            note("ZVPlayNewOpenPlayFileListExV1", list, sizeof *list, {list->count});
            for (int k = 0; k < list->count; ++k)
                note("item", &list->items[k], sizeof list->items[k]);
            return open_answer;
        };
        // Keeps the path as text, not bytes. A null path is noted as "(null)" because a
        // std::string must not be built from a null pointer.
        c.ZVPlayOpenPlayFile = [](ZVPlayHandle, const char *path, const void *, int) {
            recorded().push_back({"ZVPlayOpenPlayFile", path ? path : "(null)", {}});
            return open_answer;
        };
        c.ZVPlayClosePlayFile = [](ZVPlayHandle) { return note("ZVPlayClosePlayFile", nullptr, 0), 0; };
        c.ZVPlayGetPlayFileTimeRange = [](ZVPlayHandle, uint64_t *b, uint64_t *e) {
            *b = range_begin;
            *e = range_end;
            return note("ZVPlayGetPlayFileTimeRange", nullptr, 0), 0;
        };
        // A count other than zero, so a successful query can be told from a failed one, which
        // answers 0.
        c.ZVPlayGetKeyFrameCount = [](ZVPlayHandle) { return note("ZVPlayGetKeyFrameCount", nullptr, 0), 7; };
        // Microseconds are kept as a signed 64-bit argument, wide enough for the dates used in
        // these tests.
        c.ZVPlaySetCurPlayedTimeEX = [](ZVPlayHandle, uint64_t us) {
            return note("ZVPlaySetCurPlayedTimeEX", nullptr, 0, {(long long)us}), player_answer;
        };
        c.ZVPlaySeekByKeyFrameIndex = [](ZVPlayHandle, int index) {
            return note("ZVPlaySeekByKeyFrameIndex", nullptr, 0, {index}), player_answer;
        };
        c.ZVPlaySetPlayMode = [](ZVPlayHandle, int mode) {
            return note("ZVPlaySetPlayMode", nullptr, 0, {mode}), 0;
        };
        c.ZVPlaySetCurPlayedTime = [](ZVPlayHandle, uint64_t us) {
            return note("ZVPlaySetCurPlayedTime", nullptr, 0, {(long long)us}), player_answer;
        };
        c.ZVPlaySetCapturePictureCallback = [](ZVPlayHandle, int type, ZVPlayCapturePictureCallback cb,
                                               void *user) {
            picture_cb = cb;
            picture_user = user;
            return note("ZVPlaySetCapturePictureCallback", nullptr, 0, {type}), 0;
        };
        // The callback and its user pointer are stored first, so a test can go on reporting
        // progress after the start has returned, as a player's worker would.
        c.ZVPlayConvertFileStart = [](ZVPlayHandle, const char *source, const char *target, void *user,
                                      ZVPlayProgressCallback cb) {
            progress_cb = cb;
            progress_user = user;
            recorded().push_back({"ZVPlayConvertFileStart", std::string(source) + "|" + target, {}});
            if (convert_answer == 0)
                cb(10, user); // the worker may report before the start returns
            return convert_answer;
        };
        c.ZVPlayConvertFileStop = [](ZVPlayHandle) { return note("ZVPlayConvertFileStop", nullptr, 0), 0; };
    }
    // The table is shared by the whole process, so leaving the recorders in would carry them into
    // whatever test runs next.
    void TearDown() override {
        calls() = saved_;
        zvwrapper::set_log_callback(nullptr);
    }
    // The parameter block only points into the string, so the text has to live until the call
    // returns; a temporary in the caller's expression does. Without a statuses object both
    // callback and user pointer are null.
    void *start(const std::string &json, statuses *s = nullptr) {
        zv_local_playback_start_param b{};
        b.json = json.c_str();
        b.status_cb = s ? &statuses::on_status : nullptr;
        b.user = s;
        return zv_start_local_playback(&b);
    }
    zvwrapper::library_calls saved_;
};

// Walks one start from JSON to the raw item records. Item 0 has all its values, item 1 lacks a
// path and item 2 has one too long for its field, while the single password has to appear in all
// three.
TEST_F(PlaybackCalls, FileListItemsCarryPathTimesAndTheOnePasswordCutToTheirFields) {
    // Both are longer than their fields: 1500 characters against 1024 bytes and 100 against 64.
    // One byte is kept for the closing zero, so 1023 and 63 characters remain.
    const std::string long_path(1500, 'p'), long_password(100, 'w');
    Json::Value j;
    j["password"] = long_password;
    j["disable hardware decode"] = true;
    j["file list"][0]["path"] = "/r/a.zv";
    j["file list"][0]["begin time"] = Json::UInt64(1700000000000000ull);
    // The largest unsigned 64-bit value; a read through a signed integer or a double could not
    // carry it unchanged.
    j["file list"][0]["end time"] = Json::UInt64(0xFFFFFFFFFFFFFFFFull);
    j["file list"][1]["begin time"] = 5; // no "path"
    j["file list"][2]["path"] = long_path;
    void *s = start(Json::FastWriter().write(j));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(named("ZVPlayCreatePlayInstance").at(0).args.at(0), 0);
    EXPECT_EQ(named("ZVPlaySetPlayWndEx").at(0).record[4], 1);
    const auto list = named("ZVPlayNewOpenPlayFileListExV1").at(0);
    // With 8-byte pointers the record is the item pointer at 0, the count at 8 and 260 zero bytes
    // from 12: 8 + 4 + 260 = 272.
    EXPECT_EQ(list.record.size(), 272u);
    EXPECT_EQ(rd<int32_t>(list.record, 8), 3);
    EXPECT_EQ(list.record.substr(12), std::string(260, '\0'));
    const auto items = named("item");
    ASSERT_EQ(items.size(), 3u);
    // The checked offsets add up to this size: path 0 to 1023, begin time at 1024, end time at
    // 1032, password 1056 to 1119 and 256 zero bytes from 1120, which ends at 1376. The 16 bytes
    // from 1040 are not checked.
    EXPECT_EQ(items[0].record.size(), 1376u);
    EXPECT_EQ(cstr(items[0].record, 0, 1024), "/r/a.zv");
    EXPECT_EQ(rd<uint64_t>(items[0].record, 1024), 1700000000000000ull);
    EXPECT_EQ(rd<uint64_t>(items[0].record, 1032), 0xFFFFFFFFFFFFFFFFull);
    // A missing path is not refused: the item still goes to the player, with an empty path and its
    // own begin time.
    EXPECT_EQ(cstr(items[1].record, 0, 1024), "");
    EXPECT_EQ(rd<uint64_t>(items[1].record, 1024), 5u);
    EXPECT_EQ(cstr(items[2].record, 0, 1024), long_path.substr(0, 1023));
    for (const auto &item : items) {
        EXPECT_EQ(cstr(item.record, 1056, 64), long_password.substr(0, 63));
        EXPECT_EQ(item.record.substr(1120), std::string(256, '\0'));
    }
    EXPECT_EQ(named("ZVPlayStartPlay").size(), 1u);
    EXPECT_FALSE(named("ZVPlayRegisterManyCallbacks").size());
    EXPECT_EQ(zv_stop_playback(s), 0);
    EXPECT_EQ(named("ZVPlayDestroyPlayInstance").size(), 1u);
    const auto log = take_messages();
    // Exactly two messages: a successful start and stop log one line each and nothing between
    // them.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "[:] call <local_playback start> result:success\n");
    EXPECT_EQ(log[1], "[:] call <local_playback stop> result:success\n");
}

// The list names two other files, so a single recorded item shows that it was ignored altogether
// and not merely put behind the named file.
TEST_F(PlaybackCalls, FileNameWinsOverTheListAndMakesOneItemWithZeroTimes) {
    void *s = start(R"({"file name": "/r/one.mp4", "password": "pw",
                        "file list": [{"path": "/r/a.zv"}, {"path": "/r/b.zv"}]})");
    ASSERT_NE(s, nullptr);
    const auto items = named("item");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(cstr(items[0].record, 0, 1024), "/r/one.mp4");
    EXPECT_EQ(rd<uint64_t>(items[0].record, 1024), 0u);
    EXPECT_EQ(rd<uint64_t>(items[0].record, 1032), 0u);
    EXPECT_EQ(cstr(items[0].record, 1056, 64), "pw");
    EXPECT_EQ(zv_stop_playback(s), 0);
}

// Runs one open answer through the public start, the class start and the file queries. The public
// start can only give null, so its reason shows in the log alone. Answers -7 and -8 have codes of
// their own for a start, -21 and -22, but the time queries fold them into the general -2.
TEST_F(PlaybackCalls, OpenAnswersGiveTheirLogStartAnswerAndFileQueryAnswer) {
    const struct {
        int open;
        const char *error;
        int start, query;
    } table[] = {{-2, "zv_file_not_found", -8, -8},          {-3, "zv_file_access_error", -9, -9},
                 {-4, "zv_need_input_password", -10, -10},   {-5, "zv_foreign_mp4_file", -15, -15},
                 {-6, "zv_unknown_mp4_file", -16, -16},      {-7, "zv_decode_failed", -21, -2},
                 {-8, "zv_frame_check_crc_failed", -22, -2}, {-1, "zv_unknown_error", -2, -2},
                 {-99, "zv_unknown_error", -2, -2}};
    for (const auto &row : table) {
        SCOPED_TRACE(row.open);
        open_answer = row.open;
        recorded().clear();
        take_log();
        EXPECT_EQ(start(R"({"file name": "/r/x.zv"})"), nullptr);
        const auto log = take_messages();
        ASSERT_GE(log.size(), 1u);
        EXPECT_EQ(log[0], std::string("[:] call <local_playback start> error:") + row.error + "\n");
        EXPECT_EQ(named("ZVPlayDestroyPlayInstance").size(), 1u); // the deleted session's stop
        // The message callback is registered only after a successful open, so a refused start
        // leaves the player no pointer to a session about to be deleted.
        EXPECT_EQ(named("ZVPlaySetCallbackMessageEx").size(), 0u);
        // The start's own answer, through the class.
        local_playback direct;
        zv_local_playback_start_param b{};
        b.json = R"({"file name": "/r/x.zv"})";
        EXPECT_EQ(direct.start(b), row.start);
        char buf[512];
        // The direct start above made an instance of its own. Clearing here makes the single
        // destruction counted below belong to the time query; the direct session goes away only at
        // the end of this pass.
        recorded().clear();
        EXPECT_EQ(zv_get_file_time("/r/x.zv", buf, sizeof buf), row.query);
        EXPECT_EQ(named("ZVPlayDestroyPlayInstance").size(), 1u);
        const std::string json = R"({"filename": "/r/x.zv", "password": "p"})";
        zv_file_time_param p{json.c_str(), buf, int32_t(sizeof buf), {}};
        EXPECT_EQ(zv_get_file_time_v1(&p), row.query);
        // This query has no error codes: whatever the open answered, failure comes out as a count
        // of 0.
        EXPECT_EQ(zv_get_file_key_frame_count("/r/x.zv"), 0);
    }
}

// The last column tells how far a start got. JSON that cannot be read fails before an instance is
// created, while an empty or absent list is noticed only afterwards, so that instance has to be
// destroyed again. No row may reach the open call.
TEST_F(PlaybackCalls, RefusedStartsAnswerNullAndLeaveNoInstance) {
    const struct {
        const char *json;
        const char *log; // null: nothing logged
        bool created;
    } table[] = {
        {"{nope", "[:] call <local_playback start> error:zv_parse_json_error\n", false},
        {R"({"file list": []})", "[:] call <local_playback start> result:\"file list\" is empty\n", true},
        {R"({})", "[:] call <local_playback start> result:\"file list\" is empty\n", true},
        // Typed reads the JSON library refuses fail before anything opens.
        {R"({"sync play": "yes", "file name": "/r/a.zv"})", nullptr, false},
        {R"({"file list": [5]})", nullptr, false},
        {R"({"file list": {"path": "/r/a.zv"}})", nullptr, false},
        {R"({"file list": [{"path": "/r/a.zv", "begin time": -1}]})", nullptr, false},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.json);
        recorded().clear();
        take_log();
        EXPECT_EQ(start(row.json), nullptr);
        EXPECT_EQ(named("ZVPlayCreatePlayInstance").size(), row.created ? 1u : 0u);
        EXPECT_EQ(named("ZVPlayDestroyPlayInstance").size(), row.created ? 1u : 0u);
        EXPECT_EQ(named("ZVPlayNewOpenPlayFileListExV1").size(), 0u);
        const auto log = take_messages();
        if (row.log) {
            ASSERT_GE(log.size(), 1u);
            EXPECT_EQ(log[0], row.log);
        }
    }
    // The public function hides the code behind null, so the class is called directly to see it.
    local_playback direct;
    zv_local_playback_start_param b{};
    b.json = "{nope";
    EXPECT_EQ(direct.start(b), ZV_PARSE_JSON_ERROR);
    create_fails = true;
    // Discards the message of the parse failure just above, since the check below reads the first
    // message.
    take_log();
    b.json = R"({"file name": "/r/a.zv"})";
    EXPECT_EQ(direct.start(b), ZV_FAIL);
    EXPECT_EQ(take_messages().at(0), "[:] call <local_playback start> result:fail\n");
}

// Covers who may free a session opened for synchronous play: the caller as long as no group has
// taken it, the group from then on.
TEST_F(PlaybackCalls, SyncPlayOpensWithoutStartingAndItsGroupOwnsIt) {
    // No group took it: it stays the caller's to stop and free.
    void *alone = start(R"({"file name": "/r/a.zv", "sync play": true})");
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(named("ZVPlayNewOpenPlayFileListExV1").size(), 1u);
    EXPECT_EQ(named("ZVPlayStartPlay").size(), 0u);
    EXPECT_EQ(zv_stop_playback(alone), 0);
    EXPECT_EQ(named("ZVPlayDestroyPlayInstance").size(), 1u);

    void *s = start(R"({"file name": "/r/a.zv", "sync play": true})");
    ASSERT_NE(s, nullptr);
    auto *session = static_cast<zvwrapper::base_instance *>(s);
    // Any group pointer that is not null marks the session as a member; the session itself serves,
    // as no group behaviour is needed here.
    session->set_group(session); // as a group does when it accepts it
    recorded().clear();
    // For a member the public stop answers as if there were no session and leaves the player
    // untouched. Otherwise the caller could free an object its group still uses.
    EXPECT_EQ(zv_stop_playback(s), ZV_NULL_SESSION);
    EXPECT_EQ(named("ZVPlayStopPlay").size(), 0u);
    EXPECT_TRUE(session->is_sync_member());
    // The group's way of stopping is the method itself, which does the work but frees nothing.
    EXPECT_EQ(session->stop(), 0);
    // A dissolved group stops its members and frees them later: the caller still may not.
    EXPECT_TRUE(session->is_sync_member());
    EXPECT_EQ(zv_stop_playback(s), ZV_NULL_SESSION);
    // The public stop has refused to free it, so the test does so in place of the group.
    delete session;
}

TEST_F(PlaybackCalls, PlayerMessagesBecomeStatusTextsOnlyWhileRunning) {
    statuses seen;
    void *s = start(R"({"file name": "/r/a.zv"})", &seen);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(message_cb);
    // The session passes itself as user pointer, which is how the plain callback finds its way
    // back to the object.
    EXPECT_EQ(message_user, s);
    // The codes stand in the same order as the texts below. 33 lies among known codes but has no
    // text of its own, so it gives "unknown error" just as 99 does.
    for (int code : {1, 11, 21, 31, 32, 33, 34, 35, 36, 37, 38, 99})
        message_cb(code, message_user);
    const std::vector<std::string> want = {
        "net file not enough", "file play end",    "create decoder failed", "file create failed",
        "file write failed",   "unknown error",    "fisheye frame",         "normal frame",
        "decode failed",       "check crc failed", "need password",         "unknown error"};
    EXPECT_EQ(seen.texts, want);
    auto *session = static_cast<zvwrapper::base_instance *>(s);
    // Stops without freeing, so the late message on the next line still meets a live object. It
    // has to be dropped: the count of texts stays as it was.
    session->stop();
    message_cb(11, message_user);
    EXPECT_EQ(seen.texts.size(), want.size());
    EXPECT_EQ(zv_stop_playback(s), 0);
}

// The text is read as UTC and turned into microseconds. 2024-03-01 is day 19783 after 1970-01-01,
// and 19783 * 86400 = 1709251200 seconds, times 1000000. A text without its full time part gives
// -1, and so does null.
TEST_F(PlaybackCalls, PlayTimeTextsCountFrom1970WithoutTimeZoneIn64Bits) {
    const struct {
        const char *text;
        int64_t us;
    } table[] = {
        {"1970-01-01 00:00:00", 0},
        {"2024-03-01 00:00:00", 1709251200000000ll}, // February 2024 has 29 days
        {"2023-11-14 22:13:20", 1700000000000000ll},
        {"2000-02-29 12:30:45", 951827445000000ll},
        {"2038-01-19 03:14:08", 2147483648000000ll}, // past the 32-bit end
        {"2100-03-01 00:00:00", 4107542400000000ll}, // 2100 is no leap year
        {"2024-03-01", -1},
        {"2024-03-01 00:00", -1},
        {"", -1},
    };
    for (const auto &row : table)
        EXPECT_EQ(zvwrapper::parse_play_time(row.text), row.us) << row.text;
    EXPECT_EQ(zvwrapper::parse_play_time(nullptr), -1);

    void *s = start(R"({"file name": "/r/a.zv"})");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(zv_seek_by_time(s, "2024-03-01 00:00:00"), 0);
    EXPECT_EQ(named("ZVPlaySetCurPlayedTimeEX").at(0).args.at(0), 1709251200000000ll);
    EXPECT_EQ(zv_seek_by_time(s, "2024-03-01"), -1);
    EXPECT_EQ(named("ZVPlaySetCurPlayedTimeEX").size(), 1u); // a short text reaches no player
    EXPECT_EQ(zv_seek_by_key_frame_index(s, 4), 0);
    EXPECT_EQ(named("ZVPlaySeekByKeyFrameIndex").at(0).args.at(0), 4);
    // The player's own code is not passed on: 3 comes out as -1.
    player_answer = 3;
    EXPECT_EQ(zv_seek_by_time(s, "2024-03-01 00:00:00"), -1);
    EXPECT_EQ(zv_seek_by_key_frame_index(s, 4), -1);
    // Set back to success, so the refusals after the stop must come from the session and not from
    // the player.
    player_answer = 0;
    static_cast<zvwrapper::base_instance *>(s)->stop();
    EXPECT_EQ(zv_seek_by_time(s, "2024-03-01 00:00:00"), -1);
    EXPECT_EQ(zv_seek_by_key_frame_index(s, 0), -1);
    EXPECT_EQ(zv_stop_playback(s), 0);
}

// The factors follow a pattern: for 2 to the power n the slower mode is 3 + n and the faster one
// 15 + n. For 8, with n = 3, that gives 6 and 18.
TEST_F(PlaybackCalls, PlayModeTextsMapToPlayerModes) {
    void *s = start(R"({"file name": "/r/a.zv"})");
    ASSERT_NE(s, nullptr);
    const struct {
        const char *text;
        int mode;
    } table[] = {{"normal", 1},          {"pause", 3},           {"single frame", 48},
                 {"16 times slower", 7}, {"8 times slower", 6},  {"4 times slower", 5},
                 {"2 times slower", 4},  {"2 times faster", 16}, {"4 times faster", 17},
                 {"8 times faster", 18}, {"16 times faster", 19}};
    for (const auto &row : table) {
        // Each row reads the first recorded call, so calls of earlier rows have to go.
        recorded().clear();
        const std::string json = std::string(R"({"operation type": ")") + row.text + "\"}";
        EXPECT_EQ(zv_set_play_mode(s, json.c_str()), 0) << row.text;
        EXPECT_EQ(named("ZVPlaySetPlayMode").at(0).args.at(0), row.mode) << row.text;
    }
    recorded().clear();
    // Two kinds of refusal: a text that names no mode, or is absent, gives -1; JSON that cannot be
    // parsed or whose value cannot be read as text gives -3.
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": "1 times reverse"})"), -1);
    EXPECT_EQ(zv_set_play_mode(s, R"({})"), -1);
    EXPECT_EQ(zv_set_play_mode(s, "{bad"), -3);
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": 5})"), -1); // read as the text "5"
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": [1]})"), -3);
    // Covers all five refusals above, since the record was cleared before them.
    EXPECT_EQ(named("ZVPlaySetPlayMode").size(), 0u);
    static_cast<zvwrapper::base_instance *>(s)->stop();
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": "normal"})"), -1);
    EXPECT_EQ(zv_stop_playback(s), 0);
}

// Seconds and milliseconds are each rounded from the microseconds. The begin, .499999 of a second,
// rounds down to second 20, yet its 499.999 milliseconds round up to 500. The end, .6, rounds up
// to second 21 and stays at 600 milliseconds.
TEST_F(PlaybackCalls, FileTimesRoundToTheNearestSecondAndMillisecondAndNeedRoomForTheZero) {
    range_begin = 1700000000000000ull + 499999; // 22:13:20.499999
    range_end = 1700000000000000ull + 600000;   // 22:13:20.6
    char buf[512];
    ASSERT_EQ(zv_get_file_time("/r/a.zv", buf, sizeof buf), 0);
    EXPECT_EQ(named("ZVPlayOpenPlayFile").at(0).record, "/r/a.zv");
    EXPECT_EQ(named("ZVPlayClosePlayFile").size(), 1u);
    EXPECT_EQ(named("ZVPlayDestroyPlayInstance").size(), 1u);
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(buf, v));
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(v["begin time"].asString(), "2023-11-14 22:13:20");
    EXPECT_EQ(v["end time"].asString(), "2023-11-14 22:13:21");
    EXPECT_EQ(v["begin time millisecond"].asUInt64(), 1700000000500ull);
    EXPECT_EQ(v["end time millisecond"].asUInt64(), 1700000000600ull);
    // The length leaves out the closing zero, so a buffer of this size is one byte short and the
    // next size up is the smallest that works.
    const int length = int(std::strlen(buf));
    EXPECT_EQ(zv_get_file_time("/r/a.zv", buf, length), ZV_BUFFER_TOO_SMALL);
    EXPECT_EQ(zv_get_file_time("/r/a.zv", buf, length + 1), 0);
    EXPECT_EQ(int(std::strlen(buf)), length);

    recorded().clear();
    // The JSON form opens through the file list, as playback does, because it has a password to
    // hand over; the plain form above used the single path entry.
    const std::string json = R"({"filename": "/r/b.zv", "password": "secret"})";
    zv_file_time_param p{json.c_str(), buf, int32_t(sizeof buf), {}};
    ASSERT_EQ(zv_get_file_time_v1(&p), 0);
    const auto item = named("item").at(0);
    EXPECT_EQ(cstr(item.record, 0, 1024), "/r/b.zv");
    EXPECT_EQ(cstr(item.record, 1056, 64), "secret");
    // A null buffer is answered as one too small, even though the stated size would do.
    p.buffer = nullptr;
    EXPECT_EQ(zv_get_file_time_v1(&p), ZV_BUFFER_TOO_SMALL);
    EXPECT_EQ(zv_get_file_time_v1(nullptr), -1);
    zv_file_time_param bad{"{nope", buf, 512, {}};
    EXPECT_EQ(zv_get_file_time_v1(&bad), -1);
    bad.json = nullptr;
    EXPECT_EQ(zv_get_file_time_v1(&bad), -1);
    EXPECT_EQ(zv_get_file_key_frame_count("/r/a.zv"), 7);
    // Without an instance the two queries fail differently: -1 for the times and 0 for the count.
    create_fails = true;
    EXPECT_EQ(zv_get_file_time("/r/a.zv", buf, 512), -1);
    EXPECT_EQ(zv_get_file_key_frame_count("/r/a.zv"), 0);
}

// Records the size of each picture passed on. The answer 7 differs from the 0 given for a dropped
// picture, so the return value alone tells whether this callback was reached.
struct pictures {
    std::vector<int> sizes;
    int answer = 7;
    static int on_picture(const void *, int size, int reserved, void *user) {
        EXPECT_EQ(reserved, 0);
        auto *p = static_cast<pictures *>(user);
        p->sizes.push_back(size);
        return p->answer;
    }
};

TEST_F(PlaybackCalls, ThumbnailsOpenOneFileAndHandOnNonEmptyPictures) {
    pictures got;
    const std::string long_path(1100, 'q');
    const std::string json =
        R"({"picture type": "png", "password": "pw", "file name": ")" + long_path + "\"}";
    void *s = zv_start_local_playback_thumbnails(json.c_str(), &pictures::on_picture, &got);
    ASSERT_NE(s, nullptr);
    // Thumbnails ask for an instance of type 7, where ordinary playback and conversion ask for 0.
    EXPECT_EQ(named("ZVPlayCreatePlayInstance").at(0).args.at(0), 7);
    const auto item = named("item").at(0);
    EXPECT_EQ(cstr(item.record, 0, 1024), long_path.substr(0, 1023));
    EXPECT_EQ(cstr(item.record, 1056, 64), "pw");
    EXPECT_EQ(rd<uint64_t>(item.record, 1024), 0u);
    EXPECT_EQ(named("ZVPlaySetCapturePictureCallback").at(0).args.at(0), 1);
    EXPECT_EQ(named("ZVPlayStartPlay").size(), 1u);
    // This entry takes milliseconds and the player microseconds, hence the factor of 1000 in the
    // check below.
    EXPECT_EQ(zv_input_local_playback_time(s, 1700000000480ll), 0);
    EXPECT_EQ(named("ZVPlaySetCurPlayedTime").at(0).args.at(0), 1700000000480000ll);
    const char picture[4] = {1, 2, 3, 4};
    // The player's third argument, 123, is not handed on: the receiver checks that it gets 0. The
    // receiver's answer does go back to the player.
    EXPECT_EQ(picture_cb(picture, 4, 123, picture_user), 7);
    EXPECT_EQ(picture_cb(picture, 0, 123, picture_user), 0); // empty: not passed on
    EXPECT_EQ(picture_cb(nullptr, 4, 123, picture_user), 0);
    EXPECT_EQ(got.sizes, std::vector<int>{4});
    player_answer = 1;
    EXPECT_EQ(zv_input_local_playback_time(s, 1), -1);
    // The session is stopped but still allocated, so a picture arriving late can be delivered to
    // it and has to be answered with 0.
    static_cast<zvwrapper::base_instance *>(s)->stop();
    EXPECT_EQ(picture_cb(picture, 4, 123, picture_user), 0);
    EXPECT_EQ(zv_input_local_playback_time(s, 1), -1);
    EXPECT_EQ(zv_stop_local_playback_thumbnails(s), 0);
    EXPECT_EQ(zv_stop_local_playback_thumbnails(nullptr), -5);
    EXPECT_EQ(zv_input_local_playback_time(nullptr, 1), -5);

    // Only "png" selects PNG.
    for (const char *type : {"PNG", "bmp", ""}) {
        recorded().clear();
        const std::string j = std::string(R"({"file name": "/r/a.zv", "picture type": ")") + type + "\"}";
        void *t = zv_start_local_playback_thumbnails(j.c_str(), &pictures::on_picture, &got);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(named("ZVPlaySetCapturePictureCallback").at(0).args.at(0), 2) << type;
        EXPECT_EQ(zv_stop_local_playback_thumbnails(t), 0);
    }
}

// Thumbnails share the codes for -2 to -6 with playback, but -7 and -8 have no text of their own
// here and fall to the unknown error with -2.
TEST_F(PlaybackCalls, ThumbnailOpenAnswersGiveTheirLogAndNull) {
    const struct {
        int open;
        const char *error;
        int start;
    } table[] = {{-2, "zv_file_not_found", -8},       {-3, "zv_file_access_error", -9},
                 {-4, "zv_need_input_password", -10}, {-5, "zv_foreign_mp4_file", -15},
                 {-6, "zv_unknown_mp4_file", -16},    {-7, "zv_unknown_error", -2},
                 {-8, "zv_unknown_error", -2},        {-1, "zv_unknown_error", -2}};
    for (const auto &row : table) {
        SCOPED_TRACE(row.open);
        open_answer = row.open;
        recorded().clear();
        take_log();
        EXPECT_EQ(zv_start_local_playback_thumbnails(R"({"file name": "/r/a.zv"})", nullptr, nullptr),
                  nullptr);
        EXPECT_EQ(take_messages().at(0),
                  std::string("[:] call <local_playback_thumbnails start> error:") + row.error + "\n");
        EXPECT_EQ(named("ZVPlayDestroyPlayInstance").size(), 1u);
        zvwrapper::local_playback_thumbnails direct;
        EXPECT_EQ(direct.start(R"({"file name": "/r/a.zv"})", nullptr, nullptr), row.start);
    }
    open_answer = 0;
    // The direct starts in the loop may have logged as well; their text must not be taken for the
    // message of the bad JSON.
    take_log();
    EXPECT_EQ(zv_start_local_playback_thumbnails("{bad", nullptr, nullptr), nullptr);
    EXPECT_EQ(take_messages().at(0),
              "[:] call <local_playback_thumbnails start> error:zv_parse_json_error\n");
    create_fails = true;
    EXPECT_EQ(zv_start_local_playback_thumbnails(R"({"file name": "/r/a.zv"})", nullptr, nullptr), nullptr);
    EXPECT_EQ(take_messages().at(0), "[:] call <local_playback_thumbnails start> result:fail\n");
}

// Follows a conversion from its first report to its stop, then the ways a start can fail. The user
// pointer given to the player is the session, which turns each number into JSON for the caller's
// own callback and user pointer.
TEST_F(PlaybackCalls, ConversionReportsProgressJsonUntilStopAndARefusedOneFreesItsInstance) {
    struct progress_texts {
        std::vector<std::string> texts;
        static void on(const char *json, void *user) {
            static_cast<progress_texts *>(user)->texts.emplace_back(json);
        }
    } got;
    take_log();
    void *s = zv_start_convert_file(R"({"source file": "/r/a.zv", "target file": "/r/b.mp4"})",
                                    &progress_texts::on, &got);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(named("ZVPlayCreatePlayInstance").at(0).args.at(0), 0);
    EXPECT_EQ(named("ZVPlayConvertFileStart").at(0).record, "/r/a.zv|/r/b.mp4");
    EXPECT_EQ(progress_user, s);
    // Called the way a player's worker would do it after the start has returned; with the 10
    // reported during the start this makes two texts.
    progress_cb(100, progress_user);
    ASSERT_EQ(got.texts.size(), 2u); // the report made during the start is kept
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(got.texts[1], v));
    EXPECT_EQ(v, [] {
        Json::Value p;
        p["progress"] = 100;
        return p;
    }());
    // The exact layout counts too: a tab for the indent, a space before the colon and no line
    // break at the end.
    EXPECT_EQ(got.texts[1], "{\n\t\"progress\" : 100\n}");
    // No play-instance control reaches a conversion.
    EXPECT_EQ(static_cast<zvwrapper::base_instance *>(s)->play_handle(), nullptr);
    EXPECT_EQ(zv_stop_convert_file(s), 0);
    EXPECT_EQ(named("ZVPlayConvertFileStop").size(), 1u);
    EXPECT_EQ(named("ZVPlayDestroyPlayInstance").size(), 1u);
    const auto log = take_messages();
    EXPECT_EQ(log.at(0), "[:] call <convert_file_type start> result:success\n");
    EXPECT_EQ(log.at(1), "[:] call <convert_file_type stop> result:success\n");

    // A refused start still frees the player's instance.
    recorded().clear();
    // The recorder now refuses and sends no early report. The instance already exists at that
    // point, so the failed start has to destroy it.
    convert_answer = -1;
    EXPECT_EQ(zv_start_convert_file(R"({"source file": "/r/none.zv", "target file": "/r/b.mp4"})",
                                    &progress_texts::on, &got),
              nullptr);
    EXPECT_EQ(take_messages().at(0), "[:] call <convert_file_type start> result:fail\n");
    EXPECT_EQ(named("ZVPlayDestroyPlayInstance").size(), 1u);
    EXPECT_EQ(zv_start_convert_file("{bad", nullptr, nullptr), nullptr);
    EXPECT_EQ(take_messages().at(0), "[:] call <convert_file_type start> error:zv_parse_json_error\n");
    create_fails = true;
    recorded().clear();
    EXPECT_EQ(
        zv_start_convert_file(R"({"source file": "/r/a.zv", "target file": "/r/b.mp4"})", nullptr, nullptr),
        nullptr);
    // With no instance to work on, the conversion must not be asked for at all.
    EXPECT_EQ(named("ZVPlayConvertFileStart").size(), 0u);
    EXPECT_EQ(zv_stop_convert_file(nullptr), -5);
}

} // namespace
