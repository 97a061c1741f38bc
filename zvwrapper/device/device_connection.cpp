#include "device/device_connection.h"

#include "api/library_calls.h"
#include "api/wrapper_log.h"

namespace zvwrapper {

device_connection::~device_connection() {
    if (net_)
        calls().ZVNetConnectionStop(&net_);
}

void device_connection::attach(ZVNetConnection *net, const std::string &address, int port) {
    logout();
    net_ = net;
    name_ = address;
    port_ = port;
}

int device_connection::logout() {
    if (net_)
        calls().ZVNetConnectionStop(&net_);
    net_ = nullptr;
    wrapper_log("[%s] call <connection logout> result:success\n", name_.c_str());
    return 0;
}

} // namespace zvwrapper
