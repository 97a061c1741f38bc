#pragma once
// The device's ZVNet connection as far as the device object needs it: the handle, the
// name text of the login and the logout. The login itself fills it later.
#include "ZVNet.h"

#include <string>

namespace zvwrapper {

class device_connection {
public:
    device_connection() = default;
    ~device_connection();
    device_connection(const device_connection &) = delete;
    device_connection &operator=(const device_connection &) = delete;

    ZVNetConnection *net_handle() const { return net_; }
    // The address text of the login: the [%s] of the device's log lines.
    const std::string &name() const { return name_; }
    const std::string &login_address() const { return name_; }
    int login_port() const { return port_; }

    // Takes over a running ZVNet connection (the login's work).
    void attach(ZVNetConnection *net, const std::string &address, int port);
    // Stops the connection when there is one; answers 0.
    int logout();

private:
    ZVNetConnection *net_ = nullptr;
    std::string name_;
    int port_ = 0;
};

} // namespace zvwrapper
