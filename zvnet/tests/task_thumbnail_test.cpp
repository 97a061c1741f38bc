// Playback and channel thumbnails against the fake media device: rounds for the items
// still missing, every status with its file (byte-compared with ffmpeg's pictures and
// opened by ffprobe), refusals, drops and stops, and the folder creation of the starts.
#include "ZVNet.h"
#include "task_job_util.h"
#include "tasks/thumbnail_tasks.h"

#include <gtest/gtest.h>

#include <set>

namespace {
using namespace job_test;

// What the thumbnail callbacks were given, copied during the call.
struct thumb_log {
    // One entry is kept per callback call. For the closing null call just `end` is set and the
    // other fields keep their defaults, so an entry with status 0 and id 0 is not an item.
    struct result {
        bool end = false;
        int status = 0;
        uint32_t id = 0; // the item number the fake puts at offset 12 / 4 of the header
        std::string path;
        bool frame = false;
    };
    // Guards `results`: callbacks append while the test thread polls through list() and ended().
    std::mutex m;
    std::vector<result> results;

    // Handed to the task as an untyped pointer, with the log travelling as user data. Strings are
    // copied here because the test reads them long after the call has returned.
    static void playback(const ThumbnailResult *r, void *u) {
        auto *l = static_cast<thumb_log *>(u);
        result x;
        if (!r) {
            x.end = true;
        } else {
            x.status = r->status;
            x.id = rd32(static_cast<const uint8_t *>(r->item_header) + 12);
            x.path = r->path ? r->path : "";
            // Only the presence of a frame is noted; the pointer itself is not kept, so nothing
            // here depends on how long the frame lives.
            x.frame = r->frame != nullptr;
        }
        // The entry is complete before the lock is taken, so a polling test waits no longer than
        // the append.
        std::lock_guard<std::mutex> g(l->m);
        l->results.push_back(x);
    }
    // Differs from playback() in the offset of the item number, 4 instead of 12, and leaves
    // `frame` false. Tests on channel results must therefore not check `frame`.
    static void channel(const ChannelThumbnailResult *r, void *u) {
        auto *l = static_cast<thumb_log *>(u);
        result x;
        if (!r) {
            x.end = true;
        } else {
            x.status = r->status;
            x.id = rd32(static_cast<const uint8_t *>(r->item_header) + 4);
            x.path = r->path ? r->path : "";
        }
        std::lock_guard<std::mutex> g(l->m);
        l->results.push_back(x);
    }
    // Returns a copy, so a test can walk the entries without holding the lock while late calls may
    // still arrive.
    std::vector<result> list() {
        std::lock_guard<std::mutex> g(m);
        return results;
    }
    // Looks at the last entry alone. A call that came after the null result would not be noticed
    // here, which is why the tests also check the exact number of entries.
    bool ended() {
        std::lock_guard<std::mutex> g(m);
        return !results.empty() && results.back().end;
    }
};

// Items of the given size: the size first, the item number at 4, the fake's case at 8.
std::vector<uint8_t> make_items(const std::vector<uint8_t> &cases, uint32_t size, uint32_t first_id = 100) {
    // The 0xEE fill makes bytes that no one set differ from zero. The short item test needs this
    // to tell the caller's bytes from the zero padding behind them.
    std::vector<uint8_t> items(cases.size() * size, 0xEE);
    for (size_t i = 0; i < cases.size(); ++i) {
        uint8_t *it = &items[i * size];
        zvnet::wr32(it, size);
        zvnet::wr32(it + 4, first_id + uint32_t(i));
        it[8] = cases[i];
    }
    return items;
}

// The parameter block borrows everything: it points into the item vector, the folder string and
// the log. Pass named objects that outlive the task, never a temporary folder string, whose text
// would be gone by the time of the start call.
ZVNetThumbnailsParam thumbs(const std::vector<uint8_t> &items, size_t count, const std::string &folder,
                            void *cb, thumb_log &log) {
    ZVNetThumbnailsParam p{};
    p.items = items.data();
    p.count = int32_t(count);
    // The same untyped field takes both callback kinds, so the compiler cannot catch a mix-up. A
    // playback callback given to a channel start would read the item number at the wrong offset.
    p.picture_cb = cb;
    p.user_data = &log;
    p.folder = folder.c_str();
    return p;
}

// The item numbers a round asked for.
std::vector<uint32_t> asked_ids(const Json::Value &msg) {
    std::vector<uint32_t> ids;
    for (const auto &v : msg["ids"])
        ids.push_back(v.asUInt());
    return ids;
}

using TaskThumbnails = job_fixture;

// The fake hands out four pictures in the first round, so items 100 to 103 are done and a second
// request must name the remaining six. The final null result is awaited before the device's
// messages are read, so both rounds are in its log by then.
TEST_F(TaskThumbnails, TenPlaybackItemsArriveOverTwoRoundsWithFilesAndStatuses) {
    const std::string jpeg = media_clips::jpeg_picture(), png = media_clips::png_picture();
    media_device dev(
        device_args({"--srp", "0", "--wire", "1", "--per-round", "4", "--per-round-links", "1"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    // JPEG, PNG, no picture, picture type 0, type 9, then pictures again.
    const std::vector<uint8_t> cases = {0, 1, 2, 3, 4, 0, 1, 0, 1, 0};
    const auto items = make_items(cases, 48);
    thumb_log log;
    const std::string folder = folder_ + "/playback/";
    auto p = thumbs(items, cases.size(), folder, reinterpret_cast<void *>(&thumb_log::playback), log);
    ZVNetPlaybackThumbnailTask *t = ZVNetStartGetPlaybackThumbnails(handle(), &p);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(eventually([&] { return log.ended(); })) << "no final null result";

    const auto rounds = dev.messages("thumbnail", 811);
    ASSERT_EQ(rounds.size(), 2u);
    EXPECT_EQ(rounds[0]["size"].asInt(), 480);
    EXPECT_EQ(rounds[1]["size"].asInt(), 6 * 48) << "the second round asks only for the missing items";
    EXPECT_EQ(asked_ids(rounds[1]), (std::vector<uint32_t>{104, 105, 106, 107, 108, 109}));
    EXPECT_EQ(hex_bytes(rounds[0]["payload"].asString()), items) << "the items go as the caller gave them";
    EXPECT_EQ(rounds[0]["flags"].asInt(), 2);

    const auto r = log.list();
    ASSERT_EQ(r.size(), 11u);
    // Follows `cases` entry by entry: case 0 gives 5 (a .jpg file), 1 gives 6 (a .png file), 2
    // gives 3, 3 gives 4 and 4 gives 1. Change both lists together.
    const int want[] = {5, 6, 3, 4, 1, 5, 6, 5, 6, 5};
    std::set<std::string> paths;
    for (size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].id, 100 + i);
        EXPECT_EQ(r[i].status, want[i]);
        // Cases 3 and 4 still deliver a frame although no file is written for them; the frame is
        // missing just where there is no picture.
        EXPECT_EQ(r[i].frame, cases[i] != 2);
        if (want[i] == 5 || want[i] == 6) {
            ASSERT_FALSE(r[i].path.empty());
            // Searching backwards from position 0 can match only at the very start, so a result of
            // 0 means the path begins with the folder.
            EXPECT_EQ(r[i].path.rfind(folder, 0), 0u);
            EXPECT_EQ(r[i].path.substr(r[i].path.size() - 4), want[i] == 5 ? ".jpg" : ".png");
            EXPECT_EQ(http_test::read_file(r[i].path), http_test::read_file(want[i] == 5 ? jpeg : png));
            EXPECT_EQ(probe_picture(r[i].path), want[i] == 5 ? "mjpeg,160,120" : "png,160,120");
            // The set drops repeated paths. Seven of the ten cases are 0 or 1, so fewer than seven
            // entries would mean that two pictures shared one file.
            paths.insert(r[i].path);
        } else {
            EXPECT_TRUE(r[i].path.empty());
        }
    }
    EXPECT_EQ(paths.size(), 7u) << "every picture has a file of its own";
    EXPECT_TRUE(r[10].end);
    ZVNetStopGetPlaybackThumbnails(&t);
    EXPECT_EQ(t, nullptr);
    // Stopping a task that has already ended must not call back again: still ten items and one
    // null result.
    EXPECT_EQ(log.list().size(), 11u);
}

// The fake drops the link once, after two pictures, so the second round asks for items 102 and 103
// alone. The 40-byte items also show that the wire format uses fixed 48-byte slots, whatever size
// the caller's items have.
TEST_F(TaskThumbnails, ShortItemsGoInZeroFilledSlotsAndADroppedRoundAsksAgain) {
    media_device dev(device_args({"--srp", "4", "--scenario", "drop", "--times", "1", "--after", "2"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 4));
    const auto items = make_items({0, 0, 0, 0}, 40);
    thumb_log log;
    auto p = thumbs(items, 4, folder_, reinterpret_cast<void *>(&thumb_log::playback), log);
    ZVNetPlaybackThumbnailTask *t = ZVNetStartGetPlaybackThumbnails(handle(), &p);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(eventually([&] { return log.ended(); }));
    const auto rounds = dev.messages("thumbnail", 811);
    ASSERT_EQ(rounds.size(), 2u);
    const auto body = hex_bytes(rounds[0]["payload"].asString());
    ASSERT_EQ(body.size(), 4u * 48);
    // For item 1, bytes 48 to 87 of the body must equal bytes 40 to 79 of the caller's array, and
    // bytes 88 to 95 must be zero. The size field inside the slot thus still says 40.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::equal(body.begin() + long(i * 48), body.begin() + long(i * 48 + 40),
                               items.begin() + long(i * 40)));
        EXPECT_EQ(std::count(body.begin() + long(i * 48 + 40), body.begin() + long(i * 48 + 48), 0), 8);
    }
    EXPECT_EQ(asked_ids(rounds[1]), (std::vector<uint32_t>{102, 103}));
    const auto r = log.list();
    ASSERT_EQ(r.size(), 5u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(r[i].status, 5);
    ZVNetStopGetPlaybackThumbnails(&t);
}

// The device refuses each request, so no item is ever finished. Both tasks give up after three
// rounds, and since the last entry is the null result, a log of length 1 holds nothing else.
TEST_F(TaskThumbnails, ThreeRefusedRoundsEndWithTheNullResultAlone) {
    media_device dev(device_args({"--srp", "0", "--wire", "1", "--refuse", "811:50", "--refuse", "812:51"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    const auto items = make_items({0, 1}, 48);
    thumb_log a;
    auto pa = thumbs(items, 2, folder_, reinterpret_cast<void *>(&thumb_log::playback), a);
    ZVNetPlaybackThumbnailTask *t = ZVNetStartGetPlaybackThumbnails(handle(), &pa);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(eventually([&] { return a.ended(); }));
    EXPECT_EQ(a.list().size(), 1u);
    EXPECT_EQ(dev.messages("thumbnail", 811).size(), 3u);
    ZVNetStopGetPlaybackThumbnails(&t);

    const auto citems = make_items({0, 1}, 56);
    // A log of its own keeps the playback task's null result out of this count; with a shared log
    // ended() would be true at once.
    thumb_log b;
    auto pb = thumbs(citems, 2, folder_, reinterpret_cast<void *>(&thumb_log::channel), b);
    ZVNetChannelThumbnailTask *c = ZVNetStartGetChannelThumbnails(handle(), &pb);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(eventually([&] { return b.ended(); }));
    EXPECT_EQ(b.list().size(), 1u);
    EXPECT_EQ(dev.messages("channel_thumbnail", 812).size(), 3u);
    ZVNetStopGetChannelThumbnails(&c);
}

TEST_F(TaskThumbnails, ChannelThumbnailsAreWrittenAtOnceUnderNamesOfTheirOwn) {
    const std::string jpeg = media_clips::jpeg_picture(), png = media_clips::png_picture();
    media_device dev(device_args({"--srp", "4"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 4));
    const std::vector<uint8_t> cases = {0, 1, 2, 0, 0, 0, 1, 1};
    const auto items = make_items(cases, 56, 7);
    thumb_log log;
    auto p = thumbs(items, cases.size(), folder_, reinterpret_cast<void *>(&thumb_log::channel), log);
    ZVNetChannelThumbnailTask *t = ZVNetStartGetChannelThumbnails(handle(), &p);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(eventually([&] { return log.ended(); }));
    const auto r = log.list();
    ASSERT_EQ(r.size(), cases.size() + 1);
    std::set<std::string> names;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].id, 7 + i);
        // The same mapping as for playback: case 2 has no picture and gives 3, case 1 is a PNG and
        // gives 6, case 0 is a JPEG and gives 5.
        const int want = cases[i] == 2 ? 3 : cases[i] == 1 ? 6 : 5;
        EXPECT_EQ(r[i].status, want);
        // An item without a picture has no file, so it must not add its path to the set or be
        // compared with a picture.
        if (want == 3)
            continue;
        names.insert(r[i].path);
        EXPECT_EQ(http_test::read_file(r[i].path), http_test::read_file(want == 5 ? jpeg : png));
    }
    // Pictures that come within one millisecond still get names of their own.
    EXPECT_EQ(names.size(), 7u);
    EXPECT_EQ(dev.messages("channel_thumbnail", 812).size(), 1u) << "the end pack ends the task";
    ZVNetStopGetChannelThumbnails(&t);
    EXPECT_EQ(log.list().size(), cases.size() + 1) << "nothing after the final null result";

    // A thousand calls in a tight loop fall largely within the same few milliseconds, where a
    // plain clock reading would repeat. The strict comparison shows that the value moves on
    // anyway, which keeps file names built from it apart.
    long long last = 0;
    for (int i = 0; i < 1000; ++i) {
        const long long n = zvnet::next_channel_picture_ms();
        ASSERT_GT(n, last);
        last = n;
    }
}

// Two limits in one run: the fake sends three pictures more than were asked for, and the files
// cannot be opened. Both tasks must report exactly two items with status 2, then the null result.
TEST_F(TaskThumbnails, PicturesBeyondTheItemsAndFilesThatCannotBeMade) {
    media_device dev(device_args({"--srp", "0", "--wire", "1", "--extra-pictures", "3"}));
    ASSERT_NE(dev.port(), 0);
    // One device serves both kinds. The logout at the end of the loop matters, because the second
    // task too must start without a login and wait for it.
    for (bool channel : {false, true}) {
        SCOPED_TRACE(channel ? "channel" : "playback");
        const std::string folder = folder_ + (channel ? "/gone_c" : "/gone_p");
        const auto items = make_items({0, 1}, channel ? 56 : 48);
        thumb_log log;
        auto p = thumbs(items, 2, folder,
                        channel ? reinterpret_cast<void *>(&thumb_log::channel)
                                : reinterpret_cast<void *>(&thumb_log::playback),
                        log);
        // The folder goes away after the start made it: no file can be created.
        void *t = channel ? static_cast<void *>(ZVNetStartGetChannelThumbnails(handle(), &p))
                          : static_cast<void *>(ZVNetStartGetPlaybackThumbnails(handle(), &p));
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(file_exists(folder));
        // This has to come before the login. With the link already open, pictures could be written
        // before the folder was removed, and the status would not be 2.
        http_test::run("rm -rf '" + folder + "'");
        login(media_desc(dev.port(), 1));
        ASSERT_TRUE(eventually([&] { return log.ended(); }));
        const auto r = log.list();
        ASSERT_EQ(r.size(), 3u) << "items done never pass the count";
        EXPECT_EQ(r[0].status, 2);
        EXPECT_EQ(r[1].status, 2);
        EXPECT_TRUE(r[0].path.empty());
        if (channel) {
            auto *c = static_cast<ZVNetChannelThumbnailTask *>(t);
            ZVNetStopGetChannelThumbnails(&c);
        } else {
            auto *c = static_cast<ZVNetPlaybackThumbnailTask *>(t);
            ZVNetStopGetPlaybackThumbnails(&c);
        }
        logout();
    }
}

// Two places where a worker can block: waiting for a login that never comes (round 0) and waiting
// for an answer on an open link (round 1). A stop has to end both waits early.
TEST_F(TaskThumbnails, StopsWakeWorkersWaitingForTheLoginOrAStalledDevice) {
    // A device that takes the link but never answers.
    media_device dev(device_args({"--srp", "0", "--wire", "1", "--mute"}));
    ASSERT_NE(dev.port(), 0);
    const auto items = make_items({0, 0}, 48);
    const auto citems = make_items({0, 0}, 56);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "logged out" : "link open");
        if (round == 1)
            login(media_desc(dev.port(), 1));
        thumb_log a, b;
        auto pa = thumbs(items, 2, folder_, reinterpret_cast<void *>(&thumb_log::playback), a);
        auto pb = thumbs(citems, 2, folder_, reinterpret_cast<void *>(&thumb_log::channel), b);
        ZVNetPlaybackThumbnailTask *t = ZVNetStartGetPlaybackThumbnails(handle(), &pa);
        ZVNetChannelThumbnailTask *c = ZVNetStartGetChannelThumbnails(handle(), &pb);
        ASSERT_TRUE(t && c);
        // Gives the workers time to reach their wait; without it the stops might find them still
        // starting up and prove nothing about waking.
        std::this_thread::sleep_for(50ms);
        const auto t0 = clock_type::now();
        ZVNetStopGetPlaybackThumbnails(&t);
        ZVNetStopGetChannelThumbnails(&c);
        // Covers both stops together. The count of live tasks below then shows that neither stop
        // left a task behind.
        EXPECT_LT(clock_type::now() - t0, 2s);
        EXPECT_TRUE(!t && !c);
        EXPECT_EQ(zvnet::live_task_count(), 0u);
        // Playback thumbnails end silently after a stop, channel thumbnails with the null result.
        EXPECT_TRUE(a.list().empty());
        ASSERT_EQ(b.list().size(), 1u);
        EXPECT_TRUE(b.list()[0].end);
    }
}

TEST(ThumbnailFolders, OnlySlashesSeparateAndMissingParentsAreMade) {
    const std::string base = http_test::make_temp_dir("folders");
    struct row {
        std::string path;
        bool ok;
        std::string made; // a folder that must exist afterwards
    };
    // The second row names a folder the first row has just made, so an existing folder must count
    // as success. Rows with an empty `made` expect failure and skip the folder check.
    const std::vector<row> rows = {
        {base + "/a/b/c/", true, base + "/a/b/c"},
        {base + "/a/b/c", true, base + "/a/b/c"},
        {base + "/x\\y\\z", true, base + "/x\\y\\z"},
        {base + "/missing/p\\q", true, base + "/missing/p\\q"},
        {base + "\\back\\slashes", true, base + "\\back\\slashes"},
        {base + "/file/sub", false, ""},
        {base + "/" + std::string(520, 'n'), false, ""},
        {"", false, ""},
    };
    // Needed before the loop: the row with /file/sub expects failure because its parent is an
    // ordinary file.
    http_test::write_file(base + "/file", "x");
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(zvnet::CreateDirectoryPath(r.path.c_str()), r.ok);
        if (!r.made.empty()) {
            struct stat st {};
            EXPECT_TRUE(::stat(r.made.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        }
    }
    // A backslash is part of a name: its "parent" is not made.
    EXPECT_FALSE(file_exists(base + "/x"));
    EXPECT_FALSE(zvnet::CreateDirectoryPath(nullptr));
    http_test::run("rm -rf '" + base + "'");
}

// One 200-byte buffer serves both readers, each taking its fixed length: 112 bytes for playback
// and 40 for channels. Shorter input is accepted as long as the bytes a reader needs are there.
TEST(ThumbnailHeaders, ShortHeadersAreIgnoredAndLongOnesCut) {
    uint8_t h[200] = {};
    zvnet::wr32(h, 200);
    zvnet::wr32(h + 4, 1234);
    h[8] = 2;
    h[17] = 2;
    zvnet::wr32(h + 12, 1);
    zvnet::playback_item_header p;
    ASSERT_TRUE(zvnet::read_playback_item_header(h, sizeof h, p));
    EXPECT_EQ(p.field.size(), 112u);
    EXPECT_EQ(p.picture_size, 1234u);
    EXPECT_EQ(p.picture_type, 2);
    // Eight bytes cover offsets 0 to 7, and the type byte sits at 8.
    EXPECT_FALSE(zvnet::read_playback_item_header(h, 8, p)) << "the type byte is not there";
    zvnet::channel_item_header c;
    ASSERT_TRUE(zvnet::read_channel_item_header(h, sizeof h, c));
    EXPECT_EQ(c.field.size(), 40u);
    EXPECT_TRUE(c.has_picture && c.png);
    // Seventeen bytes end at offset 16, one short of the byte at 17.
    EXPECT_FALSE(zvnet::read_channel_item_header(h, 17, c));
    // The header's own size counts too.
    zvnet::wr32(h, 12);
    EXPECT_TRUE(zvnet::read_playback_item_header(h, sizeof h, p));
    // Twelve bytes are taken and the other 112 - 12 = 100 must be zero. The buffer has nonzero
    // bytes at 12 and 17, and `p` still held them from the first read, so stale or extra bytes
    // would lower the count.
    EXPECT_EQ(std::count(p.field.begin() + 12, p.field.end(), 0), 100);
    EXPECT_FALSE(zvnet::read_channel_item_header(h, sizeof h, c));
    EXPECT_FALSE(zvnet::read_playback_item_header(nullptr, 100, p));
}

} // namespace
