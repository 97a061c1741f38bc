/*
 * Resolves the cloud secrets and server settings, preferring what is stored for the user over the
 * defaults. The getters look values up afresh on each call; initCloudSwitch hands the access code
 * to the SDK, and applyCloudServer overlays stored servers and timeout on the transport settings.
 */
#include "Utils/CloudSettings.h"

#include "Cloud/TransportSettings.h"
#include "Utils/Branding.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"

#include <QRegularExpression>
#include <QSettings>
#include <QtDebug>

namespace Utils {

namespace {

// An absent key gives an empty string, which the callers treat as not set.
QString storedValue(const char *key) {
    const auto &table = Branding::brandingTable();
    QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                    QString::fromStdString(table.at("projectName")), QStringLiteral("Velmoran"));
    store.beginGroup(QStringLiteral("cloud"));
    return store.value(QLatin1String(key)).toString();
}

} // namespace

QString cloudAccessCode() {
    const QString stored = storedValue("accessCode");
    if (!stored.isEmpty())
        return stored;
    // The VSDK layer reads the same variable for the code it compares with.
    const QString fromEnvironment = qEnvironmentVariable("VELMORAN_CLOUD_ACCESS_CODE");
    return fromEnvironment.isEmpty() ? QString::fromLatin1(Branding::defaultCloudAccessCode)
                                     : fromEnvironment;
}

QString cloudApplicationKey() {
    // Exactly 32 digits, lower case only: a single capital letter makes the stored key fall back
    // to the default.
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{32}$"));
    const QString stored = storedValue("applicationKey");
    if (!stored.isEmpty()) {
        if (shape.match(stored).hasMatch())
            return stored;
        // The value itself stays out of the log: it is a secret.
        qWarning() << "Stored cloud application key ignored: not 32 lower-case hex digits";
    }
    return QString::fromLatin1(Branding::defaultCloudApplicationKey);
}

bool initCloudSwitch() {
    // Held in a local so that the pointer from c_str stays valid throughout the call below.
    const std::string code = cloudAccessCode().toStdString();
    SdkIntegrator::instance().setCloudAccessCode(code);
    return VSDK_InitCloud(code.c_str());
}

void applyCloudServer() {
    // Trailing slashes go, so "host//" becomes "host"; a lone "/" ends up empty and counts as not
    // set.
    QString origin = storedValue("apiServer").trimmed();
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    const QString firmware = storedValue("updateFirmWaresUrl").trimmed();
    // How long a request waits for the cloud or the firmware server (tests shorten it).
    bool timeoutSet = false;
    const int timeoutMs = storedValue("requestTimeout_ms").toInt(&timeoutSet);
    // "2500" is taken as 2500 ms, while "abc", "0" and "-5" leave the timeout alone.
    timeoutSet = timeoutSet && timeoutMs > 0;
    if (origin.isEmpty() && firmware.isEmpty() && !timeoutSet)
        return;
    // Starts from the current settings, so whatever has no stored value survives the write below.
    Cloud::TransportSettings settings = Cloud::transportSettings();
    if (timeoutSet)
        settings.timeout = std::chrono::milliseconds(timeoutMs);
    if (!origin.isEmpty()) {
        settings.apiServer = origin.toStdString();
        qInfo() << "Cloud API server:" << origin;
    }
    if (!firmware.isEmpty()) {
        settings.updateFirmWaresUrl = firmware.toStdString();
        qInfo() << "Firmware server:" << firmware;
    }
    Cloud::setTransportSettings(settings);
}

} // namespace Utils
