#pragma once
// The handle tables of the C API: play instances and the record files of
// ZVPlayCreateRecordFile.
#include "core/handle_table.h"
#include "instance/play_instance.h"

#include "base_record_file.h"

namespace zvplay {

HandleTable<CPlayInstance> &instanceHandles();
HandleTable<CBaseRecordFile> &recordFileHandles();

} // namespace zvplay
