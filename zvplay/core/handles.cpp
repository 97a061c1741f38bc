/*
 * Holds the process-wide handle tables as function-local statics, each built on its first call.
 */
#include "core/handles.h"

namespace zvplay {

HandleTable<CPlayInstance> &instanceHandles() {
    static HandleTable<CPlayInstance> table;
    return table;
}

HandleTable<CBaseRecordFile> &recordFileHandles() {
    static HandleTable<CBaseRecordFile> table;
    return table;
}

} // namespace zvplay
