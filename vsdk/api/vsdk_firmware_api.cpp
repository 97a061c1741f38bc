// Firmware upgrades and the device information that decides on one.
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/api/result_guard.h"
#include "vsdk/firmware/firmware_code.h"

#include <cstring>

using vsdk::exportCall;
using vsdk::ResultGuard;

std::unique_ptr<InputFile> SdkIntegrator::unpackFirmware(const std::string &workDir,
                                                         const std::string &bundlePath) {
    UnpackFw reader(workDir, bundlePath);
    if (!reader.unpack())
        return nullptr;
    return reader.take();
}

namespace {

// Unpacks into the record and points it at the first firmware file; code 51 when
// the bundle cannot be read or lists no firmware file that exists. folder holds the
// unpacked files until its last owner lets go.
bool unpackInto(SdkIntegrator &integrator, VSDK_FirmwareUpgradeInfo &record, const std::string &workDir,
                const std::string &bundlePath, VSDK_Result &local, std::shared_ptr<void> &folder) {
    std::unique_ptr<InputFile> file = integrator.unpackFirmware(workDir, bundlePath);
    if (!file || file->firmwareFiles.empty()) {
        local.code = VSDK_ERR_FIRMWARE_UPGRADE;
        return false;
    }
    const std::string &first = file->firmwareFiles.front();
    record.filePath = first.substr(0, first.find('\0'));
    record.firmwareFileName = file->firstFileName;
    folder = file->workFolder;
    return true;
}

// The backend's start; a started upgrade keeps the unpacked files until it ends, a
// refused one leaves them to go with this call.
bool startKeeping(BaseSdkInterface &backend, VSDK_FirmwareUpgradeInfo &record, VSDK_Result *result,
                  std::shared_ptr<void> folder) {
    if (!backend.firmwareStartUpgrade(&record, result))
        return false;
    backend.keepUpgradeFolder(record.upgradeHandle, std::move(folder));
    return true;
}

} // namespace

VSDK_API bool VSDK_firmwareStartUpgrade(VSDK_LoginId loginId, VSDK_FirmwareUpgradeInfo *info,
                                        VSDK_Result *result) {
    return exportCall(result, false, [&] {
        SdkIntegrator &integrator = SdkIntegrator::instance();
        std::unique_lock<std::mutex> lock = integrator.lockApi();
        ResultGuard guard(result);
        if (!info || info->filePath.empty()) {
            guard.local().code = VSDK_ERR_BAD_ARGUMENT;
            return false;
        }
        BaseSdkInterface *backend = integrator.findBackend(loginId);
        if (!backend) {
            guard.local().code = VSDK_ERR_INVALID_LOGIN_ID;
            return false;
        }
        std::shared_ptr<void> folder;
        if (!unpackInto(integrator, *info, info->workDir, info->filePath, guard.local(), folder))
            return false;
        integrator.reopenCloudAccess(*info);
        return startKeeping(*backend, *info, guard.ptr(), std::move(folder));
    });
}

VSDK_API bool VSDK_upgradeFirmware(VSDK_LoginId loginId, VSDK_LoginInfo *loginInfo, const char *workDir,
                                   const char *bundlePath, VSDK_Result *result) {
    return exportCall(result, false, [&] {
        SdkIntegrator &integrator = SdkIntegrator::instance();
        std::unique_lock<std::mutex> lock = integrator.lockApi();
        ResultGuard guard(result);
        VSDK_FirmwareUpgradeInfo record;
        if (!bundlePath || !*bundlePath) {
            guard.local().code = VSDK_ERR_BAD_ARGUMENT;
            return false;
        }
        BaseSdkInterface *backend = integrator.findBackend(loginId);
        if (!backend) {
            guard.local().code = VSDK_ERR_INVALID_LOGIN_ID;
            return false;
        }
        std::shared_ptr<void> folder;
        if (!unpackInto(integrator, record, workDir ? workDir : "", bundlePath, guard.local(), folder))
            return false;
        if (loginInfo)
            record.loginInfo = *loginInfo;
        integrator.reopenCloudAccess(record);
        return startKeeping(*backend, record, guard.ptr(), std::move(folder));
    });
}

VSDK_API bool VSDK_firmwareStopUpgrade(VSDK_LoginId loginId, VSDK_FirmwareUpgradeInfo *info,
                                       VSDK_Result *result) {
    return exportCall(result, false, [&] {
        SdkIntegrator &integrator = SdkIntegrator::instance();
        std::unique_lock<std::mutex> lock = integrator.lockApi();
        ResultGuard guard(result);
        BaseSdkInterface *backend = integrator.findBackend(loginId);
        if (!backend) {
            guard.local().code = VSDK_ERR_INVALID_LOGIN_ID;
            return false;
        }
        return backend->firmwareStopUpgrade(info, guard.ptr());
    });
}

VSDK_API bool VSDK_getGeneralDeviceInfo(VSDK_LoginInfo *loginInfo, VSDK_GeneralDeviceInfo *info,
                                        VSDK_Result *result) {
    return exportCall(result, false, [&] {
        SdkIntegrator &integrator = SdkIntegrator::instance();
        std::unique_lock<std::mutex> lock = integrator.lockApi();
        ResultGuard guard(result);
        if (!loginInfo) {
            guard.local().code = VSDK_ERR_BAD_ARGUMENT;
            return false;
        }
        const VSDK_LoginInfoInternalPtr internal = SdkIntegrator::prepareLoginInfo(*loginInfo);
        if (!integrator.cloudEnabled()) {
            guard.local().code = VSDK_ERR_CLOUD_DISABLED;
            return false;
        }
        if (internal->sdkType == 0 && internal->loginKind == 2) {
            // The cloud's answer can take seconds: no other call of the process waits for
            // it. The client holds itself (shared) and serialises its own requests.
            lock.unlock();
            int status = 0;
            const VSDK_GeneralDeviceInfo probed = integrator.probeSdkType(*internal, status);
            if (info)
                *info = probed;
            loginInfo->sdkType = static_cast<decltype(loginInfo->sdkType)>(probed.udid);
            guard.local().code = status;
        }
        return true;
    });
}

VSDK_API bool VSDK_getLastFirmwareVersion(VSDK_GeneralDeviceInfo *info, VSDK_FirmwareVersionInfo *version,
                                          VSDK_Result *result) {
    return exportCall(result, false, [&] {
        SdkIntegrator &integrator = SdkIntegrator::instance();
        std::unique_lock<std::mutex> lock = integrator.lockApi();
        ResultGuard guard(result);
        if (!info || !version) {
            guard.local().code = VSDK_ERR_BAD_ARGUMENT;
            return false;
        }
        std::shared_ptr<ApiCloud> cloud = integrator.cloud();
        if (!cloud) {
            version->status = 8;
            return false;
        }
        // A silent firmware server holds this call for its whole time-out: no device call
        // of the process waits for it. The client is held (shared) and serialises its own
        // requests.
        lock.unlock();
        return cloud->getLastFirmware(version, vsdk::firmware::firmwareCode(*info));
    });
}
