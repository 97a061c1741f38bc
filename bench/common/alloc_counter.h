#pragma once
// Counts every heap allocation of the process: malloc, calloc, realloc and the aligned
// ones FFmpeg's allocator and aligned operator new use (posix_memalign, aligned_alloc,
// memalign, valloc, pvalloc); plain operator new reaches malloc. Include it in exactly
// one source of a benchmark program: it defines these functions. Sanitizer builds keep
// their own allocator (the count then reads 0).
#include <atomic>
#include <cerrno>
#include <cstddef>
// The C library's own declarations first, whatever the including file includes after.
#include <cstdlib>
#include <malloc.h>

namespace benchtools {

inline std::atomic<long long> g_allocations{0};

inline long long allocations() {
    return g_allocations.load(std::memory_order_relaxed);
}

} // namespace benchtools

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORAN_BENCH_NO_MALLOC_HOOK
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORAN_BENCH_NO_MALLOC_HOOK
#endif
#ifndef VELMORAN_BENCH_NO_MALLOC_HOOK
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void *__libc_valloc(size_t);
void *__libc_pvalloc(size_t);
void __libc_free(void *);

static inline void velmoranCountAllocation() {
    benchtools::g_allocations.fetch_add(1, std::memory_order_relaxed);
}

void *malloc(size_t n) {
    velmoranCountAllocation();
    return __libc_malloc(n);
}
void *calloc(size_t count, size_t n) {
    velmoranCountAllocation();
    return __libc_calloc(count, n);
}
void *realloc(void *p, size_t n) {
    velmoranCountAllocation();
    return __libc_realloc(p, n);
}
void *memalign(size_t alignment, size_t n) {
    velmoranCountAllocation();
    return __libc_memalign(alignment, n);
}
void *aligned_alloc(size_t alignment, size_t n) {
    velmoranCountAllocation();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void **out, size_t alignment, size_t n) {
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    velmoranCountAllocation();
    void *p = __libc_memalign(alignment, n);
    if (!p && n)
        return ENOMEM;
    *out = p;
    return 0;
}
void *valloc(size_t n) {
    velmoranCountAllocation();
    return __libc_valloc(n);
}
void *pvalloc(size_t n) {
    velmoranCountAllocation();
    return __libc_pvalloc(n);
}
void free(void *p) {
    __libc_free(p);
}
}
#endif
