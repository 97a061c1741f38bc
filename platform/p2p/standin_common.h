#pragma once
// Shared by the stand-ins of the P2P vendor libraries: the test's control file, the
// journal of calls a test counts, the exports a test removes, and the loopback
// forwards that play a mapped port.
//
// Control file: its path is in VELMORAN_P2P_CONTROL; one "key value" per line, read
// again at every call. Without the variable a stand-in plays an agent that can reach
// nothing (its init fails). Keys every stand-in knows:
//   journal <path>       one line per call is appended there
//   missing <export>     the export is not found by the loader
//   forward.<key> <port> a mapping of <key> (a device port, or the ZV protocol text)
//                        forwards its local port to 127.0.0.1:<port>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

namespace p2p_standin {

bool has_control();
// The value of the first line with this key; the fallback when none.
std::string control_text(const std::string &key, const std::string &fallback = std::string());
long control_int(const std::string &key, long fallback);
// Resolver-safe (no allocation): true when the control file has "missing <name>".
bool missing(const char *name);

void journal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Listens on 127.0.0.1:local and forwards every connection to 127.0.0.1:target
// (target 0: accepted connections are closed). False when the port cannot be bound.
// With route_prefix the agent takes a leading "ZVP2PMSG" route record off each
// connection (journalled as "route <text>") instead of passing it to the device.
bool start_forward(uint16_t local, uint16_t target, bool route_prefix = false);
void stop_forward(uint16_t local);
void stop_all_forwards();

// Sleeps up to ms, waking early when done() becomes true (checked every 10 ms) or the
// library is being unloaded; true when done() ended the wait.
bool wait_until(long ms, const std::function<bool()> &done);
bool unloading();
void set_unloading();
// The library's unload: marks it unloading, ends every forward and frees what the
// forwards kept (call it last in the library's destructor function).
void unload_forwards();

} // namespace p2p_standin

// An export the control file can take away: the loader's look-up calls the resolver,
// which answers null for a "missing" name.
#define P2P_STANDIN_EXPORT(ret, name, params, impl)                                                          \
    extern "C" {                                                                                             \
    static ret(*name##_resolve()) params {                                                                   \
        return p2p_standin::missing(#name) ? nullptr : &impl;                                                \
    }                                                                                                        \
    __attribute__((visibility("default"))) ret name params __attribute__((ifunc(#name "_resolve")));         \
    }
