#pragma once
// The feature managers behind the command, media and subscription exports (the
// configuration manager is commands/device_config.h). Each is made and deleted by the SDK object.
// Operations that take a device have a session reference held by the caller.
// Live view and PTZ are streams/real_play.h, playback streams/playback.h, two-way
// talk streams/talk_manager.h, the alarm channel and the event subscriptions
// streams/subscriptions.h and streams/wb_list.h.
#include <cstdint>

#include "commands/dev_control.h"
#include "commands/device_config.h"
#include "streams/playback.h"
#include "streams/real_play.h"
#include "streams/subscriptions.h"
#include "streams/talk_manager.h"
#include "streams/wb_list.h"

class CDvrDevice;
struct SDK_SYSTEM_TIME;

// A device operation that has no channel to run on yet.
constexpr int32_t kOptrinetNoChannel = -11200;
// A handle no manager issued.
constexpr int32_t kOptrinetNoHandle = -10003;

int32_t RecordNotBuilt(int32_t code);
