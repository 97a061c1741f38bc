/*
 * Hands out integer ids for objects and live contexts and resolves them again under one lock. Both
 * maps draw on the same counter, so an id sits in at most one of them and removal can simply erase
 * from both.
 */
#include "vsdk/backend/CallbackContextRegistry.h"

CallbackContextRegistry &CallbackContextRegistry::instance() {
    static CallbackContextRegistry *registry =
        new CallbackContextRegistry; // library threads may outlive exit
    return *registry;
}

int32_t CallbackContextRegistry::add(void *object) {
    std::lock_guard<std::mutex> guard(lock);
    const int32_t id = counter++;
    objects[id] = object;
    return id;
}

int32_t CallbackContextRegistry::addLive(std::shared_ptr<LiveCallbackContext> context) {
    std::lock_guard<std::mutex> guard(lock);
    const int32_t id = counter++;
    live[id] = std::move(context);
    return id;
}

// The lock is released on return and the table does not own the object, so the caller must keep it
// from being freed while in use.
void *CallbackContextRegistry::find(int32_t id) {
    std::lock_guard<std::mutex> guard(lock);
    const auto it = objects.find(id);
    return it == objects.end() ? nullptr : it->second;
}

// The shared pointer is copied under the lock, so a context found here outlives a concurrent
// remove.
std::shared_ptr<LiveCallbackContext> CallbackContextRegistry::findLive(int32_t id) {
    std::lock_guard<std::mutex> guard(lock);
    const auto it = live.find(id);
    return it == live.end() ? nullptr : it->second;
}

void CallbackContextRegistry::remove(int32_t id) {
    std::lock_guard<std::mutex> guard(lock);
    objects.erase(id);
    live.erase(id);
}

size_t CallbackContextRegistry::size() {
    std::lock_guard<std::mutex> guard(lock);
    return objects.size() + live.size();
}
