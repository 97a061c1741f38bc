/* Preloaded into the client by a page test: a slow disk. Every fsync and fdatasync waits
 * VELMORAN_TEST_FSYNC_DELAY_MS first, as a flush does on a disk that other programs keep
 * busy, so a page test sees which thread such a flush holds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

static void wait_as_a_busy_disk(void) {
    const char *delay = getenv("VELMORAN_TEST_FSYNC_DELAY_MS");
    const long ms = delay ? atol(delay) : 0;
    if (ms <= 0)
        return;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
}

int fsync(int fd) {
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    wait_as_a_busy_disk();
    return real ? real(fd) : 0;
}

int fdatasync(int fd) {
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    wait_as_a_busy_disk();
    return real ? real(fd) : 0;
}
