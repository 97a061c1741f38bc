// The configuration's writer thread: a save returns at once however slow the disk, only
// the newest of the contents still waiting is written, and nothing asked for is lost at
// a flush or at the end.
#include "Config/ConfigWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// A disk whose writes wait until the test lets them through.
struct HeldDisk {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;
    std::vector<std::pair<QString, QByteArray>> written;

    ConfigWriter::WriteFile writer() {
        return [this](const QString &path, const QByteArray &bytes, QString *) {
            std::unique_lock<std::mutex> hold(lock);
            ++entered;
            changed.notify_all();
            changed.wait(hold, [this] { return open; });
            written.emplace_back(path, bytes);
            return true;
        };
    }
    void waitEntered(int count) {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(10), [&] { return entered >= count; }));
    }
    void release() {
        std::lock_guard<std::mutex> hold(lock);
        open = true;
        changed.notify_all();
    }
};

TEST(ConfigWriter, ASaveReturnsWhileTheDiskHoldsTheLastOne) {
    HeldDisk disk;
    ConfigWriter writer(disk.writer());
    writer.write("a", "1");
    disk.waitEntered(1);
    // The disk holds the first write: the next ones are queued, not waited for.
    const auto began = std::chrono::steady_clock::now();
    writer.write("a", "2");
    writer.write("a", "3");
    writer.write("b", "x");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(500));
    disk.release();
    writer.flush();
    // "2" was replaced by "3" before its turn; each file ends with its newest content.
    const std::vector<std::pair<QString, QByteArray>> expected{{"a", "1"}, {"a", "3"}, {"b", "x"}};
    EXPECT_EQ(disk.written, expected);
}

TEST(ConfigWriter, TheEndWritesWhatIsStillQueued) {
    HeldDisk disk;
    {
        ConfigWriter writer(disk.writer());
        writer.write("a", "1");
        disk.waitEntered(1);
        writer.write("a", "2");
        disk.release();
    }
    const std::vector<std::pair<QString, QByteArray>> expected{{"a", "1"}, {"a", "2"}};
    EXPECT_EQ(disk.written, expected);
}

TEST(ConfigWriter, AFailedWriteDoesNotStopTheNextOne) {
    std::atomic<int> calls{0};
    ConfigWriter writer([&](const QString &, const QByteArray &bytes, QString *error) {
        ++calls;
        *error = QStringLiteral("no space left");
        return bytes != "fails";
    });
    writer.write("a", "fails");
    writer.flush();
    writer.write("a", "works");
    writer.flush();
    EXPECT_EQ(calls.load(), 2);
}

} // namespace
