#pragma once
// The device's record store: the identity of the last login, and the per-channel
// record lists that the record searches fill.
#include <string>

namespace zvwrapper {

class record_info_table {
public:
    void set_identity(const std::string &address, int port) {
        address_ = address;
        port_ = port;
    }
    // Forgets every channel's records and the identity.
    void clear() {
        address_.clear();
        port_ = 0;
    }
    const std::string &address() const { return address_; }
    int port() const { return port_; }

private:
    std::string address_;
    int port_ = 0;
};

} // namespace zvwrapper
