// Device texts into the search-through-the-device block and the serial port records.
// The first input byte picks the reader: the "OPLocalSearch" answer (block of a count
// and at most 100 records), or a reply read into CommConfigAll, CONFIG_PTZ or
// RS485ConfigAll (the first two written back). The block must keep its size and a count within it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exchange/local_search.h"
#include "mappings/serial_vehicle_records.h"

namespace {

template <typename T> void ReadAndWrite(const std::string &text, const char *member, bool write = true) {
    auto record = std::make_unique<T>();
    std::memset(record.get(), 0x5a, sizeof(T));
    uint32_t session = 0;
    int32_t ret = 0;
    TExchangeAL<T>::parseReply(text, member, &session, &ret, record.get());
    if (!write)
        return;
    std::string out;
    TExchangeAL<T>::toJson(record.get(), &out);
}

// A lookup on a value of the wrong kind lands in one of the JSON core's 16 thread-local
// scratch values, which keep what was written into them until reused. Cycling them
// empty after each input lets a run free what it took, so libFuzzer's leak check
// (run after any input that leaves memory behind) does not run on nearly every input.
void EmptyScratchValues() {
    Json::Value number(1);
    for (int i = 0; i < 16; ++i)
        number[0u];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const char *in = reinterpret_cast<const char *>(data + 1);
    const size_t n = size - 1;
    switch (data[0] % 4) {
    case 0: {
        // The body as the channel hands it: not terminated, bounded by its length.
        std::vector<char> body(in, in + n);
        static std::vector<char> block; // reused: each read lays out all 82804 bytes again
        ReadLocalSearchReply(body.data(), int32_t(body.size()), &block);
        int32_t count = -1;
        if (block.size() != kLocalSearchBlockSize)
            std::abort();
        std::memcpy(&count, block.data(), sizeof count);
        if (count < 0 || count > kLocalSearchMaxDevices)
            std::abort();
        break;
    }
    case 1:
        ReadAndWrite<CommConfigAll>(std::string(in, n), "Uart.Comm");
        break;
    case 2:
        ReadAndWrite<CONFIG_PTZ>(std::string(in, n), "Uart.RS485.[0]");
        break;
    default:
        // Read only: writing all 32 channels back costs more than it finds.
        ReadAndWrite<RS485ConfigAll>(std::string(in, n), "Uart.RS485", false);
        break;
    }
    EmptyScratchValues();
    return 0;
}
