/*
 * Creates the parameter pages, one object per message id, and looks them up for requests. find
 * gives null until build has run, and again after clear. build fills the map first and raises an
 * atomic flag last, so later calls return without taking the mutex. clear leaves the flag raised,
 * which stops build from making pages again until reset lowers it.
 */
#include "params/param_registry.h"

#include "params/alarm_io_pages.h"
#include "params/device_pages.h"
#include "params/encode_pages.h"
#include "params/motion_pages.h"
#include "params/osd_page.h"
#include "params/other_pages.h"

namespace zvwrapper {

param_registry &param_registry::instance() {
    static param_registry registry;
    return registry;
}

namespace {

template <class... Page> void add_pages(std::map<int32_t, std::unique_ptr<CParamBase>> &pages) {
    (
        [&] {
            auto page = std::make_unique<Page>();
            // The id is read before the page is moved away. If two page types share an id, emplace
            // keeps the earlier one in the list.
            const int id = page->message_id();
            pages.emplace(id, std::move(page));
        }(),
        ...);
}

} // namespace

void param_registry::build() {
    if (built_.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(lock_);
    // Checked again under the lock, since another thread may have finished building while this one
    // waited.
    if (built_.load(std::memory_order_relaxed))
        return;
    add_pages<JsonPage, CSysInfBase, SysInfHdd, SysParamUSer, NetBase, NetEmail, AlarmMotion, AlarmIO,
              RecConfig, RecPlan, Defaultparam, SysParamDst, IPCSet, MainEncode, SubEncode, MobileEncode,
              ChLive, KeyIDBoardID, ZVPush, RecInfo, LiveParam, BootWizard, AlarmPIR, ZVPushSubscription,
              VessaCloSto, AlarmNewIO, NewNetEmail, AlarmEncode, LiveChannelSet, DropBoxParam, FloodLight,
              Devlog, RecPlanIPC>(pages_);
    builds_.fetch_add(1);
    built_.store(true, std::memory_order_release);
}

CParamBase *param_registry::find(int message_id) const {
    auto it = pages_.find(message_id);
    return it == pages_.end() ? nullptr : it->second.get();
}

void param_registry::clear() {
    std::lock_guard<std::mutex> lock(lock_);
    pages_.clear();
}

void param_registry::reset() {
    std::lock_guard<std::mutex> lock(lock_);
    pages_.clear();
    built_.store(false, std::memory_order_release);
}

} // namespace zvwrapper
