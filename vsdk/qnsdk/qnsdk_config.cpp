// QnsdkInterface: network, DHCP, MAC, password, reboot and factory reset over
// OptrinetAPI's configuration calls, and the person database of a face terminal.
#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "OptrinetAPI.h"
#include "vsdk/api/result_guard.h"
#include "vsdk/qnsdk/QnsdkInterface.h"
#include "vsdk/qnsdk/qnsdk_records.h"
#include "vsdk/util/vsdk_log.h"

using vsdk::vsdkLog;
using vsdk::vsdkTrace;
using namespace vsdk::qnsdk;

namespace {

// The first five go to getConfig() and setConfig() as the command; kRebootKind goes to
// Optrinet_ControlDVR instead.
constexpr int32_t kNetCommonCommand = 40;
constexpr int32_t kDnsCommand = 63;
constexpr int32_t kDhcpCommand = 57;
constexpr int32_t kPasswordCommand = 28;
constexpr int32_t kDefaultConfigCommand = 53;
constexpr int32_t kRebootKind = 0;

// Reads into a record the caller has already sized, since its size is the capacity told to the
// library. The library's answer comes back unchanged: callers take 1 or more as success and keep a
// lower one as the subcode. returned is filled on failure too.
int32_t getConfig(int64_t handle, int32_t command, std::vector<uint8_t> &record, int waitMs,
                  uint32_t *returned = nullptr) {
    uint32_t size = 0;
    const int32_t r = Optrinet_GetDevConfig(handle, command, 0, record.data(),
                                            static_cast<int32_t>(record.size()), &size, waitMs);
    if (returned)
        *returned = size;
    return r;
}

// Hands back the library's raw answer, because some writes have a third outcome besides success
// and failure: taken, but only in force after a reboot.
int32_t setConfig(int64_t handle, int32_t command, int32_t channel, const uint8_t *record, size_t size,
                  int waitMs) {
    return Optrinet_SetDevConfig(handle, command, channel, record, static_cast<int32_t>(size), waitMs);
}

// Returns false so that a slot can record its error and leave in one statement. With code
// VSDK_ERR_NETCFG_READ and an answer of 0 the result becomes {VSDK_ERR_NETCFG_READ, 0, 0}; the
// last field is the reboot flag that rebootToApply() sets to 1.
bool failWith(VSDK_Result &local, int32_t code, int32_t subcode = 0) {
    local = VSDK_Result{code, subcode, 0};
    return false;
}

// A person-database record's status: 1 accepted (code 0), anything else code 5.
void answerOf(VSDK_Result *result, const VSDK_STD_Status &status) {
    // A refusal by the terminal and a missing reply (status 0) give the same code here; the caller
    // tells them apart by the status in the returned record.
    BaseSdkInterface::setResult(result, status.code == 1 ? VSDK_SUCCESS : VSDK_ERR_BAD_ARGUMENT);
}

} // namespace

// One instance serves all backends. Each call loads its value when it starts, so a change affects
// later calls and not a wait already running.
QnsdkInterface::Settings &QnsdkInterface::settings() {
    static Settings s;
    return s;
}

void QnsdkInterface::makePersonDb(VSDK_LoginInfoInternalPtr info) {
    PersonDbSettings db;
    // Only a positive port overrides the client's own: 0 leaves servicePort at 8011, while 9000
    // would replace it.
    if (const int port = settings().personDbPort.load(); port > 0)
        db.servicePort = port;
    vsdk::BackendServices &services = services_;
    // The relay captures services and not this backend, so it depends only on services staying
    // alive.
    PersonDbRelay relay = [&services](uint64_t hardwareId, uint16_t servicePort, std::string &host,
                                      int32_t &port) {
        return services.cloudRelay(hardwareId, servicePort, host, port);
    };
    personDb = std::make_unique<PersonDbClient>(std::move(info), db, std::move(relay));
}

bool QnsdkInterface::rebootToApply(VSDK_Result &local, int waitMs) {
    // The write was already accepted, so a failed reboot command must not turn it into an error.
    // The flag in the result still tells the caller that a reboot belongs to the change.
    Optrinet_ControlDVR(loginHandle, kRebootKind, waitMs, nullptr); // the change is taken either way
    local = VSDK_Result{VSDK_SUCCESS, 0, 1};
    return true;
}

// ------------------------------------------------------------------ network

bool QnsdkInterface::getDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    VSDK_Result &local = guard.local();
    if (!info)
        return failWith(local, VSDK_ERR_BAD_ARGUMENT);
    const int wait = settings().configMs.load();
    std::vector<uint8_t> common(kNetCommonSize, 0), dns(kNetDnsSize, 0);
    // The two reads fail with different codes, so the caller can tell which record was missing;
    // the subcode is the library's answer.
    if (const int32_t r = getConfig(loginHandle, kNetCommonCommand, common, wait); r < 1)
        return failWith(local, VSDK_ERR_NETWORK_SETTINGS_1, r);
    if (const int32_t r = getConfig(loginHandle, kDnsCommand, dns, wait); r < 1)
        return failWith(local, VSDK_ERR_NETWORK_SETTINGS_2, r);
    // The caller's record is filled only after both reads succeeded, so a failure leaves it as it
    // was.
    readAddresses(common.data(), dns.data(), *info);
    return true;
}

// Writes the DNS record first and the address record second, each as read, change, write. A DNS
// failure ends the call before the address record is touched. A reboot the DNS write asks for is
// put off until the address is written, since rebooting in between would cut the second write off.
bool QnsdkInterface::setDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    VSDK_Result &local = guard.local();
    if (!info)
        return failWith(local, VSDK_ERR_BAD_ARGUMENT);
    // The same wait goes to two reads, two writes and perhaps the reboot, so the default of 20000
    // ms can add up to about 100 seconds.
    const int wait = settings().networkMs.load();
    // Each record is read first so the fields the VSDK record does not carry stay as
    // the device has them; the read's own answer is not needed.
    std::vector<uint8_t> dns(kNetDnsSize, 0);
    getConfig(loginHandle, kDnsCommand, dns, wait);
    // The null argument leaves out the other record; only the DNS fields are changed here, and
    // only the address fields in the second call.
    writeAddresses(*info, nullptr, dns.data());
    const int32_t dnsWritten = setConfig(loginHandle, kDnsCommand, 0, dns.data(), dns.size(), wait);
    const WriteStep dnsStep = dnsWriteStep(dnsWritten);
    if (dnsStep == WriteStep::fail)
        return failWith(local, VSDK_ERR_NETWORK_SETTINGS_1, dnsWritten);

    std::vector<uint8_t> common(kNetCommonSize, 0);
    getConfig(loginHandle, kNetCommonCommand, common, wait);
    writeAddresses(*info, common.data(), nullptr);
    const int32_t written = setConfig(loginHandle, kNetCommonCommand, 0, common.data(), common.size(), wait);
    // The second argument carries over the DNS step's wish for a reboot, so that it is not lost
    // when the address write itself asks for none, and one reboot can serve both writes.
    switch (addressWriteStep(written, dnsStep == WriteStep::reboot)) {
    case WriteStep::fail:
        return failWith(local, VSDK_ERR_NETWORK_SETTINGS_1, written);
    case WriteStep::reboot:
        return rebootToApply(local, wait);
    case WriteStep::done:
        break;
    }
    return true;
}

bool QnsdkInterface::getDhcpState(bool *enabled, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    VSDK_Result &local = guard.local();
    if (!enabled)
        return failWith(local, VSDK_ERR_BAD_ARGUMENT);
    std::vector<uint8_t> dhcp(kNetDhcpSize, 0);
    // The caller's flag is set only after a successful read; a failure leaves it unchanged.
    if (const int32_t r = getConfig(loginHandle, kDhcpCommand, dhcp, settings().configMs.load()); r < 1)
        return failWith(local, VSDK_ERR_NETCFG_READ, r);
    *enabled = dhcp[0] != 0; // entry 0's Enable
    return true;
}

bool QnsdkInterface::setDhcpState(bool enabled, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    VSDK_Result &local = guard.local();
    const int wait = settings().configMs.load();
    std::vector<uint8_t> dhcp(kNetDhcpSize, 0);
    // A failed read ends the call, because the whole record is written back and the other entries
    // must hold the device's own values.
    if (const int32_t r = getConfig(loginHandle, kDhcpCommand, dhcp, wait); r < 1)
        return failWith(local, VSDK_ERR_NETCFG_READ, r);
    dhcp[0] = enabled ? 1 : 0; // entries 1 to 3 go back as read
    const int32_t written = setConfig(loginHandle, kDhcpCommand, 0, dhcp.data(), dhcp.size(), wait);
    // Tested before the failure check: this answer means the write was taken and needs a reboot,
    // and must not be reported as a refused write.
    if (written == kRebootToApply)
        return rebootToApply(local, wait);
    if (written < 1)
        return failWith(local, VSDK_ERR_DHCP_WRITE, written);
    return true;
}

bool QnsdkInterface::getMacAddress(std::string *mac, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    VSDK_Result &local = guard.local();
    if (!mac)
        return failWith(local, VSDK_ERR_BAD_ARGUMENT);
    std::vector<uint8_t> common(kNetCommonSize, 0);
    uint32_t returned = 0;
    // Success needs both a good answer and a full record, since the address is taken from a
    // position inside it. An answer of 1 with a short record fails with subcode 0, so the success
    // value 1 does not end up as an error's subcode.
    const int32_t r =
        getConfig(loginHandle, kNetCommonCommand, common, settings().configMs.load(), &returned);
    // A failure says so with a code: the caller shows an error only for one.
    if (r < 1 || returned != kNetCommonSize)
        return failWith(local, VSDK_ERR_NETWORK_SETTINGS_1, r < 1 ? r : 0);
    *mac = macOf(common.data());
    vsdkTrace("\nMorvikInterface::getMacAddress mac " + *mac + "\n");
    return true;
}

// ------------------------------------------------------------------ password

bool QnsdkInterface::changePassword(VSDK_LoginInfoInternalPtr info, std::string newPassword,
                                    VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    VSDK_Result &local = guard.local();
    if (!info)
        return failWith(local, VSDK_ERR_PASSWORD);
    // A text cut to its field would not be the one the user logs in with next.
    const auto record = passwordRecordOf(info->userName, info->password, newPassword);
    // No record means the texts could not be stored whole; the call ends before anything is sent,
    // and the device keeps its password.
    if (!record)
        return failWith(local, VSDK_ERR_PASSWORD);
    const int32_t r = setConfig(loginHandle, kPasswordCommand, 0, record->data(), record->size(),
                                settings().passwordMs.load());
    // The code is the same as for a refusal before sending; only the subcode carries what the
    // device answered.
    if (r < 1)
        return failWith(local, VSDK_ERR_PASSWORD, r);
    return true;
}

// ------------------------------------------------------------------ control

bool QnsdkInterface::rebootDevice(VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    // This call only answers yes or no, unlike the configuration calls, so the reason is fetched
    // with Optrinet_GetLastError() straight after it, before another library call can replace it.
    if (!Optrinet_ControlDVR(loginHandle, kRebootKind, settings().rebootMs.load(), nullptr))
        return failWith(guard.local(), VSDK_ERR_REBOOT, Optrinet_GetLastError());
    return true;
}

bool QnsdkInterface::resetDevice(VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    // Taken before the write so that the time the write needs counts towards the pause. With the
    // default 5000 ms, a write of 1200 ms leaves 3800 ms to sleep, and one of 6000 ms leaves none.
    const auto start = std::chrono::steady_clock::now();
    std::array<uint8_t, kDefaultConfigSize> groups;
    groups.fill(1); // every group back to its factory settings
    const int32_t r = setConfig(loginHandle, kDefaultConfigCommand, -1, groups.data(), groups.size(),
                                settings().configMs.load());
    vsdkLog("MORVIK_SetDevConfig error = " + std::to_string(r));
    // Taken, taken with a reboot, or no answer in time count as done; a refusal is
    // reported, the device kept its settings.
    if (r < 1 && r != kRebootToApply && r != kNoAnswerInTime)
        return failWith(guard.local(), VSDK_ERR_REBOOT, r);
    // Blocks the calling thread, and with it the integrator's lock, until the pause is over. A
    // negative setting counts as 0. A refused reset has already returned above without waiting.
    std::this_thread::sleep_until(start +
                                  std::chrono::milliseconds(std::max(0, settings().resetPauseMs.load())));
    return true;
}

// Both arguments are ignored; this backend offers no option text, and the empty string is the
// whole answer.
std::string QnsdkInterface::getVideoOptions(int, std::string) {
    return std::string();
}

// ------------------------------------------------------------------ person database
// No login attempt yet means no client: the slots then answer status 0 (code 5).

VSDK_STD_PersonList QnsdkInterface::STD_getPersons(VSDK_Result *result, VSDK_STD_PersonType type,
                                                   int32_t page, int32_t pageSize, int getPhoto) {
    // As in the other person slots, the record is returned whatever its status, and result repeats
    // that status as a VSDK code. Without a client the default record stands in for the reply.
    VSDK_STD_PersonList list =
        personDb ? personDb->getPersons(type, page, pageSize, getPhoto) : VSDK_STD_PersonList();
    answerOf(result, list.status);
    return list;
}

VSDK_STD_Status QnsdkInterface::STD_addPerson(VSDK_Result *result, VSDK_STD_Person person,
                                              std::string photo) {
    // person and photo are this call's own copies, so they can be moved on without another copy of
    // the photo's bytes.
    const VSDK_STD_Status s =
        personDb ? personDb->addPerson(std::move(person), std::move(photo)) : VSDK_STD_Status();
    answerOf(result, s);
    return s;
}

VSDK_STD_Status QnsdkInterface::STD_editPerson(VSDK_Result *result, VSDK_STD_Person person,
                                               std::string photo) {
    const VSDK_STD_Status s =
        personDb ? personDb->editPerson(std::move(person), std::move(photo)) : VSDK_STD_Status();
    answerOf(result, s);
    return s;
}

VSDK_STD_Status QnsdkInterface::STD_deletePerson(VSDK_Result *result, VSDK_STD_Person person) {
    const VSDK_STD_Status s = personDb ? personDb->deletePerson(std::move(person)) : VSDK_STD_Status();
    answerOf(result, s);
    return s;
}

VSDK_STD_Status QnsdkInterface::STD_deletePersons(VSDK_Result *result, VSDK_STD_PersonType type,
                                                  const VSDK_STD_Person *persons, uint64_t count) {
    // persons and count go to the client unchanged, so persons must point to at least count
    // entries for the whole call.
    const VSDK_STD_Status s = personDb ? personDb->deletePersons(type, persons, count) : VSDK_STD_Status();
    answerOf(result, s);
    return s;
}

VSDK_STD_PersonCount QnsdkInterface::STD_getPersonsCount(VSDK_Result *result, VSDK_STD_PersonType type) {
    const VSDK_STD_PersonCount c = personDb ? personDb->getPersonsCount(type) : VSDK_STD_PersonCount();
    answerOf(result, c.status);
    return c;
}

VSDK_STD_AttendanceList QnsdkInterface::STD_requestAttendance(VSDK_Result *result, VSDK_STD_PersonType type,
                                                              int32_t page, int32_t pageSize,
                                                              const VSDK_DateTime *begin,
                                                              const VSDK_DateTime *end) {
    // begin and end are handed on as pointers, null included; the client decides what a missing
    // limit means.
    VSDK_STD_AttendanceList list =
        personDb ? personDb->requestAttendance(type, page, pageSize, begin, end) : VSDK_STD_AttendanceList();
    answerOf(result, list.status);
    return list;
}

VSDK_STD_PersonDetails QnsdkInterface::STD_getPersonDetails(VSDK_Result *result, int type,
                                                            std::string personId) {
    // The details are the whole person, photo included.
    VSDK_STD_PersonDetails d =
        personDb ? personDb->getPersonDetails(type, std::move(personId), 1) : VSDK_STD_PersonDetails();
    // Must come after the fetch, because the code is derived from the status inside the record.
    answerOf(result, d.status);
    return d;
}
