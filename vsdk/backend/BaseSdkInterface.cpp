/*
 * Supplies the fallback behaviour of a device backend: nearly every operation refuses with a
 * not-supported code, and a family's subclass replaces those it can carry out. The base also owns
 * the export writer, which subclasses drive through the small forwarding methods, in the order
 * open, write, finish. On destruction it clears the play, export and upgrade records that are
 * still registered, so that no callback reaches a dead backend.
 */
#include "vsdk/backend/BaseSdkInterface.h"

#include "vsdk/media/FFmpegStreamWriter.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

namespace {
// The base answer of an operation the family lacks.
bool notSupported(VSDK_Result *result) {
    // A null result is accepted, so callers that want no code, such as the frame pacer, can use
    // the refusing methods too.
    BaseSdkInterface::setResult(result, VSDK_ERR_NOT_SUPPORTED);
    return false;
}
} // namespace

// The writer exists from construction on, which is why the forwarding methods below use it without
// a null check.
BaseSdkInterface::BaseSdkInterface() : exportWriter(std::make_unique<FFmpegStreamWriter>()) {}

// The progress callback keeps the bare record pointer, so the record must stay alive for as long
// as the writer may report. Without a record the callback is empty and no progress is passed on.
bool BaseSdkInterface::openExportWriter(std::string path, uint8_t reencode, VSDK_ExportInfoInternal *record) {
    vsdk::media::ExportProgressCallback progress;
    if (record)
        progress = [record](int percent) {
            // A negative percentage becomes 0; cast directly, -1 would reach the client as
            // 4294967295.
            callExportCallback(record, 1, static_cast<uint32_t>(percent < 0 ? 0 : percent), 1, 1);
        };
    return exportWriter->open(std::move(progress), path, reencode != 0);
}

// The frame structure is copied but the bytes behind its data pointer are not, so they must stay
// valid during the call.
bool BaseSdkInterface::writeExportFrame(VSDK_FrameInfo frame) {
    return exportWriter->writeFrame(frame);
}

bool BaseSdkInterface::finishExportWriter() {
    return exportWriter->finish();
}

void BaseSdkInterface::abandonExportWriter() {
    exportWriter->abandon();
}

void BaseSdkInterface::cancelExportWriter() {
    exportWriter->cancel();
}

bool BaseSdkInterface::exportWriterCancelled() const {
    return exportWriter->cancelled();
}

// The subclass part is already destroyed when this runs, so nothing here can reach a family's
// overrides or members. A family that needs the device to end its plays or upgrades must do so in
// its own destructor or earlier.
BaseSdkInterface::~BaseSdkInterface() {
    // Records a subclass left registered would outlive it; their pacers would
    // call into a destroyed backend.
    releaseLeftRecords();
    {
        // Upgrade records left by a subclass go only once no progress report runs.
        std::unique_lock<std::shared_mutex> callbacks(firmwareLock());
        // Taken after the firmware lock; code that needs both must keep this order, or two threads
        // could each wait for the other.
        std::lock_guard<std::mutex> lock(ownedLock);
        upgrades.clear();
    }
    vsdk::vsdkLog("BaseSdkInterface::~BaseSdkInterface() this: " +
                  vsdk::toHexString(reinterpret_cast<uintptr_t>(this)));
}

// Overwrites all three fields, so a subcode or flag from an earlier call does not survive in a
// reused result. A null result is ignored.
void BaseSdkInterface::setResult(VSDK_Result *result, int32_t code, int32_t subcode) {
    if (!result)
        return;
    result->code = code;
    result->subcode = subcode;
    result->flag = 0;
}

// SdkIntegrator::logout has already removed the session when it calls this, and it destroys the
// backend afterwards. A refusal here therefore does not keep the session alive.
bool BaseSdkInterface::logout(VSDK_Result *r) {
    return notSupported(r);
}
// Leaves both arguments untouched and sets no code; the integrator passes on only the returned
// bool.
bool BaseSdkInterface::GetLastLoginInfo(VSDK_LoginInfo *, VSDK_Result *) {
    return false;
}

// Answers from the stored deviceInfo without asking the device, so it is only as current as the
// last write to that member. It reports success even when out is null.
bool BaseSdkInterface::getDeviceInfo(DeviceInfo *out, VSDK_Result *result) {
    if (out)
        *out = deviceInfo;
    setResult(result, VSDK_SUCCESS);
    return true;
}

// As in the other refusals below, the unnamed arguments are neither read nor written. The caller's
// structure keeps its old contents, and only the return value and the code show that nothing was
// fetched.
bool BaseSdkInterface::getDeviceIpInfo(VSDK_DeviceIpInfo *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::setDeviceIpInfo(VSDK_DeviceIpInfo *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::getChannelsInfo(std::vector<VSDK_ChannelInfo> *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::setChannelsInfo(std::vector<VSDK_ChannelInfo> *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::getLogs(VSDK_LogQuery *, VSDK_LogList *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::FillUserPermissionsManager(VSDK_UserPermissionsManager *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::AddUser(VSDK_UserInfo *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::ModifyUser(const std::string &, const std::string &, VSDK_UserInfo *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::DeleteUser(VSDK_UserInfo *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::AddGroup(VSDK_GroupInfo *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::ModifyGroup(const std::string &, VSDK_GroupInfo *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::DeleteGroup(VSDK_GroupInfo *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::getWIFIsettings(VSDK_WifiSettings *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::setWIFIsettings(VSDK_WifiSettings *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::wifiScan(VSDK_WifiSettings *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::getDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::setDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::digitChannelConfig_SearchDevice(VSDK_DigitalChannelSearch *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::GetTimeAndTimeSettings(VSDK_TimeSettings *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::SetTimeAndTimeSettings(VSDK_TimeSettings *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::resetDevice(VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::rebootDevice(VSDK_Result *r) {
    return notSupported(r);
}

// The STD operations return their data by value, so a refusal looks like an empty answer. Only the
// code in the result tells "no persons" from "not supported", and a caller that passes null cannot
// tell them apart.
VSDK_STD_PersonList BaseSdkInterface::STD_getPersons(VSDK_Result *r, VSDK_STD_PersonType, int32_t, int32_t,
                                                     int) {
    notSupported(r);
    return {};
}
VSDK_STD_Status BaseSdkInterface::STD_addPerson(VSDK_Result *r, VSDK_STD_Person, std::string) {
    notSupported(r);
    return {};
}
VSDK_STD_Status BaseSdkInterface::STD_editPerson(VSDK_Result *r, VSDK_STD_Person, std::string) {
    notSupported(r);
    return {};
}
VSDK_STD_Status BaseSdkInterface::STD_deletePerson(VSDK_Result *r, VSDK_STD_Person) {
    notSupported(r);
    return {};
}
// Neither the array nor its count is looked at, so a null array with a nonzero count is harmless
// in this version.
VSDK_STD_Status BaseSdkInterface::STD_deletePersons(VSDK_Result *r, VSDK_STD_PersonType,
                                                    const VSDK_STD_Person *, uint64_t) {
    notSupported(r);
    return {};
}
VSDK_STD_PersonCount BaseSdkInterface::STD_getPersonsCount(VSDK_Result *r, VSDK_STD_PersonType) {
    notSupported(r);
    return {};
}
VSDK_STD_AttendanceList BaseSdkInterface::STD_requestAttendance(VSDK_Result *r, VSDK_STD_PersonType, int32_t,
                                                                int32_t, const VSDK_DateTime *,
                                                                const VSDK_DateTime *) {
    notSupported(r);
    return {};
}
VSDK_STD_PersonDetails BaseSdkInterface::STD_getPersonDetails(VSDK_Result *r, int, std::string) {
    notSupported(r);
    return {};
}

bool BaseSdkInterface::changePassword(VSDK_LoginInfoInternalPtr, std::string, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::setDhcpState(bool, VSDK_Result *r) {
    return notSupported(r);
}
// The flag is not written on refusal; a caller must check the return value before reading it.
bool BaseSdkInterface::getDhcpState(bool *, VSDK_Result *r) {
    return notSupported(r);
}
// A family without this operation answers with a failure, not with a flag of false.
bool BaseSdkInterface::getArchiveAvailable(bool *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::archiveSearch(VSDK_ArchiveSearchInfo *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::PTZControl(VSDK_PtzCommand *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::getMacAddress(std::string *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::getRecordSettings(VSDK_RecordSettings *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::setRecordSettings(VSDK_RecordSettings *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::getOperatingModeSettings(VSDK_OperatingModeSettings *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::setOperatingModeSettings(VSDK_OperatingModeSettings *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::getVideoMotionSettings(VSDK_MotionSettings *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::setVideoMotionSettings(VSDK_MotionSettings *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::getStorageInfo(VSDK_StorageList *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::formatStorage(VSDK_StorageList *, int, VSDK_Result *r) {
    return notSupported(r);
}
// With no family library behind it the base owns no login id, so it matches none, whatever the
// number.
bool BaseSdkInterface::hasSdkLoginId(uint64_t) {
    return false;
}
// An empty JSON object, so a caller that parses the text gets valid input with no options in it.
// No code reports the lack of support.
std::string BaseSdkInterface::getVideoOptions(int, std::string) {
    return "{}";
}
bool BaseSdkInterface::setVideoOptions(int, std::string) {
    return false;
}

// The record is neither stored nor changed, so after a refusal the base holds no pointer to it.
bool BaseSdkInterface::doLiveVideoPlay(VSDK_LivePlayInfoInternal *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::doArchiveVideoPlay(VSDK_ArchivePlayInfoInternal *, VSDK_Result *r) {
    return notSupported(r);
}
// Also called from ArchiveFramePacer::pushFrame, on the thread that delivers the frames, with a
// null result and the answer ignored. An override must cope with both and with archivePlayLock
// already being held.
bool BaseSdkInterface::archiveVideoPause(VSDK_ArchivePlayInfoInternal *, VSDK_Result *r) {
    return notSupported(r);
}
// The pacer calls this from its timer thread on every tick while a started queue is empty, again
// with a null result. An override must bear repeated calls and must not clear the pacer from
// there, as that would make the timer's thread wait for itself.
bool BaseSdkInterface::archiveVideoResume(VSDK_ArchivePlayInfoInternal *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::archiveVideoSlowDown(VSDK_ArchivePlayInfoInternal *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::archiveVideoSpeedUp(VSDK_ArchivePlayInfoInternal *, VSDK_Result *r) {
    return notSupported(r);
}
// The export writer stays unopened on this refusal, so there is nothing to finish or abandon
// afterwards.
bool BaseSdkInterface::doArchiveVideoStartExport(VSDK_ExportInfoInternal *, VSDK_Result *r) {
    return notSupported(r);
}
bool BaseSdkInterface::doFirmwareStartUpgrade(VSDK_FirmwareUpgradeInfoInternal *, VSDK_Result *r) {
    return notSupported(r);
}
// Removes nothing from the upgrades list; a record a subclass put there and left behind stays
// until the destructor clears it.
bool BaseSdkInterface::doFirmwareCloseUpgrade(VSDK_FirmwareUpgradeInfoInternal *, VSDK_Result *r) {
    return notSupported(r);
}
