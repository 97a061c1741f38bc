#include "Utils/FencedThread.h"

FencedThread::~FencedThread() {
    // Deleted after it ran (deleteLater on finished): its end comes before ours.
    if (isFinished())
        std::lock_guard<std::mutex> ended(endMutex);
}

bool FencedThread::joined(unsigned long ms) {
    if (!wait(ms))
        return false;
    std::lock_guard<std::mutex> ended(endMutex);
    return true;
}

void FencedThread::run() {
    std::lock_guard<std::mutex> running(endMutex);
    work();
}

void FencedThread::work() {
    QThread::run();
}
