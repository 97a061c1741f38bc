/*
 * Runs one firmware upgrade through a ZVNet upgrade task and turns its progress codes into JSON
 * for the caller. start parses the request, maps the file type, builds a camera mask for types 4
 * and 5 and starts the task; on_progress then reports until stop ends the task and drops the
 * callback. Reports are ignored unless running_ is set, so start sets it before the task exists
 * and corrects it from the task afterwards.
 */
#include "sessions/upgrade.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "device/device_connection.h"
#include "device/record_bytes.h"
#include "sessions/search_record.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zvwrapper {

namespace {

// With this code the report's param is an address, not a number.
constexpr unsigned short kCameraReport = 402;
constexpr long kCameraChannels = 256; // what ZVNet's camera masks hold

const char *fixed_status(unsigned short code) {
    switch (code) {
    case 390:
        return "upgrade close";
    case 391:
        return "upgrade ok";
    case 392:
        return "read file error";
    case 393:
        return "invalid file";
    case 394:
        return "percent";
    case 395:
        return "version error";
    case 396:
        return "upgrading";
    case 397:
        return "version same";
    case 398:
        return "language error";
    case 399:
        return "user interface";
    case 764:
        return "write flash progress";
    default:
        return "unknown error";
    }
}

const char *camera_status(int8_t state) {
    switch (state) {
    case -2:
        return "ipc upgrade error";
    case -1:
        return "ipc upgrade fail";
    case 0:
        return "ipc upgrade percent";
    case 1:
        return "ipc upgrade success";
    default:
        return "ipc upgrade unknown error";
    }
}

} // namespace

// start treats 0 as a failure, so a missing or misspelt type does not reach ZVNet.
int upgrade_file_type(const std::string &text) {
    if (text == "normal")
        return 3;
    if (text == "oem ipc")
        return 4;
    if (text == "zv ipc" || text == "zavrilen ipc")
        return 5;
    if (text == "98c")
        return 6;
    if (text == "srp6")
        return 7;
    return 0;
}

// Both outputs are zeroed even when the answer is false. The text "1 33" sets first to 2 and
// words[1] to 2.
bool upgrade_camera_mask(const std::string &text, uint32_t &first, uint32_t words[8]) {
    first = 0;
    std::memset(words, 0, 8 * sizeof(uint32_t));
    if (text.empty() || text == "all")
        return false;
    std::vector<int> channels;
    if (!channel_numbers(text, kCameraChannels, channels))
        return false;
    for (int n : channels) {
        if (n < 32)
            first |= 1u << n;
        else
            words[n / 32] |= 1u << (n % 32);
    }
    return true;
}

Json::Value upgrade_status(unsigned short code, uintptr_t param) {
    Json::Value v;
    // -1 stands for no percent, so a reported value of -1 is left out of the JSON as well.
    int percent = -1;
    if (code == kCameraReport) {
        const uint8_t *report = reinterpret_cast<const uint8_t *>(param);
        // A null report gives state -3, which camera_status maps to its unknown error text, and no
        // channel.
        const int8_t state = report ? int8_t(report[8]) : int8_t(-3);
        v["status"] = camera_status(state);
        if (report) {
            v["channel"] = rd<int32_t>(report, 4);
            if (state == 0)
                percent = int8_t(report[9]);
        }
    } else {
        v["status"] = fixed_status(code);
        // Code 394 carries the number in param itself: 50 gives a "percent" of 50.
        if (code == 394)
            percent = int(intptr_t(param));
    }
    if (percent != -1)
        v["percent"] = percent;
    return v;
}

upgrade::upgrade(wrapper_device *device, device_connection &connection)
    : base_instance(device, kind_upgrade, "upgrade", connection.name().c_str()),
      net_(connection.net_handle()) {}

upgrade::~upgrade() {
    stop();
}

int upgrade::start(const char *json, zv_upgrade_callback callback, void *user) {
    stop();
    Json::Value root;
    if (!parse_json_text(json, root)) {
        wrapper_log("[%s] call <upgrade start> error:zv_parse_json_error\n", device_name().c_str());
        return ZV_PARSE_JSON_ERROR;
    }
    callback_ = callback;
    user_ = user;
    const std::string file = root["file name"].asString();
    const int type = upgrade_file_type(root["file type"].asString());
    const int32_t sleep = root["sleep time"].asInt();
    if (!type)
        return ZV_FAIL;
    ZVNetRemoteUpgradeParamEx p;
    std::memset(&p, 0, sizeof p);
    // The list is mandatory for these two types: an empty one or "all" makes upgrade_camera_mask
    // answer false.
    if ((type == 4 || type == 5) &&
        !upgrade_camera_mask(root["channel"].asString(), p.base.option2, p.camera_mask))
        return ZV_BAD_ARGUMENT;
    p.base.path = file.c_str(); // ZVNet copies it
    p.base.progress_cb = &upgrade::on_progress;
    p.base.user_data = this;
    p.base.option1 = uint32_t(type);
    p.option3 = uint32_t(sleep);
    running_ = true; // before ZVNet: its first report may come at once
    // An empty file name skips ZVNet; task_ is then still null from stop, so the start fails
    // below.
    if (!file.empty())
        task_ = calls().ZVNetStartRemoteUpgradeEx(net_, &p);
    running_ = task_ != nullptr;
    wrapper_log("[%s] call <upgrade start> result:%s\n", device_name().c_str(),
                running() ? "success" : "fail");
    return running() ? ZV_OK : ZV_FAIL;
}

int upgrade::stop() {
    if (!running() && !task_)
        return ZV_OK;
    // Cleared before the task is stopped, so that a report arriving meanwhile is dropped.
    running_ = false;
    if (task_)
        calls().ZVNetStopRemoteUpgrade(&task_);
    task_ = nullptr;
    callback_ = nullptr;
    user_ = nullptr;
    wrapper_log("[%s] call <upgrade stop> result:success\n", device_name().c_str());
    return ZV_OK;
}

void upgrade::on_progress(unsigned short code, uintptr_t param, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<upgrade>();
    if (!s || !s->running() || !s->callback_)
        return;
    // The text lives only until the callback returns; a caller that needs it later must copy it.
    const std::string text = write_json(upgrade_status(code, param));
    s->callback_(text.c_str(), 0, s->user_);
}

} // namespace zvwrapper
