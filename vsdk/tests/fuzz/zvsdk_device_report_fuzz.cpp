// The ZV backend's device reports as the connection delivers them: the report
// builder of every type, the channel-mask events, the status table and its
// analytics events, for the kind, channel count and record layout the first
// bytes choose. The table lives on from one input to the next, as it does on a
// connection.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../family_services.h"
#include "platform/debug_output.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"

namespace {

uint8_t devInfo[1232];
char handleByte;

struct Backend : ZvsdkInterface {
    Backend() : ZvsdkInterface(vsdk_test::familyServices(vsdk::SdkFamily::Zv), false) {
        connectionHandle.store(reinterpret_cast<ZVNetConnection *>(&handleByte));
    }
};

// Report types the backend handles, so most inputs reach a builder.
constexpr uint16_t kTypes[] = {113, 184, 185, 187, 189, 190, 191, 192, 203, 205, 206, 207,
                               212, 213, 215, 216, 218, 248, 249, 250, 251, 252, 253, 254,
                               255, 256, 257, 258, 259, 272, 274, 275, 279, 285, 287, 615};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    platform::setTraceSink([](const std::string &) {});
    platform::setDebugSink([](const std::string &) {});
    auto &e = vsdk::zv::zvnetExports();
    e.getDevInfo = [](ZVNetConnection *, void *buffer, int size) {
        std::memcpy(buffer, devInfo, std::min<size_t>(size_t(size), sizeof devInfo));
        return 1;
    };
    e.simpleCmd = [](ZVNetConnection *, void *) {};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Backend *backend = new Backend; // never freed: it would log out of nothing
    if (size < 4)
        return 0;
    devInfo[5] = data[0] & 0x0F;
    // Mostly few channels: every report of a large device writes and rereads the
    // whole status table, which would leave the fuzzer little time for the rest. A
    // quarter of the inputs may name any count; the others up to 39 (past 32, where
    // the extended masks begin).
    devInfo[166] = (data[0] & 0xC0) == 0xC0 ? data[1] : data[1] & 0x27;
    devInfo[247] = data[2];
    const uint16_t type = data[3] < 2 * sizeof kTypes / sizeof kTypes[0]
                              ? kTypes[data[3] % (sizeof kTypes / sizeof kTypes[0])]
                              : uint16_t(data[3] * 3);
    // The report in a buffer of its own size, so a read beyond it is caught.
    std::vector<char> report(data + 4, data + size);
    ZvsdkInterface::alarmsCallback(type, report.empty() ? nullptr : report.data(), int(report.size()),
                                   backend);
    return 0;
}
