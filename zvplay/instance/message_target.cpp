/*
 * Stores a window target and a callback target and delivers a code to one of them. Each setter
 * replaces its target as a whole; send copies both under the lock and delivers from the copy.
 */
#include "instance/message_target.h"

#include "platform/window_message.h"

#include <cstdint>

namespace zvplay {

void MessageTarget::setWindow(ZVPlayWindow window, int message, void *user) {
    std::lock_guard<std::mutex> lock(mutex_);
    window_ = window;
    message_ = message;
    windowUser_ = user;
}

void MessageTarget::setCallback(ZVPlayMessageCallback callback, void *user) {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = callback;
    callbackUser_ = user;
}

void MessageTarget::send(int code) {
    ZVPlayWindow window;
    int message;
    void *windowUser;
    ZVPlayMessageCallback callback;
    void *callbackUser;
    {
        // A setter that runs after this copy doesn't stop the message: the old callback can still
        // be called with its old user value.
        std::lock_guard<std::mutex> lock(mutex_);
        window = window_;
        message = message_;
        windowUser = windowUser_;
        callback = callback_;
        callbackUser = callbackUser_;
    }
    if (window)
        platform::PostMessageA(window, uint32_t(message), uintptr_t(code),
                               reinterpret_cast<intptr_t>(windowUser));
    else if (callback)
        callback(code, callbackUser);
}

} // namespace zvplay
