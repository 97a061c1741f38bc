#pragma once
// A firmware upgrade of a logged-in device, or of cameras behind a recorder, by ZVNet's
// upgrade task; its progress reports reach the caller as {"status", "percent", "channel"}.
#include "ZVNet.h"
#include "ZVSDKWrapper.h"
#include "sessions/base_instance.h"

#include <json/json.h>

#include <string>

namespace zvwrapper {

class device_connection;

// The file type code of a "file type" text; 0 when the text names none.
int upgrade_file_type(const std::string &text);
// Sets each camera's bit: channels 0-31 in first, channel n from 32 in bit n%32 of words[n/32]
// (word 0 names no channel); false for an empty list, "all", or a number outside 0-255.
bool upgrade_camera_mask(const std::string &text, uint32_t &first, uint32_t words[8]);
// The status JSON of one progress report.
Json::Value upgrade_status(unsigned short code, uintptr_t param);

class upgrade : public base_instance {
public:
    upgrade(wrapper_device *device, device_connection &connection);
    ~upgrade() override;

    // 0, -1, -3 or -14.
    int start(const char *json, zv_upgrade_callback callback, void *user);
    int stop() override;

    static void on_progress(unsigned short code, uintptr_t param, void *session);

private:
    ZVNetConnection *net_;
    ZVNetUpgradeTask *task_ = nullptr;
    zv_upgrade_callback callback_ = nullptr;
    void *user_ = nullptr;
};

} // namespace zvwrapper
