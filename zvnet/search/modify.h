#pragma once
// The modify command: new network settings for a found device, by broadcast or to
// its address, confirmed by the device. User name and password travel in the
// clear as the devices require; they are never logged.
#include "ZVNet.h"

namespace zvnet::search {

// 1 when any request was confirmed, else 0.
int set_new_dev_info_ex(const ZVNetNewDevInfoEx &info);
int set_new_dev_info(const ZVNetNewDevInfo &info);

} // namespace zvnet::search
