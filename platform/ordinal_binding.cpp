/*
 * Resolves an ordinal by a linear search of the table; the first matching row decides, and its
 * null name gives null.
 */
#include "platform/ordinal_binding.h"

#include <dlfcn.h>

namespace platform {

void *procAddressByOrdinal(void *module, const OrdinalName *table, size_t count, uint16_t ordinal) {
    if (!module || !table)
        return nullptr;
    for (size_t i = 0; i < count; ++i)
        if (table[i].ordinal == ordinal)
            return table[i].name ? dlsym(module, table[i].name) : nullptr;
    return nullptr;
}

} // namespace platform
