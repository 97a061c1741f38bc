// The device object and the session frame: the session map, the start wrappers, both
// stop groups, logout and destruction, reports, and the generic session exports,
// driven by a session class of the tests.
#include "ZVSDKWrapper.h"
#include "device/wrapper_device.h"
#include "wrapper_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace wrapper_test;
using zvwrapper::base_instance;
using zvwrapper::wrapper_device;

// What the probe sessions did, in order.
std::vector<std::string> &journal() {
    // A function-local static is built on first use and then shared by the whole process, so lines
    // from one test would leak into the next unless the fixture cleared it in SetUp.
    static std::vector<std::string> j;
    return j;
}

// A session of the tests: its start answers what it is told, its stop and deletion
// leave a line in the journal, and it can play a member a synchronised group took.
class probe_session : public base_instance {
public:
    // The device may be null. The base then gets a null connection name, and the test that made
    // the session owns it until a stop export takes it over.
    probe_session(wrapper_device *device, int32_t kind, const char *name, bool sync_member = false)
        : base_instance(device, kind, name, device ? device->connection().name().c_str() : nullptr),
          sync_member_(sync_member) {
        if (sync_member)
            set_group(this); // a group of its own stands in for one
    }
    ~probe_session() override {
        // A virtual call in a destructor resolves to this class, so this runs the stop below. If
        // the session was stopped before, opened_ is already false and the journal gets just the
        // delete line.
        stop();
        journal().push_back("delete " + class_name());
    }
    // Both flags are set before the answer is given, so a start told to fail still leaves
    // something open. That is how the tests see whether a failed start is cleaned up.
    int start(int answer) {
        running_ = true;
        opened_ = true; // as if a play instance had been opened
        return answer;
    }
    int stop() override {
        running_ = false;
        // The guard makes a repeated stop silent and lets it answer 0; stop_answer comes back just
        // from the stop that closes something. Without it, an explicit stop followed by deletion
        // would write two stop lines.
        if (!opened_)
            return 0;
        opened_ = false;
        journal().push_back("stop " + class_name());
        return stop_answer;
    }
    bool is_sync_member() override { return sync_member_; }
    void leave_sync_group() override {
        // A session may have no device, and then there is no map to leave.
        if (wrapper_device *d = device())
            d->unregister_session(this);
    }
    // Clears running_ but leaves opened_ set, so a member marked this way still writes its stop
    // line when it is finally deleted.
    int mark_device_gone() override {
        running_ = false;
        journal().push_back("gone " + class_name());
        return 0;
    }
    void *get_decoded_frame() override { return frame; }

    int stop_answer = 0;
    void *frame = nullptr;

private:
    bool sync_member_;
    bool opened_ = false;
};

class DeviceSessions : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the device exists, so whatever the journal holds later comes from the
        // test itself.
        journal().clear();
        zvwrapper::set_log_callback(on_log);
        take_log();
        dev_ = static_cast<wrapper_device *>(zv_create_device());
    }
    void TearDown() override {
        // The device may be null here, since one test destroys it early. It goes before the log
        // callback is removed, so lines logged while its sessions stop still have a receiver.
        zv_destroy_device(dev_);
        zvwrapper::set_log_callback(nullptr);
    }
    probe_session *start(int32_t kind, const char *name, int answer = 0, bool sync = false) {
        // The tuple holds the constructor arguments that follow the device, and the answer goes on
        // to the session's own start. The result is null when that answer is not 0.
        return dev_->start_session<probe_session>(std::make_tuple(kind, name, sync), answer);
    }
    wrapper_device *dev_ = nullptr;
};

TEST_F(DeviceSessions, NullHandlesAnswerTheirCodes) {
    EXPECT_EQ(zv_destroy_device(nullptr), 0);
    EXPECT_EQ(zv_device_logout(nullptr), ZV_NULL_DEVICE);
    // Unlike the other device calls here, this one answers a missing device with the null session
    // code.
    EXPECT_EQ(zv_cms_register_callback(nullptr, nullptr), ZV_NULL_SESSION);
    EXPECT_EQ(zv_remote_test(nullptr, 1, "{}", nullptr, nullptr), ZV_NULL_DEVICE);
    EXPECT_EQ(zv_send_simple_command(nullptr, nullptr), ZV_NULL_DEVICE);
    // The braced list needs one common function pointer type, so a stop export whose signature
    // differs would not compile here.
    for (auto stop :
         {zv_stop_preview, zv_stop_talk, zv_stop_search_record, zv_stop_download, zv_stop_playback_thumbnails,
          zv_stop_upgrade, zv_stop_human_face_alarm_report, zv_stop_human_face_param, zv_stop_convert_file,
          zv_stop_local_playback_thumbnails, zv_stop_p2p_tunnel, zv_stop_http_client, zv_stop_playback})
        EXPECT_EQ(stop(nullptr), ZV_NULL_SESSION);
    EXPECT_EQ(zv_switch_stream_type(nullptr, "{}"), ZV_NULL_SESSION);
    EXPECT_EQ(zv_seek_by_time(nullptr, "2024-1-1 0:0:0"), ZV_NULL_SESSION);
    EXPECT_EQ(zv_set_play_mode(nullptr, "{}"), ZV_NULL_SESSION);
    EXPECT_EQ(zv_seek_by_key_frame_index(nullptr, 1), ZV_NULL_SESSION);
    EXPECT_EQ(zv_input_local_playback_time(nullptr, 1), ZV_NULL_SESSION);
    EXPECT_EQ(zv_send_human_face_param(nullptr, "{}", 2), ZV_NULL_SESSION);
    EXPECT_EQ(zv_delete_playback_thumbnails(nullptr, "{}"), ZV_NULL_SESSION);
    EXPECT_EQ(zv_request_more_frame(nullptr), ZV_NULL_SESSION);
    EXPECT_EQ(zv_talk_send_record_data(nullptr), ZV_NULL_SESSION);
    // The block exists but the handle in it is null, which must give the same code as no block at
    // all.
    zv_talk_data_param talk{};
    EXPECT_EQ(zv_talk_send_record_data(&talk), ZV_NULL_SESSION);
    // Starts as true so that the check below proves the call wrote false even for a null handle.
    bool valid = true;
    EXPECT_EQ(zv_get_decoded_frame(nullptr, &valid), nullptr);
    EXPECT_FALSE(valid);
}

TEST_F(DeviceSessions, StartsRegisterOnZeroAndDeleteOtherwise) {
    probe_session *ok = start(zvwrapper::kind_preview, "preview");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(dev_->has_session(ok));
    // The answer -1 makes the wrapper delete the session, whose destructor stops it first. That
    // gives the order of the two journal lines.
    EXPECT_EQ(start(zvwrapper::kind_talk, "talk", -1), nullptr);
    EXPECT_EQ(journal(), (std::vector<std::string>{"stop talk", "delete talk"}))
        << "a failed start closes what it opened";
    // One face alarm report per device.
    ASSERT_NE(start(zvwrapper::kind_human_face_alarm_report, "human_face_alarm_report"), nullptr);
    EXPECT_TRUE(dev_->has_session_of_kind(zvwrapper::kind_human_face_alarm_report));
    EXPECT_FALSE(dev_->has_session_of_kind(zvwrapper::kind_upgrade));
}

TEST_F(DeviceSessions, DeviceStopsTakeAnySessionOfADeviceAndNoneWithout) {
    probe_session *talk = start(zvwrapper::kind_talk, "talk");
    ASSERT_NE(talk, nullptr);
    EXPECT_EQ(zv_stop_preview(talk), 0) << "the device group does not look at the kind";
    EXPECT_FALSE(dev_->has_session(talk));
    EXPECT_EQ(journal(), (std::vector<std::string>{"stop talk", "delete talk"}));

    journal().clear();
    // Without a device no map owns the session. The refused preview stop leaves it alive, and the
    // playback stop below deletes it, so the pointer must not be used after that.
    auto *local = new probe_session(nullptr, zvwrapper::kind_local_playback, "local_playback");
    local->start(0);
    EXPECT_EQ(zv_stop_preview(local), ZV_NULL_SESSION);
    EXPECT_TRUE(local->running()) << "a session without a device is left alone";
    local->stop_answer = 7;
    EXPECT_EQ(zv_stop_playback(local), 7) << "the stop's own answer";
    EXPECT_EQ(journal(), (std::vector<std::string>{"stop local_playback", "delete local_playback"}));

    journal().clear();
    auto *tunnel = new probe_session(nullptr, zvwrapper::kind_p2p_tunnel, "p2p_tunnel");
    tunnel->start(0);
    // A failing stop is passed on as the answer, yet the session is deleted all the same: the
    // journal holds both its stop and its delete line.
    tunnel->stop_answer = -1;
    EXPECT_EQ(zv_stop_p2p_tunnel(tunnel), -1);
    EXPECT_EQ(journal().size(), 2u);
}

TEST_F(DeviceSessions, PlaybackStopsOfDevicesAndSynchronisedMembers) {
    probe_session *remote = start(zvwrapper::kind_remote_playback, "remote_playback");
    remote->stop_answer = -9;
    EXPECT_EQ(zv_stop_playback(remote), 0) << "through the device: 0 whatever the stop answered";

    journal().clear();
    auto *member = new probe_session(nullptr, zvwrapper::kind_local_playback, "local_playback", true);
    member->start(0);
    EXPECT_EQ(zv_stop_playback(member), ZV_NULL_SESSION);
    EXPECT_TRUE(member->running()) << "its group owns it";
    EXPECT_TRUE(journal().empty());
    // The refused stop left ownership with the test. Deleting the member writes its own stop and
    // delete lines, so the journal is cleared again before the next part.
    delete member;

    // A device's synchronised member is only marked when the device stops it.
    journal().clear();
    probe_session *grouped = start(zvwrapper::kind_remote_playback, "remote_playback", 0, true);
    EXPECT_EQ(zv_stop_playback(grouped), 0);
    EXPECT_EQ(journal(), std::vector<std::string>{"gone remote_playback"});
    EXPECT_FALSE(dev_->has_session(grouped));
    EXPECT_FALSE(grouped->running());
    // The pointer is still valid because the first stop took the session out of the map without
    // deleting it.
    EXPECT_EQ(zv_stop_playback(grouped), 0) << "no longer in the map: left alone";
    grouped->leave_sync_group(); // as its group does before it frees it
    delete grouped;
}

TEST_F(DeviceSessions, LogoutStopsEverySessionWithOneLineEachAndSparesMembers) {
    probe_session *a = start(zvwrapper::kind_preview, "preview");
    probe_session *b = start(zvwrapper::kind_talk, "talk");
    probe_session *m = start(zvwrapper::kind_remote_playback, "remote_playback", 0, true);
    ASSERT_TRUE(a && b && m);
    take_log();
    EXPECT_EQ(zv_device_logout(dev_), 0);
    auto messages = take_messages();
    // One line per session in ascending address order; a connection never started logs nothing.
    ASSERT_EQ(messages.size(), 3u);
    // Heap addresses differ from run to run, so the expected order is worked out here: sorting the
    // pairs compares the pointers first, which matches the order in which logout walks the
    // sessions.
    std::vector<std::pair<base_instance *, std::string>> order = {
        {a, "preview"}, {b, "talk"}, {m, "remote_playback"}};
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(messages[i], "[] call <logout_clear_instance> name:" + order[i].second + "\n");
    // The object behind this pointer is already deleted, so the pointer may serve as a lookup
    // value and nothing more.
    EXPECT_FALSE(dev_->has_session(a));
    EXPECT_FALSE(dev_->has_session(m));
    EXPECT_FALSE(m->running());
    EXPECT_EQ(std::count(journal().begin(), journal().end(), "gone remote_playback"), 1);
    EXPECT_EQ(std::count(journal().begin(), journal().end(), "delete preview"), 1);
    EXPECT_EQ(std::count(journal().begin(), journal().end(), "delete talk"), 1);
    // The member lives on with its group; the stop of a stale member is the group's.
    journal().clear();
    // Logout marked the member but left opened_ set, so its destructor still writes the stop line
    // before the delete line.
    delete m;
    EXPECT_EQ(journal(), (std::vector<std::string>{"stop remote_playback", "delete remote_playback"}));
}

TEST_F(DeviceSessions, DestroyingTheDeviceStopsItsSessions) {
    ASSERT_NE(start(zvwrapper::kind_upgrade, "upgrade"), nullptr);
    zv_destroy_device(dev_);
    // Keeps TearDown from destroying the same device twice; it then passes null, which is
    // accepted.
    dev_ = nullptr;
    EXPECT_EQ(journal(), (std::vector<std::string>{"stop upgrade", "delete upgrade"}));
}

TEST_F(DeviceSessions, DecodedFramesAndDefaultOperations) {
    probe_session *preview = start(zvwrapper::kind_preview, "preview");
    // Just the address matters; the frame is compared, not read.
    int frame = 0;
    preview->frame = &frame;
    bool valid = false;
    EXPECT_EQ(zv_get_decoded_frame(preview, &valid), &frame);
    EXPECT_TRUE(valid);
    // A session its device no longer holds.
    dev_->unregister_session(preview);
    EXPECT_EQ(zv_get_decoded_frame(preview, &valid), nullptr);
    EXPECT_FALSE(valid);
    // Put back into the map so that destroying the device in TearDown stops and frees it.
    dev_->register_session(preview);

    probe_session *talk = start(zvwrapper::kind_talk, "talk");
    // The flag says whether the session is known, not whether a picture is there: this one has no
    // frame, yet valid is true.
    EXPECT_EQ(zv_get_decoded_frame(talk, &valid), nullptr);
    EXPECT_TRUE(valid);
    // The probe overrides none of these operations, so the refusals come from the defaults of its
    // base class.
    EXPECT_EQ(zv_seek_by_time(preview, "2024-1-1 0:0:0"), ZV_FAIL);
    EXPECT_EQ(zv_switch_stream_type(talk, "{}"), ZV_FAIL);
    EXPECT_EQ(zv_set_play_mode(talk, "{}"), ZV_FAIL);
    EXPECT_EQ(zv_seek_by_key_frame_index(talk, 3), ZV_FAIL);
    EXPECT_EQ(zv_input_local_playback_time(talk, 3), ZV_FAIL);
    EXPECT_EQ(zv_send_human_face_param(talk, "{}", 2), ZV_FAIL);
    EXPECT_EQ(zv_delete_playback_thumbnails(talk, "{}"), ZV_FAIL);
    EXPECT_EQ(zv_request_more_frame(talk), ZV_FAIL);
    zv_talk_data_param data{talk, "ab", 2};
    EXPECT_EQ(zv_talk_send_record_data(&data), ZV_FAIL);
    EXPECT_EQ(zv_sync_playback_add_session(talk, nullptr), ZV_FAIL);
    EXPECT_EQ(zv_sync_playback_add_session(nullptr, talk), ZV_FAIL);
    EXPECT_EQ(zv_sync_playback_del_session(talk, preview), ZV_FAIL);
    EXPECT_TRUE(talk->running()) << "refusals leave the session alone";

    auto *local = new probe_session(nullptr, zvwrapper::kind_local_playback, "local_playback");
    // The same call answered ZV_FAIL for a session with a device. Here the missing device is found
    // first and gives another code.
    EXPECT_EQ(zv_delete_playback_thumbnails(local, "{}"), ZV_NULL_SESSION) << "no device";
    EXPECT_EQ(zv_get_decoded_frame(local, &valid), nullptr);
    EXPECT_TRUE(valid);
    delete local;
}

// The remote test and message callbacks of a device.
struct reports {
    std::vector<std::tuple<int, std::string, void *>> got;
    static void on(int code, const char *json, void *user) {
        // A null text is recorded as "(null)", because a std::string must not be built from a null
        // pointer.
        static_cast<reports *>(user)->got.emplace_back(code, json ? json : "(null)", user);
    }
};

TEST_F(DeviceSessions, ReportsReachTheCallbackOfTheirKind) {
    reports tests, messages;
    EXPECT_EQ(zv_remote_test(dev_, 1, "{", reports::on, &tests), ZV_PARSE_JSON_ERROR);
    Json::Value v;
    v["result"] = "ok";
    dev_->report_json(4, 7, v);
    EXPECT_TRUE(tests.got.empty()) << "a refused request installs no callback";
    // No test kind starts anything, so every run answers -1; the callback stays.
    EXPECT_EQ(zv_remote_test(dev_, 1, "{\"channel\": 0}", reports::on, &tests), ZV_FAIL);
    EXPECT_EQ(zv_remote_test(dev_, 1, "[1]", reports::on, &tests), ZV_FAIL)
        << "the run reads no key, so a non-object root is no type error";
    zv_cms_callback_param cms{reports::on, &messages};
    EXPECT_EQ(zv_cms_register_callback(dev_, &cms), 0);
    // Four reports go out and two arrive: 4 with 7 at the test callback, 35 with 5 at the message
    // callback. Changing either number of the latter pair, as in 35 with 6 or 34 with 5, reaches
    // neither.
    dev_->report_json(4, 7, v);
    dev_->report_json(35, 5, v);
    dev_->report_json(35, 6, v);
    dev_->report_json(34, 5, v);
    ASSERT_EQ(tests.got.size(), 1u);
    EXPECT_EQ(std::get<0>(tests.got[0]), 4);
    EXPECT_EQ(std::get<1>(tests.got[0]), "{\n\t\"result\" : \"ok\"\n}");
    ASSERT_EQ(messages.got.size(), 1u);
    EXPECT_EQ(std::get<0>(messages.got[0]), 35);
    // Registering a zeroed block removes the callback, so the next report leaves the count at 1.
    zv_cms_callback_param none{};
    EXPECT_EQ(zv_cms_register_callback(dev_, &none), 0);
    dev_->report_json(35, 5, v);
    EXPECT_EQ(messages.got.size(), 1u);
}

TEST_F(DeviceSessions, SimpleCommandWithoutAConnectionSendsNothing) {
    // The call table is shared by the process, so the whole of it is copied here and put back at
    // the end; otherwise later tests would run against the counting function.
    auto saved = zvwrapper::calls();
    // Static because the lambda below must capture nothing to become a plain function pointer. It
    // keeps its value between runs of the test, hence the reset.
    static std::atomic<int> sent{0};
    sent = 0;
    zvwrapper::calls().ZVNetSimpleCmd = [](ZVNetConnection *, void *) { ++sent; };
    zv_simple_command_param p{890, 610, 0, 0, {}};
    EXPECT_EQ(zv_send_simple_command(dev_, &p), 0);
    EXPECT_EQ(sent.load(), 0);
    zvwrapper::calls() = saved;
}

} // namespace
