// Firmware upgrade of the ZV backend: first through the device's web API (login,
// heartbeat, key parameters, token, upload), else through ZVNet's remote upgrade.
// The upgrade thread belongs to its backend, which stops and joins it before the
// upgrade record or the backend itself can go.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "vsdk/api/result_guard.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"

using vsdk::zv::WebReply;
using vsdk::zv::zvnetExports;

namespace {

// Number of leading bytes of the image that the token request carries, so the device sees the head
// of the file before the upload itself.
constexpr size_t kUpgradeHeadSize = 1024;
constexpr uint32_t kLoginRetries = 5; // six requests in all
// Compared with a MAC read as a number. The value is 2^41 - 1, so a MAC number of 0x1122334455
// lies below it, while 0x20000000000 and the threshold itself do not.
constexpr int64_t kModeThreshold = 0x1FFFFFFFFFF;

// These settings are shared by all backends of the process. They are atomic because an upgrade
// thread may read them while a setter runs; a change takes effect at the next read, even in a
// running upgrade.
std::atomic<int> startPauseMs{2000};
std::atomic<int> finishWaitMs{30000};
std::atomic<int> requestTimeoutMs{30000};
std::atomic<int> uploadTimeoutMs{300000};
std::atomic<int64_t> minKeyIterations{ZvsdkInterface::UpgradeKeyLimits().minIterations};
std::atomic<int64_t> maxKeyIterations{ZvsdkInterface::UpgradeKeyLimits().maxIterations};
constexpr int64_t kStopCheckIterations = 1024; // about a millisecond

// Lets unique_ptr release both OpenSSL handles on each return path. In pbkdf2Sha256 the context is
// declared after the MAC, so it is freed first.
struct MacFree {
    void operator()(EVP_MAC *mac) const { EVP_MAC_free(mac); }
    void operator()(EVP_MAC_CTX *ctx) const { EVP_MAC_CTX_free(ctx); }
};

// PBKDF2-HMAC-SHA-256 with one output block (32 bytes), as RFC 8018 gives it, so the
// loop can look at stop between its rounds; OpenSSL's own call cannot be left.
bool pbkdf2Sha256(const std::string &password, const std::string &salt, int64_t iterations,
                  unsigned char *out, const std::atomic<bool> *stop) {
    std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    std::unique_ptr<EVP_MAC_CTX, MacFree> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
    if (!ctx)
        return false;
    // A writable array, because OpenSSL's parameter constructor takes a non-const char pointer.
    // The length 0 passed with it makes OpenSSL measure the string itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // The number of the output block, 1, as four big-endian bytes. It follows the salt in the
    // first HMAC; one block is enough because 32 bytes are wanted and SHA-256 yields 32.
    const unsigned char blockIndex[4] = {0, 0, 0, 1};
    unsigned char u[32];
    size_t length = 0;
    if (EVP_MAC_init(ctx.get(), reinterpret_cast<const unsigned char *>(password.data()), password.size(),
                     params) != 1 ||
        EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char *>(salt.data()), salt.size()) != 1 ||
        EVP_MAC_update(ctx.get(), blockIndex, sizeof blockIndex) != 1 ||
        EVP_MAC_final(ctx.get(), u, &length, sizeof u) != 1 || length != sizeof u)
        return false;
    // The first HMAC result is both the start of the output and the input of the next round. With
    // iterations equal to 1 the loop below does not run and this is the final key.
    std::memcpy(out, u, sizeof u);
    bool ok = true;
    // Starts at 1 because the first round is done above. The stop flag is looked at when i is
    // 1024, 2048 and so on, so a count of 1024 or less finishes without a look at it.
    for (int64_t i = 1; i < iterations && ok; ++i) {
        if (stop && i % kStopCheckIterations == 0 && stop->load()) {
            ok = false;
            break;
        }
        // The key stays: a null key re-starts the MAC with the one it has.
        ok = EVP_MAC_init(ctx.get(), nullptr, 0, nullptr) == 1 &&
             EVP_MAC_update(ctx.get(), u, sizeof u) == 1 &&
             EVP_MAC_final(ctx.get(), u, &length, sizeof u) == 1;
        // The output is the XOR of the results of all rounds, so the rounds cannot be skipped or
        // run in parallel: round i needs the u of the round before.
        for (size_t k = 0; k < sizeof u; ++k)
            out[k] ^= u[k];
    }
    // The last round value is derived from the password, so it is wiped from the stack. After a
    // failure or a stop the half-built output is wiped too, and the caller gets no partial key.
    OPENSSL_cleanse(u, sizeof u);
    if (!ok)
        OPENSSL_cleanse(out, sizeof u);
    return ok;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// The login answer's Set-Cookie value goes back as Cookie just as it came, together with the CSRF
// token. The later web-API steps share these two headers.
Headers sessionHeaders(const std::string &cookie, const std::string &csrfToken) {
    return {{"X-csrftoken", csrfToken}, {"Cookie", cookie}};
}

bool isSuccess(const nlohmann::json &answer) {
    // The type is checked before get, which throws on a JSON value that is not a string. The steps
    // run on the upgrade thread, where an exception that escapes would end the process.
    const auto it = answer.find("result");
    return it != answer.end() && it->is_string() && it->get<std::string>() == "success";
}

// Returns null both for a missing "data" and for a JSON null. The pointer leads into answer, so it
// must not be used after answer is gone or changed.
const nlohmann::json *dataOf(const nlohmann::json &answer) {
    const auto it = answer.find("data");
    return it == answer.end() || it->is_null() ? nullptr : &*it;
}

// The state is stored before the callback, so a client that reads the record from inside the
// callback finds the new state. Steps that stay in the same state call the callback directly.
void reportState(VSDK_FirmwareUpgradeInfoInternal *info, uint32_t state, uint32_t percent) {
    info->state.store(state);
    BaseSdkInterface::callFirmwareCallback(info, state, percent);
}

} // namespace

// ------------------------------------------------------------------ settings

void ZvsdkInterface::setUpgradeTimings(const UpgradeTimings &t) {
    startPauseMs.store(t.startPauseMs);
    finishWaitMs.store(t.finishWaitMs);
    requestTimeoutMs.store(t.requestTimeoutMs);
    uploadTimeoutMs.store(t.uploadTimeoutMs);
}

void ZvsdkInterface::setUpgradeKeyLimits(const UpgradeKeyLimits &limits) {
    minKeyIterations.store(limits.minIterations);
    maxKeyIterations.store(limits.maxIterations);
}

ZvsdkInterface::UpgradeKeyLimits ZvsdkInterface::upgradeKeyLimits() {
    UpgradeKeyLimits limits;
    limits.minIterations = minKeyIterations.load();
    limits.maxIterations = maxKeyIterations.load();
    return limits;
}

ZvsdkInterface::UpgradeTimings ZvsdkInterface::upgradeTimings() {
    UpgradeTimings t;
    t.startPauseMs = startPauseMs.load();
    t.finishWaitMs = finishWaitMs.load();
    t.requestTimeoutMs = requestTimeoutMs.load();
    t.uploadTimeoutMs = uploadTimeoutMs.load();
    return t;
}

// ------------------------------------------------------------------ slots

bool ZvsdkInterface::doFirmwareStartUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result) {
    // Ends an earlier upgrade, waits the start pause in the caller's thread and then starts the
    // new thread. The result is true once the thread runs; success or failure of the upgrade
    // itself comes through the firmware callback.
    vsdk::ResultGuard guard(result);
    if (!info) {
        guard.local().code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    // One upgrade per backend: a running one ends first.
    stopUpgrade();
    // stopUpgrade and this pause come before the lock below: stopUpgrade takes the same
    // non-recursive mutex, and holding it through the pause would block a close.
    const int pause = startPauseMs.load();
    if (pause > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    std::lock_guard<std::mutex> lock(upgradeMutex);
    // stopUpgrade leaves this flag set, so it is cleared here, after the old thread was joined.
    // Cleared earlier, it could let the old thread miss its stop and run on.
    upgradeStopping.store(false);
    // Must be set before the thread starts, because firmwareUpgradeCallback gets the record alone
    // and finds the backend through it.
    info->backend = this;
    upgradeRecord = info;
    try {
        // Started under the lock, so a stopUpgrade from another thread cannot see the new record
        // without its thread handle.
        upgradeThreadHandle = std::thread(&ZvsdkInterface::firmwareUpgradeThread, this, info);
    } catch (const std::system_error &e) {
        // Without a thread there is nothing to close, so the record is forgotten again and a later
        // close does not take it for a running upgrade.
        upgradeRecord = nullptr;
        vsdk::vsdkLog(std::string("ZvsdkInterface::doFirmwareStartUpgrade() no thread: ") + e.what());
        guard.local().code = VSDK_ERR_FIRMWARE_UPGRADE;
        return false;
    }
    return true;
}

bool ZvsdkInterface::doFirmwareCloseUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    bool ours = false;
    {
        // A null record, or one this backend is not working on, counts as already closed: the
        // method returns true and leaves a running upgrade alone.
        std::lock_guard<std::mutex> lock(upgradeMutex);
        ours = info && info == upgradeRecord;
    }
    if (!ours)
        return true;
    if (!httpUpgradeActive.load())
        vsdk::vsdkLog("ZvsdkInterface::doFirmwareCloseUpgrade(): " +
                      vsdk::toHexString(reinterpret_cast<uintptr_t>(info)));
    // The record goes after this returns: its thread and ZVNet task end here.
    stopUpgrade();
    return true;
}

// Sets the flag, wakes the waiters, joins the thread and then stops the ZVNet task, in that order.
// It does nothing harmful when no upgrade runs. It must not be called on the upgrade thread, which
// cannot join itself.
void ZvsdkInterface::stopUpgrade() {
    std::thread thread;
    {
        // The flag is set under the mutex so that upgradePause cannot check it, miss the change
        // and then sleep through the notify. The handle is moved out so the join happens without
        // the lock, which the thread itself needs in upgradePause and startNativeUpgrade.
        std::lock_guard<std::mutex> lock(upgradeMutex);
        upgradeStopping.store(true);
        thread = std::move(upgradeThreadHandle);
    }
    upgradeWake.notify_all();
    if (thread.joinable())
        thread.join();
    // Read after the join, because until then the upgrade thread can still start a ZVNet task and
    // store it here. Taking it out under the lock leaves it to one caller to stop.
    ZVNetUpgradeTask *task = nullptr;
    {
        std::lock_guard<std::mutex> lock(upgradeMutex);
        task = nativeUpgrade;
        nativeUpgrade = nullptr;
        upgradeRecord = nullptr;
    }
    // Waits for ZVNet's worker, whose report may be in its finishing wait (woken above).
    if (task)
        zvnetExports().stopRemoteUpgrade(&task);
    // Back to the initial road. doFirmwareCloseUpgrade writes its log line just when this is
    // false, that is, after the ZVNet road was taken.
    httpUpgradeActive.store(true);
}

// An interruptible sleep: true when the time has passed, false as soon as stopUpgrade asks for the
// end. With ms of 0 or less it merely checks the flag. The predicate keeps a spurious wake-up from
// ending the wait early.
bool ZvsdkInterface::upgradePause(int ms) {
    std::unique_lock<std::mutex> lock(upgradeMutex);
    if (ms > 0)
        upgradeWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return upgradeStopping.load(); });
    return !upgradeStopping.load();
}

// ------------------------------------------------------------------ the thread

void ZvsdkInterface::firmwareUpgradeThread(ZvsdkInterface *backend, VSDK_FirmwareUpgradeInfoInternal *info) {
    if (!backend || !info)
        return;
    // The count lives in the backend and survives an upgrade, so it starts again here; otherwise a
    // second upgrade would get fewer login attempts.
    backend->upgradeRetryCount = 0;
    backend->httpUpgradeActive.store(true);
    std::string cookie, csrfToken, keyText, cipher, upgradeToken;
    int64_t iterations = 0, sequence = 0;
    bool uploaded = false;
    bool reachedUpload = false;
    // Each step needs what the earlier ones returned: login gives cookie and CSRF token, the key
    // request gives salt, count and sequence, these give the cipher, and the cipher buys the
    // upload token. The first step that fails leaves the chain, and the progress reported so far
    // (30, 40, 45, 50, 60) stands.
    if (backend->sendLoginRequest(info, cookie, csrfToken)) {
        reportState(info, VSDK_FIRMWARE_UPGRADING, 30);
        if (backend->sendHeartbeatRequest(info, cookie, csrfToken)) {
            BaseSdkInterface::callFirmwareCallback(info, VSDK_FIRMWARE_UPGRADING, 40);
            if (backend->sendTransKeyRequest(info, cookie, csrfToken, keyText, iterations, sequence)) {
                BaseSdkInterface::callFirmwareCallback(info, VSDK_FIRMWARE_UPGRADING, 45);
                // The stop flag is passed in because a high iteration count can keep this step
                // busy for long. The heartbeat must be answered once more after it before the
                // token is asked for.
                if (deriveUpgradeCipher(info->loginInfo.password, keyText, iterations, cipher,
                                        &backend->upgradeStopping) &&
                    backend->sendHeartbeatRequest(info, cookie, csrfToken)) {
                    BaseSdkInterface::callFirmwareCallback(info, VSDK_FIRMWARE_UPGRADING, 50);
                    if (backend->sendUpgradeTokenRequest(info, cookie, csrfToken, cipher, sequence,
                                                         upgradeToken)) {
                        BaseSdkInterface::callFirmwareCallback(info, VSDK_FIRMWARE_UPGRADING, 60);
                        reachedUpload = true;
                        uploaded = backend->sendUpgradeFirmwareRequest(info, cookie, csrfToken, upgradeToken);
                    }
                }
            }
        }
    }
    // A stop makes the steps return false just like a refusal by the device. Without this check a
    // close would be taken for a failed web upgrade and lead on to the ZVNet road.
    if (backend->upgradeStopping.load())
        return;
    if (reachedUpload)
        BaseSdkInterface::callFirmwareCallback(info, VSDK_FIRMWARE_UPGRADING, 80);
    if (uploaded) {
        // The device flashes and restarts; a close meanwhile ends the wait.
        if (!backend->upgradePause(finishWaitMs.load()))
            return;
        // The web road ends on time, not on a word from the device: after an accepted upload and
        // the full wait, the upgrade is reported as finished.
        reportState(info, VSDK_FIRMWARE_UPGRADE_FINISHED, 100);
        return;
    }
    // Reached when a web step failed, from the login to the upload, and nobody asked for a stop.
    startNativeUpgrade(backend, info);
}

// ------------------------------------------------------------------ ZVNet road

std::string ZvsdkInterface::nativeUpgradePath(const std::string &path) {
    // Each separator becomes two of this platform's own: the file name stays the
    // same file, as a doubled separator does on the device library's first platform.
    std::string out;
    // Room for the worst case, a path made of separators alone. "/tmp/fw.bin" becomes
    // "//tmp//fw.bin", and a backslash is turned into two slashes as well.
    out.reserve(path.size() * 2);
    for (char c : path) {
        if (c == '/' || c == '\\')
            out += "//";
        else
            out += c;
    }
    return out;
}

// Chooses the ZVNet upgrade mode from the MAC: 3 below kModeThreshold, 7 from the threshold up.
// hwidToNumber may throw on bad text, and that must not leave the upgrade thread, so it ends in
// mode 3.
uint32_t ZvsdkInterface::upgradeModeForMac(const std::string &mac) {
    try {
        return vsdk::hwidToNumber(mac) < kModeThreshold ? 3u : 7u;
    } catch (const std::exception &) {
        // An unreadable MAC (none, or not hexadecimal): the device-image road.
        vsdk::vsdkLog("ZvsdkInterface::startNativeUpgrade() MAC not hexadecimal, mode 3");
        return 3u;
    }
}

bool ZvsdkInterface::startNativeUpgrade(ZvsdkInterface *backend, VSDK_FirmwareUpgradeInfoInternal *info) {
    if (!backend || !info)
        return false;
    // From here on the flag tells doFirmwareCloseUpgrade that ZVNet does the upgrade.
    backend->httpUpgradeActive.store(false);
    const std::string path = nativeUpgradePath(info->filePath);
    vsdk::vsdkLog("ZVNetStartRemoteUpgrade() path: " + path);
    std::string mac;
    // The return value is not looked at: a MAC that stays empty is handled by upgradeModeForMac.
    backend->getMacAddress(&mac, nullptr);
    const uint32_t mode = upgradeModeForMac(mac);

    ZVNetRemoteUpgradeParamEx param;
    // Zeroes the fields that are not set below, including those outside base, so ZVNet gets no
    // stack leftovers.
    std::memset(&param, 0, sizeof param);
    // Points into the local string, which must therefore stay unchanged until the start call has
    // returned.
    param.base.path = path.c_str();
    param.base.progress_cb = &ZvsdkInterface::firmwareUpgradeCallback;
    // The record comes back as user in firmwareUpgradeCallback, so it must outlive the ZVNet task;
    // stopUpgrade ends that task before the record goes.
    param.base.user_data = info;
    param.base.option1 = mode;
    ZVNetUpgradeTask *task = nullptr;
    {
        // The check and the start share one lock with stopUpgrade. Either the stop came first and
        // no task is started, or the task is stored before stopUpgrade, which joins this thread,
        // looks for it.
        std::lock_guard<std::mutex> lock(backend->upgradeMutex);
        if (backend->upgradeStopping.load())
            return false;
        task = zvnetExports().startRemoteUpgradeEx(backend->connection(), &param);
        backend->nativeUpgrade = task;
        info->nativeId = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(task));
    }
    if (task) {
        std::cout << "upgradeId:" << static_cast<const void *>(task) << std::endl;
        return true;
    }
    const std::string line =
        "ZVNetStartRemoteUpgrade() error: " + std::to_string(zvnetExports().getLastError());
    vsdk::vsdkLog(line);
    std::cout << line << std::endl;
    // Both roads refused: the client hears it instead of waiting for ever.
    reportState(info, VSDK_FIRMWARE_ERROR, 100);
    return false;
}

void ZvsdkInterface::firmwareUpgradeCallback(unsigned short code, uintptr_t param, void *user) {
    // The core frees an upgrade record only with this lock held exclusively.
    std::shared_lock<std::shared_mutex> hold(BaseSdkInterface::firmwareLock());
    // Written before the switch, so codes that are not handled below still leave a trace.
    vsdk::vsdkLog("type: " + std::to_string(code) + " param:" + std::to_string(param));
    auto *info = static_cast<VSDK_FirmwareUpgradeInfoInternal *>(user);
    if (!info)
        return;
    auto *backend = static_cast<ZvsdkInterface *>(info->backend);
    // Just the low byte is used as the percentage: a param of 0x132 gives 0x32, which is 50.
    const uint32_t percent = static_cast<uint32_t>(param & 0xFF);
    switch (code) {
    // Both codes end the upgrade as finished, but after the same wait as the web road. When
    // stopUpgrade cuts the wait short, nothing more is reported; without a backend in the record
    // the report goes out at once.
    case 391:
    case 397:
        if (backend && !backend->upgradePause(finishWaitMs.load()))
            return;
        reportState(info, VSDK_FIRMWARE_UPGRADE_FINISHED, 100);
        vsdk::vsdkLog("ZvsdkInterface VSDK_FirmwareStates::UPGRADE_FINISHED");
        break;
    case 394:
        reportState(info, VSDK_FIRMWARE_UPLOADING, percent);
        vsdk::vsdkLog("ZvsdkInterface VSDK_FirmwareStates::UPLOADING");
        break;
    case 396:
        reportState(info, VSDK_FIRMWARE_UPGRADING, percent);
        vsdk::vsdkLog("ZvsdkInterface VSDK_FirmwareStates::UPGRADING");
        break;
    // These four codes end in the error state with a fixed 100. Their param is not a percentage
    // for the client and goes to the log alone, next to ZVNet's last error.
    case 390:
    case 392:
    case 393:
    case 395:
        reportState(info, VSDK_FIRMWARE_ERROR, 100);
        vsdk::vsdkLog("UPGRADE_ERROR");
        vsdk::vsdkLog("type: " + std::to_string(code) + " param:" + std::to_string(param) + "error " +
                      std::to_string(zvnetExports().getLastError()));
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------------ web-API steps

bool ZvsdkInterface::postStep(VSDK_FirmwareUpgradeInfoInternal *info, const std::string &path,
                              const std::string &contentType, const std::string *body, const Headers &headers,
                              int timeoutMs, WebReply &reply) {
    // Sends one web-API request for the steps after the login. True means that an answer came,
    // whatever its status, so callers still have to check for 200. A targetPort of 0 means port
    // 80.
    vsdk::zv::WebRequest request;
    request.host = info->targetHost;
    request.port = info->targetPort ? info->targetPort : 80;
    request.path = path;
    if (!contentType.empty())
        request.headers.emplace_back("Content-Type", contentType);
    request.headers.insert(request.headers.end(), headers.begin(), headers.end());
    // A null body and an empty one differ: null leaves hasBody unset, as the heartbeat wants it.
    if (body) {
        request.body = *body;
        request.hasBody = true;
    }
    request.timeoutMs = timeoutMs;
    return vsdk::zv::webPost(request, reply, &upgradeStopping);
}

// Builds its request itself instead of using postStep, because the login alone carries user name
// and password. On success it hands out the cookie and token that the later steps send.
bool ZvsdkInterface::sendLoginRequest(VSDK_FirmwareUpgradeInfoInternal *info, std::string &cookie,
                                      std::string &csrfToken) {
    const std::string body = "null";
    for (;;) {
        vsdk::zv::WebRequest request;
        request.host = info->targetHost;
        request.port = info->targetPort ? info->targetPort : 80;
        request.path = "/API/Web/Login";
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = body;
        request.hasBody = true;
        request.user = info->loginInfo.userName;
        request.password = info->loginInfo.password;
        request.timeoutMs = requestTimeoutMs.load();
        WebReply reply;
        // No answer at all ends the login at once; the retries below are for answers with a status
        // other than 200.
        if (!vsdk::zv::webPost(request, reply, &upgradeStopping)) {
            vsdk::vsdkLog("ZvsdkInterface::sendLoginRequest() no answer: " + reply.error);
            return false;
        }
        if (reply.status == 200) {
            cookie = reply.header("Set-Cookie");
            csrfToken = reply.header("X-csrftoken");
            return true;
        }
        // The counter is read before it is raised: the first refusal sees 0 and the fifth sees 4,
        // so both try again, while the sixth sees 5 and gives up.
        vsdk::vsdkLog("ZvsdkInterface::sendLoginRequest() status: " + std::to_string(reply.status));
        // The device is asked again at once, six times in all.
        if (upgradeRetryCount++ >= kLoginRetries || upgradeStopping.load())
            return false;
    }
}

// Sends neither body nor content type, and judges by the status alone; the answer's text is not
// read.
bool ZvsdkInterface::sendHeartbeatRequest(VSDK_FirmwareUpgradeInfoInternal *info, const std::string &cookie,
                                          const std::string &csrfToken) {
    WebReply reply;
    if (!postStep(info, "/API/Login/Heartbeat", "", nullptr, sessionHeaders(cookie, csrfToken),
                  requestTimeoutMs.load(), reply))
        return false;
    return reply.status == 200;
}

bool ZvsdkInterface::sendTransKeyRequest(VSDK_FirmwareUpgradeInfoInternal *info, const std::string &cookie,
                                         const std::string &csrfToken, std::string &keyText,
                                         int64_t &iterations, int64_t &sequence) {
    // json::array states that the single name is a list. Plain braces around one string could be
    // read as the string itself.
    const nlohmann::json request = {{"version", "1.0"},
                                    {"data", {{"type", nlohmann::json::array({"base_salt"})}}}};
    const std::string body = request.dump();
    WebReply reply;
    if (!postStep(info, "/API/Maintenance/TransKey/Get", "application/json", &body,
                  sessionHeaders(cookie, csrfToken), requestTimeoutMs.load(), reply))
        return false;
    if (reply.status != 200) {
        std::cerr << "Request TransKey Error: " << reply.status << std::endl;
        return false;
    }
    // With exceptions turned off, bad JSON gives a discarded value instead of a throw, so it has
    // to be tested before use.
    const nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !isSuccess(answer))
        return false;
    const nlohmann::json *data = dataOf(answer);
    if (!data || !data->is_object())
        return false;
    const auto lists = data->find("Key_lists");
    if (lists == data->end() || !lists->is_array() || lists->empty())
        return false;
    const nlohmann::json &first = lists->front();
    if (!first.is_object())
        return false;
    // The first list entry must hold all three fields with the right types before an output is
    // written, so a false return leaves the caller's variables as they were.
    const auto key = first.find("key");
    const auto iter = first.find("iter");
    const auto seq = first.find("seq");
    if (key == first.end() || !key->is_string() || iter == first.end() || !iter->is_number_integer() ||
        seq == first.end() || !seq->is_number_integer())
        return false;
    keyText = key->get<std::string>();
    iterations = iter->get<int64_t>();
    sequence = seq->get<int64_t>();
    return true;
}

bool ZvsdkInterface::deriveUpgradeCipher(const std::string &password, const std::string &keyText,
                                         int64_t iterations, std::string &cipher,
                                         const std::atomic<bool> *stop) {
    // The count comes from the device and sets how long the derivation computes, so it must lie
    // within the limits, both ends included. Below 1 it is refused whatever the limits say.
    const UpgradeKeyLimits limits = upgradeKeyLimits();
    if (iterations < 1 || iterations < limits.minIterations || iterations > limits.maxIterations) {
        vsdk::vsdkLog("ZvsdkInterface::deriveUpgradeCipher() the device asks for " +
                      std::to_string(iterations) + " iterations, outside " +
                      std::to_string(limits.minIterations) + " to " + std::to_string(limits.maxIterations));
        return false;
    }
    // The key text from sendTransKeyRequest is the Base64 form of the salt; the password goes in
    // as plain bytes.
    const std::string salt = vsdk::base64Decode(keyText);
    unsigned char out[32];
    if (!pbkdf2Sha256(password, salt, iterations, out, stop)) {
        if (stop && stop->load())
            vsdk::vsdkLog("ZvsdkInterface::deriveUpgradeCipher() stopped");
        return false;
    }
    // cipher is written on success alone. The raw key is wiped from the stack once its Base64 form
    // exists.
    cipher = vsdk::base64EncodeBytes(out, sizeof out);
    OPENSSL_cleanse(out, sizeof out);
    return true;
}

bool ZvsdkInterface::sendUpgradeTokenRequest(VSDK_FirmwareUpgradeInfoInternal *info,
                                             const std::string &cookie, const std::string &csrfToken,
                                             const std::string &cipher, int64_t sequence,
                                             std::string &upgradeToken) {
    // Zero-filled, so a file shorter than the head is padded: 300 bytes of image are followed by
    // 724 zeros.
    std::vector<uint8_t> head(kUpgradeHeadSize, 0);
    int64_t fileSize = -1;
    std::ifstream file(info->filePath, std::ios::binary);
    if (file) {
        // The position at the end gives the size; the stream must then go back to the start, or
        // the read below would find nothing.
        file.seekg(0, std::ios::end);
        fileSize = static_cast<int64_t>(file.tellg());
        file.seekg(0, std::ios::beg);
        file.read(reinterpret_cast<char *>(head.data()), static_cast<std::streamsize>(head.size()));
    }
    nlohmann::json data;
    data["file_name"] = info->firmwareFileName;
    data["file_size"] = static_cast<int32_t>(fileSize);
    // A byte vector becomes a JSON array of 1024 numbers, not a string.
    data["upgrade_head"] = head;
    // seq is the number that came with the salt in the sendTransKeyRequest answer, sent back along
    // with the cipher derived from that salt.
    data["base_secondary_authentication"] = {{"seq", sequence}, {"cipher", cipher}};
    const std::string body = nlohmann::json{{"version", "1.0"}, {"data", data}}.dump();
    WebReply reply;
    if (!postStep(info, "/API/Maintenance/SystemUpgrade/Token", "application/json", &body,
                  sessionHeaders(cookie, csrfToken), requestTimeoutMs.load(), reply))
        return false;
    if (reply.status != 200)
        return false;
    nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        return false;
    const nlohmann::json *answerData = dataOf(answer);
    std::string token;
    bool hasToken = false;
    if (answerData && answerData->is_object()) {
        const auto it = answerData->find("upgrade_token");
        if (it != answerData->end() && it->is_string()) {
            token = it->get<std::string>();
            hasToken = true;
        }
    }
    // The log gets a copy without the upload token, while the token itself was taken out above.
    // Logging comes before the success check, so a refusal with its details is traced too.
    nlohmann::json shown = answer;
    if (shown.contains("data") && shown["data"].is_object())
        shown["data"].erase("upgrade_token");
    vsdk::vsdkLog("JSON DATA: " + shown.dump());
    if (!isSuccess(answer) || !answerData || !hasToken)
        return false;
    upgradeToken = token;
    return true;
}

bool ZvsdkInterface::sendUpgradeFirmwareRequest(VSDK_FirmwareUpgradeInfoInternal *info,
                                                const std::string &cookie, const std::string &csrfToken,
                                                const std::string &upgradeToken) {
    std::ifstream file(info->filePath, std::ios::binary);
    if (!file)
        return false;
    // Reads the whole image into memory, byte for byte with no white space skipped. postStep
    // copies it into its request, so about twice the file's size is in use during the upload.
    const std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Headers headers = sessionHeaders(cookie, csrfToken);
    // The token from sendUpgradeTokenRequest goes along as a header, since the body is the bare
    // image.
    headers.emplace_back("X-Upgrade-Token", upgradeToken);
    WebReply reply;
    if (!postStep(info, "/API/Maintenance/SystemUpgrade/Upgrade", "application/octet-stream", &body, headers,
                  uploadTimeoutMs.load(), reply)) {
        vsdk::vsdkLog("Request err -> " + reply.error);
        return false;
    }
    return reply.status == 200;
}
