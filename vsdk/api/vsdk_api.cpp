// Layer life cycle and settings exports.
#include "vsdk/api/VSDK.h"

#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/result_guard.h"

using vsdk::exportCall;

// The integrator fills result on the normal path; exportCall writes to it only when an exception
// escapes, and then returns false.
VSDK_API bool VSDK_init(VSDK_Result *result) {
    return exportCall(result, false, [&] { return SdkIntegrator::instance().init(result); });
}

VSDK_API bool VSDK_cleanup(VSDK_Result *result) {
    return exportCall(result, false, [&] { return SdkIntegrator::instance().cleanup(result); });
}

// There is no result record here, so a failure to build the string shows only as an empty version.
VSDK_API std::string VSDK_getVersion() {
    return exportCall<std::string>(nullptr, std::string(), [] { return std::string("VSDK 0.0.1"); });
}

VSDK_API bool VSDK_setTimeout(int index, int milliseconds, VSDK_Result *result) {
    return exportCall(result, false, [&] { return SdkIntegrator::instance().setTimeout(index, milliseconds, result); });
}

VSDK_API bool VSDK_getTimeout(int index, int *milliseconds, VSDK_Result *result) {
    return exportCall(result, false, [&] { return SdkIntegrator::instance().getTimeout(index, milliseconds, result); });
}

// Without a result record, false is all the caller learns, whether initCloud refused or threw.
VSDK_API bool VSDK_InitCloud(const char *accessCode) {
    return exportCall(nullptr, false, [&] { return SdkIntegrator::instance().initCloud(accessCode); });
}
