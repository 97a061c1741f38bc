#pragma once
// Library start and stop and the start-up settings exports, behind the C API.
#include "ZVNet.h"

#include <string>

namespace zvnet {

// Reads the INI file at ini_path, opens the log, starts the I/O threads; 1, or 0
// when networking is unavailable. A second start without a release starts nothing.
int frame_init(const std::string &ini_path);

// Closes the log, joins the I/O threads; 0, or -1 in a caller-error state
// (before init, twice, on an I/O thread), which does nothing.
int frame_release();

void frame_init_log(const ZVNetLogConfig *config);
int frame_init_p2p(int p2p_type);
void frame_init_p2p_server_info(const ZVNetP2PServerInfo *info);
int frame_enable_tutk_many_connection(int enable);
int frame_check_p2p_online(const ZVNetP2POnlineQuery *query, ZVNetP2POnlineResult *result);

} // namespace zvnet
