/* Preloaded into a child test program: PulseAudio's disconnect, when any thread but the
 * main one calls it, waits the microseconds in ZVTEST_PULSE_DISCONNECT_DELAY_US first. It
 * widens the window in which Qt's sound engine, told on the audio thread that its server
 * went away, tears its connection down there while the process exits. The count of such
 * waits begun lets the program exit inside one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

struct pa_context;

int zvtest_pulse_disconnect_delays = 0;

void pa_context_disconnect(struct pa_context *c) {
    void (*real)(struct pa_context *) =
        (void (*)(struct pa_context *))dlsym(RTLD_NEXT, "pa_context_disconnect");
    const char *delay = getenv("ZVTEST_PULSE_DISCONNECT_DELAY_US");
    if (delay && syscall(SYS_gettid) != getpid()) {
        __atomic_add_fetch(&zvtest_pulse_disconnect_delays, 1, __ATOMIC_SEQ_CST);
        usleep((useconds_t)atoi(delay));
    }
    if (real)
        real(c);
}
