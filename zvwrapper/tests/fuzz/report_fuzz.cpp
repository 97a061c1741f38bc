// Device messages from outside: random payloads of every report type and random HTTP
// JSON through the connection's message and status entries, on a logged-in connection
// of each device type.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"
#include "device/wrapper_device.h"

#include <cstring>
#include <string>

namespace {
uint8_t g_type = 0;
uint8_t g_alarm_chns = 0;
size_t g_chars = 0;
void on_status(const char *json, void *) {
    g_chars += std::strlen(json);
}
void on_alarm(const char *type, const char *json, void *) {
    g_chars += std::strlen(type) + std::strlen(json);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4)
        return 0;
    auto &c = zvwrapper::calls();
    static ZVNetConnectionParamV1 param;
    c.ZVNetConnectionStartV1 = [](const ZVNetConnectionParamV1 *p) {
        param = *p;
        return reinterpret_cast<ZVNetConnection *>(0x1000);
    };
    c.ZVNetConnectionStop = [](ZVNetConnection **h) { *h = nullptr; };
    c.ZVNetGetDevInfo = [](ZVNetConnection *, void *out, int n) {
        std::memset(out, 0, size_t(n));
        auto *d = static_cast<uint8_t *>(out);
        d[5] = g_type;
        d[166] = 34; // channels beyond 32 use the extended masks
        d[245] = 8;
        d[247] = g_alarm_chns;
        d[418] = 0x04; // "PageControl" bit 18
        return 1;
    };
    c.ZVNetGetHttpDevInfo = [](ZVNetConnection *, ZVNetHttpDevInfo *out, int) {
        std::memset(out, 0, sizeof *out);
        return 1;
    };
    c.ZVNetSimpleCmd = [](ZVNetConnection *, void *) {};
    // One logged-in device per device type and form, kept across inputs: the tables
    // carry over from one message to the next as they do on a live connection.
    static void *devices[8];
    static ZVNetConnectionParamV1 params[8];
    static const uint8_t types[] = {3, 4, 5, 6};
    const int which = data[0] % 8;
    g_type = types[which % 4];
    g_alarm_chns = which >= 4 ? 4 : 0;
    if (!devices[which]) {
        devices[which] = zv_create_device();
        zv_device_login(devices[which], R"({"ip or id": "fuzz"})", on_status, on_alarm, nullptr);
        params[which] = param;
        param.status_ex_cb(101, nullptr, param.base.user_data);
    }
    const ZVNetConnectionParamV1 &p = params[which];
    const unsigned short type = uint16_t(data[1] | data[2] << 8);
    const char *payload = reinterpret_cast<const char *>(data + 3);
    const int length = int(size - 3);
    // The payload under one of the decoded types, or under the type the input names.
    static const unsigned short reports[] = {611, 610, 189, 190,   191,   212,
                                             213, 251, 259, 65500, 65501, 65502};
    if (data[0] & 0x40)
        p.base.message_cb(type, payload, length, p.base.user_data);
    else
        p.base.message_cb(reports[type % (sizeof reports / sizeof reports[0])], payload, length,
                          p.base.user_data);
    // An HTTP login on a quarter of the inputs: it rebuilds the login tables, and an
    // input that leaves more allocated than it found costs the fuzzer a leak check of
    // the whole heap, most of the time a report takes otherwise.
    if ((data[0] & 0x88) == 0x88) {
        const std::string text(payload, size_t(length));
        p.http_login_cb(151, text.c_str(), text.c_str(), p.base.user_data);
    }
    return 0;
}
