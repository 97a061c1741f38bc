// The firmware stage: the service's latest version against the row's identity, the
// bundle's download and check, the upgrade and its progress callback, and the reboot
// wait after it. Upgrade contexts are found by a key, never by a pointer handed out.
#include "Controllers/smartwizardcontroller.h"

#include "Controllers/smartwizardcontroller_jobs.h"
#include "Utils/DeviceSettings.h"
#include "Utils/Utils.h"
#include "vsdk/api/VSDK.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>

using namespace SmartWizardJobs;

struct SmartWizardController::FirmwareUpgradeContext {
    bool rebootStarted = false;
    bool failed = false; // the upgrade reported an error; the reboot wait cannot make it good
    SmartWizardController *controller = nullptr;
    SmartWizardDeviceModelItem item;
    VSDK_LoginId loginId = 0; // open while the upgrade runs
    bool loginOpen = true;
    quintptr key = 0;
};

namespace {

// Live upgrade contexts by the key handed to the VSDK layer as user data. A callback
// that arrives after its context was dropped finds nothing; the lock is held for the
// whole callback so a context is never freed under it. A std::mutex: the thread
// sanitizer sees its hand-over, which it cannot see inside Qt's contended QMutex.
std::mutex &registryLock() {
    static std::mutex lock;
    return lock;
}
QHash<quintptr, void *> &registry() {
    static QHash<quintptr, void *> contexts; // guarded by registryLock()
    return contexts;
}
quintptr nextKey() {
    static std::atomic<quintptr> key{0};
    return ++key;
}

} // namespace

// --- firmware ------------------------------------------------------------------------------

QString SmartWizardController::firmwareDateOf(const QString &firmwareId) {
    static const QRegularExpression tail(QStringLiteral("[^(.D.)]*$"));
    const QRegularExpressionMatch match = tail.match(firmwareId);
    return match.hasMatch() ? match.captured(0) : QString();
}

QString SmartWizardController::firmwareDigits(const QString &date) {
    QString digits = date;
    digits.remove(QLatin1Char('-'));
    return digits;
}

int SmartWizardController::firmwareContextCount() {
    std::lock_guard<std::mutex> locker(contextsLock);
    return firmwareContexts.size();
}

void SmartWizardController::dropFirmwareContexts() {
    QList<FirmwareUpgradeContext *> dropped;
    QVector<VSDK_LoginId> open;
    {
        // One step under the registry lock: a context is either still registered and
        // listed here, or already taken (and freed) by the one that removed it.
        std::lock_guard<std::mutex> locker(registryLock());
        {
            std::lock_guard<std::mutex> listLocker(contextsLock);
            dropped.swap(firmwareContexts);
        }
        for (FirmwareUpgradeContext *context : dropped) {
            registry().remove(context->key);
            if (context->loginOpen)
                open.append(context->loginId);
        }
    }
    qDeleteAll(dropped);
    // Off the GUI thread and outside the lock: a logout may wait for an upgrade callback.
    if (!open.isEmpty())
        startJob([open] {
            for (VSDK_LoginId id : open)
                logout(id);
        });
}

void SmartWizardController::upgradeFirmware() {
    startForChecked([this](SmartWizardDeviceModelItem item) { upgradeFirmwareThread(std::move(item)); });
}

void SmartWizardController::updateProgress(qint64 bytesReceived, qint64 bytesTotal) {
    qDebug() << "bytesReceived = " << bytesReceived;
    qDebug() << "bytesTotal = " << bytesTotal;
}

namespace {

// The bundle of a plain http or https address; empty on any failure or a stalled transfer.
QByteArray downloadBundle(const QUrl &url, SmartWizardController *controller) {
    QNetworkAccessManager manager;
    QEventLoop loop;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A download that receives nothing for this long is given up.
    request.setTransferTimeout(Utils::firmwareTransferTimeoutMs());
    QNetworkReply *reply = manager.get(request);
    QObject::connect(reply, &QNetworkReply::downloadProgress, controller,
                     &SmartWizardController::updateProgress);
    if (!reply->isFinished())
        loop.exec();
    QByteArray body;
    if (reply->error() == QNetworkReply::NoError)
        body = reply->readAll();
    else
        qDebug() << "firmware download error" << reply->error();
    delete reply;
    return body;
}

} // namespace

void SmartWizardController::upgradeFirmwareThread(SmartWizardDeviceModelItem item) {
    VSDK_LoginInfo info;
    if (!beginStage(this, item, Status::FIRMWARE_DOWNLOADING, info))
        return;
    VSDK_GeneralDeviceInfo device;
    device.udid = item.udid;
    device.firmwareBoard = item.firmwareId.toStdString();
    device.firmwareDate = "2000-01-01";
    qDebug().noquote() << "FIRMWARE : " + item.firmwareId;
    const QString current = firmwareDateOf(item.firmwareId);
    qDebug().noquote() << "currentFirmwareDate : " + current;
    VSDK_FirmwareVersionInfo latest;
    latest.status = 8;
    VSDK_Result result{};
    const bool ok = VSDK_getLastFirmwareVersion(&device, &latest, &result);
    int decided = -1;
    if (latest.status == 8 && latest.url.empty())
        decided = Status::FIRMWARE_SERVICE_IS_NOT_REACHABLE; // the call is false then too
    else if (!ok || (latest.status == 2 && latest.url.empty()))
        decided = Status::FIRMWARE_NOT_FOUND;
    else if (firmwareDigits(QString::fromStdString(latest.date)) == current)
        decided = Status::NO_ERRORS;
    if (decided >= 0) {
        report(this, item, decided);
        logout(info.loginId);
        return;
    }

    const QString url = QString::fromStdString(latest.url);
    const QString hash = QString::fromStdString(latest.hash);
    QString folder;
    QString file;
    {
        QMutexLocker locker(&downloadLock);
        const bool cached = Utils::checkFirmwareFile(hash, url, folder, file);
        bool failed = file.isEmpty(); // no safe bundle name in the address
        if (!cached && !failed) {
            const QUrl address(url);
            const QString scheme = address.scheme().toLower();
            QByteArray body;
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
                body = downloadBundle(address, this);
            else
                qDebug().noquote() << "firmware address is not http or https";
            const QString md5 =
                QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
            if (body.isEmpty() || md5.compare(hash, Qt::CaseInsensitive) != 0) {
                failed = true;
            } else {
                // Whole or not at all: an upgrade must never start from a cut bundle.
                QSaveFile out(file);
                if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size() ||
                    !Utils::commitWhole(out)) {
                    qWarning() << "Firmware not written to the cache:" << out.errorString();
                    failed = true;
                }
            }
        }
        if (failed) {
            report(this, item, Status::FIRMWARE_FAILED);
            logout(info.loginId);
            return;
        }
    }
    report(this, item, Status::FIRMWARE_UPLOADING);

    auto *context = new FirmwareUpgradeContext;
    context->controller = this;
    context->item = item;
    context->loginId = info.loginId;
    const quintptr key = nextKey();
    context->key = key;
    {
        // Listed and registered in one step, so a reset in between cannot free it
        // before it is registered.
        std::lock_guard<std::mutex> locker(registryLock());
        registry().insert(key, context);
        std::lock_guard<std::mutex> listLocker(contextsLock);
        firmwareContexts.append(context);
    }
    VSDK_FirmwareUpgradeInfo request;
    request.callback = &SmartWizardController::firmwareUpgradeCallback;
    request.filePath = file.toStdString();
    request.workDir = folder.toStdString();
    request.loginInfo = info;
    request.userData = reinterpret_cast<void *>(key);
    result = VSDK_Result{};
    if (VSDK_firmwareStartUpgrade(info.loginId, &request, &result))
        return; // the login stays open for the upgrade; the callback carries on
    logFailure("VSDK_firmwareStartUpgrade() error:", result);
    // A reset may have dropped (and freed) the context meanwhile; it then closes the login.
    bool ours = false;
    {
        std::lock_guard<std::mutex> locker(registryLock());
        ours = registry().remove(key) > 0;
        if (ours) {
            std::lock_guard<std::mutex> listLocker(contextsLock);
            firmwareContexts.removeOne(context);
        }
    }
    if (ours)
        delete context;
    report(this, item,
           result.code == VSDK_ERR_NOT_SUPPORTED ? Status::NOT_SUPPORTED : Status::FIRMWARE_FAILED);
    if (ours)
        logout(info.loginId);
}

int SmartWizardController::firmwareUpgradeCallback(VSDK_FirmwareStates state, uint8_t percent,
                                                   VSDK_Result *result, void *userData) {
    std::lock_guard<std::mutex> locker(registryLock());
    auto *context =
        static_cast<FirmwareUpgradeContext *>(registry().value(reinterpret_cast<quintptr>(userData)));
    if (!context)
        return 0; // dropped by a reset or the controller's end
    SmartWizardDeviceModelItem &item = context->item;
    qDebug().noquote() << "Device ip " + item.ip + " mac " + item.mac;
    qDebug() << "firmaware progress " << percent;
    int status = -1;
    if (state == VSDK_FIRMWARE_UPGRADE_FINISHED) {
        qDebug() << "firmaware state " << int(state) << " UPGRADE_FINISHED";
        if (result && result->code != 0) {
            qDebug() << "firmaware status " << 204 << " FIRMWARE_FAILED sdk error " << result->subcode;
            status = Status::FIRMWARE_FAILED;
            context->failed = true;
        } else {
            qDebug() << "firmaware status " << 1 << " REBOOTING";
            status = Status::REBOOTING;
        }
    } else {
        // The states reported on the row as they come; the others are only logged.
        static const struct {
            int state;
            const char *name;
            int status;
            bool failed;
        } rows[] = {{2, " UPLOADING", Status::FIRMWARE_UPLOADING, false},
                    {3, " UPGRADING", Status::FIRMWARE_UPGRADING, false},
                    {4, " UPGRADE_ERROR", Status::FIRMWARE_FAILED, true},
                    {5, " REBOOTING", Status::REBOOTING, false},
                    {6, " UPGRADE_ERROR", Status::FIRMWARE_FAILED, true},
                    {7, " UPGRADE_ERROR", Status::FIRMWARE_FAILED, true}};
        const auto *row = std::find_if(std::begin(rows), std::end(rows),
                                       [&](const auto &r) { return r.state == int(state); });
        if (row == std::end(rows)) {
            qDebug() << "firmaware state " << int(state);
        } else {
            qDebug() << "firmaware state " << int(state) << row->name;
            status = row->status;
            context->failed = context->failed || row->failed;
        }
    }
    if (status < 0)
        return 0;
    SmartWizardController *controller = context->controller;
    report(controller, item, status);
    if (state == VSDK_FIRMWARE_UPGRADE_FINISHED && !context->rebootStarted) {
        context->rebootStarted = true;
        const VSDK_LoginId loginId = context->loginOpen ? context->loginId : 0;
        context->loginOpen = false;
        SmartWizardDeviceModelItem row = item;
        const bool failed = context->failed;
        // A job of its own: the upgrade's login is closed off the upgrade thread.
        controller->startJob([controller, row, loginId, failed]() mutable {
            if (loginId)
                logout(loginId);
            const int final = rebootWait(
                row, [controller](qint64 ms) { return controller->pauseUnlessStopping(ms); },
                controller->rebootAttempts(row));
            if (final < 0)
                return;
            report(controller, row, failed && final == Status::NO_ERRORS ? Status::FIRMWARE_FAILED : final);
        });
    }
    return 0;
}
