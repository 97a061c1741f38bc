#pragma once
// Marks a function of the VSDK C API: default visibility, so the Velmoran program
// (built with ENABLE_EXPORTS and the vsdk library linked whole) lists it in its
// dynamic symbol table under its plain name.

#define VSDK_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define VSDK_API extern "C" VSDK_EXPORT
#else
#define VSDK_API VSDK_EXPORT
#endif
