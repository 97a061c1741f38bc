#pragma once
// Files that hold secrets (the configuration, its backups, exported camera lists):
// private to the user from the moment they exist, and replaced whole or not at all.
#include <string>

namespace platform {

// Writes bytes to path through a temporary file of mode 0600 in the same folder
// (unnamed until it is whole where the file system allows), flushed to disk and renamed
// over path, so a crash or a full disk mid-write keeps the previous file. The result has mode 0600 whatever
// path had before. With replace false an existing path is left alone and the write fails (errno EEXIST).
// False with a message in error when anything fails; the temporary file is gone then.
bool writePrivateFile(const std::string &path, const std::string &bytes, std::string *error = nullptr,
                      bool replace = true);

// Renames from to to only when to does not exist yet; false (errno EEXIST) when it does.
bool renameNoReplace(const std::string &from, const std::string &to);

} // namespace platform
