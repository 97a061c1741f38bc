/*
 * Seals and opens byte strings with AES-256-GCM under a key file that belongs to the current user.
 * Sealing goes through loadOrCreateKey, which makes the key file when there is none; opening goes
 * through readKey alone and never creates one. Both paths read the key by way of openKey, which
 * checks the file on each use, as no key is cached in memory. Results are built in a local string
 * and swapped into the caller's only on success, and the stack copy of the key is wiped once the
 * cipher work is done.
 */
#include "platform/data_protection.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The first eight bytes of sealed data, with a final 0x01. They are also fed to the cipher as
// authenticated data, so changing them makes data sealed earlier impossible to open.
const char kMagic[8] = {'V', 'M', 'D', 'P', 'R', 'O', 'T', 0x01};
constexpr size_t kMagicSize = sizeof kMagic;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kKeySize = 32;

void setError(std::string *error, const std::string &text) {
    if (error)
        *error = text;
}

// A relative XDG_CONFIG_HOME is ignored, so the key's place does not depend on the working
// directory. HOME comes next, then the password database; the result is empty when all three fail,
// and callers must check for that.
std::string configHome() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/')
        return xdg;
    const char *home = std::getenv("HOME");
    if (home && *home)
        return std::string(home) + "/.config";
    if (const passwd *pw = getpwuid(getuid()))
        return std::string(pw->pw_dir) + "/.config";
    return std::string();
}

// Creates each prefix of the path in turn: for "/home/u/.config" it tries "/home", "/home/u" and
// "/home/u/.config". Searching from pos + 1 steps over the leading slash. Folders that exist keep
// their mode; new ones are private to the user.
bool makeDirs(const std::string &path) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty())
            continue;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Opens the key and checks that only this user can read or replace it; -1 with the
// state and a message when it is missing or not fit for use.
int openKey(const std::string &path, KeyFileCheck &check) {
    check.path = path;
    // O_NOFOLLOW makes a symbolic link in the key's place fail to open, which is reported as
    // Unusable, not Missing.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        check.state = errno == ENOENT ? KeyFileState::Missing : KeyFileState::Unusable;
        check.detail = "no data protection key at " + path;
        return -1;
    }
    struct stat st {};
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read afterwards even if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeySize)) {
        check.state = KeyFileState::Unusable;
        check.detail = "data protection key " + path + " is damaged";
    } else if (st.st_uid != getuid()) {
        check.state = KeyFileState::Unusable;
        check.detail = "data protection key " + path + " belongs to another user";
    } else if ((st.st_mode & 077) != 0) {
        // Any group or other bit is enough to refuse: 0640 & 077 leaves 040, while 0600 and 0400
        // leave 0.
        check.state = KeyFileState::NotPrivate;
        check.mode = static_cast<unsigned>(st.st_mode & 07777);
        check.detail = "data protection key " + path + " is not private to this user (needs mode 0600)";
    } else {
        check.state = KeyFileState::Usable;
        check.mode = static_cast<unsigned>(st.st_mode & 07777);
        // The caller owns the descriptor from here and must close it; the refused cases close it
        // below.
        return fd;
    }
    close(fd);
    return -1;
}

// Reads the key, refusing a file another user could read or replace.
bool readKey(const std::string &path, unsigned char *key, std::string *error) {
    KeyFileCheck check;
    const int fd = openKey(path, check);
    if (fd < 0) {
        setError(error, check.detail);
        return false;
    }
    // A short read counts as damage, so a partly filled key is never used.
    const bool ok = read(fd, key, kKeySize) == static_cast<ssize_t>(kKeySize);
    close(fd);
    if (!ok)
        setError(error, "data protection key " + path + " is damaged");
    return ok;
}

// Creates the key atomically: written to a private temporary file, then linked in
// place, so a concurrent first start never sees half a key.
bool createKey(const std::string &path, std::string *error) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || !makeDirs(path.substr(0, slash))) {
        setError(error, "cannot create the folder of " + path);
        return false;
    }
    unsigned char key[kKeySize];
    if (RAND_bytes(key, sizeof key) != 1) {
        setError(error, "no random numbers for the data protection key");
        return false;
    }
    // The temporary file lies in the key's own folder because link() cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        setError(error, "cannot write " + path);
        return false;
    }
    // The bytes are synced to disk before the key gets its final name, so a crash should not leave
    // that name on an incomplete file.
    const bool written = fchmod(fd, 0600) == 0 &&
                         write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) && fsync(fd) == 0;
    close(fd);
    OPENSSL_cleanse(key, sizeof key);
    // link() never replaces an existing file, unlike rename(). When another process made the key
    // first, EEXIST counts as success and this key is dropped; the caller must therefore read the
    // key back from the file.
    const bool linked = written && (link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
    // Removes only the temporary name; after a successful link the key lives on under its final
    // one.
    unlink(temp.c_str());
    if (!linked)
        setError(error, "cannot write " + path);
    return linked;
}

bool loadOrCreateKey(unsigned char *key, std::string *error) {
    const std::string path = userKeyFilePath();
    if (path.empty()) {
        setError(error, "no configuration folder for the data protection key");
        return false;
    }
    // Tests only that something exists there. An unfit key file is not replaced, which would make
    // data sealed with it impossible to open; readKey refuses it with a message instead.
    if (access(path.c_str(), F_OK) != 0 && !createKey(path, error))
        return false;
    return readKey(path, key, error);
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

} // namespace

KeyFileCheck checkUserKeyFile() {
    KeyFileCheck check;
    const std::string path = userKeyFilePath();
    if (path.empty()) {
        check.state = KeyFileState::Unusable;
        check.detail = "no configuration folder for the data protection key";
        return check;
    }
    // openKey fills in the state; the descriptor is of no use here and is closed unread.
    const int fd = openKey(path, check);
    if (fd >= 0)
        close(fd);
    return check;
}

bool makeUserKey(std::string *error) {
    unsigned char key[kKeySize];
    // Loading the key also proves that it is usable, so an existing but unfit file gives false.
    const bool ok = loadOrCreateKey(key, error);
    OPENSSL_cleanse(key, sizeof key);
    return ok;
}

std::string userKeyFilePath() {
    const std::string home = configHome();
    return home.empty() ? std::string() : home + "/Velmoran/user-data.key";
}

bool isProtected(const std::string &bytes) {
    return bytes.size() >= kMagicSize && std::memcmp(bytes.data(), kMagic, kMagicSize) == 0;
}

bool protectForUser(const std::string &plain, std::string &out, std::string *error) {
    unsigned char key[kKeySize];
    if (!loadOrCreateKey(key, error))
        return false;
    unsigned char nonce[kNonceSize];
    Cipher ctx(EVP_CIPHER_CTX_new());
    // Sized for the whole sealed form: 5 plain bytes give 8 + 12 + 5 + 16 = 41, with the
    // ciphertext at 20 and the tag at 25. GCM adds no padding, so ciphertext and plain text have
    // equal length.
    std::string sealed(kMagicSize + kNonceSize + plain.size() + kTagSize, '\0');
    auto *p = reinterpret_cast<unsigned char *>(sealed.data());
    std::memcpy(p, kMagic, kMagicSize);
    int len = 0, tail = 0;
    // The steps must run in this order, and && stops at the first failure. A fresh random nonce is
    // drawn for each seal because GCM loses its protection when a nonce repeats under one key. The
    // update with a null output adds authenticated data without producing ciphertext, and the tag
    // exists only after the final call.
    bool ok = RAND_bytes(nonce, sizeof nonce) == 1 && ctx &&
              EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
              // The header is authenticated too, so its version cannot be swapped.
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, p, kMagicSize) == 1 &&
              EVP_EncryptUpdate(ctx.get(), p + kMagicSize + kNonceSize, &len,
                                reinterpret_cast<const unsigned char *>(plain.data()),
                                static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), p + kMagicSize + kNonceSize + len, &tail) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                  p + kMagicSize + kNonceSize + plain.size()) == 1;
    // Wiped before the result is looked at, so success and failure are both covered.
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        setError(error, "encryption failed");
        return false;
    }
    std::memcpy(p + kMagicSize, nonce, kNonceSize);
    out.swap(sealed);
    return true;
}

UnprotectResult unprotectForUser(const std::string &sealed, std::string &out, std::string *error) {
    if (!isProtected(sealed))
        return UnprotectResult::NotProtected;
    // The smallest sealed form is 8 + 12 + 16 = 36 bytes, which holds an empty plain text. Without
    // this check the subtraction for bodySize could wrap around to a huge value.
    if (sealed.size() < kMagicSize + kNonceSize + kTagSize) {
        setError(error, "protected data is truncated");
        return UnprotectResult::Failed;
    }
    unsigned char key[kKeySize];
    // A missing key is a failure here: a newly made one could not open data sealed earlier.
    if (!readKey(userKeyFilePath(), key, error))
        return UnprotectResult::Failed;
    const auto *p = reinterpret_cast<const unsigned char *>(sealed.data());
    const size_t bodySize = sealed.size() - kMagicSize - kNonceSize - kTagSize;
    std::string plain(bodySize, '\0');
    Cipher ctx(EVP_CIPHER_CTX_new());
    int len = 0, tail = 0;
    unsigned char tag[kTagSize];
    std::memcpy(tag, p + kMagicSize + kNonceSize + bodySize, kTagSize);
    // Mirrors the calls of protectForUser, header included. The tag has to be set before the final
    // call, which is where it is compared; until that succeeds the decrypted bytes are unverified.
    bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, p + kMagicSize) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, p, kMagicSize) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len,
                          p + kMagicSize + kNonceSize, static_cast<int>(bodySize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + len, &tail) == 1;
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        // Bytes that failed authentication are wiped and never reach out.
        OPENSSL_cleanse(plain.data(), plain.size());
        setError(error, "protected data does not open with this user's key (another user's, or altered)");
        return UnprotectResult::Failed;
    }
    out.swap(plain);
    return UnprotectResult::Ok;
}

} // namespace platform
