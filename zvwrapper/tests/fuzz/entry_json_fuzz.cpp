// The JSON and data of the wrapper's entries that take them from the caller: the first
// byte picks the entry, the rest is its input. ZVNet and ZVPlay are stand-ins that answer
// at once, so no input reaches the network or starts a thread.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {
int conn_object, task_object;
const uint8_t *g_data = nullptr;
size_t g_size = 0;

void on_status(const char *, void *) {}
void on_search(const char *, void *) {}
void on_http(const char *, void *) {}
void on_export(const void *data, int length, void *) {
    // Touching the last byte lets a sanitizer notice a length that runs past the data; volatile
    // keeps the read from being removed.
    volatile uint8_t sink = length > 0 ? static_cast<const uint8_t *>(data)[length - 1] : 0;
    (void)sink;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Runs once, at the first input. The call table and the device then serve all later inputs, so
    // each case should end what it starts.
    static void *device = [] {
        // Log files the JSON names land in a directory of the run's own.
        char dir[] = "/tmp/zvwrapper-entry-fuzz-XXXXXX";
        // mkdtemp fills in the X characters in place, so the name has to be a writable array.
        // Relative file names then resolve inside the new directory.
        if (mkdtemp(dir) && chdir(dir) != 0)
            std::abort();
        auto &c = zvwrapper::calls();
        c.ZVNetInit = [] { return 0; };
        c.ZVNetRelease = [] { return 0; };
        c.ZVNetInitLog = [](const ZVNetLogConfig *) {};
        c.ZVNetInitP2PServerInfo = [](const ZVNetP2PServerInfo *) {};
        c.ZVPlayInitPlayLib = [](int, int, const char *) { return 0; };
        c.ZVPlayDeinitPlayLib = [] { return 0; };
        c.ZVPlayInitLog = [](const char *) {};
        c.ZVPlayRegisterPlayInfo = [](const ZVPlayInfo *) {};
        c.ZVPlaySetMaxHardwareDecodeNumber = [](int) { return 0; };
        c.ZVNetSearchDev = [](const ZVNetSearchDevParam *) {};
        c.ZVNetSearchDevPoint2Point = [](const ZVNetSearchDevPoint2PointParam *) {};
        c.ZVNetStartSearchDevice = [](const ZVNetStartSearchDeviceParam *) {
            return reinterpret_cast<ZVNetSearchDevice *>(&task_object);
        };
        c.ZVNetStopSearchDevice = [](ZVNetSearchDevice **h) { *h = nullptr; };
        c.ZVNetSetNewDevInfoEx = [](const ZVNetNewDevInfoEx *) { return 0; };
        c.ZVNetConnectionStartV1 = [](const ZVNetConnectionParamV1 *) {
            return reinterpret_cast<ZVNetConnection *>(&conn_object);
        };
        c.ZVNetConnectionStop = [](ZVNetConnection **h) { *h = nullptr; };
        c.ZVNetAsyncStartQueryParamJson = [](ZVNetConnection *, void *) { return 1; };
        c.ZVNetAsyncStartSetParamJson = [](ZVNetConnection *, void *) { return 2; };
        c.ZVNetAsyncStopQueryParamJson = [](ZVNetConnection *, int) {};
        c.ZVNetStartHttpClient = [](const ZVNetHttpClientParam *) {
            return reinterpret_cast<CHttpClient *>(&task_object);
        };
        c.ZVNetStopHttpClient = [](CHttpClient **h) { *h = nullptr; };
        c.ZVNetRemoteParamImportNew = [](ZVNetConnection *, const ZVNetImportParam *) { return 1; };
        // The device's backup is the fuzz input itself.
        c.ZVNetExportBackupNew = [](ZVNetConnection *, const ZVNetExportBackupParam *p) {
            // Delivers the data before returning, while the input is still valid.
            p->data_cb(g_data, unsigned(g_size), p->user_data);
            return 1;
        };
        c.ZVNetStartP2PTunnel = [](const void *) -> void * { return &task_object; };
        c.ZVNetStopP2PTunnel = [](void **h) { *h = nullptr; };
        c.ZVNetCheckP2POnlineStatus = [](const ZVNetP2POnlineQuery *, ZVNetP2POnlineResult *) { return 0; };
        c.ZVNetInitP2P = [](int) { return 0; };
        // The device is created only after the table is filled, so no call on it can reach the
        // real libraries.
        return zv_create_device();
    }();
    if (size < 1)
        return 0;
    // The copy adds the terminator the raw input lacks. Readers of the C string stop at the first
    // zero byte, even if more input follows.
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const char *j = text.c_str();
    g_data = data + 1;
    g_size = size - 1;
    // Remainders 0 to 10 have cases of their own and 11 falls to the default: a first byte of 14
    // gives 2, a search, and 23 gives 11.
    switch (data[0] % 12) {
    case 0:
        zv_sdk_wrapper_init(j);
        break;
    case 1: {
        zv_init_log_param p{};
        p.json = j;
        zv_init_log_ex(&p);
        break;
    }
    case 2:
        zv_search_device(j, &on_search, nullptr);
        break;
    case 3:
        // A refused start answers null and has nothing to stop; otherwise the search ends before
        // the next input.
        if (void *s = zv_start_search_device(j, &on_search, nullptr))
            zv_stop_search_device(s);
        break;
    case 4:
        zv_modify_device(j);
        break;
    case 5:
        // A login, then the ability and right questions with the same JSON.
        zv_device_login(device, j, &on_status, nullptr, nullptr);
        zv_has_ability(device, j);
        zv_has_authority(device, j);
        zv_device_logout(device);
        break;
    case 6: {
        // A fixed login leaves the whole input to the calls below.
        zv_device_login(device, "{}", nullptr, nullptr, nullptr);
        zv_async_json_param p{};
        // The byte also chose this case, so the code is one of 6, 18, 30 and so on up to 246.
        p.code = int32_t(data[0]);
        p.json = j;
        // Counts the whole text, including anything behind an embedded zero byte.
        p.length = int32_t(text.size());
        zv_stop_async_json(device, zv_start_async_query_json(device, &p));
        zv_stop_async_json(device, zv_start_async_set_json(device, &p));
        break;
    }
    case 7: {
        zv_http_client_start_param p{};
        p.json = j;
        p.callback = &on_http;
        if (void *s = zv_start_http_client(&p))
            zv_stop_http_client(s);
        break;
    }
    case 8: {
        zv_device_login(device, "{}", nullptr, nullptr, nullptr);
        zv_remote_import_param imp{};
        imp.device = device;
        // The import takes the raw bytes with their length, not the terminated copy.
        imp.data = data + 1;
        imp.length = int32_t(size - 1);
        zv_remote_import(&imp);
        zv_remote_export_param exp{};
        exp.device = device;
        exp.callback = &on_export;
        zv_remote_export(&exp);
        break;
    }
    case 9:
        if (void *t = zv_start_p2p_tunnel(j, &on_status, nullptr))
            zv_stop_p2p_tunnel(t);
        break;
    case 10:
        zv_check_p2p_status(j, &on_status, nullptr);
        break;
    default:
        zv_init_p2p_resource_manual(j);
        break;
    }
    return 0;
}
