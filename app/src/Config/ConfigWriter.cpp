/*
 * Callers queue whole file contents under m_lock, and one thread takes them from the front and
 * writes them one at a time. A failed write is logged and dropped, not retried. Destruction drains
 * the queue before joining.
 */
#include "Config/ConfigWriter.h"

#include "platform/private_file.h"

#include <QDebug>

namespace {

bool writePrivate(const QString &path, const QByteArray &bytes, QString *error) {
    std::string reason;
    if (platform::writePrivateFile(path.toStdString(), bytes.toStdString(), &reason))
        return true;
    *error = QString::fromStdString(reason);
    return false;
}

} // namespace

ConfigWriter::ConfigWriter(WriteFile write)
    : m_write(write ? std::move(write) : WriteFile(writePrivate)), m_thread([this] { run(); }) {}

ConfigWriter::~ConfigWriter() {
    {
        // Set under the lock, so the thread cannot miss the wake between testing its condition and
        // sleeping.
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ConfigWriter::write(const QString &path, QByteArray bytes) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        bool replaced = false;
        for (auto &queued : m_queue)
            if (queued.first == path) {
                // Keeps the path's place in line: A1, B1, then A2 leaves A2, B1.
                queued.second = std::move(bytes);
                replaced = true;
            }
        if (!replaced)
            m_queue.emplace_back(path, std::move(bytes));
    }
    m_wake.notify_one();
}

void ConfigWriter::flush() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_idle.wait(hold, [this] { return m_queue.empty() && !m_writing; });
}

void ConfigWriter::run() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        // A stop still writes what was queued before it: nothing asked for is lost.
        m_wake.wait(hold, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        auto next = std::move(m_queue.front());
        m_queue.erase(m_queue.begin());
        // Set before unlocking: the queue may now be empty, and flush() must still wait for this
        // write.
        m_writing = true;
        // Unlocked so write() never waits for the disk; the same path queued meanwhile becomes a
        // new entry, written afterwards.
        hold.unlock();
        QString error;
        if (!m_write(next.first, next.second, &error))
            qWarning().noquote() << "Save file error." << next.first << "-" << error;
        hold.lock();
        m_writing = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}
