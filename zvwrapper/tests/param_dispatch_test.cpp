// The parameter registry and dispatch, and the page edits on records the test hands
// in through ZVNet's parameter entries (the device is not logged in: no alarm outputs,
// no page-control bits).
#include "ZVSDKWrapper.h"
#include "api/text_helpers.h"
#include "params/device_pages.h"
#include "params/param_base.h"
#include "params/param_registry.h"
#include "wrapper_test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace {

using wrapper_test::rd;

// What the test's ZVNet answers and what it was asked.
struct fake_net {
    // A query whose type has no entry here still succeeds with no records: the lookup in deliver()
    // adds an empty list, and the page then answers "[]".
    std::map<uint32_t, std::vector<std::string>> records; // by type
    // 1 hands the records over, 2 comes back to the caller as ZV_NO_RIGHT and 0 as ZV_FAIL;
    // set_result is read the same way for writes.
    int query_result = 1;
    int set_result = 1;
    int queries = 0;
    std::vector<uint32_t> query_types;
    std::vector<int> query_mains; // 211 for current pages, else the default main
    // The first 36 bytes of each query's request: its own size word, then eight 32-bit words with
    // one bit per channel.
    std::vector<std::string> selections;
    // One entry per ZVNetSetParam call: the type, then the list cut back into single records.
    std::vector<std::pair<uint32_t, std::vector<std::string>>> sets;
};
// The entries put into the call table are captureless lambdas, so they can reach the running
// test's fake_net only through this global. SetUp points it at the fixture's member and TearDown
// clears it.
fake_net *net = nullptr;
std::mutex net_lock;        // the bookkeeping above, for the threaded case
std::atomic<int> inside{0}; // calls of one page in progress
// Raised in deliver() when a call enters while another is still inside. It lives across tests, so
// the threaded test zeroes it before it starts.
std::atomic<int> overlaps{0};
// A plain function pointer, so a hook cannot capture anything. It runs before net_lock is taken
// and may therefore call back into the wrapper.
void (*before_answer)() = nullptr; // runs inside the query, before its records come

// The common body of both query entries. It notes what was asked, then passes the records of the
// block's type one at a time to the block's callback, on the calling thread and before it returns,
// as the page code expects of ZVNet here.
int deliver(void *raw, int main) {
    auto *block = static_cast<zvwrapper::ZVNetParamBlock *>(raw);
    if (before_answer)
        before_answer();
    // fetch_add gives the value before the addition, so anything but 0 means that another thread
    // is between this line and the fetch_sub below.
    if (inside.fetch_add(1) != 0)
        overlaps.fetch_add(1);
    // Gives other threads a chance to enter while the count is raised. net_lock must come after
    // this point: taken earlier, it would itself keep the callers apart and no overlap could ever
    // be counted.
    std::this_thread::yield();
    std::lock_guard<std::mutex> lock(net_lock);
    inside.fetch_sub(1);
    ++net->queries;
    net->query_types.push_back(block->type);
    net->query_mains.push_back(main);
    // The length is given explicitly because the request is binary and a channel mask may contain
    // zero bytes.
    net->selections.emplace_back(static_cast<const char *>(block->request), 36);
    if (net->query_result == 1)
        for (auto &r : net->records[block->type]) {
            // The callback gets a copy, cut or zero-filled to the record size the page asked for,
            // so whatever it does to the buffer leaves the test's own records as they were for
            // later comparison.
            std::string widened = r;
            widened.resize(block->listsize);
            block->list_callback(widened.data(), block->user);
        }
    return net->query_result;
}

class ParamDispatch : public wrapper_test::recorded_libraries {
protected:
    // The base fixture and the wrapper's init come first, then the ZVNet entries are replaced, and
    // the device is created last. TearDown takes this apart in the opposite order.
    void SetUp() override {
        recorded_libraries::SetUp();
        ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK);
        net = &net_;
        auto &c = zvwrapper::calls();
        // The entry for current pages is given no main, so 211 is passed on as a tag for it. The
        // entry for default pages passes the main it was called with, 217 for a query of type
        // 1200.
        c.ZVNetQueryParam = [](ZVNetConnection *, void *b) { return deliver(b, 211); };
        c.ZVNetQueryDefaultParam = [](ZVNetConnection *, void *b, int main) { return deliver(b, main); };
        c.ZVNetSetParam = [](ZVNetConnection *, void *raw) {
            auto *block = static_cast<zvwrapper::ZVNetSetParamBlock *>(raw);
            std::lock_guard<std::mutex> lock(net_lock);
            std::vector<std::string> list;
            const char *p = static_cast<const char *>(block->list);
            // Each record starts with its own size, and the first one's is used for the whole
            // list. With a count of 0 the list is not read at all.
            const uint32_t size = block->count ? rd<uint32_t>(std::string(p, 4), 0) : 0;
            // The records lie back to back, so record i starts at i * size. The explicit length
            // keeps their zero bytes.
            for (uint32_t i = 0; i < block->count; ++i)
                list.emplace_back(p + size_t(i) * size, size);
            net->sets.emplace_back(block->type, std::move(list));
            return net->set_result;
        };
        dev_ = zv_create_device();
    }
    void TearDown() override {
        // net stays set until the device and the wrapper are gone, so an entry called on the way
        // down would still find its bookkeeping.
        zv_destroy_device(dev_);
        zv_sdk_wrapper_uninit();
        net = nullptr;
        before_answer = nullptr;
        recorded_libraries::TearDown();
    }
    // The types used below: 1000 reads the current page, 1200 the default page, a small number the
    // sub-page of that channel, 900 carries a "data" text and 2000 writes.
    static std::string request(int message, int type) {
        return R"({"message": )" + std::to_string(message) + R"(, "type": )" + std::to_string(type) + "}";
    }
    // On failure *out becomes empty, so a test cannot mistake an earlier answer for this one.
    int query(int message, int type, std::string *out = nullptr) {
        char buf[1 << 16];
        const int rc = zv_query_param(dev_, request(message, type).c_str(), buf, sizeof buf);
        if (out)
            *out = rc == 0 ? buf : "";
        return rc;
    }
    int set(int message, const std::string &data, int type = 2000) {
        return zv_set_param(dev_, request(message, type).c_str(), data.c_str());
    }
    // n records of size bytes: size word, then a pattern.
    static std::vector<std::string> records(size_t n, size_t size) {
        std::vector<std::string> out;
        for (size_t i = 0; i < n; ++i) {
            std::string r(size, '\0');
            // The factor 3 on i sets the records apart and the mask keeps each byte below 128.
            // Byte 17 of record 1, for example, is 17 * 7 + 3 + 1 = 123, so a 0 found there later
            // must have been written.
            for (size_t k = 4; k < size; ++k)
                r[k] = char((k * 7 + i * 3 + 1) & 0x7F);
            const uint32_t s = uint32_t(size);
            std::memcpy(&r[0], &s, 4);
            out.push_back(r);
        }
        return out;
    }
    fake_net net_;
    void *dev_ = nullptr;
};

TEST_F(ParamDispatch, RegistryIsBuiltOnceAndAgainAfterEachInit) {
    auto &registry = zvwrapper::param_registry::instance();
    // The registry is one instance for the whole process and its count runs on across tests, so
    // the checks are relative to this value.
    const int before = registry.builds();
    // Even a request refused for its null device builds the registry, as the first one after
    // SetUp's init. The second null request below finds it built and leaves the count alone.
    EXPECT_EQ(zv_query_param(nullptr, "{}", nullptr, 0), ZV_NULL_DEVICE);
    EXPECT_EQ(registry.builds(), before + 1);
    EXPECT_EQ(registry.size(), 33u);
    EXPECT_EQ(zv_set_param(nullptr, "{}", "[]"), ZV_NULL_DEVICE);
    EXPECT_EQ(registry.builds(), before + 1);

    zv_sdk_wrapper_uninit();
    EXPECT_EQ(query(570, 1000), ZV_UNKNOWN_MESSAGE_ID) << "uninit leaves every id unknown";
    EXPECT_EQ(set(570, "[]"), ZV_UNKNOWN_MESSAGE_ID);
    // Lets the registry be built a second time, and also gives TearDown an initialised wrapper to
    // shut down.
    ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK);
    // Threads racing the first request build the pages once.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] { zv_query_param(nullptr, "{}", nullptr, 0); });
    for (auto &t : threads)
        t.join();
    // One build from the first request and one from the four racing threads. The two requests made
    // after uninit added none.
    EXPECT_EQ(registry.builds(), before + 2);
    EXPECT_EQ(registry.size(), 33u);
    // The list has 33 different ids, as many as size() reports, so a page added or removed has to
    // change both.
    for (int id : {429, 502, 503, 505, 511, 514, 516, 518, 519, 520, 521, 524, 530, 570, 571,    572,   573,
                   582, 596, 702, 715, 720, 723, 728, 805, 808, 813, 815, 820, 828, 838, 160608, 160825})
        EXPECT_NE(registry.find(id), nullptr) << id;
}

TEST_F(ParamDispatch, RequestsThatSelectNothingOrCannotBeRead) {
    // A missing key counts as 0, while a value of the wrong kind, such as the text "570", is a
    // parse error even if it could be read as a number. "data" must be a text, so an object there
    // is refused too.
    const struct {
        const char *request;
        int expected;
    } cases[] = {
        {"{\"message\": 570}", ZV_FAIL},             // type 0: a sub-page the page lacks
        {"{\"type\": 1000}", ZV_UNKNOWN_MESSAGE_ID}, // message 0
        {"{\"message\": 12345, \"type\": 1000}", ZV_UNKNOWN_MESSAGE_ID},
        {"{\"message\": 570, \"type\": 255}", ZV_FAIL},
        {"{\"message\": 570, \"type\": 300}", ZV_FAIL}, // no page has ranges
        {"{\"message\": 570, \"type\": 554}", ZV_FAIL},
        {"{\"message\": 570, \"type\": 1400}", ZV_FAIL},
        {"{\"message\": 570, \"type\": -1}", ZV_FAIL},
        {"{\"message\": 511, \"type\": 1000}", ZV_FAIL}, // its records are not built here
        {"{\"message\": 570", ZV_PARSE_JSON_ERROR},
        {"[1, 2]", ZV_PARSE_JSON_ERROR},
        {"{\"message\": \"570\", \"type\": 1000}", ZV_PARSE_JSON_ERROR},
        {"{\"message\": 570, \"type\": 900, \"data\": {}}", ZV_PARSE_JSON_ERROR},
    };
    char buf[256];
    for (const auto &c : cases)
        EXPECT_EQ(zv_query_param(dev_, c.request, buf, sizeof buf), c.expected) << c.request;
    EXPECT_EQ(zv_query_param(dev_, nullptr, buf, sizeof buf), ZV_PARSE_JSON_ERROR);
    // Every row above was turned down before ZVNet was asked for anything.
    EXPECT_EQ(net_.queries, 0);
}

TEST_F(ParamDispatch, SetsOfKindsAPageLacksFailWithoutReachingTheDevice) {
    net_.records[570] = records(2, 132);
    // Gives page 570 records to write, so the refusals of its set types below come from the type
    // and not from a page that was never queried.
    ASSERT_EQ(query(570, 1000), 0);
    for (int id : {702, 715, 820, 160608})
        EXPECT_EQ(set(id, "[]"), ZV_FAIL) << id;
    for (int type : {800, 801, 0, 254, 3000})
        EXPECT_EQ(set(570, "[]", type), ZV_FAIL) << type;
    EXPECT_EQ(set(505, "{}", 800), ZV_FAIL);
    // The closing brace of the request is missing, so it fails before its message id is looked at.
    EXPECT_EQ(zv_set_param(dev_, "{\"message\": 570, \"type\": 2000", "[]"), ZV_PARSE_JSON_ERROR);
    EXPECT_EQ(zv_set_param(dev_, "{\"message\": 1, \"type\": 2000}", "[]"), ZV_UNKNOWN_MESSAGE_ID);
    EXPECT_TRUE(net_.sets.empty());
}

TEST_F(ParamDispatch, AnswerIsCopiedOnlyWhenItAndItsNulFit) {
    net_.records[571] = records(1, 132);
    std::string answer;
    ASSERT_EQ(query(571, 1000, &answer), 0);
    const std::string req = request(571, 1000);
    // Exactly the answer and its NUL. The 'Z' filling shows afterwards whether the wrapper wrote
    // into a buffer.
    std::vector<char> buf(answer.size() + 1, 'Z');
    ASSERT_EQ(zv_query_param(dev_, req.c_str(), buf.data(), int(buf.size())), 0);
    EXPECT_EQ(std::string(buf.data()), answer);
    // One byte short: the text would fit but its NUL would not, and the call must then copy
    // nothing rather than a cut answer.
    std::vector<char> tight(answer.size(), 'Z');
    EXPECT_EQ(zv_query_param(dev_, req.c_str(), tight.data(), int(tight.size())), ZV_BUFFER_TOO_SMALL);
    EXPECT_EQ(std::string(tight.begin(), tight.end()), std::string(answer.size(), 'Z')) << "buf untouched";
    EXPECT_EQ(zv_query_param(dev_, req.c_str(), nullptr, 0), ZV_BUFFER_TOO_SMALL);
}

TEST_F(ParamDispatch, QueryAsksForEveryChannelAndAnswersCompactly) {
    std::string answer;
    ASSERT_EQ(query(570, 1000, &answer), 0);
    EXPECT_EQ(answer, "[]\n");
    ASSERT_EQ(net_.selections.size(), 1u);
    // 36 is the size word plus eight mask words, 4 + 8 * 4. With all bits set they select 256
    // channels, however many the device has.
    EXPECT_EQ(rd<uint32_t>(net_.selections[0], 0), 36u);
    for (size_t w = 0; w < 8; ++w)
        EXPECT_EQ(rd<uint32_t>(net_.selections[0], 4 + 4 * w), 0xFFFFFFFFu);
    ASSERT_EQ(query(570, 1200, &answer), 0);
    EXPECT_EQ(net_.query_mains.back(), 217);
    // The two kinds of page treat a refusal differently: the current page reports ZV_NO_RIGHT,
    // while the default page answers success with an empty array. Only a result of 0 makes the
    // default page fail.
    net_.query_result = 2;
    EXPECT_EQ(query(570, 1000), ZV_NO_RIGHT);
    EXPECT_EQ(query(570, 1200, &answer), 0);
    EXPECT_EQ(answer, "[]\n");
    net_.query_result = 0;
    EXPECT_EQ(query(570, 1200), ZV_FAIL);
}

TEST_F(ParamDispatch, EncodeSetEditsKeptRecordsAndWritesThemAll) {
    net_.records[570] = records(4, 132);
    std::string answer;
    ASSERT_EQ(query(570, 1000, &answer), 0);
    EXPECT_EQ(set(570, "null"), ZV_FAIL);
    EXPECT_EQ(set(570, "{\"Fps\": 1}"), ZV_FAIL) << "the root must be an array";
    EXPECT_EQ(set(570, "[{\"Fps\": \"fast\"}]"), ZV_FAIL);
    EXPECT_EQ(set(570, "[{\"Fps\": 2.5}]"), ZV_FAIL);
    EXPECT_EQ(set(570, "[3]"), ZV_FAIL);
    EXPECT_TRUE(net_.sets.empty()) << "nothing sent for a refused edit";

    // Values wider than their fields are cut to the low bits and not refused: 300 becomes 300 -
    // 256 = 44 in one byte, and 70000 becomes 70000 - 65536 = 4464 in two.
    ASSERT_EQ(set(570, "[{\"Fps\": 300, \"CustomBitrate\": 70000, \"AMRSwitch\": true}, {\"Bitrate\": -1}]"),
              0);
    ASSERT_EQ(net_.sets.size(), 1u);
    EXPECT_EQ(net_.sets[0].first, 570u);
    const auto &w = net_.sets[0].second;
    ASSERT_EQ(w.size(), 4u) << "records past the array go too";
    EXPECT_EQ(uint8_t(w[0][17]), 44);
    EXPECT_EQ(rd<uint16_t>(w[0], 10), uint16_t(70000));
    EXPECT_EQ(w[0][121], 1);
    EXPECT_EQ(w[1][17], 0) << "an absent key writes 0";
    // Bitrate is one byte here, so -1 is stored as 0xFF.
    EXPECT_EQ(uint8_t(w[1][9]), 0xFF);
    EXPECT_EQ(w[2], net_.records[570][2]);
    EXPECT_EQ(w[0].substr(20, 96), net_.records[570][0].substr(20, 96)) << "abilities are never written";
    // More elements than kept records: the extra ones have nowhere to go.
    Json::Value six(Json::arrayValue);
    for (int i = 0; i < 6; ++i)
        six.append(Json::Value(Json::objectValue));
    ASSERT_EQ(set(570, zvwrapper::write_json(six)), 0);
    EXPECT_EQ(net_.sets.back().second.size(), 4u);
    net_.set_result = 2;
    // An empty array edits nothing, yet the kept records are still sent, so the device's result
    // decides the answer.
    EXPECT_EQ(set(570, "[]"), ZV_NO_RIGHT);
    net_.set_result = 0;
    EXPECT_EQ(set(570, "[]"), ZV_FAIL);
    // Records are kept per page: the query of 570 gave page 571 nothing to edit.
    EXPECT_EQ(set(571, "[]"), ZV_FAIL) << "never queried on this device";
}

TEST_F(ParamDispatch, DetectionFieldsWriteOnlyWhatFits) {
    auto recs = records(2, 472);
    recs[0][52] = 22; // block form
    net_.records[723] = recs;
    ASSERT_EQ(query(723, 1000), 0);
    // 210 values for a region of 200 bytes. The region covers bytes 72 to 271, so a write of all
    // of them would run into the fields that start at 272.
    Json::Value e(Json::objectValue);
    for (int k = 0; k < 210; ++k)
        e["BlockRegion"].append(k & 0x7F);
    // Twelve points of 4 bytes each where eight fit: the area starts at 440, and 440 + 8 * 4 = 472
    // is the end of the record. Point 7 is the last one written, at 468 and 470.
    for (int k = 0; k < 12; ++k) {
        Json::Value p(Json::objectValue);
        p["x"] = 65535;
        p["y"] = k;
        e["DetectArea"].append(p);
    }
    e["SensitivityExNight"] = 9; // not part of the PIR record
    Json::Value a(Json::arrayValue);
    a.append(e);
    ASSERT_EQ(set(723, zvwrapper::write_json(a)), 0);
    const auto &w = net_.sets.back().second;
    for (int k = 0; k < 200; ++k)
        EXPECT_EQ(w[0][size_t(72 + k)], char(k & 0x7F));
    EXPECT_EQ(w[0][272], 0) << "FtpLink follows the area, absent: 0";
    EXPECT_EQ(rd<uint16_t>(w[0], 440 + 4 * 7), 65535u);
    EXPECT_EQ(rd<uint16_t>(w[0], 442 + 4 * 7), 7u);
    // The key is not taken for this kind of record, so the byte keeps the value the device sent
    // instead of becoming 9.
    EXPECT_EQ(w[0][281], recs[0][281]);
    // A sub-page of a record the page does not keep asks the device nothing.
    const int before = net_.queries;
    // Only channels 0 and 1 have kept records.
    EXPECT_EQ(query(723, 2), ZV_FAIL);
    EXPECT_EQ(net_.queries, before);
    ASSERT_EQ(query(723, 1), 0);
    const std::string &sel = net_.selections.back();
    // Channel 1 is bit 1 of the first mask word, which makes the word 2.
    EXPECT_EQ(rd<uint32_t>(sel, 4), 2u) << "channel 1 alone";
    EXPECT_EQ(rd<uint32_t>(sel, 8), 0u);
}

TEST_F(ParamDispatch, OsdSubPageOverwritesTheRecordsItsMaskNames) {
    net_.records[573] = records(4, 1696);
    ASSERT_EQ(query(573, 1000), 0);
    // One reply stands for several channels: bytes 4 to 7 are its channel mask, and 0x06 has bits
    // 1 and 2 set. The other mask bytes are cleared because the pattern would name further
    // channels.
    std::string reply = records(1, 1696)[0];
    reply[4] = 0x06; // channels 1 and 2
    reply[5] = reply[6] = reply[7] = 0;
    std::memcpy(&reply[16], "fresh", 6);
    net_.records[573] = {reply};
    std::string answer;
    // Channel 2 was asked for, but the mask decides which kept records are replaced, so record 1
    // changes too. The answer is the single object of the channel asked for, not an array.
    ASSERT_EQ(query(573, 2, &answer), 0);
    Json::Value v;
    ASSERT_TRUE(zvwrapper::parse_json_text(answer.c_str(), v));
    EXPECT_EQ(v["ch"], 2);
    EXPECT_EQ(v["ChnName"], "fresh");
    EXPECT_EQ(answer.back(), '\n');
    // An empty edit sends the kept records as they are, which makes them visible to the test.
    ASSERT_EQ(set(573, "[]"), 0);
    const auto &w = net_.sets.back().second;
    ASSERT_EQ(w.size(), 4u) << "the reply never adds a record";
    EXPECT_EQ(w[1], reply);
    EXPECT_EQ(w[2], reply);
    // Built anew for the comparison, since net_.records now holds only the reply.
    EXPECT_EQ(w[0], records(4, 1696)[0]);
    EXPECT_EQ(w[3], records(4, 1696)[3]);
    net_.query_result = 0;
    EXPECT_EQ(query(573, 3), ZV_FAIL);
    net_.query_result = 2;
    EXPECT_EQ(query(573, 3), ZV_NO_RIGHT);
    // The fake would still answer 2 here. ZV_FAIL instead of ZV_NO_RIGHT shows that the missing
    // kept record decides the result.
    EXPECT_EQ(query(573, 4), ZV_FAIL) << "no kept record 4";
}

// A login of the device (here one that fails at its JSON, after it dropped the pages kept
// for the last login) while a page query of the device waits for its records.
TEST_F(ParamDispatch, ALoginDuringAQueryLeavesTheQueryItsRecords) {
    net_.records[516] = records(3, 440);
    // Static, because the captureless hook below could not reach a local variable or dev_.
    static void *device;
    device = dev_;
    // The hook runs inside the query, on the same thread, after the page has asked ZVNet and
    // before the first record arrives. The login must return from there, and the records that
    // follow must still reach the query's answer.
    before_answer = [] { EXPECT_NE(zv_device_login(device, "{", nullptr, nullptr, nullptr), 0); };
    std::string answer;
    ASSERT_EQ(query(516, 1000, &answer), 0);
    Json::Value v;
    ASSERT_TRUE(zvwrapper::parse_json_text(answer.c_str(), v)) << answer;
    EXPECT_EQ(v.size(), 3u) << answer;
    before_answer = nullptr;
    // Without the hook the page must work as usual again, so the login in between left nothing
    // behind that stops a later query.
    ASSERT_EQ(query(516, 1000, &answer), 0);
    ASSERT_TRUE(zvwrapper::parse_json_text(answer.c_str(), v)) << answer;
    EXPECT_EQ(v.size(), 3u) << answer;
}

TEST_F(ParamDispatch, CallsOfOnePageFromManyThreadsNeverOverlap) {
    net_.records[516] = records(3, 440);
    // Two threads on each of two devices. The count in deliver() does not tell devices apart, so
    // the test demands that queries of one page exclude each other across devices as well.
    void *other = zv_create_device();
    overlaps = 0;
    std::vector<std::thread> threads;
    for (void *d : {dev_, other, dev_, other})
        threads.emplace_back([d] {
            char buf[1 << 15];
            const std::string q = request(516, 1000), s = request(516, 2000);
            for (int i = 0; i < 40; ++i) {
                if (zv_query_param(d, q.c_str(), buf, sizeof buf) == 0) {
                    // Writes the answer back unedited, so each set should send exactly the records
                    // that the query delivered.
                    EXPECT_EQ(zv_set_param(d, s.c_str(), buf), 0);
                }
            }
        });
    // All threads must be done before the second device is destroyed and before the bookkeeping is
    // read without net_lock.
    for (auto &t : threads)
        t.join();
    zv_destroy_device(other);
    EXPECT_EQ(overlaps.load(), 0);
    // 4 threads times 40 rounds. The same number of sets also proves that every query succeeded,
    // as a set follows only a query that returned 0.
    EXPECT_EQ(net_.queries, 160);
    EXPECT_EQ(net_.sets.size(), 160u);
    for (auto &s : net_.sets)
        EXPECT_EQ(s.second, net_.records[516]) << "every set writes back what its device was sent";
}

} // namespace

namespace {

// The pages of the whole device: fixed records handed to ZVNet, not kept lists.
struct device_net {
    // At least 184 bytes when the result is 1, as wizard() copies that many without looking at the
    // length.
    std::string record; // what the wizard query copies into the buffer
    int result = 1;
    std::vector<std::pair<uint32_t, std::string>> sets; // type, fixed record
    std::vector<int> mains;
    // The first 24 bytes of the latest log query record; each query replaces them.
    std::string log_query;
    std::string log_reply; // handed to the callback when not empty
    // False makes the log entry return 0 without calling back, which the wrapper answers with
    // ZV_FAIL.
    bool log_ok = true;
} *dev_net = nullptr;

class DevicePages : public ParamDispatch {
protected:
    // Runs the base set-up first, then replaces ZVNetSetParam again, so in these tests writes land
    // in dnet_ and not in net_.
    void SetUp() override {
        ParamDispatch::SetUp();
        dev_net = &dnet_;
        auto &c = zvwrapper::calls();
        c.ZVNetQueryParamEx = [](ZVNetConnection *, void *b) { return wizard(b, 211); };
        c.ZVNetQueryDefaultParamEx = [](ZVNetConnection *, void *b, int main) { return wizard(b, main); };
        c.ZVNetSetParam = [](ZVNetConnection *, void *raw) {
            auto *block = static_cast<zvwrapper::ZVNetSetParamBlock *>(raw);
            const char *p = static_cast<const char *>(block->fixed);
            EXPECT_EQ(block->list, nullptr);
            // The block carries one record instead of a list, and the record's own size word tells
            // how much to copy.
            dev_net->sets.emplace_back(block->type, std::string(p, rd<uint32_t>(std::string(p, 4), 0)));
            return dev_net->result;
        };
        c.ZVNetQueryLog = [](ZVNetConnection *, const ZVNetQueryLogParam *param) {
            dev_net->log_query.assign(static_cast<const char *>(param->query), 24);
            if (!dev_net->log_ok)
                return 0;
            // With an empty reply the callback is not called at all although the query succeeds.
            // The page tells this apart from a reply that holds no entries: "suc" against "{}".
            if (!dev_net->log_reply.empty())
                param->result_cb(dev_net->log_reply.data(), unsigned(dev_net->log_reply.size()),
                                 param->user_data);
            return 1;
        };
    }
    // Stands for both fixed-record queries. The page must bring a buffer whose size word is
    // already filled in; it is overwritten only when the result is 1, so after any other result it
    // holds nothing from the device.
    static int wizard(void *raw, int main) {
        auto *block = static_cast<zvwrapper::ZVNetParamBlockEx *>(raw);
        EXPECT_EQ(block->type, 720u);
        EXPECT_EQ(block->fixed_size, 184u);
        EXPECT_EQ(rd<uint32_t>(std::string(static_cast<char *>(block->fixed), 4), 0), 184u);
        dev_net->mains.push_back(main);
        if (dev_net->result == 1)
            std::memcpy(block->fixed, dev_net->record.data(), 184);
        return dev_net->result;
    }
    device_net dnet_;
};

TEST_F(DevicePages, WizardReadsOneRecordAndWritesAFreshOne) {
    std::string r(184, '\0');
    const uint32_t size = 184;
    std::memcpy(&r[0], &size, 4);
    const uint16_t year = 2026;
    std::memcpy(&r[8], &year, 2);
    r[10] = 12, r[11] = 16, r[12] = 3, r[13] = 45, r[14] = 59;
    // Both masks have the top bit set, so they come out right only as unsigned 64-bit numbers:
    // 0x8000000000000001 is 9223372036854775809.
    const uint64_t all = ~0ull, areas = 0x8000000000000001ull;
    std::memcpy(&r[16], &all, 8);
    std::memcpy(&r[24], &areas, 8);
    // Eight one-byte fields get the values 1 to 8, so two fields mixed up in reading or writing
    // would show.
    for (int i = 0; i < 8; ++i)
        r[size_t(32 + i)] = char(i + 1);
    // Seven letters and the NUL. The name's field runs from byte 56 to the end of the record, 128
    // bytes.
    std::memcpy(&r[56], "Velmora", 8);
    dnet_.record = r;
    std::string answer;
    ASSERT_EQ(query(720, 1000, &answer), 0);
    EXPECT_EQ(
        answer,
        "{\"AreaMask\":9223372036854775809,\"DateMode\":5,\"Frequency\":7,\"LanguageMask\":"
        "18446744073709551615,"
        "\"NetworkTimeCheck\":8,\"TimeDisplayMode\":4,\"TimeMode\":3,\"TimeZone\":6,\"cityName\":\"Velmora\","
        "\"selArea\":2,\"selLanguage\":1,\"time\":{\"Day\":16,\"Hour\":3,\"Minute\":45,\"Month\":12,"
        "\"Second\":59,\"Year\":2026}}\n");
    ASSERT_EQ(query(720, 1200), 0);
    EXPECT_EQ(dnet_.mains, (std::vector<int>{211, 217}));
    // Names that are not printable ASCII, or fill the field, answer empty.
    dnet_.record[56] = char(0xC3);
    ASSERT_EQ(query(720, 1000, &answer), 0);
    EXPECT_NE(answer.find("\"cityName\":\"\""), std::string::npos);
    // Fills the field to its last byte and leaves no NUL in it.
    std::memset(&dnet_.record[56], 'x', 128);
    ASSERT_EQ(query(720, 1000, &answer), 0);
    EXPECT_NE(answer.find("\"cityName\":\"\""), std::string::npos);

    // The answer written back gives the same record; every unknown byte is 0.
    dnet_.record = r;
    ASSERT_EQ(query(720, 1000, &answer), 0);
    ASSERT_EQ(set(720, answer), 0);
    ASSERT_EQ(dnet_.sets.size(), 1u);
    EXPECT_EQ(dnet_.sets[0].first, 720u);
    EXPECT_EQ(dnet_.sets[0].second, r);
    // 128 letters leave no room for the NUL, so the name is dropped and not cut, while the set
    // itself succeeds. 258 is 0x102, of which selArea keeps the 2.
    ASSERT_EQ(set(720, "{\"cityName\": \"" + std::string(128, 'c') + "\", \"selArea\": 258}"), 0);
    std::string expected(184, '\0');
    std::memcpy(&expected[0], &size, 4);
    expected[33] = 2; // the low 8 bits; no "time": all date fields 0; the long name: none
    EXPECT_EQ(dnet_.sets.back().second, expected);

    // "cityName" has to be there and be a text, while other keys may be missing. The masks take no
    // negative number, and "time" must be an object of whole numbers.
    const char *refused[] = {"null",
                             "{",
                             "[]",
                             "{\"selArea\": 1}",
                             "{\"cityName\": 5}",
                             "{\"cityName\": \"a\", \"LanguageMask\": -1}",
                             "{\"cityName\": \"a\", \"TimeZone\": \"3\"}",
                             "{\"cityName\": \"a\", \"time\": 2024}",
                             "{\"cityName\": \"a\", \"time\": {\"Day\": 1.5}}"};
    for (const char *data : refused)
        EXPECT_EQ(set(720, data), ZV_FAIL) << data;
    EXPECT_EQ(dnet_.sets.size(), 2u) << "nothing written for a refused set";
    // A refusal for lack of rights is no answer of zeros and no success.
    dnet_.result = 2;
    EXPECT_EQ(query(720, 1000), ZV_NO_RIGHT);
    EXPECT_EQ(set(720, "{\"cityName\": \"\"}"), ZV_NO_RIGHT);
    dnet_.result = 0;
    EXPECT_EQ(query(720, 1200), ZV_FAIL);
    EXPECT_EQ(set(720, "{\"cityName\": \"\"}"), ZV_FAIL);
}

TEST_F(DevicePages, DefaultRestoreAndDropboxToken) {
    // Each flag is one byte, so 257 (0x101) is stored as 1. Flags that are not named stay 0.
    ASSERT_EQ(set(521, "{\"NetworkSet_flag\": 1, \"Pairing_flag\": 257}"), 0);
    std::string expected(24, '\0');
    expected[0] = 24;
    expected[6] = 1;
    expected[12] = 1;
    ASSERT_EQ(dnet_.sets.size(), 1u);
    EXPECT_EQ(dnet_.sets[0], std::make_pair(521u, expected));
    // Longer than the 256 bytes the token gets at offset 8. It is cut there, and the 512 bytes
    // from 264 to the end of the 776-byte record stay 0.
    const std::string token(300, 't');
    ASSERT_EQ(set(828, "{\"token\": \"" + token + "\"}"), 0);
    ASSERT_EQ(dnet_.sets.size(), 2u);
    const std::string &d = dnet_.sets[1].second;
    ASSERT_EQ(d.size(), 776u);
    EXPECT_EQ(d.substr(8, 256), token.substr(0, 256));
    EXPECT_EQ(d.substr(264), std::string(512, '\0'));
    for (const char *data : {"null", "{", "{\"token\": 5}", "{}"})
        EXPECT_EQ(set(828, data), ZV_FAIL) << data;
    for (const char *data : {"null", "x", "{\"RecordSet_flag\": \"on\"}"})
        EXPECT_EQ(set(521, data), ZV_FAIL) << data;
    EXPECT_EQ(dnet_.sets.size(), 2u);
    dnet_.result = 2;
    // An empty object is a valid set for 521, where every flag may be missing, but was refused for
    // 828 above, which needs its token.
    EXPECT_EQ(set(521, "{}"), ZV_NO_RIGHT);
    EXPECT_EQ(set(828, "{\"token\": \"a\"}"), ZV_NO_RIGHT);
    // For the token page a result that is neither 0 nor 2 counts as success.
    dnet_.result = 7;
    EXPECT_EQ(set(828, "{\"token\": \"a\"}"), 0);
    for (int id : {521, 828})
        EXPECT_EQ(query(id, 1000), ZV_FAIL) << id;
}

// A log entry: time, level, main type, operation, then the main type's details.
std::string log_entry(uint8_t main, std::initializer_list<std::pair<size_t, std::string>> fields,
                      size_t size = 64) {
    std::string e(size, '\0');
    // Byte 0 does not show up in the time text; then come second, minute, hour, day and month, and
    // the year with its low byte first: 0x07EA is 2026.
    const uint8_t t[8] = {0, 5, 4, 3, 2, 1, 0xEA, 0x07}; // 2026-01-02 03:04:05
    std::memcpy(&e[0], t, 8);
    e[8] = 2;
    e[9] = char(main);
    e[12] = 0x34, e[13] = 0x12;
    // Fields are cut at the end of the entry, and one that starts past it is skipped, which also
    // keeps size - f.first from wrapping below zero.
    for (auto &f : fields)
        if (f.first < size)
            std::memcpy(&e[f.first], f.second.data(), std::min(f.second.size(), size - f.first));
    return e;
}
// The header is the entry count and then the size of one entry. Neither is checked against the
// entries given, so a test can announce more than it sends.
std::string log_reply(uint32_t count, uint32_t size, const std::string &entries) {
    std::string r(8, '\0');
    std::memcpy(&r[0], &count, 4);
    std::memcpy(&r[4], &size, 4);
    return r + entries;
}

TEST_F(DevicePages, DeviceLogEntriesByMainType) {
    // The log filter travels as JSON text inside the request's "data" string, so write_json has to
    // escape it. Like query(), it leaves *out empty on failure.
    auto log_query = [&](const std::string &data, std::string *out = nullptr) {
        Json::Value req;
        req["message"] = 160608;
        req["type"] = 900;
        req["data"] = data;
        char buf[1 << 14];
        const int rc = zv_query_param(dev_, zvwrapper::write_json(req).c_str(), buf, sizeof buf);
        if (out)
            *out = rc == 0 ? buf : "";
        return rc;
    };
    std::string answer;
    // No entry yet: "suc"; the query record from the keys, a missing main type 0.
    ASSERT_EQ(log_query(R"({"year1": 2026, "month1": 1, "day1": 2, "hour1": 3, "minute1": 4, "second1": 5,
                            "year2": 2026, "month2": 12, "day2": 31, "SubType": 65537})",
                        &answer),
              0);
    EXPECT_EQ(answer, "suc");
    // Start time, end time, then main type and sub type in four bytes each. SubType 65537 is
    // 0x10001 and arrives as 1, so the bits above the low 16 are lost.
    const uint8_t expected_query[24] = {0,  5,  4,    3,    2, 1, 0xEA, 0x07, 0, 0, 0, 0,
                                        31, 12, 0xEA, 0x07, 0, 0, 0,    0,    1, 0, 0, 0};
    EXPECT_EQ(dnet_.log_query, std::string(reinterpret_cast<const char *>(expected_query), 24));

    const std::string mid = "\x01\x02\x03\x04\x05\x06\xE9\x07"; // 2025-06-05 04:03:02
    dnet_.log_reply = log_reply(
        5, 64,
        log_entry(2, {{16, std::string("\x07\0\0\0\x01", 5)}}) +
            log_entry(4, {{16, "admin"}, {32, mid}, {40, mid}, {48, "192.168.1.20"}}) +
            log_entry(
                5, {{16, "op"}, {28, std::string("\x09\0\0\0", 4)}, {32, "SN-0123456789a"}, {47, "\xFF"}}) +
            log_entry(9, {{16, "sixteen-and-more-than-sixty-four-bytes-of-text-here-to-the-end-and-past"}}) +
            log_entry(0, {{16, "u"}, {28, mid}}));
    // The filter names main type 2, but the reply holds other types as well: each entry is decoded
    // by the main type it carries itself.
    ASSERT_EQ(log_query("{\"MainType\": 2}", &answer), 0);
    Json::Value v;
    ASSERT_TRUE(zvwrapper::parse_json_text(answer.c_str(), v));
    EXPECT_EQ(answer.back(), '\n');
    const Json::Value &arr = v["logArr"];
    ASSERT_EQ(arr.size(), 5u);
    EXPECT_EQ(arr[0]["time"], "2026-01-02 03:04:05");
    EXPECT_EQ(arr[0]["Operation"], 0x1234);
    EXPECT_EQ(arr[0]["Level"], 2);
    EXPECT_EQ(arr[0]["LogInfo"]["ChnID"], 7);
    EXPECT_EQ(arr[0]["LogInfo"]["Record"], 1);
    // The same bytes read as text from offset 16: the channel number's first byte 7, ended by the
    // zero after it.
    EXPECT_EQ(arr[0]["LogInfo"]["MaxSize"], "\x07");
    EXPECT_EQ(arr[1]["LogInfo"]["StartTime"], "2025-06-05 04:03:02");
    EXPECT_EQ(arr[1]["LogInfo"]["EndTime"], "2025-06-05 04:03:02");
    EXPECT_EQ(arr[1]["LogInfo"]["IPaddr"], "192.168.1.20");
    EXPECT_EQ(arr[2]["LogInfo"]["HddID"], 9);
    EXPECT_EQ(arr[2]["LogInfo"]["SeriorNo"], "SN-0123456789a");
    // The result is a signed byte, so 0xFF reads as -1. It sits at 47, directly behind the serial
    // number's field.
    EXPECT_EQ(arr[2]["LogInfo"]["Result"], -1);
    EXPECT_EQ(arr[3]["LogInfo"].getMemberNames(), std::vector<std::string>{"MaxSize"});
    // The text starts at 16 and the entry ends at 64, which leaves 48 bytes although the text
    // given was longer.
    EXPECT_EQ(arr[3]["LogInfo"]["MaxSize"].asString().size(), 48u) << "texts end with the entry";
    EXPECT_EQ(arr[4]["LogInfo"]["TimeSrc"], "2025-06-05 04:03:02");
    // The first time fills bytes 28 to 35, and the second lies in bytes left at zero, which print
    // as a date of zeros.
    EXPECT_EQ(arr[4]["LogInfo"]["TimeDst"], "0000-00-00 00:00:00");

    // Cut replies keep the whole entries present; entries shorter than 64 bytes are
    // zero-filled; an entry size of 0 holds none.
    const std::string two = log_entry(1, {{16, "a"}}, 40) + log_entry(1, {{16, "b"}, {32, "10.0.0.1"}}, 40);
    // Announces three entries of 40 bytes, but the third has only 39 and is left out.
    dnet_.log_reply = log_reply(3, 40, two + std::string(39, 'z'));
    ASSERT_EQ(log_query("{}", &answer), 0);
    ASSERT_TRUE(zvwrapper::parse_json_text(answer.c_str(), v));
    ASSERT_EQ(v["logArr"].size(), 2u);
    // The address takes bytes 32 to 39, right up to the end of its entry, with no NUL of its own.
    // The next entry's bytes must not be read as part of it.
    EXPECT_EQ(v["logArr"][1]["LogInfo"]["IPaddr"], "10.0.0.1");
    dnet_.log_reply = log_reply(4, 0, std::string(64, 'q'));
    ASSERT_EQ(log_query("{}", &answer), 0);
    EXPECT_EQ(answer, "{}\n") << "no entries after earlier ones";
    // The product of count and size does not fit 32 bits, and not even one entry of that size is
    // present in the ten bytes, so the answer has none.
    dnet_.log_reply = log_reply(0x7FFFFFFF, 0x7FFFFFFF, std::string(10, 'q'));
    ASSERT_EQ(log_query("{}", &answer), 0);
    EXPECT_EQ(answer, "{}\n");

    // An empty text is refused, whereas "{}" is a valid filter with every field 0.
    for (const char *data : {"", "{", "{\"MainType\": \"2\"}", "{\"year1\": -1}", "[1]"})
        EXPECT_EQ(log_query(data), ZV_FAIL) << data;
    dnet_.log_ok = false;
    EXPECT_EQ(log_query("{}"), ZV_FAIL);
}

} // namespace
