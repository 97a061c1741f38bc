#pragma once
// The cloud accounts manager asks the cloud on the thread pool: its methods start a
// request and report what it came to by requestDone. Tests wait for that answer.
#include "Cloud/CloudAccountsManager.h"
#include "test_app.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

// Runs call (a call of the manager) and, when it started a request, waits for its
// answer: what the request came to, or the call's own false when it started none.
template <class Call> bool answered(CloudAccountsManager &manager, Call call) {
    QSignalSpy done(&manager, &CloudAccountsManager::requestDone);
    if (!call())
        return false;
    if (done.isEmpty() && !done.wait(int(scaledMs(20000)))) {
        ADD_FAILURE() << "the cloud accounts manager gave no answer";
        return false;
    }
    return done.last().at(1).toBool();
}

// The same for a method of the manager and its arguments.
template <class... P, class... A>
bool answered(CloudAccountsManager &manager, bool (CloudAccountsManager::*method)(P...), A &&...args) {
    return answered(manager, [&] { return (manager.*method)(std::forward<A>(args)...); });
}
