// The firmware upgrade task against the Python fake media device, with firmware images
// built in Python from the image layout: device images sent by the sections the device
// asks for, its refusals and flashing reports, camera firmware through a recorder with
// its status records, the raw transfer, bad images and files, and the stop.
#include "ZVNet.h"
#include "task_media_util.h"
#include "tasks/task_interface.h"
#include "tasks/upgrade_task.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <atomic>
#include <sstream>

namespace {
using namespace task_test;

// One progress call as the tests compare it. For code 402 the parameter is a pointer in the
// callback, and it is stored as 0 so that expected lists can be written down.
struct report {
    int code;
    uintptr_t param;
    bool operator==(const report &o) const { return code == o.code && param == o.param; }
};

// Lets gtest print the code and parameter of each entry when two lists differ, instead of raw
// bytes.
std::ostream &operator<<(std::ostream &os, const report &r) {
    return os << "{" << r.code << "," << r.param << "}";
}

// What an upgrade tells its caller; 402's record is copied during the call.
struct reports {
    std::mutex m;
    std::condition_variable cv;
    std::vector<report> list;
    // Holds one copy for each 402 entry in `list`, in the same order.
    std::vector<std::vector<uint8_t>> records;
    // Set by the test just before it stops the task. These two are atomic because the callback
    // uses them before it takes the mutex.
    std::atomic<bool> stop_began{false};
    std::atomic<int> after_stop{0};

    static void cb(unsigned short code, uintptr_t param, void *u) {
        auto *r = static_cast<reports *>(u);
        if (r->stop_began.load())
            ++r->after_stop;
        {
            std::lock_guard<std::mutex> l(r->m);
            if (code == 402) {
                const auto *rec = reinterpret_cast<const uint8_t *>(param);
                // The record starts with its own length, so that many bytes are copied while the
                // pointer is valid. The pointer is then replaced by 0, since it means nothing
                // after the call.
                r->records.emplace_back(rec, rec + rd32(rec));
                param = 0;
            }
            r->list.push_back({code, param});
        }
        // Notifying after the lock is released lets the woken test take the mutex straight away.
        r->cv.notify_all();
    }
    // The predicate runs with the mutex held and must read the fields directly. Calling all() or
    // after_data() from it would lock the same mutex twice and hang.
    template <class P> bool wait(P pred, std::chrono::milliseconds limit = 8s) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l, [&] { return pred(*this); }, limit);
    }
    // Searches the whole list, so a report that came before the wait began still counts. The
    // default limit of 8 s leaves room for the 2 s timeouts set in SetUp.
    bool wait_code(int code, std::chrono::milliseconds limit = 8s) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l,
            [&] {
                for (const auto &e : list)
                    if (e.code == code)
                        return true;
                return false;
            },
            limit);
    }
    std::vector<report> all() {
        std::lock_guard<std::mutex> l(m);
        return list;
    }
    // Without the data percents (394 before the first 764).
    std::vector<report> after_data() {
        std::lock_guard<std::mutex> l(m);
        std::vector<report> out;
        bool flashing = false;
        for (const auto &e : list) {
            // The flag turns on at the first code other than 394 and stays on. From 394/50,
            // 394/100, 764/0, 394/20 the result is 764/0, 394/20: percents before the 764 belong
            // to the data, those after it to the flashing. A refusal without any 764 is kept as
            // well.
            flashing = flashing || e.code == 764 || e.code != 394;
            if (flashing)
                out.push_back(e);
        }
        return out;
    }
    std::vector<uintptr_t> data_percents() {
        std::lock_guard<std::mutex> l(m);
        std::vector<uintptr_t> out;
        for (const auto &e : list) {
            // Stops at the first other code, so this list and after_data() split the reports into
            // two parts without overlap.
            if (e.code != 394)
                break;
            out.push_back(e.param);
        }
        return out;
    }
};

std::string sha1_hex(const std::vector<uint8_t> &data) {
    uint8_t d[SHA_DIGEST_LENGTH];
    SHA1(data.data(), data.size(), d);
    // The length is given explicitly because a digest may contain zero bytes, at which a plain C
    // string would end.
    return http_test::to_hex(std::string(reinterpret_cast<char *>(d), sizeof d));
}

// Declare it after the `reports` it feeds. Locals are destroyed in reverse order, so the task is
// stopped before its callback target goes away, also when an ASSERT leaves the test early. After
// an explicit stop() the destructor calls the stop function again on the same handle.
struct upgrade_handle {
    ZVNetUpgradeTask *h = nullptr;
    ~upgrade_handle() { stop(); }
    void stop() { ZVNetStopRemoteUpgrade(&h); }
};

class UpgradeTask : public task_fixture {
protected:
    void SetUp() override {
        task_fixture::SetUp();
        zvnet::install_upgrade_task();
        // These settings are shared by the whole process. With each timeout at 2 s, a device that
        // stays silent leads to a report well within the 8 s the waits allow.
        zvnet::upgrade_settings s;
        s.link_timeout_ms = 2000;
        s.data_send_timeout_ms = 2000;
        s.check_recv_timeout_ms = 2000;
        s.raw_recv_timeout_ms = 2000;
        s.percent_interval_ms = 0;
        zvnet::set_upgrade_settings(s);
        dir_ = http_test::make_temp_dir("upgrade");
    }
    void TearDown() override {
        // Puts the defaults back, otherwise the short timeouts would carry over into other tests
        // in this program.
        zvnet::set_upgrade_settings(zvnet::upgrade_settings());
        task_fixture::TearDown();
        http_test::run("rm -rf '" + dir_ + "'");
    }
    // Builds an image with firmware_image.py; the SHA-1 of each section's data.
    std::vector<std::string> image(const std::string &name, const std::string &args) {
        std::string out;
        capture(http_test::python() + " " + http_test::fake_dir() + "/firmware_image.py '" + dir_ + "/" +
                    name + "' " + args,
                out);
        std::vector<std::string> shas;
        std::istringstream in(out);
        std::string line;
        // The script prints one line per section, so the length of the returned vector is also the
        // number of sections built.
        while (std::getline(in, line))
            shas.push_back(line);
        return shas;
    }
    std::vector<uint8_t> bytes_of(const std::string &name) {
        const std::string s = http_test::read_file(dir_ + "/" + name);
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    // The mode picks the road the file takes: in these tests 3 opens with message 5139, 4 with
    // 5140, 6 with 729 and 7 with 730. The camera masks matter for camera firmware alone and
    // default to zero.
    ZVNetUpgradeTask *start(reports &r, const std::string &name, int mode, uint32_t first_mask = 0,
                            std::array<uint32_t, 8> words = {}, int pause = 0) {
        // Kept in a member because the parameter block holds just a pointer to the text. Each
        // start overwrites it, so run one upgrade at a time per fixture.
        path_ = dir_ + "/" + name;
        ZVNetRemoteUpgradeParamEx p{};
        p.base.path = path_.c_str();
        p.base.progress_cb = &reports::cb;
        p.base.user_data = &r;
        p.base.option1 = uint32_t(mode);
        p.base.option2 = first_mask;
        p.option3 = uint32_t(pause);
        // The length comes from the destination, so `words` must never be smaller than
        // `camera_mask`.
        std::memcpy(p.camera_mask, words.data(), sizeof p.camera_mask);
        return ZVNetStartRemoteUpgradeEx(handle(), &p);
    }
    std::vector<Json::Value> links(const media_device &dev) { return dev.messages("upgrade", -1, 0); }

    std::string dir_, path_;
};

// Follows one device image from the first message to the last. Mask 5 is binary 101, so section 1
// with its 3000 bytes must never be sent, although the table in the first message still lists all
// three sections.
TEST_F(UpgradeTask, ADeviceImageGoesOutByTheSectionsTheDeviceAsksFor) {
    // Three sections; the device asks for 0 and 2 (mask 5).
    const auto shas = image("fw.bin", "--sections 9000:0,3000:1,5000:34");
    ASSERT_EQ(shas.size(), 3u);
    media_device dev({"--srp", "4", "--up-mask", "5"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 4));
    reports r;
    upgrade_handle h;
    h.h = start(r, "fw.bin", 3);
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(r.wait_code(391)) << ::testing::PrintToString(r.all());
    // A window for a late report: what is checked is that none comes.
    std::this_thread::sleep_for(100ms);
    // 764 marks the end of the data and the start of flashing, the percents after it are the
    // device's own, and 391 closes a successful upgrade.
    EXPECT_EQ(r.after_data(), (std::vector<report>{{764, 0}, {394, 20}, {394, 60}, {394, 100}, {391, 0}}));
    const auto pc = r.data_percents();
    ASSERT_FALSE(pc.empty());
    EXPECT_EQ(pc.back(), 100u);
    EXPECT_TRUE(std::is_sorted(pc.begin(), pc.end()));
    h.stop();

    const auto first = dev.messages("upgrade", 5139, 0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["seq"].asInt(), 0);
    EXPECT_EQ(first[0]["mode"].asInt(), 4);
    const auto payload = hex_bytes(first[0]["payload"].asString());
    // 4 bytes of login handle, the 276-byte image header, 92 bytes per section and a 256-byte file
    // name: 4 + 276 + 256 = 536, plus 276 for three sections.
    ASSERT_EQ(payload.size(), 536u + 92 * 3);
    const auto img = bytes_of("fw.bin");
    EXPECT_EQ(rd32(payload.data()), kLoginHandle);
    EXPECT_EQ(std::memcmp(payload.data() + 4, img.data(), 276 + 92 * 3), 0) << "header and table as they are";
    // The name follows handle, header and table, so its offset moves with the number of sections:
    // 4 + 276 + 276 = 556 here.
    EXPECT_STREQ(reinterpret_cast<const char *>(payload.data() + 280 + 92 * 3), "fw.bin");
    // Plain chunks of at most 4096 bytes numbered from 1, then 763 and 762.
    const auto chunks = dev.messages("upgrade", 5139, 761);
    // 9000 splits into 4096, 4096 and 808 bytes, and 5000 into 4096 and 904. A chunk never joins
    // two sections; if it did, the 14000 bytes would fit into four chunks.
    ASSERT_EQ(chunks.size(), 3u + 2u) << "9000 bytes in three chunks, 5000 in two";
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i]["seq"].asUInt(), i + 1);
        EXPECT_LE(chunks[i]["size"].asInt(), 4096);
        EXPECT_EQ(chunks[i]["flags"].asInt(), 0) << "a chunk was sealed";
    }
    const auto end = dev.messages("upgrade", 5139, 763);
    const auto check = dev.messages("upgrade", 5139, 762);
    ASSERT_EQ(end.size(), 1u);
    ASSERT_EQ(check.size(), 1u);
    // The closing messages continue the count of the chunks: five chunks take 1 to 5, so 763 gets
    // 6 and 762 gets 7.
    EXPECT_EQ(end[0]["seq"].asUInt(), 6u);
    EXPECT_EQ(check[0]["seq"].asUInt(), 7u);
    EXPECT_TRUE(check[0]["crc_ok"].asBool()) << "the running CRC of the chunks";
    const auto got = dev.with("upgrade", "data_sha");
    ASSERT_EQ(got.size(), 1u);
    // Section data begins right after header and table, at offset 552. Section 2 is last in the
    // file, so its 5000 bytes can be taken from the end.
    std::vector<uint8_t> wanted(img.begin() + 276 + 92 * 3, img.begin() + 276 + 92 * 3 + 9000);
    wanted.insert(wanted.end(), img.end() - 5000, img.end());
    EXPECT_EQ(got[0]["data_sha"].asString(), sha1_hex(wanted)) << "sections 0 and 2, in table order";
}

// Each row changes how the fake ends the upgrade and gives the exact reports expected after the
// data percents. `main` is the message the chosen mode uses, 5139 for mode 3 and 729 for mode 6.
TEST_F(UpgradeTask, FlashingEndsAndRefusals) {
    image("fw.bin", "--sections 6000:0");
    struct row {
        const char *what;
        int mode;
        std::vector<std::string> args;
        std::vector<report> after;
        int main;
    };
    // The result codes map one to one: 60 to 396, 61 to 395, 63 to 397, 64 to 398 and 67 to 399,
    // with 390 for a value outside that set such as 9. In those rows no 764 appears, since
    // flashing never starts.
    const std::vector<row> rows{
        {"main 729, the link lost while flashing (kept as success)",
         6,
         {"--up-end", "close"},
         {{764, 0}, {394, 20}, {394, 60}, {394, 100}, {391, 0}},
         729},
        {"an unknown flashing message",
         3,
         {"--up-end", "bad", "--up-flash", "50"},
         {{764, 0}, {394, 50}, {390, 0}},
         5139},
        {"the check answered with a refusal", 3, {"--up-check-ack", "5"}, {{390, 0}}, 5139},
        {"the check answered without a payload", 3, {"--up-check-empty"}, {{391, 0}}, 5139},
        {"result 63: same version", 3, {"--up-result", "63"}, {{397, 0}}, 5139},
        {"result 60: upgrading", 6, {"--up-result", "60"}, {{396, 0}}, 729},
        {"result 61: version refused", 3, {"--up-result", "61"}, {{395, 0}}, 5139},
        {"result 64: language", 3, {"--up-result", "64"}, {{398, 0}}, 5139},
        {"result 67: user interface", 3, {"--up-result", "67"}, {{399, 0}}, 5139},
        {"result 9: anything else", 3, {"--up-result", "9"}, {{390, 0}}, 5139},
    };
    // The behaviour is fixed by the fake's start options, so each row needs a new device and a new
    // login.
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"--srp", "0", "--wire", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        media_device dev(args);
        ASSERT_NE(dev.port(), 0);
        login(media_desc(dev.port(), 1));
        reports r;
        upgrade_handle h;
        h.h = start(r, "fw.bin", c.mode);
        ASSERT_NE(h.h, nullptr);
        // The last expected report is the one to wait for, so `after` must not be empty.
        ASSERT_TRUE(r.wait_code(c.after.back().code));
        // A window for a late report: what is checked is that none comes.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(r.after_data(), c.after);
        // A single opening message shows that a refusal or a lost link does not make the task
        // start over.
        EXPECT_EQ(dev.messages("upgrade", c.main, 0).size(), 1u) << "nothing is repeated";
        h.stop();
    }
}

// The file is checked before the transfer begins: damaged images end with 393 and a file that
// cannot be read with 392. The device is logged in throughout, so its empty log cannot be blamed
// on a missing link.
TEST_F(UpgradeTask, BadImagesAndFilesEndBeforeAnythingIsSent) {
    struct row {
        const char *what;
        const char *args; // null: no file at all
        int code;
    };
    const row rows[] = {
        {"the common CRC-32", "--sections 3000:0 --crc usual", 393},
        {"shorter than its header", "--sections 3000:0 --cut 200", 393},
        {"a table past the end", "--sections 3000:0 --count 500", 393},
        {"a section past the end", "--sections 3000:0,100:1 --bad-section 1", 393},
        {"a missing file", nullptr, 392},
    };
    media_device dev({"--srp", "0", "--wire", "1"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    int k = 0;
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        // A new name for each row guarantees that the last one, which builds no image, finds no
        // file left by an earlier row.
        const std::string name = "img" + std::to_string(k++) + ".bin";
        if (c.args)
            image(name, c.args);
        reports r;
        upgrade_handle h;
        h.h = start(r, name, 3);
        ASSERT_NE(h.h, nullptr);
        ASSERT_TRUE(r.wait_code(c.code));
        // A window for a late report: what is checked is that none comes.
        std::this_thread::sleep_for(100ms);
        // Compares the full list rather than after_data(), so that even one data percent before
        // the error would fail the test.
        EXPECT_EQ(r.all(), (std::vector<report>{{c.code, 0}}));
        h.stop();
    }
    EXPECT_TRUE(dev.with("upgrade", "main").empty()) << "a bad image reached the device";
    // A good image of the same kind passes the check.
    image("good.bin", "--sections 3000:0");
    // Without this counterpart the rows above would also pass if each image were turned down.
    reports r;
    upgrade_handle h;
    h.h = start(r, "good.bin", 3);
    ASSERT_TRUE(r.wait_code(391));
}

// Recorder mode sends the whole file, header and table included, and ends it with 762 alone,
// without a 763. The selected cameras then report through 402 records, and once the last one is
// done there is no 391 or 390.
TEST_F(UpgradeTask, CamerasBehindARecorderEndOnceEveryCameraReported) {
    image("cam.bin", "--sections 10000:0");
    media_device dev({"--srp", "0", "--wire", "1"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    reports r;
    upgrade_handle h;
    // Cameras 1 and 35 (bit 3 of word 1).
    std::array<uint32_t, 8> words{};
    // Camera 35 is 32 + 3, hence word 1, bit 3. Cameras below 32 go into the separate first mask,
    // so camera 1 is set there and word 0 stays empty.
    words[1] = 1u << 3;
    h.h = start(r, "cam.bin", 4, 1u << 1, words);
    ASSERT_NE(h.h, nullptr);
    // Two cameras with two records each, first with status 0 and then with 1, make four.
    ASSERT_TRUE(r.wait([&](reports &x) { return x.records.size() >= 4; }));
    // A window for a late report: what is checked is that none comes.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(r.after_data(), (std::vector<report>{{764, 0}, {402, 0}, {402, 0}, {402, 0}, {402, 0}}))
        << "no end report once every camera is done";
    {
        // The records are read directly, so the lock is needed. The braces free it before
        // h.stop(), because a callback needs the same mutex to finish.
        std::lock_guard<std::mutex> l(r.m);
        ASSERT_EQ(r.records.size(), 4u);
        const std::vector<std::pair<int, int>> want{{1, 0}, {35, 0}, {1, 1}, {35, 1}};
        for (size_t i = 0; i < 4; ++i) {
            // A record here is 10 bytes: its length at 0, the camera number at 4 and the status at
            // 8.
            ASSERT_EQ(r.records[i].size(), 10u);
            EXPECT_EQ(int32_t(rd32(r.records[i].data() + 4)), want[i].first);
            EXPECT_EQ(r.records[i][8], want[i].second);
        }
    }
    h.stop();
    const auto first = dev.messages("upgrade", 5140, 0);
    ASSERT_EQ(first.size(), 1u);
    const auto payload = hex_bytes(first[0]["payload"].asString());
    // Eight camera words of 4 bytes start at offset 272: 272 + 32 = 304. The first mask has its
    // own place at offset 8, which is why camera 1 shows up there as 2.
    ASSERT_EQ(payload.size(), 304u);
    const auto img = bytes_of("cam.bin");
    EXPECT_EQ(rd32(payload.data()), kLoginHandle);
    EXPECT_EQ(rd32(payload.data() + 4), img.size());
    EXPECT_EQ(rd32(payload.data() + 8), 2u);
    EXPECT_STREQ(reinterpret_cast<const char *>(payload.data() + 16), "cam.bin");
    EXPECT_EQ(rd32(payload.data() + 272 + 4), 8u);
    EXPECT_EQ(dev.with("upgrade", "data_sha")[0]["data_sha"].asString(), sha1_hex(img)) << "the whole file";
    EXPECT_TRUE(dev.messages("upgrade", 5140, 763).empty());
    const auto check = dev.messages("upgrade", 5140, 762);
    ASSERT_EQ(check.size(), 1u);
    EXPECT_TRUE(check[0]["crc_ok"].asBool());
}

// When the record size makes no sense the task cannot tell which cameras are done, so it ends with
// 390 and passes no 402 on.
TEST_F(UpgradeTask, CameraRecordsOfNoUsableSizeEndWithClosed) {
    image("cam.bin", "--sections 1000:0");
    media_device dev({"--srp", "0", "--wire", "1", "--up-records", "bad"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    reports r;
    upgrade_handle h;
    h.h = start(r, "cam.bin", 5, 1u << 2);
    ASSERT_TRUE(r.wait_code(390));
    // A window for a late report: what is checked is that none comes.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(r.after_data(), (std::vector<report>{{764, 0}, {390, 0}}));
}

// This road has its own message, 730, and smaller result numbers: 3 means the same version here
// where the other road uses 63. A refusal in the first answer ends the task before any data goes
// out, and `data` says which rows get that far.
TEST_F(UpgradeTask, TheRawTransferSendsTheFileAsItIs) {
    image("raw.bin", "--sections 7000:0");
    struct row {
        const char *what;
        std::vector<std::string> args;
        std::vector<report> after;
        bool data;
    };
    const std::vector<row> rows{
        {"accepted", {}, {{391, 0}}, true},
        {"file name refused", {"--up-raw-result", "2"}, {{393, 0}}, true},
        {"same version at once", {"--up-result", "3"}, {{397, 0}}, false},
        {"refused at once", {"--up-result", "1"}, {{390, 0}}, false},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"--srp", "4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        media_device dev(args);
        ASSERT_NE(dev.port(), 0);
        login(media_desc(dev.port(), 4));
        reports r;
        upgrade_handle h;
        h.h = start(r, "raw.bin", 7);
        ASSERT_TRUE(r.wait_code(c.after.back().code));
        // A window for a late report: what is checked is that none comes.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(r.after_data(), c.after);
        h.stop();
        const auto first = dev.messages("upgrade", 730, 0);
        ASSERT_EQ(first.size(), 1u);
        const auto payload = hex_bytes(first[0]["payload"].asString());
        // The first field repeats the size of the whole message. The name takes the 256 bytes from
        // 40 to 295, followed by the file size at 296.
        ASSERT_EQ(payload.size(), 328u);
        EXPECT_EQ(rd32(payload.data()), 328u);
        EXPECT_EQ(rd32(payload.data() + 4), kLoginHandle);
        EXPECT_STREQ(reinterpret_cast<const char *>(payload.data() + 40), "raw.bin");
        EXPECT_EQ(rd32(payload.data() + 296), bytes_of("raw.bin").size());
        const auto got = dev.with("upgrade", "data_sha");
        ASSERT_EQ(got.size(), c.data ? 1u : 0u);
        if (c.data) {
            EXPECT_EQ(got[0]["data_sha"].asString(), sha1_hex(bytes_of("raw.bin")));
        }
    }
}

// 409600 bytes are 100 chunks of 4096, and a pause of 20 ms after each stretches the transfer to
// about 2 s. Stopping at the first percent report therefore lands well before the end.
TEST_F(UpgradeTask, NothingIsReportedOnceTheStopBegan) {
    // 100 chunks with 20 ms after each: the stop comes in the middle.
    image("big.bin", "--sections 409600:0");
    media_device dev({"--srp", "0", "--wire", "1"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    // Starts from the current settings so that the timeouts from SetUp stay as they are, and
    // changes the percent interval alone. It has to be stored before the task is started.
    zvnet::upgrade_settings s = zvnet::get_upgrade_settings();
    s.percent_interval_ms = 50;
    zvnet::set_upgrade_settings(s);
    reports r;
    upgrade_handle h;
    h.h = start(r, "big.bin", 3, 0, {}, 20);
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(r.wait_code(394));
    // Must be set before the stop is called, so that a callback made while the stop is running is
    // counted too.
    r.stop_began = true;
    const auto t0 = clock_type::now();
    h.stop();
    EXPECT_LT(clock_type::now() - t0, 1s);
    // A window for a late report: what is checked is that none comes.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(r.after_stop.load(), 0);
    const auto chunks = dev.messages("upgrade", 5139, 761);
    EXPECT_LT(chunks.size(), 100u) << "the stop did not end the transfer";
    // A stopped task gives no closing report: neither 390 nor 391 may follow the percents.
    for (const auto &e : r.all())
        EXPECT_EQ(e.code, 394);
}

// Mode 9 matches none of the transfers, so the task ends with 390 before it sends an opening
// message.
TEST_F(UpgradeTask, AModeWithoutARoadEndsWithClosed) {
    image("fw.bin", "--sections 100:0");
    media_device dev({"--srp", "0"});
    login(media_desc(dev.port(), 0));
    reports r;
    upgrade_handle h;
    h.h = start(r, "fw.bin", 9);
    ASSERT_TRUE(r.wait_code(390));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(r.all(), (std::vector<report>{{390, 0}}));
    EXPECT_TRUE(dev.with("upgrade", "main").empty());
}

TEST(UpgradeParts, CrcNamesAndCameraBits) {
    // The table is the common CRC-32's: with its start and final value it gives the
    // check value of "123456789".
    const uint8_t digits[] = "123456789";
    // The length 9 leaves out the zero byte that ends the literal. The start value and the final
    // inversion are supplied by the caller, since the function itself applies neither.
    EXPECT_EQ(zvnet::firmware_crc32(0xFFFFFFFFu, digits, 9) ^ 0xFFFFFFFFu, 0xCBF43926u);
    // Feeding the result of the first four bytes into the call for the other five must equal one
    // pass over all nine. The checksum that runs over the chunks depends on this.
    EXPECT_EQ(zvnet::firmware_crc32(0, digits, 9),
              zvnet::firmware_crc32(zvnet::firmware_crc32(0, digits, 4), digits + 4, 5));

    EXPECT_EQ(zvnet::firmware_file_name("/a/b/fw.bin"), "fw.bin");
    EXPECT_EQ(zvnet::firmware_file_name("C:\\up\\fw.img"), "fw.img");
    EXPECT_EQ(zvnet::firmware_file_name("plain"), "plain");
    // Cutting at 255 leaves room for the closing zero in a 256-byte name field.
    EXPECT_EQ(zvnet::firmware_file_name(std::string(300, 'x')).size(), 255u);

    uint32_t first = 0xFFFFFFFF;
    uint32_t words[8];
    std::fill(words, words + 8, 0xFFFFFFFFu);
    // Camera 3 is cleared in the first mask and not in words[0], camera 35 in word 1 at bit 3, and
    // camera 255 in word 7 at bit 31, the last valid position.
    zvnet::clear_camera_bit(first, words, 3);
    zvnet::clear_camera_bit(first, words, 35);
    zvnet::clear_camera_bit(first, words, 255);
    // Camera numbers come out of device records, so values below 0 or above 255 must change
    // nothing rather than index past the eight words.
    for (int32_t outside : {-1, 256, 1 << 30, int32_t(0x80000000u)})
        zvnet::clear_camera_bit(first, words, outside);
    EXPECT_EQ(first, ~(1u << 3));
    EXPECT_EQ(words[1], ~(1u << 3));
    EXPECT_EQ(words[7], ~(1u << 31));
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
    for (int k = 2; k < 7; ++k)
        EXPECT_EQ(words[k], 0xFFFFFFFFu);

    std::vector<const uint8_t *> seen;
    uint8_t msg[30] = {};
    zvnet::wr32(msg, 12);
    auto each = [&](const uint8_t *p) { seen.push_back(p); };
    EXPECT_TRUE(zvnet::camera_status_records(msg, sizeof msg, each));
    // With a record size of 12, a 30-byte message holds two records and 6 spare bytes, which are
    // not passed on.
    EXPECT_EQ(seen.size(), 2u) << "whole records only";
    // Size 0 would never move forward, 9 is too short for a record whose status ends at byte 9,
    // and 31 is longer than the message. All three are refused before the callback runs.
    for (uint32_t bad : {0u, 9u, 31u}) {
        zvnet::wr32(msg, bad);
        seen.clear();
        EXPECT_FALSE(zvnet::camera_status_records(msg, sizeof msg, each)) << bad;
        EXPECT_TRUE(seen.empty());
    }
}

TEST(UpgradeParts, ImagesBuiltFromTheLayoutPassTheCheck) {
    const std::string dir = http_test::make_temp_dir("image");
    struct row {
        const char *args;
        zvnet::image_check want;
        size_t sections;
    };
    // A wrong checksum is found with the layout already read, so the one section is still listed,
    // whereas a malformed table leaves the list empty. Go by the returned value and not by the
    // sections.
    for (const row &c : {row{"--sections 9000:0,3000:1,5000:34", zvnet::image_check::ok, 3},
                         row{"--sections 10:0 --crc usual", zvnet::image_check::bad_crc, 1},
                         row{"--sections 10:0 --count 2", zvnet::image_check::malformed, 0}}) {
        SCOPED_TRACE(c.args);
        std::string out;
        capture(http_test::python() + " " + http_test::fake_dir() + "/firmware_image.py '" + dir +
                    "/i.bin' " + c.args,
                out);
        const std::string img = http_test::read_file(dir + "/i.bin");
        // A new layout for each row, so that sections from the previous image cannot make up the
        // count.
        zvnet::firmware_image layout;
        EXPECT_EQ(int(zvnet::check_firmware_image(reinterpret_cast<const uint8_t *>(img.data()), img.size(),
                                                  layout)),
                  int(c.want))
            << img.size();
        EXPECT_EQ(layout.sections.size(), c.sections);
    }
    http_test::run("rm -rf '" + dir + "'");
}

} // namespace
