#pragma once
// Binding a shared library's exports by ordinal, as the hosts of the original
// platform do: the library ships a table of (ordinal, export name) and the lookup
// resolves an ordinal through it to the export's address.
#include <cstddef>
#include <cstdint>

namespace platform {

struct OrdinalName {
    uint16_t ordinal;
    const char *name;
};

// The address of the export with that ordinal in the loaded module (a dlopen
// handle), or null when the ordinal is unassigned or the module lacks the export.
void *procAddressByOrdinal(void *module, const OrdinalName *table, size_t count, uint16_t ordinal);

} // namespace platform
