#pragma once
// Stand-in for window messages: the "window" a caller hands to a library is a
// receiver it registered here. Posting never blocks; each receiver gets its
// messages one at a time, in posting order, with the values posted, on a delivery
// thread that the receiver owns.
#include <cstdint>
#include <functional>

namespace platform {

using HWND = void *;
using MessageHandler = std::function<void(uint32_t message, uintptr_t wparam, intptr_t lparam)>;

// A new receiver; never returns a handle that was used before.
HWND registerMessageReceiver(MessageHandler handler);

// Stops delivery (messages not yet delivered are dropped) and joins the delivery
// thread. False for an unknown handle, or when called from the receiver's own
// handler (which cannot wait for itself): then nothing changes.
bool unregisterMessageReceiver(HWND window);

// Queues one message; false when the window is not a registered receiver.
bool PostMessageA(HWND window, uint32_t message, uintptr_t wparam, intptr_t lparam);

} // namespace platform
