#pragma once
// A thread whose end the owner can see under ThreadSanitizer. Qt's end-of-thread
// handshake (wait, finished, deleteLater) runs on Qt's own locks, which the sanitizer
// does not see: run() holds a mutex of ours for its whole length, and joined() and the
// destructor take it once the thread is over, so the thread's last calls (its UI
// channel's, its signals) are ordered before whatever the owner does next.
#include <QThread>

#include <mutex>

class FencedThread : public QThread {
public:
    using QThread::QThread;
    ~FencedThread() override;

    // Waits up to ms for the thread; true once it has ended.
    bool joined(unsigned long ms);

protected:
    void run() final;
    // The thread's body; by default an event loop, as QThread's.
    virtual void work();

private:
    std::mutex endMutex;
};
