/*
 * Joins a login's fields into one line of labelled values; whatever is added here ends up in the
 * logs.
 */
#include "vsdk/backend/vsdk_internal_types.h"

namespace vsdk {

std::string loginInfoText(const VSDK_LoginInfo &info) {
    return "loginId " + std::to_string(info.loginId) + " sdkType " + std::to_string(info.sdkType) + " connectStr " +
           info.connectStr + " userName " + info.userName + " extraConnection " +
           std::to_string(unsigned(info.extraConnection));
}

} // namespace vsdk
