// The firmware upgrade page: the newest bundle from the firmware server (cached, checked
// by MD5) or a bundle the user picked, the upgrade through the VSDK layer, and its stages
// as the texts of the wait overlay.
#include "SettingsController/SettingsController.h"

#include "Utils/DeviceSettings.h"
#include "Utils/Dialog.h"
#include "Utils/Utils.h"
#include "vsdk/api/VSDK.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>
#include <QtConcurrent>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

constexpr int kRootLocal = 1;
constexpr int kRootCloud = 8;

// The percentage last shown by the callback of the running upgrade; -1 before the first.
// The VSDK layer calls back on threads of its own.
std::atomic<int> lastShownPercent{-1};
// The channel of the controller whose upgrade runs: the layer's callback carries no owner.
// Held for the whole callback, so a controller that ends waits for one in flight and
// a later callback finds no channel.
std::mutex upgradeLock;
const SettingsController *upgradeOwner = nullptr; // guarded by upgradeLock
UiChannel *upgradeUi = &UiChannel::program();     // guarded by upgradeLock

Dialog::Context downloading() {
    return Dialog::Context(Dialog::ContextId::Downloading, QVariant());
}

void showWait(UiChannel &ui, const QString &text, const char *colour) {
    ui.showWait(text, downloading(), QString::fromLatin1(colour), false);
}

void failAndClose(UiChannel &ui) {
    ui.closeWait();
    ui.showMessageId("devices.firmware.errors.upgrade_failed");
}

} // namespace

VSDK_LoginInfo SettingsController::upgradeLogin() const {
    VSDK_LoginInfo login;
    const int root = rootType();
    if (root != kRootLocal && root != kRootCloud)
        return login;
    const bool local = root == kRootLocal;
    login.loginId = 0;
    login.sdkType = static_cast<uint32_t>(local ? int(m_device.udid()) : int(m_cloudDevice.udid()));
    login.connectStr = (local ? m_device.address() : m_cloudDevice.connectionString()).toStdString();
    login.userName = (local ? m_device.login() : m_cloudDevice.login()).toStdString();
    login.password = (local ? m_device.password() : m_cloudDevice.password()).toStdString();
    login.extraConnection = 1;
    return login;
}

void SettingsController::forgetUpgrade() {
    std::lock_guard<std::mutex> lock(upgradeLock);
    if (upgradeOwner != this)
        return;
    upgradeOwner = nullptr;
    upgradeUi = nullptr;
}

void SettingsController::startUpgrade(const QString &bundle, const QString &unpackDir,
                                      std::function<void(bool)> started) {
    VSDK_FirmwareUpgradeInfo request;
    request.callback = &SettingsController::upgradeCallback;
    request.userData = nullptr;
    request.filePath = bundle.toStdString();
    request.workDir = unpackDir.toStdString();
    request.loginInfo = upgradeLogin();
    // A new upgrade starts with no percentage shown.
    lastShownPercent.store(-1);
    {
        std::lock_guard<std::mutex> lock(upgradeLock);
        upgradeOwner = this;
        upgradeUi = &m_ui;
    }
    qDebug() << "VSDK_firmwareStartUpgrade() loginID:" << m_loginId;
    struct Start {
        bool ok = false;
        uint64_t handle = 0;
        VSDK_Result result;
    };
    // The start unpacks the bundle and waits for the device layer, which another call to
    // a device that never answers may hold: it waits on the pages' lane, under the wait.
    m_pageJobs.task(
        [id = m_loginId, request]() mutable {
            Start start;
            start.ok = VSDK_firmwareStartUpgrade(id, &request, &start.result);
            start.handle = request.upgradeHandle;
            return start;
        },
        [this, started = std::move(started)](const Start &start) {
            if (!start.ok) {
                qDebug() << "VSDK_firmwareStartUpgrade() error:" << start.result.code << start.result.subcode;
                m_ui.closeWait();
                m_ui.showMessageId("devices.firmware.errors.upgrade_failed");
                m_upgradeHandle = 0;
            } else {
                m_upgradeHandle = start.handle;
            }
            if (started)
                started(start.ok);
            return start.ok;
        });
}

void SettingsController::autoUpdateFirmware() {
    showWait(m_ui, qtTrId("devices.firmware.stages.downloading") + QStringLiteral(" 0%"), "#4e5f68");

    VSDK_GeneralDeviceInfo query;
    query.udid = rootType() == kRootCloud ? int(m_cloudDevice.udid()) : int(m_device.udid());
    // The devices expect the model text followed by "..".
    query.firmwareBoard = (configDeviceModel() + QStringLiteral("..")).toStdString();
    query.firmwareDate = "2000-01-01";
    const quint64 generation = m_generation;
    // The firmware server may take its whole time-out to answer: the pool asks it (and
    // reads the cached bundle), the wait covers the page meanwhile.
    m_jobs.addFuture(QtConcurrent::run([this, query, generation]() mutable {
        FirmwareOffer offer;
        offer.newest.status = 8;
        VSDK_Result queryResult;
        VSDK_getLastFirmwareVersion(&query, &offer.newest, &queryResult);
        if (!offer.newest.url.empty())
            offer.cached =
                Utils::checkFirmwareFile(QString::fromStdString(offer.newest.hash),
                                         QString::fromStdString(offer.newest.url), offer.folder, offer.file);
        QMetaObject::invokeMethod(
            this, [this, generation, offer] { firmwareOffered(generation, offer); }, Qt::QueuedConnection);
    }));
}

void SettingsController::firmwareOffered(quint64 generation, const FirmwareOffer &offer) {
    // Every way out but the start tells the page at once; the start tells it when it ran.
    const auto refused = [this] { emit autoUpdateFirmwareDone(false); };
    // Asked for a device that has gone since: nothing of it is started on this one.
    if (generation != m_generation) {
        m_ui.closeWait();
        return refused();
    }
    const VSDK_FirmwareVersionInfo &newest = offer.newest;
    if (newest.url.empty()) {
        m_ui.closeWait();
        m_ui.showMessageId(newest.status == 2 ? "devices.firmware.errors.firmware_not_found"
                                              : "devices.firmware.errors.service_is_not_reachable");
        return refused();
    }

    const QString url = QString::fromStdString(newest.url);
    const QString hash = QString::fromStdString(newest.hash);
    const QString &folder = offer.folder;
    const QString &file = offer.file;
    if (offer.cached) {
        showWait(m_ui, qtTrId("devices.firmware.stages.upgrading") + QStringLiteral(" 0%"), "white");
    } else {
        const QUrl address(url, QUrl::StrictMode);
        const QString scheme = address.scheme().toLower();
        // Only a plain download of the server's bundle, and only into the cache.
        if (file.isEmpty() || !address.isValid() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            qWarning() << "Firmware address refused:" << Utils::traceable(url);
            failAndClose(m_ui);
            return refused();
        }
        auto manager = std::make_unique<QNetworkAccessManager>();
        QNetworkRequest get(address);
        // A stalled transfer ends: the overlay cannot be closed by the user.
        get.setTransferTimeout(Utils::firmwareTransferTimeoutMs());
        std::unique_ptr<QNetworkReply> reply(manager->get(get));
        QEventLoop loop;
        connect(manager.get(), &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
        connect(reply.get(), &QNetworkReply::downloadProgress, this, &SettingsController::downloadProgress);
        if (!reply->isFinished())
            loop.exec();
        const QByteArray body = reply->readAll();
        qDebug() << "filepath " + file;
        if (reply->error() != QNetworkReply::NoError) {
            qDebug() << "firmware download error:" << reply->errorString();
            failAndClose(m_ui);
            return refused();
        }
        if (body.isEmpty()) {
            failAndClose(m_ui);
            return refused();
        }
        const QString md5 =
            QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
        if (md5.compare(hash, Qt::CaseInsensitive) != 0) {
            failAndClose(m_ui);
            return refused();
        }
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size() || !Utils::commitWhole(out)) {
            qWarning() << "Firmware not written to the cache:" << out.errorString();
            failAndClose(m_ui);
            return refused();
        }
    }
    startUpgrade(file, folder, [this](bool started) { emit autoUpdateFirmwareDone(started); });
}

bool SettingsController::manualUpdateFirmware(QString filePath) {
    qDebug() << "manualUpdateFirmware " + filePath;
    if (filePath.isEmpty()) {
        m_ui.showMessageId("devices.firmware.errors.upgrade_failed");
        return false;
    }
    filePath = QDir::toNativeSeparators(QUrl(filePath).toLocalFile());
    qDebug() << "manualUpdateFirmware " + filePath;
    const QString unpackDir =
        QDir::toNativeSeparators(m_hooks.unpackDir ? m_hooks.unpackDir() : QDir::tempPath());
    qDebug() << "tempDir " + unpackDir;
    // Shown first: the start runs off the GUI thread, and the stages follow the wait.
    showWait(m_ui, qtTrId("devices.firmware.stages.upgrading") + QStringLiteral(" 0%"), "white");
    startUpgrade(filePath, unpackDir, nullptr);
    return true;
}

void SettingsController::downloadProgress(qint64 ist, qint64 max) {
    const QString stage = qtTrId("devices.firmware.stages.downloading");
    if (max <= 0) {
        // No total from the server: the bytes received so far.
        qDebug() << "ist " << ist;
        m_ui.setWaitMessage(stage + QLatin1Char(' ') + QString::number(ist) + QStringLiteral(" B"));
        return;
    }
    const double part = double(ist) / double(max);
    qDebug() << "ist " << ist << "max " << max << "ist/max " << part;
    m_ui.setWaitMessage(stage + QLatin1Char(' ') + QString::number(int(part * 100)) + QLatin1Char('%'));
}

int SettingsController::upgradeCallback(VSDK_FirmwareStates state, uint8_t percent, VSDK_Result *result,
                                        void *) {
    const char *id = state == VSDK_FIRMWARE_UPLOADING          ? "devices.firmware.stages.uploading"
                     : state == VSDK_FIRMWARE_UPGRADING        ? "devices.firmware.stages.upgrading"
                     : state == VSDK_FIRMWARE_REBOOTING        ? "devices.firmware.stages.rebooting"
                     : state == VSDK_FIRMWARE_UPGRADE_FINISHED ? "devices.firmware.stages.complete"
                                                               : nullptr;
    const QString stage = id ? qtTrId(id) : QString();
    qDebug() << "SettingsController::upgradeCallback progress " << percent;
    std::lock_guard<std::mutex> lock(upgradeLock);
    if (!upgradeUi)
        return 0; // its controller has gone
    UiChannel &ui = *upgradeUi;
    if (lastShownPercent.exchange(percent) != int(percent)) {
        if (state == VSDK_FIRMWARE_REBOOTING) {
            ui.setWaitMessage(stage);
            return 0;
        }
        ui.setWaitMessage(stage + QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%'));
    }
    if (state == VSDK_FIRMWARE_ERROR) {
        ui.closeWait();
        ui.showMessageId("devices.firmware.errors.upgrade_failed");
    } else if (state == VSDK_FIRMWARE_UPGRADE_FINISHED) {
        const bool failed = result && result->code != 0;
        ui.closeWait();
        ui.showMessageId(failed ? "devices.firmware.errors.upgrade_failed"
                                : "devices.firmware.stages.complete");
        ui.logoutDevice();
    }
    return 0;
}
