#pragma once
// Marks the calling thread as inside a client callback of one backend, for as long
// as the scope lives. The exports that would wait for that callback (or for a lock
// its delivery holds) ask first and refuse, instead of hanging the thread.
#include <cstdint>

class BaseSdkInterface;

namespace vsdk {

enum class CallbackKind {
    liveFrame,      // delivered under the backend's live-play lock, or on a runner it joins
    exportProgress, // delivered under the export lock, or on a thread its stop joins
    alarm,          // on a library thread that the session's logout joins
    disconnect,     // likewise
};

class CallbackScope {
public:
    CallbackScope(CallbackKind kind, const BaseSdkInterface *backend);
    // A session's event, known by its login id (0: no filed session).
    CallbackScope(CallbackKind kind, uint64_t loginId);
    ~CallbackScope();
    CallbackScope(const CallbackScope &) = delete;
    CallbackScope &operator=(const CallbackScope &) = delete;

    // Whether the calling thread is inside a callback of that kind; a null
    // backend matches every backend.
    static bool inside(CallbackKind kind, const BaseSdkInterface *backend = nullptr);
    // Whether it is inside any callback of the backend (null: of any backend).
    static bool insideAny(const BaseSdkInterface *backend = nullptr);
    // Whether it is inside a callback of the session, by its backend or its login id.
    static bool insideSession(const BaseSdkInterface *backend, uint64_t loginId);
    // The backend of the innermost callback of that kind on this thread, or null.
    static const BaseSdkInterface *backendOf(CallbackKind kind);

private:
    const CallbackKind kind_;
    const BaseSdkInterface *const backend_;
    const uint64_t loginId_;
    const CallbackScope *const outer_;
};

} // namespace vsdk
