#pragma once
// The processor's vendor text ("GenuineIntel", ...) and brand text, as the CPU reports
// them; empty where the processor has no such query.
#include <string>

namespace platform {

std::string cpuVendor();
std::string cpuBrand();

} // namespace platform
