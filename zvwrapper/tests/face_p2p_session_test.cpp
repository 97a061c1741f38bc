// The face report decoding, the face report and face parameter sessions against
// recorders of ZVNet's AI tasks, and the P2P tunnel, status check and kit set-up.
#include "ZVSDKWrapper.h"
#include "api/text_helpers.h"
#include "sessions/face_report.h"
#include "sessions/p2p_tunnel.h"
#include "wrapper_test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <ctime>

namespace {

using namespace wrapper_test;

// ---- face reports, packed by offset ----

void put(std::string &r, size_t at, const void *v, size_t n) {
    // Grows the buffer with zeros when a write passes its end, so fields can be written in any
    // order. A writer that needs an exact size has to cut the buffer afterwards.
    if (r.size() < at + n)
        r.resize(at + n, '\0');
    std::memcpy(&r[at], v, n);
}
// The width of the field is the size of T, so callers name the type: put<uint16_t> writes two
// bytes where a bare int would write four and run over the next field. Bytes go out in the order
// of the host.
template <class T> void put(std::string &r, size_t at, T v) {
    put(r, at, &v, sizeof v);
}

// One item of a report. The defaults describe a face (kind 0) without pictures, dated 1 January
// 2024 because the year counts from 2000. The header size of 112 just covers the last attribute, a
// four-byte float at 108.
struct face_item {
    uint8_t kind = 0, object_class = 0, score = 0;
    int32_t channel = 1;
    uint32_t snap_id = 7;
    std::string first, second, feature, background;
    uint16_t year = 24;
    uint8_t month = 1, day = 1, hour = 0, minute = 0, second_of_minute = 0;
    float age = 0;
    uint32_t header_size = 112;
};

// The head holds its own size at 0, the item count at 4, the version at 8 and the shared
// background flag at 10. A header_size above 16 pads with zeros, which lets a test claim a longer
// head and then cut it.
std::string report_head(uint32_t count, uint16_t version, uint8_t shared, uint32_t header_size = 16) {
    std::string r(header_size, '\0');
    put<uint32_t>(r, 0, header_size);
    put<uint32_t>(r, 4, count);
    put<uint16_t>(r, 8, version);
    r[10] = char(shared);
    return r;
}

// The blocks follow the header in a fixed order: first, second, feature from version 3, background
// from version 4. The header states all four sizes in every version, even when the bytes
// themselves are left out, so pictures must suit the version being built.
std::string item_bytes(const face_item &i, int version) {
    std::string h(i.header_size, '\0');
    put<uint32_t>(h, 0, i.header_size);
    put<int32_t>(h, 4, i.channel);
    put<int32_t>(h, 8, int32_t(i.first.size()));
    put<int32_t>(h, 12, int32_t(i.second.size()));
    put<uint32_t>(h, 16, i.snap_id);
    // The start time takes seven bytes, a two-byte year at 36 and five single bytes from 38. No
    // end time is written, so it stays zero.
    put<uint16_t>(h, 36, i.year);
    const uint8_t t[5] = {i.month, i.day, i.hour, i.minute, i.second_of_minute};
    put(h, 38, t, 5);
    h[54] = char(i.kind);
    h[56] = char(i.score);
    h[57] = char(i.object_class);
    put<int32_t>(h, 64, int32_t(i.feature.size()));
    put<int32_t>(h, 68, int32_t(i.background.size()));
    // Each attribute is the age plus its own offset, so a value read from the wrong place shows
    // up. With an age of 30.9, the field at 72 holds 102.9 and the one at 108 holds 138.9.
    for (size_t at : {72, 76, 92, 96, 100, 104, 108})
        put<float>(h, at, i.age + float(at));
    // The writes above may have grown the header past the size asked for. A header_size of 3 ends
    // up at 112 bytes and is cut back to 3 here.
    h.resize(i.header_size);
    std::string out = h + i.first + i.second;
    if (version >= 3)
        out += i.feature;
    if (version >= 4)
        out += i.background;
    return out;
}

// The shared background has a header of its own: 16 bytes with its size at 0 and the picture
// length at 8, followed by the picture.
std::string background_block(const std::string &picture) {
    std::string h(16, '\0');
    put<uint32_t>(h, 0, 16);
    put<int32_t>(h, 8, int32_t(picture.size()));
    return h + picture;
}

Json::Value parse(const std::string &text) {
    Json::Value v;
    // The check is not fatal: a bad text is recorded as a failure and the caller goes on with
    // whatever value was left.
    EXPECT_TRUE(zvwrapper::parse_json_text(text.c_str(), v)) << text;
    return v;
}

bool decode(const std::string &r, zvwrapper::face_report_texts &out) {
    return zvwrapper::decode_face_report(reinterpret_cast<const uint8_t *>(r.data()), r.size(), out);
}

TEST(FaceReport, Base64AndCivilTimes) {
    // Lengths from 0 to 6 meet each remainder of three twice or more, so no padding, one sign and
    // two signs are all covered.
    const std::pair<const char *, const char *> vectors[] = {{"", ""},
                                                             {"f", "Zg=="},
                                                             {"fo", "Zm8="},
                                                             {"foo", "Zm9v"},
                                                             {"foob", "Zm9vYg=="},
                                                             {"fooba", "Zm9vYmE="},
                                                             {"foobar", "Zm9vYmFy"}};
    for (const auto &v : vectors)
        EXPECT_EQ(zvwrapper::base64_text(reinterpret_cast<const uint8_t *>(v.first), strlen(v.first)),
                  v.second);
    // In groups of six bits these bytes read 62, 63, 62, 63, which are the two characters outside
    // letters and digits.
    const uint8_t all[3] = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(zvwrapper::base64_text(all, 3), "+/+/");
    // The years take in the epoch, a leap century, a plain leap year and a common year, and March
    // shows whether the leap day was counted. Dates late in 2099 no longer fit a signed 32-bit
    // value but still fit the unsigned one.
    for (int year : {1970, 2000, 2024, 2099})
        for (int month : {1, 2, 3, 12}) {
            struct tm t {};
            t.tm_year = year - 1900;
            t.tm_mon = month - 1;
            t.tm_mday = 28;
            t.tm_hour = 23;
            t.tm_min = 59;
            t.tm_sec = 58;
            EXPECT_EQ(zvwrapper::civil_seconds(year, month, 28, 23, 59, 58), uint32_t(timegm(&t)))
                << year << month;
        }
}

TEST(FaceReport, FacesAndObjectsAsJson) {
    zvwrapper::face_report_texts out;
    face_item plain;
    // Version 1 is not decoded; version 2 with one face and no pictures gives the bare face.
    EXPECT_FALSE(decode(report_head(1, 1, 0) + item_bytes(plain, 1), out));
    ASSERT_TRUE(decode(report_head(1, 2, 0) + item_bytes(plain, 2), out));
    EXPECT_TRUE(out.objects.empty());
    Json::Value f = parse(out.faces)["FaceInfo"];
    ASSERT_EQ(f.size(), 1u);
    // JsonCpp returns the names sorted, so the full list can be compared. It also proves that
    // empty pictures add no key at all, not an empty text.
    EXPECT_EQ(f[0].getMemberNames(),
              (std::vector<std::string>{"Chn", "EndTime", "Score", "SnapId", "StartTime"}));
    // This is midnight UTC on 1 January 2024, from the year field 24 counted from 2000.
    EXPECT_EQ(f[0]["StartTime"].asUInt(), 1704067200u);
    EXPECT_EQ(f[0]["EndTime"].asUInt(), 1704067200u) << "an end of 0 takes the start";
    EXPECT_EQ(out.version, 2);
    EXPECT_NE(out.faces.find("\n\t"), std::string::npos) << "the default stream writer";

    // Version 5: pictures, features cut to whole values, attributes; then three objects.
    face_item face;
    face.first = "face-one";
    face.second = "face-two!";
    // Ten bytes make two whole four-byte values and two bytes over. The expected text encodes
    // bytes 1 to 8, so the rest is dropped.
    face.feature = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10);
    face.background = "bg";
    face.age = 30.9f;
    face.score = 88;
    // These three cover the type mapping: kind 1 stays Type 1, the unlisted kind 9 becomes 7, and
    // kind 4 with object class 2 becomes 6.
    face_item person{}, odd{}, car{};
    person.kind = 1;
    person.first = "person";
    person.background = "back";
    odd.kind = 9;
    odd.first = "dropped";
    car.kind = 4;
    car.object_class = 2;
    car.first = "car";
    // The face stands between the objects, so the test shows that items are sorted into the two
    // texts by kind, and that the objects keep their order.
    const std::string r = report_head(4, 5, 0) + item_bytes(person, 5) + item_bytes(face, 5) +
                          item_bytes(odd, 5) + item_bytes(car, 5);
    ASSERT_TRUE(decode(r, out));
    f = parse(out.faces)["FaceInfo"];
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0]["Image2"], zvwrapper::base64_text(reinterpret_cast<const uint8_t *>("face-one"), 8));
    EXPECT_EQ(f[0]["Image3"], zvwrapper::base64_text(reinterpret_cast<const uint8_t *>("face-two!"), 9));
    EXPECT_EQ(f[0]["Image4"], "Ymc=");
    EXPECT_EQ(f[0]["Feature"], "AQIDBAUGBwg=") << "two whole four-byte values";
    EXPECT_EQ(f[0]["Score"], 88);
    EXPECT_EQ(f[0]["FaceAttr"]["Age"], 102) << "30.9 + 72 truncated";
    // 30.9 + 108 is 138.9, cut to 138. The field is a signed byte, so it comes out as 138 - 256 =
    // -118.
    EXPECT_EQ(f[0]["FaceAttr"]["MouthMask"], int(int8_t(138)));
    EXPECT_TRUE(f[0]["FaceAttr"]["bFAttr"].asBool());
    const Json::Value o = parse(out.objects)["SnapedObjInfo"];
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0]["Type"], 1);
    EXPECT_EQ(o[0]["ObjectImage"], "cGVyc29u");
    EXPECT_EQ(o[0]["Background"], "YmFjaw==");
    EXPECT_EQ(o[1]["Type"], 7);
    EXPECT_FALSE(o[1].isMember("ObjectImage")) << "other kinds keep no picture";
    EXPECT_EQ(o[2]["Type"], 6);
    EXPECT_EQ(o[2]["ObjectImage"], "Y2Fy");

    // A shared background: count 3 reads two items, then the block, given to both.
    face_item a, b;
    b.kind = 2;
    // The count includes the background block, so 3 means two items and the block. Item a is a
    // face and b an object, which lets both texts be checked for the same picture.
    ASSERT_TRUE(
        decode(report_head(3, 4, 1) + item_bytes(a, 4) + item_bytes(b, 4) + background_block("shared"), out));
    EXPECT_EQ(parse(out.faces)["FaceInfo"][0]["Image4"], "c2hhcmVk");
    EXPECT_EQ(parse(out.objects)["SnapedObjInfo"][0]["Background"], "c2hhcmVk");
    EXPECT_FALSE(parse(out.faces)["FaceInfo"][0].isMember("FaceAttr")) << "attributes from version 5 on";
}

TEST(FaceReport, CutOrInconsistentReportsDropWhole) {
    face_item face;
    face.first = "picture";
    // The picture of the second item ends the report, so cutting one byte damages just that
    // picture while the item before it stays whole.
    const std::string whole = report_head(2, 4, 0) + item_bytes(face_item{}, 4) + item_bytes(face, 4);
    zvwrapper::face_report_texts out;
    // The full report must decode first, or the cut versions below would prove nothing. It also
    // leaves text in out, so the empty check after the first refusal shows that old results are
    // cleared.
    ASSERT_TRUE(decode(whole, out));
    face_item tiny;
    // Too small to hold even the size field. The case puts 200 zero bytes behind it, so the
    // refusal comes from the size and not from missing data.
    tiny.header_size = 3;
    std::string negative = report_head(1, 4, 0) + item_bytes(face_item{}, 4);
    // The head takes 16 bytes and the length of the first picture is at 8 in the item, so this
    // overwrites just that length. The item then counts as having no picture and the report still
    // decodes.
    put<int32_t>(negative, 16 + 8, -5); // a negative size is no block
    // The two shared background cases mark the edge: a count of 2 with one item and no block is
    // refused, while a count of 0 with a block decodes without items.
    const struct {
        const char *what;
        std::string report;
        bool decoded;
    } cases[] = {
        {"first picture cut: the item before goes too", whole.substr(0, whole.size() - 1), false},
        {"only the head's first four bytes", whole.substr(0, 4), false},
        {"head without its flag byte", whole.substr(0, 10), false},
        {"header size past the end", report_head(1, 4, 0, 200).substr(0, 100), false},
        {"item header below 4 bytes", report_head(1, 4, 0) + item_bytes(tiny, 4) + std::string(200, '\0'),
         false},
        {"more items than the payload holds", report_head(0x40000000, 4, 0) + item_bytes(face_item{}, 4),
         false},
        {"shared background without its block", report_head(2, 4, 1) + item_bytes(face_item{}, 4), false},
        {"shared background with a count of 0", report_head(0, 4, 1) + background_block("x"), true},
        {"negative picture size", negative, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decode(c.report, out), c.decoded) << c.what;
        if (!c.decoded) {
            EXPECT_TRUE(out.faces.empty() && out.objects.empty()) << c.what;
        }
    }
    // Attributes no integer holds give 0, not an undefined conversion.
    face_item wild;
    // Infinity plus an offset is still infinity, so all the attributes of this item are out of
    // range.
    wild.age = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(decode(report_head(1, 5, 0) + item_bytes(wild, 5), out));
    EXPECT_EQ(parse(out.faces)["FaceInfo"][0]["FaceAttr"]["Age"], 0);
}

// ---- the face sessions against recorders of ZVNet's tasks ----

struct face_calls {
    // Copies of what the latest start passed in. The tests take the callbacks and user pointers
    // from here and call them the way ZVNet would.
    ZVNetAlarmRequestParam report{};
    ZVNetAlarmParamInfoParam param{};
    // When set, both start recorders answer null, as if the library had refused the task.
    bool fail = false;
    std::vector<std::string> sent;
};
// The recorders are lambdas without captures, since they must convert to plain function pointers,
// so they reach the fixture's record through this pointer. It is valid between SetUp and TearDown.
face_calls *g_face = nullptr;
// Made-up addresses that serve as task handles. They are compared and handed back, and must not be
// followed.
auto *const kReportTask = reinterpret_cast<ZVNetAlarmRequestTask *>(0x7101);
auto *const kParamTask = reinterpret_cast<ZVNetAlarmParamTask *>(0x7201);

struct face_received {
    std::vector<std::pair<std::string, std::string>> reports; // head, payload
    std::vector<std::string> statuses, data;
    static void on_report(const void *payload, unsigned size, const char *head, void *user) {
        // Joins the two head fields into one text, so a report of type 1 under version 3 is kept
        // as "1/3" and a check needs a single comparison.
        static_cast<face_received *>(user)->reports.emplace_back(
            parse(head)["report type"].asString() + "/" + parse(head)["version"].asString(),
            std::string(static_cast<const char *>(payload), size));
    }
    static void on_status(const char *json, void *user) {
        static_cast<face_received *>(user)->statuses.push_back(parse(json)["status"].asString());
    }
    static void on_data(const void *data, unsigned size, void *user) {
        static_cast<face_received *>(user)->data.emplace_back(static_cast<const char *>(data), size);
    }
};

class FaceSessions : public recorded_libraries {
protected:
    void SetUp() override {
        recorded_libraries::SetUp();
        zvwrapper::set_log_callback(on_log);
        take_log();
        g_face = &calls_;
        // The recorders go into the call table before the device is created and before any session
        // starts, so no start in these tests reaches the real tasks.
        auto &c = zvwrapper::calls();
        c.ZVNetStartAlarmRequestInfo = [](ZVNetConnection *, const ZVNetAlarmRequestParam *p) {
            note("ZVNetStartAlarmRequestInfo", p, sizeof *p);
            g_face->report = *p;
            return g_face->fail ? nullptr : kReportTask;
        };
        // The task comes by address so that the stop can clear the session's handle. The noted
        // argument is 1 if the handle is the one the start gave out.
        c.ZVNetStopAlarmRequestInfo = [](ZVNetAlarmRequestTask **t) {
            note("ZVNetStopAlarmRequestInfo", nullptr, 0, {*t == kReportTask});
            *t = nullptr;
        };
        c.ZVNetStartAlarmParamInfo = [](ZVNetConnection *, const ZVNetAlarmParamInfoParam *p) {
            note("ZVNetStartAlarmParamInfo", p, sizeof *p);
            g_face->param = *p;
            return g_face->fail ? nullptr : kParamTask;
        };
        c.ZVNetSendAlarmParamJson = [](ZVNetAlarmParamTask *t, const ZVNetAlarmParamJson *m) {
            EXPECT_EQ(t, kParamTask);
            // The text is taken by its stated length and not by a terminator, so a wrong length
            // would show in the comparison.
            g_face->sent.emplace_back(m->json, size_t(m->length));
        };
        c.ZVNetStopAlarmParamInfo = [](ZVNetAlarmParamTask **t) {
            note("ZVNetStopAlarmParamInfo", nullptr, 0);
            *t = nullptr;
        };
        dev_ = zv_create_device();
    }
    void TearDown() override {
        // The device goes first, while the recorders and the record behind g_face are still in
        // place for sessions it may have to stop.
        zv_destroy_device(dev_);
        g_face = nullptr;
        recorded_libraries::TearDown();
    }
    // Report and parameter sessions share this block but have data callbacks of different
    // signatures, hence the untyped pointer. The caller has to pass the function that fits the
    // session it starts.
    zv_human_face_start_param block(void *data_cb) {
        return zv_human_face_start_param{dev_, data_cb, &face_received::on_status, &got_};
    }
    void report(const std::string &payload, uint8_t type, uint8_t version = 3) {
        // The head that ZVNet hands over with a payload: the type in byte 0 and the version in
        // byte 1. For decoded reports this version is not the one passed on.
        const uint8_t head[8] = {type, version, 0, 0, 0, 0, 0, 0};
        auto entry = reinterpret_cast<ZVNetAlarmDataCallback>(calls_.report.data_cb);
        entry(payload.data(), unsigned(payload.size()), head, calls_.report.user_data);
    }
    void report_status(int code) {
        reinterpret_cast<ZVNetAlarmStatusCallback>(calls_.report.status_cb)(code, calls_.report.user_data);
    }
    face_calls calls_;
    face_received got_;
    void *dev_ = nullptr;
};

TEST_F(FaceSessions, ReportsDecodedPassedOnOrDropped) {
    auto b = block(reinterpret_cast<void *>(&face_received::on_report));
    void *s = zv_start_human_face_alarm_report(&b);
    ASSERT_NE(s, nullptr);
    // The session gives itself as the user pointer, which is how a callback without an object
    // finds its way back to it.
    EXPECT_EQ(calls_.report.user_data, s);
    EXPECT_EQ(zv_start_human_face_alarm_report(&b), nullptr) << "one face report session per device";
    EXPECT_EQ(named("ZVNetStartAlarmRequestInfo").size(), 1u);
    // Three codes give two texts: 1 gives success, and just one of the other two is passed on, as
    // fail.
    report_status(1);
    report_status(5);
    report_status(2);
    EXPECT_EQ(got_.statuses, (std::vector<std::string>{"success", "fail"}));

    face_item face, car;
    car.kind = 3;
    // The head says version 9 but the payload says 3, and the callback sees 3. One decoded report
    // becomes two calls, faces before objects.
    report(report_head(2, 3, 0) + item_bytes(face, 3) + item_bytes(car, 3), 0, 9);
    // Eight other types carry the same text and three of them reach the callback, with the payload
    // unchanged and the version of the head. With the two decoded calls that makes the five
    // expected below.
    for (uint8_t type : {1, 2, 3, 4, 5, 6, 7, 255})
        report("{\"as\": \"sent\"}", type, 4);
    report("", 1);
    // The head promises one item and none follows, so the decoder refuses the whole report and no
    // callback runs.
    report(report_head(1, 3, 0), 0); // cut: nothing
    ASSERT_EQ(got_.reports.size(), 5u);
    EXPECT_EQ(got_.reports[0].first, "1/3") << "faces first, under the report's version";
    EXPECT_TRUE(parse(got_.reports[0].second).isMember("FaceInfo"));
    EXPECT_EQ(got_.reports[1].first, "2/3");
    EXPECT_EQ(parse(got_.reports[1].second)["SnapedObjInfo"][0]["Type"], 3);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(got_.reports[2 + i].second, "{\"as\": \"sent\"}");
    EXPECT_EQ(got_.reports[2].first, "1/4");
    EXPECT_EQ(got_.reports[4].first, "6/4");

    EXPECT_EQ(zv_stop_human_face_alarm_report(s), 0);
    EXPECT_EQ(named("ZVNetStopAlarmRequestInfo").size(), 1u);
    // The argument is 1, so the stop received the very handle that the start had answered.
    EXPECT_EQ(named("ZVNetStopAlarmRequestInfo")[0].args[0], 1);
    const auto log = take_messages();
    EXPECT_NE(std::find(log.begin(), log.end(), "[] call <human_face_alarm_report start> result:success\n"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "[] call <human_face_alarm_report stop> result:success\n"),
              log.end());
    // Once the first is gone, a new one may start; a failed start answers null.
    calls_.fail = true;
    // This start would also answer null while the first session lived, so the stop above has to
    // come first for the failure of the library to be what is tested.
    EXPECT_EQ(zv_start_human_face_alarm_report(&b), nullptr);
    EXPECT_EQ(zv_start_human_face_alarm_report(nullptr), nullptr);
    zv_human_face_start_param none{};
    EXPECT_EQ(zv_start_human_face_alarm_report(&none), nullptr);
    EXPECT_EQ(zv_stop_human_face_alarm_report(nullptr), ZV_NULL_SESSION);
}

TEST_F(FaceSessions, ParametersBothWays) {
    auto b = block(reinterpret_cast<void *>(&face_received::on_data));
    void *first = zv_start_human_face_param(&b);
    ASSERT_NE(first, nullptr);
    // The second start overwrites the recorded parameters, so the callbacks fired below belong to
    // this session and not to the first.
    void *second = zv_start_human_face_param(&b);
    ASSERT_NE(second, nullptr) << "several parameter sessions may exist";
    const std::string text = "{\"face\": 1}";
    EXPECT_EQ(zv_send_human_face_param(second, text.c_str(), int(text.size())), 0);
    // A length of 0 is accepted and answered with 0, but nothing goes out: the list of sent texts
    // holds just the one from the call before.
    EXPECT_EQ(zv_send_human_face_param(second, text.c_str(), 0), 0);
    // No text for the length, or a negative one: refused, nothing sent.
    EXPECT_EQ(zv_send_human_face_param(second, nullptr, 5), ZV_BAD_ARGUMENT);
    EXPECT_EQ(zv_send_human_face_param(second, text.c_str(), -1), ZV_BAD_ARGUMENT);
    EXPECT_EQ(calls_.sent, std::vector<std::string>{text});
    const std::string reply = "{\"device\": true}";
    // Both sessions were given the same receiver, so a single entry shows that the reply was
    // delivered once.
    calls_.param.data_cb(reply.data(), unsigned(reply.size()), calls_.param.user_data);
    calls_.param.status_cb(1, calls_.param.user_data);
    EXPECT_EQ(got_.data, std::vector<std::string>{reply});
    EXPECT_EQ(got_.statuses, std::vector<std::string>{"success"});
    EXPECT_EQ(zv_stop_human_face_param(second), 0);
    EXPECT_EQ(zv_stop_human_face_param(first), 0);
    EXPECT_EQ(named("ZVNetStopAlarmParamInfo").size(), 2u);
    EXPECT_EQ(zv_send_human_face_param(nullptr, text.c_str(), 3), ZV_NULL_SESSION);
}

// ---- P2P ----

TEST(P2PTunnel, RequestRecordOfTheStartJson) {
    // For the protocol bits, media is 1, http 2 and https 4, so "https media" gives 5 and "https"
    // alone gives 4 without counting as http. A protocol text wins over enable_http_check, which
    // by itself gives 1 for false and 7 for true; with neither key the bits are 0.
    const struct {
        const char *json;
        int port, type;
        uint8_t oem, bits, check;
    } cases[] = {
        {R"({"protocol": "https media"})", 5, 0, 0, 5, 0},
        {R"({"protocol": "http"})", 5, 0, 0, 2, 0},
        {R"({"protocol": "media http auto"})", 5, 0, 0, 7, 0},
        {R"({"enable_http_check": false})", 5, 0, 0, 1, 0},
        {R"({"enable_http_check": true})", 5, 0, 0, 7, 0},
        {R"({"enable_http_check": false, "protocol": "https"})", 5, 0, 0, 4, 0},
        {R"({"port": 81, "media port": 82, "p2p type": "tutk"})", 81, 2, 0, 0, 0},
        {R"({"media port": 82, "p2p type": "shangyun v2"})", 82, 9, 0, 0, 0},
        {R"({"p2p type": "TUTK", "oem type": "default"})", 5, 0, 0, 0, 0},
        {R"({"p2p type": "zv", "oem type": "R02", "enable_http_api_version_check": true})", 5, 24, 2, 0, 1},
        {R"({"oem type": "unknown", "p2p type": "ddns"})", 5, 23, 0, 0, 0},
    };
    const std::string id = "ZV-1", server = "ids.example";
    for (const auto &c : cases) {
        Json::Value root;
        ASSERT_TRUE(zvwrapper::parse_json_text(c.json, root));
        // The 5 is the port used when the JSON names none; "port" wins over "media port". The type
        // names are case sensitive, so "TUTK" gives 0 where "tutk" gives 2.
        const auto p =
            zvwrapper::p2p_tunnel::tunnel_param(root, 5, id, root.isMember("p2p type") ? server : "");
        EXPECT_EQ(p.port, c.port) << c.json;
        EXPECT_EQ(p.p2p_type, c.type) << c.json;
        EXPECT_EQ(p.oem_type, c.oem) << c.json;
        EXPECT_EQ(p.protocol_bits, c.bits) << c.json;
        EXPECT_EQ(p.api_version_check, c.check) << c.json;
        EXPECT_EQ(p.id_server == nullptr, !root.isMember("p2p type")) << "an empty server is no server";
        // The pointers are compared, not the texts: the record refers to the caller's string
        // without copying it, so that string must outlive the record.
        EXPECT_EQ(p.ip_or_id, id.c_str());
    }
}

struct tunnel_calls {
    zvwrapper::ZVNetP2PTunnelParam param{};
    std::string id;
    // Null by default, which makes a start fail. A test sets it to an address to get a tunnel.
    void *answer = nullptr;
    int stops = 0;
} g_tunnel;

std::vector<std::string> &tunnel_texts() {
    static std::vector<std::string> t;
    return t;
}
void on_tunnel(const char *json, void *user) {
    // The tests pass the address of g_tunnel as user pointer, so another value here means that the
    // session mixed up its callback data.
    EXPECT_EQ(user, &g_tunnel);
    tunnel_texts().emplace_back(json);
}

class P2PCalls : public recorded_libraries {
protected:
    void SetUp() override {
        recorded_libraries::SetUp();
        zvwrapper::set_log_callback(on_log);
        take_log();
        // The record is global, so the handle and the stop count of the test before have to be
        // wiped.
        g_tunnel = tunnel_calls{};
        tunnel_texts().clear();
        auto &c = zvwrapper::calls();
        c.ZVNetStartP2PTunnel = [](const void *raw) {
            g_tunnel.param = *static_cast<const zvwrapper::ZVNetP2PTunnelParam *>(raw);
            // The id is copied as a string during the call, because the pointer in the record is
            // good just for as long as its owner keeps the text.
            g_tunnel.id = g_tunnel.param.ip_or_id;
            return g_tunnel.answer;
        };
        c.ZVNetStopP2PTunnel = [](void **h) {
            ++g_tunnel.stops;
            *h = nullptr;
        };
        c.ZVNetCheckP2POnlineStatus = [](const ZVNetP2POnlineQuery *q, ZVNetP2POnlineResult *r) {
            // Notes the status before it is overwritten below, which lets the test see the value
            // the wrapper had put there beforehand.
            note("check", q, 328, {q->timeout_ms, q->p2p_type, r->status});
            // Kind 0 fails the query itself and leaves the result untouched, unlike an offline
            // device, where the query succeeds and the status tells the outcome.
            if (q->p2p_type == 0)
                return -1;
            r->status = std::string(q->device_id) == "OFFLINE" ? -15 : 0;
            return 0;
        };
        c.ZVNetInitP2P = [](int type) {
            note("init", nullptr, 0, {type});
            // Accepts four kinds and refuses the rest, so a wrong mapping from name to number
            // shows up in the answer.
            return type == 2 || type == 5 || type == 7 || type == 24 ? 0 : -1;
        };
    }
    // Calls the recorded callback with a status record as ZVNet would. The session is found
    // through the user pointer from the latest start, so a tunnel must have been started. The two
    // address fields are filled in together or left null.
    static void status(int state, const char *address = nullptr, uint32_t real_port = 0) {
        zvwrapper::ZVNetP2PTunnelStatus st{};
        st.state = state;
        st.user = g_tunnel.param.user;
        st.real_address = address;
        st.real_port = real_port;
        st.ip = address ? "127.0.0.1" : nullptr;
        g_tunnel.param.callback(&st);
    }
};

TEST_F(P2PCalls, TunnelStartsOnlyWithAHandleAndReportsItsStates) {
    EXPECT_EQ(zv_start_p2p_tunnel(R"({"ip or id": "ZV-77", "port": 34567})", &on_tunnel, &g_tunnel), nullptr)
        << "this ZVNet gives no tunnel";
    EXPECT_EQ(g_tunnel.id, "ZV-77");
    EXPECT_EQ(g_tunnel.param.port, 34567);
    // Neither call gets as far as ZVNet: the first text is cut off and the second has a port that
    // is no number.
    EXPECT_EQ(zv_start_p2p_tunnel("{\"ip or id\": ", &on_tunnel, &g_tunnel), nullptr);
    EXPECT_EQ(zv_start_p2p_tunnel(R"({"ip or id": "ZV-77", "port": "x"})", &on_tunnel, &g_tunnel), nullptr);
    // Three failed starts leave two lines. The one ZVNet refused carries the id in brackets, while
    // the parse error has empty brackets.
    EXPECT_EQ(take_messages(),
              (std::vector<std::string>{"[ZV-77] call <p2p_tunnel start> result:fail\n",
                                        "[] call <p2p_tunnel start> error:zv_parse_json_error\n"}));

    // Just its address is used, as a handle that is not null.
    int handle = 0;
    g_tunnel.answer = &handle;
    void *s = zv_start_p2p_tunnel(R"({"ip or id": "ZV-78"})", &on_tunnel, &g_tunnel);
    ASSERT_NE(s, nullptr);
    // State 0 reads as connecting, 3 as close and 101 as success. The unlisted 7 is still
    // reported, with an empty status text.
    status(0);
    status(3);
    status(7);
    status(101, "10.1.2.3", 9000);
    ASSERT_EQ(tunnel_texts().size(), 4u);
    EXPECT_EQ(parse(tunnel_texts()[0])["status"], "connecting");
    EXPECT_EQ(parse(tunnel_texts()[1])["status"], "close");
    EXPECT_EQ(parse(tunnel_texts()[2])["status"], "");
    const Json::Value ok = parse(tunnel_texts()[3]);
    EXPECT_EQ(ok["status"], "success");
    // The full list of names shows that the info object of a successful tunnel has these three
    // entries and no others.
    EXPECT_EQ(ok["info"].getMemberNames(), (std::vector<std::string>{"ip", "real_ip_or_id", "real_port"}));
    EXPECT_EQ(ok["info"]["real_port"], 9000);
    zvwrapper::ZVNetP2PTunnelStatus orphan{};
    g_tunnel.param.callback(&orphan); // no session in the record: nothing
    g_tunnel.param.callback(nullptr);
    EXPECT_EQ(zv_stop_p2p_tunnel(s), 0);
    EXPECT_EQ(g_tunnel.stops, 1);
    EXPECT_EQ(zv_stop_p2p_tunnel(nullptr), ZV_NULL_SESSION);
    const auto log = take_messages();
    EXPECT_EQ(log.back(), "[ZV-78] call <p2p_tunnel stop> result:success\n");
}

TEST_F(P2PCalls, StatusCheckAndKitSetUp) {
    // One character too many: with its terminator a 64-character id needs 65 bytes. The case with
    // 63 characters is accepted, which fixes the limit from both sides.
    const std::string long_id(64, 'A');
    const struct {
        std::string json;
        bool with_callback;
        int expected;
        // The status text the callback should get, or null if it must not be called at all.
        const char *reported;
    } cases[] = {
        {R"({"p2p id": "ONLINE", "p2p type": "tutk", "time out": 3000})", true, 0, "0"},
        {R"({"p2p id": "OFFLINE", "p2p type": "zv", "time out": 3000})", true, -1, "-15"},
        {R"({"p2p id": "ONLINE", "p2p type": "ip", "time out": 3000})", true, -1, nullptr},
        {R"({"p2p id": "ONLINE", "p2p type": "shangyun v2", "time out": 3000})", true, -1, nullptr},
        {R"({"p2p id": "", "p2p type": "tutk", "time out": 3000})", true, ZV_BAD_ARGUMENT, nullptr},
        {R"({"p2p id": "A", "p2p type": "", "time out": 3000})", true, ZV_BAD_ARGUMENT, nullptr},
        {R"({"p2p id": "A", "p2p type": "tutk"})", true, ZV_BAD_ARGUMENT, nullptr},
        {R"({"p2p id": "A", "p2p type": "tutk", "time out": 1})", false, ZV_BAD_ARGUMENT, nullptr},
        {R"({"p2p id": ")" + long_id + R"(", "p2p type": "tutk", "time out": 1})", true, ZV_BAD_ARGUMENT,
         nullptr},
        {R"({"p2p id": ")" + long_id.substr(1) + R"(", "p2p type": "tutk", "time out": 1})", true, 0, "0"},
        {R"({"p2p id": "A", "p2p type": "tutk", "time out": "soon"})", true, ZV_PARSE_JSON_ERROR, nullptr},
        {R"({"p2p id": "A")", true, ZV_PARSE_JSON_ERROR, nullptr},
    };
    for (const auto &c : cases) {
        tunnel_texts().clear();
        EXPECT_EQ(zv_check_p2p_status(c.json.c_str(), c.with_callback ? &on_tunnel : nullptr, &g_tunnel),
                  c.expected)
            << c.json;
        // Each case clears the list first, so exactly one text is expected when a status is due
        // and none otherwise. The offline case has both a failing answer of -1 and a reported
        // status of -15.
        if (c.reported) {
            ASSERT_EQ(tunnel_texts().size(), 1u) << c.json;
            EXPECT_EQ(parse(tunnel_texts()[0])["status"].asString(), c.reported);
        } else {
            EXPECT_TRUE(tunnel_texts().empty()) << c.json;
        }
    }
    const auto checks = named("check");
    // Five cases get past the argument checks: online, offline, the two kinds the check does not
    // know, and the longest allowed id. The others are refused before ZVNet is asked.
    ASSERT_EQ(checks.size(), 5u);
    EXPECT_EQ(checks[0].args, (std::vector<long long>{3000, 2, -1})) << "time-out, kind, answer preset to -1";
    // The tunnel table maps the same name to 9, so the two mappings differ and must not be merged.
    EXPECT_EQ(checks[3].args[1], 0) << "no shangyun kit for the check";
    EXPECT_EQ(cstr(checks[4].record, 0, 64), long_id.substr(1));

    EXPECT_EQ(zv_init_p2p_resource_manual(R"({"p2p type": "tutk"})"), 0);
    EXPECT_EQ(zv_init_p2p_resource_manual(R"({"p2p type": "ddns"})"), -1);
    EXPECT_EQ(zv_init_p2p_resource_manual(R"({"p2p type": ""})"), ZV_BAD_ARGUMENT);
    EXPECT_EQ(zv_init_p2p_resource_manual("{"), ZV_PARSE_JSON_ERROR);
    EXPECT_EQ(zv_init_p2p_resource_manual(R"({"p2p type": 5})"), -1) << "the text \"5\" names no kit";
    const auto inits = named("init");
    // The empty name and the broken text are refused early. The remaining three reach ZVNet, among
    // them the number 5, which is read as text and so does not select kind 5.
    ASSERT_EQ(inits.size(), 3u);
    EXPECT_EQ(inits[1].args[0], 23);
}

} // namespace
