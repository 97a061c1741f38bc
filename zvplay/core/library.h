#pragma once
// Initialisation and deinitialisation of the library.
namespace zvplay {

// Loads what it can from dir (null: the program's folder) and restarts the timer and
// registry workers a deinitialisation stopped; a missing library is no error.
int InitPlayLib(int mode, const char *dir);
int DeinitPlayLib();

// The processor rule: DirectDraw is switched off on Intel processors whose brand text
// names the G5400.
bool DirectDrawDeniedFor(const char *vendor, const char *brand);

} // namespace zvplay
