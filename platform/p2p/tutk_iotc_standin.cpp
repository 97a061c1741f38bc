// Stand-in of the TUTK connection library, "IOTCAPIs": session details, the
// asynchronous online check and the kit's options. Control keys: session_check, mode,
// vendor_id, product_id, group_id, online_immediate (a non-zero refusal), online (the
// completion code), online_delay_ms, online_never (1: no completion ever comes).
#include "standin_common.h"

#include <cstring>
#include <list>
#include <mutex>
#include <thread>

namespace {

using namespace p2p_standin;

// Freed by the unload function after it has joined the answers (see the forwards).
std::mutex &g_lock = *new std::mutex;
std::list<std::thread> &g_answers = *new std::list<std::thread>; // guarded by g_lock

// Low byte first: 50000 is 0xC350 and is stored as 50 C3.
void put16(unsigned char *p, unsigned v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

int session_check_ex(int s, void *info) {
    auto *p = static_cast<unsigned char *>(info);
    // The caller must put the size 156 into the first two bytes, low byte first, before the call;
    // anything else is refused and nothing is written.
    if (!p || p[0] != 156 || p[1] != 0) {
        journal("IOTC_Session_Check_Ex %d bad-size", s);
        return -46;
    }
    const int rc = int(control_int("session_check", 0));
    if (rc == 0) {
        p[4] = static_cast<unsigned char>(control_int("mode", 0));
        // Covers bytes 27 to 73, right up to the port at 74. The address is overlaid without a
        // NUL, so a reader must bound its copy by the field's length.
        std::memset(p + 27, 'x', 47); // a full, unterminated address field
        std::memcpy(p + 27, "127.0.0.1", 9);
        put16(p + 74, 50000);
        put16(p + 88, unsigned(control_int("vendor_id", 0)));
        put16(p + 90, unsigned(control_int("product_id", 0)));
        put16(p + 92, unsigned(control_int("group_id", 0)));
    }
    journal("IOTC_Session_Check_Ex %d %d", s, rc);
    return rc;
}

int check_online(const char *uid, int timeout, void (*done)(int, void *), void *user) {
    // Three outcomes: a non-zero refusal is returned at once and done is not called; online_never
    // accepts the request but stays silent; otherwise a thread delivers the code later.
    const int refusal = int(control_int("online_immediate", 0));
    journal("IOTC_Check_Device_On_Line %s %d %d", uid ? uid : "", timeout, refusal);
    if (refusal != 0)
        return refusal;
    if (control_int("online_never", 0) != 0)
        return 0;
    // Read before the thread starts, so changing the control file during the delay does not alter
    // this answer.
    const int code = int(control_int("online", 0));
    const long delay = control_int("online_delay_ms", 0);
    std::lock_guard<std::mutex> lock(g_lock);
    // done runs on this new thread, not the caller's, so user must stay valid until it has been
    // called. The thread is stored so that unload can join it.
    g_answers.emplace_back([=] {
        if (delay > 0)
            wait_until(delay, nullptr);
        // Unloading cuts the delay short; the answer is then dropped instead of calling back into
        // the host.
        if (!unloading()) {
            journal("IOTC_Check_Device_On_Line answer %d", code);
            done(code, user);
        }
    });
    return 0;
}

void set_region(int region) {
    journal("TUTK_SDK_Set_Region %d", region);
}

int set_connection_option(const void *option) {
    // The option must point to at least four readable bytes; they are journalled and have no other
    // effect.
    const auto *b = static_cast<const unsigned char *>(option);
    journal("IOTC_Set_Connection_Option %u %u %u %u", b[0], b[1], b[2], b[3]);
    return 0;
}

void setup_timeout(int value) {
    journal("IOTC_Setup_P2PConnection_Timeout %d", value);
}

int set_log_path(const char *, int) {
    return 0;
}

__attribute__((destructor)) void unload() {
    // Raised before the joins, so answers still in their delay wake within about 10 ms instead of
    // sleeping it out.
    set_unloading();
    std::list<std::thread> all;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        all.swap(g_answers);
    }
    // Joined without g_lock held and before anything is freed, since a running answer still uses
    // the journal and the unloading flag.
    for (auto &t : all)
        t.join();
    delete &g_answers;
    delete &g_lock;
    unload_forwards();
}

} // namespace

P2P_STANDIN_EXPORT(int, IOTC_Session_Check_Ex, (int s, void *info), session_check_ex)
P2P_STANDIN_EXPORT(int, IOTC_Check_Device_On_Line,
                   (const char *uid, int timeout, void (*done)(int, void *), void *user), check_online)
P2P_STANDIN_EXPORT(void, TUTK_SDK_Set_Region, (int region), set_region)
P2P_STANDIN_EXPORT(int, IOTC_Set_Connection_Option, (const void *option), set_connection_option)
P2P_STANDIN_EXPORT(void, IOTC_Setup_P2PConnection_Timeout, (int value), setup_timeout)
P2P_STANDIN_EXPORT(int, IOTC_Set_Log_Path, (const char *path, int size), set_log_path)
