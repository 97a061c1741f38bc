// Stand-in of the TUTK reliable-transport library, "RDTAPIs": the tunnel only needs
// its log-path export to be there.
#include "standin_common.h"

namespace {
int set_log_path(const char *, int) {
    return 0;
}
__attribute__((destructor)) void unload() {
    p2p_standin::unload_forwards();
}
} // namespace

P2P_STANDIN_EXPORT(int, RDT_Set_Log_Path, (const char *path, int size), set_log_path)
