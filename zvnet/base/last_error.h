#pragma once
// ZVNet's own error codes travel in the calling thread's last-error value.
#include "ZVNet.h" // the codes ZVNetEDualtalkBusy, ZVNetERequestRefused, ZVNetENoRight

#include <cstdint>

namespace zvnet {

constexpr uint32_t error_bits = ZVNET_ERROR_BITS;

// Sets the calling thread's value (the library never clears it).
void set_last_error(uint32_t code);

// The calling thread's value when it carries ZVNet's bits, else 0.
uint32_t zvnet_last_error();

} // namespace zvnet
