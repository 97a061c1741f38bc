// The wizard's configuring stages: the per-row jobs (reset, firmware, static address,
// password, time, storage, recording, motion), the reboot wait that follows every stage
// that restarts a device, the network popup and the page's small read operations.
// Every job works on its own row copy and reports it by a queued "updateItem".
#include "Controllers/smartwizardcontroller.h"

#include "Controllers/UserNetConfig.h"
#include "Controllers/smartwizarddigitchannelmodel.h"
#include "Utils/DeviceSettings.h"
#include "Utils/Utils.h"
#include "vsdk/api/VSDK.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtDebug>
#include <QtEndian>

#include <mutex>

using Status = SmartWizardDeviceModel::SmartWizardDeviceStatusCode;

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

void report(SmartWizardController *controller, const SmartWizardDeviceModelItem &item) {
    QMetaObject::invokeMethod(controller, "updateItem", Qt::QueuedConnection,
                              Q_ARG(SmartWizardDeviceModelItem, item));
}

void report(SmartWizardController *controller, SmartWizardDeviceModelItem &item, int status) {
    item.status = status;
    report(controller, item);
}

// One login with the row's pair; the debug line carries only the codes.
bool login(VSDK_LoginInfo &info) {
    VSDK_Result result{};
    if (VSDK_login(&info, &result) && result.code == VSDK_SUCCESS)
        return true;
    qDebug().noquote() << "Login error = " << result.subcode << "code" << result.code;
    return false;
}

void logout(VSDK_LoginId loginId) {
    VSDK_Result result{};
    VSDK_logout(loginId, &result);
}

void logFailure(const char *call, const VSDK_Result &result) {
    qDebug().noquote() << QLatin1String(call) << result.code << result.subcode;
}

// The device's channel count (a negative one means none); on failure the row ends
// WRITE_CONFIG_ERROR and the login is closed.
bool channelCount(SmartWizardController *controller, SmartWizardDeviceModelItem &item, VSDK_LoginId loginId,
                  int *count) {
    DeviceInfo device;
    VSDK_Result result{};
    if (!VSDK_getDeviceInfo(loginId, &device, &result)) {
        report(controller, item, Status::WRITE_CONFIG_ERROR);
        logout(loginId);
        return false;
    }
    *count = device.channelCount > 0 ? device.channelCount : 0;
    return true;
}

// The end of a job whose one write decides its row.
void endWithWrite(SmartWizardController *controller, SmartWizardDeviceModelItem &item, VSDK_LoginId loginId,
                  bool written) {
    item.status = written ? Status::NO_ERRORS : Status::WRITE_CONFIG_ERROR;
    logout(loginId);
    report(controller, item);
}

QString text(const QVariantList &config, int index) {
    return index < config.size() ? config.at(index).toString() : QString();
}

bool parseDotted(const QString &value, uint8_t out[4]) {
    return SmartWizardDigitChannelModel::parseAddress(value, out);
}

} // namespace

// --- frame ---------------------------------------------------------------------------------

void SmartWizardController::startForChecked(std::function<void(SmartWizardDeviceModelItem)> job) {
    for (int row = 0; row < model->rowCount(); ++row) {
        const SmartWizardDeviceModelItem item = model->item(row);
        if (item.checked)
            startJob([job, item] { job(item); });
    }
}

bool SmartWizardController::pauseUnlessStopping(qint64 ms) {
    QElapsedTimer clock;
    clock.start();
    while (!stopping.load()) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return true;
        QThread::msleep(ulong(qMin<qint64>(left, 50)));
    }
    return false;
}

SmartWizardController::Credentials
SmartWizardController::rebootAttempts(const SmartWizardDeviceModelItem &item) {
    Credentials attempts;
    {
        QMutexLocker locker(&credentialsLock);
        attempts = attemptList(typedLogin, typedPassword, defaultCredentials);
    }
    attempts.append({item.login, item.password});
    return attempts;
}

// --- reboot wait ---------------------------------------------------------------------------

namespace {

// The result of one wait, or -1 when the controller is going away.
int rebootWait(SmartWizardDeviceModelItem &item, const std::function<bool(qint64)> &pause,
               const SmartWizardController::Credentials &attempts) {
    qDebug() << "enter void SmartWizardController::rebootThread";
    if (!pause(Utils::wizardRebootSleepMs()))
        return -1;
    const qint64 limit = Utils::wizardRebootLimitMs();
    int scanMs = 3000;
    VSDK_getTimeout(6, &scanMs, nullptr);
    QElapsedTimer clock;
    clock.start();
    bool refused = false;
    for (;;) {
        if (clock.elapsed() >= limit)
            return refused ? Status::WRONG_LOGIN_OR_PASSWORD : Status::CONNECTION_TIMEOUT;
        qDebug().noquote() << "TRY CONNECT timeElapsed sec " << clock.elapsed() / 1000;
        QElapsedTimer pass;
        pass.start();
        VSDK_Search_MacQuery query;
        query.mac = item.mac.toStdString();
        VSDK_Result result{};
        if (!VSDK_search_startScanByMAC(&query, &result)) {
            qDebug() << "device not found";
        } else {
            const VSDK_Search_DeviceInfo &found = query.device;
            item.ip = QString::fromStdString(found.ipAddress);
            item.netmask = QString::fromStdString(found.netmask);
            item.gateway = QString::fromStdString(found.gateway);
            item.dns1 = QString::fromStdString(found.dns1);
            item.dns2 = QString::fromStdString(found.dns2);
            item.port = found.port;
            for (const auto &pair : attempts) {
                item.login = pair.first;
                item.password = pair.second;
                refused = false;
                SmartWizardController::checkConnection(
                    item, [&](SmartWizardDeviceModelItem checked, VSDK_Error code) {
                        refused = code == VSDK_ERR_LOGIN_CREDENTIALS;
                        item = std::move(checked);
                    });
                // Back only once a login worked; any other failure is looked at again next pass.
                if (item.status == Status::NO_ERRORS)
                    return Status::NO_ERRORS;
                if (!refused)
                    break;
            }
            // The row keeps its own pair while the wait goes on.
            item.login = attempts.last().first;
            item.password = attempts.last().second;
        }
        // A pass that came back at once (no scan possible, instant refusals) still takes
        // the scan time, so the wait never spins.
        if (!pause(qMax<qint64>(0, scanMs - pass.elapsed())))
            return -1;
    }
}

} // namespace

void SmartWizardController::rebootThread(SmartWizardDeviceModelItem item) {
    const int status = rebootWait(
        item, [this](qint64 ms) { return pauseUnlessStopping(ms); }, rebootAttempts(item));
    if (status < 0)
        return;
    report(this, item, status);
}

// --- factory reset -------------------------------------------------------------------------

void SmartWizardController::resetDevice() {
    dropFirmwareContexts();
    startForChecked([this](SmartWizardDeviceModelItem item) { resetDeviceThread(std::move(item)); });
}

void SmartWizardController::resetDeviceThread(SmartWizardDeviceModelItem item) {
    report(this, item, Status::RESETTING);
    VSDK_LoginInfo info = wizardLoginInfo(item);
    if (!login(info)) {
        report(this, item, Status::CONNECTION_TIMEOUT);
        return;
    }
    VSDK_Result result{};
    VSDK_resetDevice(info.loginId, &result);
    report(this, item, Status::REBOOTING);
    result = VSDK_Result{};
    VSDK_rebootDevice(info.loginId, &result);
    qDebug().noquote() << "Start rebooting " + item.mac;
    logout(info.loginId);
    rebootThread(item);
}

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
    {
        std::lock_guard<std::mutex> locker(contextsLock);
        dropped.swap(firmwareContexts);
    }
    QVector<VSDK_LoginId> open;
    {
        std::lock_guard<std::mutex> locker(registryLock());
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
    report(this, item, Status::FIRMWARE_DOWNLOADING);
    VSDK_LoginInfo info = wizardLoginInfo(item);
    if (!login(info)) {
        report(this, item, Status::CONNECTION_TIMEOUT);
        return;
    }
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
                QFile out(file);
                if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    out.write(body);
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
    context->key = nextKey();
    {
        std::lock_guard<std::mutex> locker(contextsLock);
        firmwareContexts.append(context);
    }
    {
        std::lock_guard<std::mutex> locker(registryLock());
        registry().insert(context->key, context);
    }
    VSDK_FirmwareUpgradeInfo request;
    request.callback = &SmartWizardController::firmwareUpgradeCallback;
    request.filePath = file.toStdString();
    request.workDir = folder.toStdString();
    request.loginInfo = info;
    const quintptr key = context->key;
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
    }
    if (ours) {
        {
            std::lock_guard<std::mutex> locker(contextsLock);
            firmwareContexts.removeOne(context);
        }
        delete context;
    }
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
    switch (int(state)) {
    case 2:
        qDebug() << "firmaware state " << int(state) << " UPLOADING";
        status = Status::FIRMWARE_UPLOADING;
        break;
    case 3:
        qDebug() << "firmaware state " << int(state) << " UPGRADING";
        status = Status::FIRMWARE_UPGRADING;
        break;
    case 4:
    case 6:
    case 7:
        qDebug() << "firmaware state " << int(state) << " UPGRADE_ERROR";
        status = Status::FIRMWARE_FAILED;
        context->failed = true;
        break;
    case 5:
        qDebug() << "firmaware state " << int(state) << " REBOOTING";
        status = Status::REBOOTING;
        break;
    case 99:
        qDebug() << "firmaware state " << int(state) << " UPGRADE_FINISHED";
        if (result && result->code != 0) {
            qDebug() << "firmaware status " << 204 << " FIRMWARE_FAILED sdk error " << result->subcode;
            status = Status::FIRMWARE_FAILED;
            context->failed = true;
        } else {
            qDebug() << "firmaware status " << 1 << " REBOOTING";
            status = Status::REBOOTING;
        }
        break;
    default:
        qDebug() << "firmaware state " << int(state);
        break;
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

// --- static address and the network popup ---------------------------------------------------

void SmartWizardController::setStaticIP(QVariantList config) {
    emit setCurrentStateInprogress(QStringLiteral("STATIC IP"));
    QVector<SmartWizardDeviceModelItem> items;
    for (int row = 0; row < model->rowCount(); ++row) {
        SmartWizardDeviceModelItem item = model->item(row);
        if (!item.checked)
            continue;
        item.status = Status::APPLYING_STATIC_IP;
        updateItem(item);
        items.append(item);
    }
    startJob([this, items, config] { setStaticIpThread(items, config); });
}

void SmartWizardController::setStaticIpThread(QVector<SmartWizardDeviceModelItem> items,
                                              QVariantList config) {
    qDebug() << "enter to void SmartWizardController::setStaticIpThread ";
    for (SmartWizardDeviceModelItem &item : items)
        report(this, item, Status::APPLYING_STATIC_IP);
    const QString first = text(config, 0);
    const QString last = text(config, 1);
    const QString gateway = text(config, 2);
    const QString netmask = text(config, 3);
    const QString dns1 = text(config, 4);
    const QString dns2 = text(config, 5);
    uint8_t bytes[4];
    // The range is searched only when every address of the dialog is one: a number
    // taken modulo 256 would send a device elsewhere.
    const bool valid = parseDotted(first, bytes) && parseDotted(last, bytes) && parseDotted(gateway, bytes) &&
                       parseDotted(netmask, bytes) && parseDotted(dns1, bytes) && parseDotted(dns2, bytes);
    QMap<QString, bool> used;
    QStringList chosen;
    for (int i = 0; i < items.size(); ++i)
        chosen.append(valid ? Utils::findFreeIpInRange(gateway, netmask, first, last, used) : QString());
    for (int i = 0; i < items.size(); ++i) {
        SmartWizardDeviceModelItem item = items.at(i);
        item.netmask = netmask;
        item.gateway = gateway;
        item.dns1 = dns1;
        item.dns2 = dns2;
        const QString ip = chosen.at(i);
        qDebug().noquote() << "freeIp = " + ip;
        startJob([this, item, ip] { setStaticIpThreadNow(item, ip); });
    }
}

void SmartWizardController::setStaticIpThreadNow(SmartWizardDeviceModelItem item, QString ip) {
    VSDK_DeviceIpInfo address;
    // No free address, or a text that is not an address: the device keeps DHCP.
    if (!parseDotted(ip, address.address) || !parseDotted(item.netmask, address.mask) ||
        !parseDotted(item.gateway, address.gateway) || !parseDotted(item.dns1, address.dns1) ||
        !parseDotted(item.dns2, address.dns2)) {
        qDebug().noquote() << "no usable static address for " + item.mac;
        report(this, item, Status::WRITE_CONFIG_ERROR);
        return;
    }
    VSDK_LoginInfo info = wizardLoginInfo(item);
    if (!login(info)) {
        report(this, item, Status::CONNECTION_TIMEOUT);
        return;
    }
    VSDK_Result result{};
    if (!VSDK_setDhcpState(info.loginId, false, &result)) {
        logFailure("VSDK_setDhcpState() error:", result);
        report(this, item, Status::WRITE_CONFIG_ERROR);
        logout(info.loginId);
        return;
    }
    qDebug() << "VSDK_setDhcpState() done";
    result = VSDK_Result{};
    if (!VSDK_setDeviceIpInfo(info.loginId, &address, &result)) {
        logFailure("VSDK_setDeviceIpInfo() error:", result);
        report(this, item, Status::WRITE_CONFIG_ERROR);
        logout(info.loginId);
        return;
    }
    qDebug() << "VSDK_setDeviceIpInfo() done";
    result = VSDK_Result{};
    VSDK_rebootDevice(info.loginId, &result);
    logout(info.loginId);
    rebootThread(item);
}

void SmartWizardController::setNetworkConfig(int row, QVariantList config) {
    // The proxy row is mapped and the row copied here, on the thread that owns the model.
    const int source = sourceRow(row);
    if (source < 0 || source >= model->rowCount())
        return;
    const SmartWizardDeviceModelItem item = model->item(source);
    model->setStatus(source, Status::WAITING);
    startJob([this, source, item, config] { setNetworkConfigThread(source, item, config); });
}

void SmartWizardController::setNetworkConfigThread(int row, SmartWizardDeviceModelItem item,
                                                   QVariantList config) {
    const QString ip = text(config, 0);
    const QString netmask = text(config, 1);
    const QString gateway = text(config, 2);
    const QString dns1 = text(config, 3);
    const QString dns2 = text(config, 4);
    item.login = text(config, 5);
    item.password = text(config, 6);
    const bool unchanged = ip == item.ip && netmask == item.netmask && gateway == item.gateway &&
                           dns1 == item.dns1 && dns2 == item.dns2;
    if (!unchanged) {
        VSDK_Search_DeviceAccess access{item.mac.toStdString(), item.login.toStdString(),
                                        item.password.toStdString()};
        VSDK_Search_NetworkConfig settings{ip.toStdString(), netmask.toStdString(), gateway.toStdString(),
                                           dns1.toStdString(), dns2.toStdString()};
        VSDK_Result result{};
        VSDK_search_setNetworkConfig(&access, &settings, &result);
        if (result.code == VSDK_SUCCESS) {
            item.ip = ip;
            item.netmask = netmask;
            item.gateway = gateway;
            item.dns1 = dns1;
            item.dns2 = dns2;
        } else {
            item.status = result.code == VSDK_ERR_LOGIN_CREDENTIALS || result.code == VSDK_ERR_SEARCH_DEVICE_1
                              ? Status::WRONG_LOGIN_OR_PASSWORD
                              : Status::CONNECTION_TIMEOUT;
            const int status = item.status;
            QMetaObject::invokeMethod(
                this, [this, row, status] { model->setStatus(row, status); }, Qt::QueuedConnection);
        }
    }
    checkConnection(item, [this, row](SmartWizardDeviceModelItem checked, VSDK_Error) {
        QMetaObject::invokeMethod(
            this, [this, row, checked] { model->setItem(row, checked); }, Qt::QueuedConnection);
    });
}

// --- password, time, storage ---------------------------------------------------------------

void SmartWizardController::changePassword(QString newPassword) {
    emit setCurrentStateInprogress(QStringLiteral("CHANGE PASSWORD"));
    startForChecked([this, newPassword](SmartWizardDeviceModelItem item) {
        changePasswordThread(std::move(item), newPassword);
    });
}

void SmartWizardController::changePasswordThread(SmartWizardDeviceModelItem item, QString newPassword) {
    report(this, item, Status::CHANGING_PASSWORD);
    VSDK_LoginInfo info = wizardLoginInfo(item);
    if (!login(info)) {
        report(this, item, Status::CONNECTION_TIMEOUT);
        return;
    }
    VSDK_Result result{};
    if (VSDK_changePassword(&info, newPassword.toStdString(), &result)) {
        item.password = newPassword;
        item.status = Status::NO_ERRORS;
    } else {
        logFailure("VSDK_changePassword() error:", result);
        item.status = Status::WRITE_CONFIG_ERROR;
    }
    logout(info.loginId);
    report(this, item);
}

void SmartWizardController::setTimeSettings(QVariantList config) {
    emit setCurrentStateInprogress(QStringLiteral("SET TIME"));
    startForChecked(
        [this, config](SmartWizardDeviceModelItem item) { setTimeSettingsThread(std::move(item), config); });
}

void SmartWizardController::setTimeSettingsThread(SmartWizardDeviceModelItem item, QVariantList config) {
    report(this, item, Status::SETING_TIME);
    VSDK_LoginInfo info = wizardLoginInfo(item);
    if (!login(info)) {
        report(this, item, Status::CONNECTION_TIMEOUT);
        return;
    }
    VSDK_TimeSettings settings;
    settings.ntpEnabled = config.value(0).toBool() ? 1 : 0;
    settings.ntpServer = config.value(1).toInt();
    settings.daylightSaving = config.value(4).toBool() ? 1 : 0;
    settings.timeZone = config.value(5).toInt();
    const QStringList date = text(config, 2).split(QLatin1Char('.'));
    const QStringList time = text(config, 3).split(QLatin1Char(':'));
    settings.deviceTime.day = uint8_t(date.value(0).toInt());
    settings.deviceTime.month = uint8_t(date.value(1).toInt());
    settings.deviceTime.year = uint16_t(date.value(2).toInt());
    settings.deviceTime.hour = uint8_t(time.value(0).toInt());
    settings.deviceTime.minute = uint8_t(time.value(1).toInt());
    settings.deviceTime.second = 0;
    VSDK_Result result{};
    if (VSDK_SetTimeAndTimeSettings(info.loginId, &settings, &result)) {
        logout(info.loginId);
        report(this, item, Status::NO_ERRORS);
        return;
    }
    logFailure("VSDK_SetTimeAndTimeSettings() error:", result);
    report(this, item, Status::WRITE_CONFIG_ERROR);
    logout(info.loginId);
}

void SmartWizardController::formatStorage() {
    startForChecked([this](SmartWizardDeviceModelItem item) { formatStorageThread(std::move(item)); });
}

void SmartWizardController::formatStorageThread(SmartWizardDeviceModelItem item) {
    report(this, item, Status::FORMAT_STORAGE);
    VSDK_LoginInfo info = wizardLoginInfo(item);
    if (!login(info)) {
        report(this, item, Status::CONNECTION_TIMEOUT);
        return;
    }
    VSDK_StorageList list;
    VSDK_Result result{};
    if (!VSDK_getStorageInfo(info.loginId, &list, &result) || list.disks.empty()) {
        logout(info.loginId);
        report(this, item, Status::STORAGE_NOT_FOUND);
        return;
    }
    for (int index = 0; index < int(list.disks.size()); ++index) {
        result = VSDK_Result{};
        if (!VSDK_formatStorage(info.loginId, &list, index, &result)) {
            logout(info.loginId);
            report(this, item, Status::WRITE_CONFIG_ERROR);
            return;
        }
    }
    logout(info.loginId);
    report(this, item, Status::NO_ERRORS);
}

// --- recording and motion ------------------------------------------------------------------

VSDK_RecordSettings SmartWizardController::wizardRecordSettings(int channelCount, bool isAlwaysWrite) {
    VSDK_RecordPeriod period;
    period.end.hour = 24;
    period.regular = isAlwaysWrite ? 1 : 0;
    period.motion = 1;
    period.alarm = 1;
    VSDK_ChannelRecordSettings channel;
    channel.preRecord = true;
    channel.redundancy = false;
    channel.recordOption = 0;
    channel.recordMode = 2;
    for (int day = 0; day < 7; ++day)
        channel.weekSchedule[day] = std::vector<VSDK_RecordPeriod>(4, period);
    VSDK_RecordSettings settings;
    for (int c = 0; c < channelCount; ++c)
        settings.channels[c] = channel;
    return settings;
}

VSDK_MotionSettings SmartWizardController::wizardMotionSettings(int channelCount) {
    VSDK_MotionSettings settings;
    for (int c = 0; c < channelCount; ++c) {
        VSDK_ChannelMotionSettings channel;
        channel.motionEnabled = true;
        channel.sensitivity = 2;
        channel.regionEnabled = true;
        channel.regionRows = 64;
        channel.regionColumns = 32;
        for (uint64_t &mask : channel.regionMasks)
            mask = 0xFFFFFFFFull;
        if (c < 64) // a record flag only for the channels the record has room for
            channel.recordChannels[c] = 1;
        settings.channels.push_back(std::move(channel));
    }
    return settings;
}

void SmartWizardController::setWriteMode(bool isAlwaysWrite) {
    emit setCurrentStateInprogress(QStringLiteral("WRITE MODE"));
    startForChecked([this, isAlwaysWrite](SmartWizardDeviceModelItem item) {
        setWriteModeThread(std::move(item), isAlwaysWrite);
    });
}

void SmartWizardController::setWriteModeThread(SmartWizardDeviceModelItem item, bool isAlwaysWrite) {
    report(this, item, Status::SET_WRITE_MODE);
    VSDK_LoginInfo info = wizardLoginInfo(item);
    if (!login(info)) {
        report(this, item, Status::CONNECTION_TIMEOUT);
        return;
    }
    if (!VSDK_getSupported(info.loginId, 19)) {
        report(this, item, Status::NO_ERRORS);
        logout(info.loginId);
        return;
    }
    int channels = 0;
    if (!channelCount(this, item, info.loginId, &channels))
        return;
    VSDK_RecordSettings settings = wizardRecordSettings(channels, isAlwaysWrite);
    VSDK_Result result{};
    endWithWrite(this, item, info.loginId, VSDK_setRecordSettings(info.loginId, &settings, &result));
}

void SmartWizardController::setMotionSettings() {
    startForChecked([this](SmartWizardDeviceModelItem item) { setMotionSettingsThread(std::move(item)); });
}

void SmartWizardController::setMotionSettingsThread(SmartWizardDeviceModelItem item) {
    VSDK_LoginInfo info = wizardLoginInfo(item);
    if (!login(info)) {
        report(this, item, Status::CONNECTION_TIMEOUT);
        return;
    }
    int channels = 0;
    if (!channelCount(this, item, info.loginId, &channels))
        return;
    VSDK_MotionSettings settings = wizardMotionSettings(channels);
    VSDK_Result result{};
    endWithWrite(this, item, info.loginId, VSDK_setVideoMotionSettings(info.loginId, &settings, &result));
}

// --- page reads ----------------------------------------------------------------------------

QVariantList SmartWizardController::getSystemConfig() {
    if (!model->isAnyChecked())
        return {};
    UserNetConfig config;
    config.initSettings();
    auto hostOrder = [](quint32 networkOrder) { return qFromBigEndian(networkOrder); };
    const quint32 gateway = hostOrder(config.getGateway());
    const quint32 mask = hostOrder(config.getMask());
    const quint32 network = gateway & mask;
    const quint32 broadcast = network | ~mask;
    return {Utils::ipToString(gateway),
            Utils::ipToString(mask),
            Utils::ipToString(hostOrder(config.getDns1())),
            Utils::ipToString(hostOrder(config.getDns2())),
            Utils::ipToString(network + 2),
            Utils::ipToString(broadcast - 1)};
}

QVariantList SmartWizardController::getLocalSystemTime() {
    VSDK_SystemTimeInfo now;
    const int zone = Utils::getLocalSystemTime(now);
    const VSDK_DateTime &t = now.dateTime;
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return {zone, two(t.day) + QLatin1Char('.') + two(t.month) + QLatin1Char('.') + QString::number(t.year),
            two(t.hour) + QLatin1Char(':') + two(t.minute)};
}
