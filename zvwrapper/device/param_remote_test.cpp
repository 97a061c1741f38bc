/*
 * Answers 0 for each kind, which remote_test turns into -1.
 */
#include "device/param_remote_test.h"

namespace zvwrapper {

int CParamRemoteTest::run(int, const Json::Value &) {
    (void)device_;
    return 0;
}

} // namespace zvwrapper
