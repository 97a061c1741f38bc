#pragma once
// The device log, the configuration backup and the configuration import: one
// blocking exchange each (mains 328, 415, 414) on a short media-port link of the
// caller's stack wrapper.
#include "ZVNet.h"
#include "net/media_socket.h"

namespace zvnet {

// 1 when the device answered with result 0 and the callback had the answer, else 0.
int ZVNetQueryLogOverMedia(ZVNetConnection &conn, ZVSyncSocketWrapper &link, const ZVNetQueryLogParam &p);
// 1 as for the log; 2 when the device refused with result 50; else 0.
int ZVNetExportBackupOverMedia(ZVNetConnection &conn, ZVSyncSocketWrapper &link,
                               const ZVNetExportBackupParam &p);
// 1 when the announce and the data were taken with result 0; 2 when the announce was
// refused with 50; else 0. A data length below 0 or above 16 MiB is refused.
int ZVNetImportParamOverMedia(ZVNetConnection &conn, ZVSyncSocketWrapper &link,
                              const ZVNetImportParam &record);

} // namespace zvnet
