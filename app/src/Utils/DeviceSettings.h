#pragma once
// Device-side defaults that a deployment may change without a new build: the factory
// credentials of new devices (shared by the wizard and the settings pages) and the
// wizard's bound on waiting for running jobs when it closes. Per-user settings store
// (organisation = branding projectName, application "Velmoran", group "device").
#include <QString>

namespace Utils {

// "device/factoryUserName", default "admin".
QString factoryUserName();
// "device/factoryPassword", default "qorvu".
QString factoryPassword();
// "device/wizardCloseWait_s", default 300 (longer than a device's reboot wait).
// A test may set its own bound in milliseconds; 0 returns to the setting.
int wizardCloseWaitMs();
void setWizardCloseWaitMs(int ms);
// "device/rebootWait_ms", default 120000: how long the settings keep the wait overlay
// up after a device accepted a reboot. A test may set its own; 0 returns to the setting.
int rebootWaitMs();
void setRebootWaitMs(int ms);
// "device/resetWait_ms", default 5000: the pause after a factory reset, before the reboot.
int resetWaitMs();
void setResetWaitMs(int ms);
// "device/zvRebootWait_ms" (120000), "device/zvResetWait_ms" (5000) and
// "device/zvFormatLimit_ms" (600000): the waits the ZV backend itself keeps inside a
// reboot, a factory reset and a disk format; "device/zvUpgradeStartPause_ms" (2000) and
// "device/zvUpgradeFinishWait_ms" (30000), its pause before a firmware upgrade and its
// wait for the flashed device to restart. Read once at start; a missing, negative
// or unreadable value (or a format limit of 0) keeps the backend's own.
// "device/zvUpgradeMaxKeyIterations" (1000000): the most key-derivation rounds a device
// may ask of the firmware upload over its web API.
void applyZvDeviceWaits();
// "device/firmwareBundleMaxEntries" (256) and "device/firmwareBundleMaxBytes" (1 GiB):
// the most entries a firmware bundle may hold and bytes it may unpack to. Read once at
// start; a missing, unreadable or non-positive value keeps the layer's own.
void applyFirmwareBundleLimits();
// "device/loginTimeout_ms": the login wait of the families a device of unknown family is
// tried with before the one that answers (the layer's own, 10000, when unset). Read once
// at start; a missing, unreadable or non-positive value keeps the layer's.
void applyLoginWait();
// "device/firmwareTransferTimeout_ms", default 30000: a firmware download that receives
// nothing for this long is given up. A test may set its own; 0 returns to the setting.
int firmwareTransferTimeoutMs();
void setFirmwareTransferTimeoutMs(int ms);
// "device/formatSettleWait_ms", default 5000: the wait overlay stays this long after a
// device reported a finished format, before the disks are read again.
int formatSettleWaitMs();
void setFormatSettleWaitMs(int ms);
// The wizard's wait for a rebooting device: "device/wizardRebootSleep_ms" (60000) before
// the first look, then "device/wizardRebootLimit_ms" (120000) of LAN scans and logins.
// A test may set its own; 0 returns to the setting.
int wizardRebootSleepMs();
void setWizardRebootSleepMs(int ms);
int wizardRebootLimitMs();
void setWizardRebootLimitMs(int ms);
// "device/streamLostWait_ms", default 3000: a live stream that delivers no picture for
// this long is marked offline on its tile. Read once; a value below 500 keeps the default.
int streamLostWaitMs();

} // namespace Utils
