#pragma once
// The device's remote tests. No test kind is defined yet: a run starts nothing.
#include <json/json.h>

namespace zvwrapper {

class wrapper_device;

class CParamRemoteTest {
public:
    explicit CParamRemoteTest(wrapper_device *device) : device_(device) {}
    // Greater than 0 when the test of that kind started; results come later through
    // the device's report_json with kind 7.
    int run(int kind, const Json::Value &request);

private:
    wrapper_device *device_;
};

} // namespace zvwrapper
