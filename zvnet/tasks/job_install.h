#pragma once

namespace zvnet {

// Registers the bodies of the alarm, snapshot, thumbnail, picture and timing tasks
// and the snapshot, log, backup and import exchanges in the task interface.
void install_job_tasks();

} // namespace zvnet
