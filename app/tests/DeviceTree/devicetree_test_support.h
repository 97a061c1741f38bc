#pragma once

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

// Script engines need an application object; the test program may not have one yet.
inline void ensureCoreApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "app_tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// A first base class for fixtures whose members need the application object.
struct WithCoreApplication {
    WithCoreApplication() { ensureCoreApplication(); }
};

// Readable texts in test failures.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

// A device that takes its time to answer: while the gate is closed, a call that passes
// it waits (bounded) until it opens. It also tells which thread passed last, and lets the
// test wait until a call has come to it.
class DeviceGate {
public:
    void close() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed = true;
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_closed = false;
        }
        m_changed.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_thread = std::this_thread::get_id();
        m_changed.notify_all(); // a call has come
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return !m_closed; });
    }
    // Waits (bounded) until some call has come to the gate, wherever it runs.
    bool reached() {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(3),
                                  [this] { return m_thread != std::thread::id(); });
    }
    std::thread::id lastThread() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_thread;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_closed = false;
    std::thread::id m_thread;
};
