/*
 * Both classes here are mutex-guarded handovers between the callers that want pictures and the
 * step that supplies them. A request added once leaves either through withdraw or through takeAll,
 * whichever locks first.
 */
#include "capture/capture_requests.h"

#include <algorithm>

namespace zvplay {

void CaptureRequests::add(std::shared_ptr<CaptureRequest> request) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(std::move(request));
}

bool CaptureRequests::withdraw(const std::shared_ptr<CaptureRequest> &request) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find(requests_.begin(), requests_.end(), request);
    if (it == requests_.end())
        return false;
    requests_.erase(it);
    return true;
}

CaptureList CaptureRequests::takeAll() {
    CaptureList taken;
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping empties the waiting list under the lock, so later requests wait for the next call.
    taken.swap(requests_);
    return taken;
}

void CapturePictureCallback::set(const Target &target) {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = target;
}

CapturePictureCallback::Target CapturePictureCallback::get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return target_;
}

} // namespace zvplay
