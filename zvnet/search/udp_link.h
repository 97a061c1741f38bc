#pragma once
// A blocking UDP socket for the older search and the modify command: one per
// asked address, closed when it goes out of scope. Failures are logged under
// gEnableNetErr with the "[boardcast]" tag.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zvnet::search {

class udp_link {
public:
    explicit udp_link(const char *name) : name_(name) {}
    ~udp_link();
    udp_link(const udp_link &) = delete;
    udp_link &operator=(const udp_link &) = delete;

    // Opens, binds to (local address, a free port) and sets the options.
    bool open(const std::string &local_address, bool broadcast, uint32_t send_timeout_ms,
              uint32_t receive_timeout_ms, int receive_buffer_bytes);
    bool send_to(const std::string &address, uint16_t port, const uint8_t *data, size_t size);
    // Bytes of one datagram, or -1 on time-out or error.
    long receive(uint8_t *buf, size_t size);

private:
    void fail(const char *step);
    const char *name_;
    int fd_ = -1;
};

} // namespace zvnet::search
