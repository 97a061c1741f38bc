// The log query, backup export and configuration import exchanges against the fake
// media device on both wire forms: what goes over the link, the answers handed to
// the callbacks (a backup larger than the inline buffer), the results 0, 1 and 2,
// refusals, a reply of another request, logouts, and the bounded import length.
#include "ZVNet.h"
#include "base/last_error.h"
#include "task_job_util.h"

#include <openssl/sha.h>

#include <gtest/gtest.h>

namespace {
using namespace job_test;

// Collects what one export or query hands its callback. A null call leaves bytes as they were, so
// each case uses a new log. There is no lock: the tests read it only after the call it was passed
// to has returned.
struct data_log {
    int calls = 0;
    bool null_data = false;
    std::string bytes;
    static void cb(const void *data, unsigned size, void *u) {
        auto *l = static_cast<data_log *>(u);
        ++l->calls;
        l->null_data = data == nullptr;
        if (data)
            l->bytes.assign(static_cast<const char *>(data), size);
    }
};

// The fake's backup: a chain of SHA-256 blocks from "backup".
std::string expected_backup(size_t n) {
    // The first block is the hash of the word itself, and each later block is the hash of the one
    // before. For n = 150000 the loop makes 4688 blocks of 32 bytes, 150016 in all, and the last
    // 16 bytes are cut off; n = 0 gives an empty string.
    std::string out;
    uint8_t block[SHA256_DIGEST_LENGTH];
    std::string seed = "backup";
    SHA256(reinterpret_cast<const uint8_t *>(seed.data()), seed.size(), block);
    while (out.size() < n) {
        out.append(reinterpret_cast<const char *>(block), sizeof block);
        uint8_t next[SHA256_DIGEST_LENGTH];
        SHA256(block, sizeof block, next);
        std::memcpy(block, next, sizeof block);
    }
    return out.substr(0, n);
}

// The times run from the small unit to the large: in begin, byte 1 is second 7, byte 2 minute 6,
// byte 3 hour 5, byte 4 day 4, byte 5 month 3, and byte 6 the year counted from 2000, 26. The main
// type also picks the fake's case, such as 1050 for a refusal.
std::array<uint8_t, 24> log_query(int32_t main_type) {
    std::array<uint8_t, 24> q{};
    // Begin 2026-03-04 05:06:07, end a day later, the main and sub types.
    const uint8_t begin[8] = {0, 7, 6, 5, 4, 3, 26, 0}, end[8] = {0, 7, 6, 5, 5, 3, 26, 0};
    std::memcpy(q.data(), begin, 8);
    std::memcpy(q.data() + 8, end, 8);
    zvnet::wr32(q.data() + 16, uint32_t(main_type));
    zvnet::wr32(q.data() + 20, 9);
    return q;
}

using TaskLogBackup = job_fixture;

TEST_F(TaskLogBackup, LogQueryHandsTheRecordsToTheCallback) {
    for (const wire_case &w : wire_cases()) {
        SCOPED_TRACE(w.name);
        media_device dev(device_args(w.args));
        ASSERT_NE(dev.port(), 0);
        login(media_desc(dev.port(), w.protect_mode));
        const auto q = log_query(2);
        data_log l;
        ZVNetQueryLogParam p{q.data(), &l, &data_log::cb};
        EXPECT_EQ(ZVNetQueryLog(handle(), &p), 1);
        ASSERT_EQ(l.calls, 1);
        // An 8-byte head holds the record count and the record size, then come 3 records of 16
        // bytes, 56 in all.
        ASSERT_EQ(l.bytes.size(), 8u + 3 * 16);
        const auto *b = reinterpret_cast<const uint8_t *>(l.bytes.data());
        EXPECT_EQ(rd32(b), 3u);
        EXPECT_EQ(rd32(b + 4), 16u);
        // The second record starts at 8 + 16 = 24 and opens with the number 1.
        EXPECT_EQ(rd32(b + 8 + 16), 1u);
        // After its own first word, the first record repeats the query's first 12 bytes: the begin
        // time and half of the end time.
        EXPECT_EQ(std::memcmp(b + 12, q.data(), 12), 0);

        const auto sent = dev.messages("log", 328);
        ASSERT_EQ(sent.size(), 1u);
        const auto body = hex_bytes(sent[0]["payload"].asString());
        // The login handle and a zero word come first, then the 24 query bytes unchanged from
        // offset 8.
        ASSERT_EQ(body.size(), 32u);
        EXPECT_EQ(rd32(body.data()), kLoginHandle);
        EXPECT_EQ(rd32(body.data() + 4), 0u);
        EXPECT_TRUE(std::equal(q.begin(), q.end(), body.begin() + 8));
        logout();
    }
}

TEST_F(TaskLogBackup, LogQueryFailuresReturnZeroWithoutACallback) {
    media_device dev(device_args({"--srp", "0", "--wire", "1"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    struct row {
        const char *what;
        int32_t main_type;
        bool callback;
        uint32_t error;
    };
    for (const row &r : {row{"refused with 50", 1050, true, ZVNetENoRight},
                         row{"refused with 51", 1051, true, ZVNetERequestRefused},
                         row{"another request's reply", 999, true, 0}, row{"no callback", 2, false, 0}}) {
        SCOPED_TRACE(r.what);
        const auto q = log_query(r.main_type);
        data_log l;
        ZVNetQueryLogParam p{q.data(), &l, r.callback ? &data_log::cb : nullptr};
        int result = -1;
        uint32_t error = 0;
        // The last error belongs to the calling thread. A new thread per row keeps the code of a
        // refusal from showing up in a later row that expects 0, and the join makes both results
        // readable here.
        std::thread([&] {
            result = ZVNetQueryLog(handle(), &p);
            error = zvnet::zvnet_last_error();
        }).join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(l.calls, 0);
        EXPECT_EQ(error, r.error);
    }
    // Four rows leave three messages. The count is also the baseline for the query after the
    // logout.
    const size_t links = dev.messages("log").size();
    EXPECT_EQ(links, 3u) << "a query without a callback asks nothing";
    logout();
    const auto q = log_query(2);
    data_log l;
    ZVNetQueryLogParam p{q.data(), &l, &data_log::cb};
    EXPECT_EQ(ZVNetQueryLog(handle(), &p), 0);
    EXPECT_EQ(dev.messages("log").size(), links) << "a logged-out connection opens no link";
}

TEST_F(TaskLogBackup, BackupExportLargeEmptyAndRefused) {
    struct row {
        const char *what;
        std::vector<std::string> args;
        int result;
        int calls;
        size_t size;
    };
    // The large case has to stay first, because the loop below leaves after one row in protect
    // mode 4.
    const std::vector<row> rows = {
        {"large", {"--backup-size", "150000"}, 1, 1, 150000},
        {"empty", {"--backup-size", "0"}, 1, 1, 0},
        {"refused with 50", {"--refuse", "415:50"}, 2, 0, 0},
        {"refused with 51", {"--refuse", "415:51"}, 0, 0, 0},
    };
    for (const wire_case &w : wire_cases()) {
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(w.name) + " " + r.what);
            auto args = w.args;
            args.insert(args.end(), r.args.begin(), r.args.end());
            // The backup size and the refusal are start arguments of the fake, so each row needs
            // its own device.
            media_device dev(device_args(args));
            ASSERT_NE(dev.port(), 0);
            login(media_desc(dev.port(), w.protect_mode));
            data_log l;
            ZVNetExportBackupParam p{&l, &data_log::cb};
            EXPECT_EQ(ZVNetExportBackupNew(handle(), &p), r.result);
            EXPECT_EQ(l.calls, r.calls);
            if (r.calls) {
                EXPECT_EQ(l.null_data, r.size == 0) << "an empty backup comes as a null pointer";
                EXPECT_EQ(l.bytes, expected_backup(r.size));
            }
            // Read before the second export below, whose own request would spoil the count of one.
            const auto sent = dev.messages("backup", 415);
            ASSERT_EQ(sent.size(), 1u);
            const auto body = hex_bytes(sent[0]["payload"].asString());
            ASSERT_EQ(body.size(), 8u);
            EXPECT_EQ(rd32(body.data()), kLoginHandle);
            // Without a callback the device's answer is not taken.
            ZVNetExportBackupParam none{nullptr, nullptr};
            // A refusal with 50 still gives 2 here, so the device is asked even without a
            // callback; the rows that gave 1 now give 0.
            EXPECT_EQ(ZVNetExportBackupNew(handle(), &none), r.result == 2 ? 2 : 0);
            logout();
            if (w.protect_mode == 4)
                break; // the sealed road needs only the large case
        }
    }
}

TEST_F(TaskLogBackup, ImportSendsTheAnnounceThenTheRecordWithItsLength) {
    // A 40-byte head and its 1000 data bytes lie in one buffer, because the import reads the data
    // right behind the head.
    std::vector<uint8_t> record(40 + 1000);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = uint8_t(i * 13 + 5);
    zvnet::wr32(record.data(), 0xFFFFFFFF); // overwritten with n + 40
    zvnet::wr32(record.data() + 4, 1000);
    const auto &imp = *reinterpret_cast<const ZVNetImportParam *>(record.data());
    for (const wire_case &w : wire_cases()) {
        SCOPED_TRACE(w.name);
        media_device dev(device_args(w.args));
        ASSERT_NE(dev.port(), 0);
        login(media_desc(dev.port(), w.protect_mode));
        EXPECT_EQ(ZVNetRemoteParamImportNew(handle(), &imp), 1);
        const auto announce = dev.messages("import", 414);
        // The data message can be listed under 414 as well, so only the first entry is taken as
        // the announce.
        ASSERT_GE(announce.size(), 1u);
        EXPECT_EQ(announce[0]["size"].asInt(), 8);
        EXPECT_EQ(rd32(hex_bytes(announce[0]["payload"].asString()).data()), kLoginHandle);
        const auto data = dev.with("import", "data");
        ASSERT_EQ(data.size(), 1u);
        EXPECT_EQ(data[0]["size"].asInt(), 1040);
        EXPECT_EQ(data[0]["total"].asUInt(), 1040u);
        EXPECT_EQ(data[0]["n"].asUInt(), 1000u);
        EXPECT_EQ(data[0]["seq"].asUInt(), announce[0]["seq"].asUInt()) << "the announce's sequence number";
        // The expected head differs from the caller's only in its first word, 40 + 1000 = 1040,
        // which shows that the 0xFFFFFFFF put there is not used.
        std::vector<uint8_t> head(record.begin(), record.begin() + 40);
        zvnet::wr32(head.data(), 1040);
        EXPECT_EQ(hex_bytes(data[0]["head"].asString()), head)
            << "the caller's 40 bytes with the length first";
        uint8_t digest[SHA_DIGEST_LENGTH];
        // The digest covers the data alone; the head was compared above.
        SHA1(record.data() + 40, 1000, digest);
        EXPECT_EQ(data[0]["sha1"].asString(),
                  http_test::to_hex(std::string(reinterpret_cast<char *>(digest), 20)));
        logout();
    }
}

TEST_F(TaskLogBackup, ImportRefusalsAndBoundedLengths) {
    std::vector<uint8_t> record(40 + 16, 0x5A);
    zvnet::wr32(record.data() + 4, 16);
    auto *imp = reinterpret_cast<ZVNetImportParam *>(record.data());
    struct row {
        const char *what;
        std::vector<std::string> args;
        int result;
    };
    // Only an announce refused with 50 gives 2. Another refusal code, a non-zero result for the
    // data and a wrong sequence number all give 0.
    for (const row &r : {row{"announce refused with 50", {"--refuse", "414:50"}, 2},
                         row{"announce refused with 51", {"--refuse", "414:51"}, 0},
                         row{"data refused", {"--import-result", "7"}, 0},
                         row{"reply of another request", {"--import-seq-off", "1"}, 0}}) {
        SCOPED_TRACE(r.what);
        auto args = r.args;
        args.insert(args.begin(), {"--srp", "0", "--wire", "1"});
        media_device dev(device_args(args));
        ASSERT_NE(dev.port(), 0);
        login(media_desc(dev.port(), 1));
        EXPECT_EQ(ZVNetRemoteParamImportNew(handle(), imp), r.result);
        logout();
    }
    media_device dev(device_args({"--srp", "0", "--wire", "1"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    // The record holds just 16 data bytes, so these lengths must be turned down before anything is
    // read. The first is negative as a signed number, the second plus 40 wraps to 39 in 32 bits,
    // and the third is one above 16 MiB.
    for (uint32_t n : {0x80000000u, 0xFFFFFFFFu, 0x1000001u}) {
        SCOPED_TRACE(n);
        imp->data_len = n;
        EXPECT_EQ(ZVNetRemoteParamImportNew(handle(), imp), 0);
    }
    EXPECT_TRUE(dev.messages("import").empty()) << "a refused length opens no link";
    // Zero is a valid length: the head goes out alone.
    imp->data_len = 0;
    EXPECT_EQ(ZVNetRemoteParamImportNew(handle(), imp), 1);
    logout();
    EXPECT_EQ(ZVNetRemoteParamImportNew(handle(), imp), 0);
    // Both entries come from the import of length 0.
    EXPECT_EQ(dev.messages("import", 414).size(), 2u)
        << "one announce and its data, nothing after the logout";
}

} // namespace
