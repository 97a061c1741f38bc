/*
 * Turns each diagnostic into a bounded UTF-8 entry and hands it to the capture or appends it to a
 * file that is opened on demand. Write prepares the entry before it takes the lock, then opens,
 * rotates and writes while holding it. Open, CloseFile and WriteAll share the descriptor and byte
 * count and rely on their caller for that lock.
 */
#include "core/util/library_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/util/text_convert.h"

namespace OptrinetLog {
namespace {

std::mutex logLock; // guards everything below; held while an entry is written
std::function<void(const std::string &)> capture;
int file = -1;
size_t fileBytes = 0;

std::string HomeFolder() {
    if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    struct passwd entry;
    struct passwd *found = nullptr;
    char scratch[4096];
    // A user without an entry gives 0 with found null, so both are checked. pw_dir points into
    // scratch, hence the copy into a string on return.
    if (getpwuid_r(getuid(), &entry, scratch, sizeof scratch, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// The folder and each missing one above it, only for the user.
bool MakeFolders(const std::string &path) {
    // Starting at 1 skips the root slash; the loop makes the parents and the last mkdir the folder
    // itself.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        if (mkdir(path.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool Open() {
    const std::string path = FilePath();
    if (path.empty() || !MakeFolders(path.substr(0, path.rfind('/'))))
        return false;
    file = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0)
        return false;
    struct stat st;
    // What an earlier run left in the file counts towards kLogFileBytes.
    fileBytes = fstat(file, &st) == 0 ? size_t(st.st_size) : 0;
    return true;
}

void CloseFile() {
    if (file >= 0)
        close(file);
    file = -1;
    fileBytes = 0;
}

// The entry in UTF-8 and within its bound; a cut one still ends its line.
std::string Entry(const std::string &text) {
    static const char kCut[] = " [cut]\n";
    const size_t room = kLogEntryBytes - (sizeof kCut - 1);
    std::string out;
    out.reserve(std::min(text.size(), kLogEntryBytes));
    const char *p = text.data();
    const char *const end = p + text.size();
    // May run one character past the bound, which is how an overlong text shows even when p has
    // reached end.
    while (p < end && out.size() <= kLogEntryBytes)
        p += AppendUtf8Character(p, end, out);
    if (p == end && out.size() <= kLogEntryBytes)
        return out;
    // The mark takes 7 bytes, so at most 4096 - 7 = 4089 bytes of text stay before it.
    out.resize(Utf8FitLength(out.data(), out.size(), room));
    return out + kCut;
}

void WriteAll(const std::string &entry) {
    for (size_t done = 0; done < entry.size();) {
        const ssize_t n = write(file, entry.data() + done, entry.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a full disk loses the entry, nothing else
        done += size_t(n);
        fileBytes += size_t(n);
    }
}

} // namespace

void Write(const std::string &text) {
    if (text.empty())
        return;
    const std::string entry = Entry(text);
    std::lock_guard<std::mutex> lock(logLock);
    if (capture) {
        capture(entry);
        return;
    }
    if (file < 0 && !Open())
        return;
    // With 4,194,000 bytes in the file, an entry of 400 would pass 4,194,304 and starts a new
    // file. An empty file is never rotated.
    if (fileBytes > 0 && fileBytes + entry.size() > kLogFileBytes) {
        // Full: kept as the one old file, and a new one begun.
        CloseFile();
        const std::string path = FilePath();
        // Replaces an earlier ".1", so at most one old file remains.
        rename(path.c_str(), (path + ".1").c_str());
        if (!Open())
            return;
    }
    WriteAll(entry);
}

void SetCapture(std::function<void(const std::string &)> sink) {
    std::lock_guard<std::mutex> lock(logLock);
    capture = std::move(sink);
}

void Close() {
    std::lock_guard<std::mutex> lock(logLock);
    CloseFile();
}

std::string FilePath() {
    std::string state;
    if (const char *xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/')
        state = xdg;
    else if (const std::string home = HomeFolder(); !home.empty())
        state = home + "/.local/state";
    else
        return {};
    return state + "/OptrinetAPI/OptrinetAPI.log";
}

} // namespace OptrinetLog
