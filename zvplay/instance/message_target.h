#pragma once
// MessageTarget: where an instance's messages go: posted to the caller's window (the
// code as wParam, the user value as lParam) when one is set, else to its message callback.
#include "ZVPlay.h"

#include <mutex>

namespace zvplay {

class MessageTarget {
public:
    void setWindow(ZVPlayWindow window, int message, void *user);
    void setCallback(ZVPlayMessageCallback callback, void *user);
    // Posts or calls with no lock held: the callback may call any export.
    void send(int code);

private:
    std::mutex mutex_;              // the message lock: taken alone; nothing is taken under it
    ZVPlayWindow window_ = nullptr; // guarded by mutex_, as is everything below
    int message_ = 0;
    void *windowUser_ = nullptr;
    ZVPlayMessageCallback callback_ = nullptr;
    void *callbackUser_ = nullptr;
};

} // namespace zvplay
