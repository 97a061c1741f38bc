/*
 * Reads device waits, limits and factory credentials from the settings store, and either returns
 * them or pushes them into the device layers. A getter with a setter beside it looks at an atomic
 * override first, then at the store, then at a built-in default. The ZV and firmware bundle
 * functions fetch the layer's current values, replace those that have a usable stored entry and
 * hand the whole set back.
 */
#include "Utils/DeviceSettings.h"

#include "Utils/Branding.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/firmware/FirmwareBundle.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"

#include <QSettings>

#include <atomic>

namespace Utils {

namespace {

// Keys are looked up inside the group, so "rebootWait_ms" reads device/rebootWait_ms. The settings
// object is local to the call, so threads share none.
QVariant storedValue(const char *key, const QVariant &fallback) {
    const auto &table = Branding::brandingTable();
    QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                    QString::fromStdString(table.at("projectName")), QStringLiteral("Velmoran"));
    store.beginGroup(QStringLiteral("device"));
    return store.value(QLatin1String(key), fallback);
}

// Atomic, so a setter may run on another thread than the getter. 0 means no override, so an
// override cannot ask for a wait of nothing.
std::atomic<int> closeWaitOverrideMs{0};
std::atomic<int> rebootWaitOverrideMs{0};
std::atomic<int> resetWaitOverrideMs{0};
std::atomic<int> wizardRebootSleepOverrideMs{0};
std::atomic<int> wizardRebootLimitOverrideMs{0};

// A stored 0 is a valid wait, while an override of 0 falls through to the store. Stored 0 gives 0;
// stored -5 or a text that is no number gives the fallback.
int waitMs(const std::atomic<int> &override, const char *key, int fallback) {
    const int set = override.load();
    if (set > 0)
        return set;
    bool ok = false;
    const int stored = storedValue(key, fallback).toInt(&ok);
    return ok && stored >= 0 ? stored : fallback;
}

// A value below least is replaced by the fallback, not raised to least: with least 500 and
// fallback 3000, a stored 400 gives 3000.
int storedWaitMs(const char *key, int fallback, int least) {
    bool ok = false;
    const int stored = storedValue(key, fallback).toInt(&ok);
    return ok && stored >= least ? stored : fallback;
}

// A positive count from the store, else the fallback.
qint64 storedCount(const char *key, qint64 fallback) {
    bool ok = false;
    const qint64 stored = storedValue(key, fallback).toLongLong(&ok);
    return ok && stored > 0 ? stored : fallback;
}

} // namespace

// An empty stored name counts as unset, unlike an empty password.
QString factoryUserName() {
    const QString stored = storedValue("factoryUserName", QString()).toString();
    return stored.isEmpty() ? QStringLiteral("admin") : stored;
}

QString factoryPassword() {
    // An empty stored value is a real choice (a factory password of nothing).
    return storedValue("factoryPassword", QStringLiteral("qorvu")).toString();
}

int wizardCloseWaitMs() {
    const int override = closeWaitOverrideMs.load();
    if (override > 0)
        return override;
    bool ok = false;
    // The store holds seconds and the caller gets milliseconds: 300 becomes 300000. Unlike in
    // waitMs(), a stored 0 is refused and gives the default.
    const int seconds = storedValue("wizardCloseWait_s", 300).toInt(&ok);
    return ok && seconds > 0 ? seconds * 1000 : 300 * 1000;
}

// Negative values are folded into 0, the mark for no override. The store is not written, so an
// override ends with the process at the latest.
void setWizardCloseWaitMs(int ms) {
    closeWaitOverrideMs.store(ms > 0 ? ms : 0);
}

int rebootWaitMs() {
    return waitMs(rebootWaitOverrideMs, "rebootWait_ms", 120000);
}
void setRebootWaitMs(int ms) {
    rebootWaitOverrideMs.store(ms > 0 ? ms : 0);
}
int resetWaitMs() {
    return waitMs(resetWaitOverrideMs, "resetWait_ms", 5000);
}
void setResetWaitMs(int ms) {
    resetWaitOverrideMs.store(ms > 0 ? ms : 0);
}

int wizardRebootSleepMs() {
    return waitMs(wizardRebootSleepOverrideMs, "wizardRebootSleep_ms", 60000);
}
void setWizardRebootSleepMs(int ms) {
    wizardRebootSleepOverrideMs.store(ms > 0 ? ms : 0);
}
int wizardRebootLimitMs() {
    return waitMs(wizardRebootLimitOverrideMs, "wizardRebootLimit_ms", 120000);
}
void setWizardRebootLimitMs(int ms) {
    wizardRebootLimitOverrideMs.store(ms > 0 ? ms : 0);
}

// The static is set at the first call, and later changes in the store show after a restart. 500 is
// accepted, 499 gives 3000.
int streamLostWaitMs() {
    static const int ms = storedWaitMs("streamLostWait_ms", 3000, 500);
    return ms;
}

void applyZvDeviceWaits() {
    // Fetched first because the current values serve as fallbacks, and fields not assigned below
    // must go back unchanged.
    ZvsdkInterface::DeviceWaits waits = ZvsdkInterface::deviceWaits();
    waits.rebootWaitMs = storedWaitMs("zvRebootWait_ms", waits.rebootWaitMs, 0);
    waits.resetWaitMs = storedWaitMs("zvResetWait_ms", waits.resetWaitMs, 0);
    // A limit of 0 would fail every format before the device could answer.
    waits.formatLimitMs = storedWaitMs("zvFormatLimit_ms", waits.formatLimitMs, 1);
    ZvsdkInterface::setDeviceWaits(waits);
    // The upgrade's pause before it starts and its wait for the flashing device to restart.
    ZvsdkInterface::UpgradeTimings upgrade = ZvsdkInterface::upgradeTimings();
    upgrade.startPauseMs = storedWaitMs("zvUpgradeStartPause_ms", upgrade.startPauseMs, 0);
    upgrade.finishWaitMs = storedWaitMs("zvUpgradeFinishWait_ms", upgrade.finishWaitMs, 0);
    ZvsdkInterface::setUpgradeTimings(upgrade);
    // The key-derivation rounds a device may ask of the web road.
    ZvsdkInterface::UpgradeKeyLimits keys = ZvsdkInterface::upgradeKeyLimits();
    keys.maxIterations = storedCount("zvUpgradeMaxKeyIterations", keys.maxIterations);
    ZvsdkInterface::setUpgradeKeyLimits(keys);
}

void applyFirmwareBundleLimits() {
    vsdk::firmware::BundleLimits limits = vsdk::firmware::bundleLimits();
    // storedCount() works on signed numbers and lets just positive stored ones through, so the
    // cast back cannot turn a negative entry into a huge limit.
    limits.maxEntries = quint64(storedCount("firmwareBundleMaxEntries", qint64(limits.maxEntries)));
    limits.maxUnpackedBytes = quint64(storedCount("firmwareBundleMaxBytes", qint64(limits.maxUnpackedBytes)));
    vsdk::firmware::setBundleLimits(limits);
}

void applyLoginWait() {
    // Public index 1 of VSDK_setTimeout: the login wait of the families tried in turn.
    const int ms = storedWaitMs("loginTimeout_ms", 0, 1);
    // With a least of 1 the store cannot yield 0, so 0 means that no usable value is stored and
    // the layer is left alone.
    if (ms > 0)
        VSDK_setTimeout(1, ms, nullptr);
}

namespace {
std::atomic<int> firmwareTimeoutOverrideMs{0};
std::atomic<int> formatSettleOverrideMs{0};
} // namespace

// A stored 0 passes through waitMs() and means no settling time.
int formatSettleWaitMs() {
    return waitMs(formatSettleOverrideMs, "formatSettleWait_ms", 5000);
}
void setFormatSettleWaitMs(int ms) {
    formatSettleOverrideMs.store(ms > 0 ? ms : 0);
}

int firmwareTransferTimeoutMs() {
    // 0 would mean no time-out at all: keep the default then.
    const int ms = waitMs(firmwareTimeoutOverrideMs, "firmwareTransferTimeout_ms", 30000);
    // waitMs() lets a stored 0 through, so it is caught here.
    return ms > 0 ? ms : 30000;
}
void setFirmwareTransferTimeoutMs(int ms) {
    firmwareTimeoutOverrideMs.store(ms > 0 ? ms : 0);
}

} // namespace Utils
