#pragma once
// Writes whole configuration files on a thread of its own. Each save is flushed to the
// disk (the file, then its folder), and on a busy disk that took half a second: on the
// GUI thread, where the tree, the settings and the windows save, the window froze.
#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class ConfigWriter {
public:
    // Writes bytes as the whole file at path; false with a reason when it could not.
    using WriteFile = std::function<bool(const QString &path, const QByteArray &bytes, QString *error)>;

    // write: the file's writer; none, the platform's private atomic write. It runs on the
    // writer's thread, also at the end of the program: nothing that needs a library's
    // state past its own end (sealing is done before a content is queued).
    explicit ConfigWriter(WriteFile write = {});
    // Writes what is still queued, then ends the thread.
    ~ConfigWriter();
    ConfigWriter(const ConfigWriter &) = delete;
    ConfigWriter &operator=(const ConfigWriter &) = delete;

    // Queues the whole content of path and returns at once. A content of the same path
    // still waiting is replaced: each is complete, so only the newest need reach the disk.
    void write(const QString &path, QByteArray bytes);
    // Returns once everything queued before the call has been written (or has failed).
    void flush();

private:
    void run();

    const WriteFile m_write;
    std::mutex m_lock;
    // Guarded by m_lock.
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<std::pair<QString, QByteArray>> m_queue;
    bool m_writing = false;
    bool m_stop = false;
    // Last: started once the fields it reads are made.
    std::thread m_thread;
};
