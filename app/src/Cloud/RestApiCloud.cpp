/*
 * Turns each cloud call into a request and its answer into a status number plus filled
 * out-parameters. A typical method takes the mutex, tests its pointers, lets checkTokenLocked
 * renew the bearer token if the endpoint needs one, builds a query or form body, calls send and
 * passes the reply to a reader. The token-bearing calls depend on an earlier successful login,
 * which fills the shared record and sets the flag they test. Status 0 is success, 8 stands for
 * failures found on this side, and other numbers come from the transport or, for accessDevice, are
 * 4001. Exceptions thrown while a reply is read are caught here and become status numbers.
 */
#include "Cloud/RestApiCloud.h"

#include "Cloud/CloudJson.h"
#include "Cloud/CloudReplies.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <limits>

namespace Cloud {

using nlohmann::json;

namespace {

// Also the value send stores before each request, so a request that ends without writing a code
// counts as failed, not as 0.
constexpr int32_t unknownError = 8;

using Lock = std::lock_guard<std::mutex>;

// Keeps a value inside its own form field: a password "a&b=c" goes out as "a%26b%3Dc" instead of
// opening a second field. The callers take c_str() of the returned temporary, which lives until
// the whole format call has finished.
std::string enc(const std::string &value) {
    return ApiInteraction::percentEncode(value);
}

// ctime's form ("Thu Mar  4 05:06:07 2021\n") of a valid-till in local time, with
// English names whatever the locale; empty when it is no calendar time.
std::string calendarText(int64_t validTillMs) {
    // tm_wday counts from Sunday as 0 and tm_mon from January as 0, so both index these tables
    // without an offset.
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The division drops the milliseconds: 1614834367000 becomes 1614834367, which is 05:06:07 on
    // 4 March 2021 in UTC.
    const time_t seconds = static_cast<time_t>(validTillMs / 1000);
    struct tm local {};
    // The weekday and month are range-checked because they index the tables below; a time
    // localtime_r cannot convert ends here too.
    if (!localtime_r(&seconds, &local) || local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 ||
        local.tm_mon > 11)
        return {};
    char text[64];
    // The year is widened before 1900 is added, so a huge tm_year cannot overflow int. The text
    // ends in a line break, as ctime's does.
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %lld\n", days[local.tm_wday],
                  months[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long long>(local.tm_year) + 1900);
    return text;
}

// A token is stale when its valid-till (ms) times 10,000 lies before now in 100 ns
// units; valid-tills beyond what the product can hold saturate instead of overflowing.
bool isStale(int64_t validTillMs, int64_t now100ns) {
    // The largest valid-till whose product still fits: 922337203685477 ms. The two tests below
    // settle everything outside plus or minus this limit before the multiplication, since signed
    // overflow is undefined.
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 10000;
    if (validTillMs > limit)
        return false;
    if (validTillMs < -limit)
        return true;
    // The comparison is strict: a valid-till of 1000 ms becomes 10000000 units, still good when
    // now is 10000000 and stale from 10000001 on.
    return validTillMs * 10000 < now100ns;
}

// One second is 10000000 of these ticks. The wall clock is used because valid-tills are calendar
// times, so setting the computer's clock moves the moment a token counts as stale.
int64_t now100ns() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Drops the upper half of a 64-bit id: 0x100000005 gives 5.
uint32_t low32(uint64_t id) {
    return static_cast<uint32_t>(id);
}
// The same low half read as a signed number: 4294967295 gives -1.
int32_t low32Signed(uint64_t id) {
    return static_cast<int32_t>(static_cast<uint32_t>(id));
}

} // namespace

// One transport object serves the client for its whole life; the requests share it one at a time
// under the mutex.
RestApiCloud::RestApiCloud() : interaction(std::make_unique<ApiInteraction>()) {}

RestApiCloud::~RestApiCloud() = default;

// Runs vsnprintf twice, first to measure and then to write, so no length limit applies. An empty
// result or a formatting error gives an empty text.
std::string RestApiCloud::format(const char *pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy, taken before the
    // first one runs.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        // vsnprintf also writes a closing zero: for a length of 5 the text grows to 6 characters
        // and is cut back to 5 afterwards.
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(&text[0], text.size(), pattern, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

std::string RestApiCloud::splitVersion(const std::string &url) {
    return Cloud::splitVersion(url);
}

// The common road of the cloud requests; only the firmware query goes round it. The caller must
// hold the mutex, and passes an empty token for endpoints that work without a login.
std::string RestApiCloud::send(const std::string &path, const std::string &token, const std::string &body,
                               bool post, int32_t &code) {
    ApiRequest request;
    request.path = path;
    request.token = token;
    request.body = body;
    // Set before the call, so the caller never reads a code left from somewhere else.
    code = unknownError;
    return interaction->sendRequest(std::move(request), &code, post);
}

// --- login and account ---------------------------------------------------------------

int RestApiCloud::login(VSDK_CLOUD_tokenInfo &reply, const VSDK_CLOUD_secureLoginRequest &request) {
    Lock lock(mutex);
    int32_t code = unknownError;
    const std::string body =
        send("/security/login", "",
             format("email=%s&password=%s", enc(request.email).c_str(), enc(request.password).c_str()), true,
             code);
    if (body.empty() || code != 0)
        return code;
    try {
        // The reader writes into the caller's reply member by member, so after a failure that
        // object may be partly filled although the record is untouched.
        readLoginReply(parseJson(ApiInteraction::extractJson(body)), reply);
    } catch (const std::exception &) {
        return unknownError; // the login record and the flag stay as they were
    }
    // The record is replaced only after the whole reply was read, so later token checks work on a
    // complete set. The address test skips copying the record onto itself.
    if (&reply != &record)
        record = reply;
    loggedIn = true;
    return 0;
}

// Takes the mutex and hands over to the Locked form. std::mutex is not recursive, so a method that
// already holds it must call getTokenLocked instead, or it would block itself.
int RestApiCloud::getToken() {
    Lock lock(mutex);
    return getTokenLocked();
}

// Trades the long token for a new short one and writes the new pair straight into the record; the
// long token and its valid-till are not changed. Needs the mutex held and an earlier login.
int RestApiCloud::getTokenLocked() {
    if (!loggedIn)
        return unknownError;
    int32_t code = unknownError;
    const std::string body =
        send("/security/getToken", "", format("token=%s", enc(record.longToken).c_str()), true, code);
    if (body.empty() || code != 0)
        return code;
    try {
        readShortToken(parseJson(ApiInteraction::extractJson(body)), record);
    } catch (const std::exception &) {
        return unknownError;
    }
    return 0;
}

int RestApiCloud::checkToken() {
    Lock lock(mutex);
    return checkTokenLocked();
}

// Decides in order: not logged in gives 8; a good short token gives 0 without a request; with both
// run out it gives 8; with only the short one run out, the result is that of the refresh. Callers
// must read record.shortToken after this returns, since it may have been replaced.
int RestApiCloud::checkTokenLocked() {
    if (!loggedIn)
        return unknownError;
    // Only the two valid-tills are logged, not the tokens themselves.
    vsdk::vsdkLog("Date and Time: = " + calendarText(record.shortTokenValidTill));
    vsdk::vsdkLog("Date and Time: = " + calendarText(record.longTokenValidTill));
    // One clock reading serves both tests, so the two tokens are judged at the same moment.
    const int64_t now = now100ns();
    // The long token is looked at only once the short one has run out; a stale long token does not
    // stop calls while the short one holds.
    if (!isStale(record.shortTokenValidTill, now))
        return 0;
    if (isStale(record.longTokenValidTill, now)) {
        vsdk::vsdkLog("LONG TOKEN INVALID");
        return unknownError;
    }
    return getTokenLocked();
}

int RestApiCloud::updateUserPassword(const VSDK_CLOUD_passwordInfo *info) {
    Lock lock(mutex);
    // Tested before the token check, so a null argument costs no refresh request.
    if (!info)
        return unknownError;
    const int checked = checkTokenLocked();
    if (checked != 0)
        return checked;
    int32_t code = unknownError;
    // The code alone decides the result and the reply text is dropped. The tokens in the record
    // stay as they are after a password change.
    send("rest/User/updateUserPassword", record.shortToken,
         format("old_password=%s&new_password=%s", enc(info->oldPassword).c_str(),
                enc(info->newPassword).c_str()),
         true, code);
    return code;
}

int RestApiCloud::registrationRequest(const VSDK_CLOUD_new_user_info *info) {
    Lock lock(mutex);
    if (!info)
        return unknownError;
    // Needs no login, so neither the record nor the token check plays a part.
    int32_t code = unknownError;
    const std::string body = send("/security/registrationRequest", "",
                                  format("email=%s&password=%s&promo_code=%s&language_code=%s",
                                         enc(info->email).c_str(), enc(info->password).c_str(),
                                         enc(info->promoCode).c_str(), enc(info->languageCode).c_str()),
                                  true, code);
    // An answer without a body counts as a failure even when its code is 0, unlike in
    // registrationConfirmation, which passes the code on.
    return body.empty() ? unknownError : code;
}

int RestApiCloud::registrationConfirmation(const VSDK_CLOUD_confirmationInfo *info) {
    Lock lock(mutex);
    if (!info)
        return unknownError;
    // The security key goes with the email it belongs to; the account is not logged in by this,
    // and login remains a separate call.
    int32_t code = unknownError;
    send("/security/registrationConfirmation", "",
         format("email=%s&security_key=%s", enc(info->email).c_str(), enc(info->securityKey).c_str()), true,
         code);
    return code;
}

// Works without a login and leaves the record alone; the code from send is the whole result.
int RestApiCloud::recoveryRequest(const std::string &email) {
    Lock lock(mutex);
    int32_t code = unknownError;
    send("/security/recoveryRequest", "", format("email=%s", enc(email).c_str()), true, code);
    return code;
}

int RestApiCloud::recoveryConfirmation(const VSDK_CLOUD_recoveryInfo *info) {
    Lock lock(mutex);
    if (!info)
        return unknownError;
    // Sends the password together with the email and security key. The record is not updated, so
    // tokens held from an earlier login stay in use here.
    int32_t code = unknownError;
    send("/security/recoveryConfirmation", "",
         format("email=%s&password=%s&security_key=%s", enc(info->email).c_str(), enc(info->password).c_str(),
                enc(info->securityKey).c_str()),
         true, code);
    return code;
}

// --- device access -------------------------------------------------------------------

int RestApiCloud::accessDevice(CloudAccessReply &reply, const CloudAccessRequest &request) {
    Lock lock(mutex);
    int32_t code = unknownError;
    const std::string body =
        send("/access/accessDevice", "",
             format("device_hwid=%s&device_port=%s&connection_count=%s",
                    std::to_string(request.hardwareId).c_str(), std::to_string(request.devicePort).c_str(),
                    std::to_string(static_cast<int>(request.connectionFlag) + 1).c_str()),
             true, code);
    // Without a body the code from send is returned, 8 unless the transport wrote another; the
    // 4001 below is for refusals that came with a body.
    if (body.empty())
        return code;
    if (code != 0)
        return DEVICE_4001_OFFLINE; // the cloud's own refusal code is not passed on
    try {
        readAccessReply(parseJson(ApiInteraction::extractJson(body)), reply);
    } catch (const std::exception &) {
        return DEVICE_4001_OFFLINE;
    }
    return 0;
}

int RestApiCloud::extAccessDevice(CloudAccessReply &reply, const std::string &clientKey,
                                  const CloudAccessRequest &request) {
    Lock lock(mutex);
    // The client key takes the place of a login here. Address and key are escaped because they are
    // free text; the two numbers need no escaping.
    int32_t code = unknownError;
    const std::string body =
        send("/access/extAccessDevice", "",
             format("device_hwid=%s&device_port=%s&device_address=%s&client_key=%s",
                    std::to_string(request.hardwareId).c_str(), std::to_string(request.devicePort).c_str(),
                    enc(request.deviceAddress).c_str(), enc(clientKey).c_str()),
             true, code);
    // Unlike accessDevice, this passes the refusal code on unchanged and leaves reply as the
    // caller gave it.
    if (body.empty() || code != 0)
        return code;
    try {
        readAccessReply(parseJson(ApiInteraction::extractJson(body)), reply);
    } catch (const std::exception &) {
        // readAccessReply writes nothing when it fails, so an address from an earlier attempt
        // would survive in reply and could be taken for the answer.
        reply.serverAddress.clear();
        return unknownError;
    }
    return 0;
}

int RestApiCloud::probeDevice(VSDK_GeneralDeviceInfo *info, const std::string &hardwareId) {
    Lock lock(mutex);
    if (!info)
        return unknownError;
    int64_t number = 0;
    try {
        // Turns the textual id into the number the endpoint expects; it is signed here and is made
        // unsigned again for the query.
        number = vsdk::hwidToNumber(hardwareId);
    } catch (const std::exception &) {
        return unknownError; // no hardware id: nothing to ask
    }
    int32_t code = unknownError;
    // The cast keeps ids with the top bit set positive: -1 is sent as 18446744073709551615. The
    // request is a POST with an empty body, its one parameter being in the address.
    const std::string body =
        send("/access/probeDevice?device_hwid=" + std::to_string(static_cast<uint64_t>(number)), "", "", true,
             code);
    if (body.empty())
        return code;
    // The reply is read even when the code is not 0, so info can be filled while the method still
    // returns an error; callers must look at the result too.
    try {
        readProbeReply(parseJson(ApiInteraction::extractJson(body)), *info);
    } catch (const std::exception &) {
        vsdk::vsdkTrace("Error while parse probeDevice json\n");
        return unknownError;
    }
    return code;
}

int RestApiCloud::getCloudConfiguration(uint64_t hardwareId, bool *webAccess) {
    Lock lock(mutex);
    if (!webAccess)
        return unknownError;
    const int checked = checkTokenLocked();
    if (checked != 0)
        return checked;
    int32_t code = unknownError;
    const std::string body = send("/rest/Device/CloudConfiguration/getCloudConfiguration?device_hwid=" +
                                      std::to_string(hardwareId),
                                  record.shortToken, "", false, code);
    if (code != 0)
        return code;
    // The assignment happens only after parsing and lookup have succeeded, so on failure the
    // caller's flag keeps its value.
    try {
        *webAccess = boolOf(parseJson(body), "web_access_available");
    } catch (const std::exception &) {
        return unknownError;
    }
    return 0;
}

// --- device list ---------------------------------------------------------------------

int RestApiCloud::getDeviceList(VSDK_CLOUD_userDeviceList *list, VSDK_CLOUD_tokenInfo *login) {
    Lock lock(mutex);
    if (!list || !login)
        return unknownError;
    // The caller's record must come from the current login (and its latest refresh).
    if (login->shortToken != record.shortToken)
        return unknownError;
    // The comparison above has to come first: a refresh here replaces record.shortToken, and the
    // caller's copy would then no longer match.
    const int checked = checkTokenLocked();
    if (checked != 0)
        return checked;
    std::string path = "rest/DeviceList/getDeviceList";
    // An empty group adds no parameter and leaves the group in the record as it was.
    if (!login->groupId.empty()) {
        record.groupId = login->groupId;
        path += format("?group_id=%s", login->groupId.c_str());
    }
    int32_t code = unknownError;
    // Sent with the record's token, not the caller's, because the check may just have renewed it.
    const std::string body = send(path, record.shortToken, "", false, code);
    if (body.empty() || code != 0)
        return code;
    try {
        readDeviceList(parseJson(ApiInteraction::extractJson(body)), *list);
    } catch (const std::exception &) {
        return unknownError;
    }
    return 0;
}

// --- streams, timeline and archive ---------------------------------------------------

int RestApiCloud::getCloudLinks(int32_t cameraId, std::string *link) {
    Lock lock(mutex);
    if (!link)
        return unknownError;
    const int checked = checkTokenLocked();
    if (checked != 0)
        return checked;
    // Read at each call, so a change of the settings reaches the next request.
    const std::string host = transportSettings().oldApiHost;
    int32_t code = unknownError;
    // The id passes through uint32_t so that a negative one is not widened with its sign: -1 goes
    // out as 4294967295 even where unsigned long has 64 bits.
    const std::string body =
        send(format("/rest/Camera/CloudLink/getCloudLinks?camera_id=%lu&update_streaming_key=%d"
                    "&hostname=%s",
                    static_cast<unsigned long>(static_cast<uint32_t>(cameraId)), 0, host.c_str()),
             record.shortToken, "", false, code);
    if (code != 0)
        return code;
    try {
        const json reply = parseJson(body);
        // A reply that is no object, or whose list is missing or empty, is not an error: the
        // result is 0 and link keeps its old value. Only the first entry of the list is used.
        const auto it = reply.is_object() ? reply.find("cloud_link_main_stream") : reply.end();
        if (it != reply.end() && it->is_array() && !it->empty())
            *link = textOf(it->front(), "streaming_url_player");
    } catch (const std::exception &) {
        return unknownError;
    }
    return 0;
}

int RestApiCloud::getPrivateStream(int32_t cameraId, std::string &streamUrl) {
    Lock lock(mutex);
    const int checked = checkTokenLocked();
    if (checked != 0)
        return checked;
    int32_t code = unknownError;
    const std::string body = send(format("/rest/Video/getPrivateStream?camera_id=%lu",
                                         static_cast<unsigned long>(static_cast<uint32_t>(cameraId))),
                                  record.shortToken, "", false, code);
    if (code != 0)
        return code;
    try {
        const json reply = parseJson(body);
        // Without this member the method still returns 0 and leaves streamUrl alone, so a caller
        // should start with an empty text to notice it.
        if (reply.is_object() && reply.contains("stream_url"))
            streamUrl = asText(reply["stream_url"]);
    } catch (const std::exception &) {
        return unknownError;
    }
    return 0;
}

int RestApiCloud::getWebStream(uint64_t hardwareId, std::string *url) {
    Lock lock(mutex);
    if (!url)
        return unknownError;
    const int checked = checkTokenLocked();
    if (checked != 0)
        return checked;
    int32_t code = unknownError;
    // The hardware id is sent with all its 64 bits, whereas camera ids are cut to 32.
    const std::string body = send("/rest/Video/getWebStream?device_hwid=" + std::to_string(hardwareId),
                                  record.shortToken, "", false, code);
    if (code != 0)
        return code;
    try {
        *url = textOf(parseJson(body), "stream_url");
    } catch (const std::exception &) {
        return unknownError;
    }
    return 0;
}

int RestApiCloud::getTimeline(VSDK_CLOUD_ArchiveSearchInfo request, std::vector<int32_t> *values) {
    Lock lock(mutex);
    if (!values)
        return unknownError;
    const int checked = checkTokenLocked();
    if (checked != 0)
        return checked;
    int32_t code = unknownError;
    // Here the low half of the camera id is sent signed, so 4294967295 becomes -1; the playback
    // and archive requests send it unsigned.
    const std::string body = send(format("/rest/Video/getTimeline?camera_id=%li&date=%s&slice_duration=%d",
                                         static_cast<long>(low32Signed(request.cameraId)),
                                         request.date.c_str(), request.sliceDuration),
                                  record.shortToken, "", false, code);
    if (code != 0)
        return code;
    try {
        // New values go behind those already in the vector; a caller that wants only this answer
        // must pass an empty one.
        readTimeline(parseJson(body), *values);
    } catch (const std::exception &) {
        return unknownError;
    }
    return 0;
}

int RestApiCloud::getVideoPlaybackURL(VSDK_CLOUD_getVideoPlaybackURLRequest request,
                                      std::vector<CloudVideoFragment> *fragments) {
    Lock lock(mutex);
    if (!fragments)
        return unknownError;
    const int checked = checkTokenLocked();
    if (checked != 0)
        return checked;
    int32_t code = unknownError;
    const std::string body =
        send(format("/rest/Video/getVideoPlaybackURL?camera_id=%lu&date_from=%s&date_to=%s&mode=%s",
                    static_cast<unsigned long>(low32(request.cameraId)), request.dateFrom.c_str(),
                    request.dateTo.c_str(), "ALL"),
             record.shortToken, "", false, code);
    if (code != 0)
        return code;
    // Parsing and reading are separate steps so that the caller's list is emptied only once the
    // reply is known to be JSON.
    json reply;
    try {
        reply = parseJson(body);
    } catch (const std::exception &) {
        return unknownError; // the list stays as it was
    }
    // readFragments appends, so without this the fragments of an earlier search would stay in
    // front. If it fails half-way, the list holds those read so far.
    fragments->clear();
    try {
        readFragments(reply, *fragments);
    } catch (const std::exception &) {
        return unknownError;
    }
    return 0;
}

int RestApiCloud::getVideoPlaybackExtURL(VSDK_CLOUD_getVideoPlaybackExtRequest request,
                                         VSDK_CLOUD_getVideoPlaybackExtResponse &response) {
    Lock lock(mutex);
    const int checked = checkTokenLocked();
    if (checked != 0)
        return checked;
    // No request for the playlist is made here, only a token refresh if one is due.
    response.date = request.date;
    // The token is part of the address, so the address is built after the check. Token T, camera 7
    // and date D give a path ending in /extPlayList/T/7/D/ALL/playlist.m3u8.
    response.playlistUrl = interaction->baseAddress() + "/extPlayList" +
                           format("/%s/%d/%s/%s/playlist.m3u8", record.shortToken.c_str(),
                                  low32Signed(request.cameraId), request.date.c_str(), "ALL");
    return 0;
}

int RestApiCloud::downloadVideoArchive(VSDK_CLOUD_getVideoPlaybackURLRequest request, std::string *fileName) {
    Lock lock(mutex);
    if (!fileName)
        return unknownError;
    const int checked = checkTokenLocked();
    if (checked != 0)
        return checked;
    // Built apart from the path so that it can be logged; the token is handed to send separately
    // and does not appear in it.
    const std::string query =
        format("?camera_id=%lu&date_from=%s&date_to=%s&video_format=%s&mode=%s&full_encoding=%d",
               static_cast<unsigned long>(low32(request.cameraId)), request.dateFrom.c_str(),
               request.dateTo.c_str(), request.videoFormat.c_str(), "ALL", request.fullEncoding ? 1 : 0);
    vsdk::vsdkLog("Request -> " + query);
    int32_t code = unknownError;
    const std::string body =
        send("/rest/Video/downloadVideoArchive" + query, record.shortToken, "", false, code);
    if (code != 0)
        return code;
    try {
        // Held in a local until it has passed the test below, so a refused name never reaches the
        // caller.
        const std::string name = textOf(parseJson(body), "filename");
        // The name is joined to the cloud's own address: it must not name another host.
        if (!ApiInteraction::isPlainPath(name)) {
            vsdk::vsdkLog("RestApiCloud::downloadVideoArchive refused a file name that is not a plain path");
            return unknownError;
        }
        *fileName = name;
    } catch (const std::exception &) {
        return unknownError;
    }
    return 0;
}

// --- firmware ------------------------------------------------------------------------

bool RestApiCloud::getLastFirmware(VSDK_FirmwareVersionInfo *info, const std::string &deviceCode) {
    Lock lock(mutex);
    if (!info)
        return false;
    // Needs no login. The code is not looked at afterwards: an empty body or an unreadable one
    // decides the failure.
    int32_t code = 0;
    const std::string body = interaction->getFirmwareInfo(deviceCode, &code);
    if (body.empty())
        return false;
    try {
        readFirmwareInfo(parseJson(body), *info);
    } catch (const std::exception &) {
        // Only an unreadable answer sets this status; after an empty answer info is left
        // untouched.
        info->status = 2;
        return false;
    }
    return true;
}

void installRestClient() {
    // The factory makes a new client on each call, with its own mutex, record and login flag, so a
    // login on one object does not log in another.
    ApiCloud::setFactory([] { return std::unique_ptr<ApiCloud>(new RestApiCloud()); });
    installCloudMedia();
}

} // namespace Cloud
