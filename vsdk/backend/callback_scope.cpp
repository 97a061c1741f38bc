/*
 * Keeps for each thread a stack of the client callbacks it is running, linked through the scope
 * objects themselves. The constructors push onto the thread's innermost pointer and the destructor
 * restores the outer scope, so scopes must end in reverse order on the thread that made them. The
 * queries walk from the innermost scope outwards, so a callback nested in another is still seen as
 * inside both.
 */
#include "vsdk/backend/callback_scope.h"

namespace vsdk {

namespace {
thread_local const CallbackScope *innermost = nullptr;
} // namespace

CallbackScope::CallbackScope(CallbackKind kind, const BaseSdkInterface *backend)
    : kind_(kind), backend_(backend), loginId_(0), outer_(innermost) {
    innermost = this;
}

CallbackScope::CallbackScope(CallbackKind kind, uint64_t loginId)
    : kind_(kind), backend_(nullptr), loginId_(loginId), outer_(innermost) {
    innermost = this;
}

CallbackScope::~CallbackScope() {
    innermost = outer_;
}

bool CallbackScope::inside(CallbackKind kind, const BaseSdkInterface *backend) {
    for (const CallbackScope *s = innermost; s; s = s->outer_)
        if (s->kind_ == kind && (!backend || s->backend_ == backend))
            return true;
    return false;
}

bool CallbackScope::insideAny(const BaseSdkInterface *backend) {
    for (const CallbackScope *s = innermost; s; s = s->outer_)
        if (!backend || s->backend_ == backend)
            return true;
    return false;
}

bool CallbackScope::insideSession(const BaseSdkInterface *backend, uint64_t loginId) {
    // A null backend or a zero login id matches nothing here, unlike the null of inside() and
    // insideAny().
    for (const CallbackScope *s = innermost; s; s = s->outer_)
        if ((backend && s->backend_ == backend) || (loginId != 0 && s->loginId_ == loginId))
            return true;
    return false;
}

const BaseSdkInterface *CallbackScope::backendOf(CallbackKind kind) {
    for (const CallbackScope *s = innermost; s; s = s->outer_)
        if (s->kind_ == kind && s->backend_)
            return s->backend_;
    return nullptr;
}

} // namespace vsdk
