#pragma once
// The process-wide map from message id to parameter page, built on the first parameter
// request after each initialisation.
#include "params/param_base.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace zvwrapper {

class param_registry {
public:
    static param_registry &instance();

    // Builds the pages once; a second call, or one racing the first, builds nothing.
    void build();
    // The page of a message id, or null.
    CParamBase *find(int message_id) const;
    // zv_sdk_wrapper_uninit: every page goes; ids answer -11 until the next initialisation.
    void clear();
    // zv_sdk_wrapper_init: the next request builds the pages again.
    void reset();

    size_t size() const { return pages_.size(); }
    // How many times the pages were made (for the tests).
    int builds() const { return builds_.load(); }

private:
    std::atomic<bool> built_{false};
    std::atomic<int> builds_{0};
    std::mutex lock_; // the building, clearing and resetting
    std::map<int32_t, std::unique_ptr<CParamBase>> pages_;
};

} // namespace zvwrapper
