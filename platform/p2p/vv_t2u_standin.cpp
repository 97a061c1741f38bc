// Stand-in of the VVSee tunnel library, "libt2u", with its two agents (t2u_ and t2u2_
// exports). Port mappings forward a loopback port. Control keys: agent_status (1
// ready), query (1 online, 0 offline, -1 failure), query_ex_port (non-zero: the device
// lists that media port), add_port (or add_port.<device port>), port_status, proxy.
#include "standin_common.h"

#include <cstring>
#include <string>

namespace {

using namespace p2p_standin;

// Both agents run this same code. The parameter changes only the name put in the journal, so the
// two read the same control keys and call the same forward helpers.
template <int Agent> struct agent {
    static const char *name() { return Agent == 1 ? "t2u" : "t2u2"; }

    static void init(const char *host, int port, const char *text) {
        journal("%s_init %s %d [%s]", name(), host ? host : "(null)", port, text ? text : "(null)");
    }
    // The stop is given no agent, so an exit of either one asks for all forwards to end, not just
    // those it added itself.
    static void exit_agent() {
        journal("%s_exit", name());
        stop_all_forwards();
    }
    // Without control the agent reports 0, not ready, whatever init was given; init only writes a
    // journal line.
    static int status() { return has_control() ? int(control_int("agent_status", 1)) : 0; }
    static int query(const char *id) {
        // Without control the query fails with -1; with control and no query key the device counts
        // as online.
        const int rc = has_control() ? int(control_int("query", 1)) : -1;
        journal("%s_query %s %d", name(), id ? id : "", rc);
        return rc;
    }
    static int query_ex(const char *id, uint16_t *ports, int size, char *text, int text_size) {
        const long port = control_int("query_ex_port", 0);
        journal("%s_query_ex %s %d %d", name(), id ? id : "", size, text_size);
        // Size counts bytes, not entries: below 2 not even one port fits. A size of 8 clears four
        // entries, and the device's single port then goes in the first.
        if (port == 0 || !ports || size < 2)
            return 0;
        std::memset(ports, 0, size_t(size));
        ports[0] = uint16_t(port);
        if (text && text_size > 0)
            text[0] = '\0';
        return 1;
    }
    static int add_port(const char *id, uint16_t device, uint16_t local) {
        // The key for the one device port wins over the plain add_port, which in turn falls back
        // to 1. For device port 554, add_port.554 is looked up with the value of add_port as its
        // default.
        int rc = int(control_int("add_port." + std::to_string(device), control_int("add_port", 1)));
        // Only a positive result starts a forward, to the port in forward.<device port>. Zero or a
        // negative value goes back to the caller as it is, and a forward that does not start turns
        // the result into -1.
        if (rc > 0 && !start_forward(local, uint16_t(control_int("forward." + std::to_string(device), 0))))
            rc = -1;
        journal("%s_add_port %s %u %u %d", name(), id ? id : "", unsigned(device), unsigned(local), rc);
        return rc;
    }
    static int del_port(uint16_t local) {
        stop_forward(local);
        journal("%s_del_port %u", name(), unsigned(local));
        return 0;
    }
    // The local port is only journalled, so the answer is the same for each mapping. The record
    // needs room for 36 bytes and is written only when the status is 1; bytes 20 to 23 and 28 to
    // 31 keep what they held.
    static int port_status(uint16_t local, void *record) {
        const int rc = int(control_int("port_status", 1));
        auto *p = static_cast<unsigned char *>(record);
        if (rc == 1 && p) {
            std::memset(p, 'x', 20); // a full, unterminated address field
            std::memcpy(p, "127.0.0.1", 9);
            const unsigned proxy = unsigned(control_int("proxy", 0));
            std::memcpy(p + 24, &proxy, 4);
            const unsigned bandwidth = 512;
            std::memcpy(p + 32, &bandwidth, 4);
        }
        journal("%s_port_status %u %d", name(), unsigned(local), rc);
        return rc;
    }
};

using a1 = agent<1>;
using a2 = agent<2>;

// These plain functions tie the template's methods to the names the export list uses: those ending
// in 1 serve the t2u_ exports, those ending in 2 the t2u2_ ones.
void init1(const char *h, int p, const char *t) {
    a1::init(h, p, t);
}
void exit1() {
    a1::exit_agent();
}
int status1() {
    return a1::status();
}
int query1(const char *id) {
    return a1::query(id);
}
int query_ex1(const char *id, uint16_t *p, int s, char *t, int ts) {
    return a1::query_ex(id, p, s, t, ts);
}
int add_port1(const char *id, uint16_t d, uint16_t l) {
    return a1::add_port(id, d, l);
}
int del_port1(uint16_t l) {
    return a1::del_port(l);
}
int port_status1(uint16_t l, void *r) {
    return a1::port_status(l, r);
}
void init2(const char *h, int p, const char *t) {
    a2::init(h, p, t);
}
void exit2() {
    a2::exit_agent();
}
int status2() {
    return a2::status();
}
int query2(const char *id) {
    return a2::query(id);
}
int query_ex2(const char *id, uint16_t *p, int s, char *t, int ts) {
    return a2::query_ex(id, p, s, t, ts);
}
int add_port2(const char *id, uint16_t d, uint16_t l) {
    return a2::add_port(id, d, l);
}
int del_port2(uint16_t l) {
    return a2::del_port(l);
}
int port_status2(uint16_t l, void *r) {
    return a2::port_status(l, r);
}

// Runs when the library is unloaded or the process exits normally, so the forwards are dealt with
// even if the client called neither exit.
__attribute__((destructor)) void unload() {
    unload_forwards();
}

} // namespace

// Both sets have matching signatures, so an export paired with the other agent's function would
// still compile and show only as a wrong name in the journal.
P2P_STANDIN_EXPORT(void, t2u_init, (const char *host, int port, const char *text), init1)
P2P_STANDIN_EXPORT(void, t2u_exit, (), exit1)
P2P_STANDIN_EXPORT(int, t2u_status, (), status1)
P2P_STANDIN_EXPORT(int, t2u_query, (const char *id), query1)
P2P_STANDIN_EXPORT(int, t2u_query_ex, (const char *id, uint16_t *ports, int size, char *text, int text_size),
                   query_ex1)
P2P_STANDIN_EXPORT(int, t2u_add_port, (const char *id, uint16_t device, uint16_t local), add_port1)
P2P_STANDIN_EXPORT(int, t2u_del_port, (uint16_t local), del_port1)
P2P_STANDIN_EXPORT(int, t2u_port_status, (uint16_t local, void *record), port_status1)
P2P_STANDIN_EXPORT(void, t2u2_init, (const char *host, int port, const char *text), init2)
P2P_STANDIN_EXPORT(void, t2u2_exit, (), exit2)
P2P_STANDIN_EXPORT(int, t2u2_status, (), status2)
P2P_STANDIN_EXPORT(int, t2u2_query, (const char *id), query2)
P2P_STANDIN_EXPORT(int, t2u2_query_ex, (const char *id, uint16_t *ports, int size, char *text, int text_size),
                   query_ex2)
P2P_STANDIN_EXPORT(int, t2u2_add_port, (const char *id, uint16_t device, uint16_t local), add_port2)
P2P_STANDIN_EXPORT(int, t2u2_del_port, (uint16_t local), del_port2)
P2P_STANDIN_EXPORT(int, t2u2_port_status, (uint16_t local, void *record), port_status2)
