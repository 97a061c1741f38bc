/*
 * Checks that a fixed table of product values is looked up exactly, and that text kept in
 * QSettings reaches the code that uses it. The settings tests share one path: they point the user
 * scope at a temporary directory, store strings, then call a reader or one of the apply functions
 * and compare the result with the stored or the built-in value. What the apply functions set is
 * global to the process. The tests that call them therefore save the built-in values first and put
 * them back, so that neither a later row nor a later test sees a leftover.
 */
#include "Cloud/TransportSettings.h"
#include "Utils/Branding.h"
#include "Utils/CloudSettings.h"
#include "Utils/DeviceSettings.h"
#include "Utils/Utils.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/firmware/FirmwareBundle.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"

namespace {

TEST(Branding, TableHoldsTheFixedValues) {
    // The size is checked here and again after the failed lookups further down, so a new key in
    // the table means changing both numbers.
    const auto &table = Branding::brandingTable();
    ASSERT_EQ(table.size(), 23u);
    const std::pair<const char *, const char *> fixed[] = {
        {"projectName", "Velmoran"},
        {"projectNameCloud", "Velmoran Cloud"},
        {"hideDeviceSettings", "false"},
        {"firmwareVendor", ""},
        {"promoCode", "DEFAULT"},
        {"lightBlueColor", "#4f7fff"},
        {"blueDarkThemeColor", "#10a9e3"},
        {"darkBlueDarkThemeColor", "#0A6A9B"},
        {"grayDarkThemeColor", "#4e5f68"},
        {"darkGrayDarkThemeColor", "#2a3e49"},
        {"hoveredDarkThemeColor", "#0E91C3"},
        {"languagePath", "/lang/lang_"},
        {"dirPath", "/Velmoran/Velmoran"},
    };
    // The key is added to the message because a failure inside the loop would otherwise not tell
    // which entry differs.
    for (const auto &[key, value] : fixed)
        EXPECT_EQ(Utils::readBrandingValue(key), value) << key;
}

TEST(Branding, AddressesKeepSchemePortAndPath) {
    // Only the two ends of an address are compared: what it starts with and what it ends with. The
    // host between them may change without touching this test.
    struct Case {
        const char *key, *scheme, *suffix;
    } cases[] = {
        {"apiServer", "https://", ""},
        {"privacyPolicy", "https://", "/privacypolicy/"},
        {"termOfUse", "https://", "/termsofuse/"},
        {"affiliate", "https://", "/affiliate/"},
        {"update64AppUrl", "http://", "/Velmoran/Win/Velmoran_x64.info"},
        {"update32AppUrl", "http://", "/Velmoran/Win/Velmoran.info"},
        {"updateUnixAppUrl", "http://", "/Velmoran/Linux/Velmoran.info"},
        {"updateAppleAppUrl", "http://", "/Velmoran/Mac/Velmoran.info"},
        {"updateFirmWaresUrl", "http://", ":8080/api/firmwares/public/info/latest"},
    };
    for (const auto &c : cases) {
        const std::string value = Utils::readBrandingValue(c.key);
        // Searching backwards from position 0 can match only at the very start, so 0 means that
        // the value begins with the scheme.
        EXPECT_EQ(value.rfind(c.scheme, 0), 0u) << c.key;
        // A value shorter than its suffix has to stop the test here: the unsigned subtraction in
        // the next check would wrap round and substr would throw.
        ASSERT_GE(value.size(), std::string(c.suffix).size()) << c.key;
        // An empty suffix compares "" with "" and passes for any value, so the path of apiServer
        // is checked separately after the loop.
        EXPECT_EQ(value.substr(value.size() - std::string(c.suffix).size()), c.suffix) << c.key;
    }
    const std::string apiServer = Utils::readBrandingValue("apiServer");
    EXPECT_EQ(apiServer.find('/', 8), std::string::npos) << "no path after the host";
    // This value is a bare host: a scheme would fail as well, since it brings slashes of its own.
    EXPECT_EQ(Utils::readBrandingValue("oldApiHost").find('/'), std::string::npos);
}

TEST(Branding, LookupIsCaseSensitiveAndNeverGrowsTheTable) {
    EXPECT_EQ(Utils::readBrandingValue("HideDeviceSettings"), "");
    EXPECT_EQ(Utils::readBrandingValue("noSuchKey"), "");
    // The same unknown key is asked for twice on purpose. A lookup that inserted an empty entry on
    // a miss would still answer "" both times, and only the size check after it would show the
    // growth.
    EXPECT_EQ(Utils::readBrandingValue("noSuchKey"), "");
    EXPECT_EQ(Branding::brandingTable().size(), 23u);
}

TEST(CloudSettings, DefaultsAndStoredValues) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The path applies to QSettings objects made after this call, so it has to come before the
    // first store is opened or read.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    EXPECT_EQ(Utils::cloudApplicationKey(), "9e3b7d10a6c4f2e85b1d0a7c3e6f4b28");
    EXPECT_EQ(Utils::cloudAccessCode(), "velmoran-cloud");
    // The environment is tried while nothing is stored, so this shows it winning over the built-in
    // code. It is unset again so that the stored code below is read without it.
    qputenv("VELMORAN_CLOUD_ACCESS_CODE", "from-env");
    EXPECT_EQ(Utils::cloudAccessCode(), "from-env");
    qunsetenv("VELMORAN_CLOUD_ACCESS_CODE");
    {
        // The store lives in its own block because QSettings writes its pending changes out when
        // destroyed, before the readers below look for them.
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Velmoran", "Velmoran");
        store.setValue("cloud/applicationKey", "00112233445566778899aabbccddeeff");
        store.setValue("cloud/accessCode", "site-code");
    }
    EXPECT_EQ(Utils::cloudApplicationKey(), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(Utils::cloudAccessCode(), "site-code");
    {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Velmoran", "Velmoran");
        // Text that is not a key counts as no key: the reader returns the built-in one, not the
        // stored text and not the earlier valid key, which this write has replaced.
        store.setValue("cloud/applicationKey", "NOT-A-KEY");
    }
    EXPECT_EQ(Utils::cloudApplicationKey(), "9e3b7d10a6c4f2e85b1d0a7c3e6f4b28");
}

// The cloud's web API and the firmware server are outside services: each address is a
// stored setting that, where set, replaces the built-in one and leaves the other alone.
TEST(CloudSettings, StoredServersReplaceTheBuiltInOnes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    const Cloud::TransportSettings builtIn = Cloud::defaultTransportSettings();
    // An empty stored string counts as not set. The second row loses both trailing slashes, the
    // third the spaces around the address, and in each the server that was not stored stays
    // built-in.
    const struct {
        const char *api, *firmware;
        std::string wantApi, wantFirmware;
    } cases[] = {
        {"", "", builtIn.apiServer, builtIn.updateFirmWaresUrl},
        {"https://127.0.0.1:4443//", "", "https://127.0.0.1:4443", builtIn.updateFirmWaresUrl},
        {"", " http://127.0.0.1:8080/api/firmwares/public/info/latest ", builtIn.apiServer,
         "http://127.0.0.1:8080/api/firmwares/public/info/latest"},
    };
    for (const auto &c : cases) {
        // Each row starts from the built-in servers. Without this the third row, which stores no
        // API server, could still hold the one applied by the second.
        Cloud::setTransportSettings(builtIn);
        {
            QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Velmoran", "Velmoran");
            store.setValue("cloud/apiServer", c.api);
            store.setValue("cloud/updateFirmWaresUrl", c.firmware);
        }
        Utils::applyCloudServer();
        EXPECT_EQ(Cloud::transportSettings().apiServer, c.wantApi) << c.api;
        EXPECT_EQ(Cloud::transportSettings().updateFirmWaresUrl, c.wantFirmware) << c.firmware;
    }
    Cloud::setTransportSettings(builtIn);
}

// The ZV backend's reboot, reset and format waits come from the store, so a site (or a
// test) can shorten them; values that make no wait keep the backend's own.
TEST(DeviceSettings, ZvBackendWaitsComeFromTheStore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    // A default-constructed set carries the backend's own waits, so it serves both as the expected
    // value for refused input and as the state to restore.
    const ZvsdkInterface::DeviceWaits builtIn;
    // With nothing stored, applying must leave two minutes for the reboot, five seconds for the
    // reset and ten minutes for the format.
    Utils::applyZvDeviceWaits();
    EXPECT_EQ(ZvsdkInterface::deviceWaits().rebootWaitMs, 120000);
    EXPECT_EQ(ZvsdkInterface::deviceWaits().resetWaitMs, 5000);
    EXPECT_EQ(ZvsdkInterface::deviceWaits().formatLimitMs, 600000);
    struct Case {
        const char *reboot, *reset, *format;
        int rebootMs, resetMs, formatMs;
    };
    // Zero is judged by field: the first row accepts it as a reset wait, while the second refuses
    // it as a format limit. A negative number and a word are refused too.
    const Case cases[] = {
        {"250", "0", "900", 250, 0, 900},
        {"-1", "soon", "0", builtIn.rebootWaitMs, builtIn.resetWaitMs, builtIn.formatLimitMs},
    };
    for (const Case &c : cases) {
        // Without this reset the second row would start from 250, 0 and 900, and a refused value
        // that merely left things alone would not give the built-in waits.
        ZvsdkInterface::setDeviceWaits(builtIn);
        {
            QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Velmoran", "Velmoran");
            store.setValue("device/zvRebootWait_ms", c.reboot);
            store.setValue("device/zvResetWait_ms", c.reset);
            store.setValue("device/zvFormatLimit_ms", c.format);
        }
        Utils::applyZvDeviceWaits();
        const ZvsdkInterface::DeviceWaits got = ZvsdkInterface::deviceWaits();
        EXPECT_EQ(got.rebootWaitMs, c.rebootMs) << c.reboot;
        EXPECT_EQ(got.resetWaitMs, c.resetMs) << c.reset;
        EXPECT_EQ(got.formatLimitMs, c.formatMs) << c.format;
    }
    ZvsdkInterface::setDeviceWaits(builtIn);
    // The upgrade's own pause and finishing wait, kept until a stored value replaces them.
    const ZvsdkInterface::UpgradeTimings upgrade = ZvsdkInterface::upgradeTimings();
    {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Velmoran", "Velmoran");
        store.setValue("device/zvUpgradeStartPause_ms", "0");
        store.setValue("device/zvUpgradeFinishWait_ms", "150");
    }
    // The same call also applies the upgrade's timings. Zero is a valid start pause, and the
    // upload timeout, for which nothing is stored, must come through unchanged.
    Utils::applyZvDeviceWaits();
    EXPECT_EQ(ZvsdkInterface::upgradeTimings().startPauseMs, 0);
    EXPECT_EQ(ZvsdkInterface::upgradeTimings().finishWaitMs, 150);
    EXPECT_EQ(ZvsdkInterface::upgradeTimings().uploadTimeoutMs, upgrade.uploadTimeoutMs);
    ZvsdkInterface::setUpgradeTimings(upgrade);
    ZvsdkInterface::setDeviceWaits(builtIn);
}

// The bounds on what a device or a bundle may cost the upgrade come from the store;
// values that bound nothing keep the layer's own.
TEST(DeviceSettings, UpgradeCostBoundsComeFromTheStore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    const ZvsdkInterface::UpgradeKeyLimits keys;
    const vsdk::firmware::BundleLimits bundles;
    // A null iterations pointer marks the row that stores nothing at all. The second row is taken
    // as it stands, 104857600 being 100 * 1024 * 1024 bytes, and the third shows zero, a negative
    // number and a word all falling back.
    struct Case {
        const char *iterations, *entries, *bytes;
        int64_t wantIterations;
        uint64_t wantEntries, wantBytes;
    } cases[] = {
        {nullptr, nullptr, nullptr, keys.maxIterations, bundles.maxEntries, bundles.maxUnpackedBytes},
        {"5000000", "32", "104857600", 5000000, 32, 104857600},
        {"0", "-3", "lots", keys.maxIterations, bundles.maxEntries, bundles.maxUnpackedBytes},
    };
    for (const Case &c : cases) {
        {
            QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Velmoran", "Velmoran");
            // Each row begins with an empty store, so the keys of the row before cannot decide
            // this one.
            store.clear();
            if (c.iterations) {
                store.setValue("device/zvUpgradeMaxKeyIterations", c.iterations);
                store.setValue("device/firmwareBundleMaxEntries", c.entries);
                store.setValue("device/firmwareBundleMaxBytes", c.bytes);
            }
        }
        // Two calls are needed: the key iteration limit is applied together with the device waits,
        // the two bundle bounds by a function of their own.
        Utils::applyZvDeviceWaits();
        Utils::applyFirmwareBundleLimits();
        EXPECT_EQ(ZvsdkInterface::upgradeKeyLimits().maxIterations, c.wantIterations);
        EXPECT_EQ(vsdk::firmware::bundleLimits().maxEntries, c.wantEntries);
        EXPECT_EQ(vsdk::firmware::bundleLimits().maxUnpackedBytes, c.wantBytes);
        // Restoring inside the loop matters for the third row: its refused values must end at the
        // built-in bounds, not at the 5000000, 32 and 104857600 of the second.
        ZvsdkInterface::setUpgradeKeyLimits(keys);
        vsdk::firmware::setBundleLimits(bundles);
    }
    // The key limit shares its apply function with the timings and waits, so these are put back to
    // their defaults too.
    ZvsdkInterface::setUpgradeTimings(ZvsdkInterface::UpgradeTimings());
    ZvsdkInterface::setDeviceWaits(ZvsdkInterface::DeviceWaits());
}

// The login wait of the families a device of unknown family is tried with comes from
// the store; nothing usable there keeps the layer's own.
TEST(DeviceSettings, LoginWaitComesFromTheStore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    const int builtIn = SdkIntegrator::timeoutDefault(SdkIntegrator::LoginTimeout);
    const struct {
        const char *stored; // nullptr: not stored
        int ms;
    } cases[] = {{nullptr, builtIn}, {"700", 700}, {"0", builtIn}, {"-5", builtIn}, {"soon", builtIn}};
    for (const auto &c : cases) {
        // Each row starts from the built-in wait, otherwise the "0" after "700" would read 700
        // when the refused value is simply ignored.
        VSDK_setTimeout(1, builtIn, nullptr);
        {
            QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Velmoran", "Velmoran");
            // A null pointer removes the key instead of storing an empty text, because an absent
            // value is the case to test here.
            if (c.stored)
                store.setValue("device/loginTimeout_ms", c.stored);
            else
                store.remove("device/loginTimeout_ms");
        }
        Utils::applyLoginWait();
        int got = 0;
        EXPECT_TRUE(VSDK_getTimeout(1, &got, nullptr));
        EXPECT_EQ(got, c.ms) << (c.stored ? c.stored : "unset");
    }
    VSDK_setTimeout(1, builtIn, nullptr);
}

} // namespace
