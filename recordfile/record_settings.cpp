/*
 * Holds the process-wide key and IV texts behind one mutex, so that a reader gets both from the
 * same setting.
 */
#include "record_settings.h"

#include <mutex>

namespace recordfile {
namespace {
std::mutex settingsLock; // guards settings
PasswordFieldKey settings{"6A16036DD535727697FBE4BBD538CBF426B6FE172FFD1E3D8ADDEB33A025E441",
                          "3C8E1B5FA7D2096E4F1A8C3B7D50E2A9"};
} // namespace

// Returns a copy made under the lock, so later changes don't affect it.
PasswordFieldKey passwordFieldKey() {
    std::lock_guard<std::mutex> lock(settingsLock);
    return settings;
}

bool setPasswordFieldKey(const std::string &keyText, const std::string &ivText) {
    if (keyText.size() < 16 || ivText.size() < 16)
        return false;
    std::lock_guard<std::mutex> lock(settingsLock);
    settings = {keyText, ivText};
    return true;
}

} // namespace recordfile
