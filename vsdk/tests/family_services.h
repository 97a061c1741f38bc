#pragma once
// The services the integrator installs each device family with, for tests that install
// a family again or make its backend themselves.
#include "vsdk/api/SdkIntegrator.h"

namespace vsdk_test {

inline vsdk::BackendServices &familyServices(vsdk::SdkFamily family) {
    return SdkIntegrator::instance().backendServices(family);
}

} // namespace vsdk_test
