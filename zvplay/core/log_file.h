#pragma once
// The log file of ZVPlayInitLog: opened for appending once, held until deinitialisation.
// No line is written to it (the player's lines go to the debug output).
namespace zvplay {

// False when a file is open already or the path is empty or cannot be opened.
bool OpenLogFile(const char *path);
void CloseLogFile();
bool LogFileOpen();

} // namespace zvplay
