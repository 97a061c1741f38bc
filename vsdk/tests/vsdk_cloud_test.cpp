// The VSDK_CLOUD_ exports over a scripted cloud client and a recording media
// factory: the checks and codes, day start and timeline slices, the handle counters,
// the registries and who owns the cloud client.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vsdk/api/ApiCloud.h"
#include "vsdk/api/CloudMedia.h"
#include "vsdk/api/CloudOperations.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/sdk_families.h"

namespace {

// What the scripted client was asked and what it answers.
struct Script {
    std::mutex lock; // guards everything below
    // Requests for links, the private stream and the extended playback address ignore this and
    // give a fixed result, so a test that sets an error here still gets those three answers.
    int answer = 0;  // every request's result
    // One name per request in order of arrival, so comparing the whole list proves both which
    // requests were made and that no others were.
    std::vector<std::string> calls;
    std::vector<int32_t> timeline;
    std::vector<CloudVideoFragment> fragments;
    // The date lists keep what reached the client after the layer had worked on the caller's
    // record, which is how a rewritten start of day becomes visible.
    std::vector<std::string> timelineDates;
    std::vector<std::string> fragmentDates;
    std::vector<std::string> extDates;
    int alive = 0; // clients not yet destroyed
};
Script &script() {
    // A function-local static is built on first use and lives for the rest of the process, so
    // clients created or destroyed at any point in the tests share one record.
    static Script s;
    return s;
}
void called(const std::string &name) {
    // The mutex is not recursive and is released again on return. Client methods therefore call
    // this before they take the lock themselves; calling it with the lock held would deadlock.
    std::lock_guard<std::mutex> l(script().lock);
    script().calls.push_back(name);
}
int answer() {
    std::lock_guard<std::mutex> l(script().lock);
    return script().answer;
}

// Holds no state of its own. The layer builds the client through a factory and the tests get no
// pointer to it, so questions and answers all pass through script(). Most methods log their name
// and return the scripted answer.
class ScriptedCloud : public ApiCloud {
public:
    ScriptedCloud() {
        std::lock_guard<std::mutex> l(script().lock);
        ++script().alive;
    }
    ~ScriptedCloud() override {
        std::lock_guard<std::mutex> l(script().lock);
        --script().alive;
    }
    int login(VSDK_CLOUD_tokenInfo &reply, const VSDK_CLOUD_secureLoginRequest &) override {
        called("login");
        // The token is filled in before the result is chosen, so a scripted error still comes with
        // a reply. The account test uses this to see that the record is passed on along with the
        // code 1002.
        reply.shortToken = "short";
        return answer();
    }
    int registrationRequest(const VSDK_CLOUD_new_user_info *) override {
        // The comma operator runs the logging first and returns the answer; each half takes and
        // releases the lock separately.
        return called("registration"), answer();
    }
    int registrationConfirmation(const VSDK_CLOUD_confirmationInfo *) override {
        return called("confirmation"), answer();
    }
    int recoveryRequest(const std::string &) override { return called("recovery"), answer(); }
    int recoveryConfirmation(const VSDK_CLOUD_recoveryInfo *) override {
        return called("recoveryConfirmation"), answer();
    }
    int updateUserPassword(const VSDK_CLOUD_passwordInfo *) override { return called("password"), answer(); }
    int getDeviceList(VSDK_CLOUD_userDeviceList *, VSDK_CLOUD_tokenInfo *) override {
        return called("list"), answer();
    }
    int getCloudLinks(int32_t cameraId, std::string *link) override {
        // The camera number goes into the text, so a test can tell that its own id arrived: 42
        // gives "link42".
        called("links");
        *link = "link" + std::to_string(cameraId);
        return 0;
    }
    // Always fails with 8 and leaves the text alone, which gives the stream test its failing case
    // without touching the scripted answer.
    int getPrivateStream(int32_t, std::string &) override { return called("private"), 8; }
    int getTimeline(VSDK_CLOUD_ArchiveSearchInfo request, std::vector<int32_t> *values) override {
        called("timeline");
        std::lock_guard<std::mutex> l(script().lock);
        // Recorded before the answer is looked at, so failed requests leave their date here too.
        script().timelineDates.push_back(request.date);
        // Values are added on success only. On an error the caller's vector stays as it was, so
        // slices appearing after a failed search could not have come from here.
        if (script().answer == 0)
            values->insert(values->end(), script().timeline.begin(), script().timeline.end());
        return script().answer;
    }
    int getVideoPlaybackURL(VSDK_CLOUD_getVideoPlaybackURLRequest request,
                            std::vector<CloudVideoFragment> *fragments) override {
        called("fragments");
        std::lock_guard<std::mutex> l(script().lock);
        // Both ends of the range are joined into one text, so a single comparison checks the pair.
        script().fragmentDates.push_back(request.dateFrom + "/" + request.dateTo);
        if (script().answer == 0)
            *fragments = script().fragments;
        return script().answer;
    }
    int getVideoPlaybackExtURL(VSDK_CLOUD_getVideoPlaybackExtRequest request,
                               VSDK_CLOUD_getVideoPlaybackExtResponse &response) override {
        called("ext");
        std::lock_guard<std::mutex> l(script().lock);
        script().extDates.push_back(request.date);
        // The address is built from the camera and the date is echoed back, so a reply can be
        // matched to its request even when it is reached through a player's provider.
        response.playlistUrl = "https://cloud/playlist/" + std::to_string(request.cameraId);
        response.date = request.date;
        return 0;
    }
};

// Every player and downloader the factory made, with what reached it.
struct FakePlayer : CloudPlayer {
    // "plain" for a fragment player, or "hls " followed by the start text for an HLS player, which
    // shows the factory function that was chosen and the start it was given.
    std::string kind;
    std::vector<CloudVideoFragment> fragments;
    VSDK_CLOUD_PlayInfo info;
    // Set for HLS players only. It keeps the cloud client alive, so a player left in the players
    // list holds the client as well.
    PlaylistProvider provider;
    uint64_t cameraId = 0;
    std::vector<std::string> events;
    // A test sets this to pretend that the stop call comes from the player's own thread.
    bool ownThread = false;
    void start(const std::string &text) override { events.push_back("start " + text); }
    void pause() override { events.push_back("pause"); }
    void resume() override { events.push_back("resume"); }
    void seek(int h, int m, int s) override {
        events.push_back("seek " + std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(s));
    }
    // The step is unsigned, so a negative speed given to the export shows up wrapped: -1 is logged
    // as 4294967295 with a 32-bit int.
    void setSpeed(unsigned int step) override { events.push_back("speed " + std::to_string(step)); }
    void stopAll() override { events.push_back("stop"); }
    bool onOwnThread() const override { return ownThread; }
};
struct FakeExporter : CloudExporter {
    VSDK_CLOUD_ExportInfo info;
    std::shared_ptr<ApiCloud> cloud;
    std::vector<std::string> events;
    void start() override { events.push_back("start"); }
    void stop() override {
        events.push_back("stop");
        cloud.reset(); // a real downloader lets go when it is destroyed
    }
    bool onOwnThread() const override { return false; }
};

// These lists share ownership with the layer. A test can still read a player's events after its
// handle was stopped, but whatever the player holds also stays alive until the list is cleared.
std::vector<std::shared_ptr<FakePlayer>> players;
std::vector<std::shared_ptr<FakeExporter>> exporters;

void installFactory() {
    CloudMediaFactory f;
    // The fragments are copied, so the test sees what the player was created with, including an
    // empty list after a failed request.
    f.fragmentPlayer = [](const std::vector<CloudVideoFragment> &fragments, const VSDK_CLOUD_PlayInfo &info) {
        auto p = std::make_shared<FakePlayer>();
        p->kind = "plain";
        p->fragments = fragments;
        p->info = info;
        players.push_back(p);
        return p;
    };
    f.hlsPlayer = [](const std::string &start, uint64_t cameraId, const VSDK_CLOUD_PlayInfo &info,
                     PlaylistProvider provider) {
        auto p = std::make_shared<FakePlayer>();
        p->kind = "hls " + start;
        p->cameraId = cameraId;
        p->info = info;
        p->provider = std::move(provider);
        players.push_back(p);
        return p;
    };
    f.archiveDownloader = [](const VSDK_CLOUD_ExportInfo &info, std::shared_ptr<ApiCloud> cloud) {
        auto e = std::make_shared<FakeExporter>();
        e->info = info;
        // The exporter takes over its own share of the client, which is what lets an export go on
        // after the layer has been cleaned up.
        e->cloud = std::move(cloud);
        exporters.push_back(e);
        return e;
    };
    setCloudMediaFactory(std::move(f));
}

// Handles are process-wide: the tests of this file count what they were issued.
int playsIssued = 0;
// Counted apart from plays because exports have their own sequence: the first play and the first
// export can both be handle 1.
int exportsIssued = 0;

void onFrame(uint64_t, const VSDK_FrameInfo *, void *) {}
// Does nothing, but its address is compared to check that the request's callback reaches the
// exporter.
void onExport(VSDK_ArchiveExportStage, uint8_t, VSDK_Result *, long, long) {}

class CloudExports : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops whatever an earlier test left initialised before the hooks and factories are
        // replaced; the result does not matter here.
        VSDK_cleanup(nullptr);
        vsdk::resetSdkFamilyHooks();
        {
            // This block ends before the lists below are cleared. Clearing them can destroy the
            // last owner of a client, and the client's destructor takes the same lock, so holding
            // it there would deadlock. The alive count is not reset because it follows real
            // objects, whose destructors would later push it below zero.
            std::lock_guard<std::mutex> l(script().lock);
            script().answer = 0;
            script().calls.clear();
            script().timeline.clear();
            script().fragments.clear();
            script().timelineDates.clear();
            script().fragmentDates.clear();
            script().extDates.clear();
        }
        players.clear();
        exporters.clear();
        // Both factories are in place before VSDK_init, so clients and players made from then on
        // are the scripted ones.
        ApiCloud::setFactory([] { return std::make_unique<ScriptedCloud>(); });
        installFactory();
        ASSERT_TRUE(VSDK_init(nullptr));
    }
    void TearDown() override {
        // Cleanup runs while the scripted factories are still installed; they are removed
        // afterwards so that later tests do not inherit them.
        VSDK_cleanup(nullptr);
        ApiCloud::setFactory({});
        setCloudMediaFactory({});
    }
    static std::vector<std::string> calls() {
        // Returns a copy made under the lock, so the caller can compare it without holding
        // anything.
        std::lock_guard<std::mutex> l(script().lock);
        return script().calls;
    }
    // The type of the request decides the player: the extended request leads to an HLS player, the
    // URL request to a fragment player. It is taken by reference because the layer may rewrite its
    // start date and the tests look at that.
    static int play(VSDK_CLOUD_getVideoPlaybackRequest &request, VSDK_CLOUD_error *result = nullptr) {
        int handle = 0;
        VSDK_CLOUD_PlayInfo info;
        info.callback = onFrame;
        info.cacheDir = "/tmp/cache";
        info.userData = &handle;
        const VSDK_CLOUD_error r = VSDK_CLOUD_archiveVideoPlay(&request, info, &handle);
        if (result)
            *result = r;
        // Counted by the handle and not by the result, since a failed fragment request still
        // issues one. A refused call leaves -1 and is not counted. Handles obtained without this
        // helper would put the count out of step.
        if (handle > 0)
            ++playsIssued;
        return handle;
    }
    static int startExport(VSDK_CLOUD_getVideoPlaybackURLRequest request) {
        int handle = 0;
        // A non-fatal check, so a failing export still returns its handle and the calling test
        // decides whether to go on.
        EXPECT_EQ(VSDK_CLOUD_archiveVideoStartExport(request, &handle), SUCCESS);
        if (handle > 0)
            ++exportsIssued;
        return handle;
    }
};

TEST_F(CloudExports, AccountChecksAnswerBeforeAnyRequest) {
    VSDK_CLOUD_tokenInfo tokens;
    VSDK_CLOUD_secureLoginRequest login{"key", "a@b.c", "pw"};
    struct Case {
        const char *what;
        std::function<VSDK_CLOUD_error()> call;
        int expected;
    };
    // The strings are captured by value because the case runs later, when the arguments are gone;
    // the tokens are captured by reference and outlive the table.
    auto loginWith = [&](std::string key, std::string mail, std::string pw) {
        return [&tokens, key, mail, pw] {
            VSDK_CLOUD_secureLoginRequest r{key, mail, pw};
            return VSDK_CLOUD_secureLogin(&r, &tokens);
        };
    };
    auto registerWith = [](std::string key, std::string mail, std::string pw) {
        return [key, mail, pw] {
            VSDK_CLOUD_new_user_info r;
            r.clientKey = key;
            r.email = mail;
            r.password = pw;
            return VSDK_CLOUD_registrationRequest(&r);
        };
    };
    // The order of the checks shows in the codes. A login with nothing filled in answers
    // PASSWORDS_DONT_MATCH and not EMPTY_USER_MAIL, so key and password are looked at before the
    // e-mail. Registration reports a missing key or password with a different code from login.
    const std::vector<Case> cases = {
        {"login without password", loginWith("key", "a@b.c", ""), PASSWORDS_DONT_MATCH},
        {"login without key", loginWith("", "a@b.c", "pw"), PASSWORDS_DONT_MATCH},
        {"login without anything", loginWith("", "", ""), PASSWORDS_DONT_MATCH},
        {"login without e-mail", loginWith("key", "", "pw"), EMPTY_USER_MAIL},
        {"login records null", [&] { return VSDK_CLOUD_secureLogin(nullptr, &tokens); },
         OLDAPI_UNKNOWN_ERROR},
        {"login reply null", [&] { return VSDK_CLOUD_secureLogin(&login, nullptr); }, OLDAPI_UNKNOWN_ERROR},
        {"registration without password", registerWith("key", "a@b.c", ""), PASSWORD_6000_PASSWORD_TO_SHORT},
        {"registration without key", registerWith("", "a@b.c", "pw"), PASSWORD_6000_PASSWORD_TO_SHORT},
        {"registration without e-mail", registerWith("key", "", "pw"), EMPTY_USER_MAIL},
        {"registration null", [] { return VSDK_CLOUD_registrationRequest(nullptr); }, OLDAPI_UNKNOWN_ERROR},
        {"recovery without e-mail",
         [] {
             VSDK_CLOUD_accountInfo r;
             return VSDK_CLOUD_recoveryAcc(&r);
         },
         EMPTY_USER_MAIL},
        {"recovery null", [] { return VSDK_CLOUD_recoveryAcc(nullptr); }, OLDAPI_UNKNOWN_ERROR},
        {"recovery confirmation without key",
         [] {
             VSDK_CLOUD_recoveryInfo r{"a@b.c", "pw", ""};
             return VSDK_CLOUD_recoveryConfirmation(&r);
         },
         EMPTY_USER_MAIL},
        {"recovery confirmation without password",
         [] {
             VSDK_CLOUD_recoveryInfo r{"a@b.c", "", "k"};
             return VSDK_CLOUD_recoveryConfirmation(&r);
         },
         EMPTY_USER_MAIL},
        {"recovery confirmation null", [] { return VSDK_CLOUD_recoveryConfirmation(nullptr); },
         OLDAPI_UNKNOWN_ERROR},
        {"confirmation without key",
         [] {
             VSDK_CLOUD_confirmationInfo r{"a@b.c", ""};
             return VSDK_CLOUD_registrationConfirmation(&r);
         },
         EMPTY_USER_MAIL},
        {"confirmation null", [] { return VSDK_CLOUD_registrationConfirmation(nullptr); },
         OLDAPI_UNKNOWN_ERROR},
        {"password without the new one",
         [] {
             VSDK_CLOUD_passwordInfo r{"old", ""};
             return VSDK_CLOUD_updateUserPassword(&r);
         },
         EMPTY_USER_MAIL},
        {"password null", [] { return VSDK_CLOUD_updateUserPassword(nullptr); }, OLDAPI_UNKNOWN_ERROR},
        {"device list null", [&] { return VSDK_CLOUD_getDeviceList(nullptr, &tokens); },
         OLDAPI_UNKNOWN_ERROR},
        {"device list without login",
         [] {
             VSDK_CLOUD_userDeviceList list;
             return VSDK_CLOUD_getDeviceList(&list, nullptr);
         },
         OLDAPI_UNKNOWN_ERROR},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // One look after the whole table is enough: had a single case reached the client, its name
    // would be in the list.
    EXPECT_TRUE(calls().empty());

    // Past the checks the client's answer comes back unchanged.
    script().answer = 1002;
    EXPECT_EQ(VSDK_CLOUD_secureLogin(&login, &tokens), 1002);
    EXPECT_EQ(tokens.shortToken, "short");
    VSDK_CLOUD_passwordInfo pw{"old", "new"};
    EXPECT_EQ(VSDK_CLOUD_updateUserPassword(&pw), 1002);
    VSDK_CLOUD_userDeviceList list;
    EXPECT_EQ(VSDK_CLOUD_getDeviceList(&list, &tokens), 1002);
    // The three calls that passed the checks, once each; an error answer causes no retry.
    EXPECT_EQ(calls(), (std::vector<std::string>{"login", "password", "list"}));
}

TEST_F(CloudExports, StreamTextsAndAnUninitialisedLayer) {
    EXPECT_EQ(VSDK_CLOUD_getCloudLinks(42), "link42");
    EXPECT_EQ(VSDK_CLOUD_getPrivateStream(42), ""); // a failure is an empty text
    // From here on the layer has no client, and the remaining calls have to answer by themselves.
    ASSERT_TRUE(VSDK_cleanup(nullptr));
    // No client: answers, never a crash.
    EXPECT_EQ(VSDK_CLOUD_getCloudLinks(42), "");
    bool web = false;
    EXPECT_EQ(VSDK_CLOUD_getCloudConfiguration(1, &web), OLDAPI_UNKNOWN_ERROR);
    VSDK_CLOUD_secureLoginRequest login{"key", "a@b.c", "pw"};
    VSDK_CLOUD_tokenInfo tokens;
    EXPECT_EQ(VSDK_CLOUD_secureLogin(&login, &tokens), OLDAPI_UNKNOWN_ERROR);
    VSDK_CLOUD_getVideoPlaybackExtRequest ext;
    // Starts at 0 so that the -1 below proves the export wrote the handle although it failed.
    int handle = 0;
    EXPECT_EQ(VSDK_CLOUD_archiveVideoPlay(&ext, VSDK_CLOUD_PlayInfo(), &handle), OLDAPI_UNKNOWN_ERROR);
    EXPECT_EQ(handle, -1);
    EXPECT_TRUE(players.empty());
}

TEST_F(CloudExports, DayStartAndTimelineSlices) {
    // The time is replaced only when the text has a single T. Without one, or with a second one as
    // in the third row, the text comes back unchanged, and so does an empty text.
    const struct {
        const char *in, *out;
    } days[] = {{"2024-05-01T13:10:00", "2024-05-01T00:00:00"},
                {"2024-05-01", "2024-05-01"},
                {"2024-05-01T13:10T00", "2024-05-01T13:10T00"},
                {"", ""}};
    for (const auto &d : days)
        EXPECT_EQ(CloudOperations::dayStart(d.in), d.out) << d.in;

    // The values 0, 1 and 2 become the kinds 0, 1 and 4. Slice i runs from i to i + 1 times the
    // duration in seconds, cut down to whole minutes. With 30 seconds the bounds are 0, 30, 60, 90
    // and 120, giving minutes 0, 0, 1, 1 and 2, so the first slice is 0 to 0 and the second 0 to
    // 1.
    script().timeline = {0, 1, 2, 1};
    VSDK_CLOUD_ArchiveSearchInfo info;
    info.cameraId = 7;
    info.date = "2024-05-01T13:10:00";
    info.sliceDuration = 30;
    ASSERT_EQ(VSDK_CLOUD_archiveSearch(&info), SUCCESS);
    EXPECT_EQ(info.date, "2024-05-01T00:00:00"); // the caller's record is changed
    EXPECT_EQ(script().timelineDates, (std::vector<std::string>{"2024-05-01T00:00:00"}));
    // Turns the slices into plain numbers, so that whole lists can be compared and printed on
    // failure.
    auto triples = [](const std::vector<VSDK_CLOUD_ArchiveSlice> &slices) {
        std::vector<std::vector<int>> out;
        for (const auto &s : slices)
            out.push_back({s.startMinute, s.endMinute, s.kind});
        return out;
    };
    const std::vector<std::vector<int>> first = {{0, 0, 0}, {0, 1, 1}, {1, 1, 4}, {1, 2, 1}};
    EXPECT_EQ(triples(info.slices), first);

    // A second search appends; an unknown value repeats the kind before it.
    script().timeline = {7, 2, 9};
    info.sliceDuration = 60;
    ASSERT_EQ(VSDK_CLOUD_archiveSearch(&info), SUCCESS);
    std::vector<std::vector<int>> both = first;
    both.insert(both.end(), {{0, 1, 1}, {1, 2, 4}, {2, 3, 4}});
    EXPECT_EQ(triples(info.slices), both);

    // A failed request appends nothing.
    script().answer = 2001;
    EXPECT_EQ(VSDK_CLOUD_archiveSearch(&info), 2001);
    // Still the four slices of the first search and the three of the second.
    EXPECT_EQ(info.slices.size(), both.size());
    EXPECT_EQ(VSDK_CLOUD_archiveSearch(nullptr), OLDAPI_UNKNOWN_ERROR);

    // The first slice of an empty list with an unknown value is kind 0.
    std::vector<VSDK_CLOUD_ArchiveSlice> fresh;
    // There is no earlier slice to copy from here, so 5 falls back to 0. At 120 seconds each slice
    // covers two minutes: 0 to 2, then 2 to 4.
    CloudOperations::appendSlices(fresh, {5, 1}, 120);
    EXPECT_EQ(triples(fresh), (std::vector<std::vector<int>>{{0, 2, 0}, {2, 4, 1}}));
}

TEST_F(CloudExports, HandlesRegistriesAndControls) {
    // Absolute handle numbers can be checked only if no earlier test was issued one. With another
    // test order just the steps relative to playBase hold.
    const bool fresh = playsIssued == 0 && exportsIssued == 0;
    // Read before the first play, because play() raises the counter itself.
    const int playBase = playsIssued;
    VSDK_CLOUD_getVideoPlaybackExtRequest hls;
    hls.cameraId = 42;
    hls.date = "2023-05-01T10:00:00";
    const int h1 = play(hls);
    EXPECT_EQ(h1, playBase + 1);
    if (fresh) {
        EXPECT_EQ(h1, 1);
    }
    VSDK_CLOUD_getVideoPlaybackURLRequest request;
    request.exportCallback = onExport;
    request.targetPath = "/tmp/out";
    const int e1 = startExport(request);
    if (fresh) {
        EXPECT_EQ(e1, 1);
    }

    script().fragments = {{1, 300000, false, "2023-05-01T10:00:00", "http://h/a.mp4"}};
    VSDK_CLOUD_getVideoPlaybackURLRequest plain;
    plain.cameraId = 43;
    plain.dateFrom = "2023-05-01T10:03:00";
    plain.dateTo = "2023-05-01T23:59:59";
    const int h2 = play(plain);
    EXPECT_EQ(h2, h1 + 1); // one counter for both kinds
    // The caller's record is moved to the start of the day and the fragments are requested from
    // there, while the player is still started at the original 10:03:00, as its events show
    // further down.
    EXPECT_EQ(plain.dateFrom, "2023-05-01T00:00:00");
    EXPECT_EQ(script().fragmentDates, (std::vector<std::string>{"2023-05-01T00:00:00/2023-05-01T23:59:59"}));

    ASSERT_EQ(players.size(), 2u);
    // The references stay valid after the stops below because the players list keeps both objects
    // alive.
    FakePlayer &hp = *players[0];
    FakePlayer &pp = *players[1];
    EXPECT_EQ(hp.kind, "hls 2023-05-01T10:00:00");
    EXPECT_EQ(hp.cameraId, 42u);
    EXPECT_EQ(hp.info.cacheDir, "/tmp/cache");
    EXPECT_EQ(pp.kind, "plain");
    ASSERT_EQ(pp.fragments.size(), 1u);
    EXPECT_EQ(pp.fragments[0].videoUrl, "http://h/a.mp4");

    // The provider asks the client for the address and answers 0.
    VSDK_CLOUD_getVideoPlaybackExtRequest req;
    req.cameraId = 42;
    req.date = "2023-05-01T09:05:00";
    VSDK_CLOUD_getVideoPlaybackExtResponse resp;
    ASSERT_TRUE(hp.provider);
    EXPECT_EQ(hp.provider(req, resp), 0);
    EXPECT_EQ(resp.playlistUrl, "https://cloud/playlist/42");

    EXPECT_EQ(VSDK_CLOUD_archivePause(h1, true), SUCCESS);
    EXPECT_EQ(VSDK_CLOUD_archiveSetSpeed(h2, 8), SUCCESS);
    // A negative speed is not refused; the player receives it converted to unsigned.
    EXPECT_EQ(VSDK_CLOUD_archiveSetSpeed(h2, -1), SUCCESS);
    EXPECT_EQ(VSDK_CLOUD_archiveVideoSeek(h2, 9, 5, 0), SUCCESS);
    EXPECT_EQ(VSDK_CLOUD_archivePause(h1, false), SUCCESS);
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(h1), SUCCESS);
    // The first stop removed the handle, so a second stop or a pause finds nothing. The event list
    // below confirms that neither reached the player: it ends with a single "stop".
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(h1), OLDAPI_UNKNOWN_ERROR);
    EXPECT_EQ(VSDK_CLOUD_archivePause(h1, true), OLDAPI_UNKNOWN_ERROR);
    EXPECT_EQ(hp.events, (std::vector<std::string>{"start 2023-05-01T10:00:00", "pause", "resume", "stop"}));
    EXPECT_EQ(pp.events, (std::vector<std::string>{"start 2023-05-01T10:03:00", "speed 8", "speed 4294967295",
                                                   "seek 9:5:0"}));

    // A player refuses to be stopped from its own thread; it stays registered.
    pp.ownThread = true;
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(h2), OLDAPI_UNKNOWN_ERROR);
    pp.ownThread = false;
    // Succeeds only because the refused stop left the handle in the registry.
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(h2), SUCCESS);

    // Zero, a negative number and a number beyond the last one issued: each is simply not found,
    // for players and exports alike.
    const int unknown[] = {0, -1, h2 + 100};
    for (int h : unknown) {
        EXPECT_EQ(VSDK_CLOUD_archiveVideoSeek(h, 1, 2, 3), OLDAPI_UNKNOWN_ERROR) << h;
        EXPECT_EQ(VSDK_CLOUD_archiveSetSpeed(h, 4), OLDAPI_UNKNOWN_ERROR) << h;
        EXPECT_EQ(VSDK_CLOUD_archiveVideoStopExport(h), OLDAPI_UNKNOWN_ERROR) << h;
    }
    ASSERT_EQ(exporters.size(), 1u);
    EXPECT_EQ(exporters[0]->info.targetFolder, "/tmp/out");
    EXPECT_EQ(exporters[0]->info.callback, &onExport);
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStopExport(e1), SUCCESS);
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStopExport(e1), OLDAPI_UNKNOWN_ERROR);
    // The second stop failed at the registry, so the exporter saw only one.
    EXPECT_EQ(exporters[0]->events, (std::vector<std::string>{"start", "stop"}));
}

TEST_F(CloudExports, FailedFragmentRequestKeepsItsPlayer) {
    // The error comes back as the result, yet a handle is issued and a player without fragments is
    // started. The caller therefore has to stop that handle even though the call reported 2000.
    script().answer = 2000;
    VSDK_CLOUD_getVideoPlaybackURLRequest plain;
    plain.dateFrom = "2023-05-01T10:03:00";
    VSDK_CLOUD_error result = SUCCESS;
    const int h = play(plain, &result);
    EXPECT_EQ(result, 2000);
    ASSERT_GT(h, 0);
    ASSERT_EQ(players.size(), 1u);
    EXPECT_TRUE(players[0]->fragments.empty());
    EXPECT_EQ(players[0]->events, (std::vector<std::string>{"start 2023-05-01T10:03:00"}));
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(h), SUCCESS);
}

TEST_F(CloudExports, NullPointersCreateNothing) {
    VSDK_CLOUD_getVideoPlaybackExtRequest hls;
    EXPECT_EQ(VSDK_CLOUD_archiveVideoPlay(&hls, VSDK_CLOUD_PlayInfo(), nullptr), OLDAPI_UNKNOWN_ERROR);
    // Any value other than -1 would do; it shows that the refused call overwrites the handle.
    int handle = 5;
    EXPECT_EQ(VSDK_CLOUD_archiveVideoPlay(nullptr, VSDK_CLOUD_PlayInfo(), &handle), OLDAPI_UNKNOWN_ERROR);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStartExport(VSDK_CLOUD_getVideoPlaybackURLRequest(), nullptr),
              OLDAPI_UNKNOWN_ERROR);
    EXPECT_TRUE(players.empty());
    EXPECT_TRUE(exporters.empty());
    EXPECT_TRUE(calls().empty());
    // Nothing was issued either: the next handles follow on.
    const int before = playsIssued;
    EXPECT_EQ(play(hls), before + 1);
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(before + 1), SUCCESS);

    // Without the cloud client's media factory the layer makes nothing.
    setCloudMediaFactory({});
    EXPECT_EQ(VSDK_CLOUD_archiveVideoPlay(&hls, VSDK_CLOUD_PlayInfo(), &handle), ApiCloud::noCloudService);
    EXPECT_EQ(handle, -1);
}

TEST_F(CloudExports, CleanupLeavesTheClientToItsUsers) {
    auto alive = [] {
        std::lock_guard<std::mutex> l(script().lock);
        return script().alive;
    };
    VSDK_CLOUD_getVideoPlaybackExtRequest hls;
    hls.date = "2023-05-01T10:00:00";
    const int h = play(hls);
    const int e = startExport(VSDK_CLOUD_getVideoPlaybackURLRequest());
    ASSERT_GT(h, 0);
    ASSERT_GT(e, 0);
    // One client serves the layer, the HLS provider and the export together; neither call created
    // another.
    EXPECT_EQ(alive(), 1);
    ASSERT_TRUE(VSDK_cleanup(nullptr));
    // The export and the HLS provider still hold it: a later seek finds it.
    EXPECT_EQ(alive(), 1);
    VSDK_CLOUD_getVideoPlaybackExtRequest req;
    req.date = "2023-05-01T09:05:00";
    VSDK_CLOUD_getVideoPlaybackExtResponse resp;
    // The request goes to the same client object that was made before the cleanup.
    EXPECT_EQ(players[0]->provider(req, resp), 0);
    EXPECT_EQ(resp.date, "2023-05-01T09:05:00");
    // The registries outlive cleanup; stopping lets go.
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStopExport(e), SUCCESS);
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(h), SUCCESS);
    // Stopping the export already dropped its share of the client, but the stopped player is still
    // in the players list together with its provider. The client is destroyed when that list is
    // cleared, so the count reaches 0 only after both lines.
    exporters.clear();
    players.clear();
    EXPECT_EQ(alive(), 0);
}

} // namespace
