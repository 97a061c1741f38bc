#include "Controllers/smartwizardcontroller.h"

#include "Controllers/smartwizarddigitchannelmodel.h"
#include "Controllers/smartwizardoperatingmode.h"
#include "Utils/DeviceSettings.h"
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

namespace {

// Runs fn on the GUI thread of the controller; dropped when the controller is gone.
template <class Fn> void post(SmartWizardController *controller, Fn fn) {
    QMetaObject::invokeMethod(controller, std::move(fn), Qt::QueuedConnection);
}

} // namespace

SmartWizardController::SmartWizardController(std::shared_ptr<SmartWizardDeviceModel> model,
                                             std::shared_ptr<ProxySmartWizardDeviceModel> proxy,
                                             StageModels stages, QObject *parent)
    : QObject(parent), model(std::move(model)), stages(stages), proxy(std::move(proxy)) {
    const QString factoryUser = Utils::factoryUserName();
    defaultCredentials = {{factoryUser, QString()}, {factoryUser, Utils::factoryPassword()}};
    emit searchingChanged();
}

SmartWizardController::~SmartWizardController() {
    stopping = true;
    dropFirmwareContexts(); // before the wait: a late upgrade callback may still start a job
    QMutexLocker locker(&jobsLock);
    while (runningJobs > 0)
        jobsEnded.wait(&jobsLock);
}

// --- properties ------------------------------------------------------------------------

void SmartWizardController::setSearching(bool value) {
    if (searching == value)
        return;
    searching = value;
    emit searchingChanged();
}

void SmartWizardController::setPending(bool value) {
    if (pending == value)
        return;
    pending = value;
    pendingMirror = value;
    emit pendingChanged();
}

void SmartWizardController::setHasChecked(bool value) {
    if (hasChecked == value)
        return;
    hasChecked = value;
    emit hasCheckedChanged();
}

void SmartWizardController::setStageIndex(int value) {
    stageIndex = value;
    emit stageIndexChanged();
}

// --- jobs --------------------------------------------------------------------------------

void SmartWizardController::startJob(std::function<void()> job) {
    {
        QMutexLocker locker(&jobsLock);
        ++runningJobs;
    }
    QtConcurrent::run(QThreadPool::globalInstance(), [this, job = std::move(job)] {
        job();
        jobDone();
    });
}

void SmartWizardController::jobDone() {
    QMutexLocker locker(&jobsLock);
    if (--runningJobs == 0)
        jobsEnded.wakeAll();
}

// --- search ------------------------------------------------------------------------------

void SmartWizardController::search(QString login, QString password) {
    VSDK_search_stopScan(nullptr);
    ++searchNumber; // what the earlier search still has on its way is dropped on arrival
    model->clear();
    QMutexLocker credentialsLocker(&credentialsLock);
    typedLogin = login;
    typedPassword = password;
    VSDK_Search_ScanParams params;
    params.callback = &SmartWizardController::vsdkCallback;
    params.userData = this;
    params.flag = true;
    VSDK_search_stopScan(nullptr);
    VSDK_search_startScan(&params, nullptr);
}

void SmartWizardController::clean() {
    VSDK_search_stopScan(nullptr);
    ++searchNumber;
    model->clear();
}

void SmartWizardController::vsdkCallback(VSDK_Search_ScanEvent event, VSDK_Search_DeviceInfo *device,
                                         void *userData) {
    auto *controller = static_cast<SmartWizardController *>(userData);
    if (!controller)
        return;
    // A search's stop returns after its last callback, so the number read here is the
    // number of the search this event belongs to.
    const quint64 number = controller->searchNumber.load();
    switch (event) {
    case VSDK_SEARCH_SCAN_STARTED:
        post(controller, [controller, number] {
            if (controller->isCurrentSearch(number))
                controller->onScanStarted();
        });
        break;
    case VSDK_SEARCH_DEVICE_FOUND: {
        if (!device)
            return;
        SmartWizardDeviceModelItem item;
        item.deviceType = device->deviceType;
        item.ip = QString::fromStdString(device->ipAddress);
        item.mac = QString::fromStdString(device->macAddress);
        item.netmask = QString::fromStdString(device->netmask);
        item.gateway = QString::fromStdString(device->gateway);
        item.dns1 = QString::fromStdString(device->dns1);
        item.dns2 = QString::fromStdString(device->dns2);
        item.port = device->port;
        item.udid = device->udid;
        item.status = SmartWizardDeviceModel::WAITING;
        post(controller, [controller, item, number] {
            if (controller->isCurrentSearch(number))
                controller->onDeviceFound(item);
        });
        break;
    }
    case VSDK_SEARCH_SCAN_FINISHED:
        post(controller, [controller, number] {
            if (controller->isCurrentSearch(number))
                controller->onScanFinished();
        });
        break;
    default:
        break;
    }
}

void SmartWizardController::onScanStarted() {
    searching = true;
    emit searchingChanged();
    qDebug() << "VELMORAN_SEARCH_STARTED";
}

void SmartWizardController::onDeviceFound(SmartWizardDeviceModelItem item) {
    addItem(item);
    // The pairs are copied here: a later search may change the typed pair meanwhile.
    const Credentials attempts = attemptList(typedLogin, typedPassword, defaultCredentials);
    const quint64 number = searchNumber.load();
    startJob([this, item, attempts, number] {
        const SmartWizardDeviceModelItem result = loginResult(item, attempts);
        post(this, [this, result, number] {
            if (isCurrentSearch(number))
                addItem(result);
        });
    });
}

void SmartWizardController::onScanFinished() {
    qDebug() << "FINISHED";
    searching = false;
    emit searchingChanged();
    pending = model->isAnyInProgress();
    pendingMirror = pending;
    emit pendingChanged();
}

void SmartWizardController::addItem(SmartWizardDeviceModelItem item) {
    if (model->containsMac(item))
        updateItem(std::move(item));
    else
        model->appendItem(std::move(item));
}

void SmartWizardController::updateItem(SmartWizardDeviceModelItem item) {
    model->updateItem(std::move(item));
    if (searching)
        return;
    pending = model->isAnyInProgress();
    pendingMirror = pending;
    qDebug() << "m_pending = " << pending;
    if (!closing)
        emit pendingChanged();
}

// --- logins ------------------------------------------------------------------------------

SmartWizardController::Credentials SmartWizardController::attemptList(const QString &typedLogin,
                                                                      const QString &typedPassword,
                                                                      const Credentials &defaults) {
    Credentials attempts;
    if (!typedLogin.isEmpty())
        attempts.append({typedLogin, typedPassword});
    attempts.append(defaults);
    return attempts;
}

void SmartWizardController::tryLogins(SmartWizardDeviceModelItem item, Credentials attempts) {
    item = loginResult(std::move(item), attempts);
    QMetaObject::invokeMethod(this, "addItem", Qt::QueuedConnection, Q_ARG(SmartWizardDeviceModelItem, item));
}

SmartWizardDeviceModelItem SmartWizardController::loginResult(SmartWizardDeviceModelItem item,
                                                              const Credentials &attempts) {
    qDebug() << "START";
    for (const auto &pair : attempts) {
        item.login = pair.first;
        item.password = pair.second;
        bool rejected = false;
        checkConnection(item, [&](SmartWizardDeviceModelItem result, VSDK_Error code) {
            item = std::move(result);
            rejected = code == VSDK_ERR_LOGIN_CREDENTIALS;
        });
        if (!rejected)
            break;
    }
    qDebug() << "ADDITEM " << item.firmwareId;
    qDebug() << "END";
    return item;
}

QString SmartWizardController::firmwareIdOf(const VSDK_GeneralDeviceInfo &info) {
    if (info.cloudProtocol < 2)
        return QString();
    return QStringLiteral("U.") + QString::number(info.udid) + QStringLiteral(".B.") +
           QString::fromStdString(info.firmwareBoard) + QStringLiteral(".C.") +
           QString::fromStdString(info.cloudModuleName) + QStringLiteral(".S.") +
           QString::fromStdString(info.firmwareStamp) + QStringLiteral(".D.") +
           QString::fromStdString(info.firmwareDate).remove(QLatin1Char('-'));
}

void SmartWizardController::checkConnection(
    SmartWizardDeviceModelItem item, std::function<void(SmartWizardDeviceModelItem, VSDK_Error)> callback) {
    VSDK_LoginInfo info = wizardLoginInfo(item);
    VSDK_Result result{};
    const bool ok = VSDK_login(&info, &result);
    qDebug().noquote() << "VSDK_login Error" << ok << result.code << result.subcode;
    if (result.code != VSDK_SUCCESS) {
        item.status = result.code == VSDK_ERR_LOGIN_CREDENTIALS
                          ? SmartWizardDeviceModel::WRONG_LOGIN_OR_PASSWORD
                          : SmartWizardDeviceModel::CONNECTION_TIMEOUT;
        if (callback)
            callback(std::move(item), VSDK_Error(result.code));
        return;
    }
    item.status = SmartWizardDeviceModel::NO_ERRORS;
    const VSDK_LoginId loginId = info.loginId;
    bool dhcp = false;
    result = VSDK_Result{};
    VSDK_getDhcpState(loginId, &dhcp, &result);

    info.connectStr = item.mac.toStdString();
    info.sdkType = 0;
    VSDK_GeneralDeviceInfo general;
    result = VSDK_Result{};
    VSDK_getGeneralDeviceInfo(&info, &general, &result);
    item.firmwareId = firmwareIdOf(general);
    item.dhcp = dhcp;

    result = VSDK_Result{};
    VSDK_logout(loginId, &result);
    if (callback)
        callback(std::move(item), VSDK_Error(result.code));
}

// --- close -------------------------------------------------------------------------------

void SmartWizardController::closeSmartWizard() {
    startJob([this] { closeSmartWizardThread(); });
    ui().showUncanceledWait(qtTrId("wizards.common.awaiting_wizard_interrupt"), QString());
}

void SmartWizardController::closeSmartWizardThread() {
    post(this, [this] { closing = true; });
    VSDK_search_stopScan(nullptr);
    // Bounded: a row left in a status no job will change must not hold the overlay for ever.
    const int boundMs = Utils::wizardCloseWaitMs();
    QElapsedTimer clock;
    clock.start();
    while (pendingMirror.load() && !stopping.load()) {
        const qint64 left = boundMs - clock.elapsed();
        if (left <= 0) {
            qWarning() << "Wizard closed with devices still in progress";
            break;
        }
        QThread::msleep(ulong(qMin<qint64>(1000, left)));
        post(this, [this] {
            pending = model->isAnyInProgress();
            pendingMirror = pending;
            emit pendingChanged();
            checkedOnGui.release();
        });
        checkedOnGui.tryAcquire(1, 5000);
    }
    post(this, [this] {
        ++searchNumber;
        model->clear();
        searching = true;
        pending = true;
        pendingMirror = true;
        hasChecked = false;
        stageIndex = 0;
        proxy->setShowOnlyChecked(false);
        closing = false;
        ui().closeWait();
    });
}

// --- page operations ---------------------------------------------------------------------

UiChannel &SmartWizardController::ui() const {
    return stages.ui ? *stages.ui : UiChannel::program();
}

int SmartWizardController::sourceRow(int proxyRow) const {
    return proxy->mapToSource(proxy->index(proxyRow, 0)).row();
}

void SmartWizardController::select(int index, bool isSelected) {
    model->select(sourceRow(index), isSelected);
    hasChecked = model->isAnyChecked();
    model->setShowDVR(model->getIsShowDVR() && model->checkedCount(1) >= 1 && model->checkedCount(2) >= 1);
    emit showDVRChanged();
    emit hasCheckedChanged();
}

void SmartWizardController::selectAll(bool isSelected) {
    model->selectAll(isSelected);
    hasChecked = model->isAnyChecked();
    emit hasCheckedChanged();
}

QVariantList SmartWizardController::getNetworkConfig(int row) {
    return model->networkConfig(sourceRow(row));
}

void SmartWizardController::sort(int column, Qt::SortOrder order) {
    proxy->sortByRole(column, order);
}

void SmartWizardController::showOnlyChecked(bool onlyChecked) {
    proxy->setShowOnlyChecked(onlyChecked);
}

void SmartWizardController::setItemStatus(int status) {
    for (int row = 0; row < model->rowCount(); ++row) {
        SmartWizardDeviceModelItem item = model->item(row);
        if (!item.checked)
            continue;
        item.status = status;
        updateItem(item);
    }
}

bool SmartWizardController::isAllItemStatusOk() {
    for (int row = 0; row < model->rowCount(); ++row) {
        const SmartWizardDeviceModelItem item = model->item(row);
        if (item.checked && item.status != SmartWizardDeviceModel::NO_ERRORS)
            return false;
    }
    return true;
}

bool SmartWizardController::isItemErrors() {
    for (int row = 0; row < model->rowCount(); ++row) {
        const SmartWizardDeviceModelItem item = model->item(row);
        if (item.checked && SmartWizardDeviceModel::isErrorStatus(item.status))
            return true;
    }
    return false;
}

bool SmartWizardController::isShowDVR() {
    return model->getIsShowDVR();
}

void SmartWizardController::setIsShowDVR(bool show) {
    model->setIsShowDVR(show);
}

bool SmartWizardController::getShowDVR() {
    return model->getShowDVR();
}

void SmartWizardController::setShowDVR(bool show) {
    model->setShowDVR(show);
    emit showDVRChanged();
}

void SmartWizardController::closeSmartWizardWindow() {
    emit closeSmartWizardWindowSignal();
}

// --- operating mode ----------------------------------------------------------------------

void SmartWizardController::getOperatingMode() {
    QVector<SmartWizardDeviceModelItem> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        SmartWizardDeviceModelItem item = model->item(row);
        if (item.checked) {
            item.status = SmartWizardDeviceModel::GET_OPERATION_MODE;
            QMetaObject::invokeMethod(this, "updateItem", Qt::QueuedConnection,
                                      Q_ARG(SmartWizardDeviceModelItem, item));
        }
        rows.append(item);
    }
    SmartWizardOperatingMode *modes = stages.modes;
    if (!modes)
        return;
    modes->setDeviceModel(model.get());
    startJob([this, modes, rows] { getOperatingModeThread(modes, rows); });
}

void SmartWizardController::getOperatingModeThread(SmartWizardOperatingMode *modes,
                                                   QVector<SmartWizardDeviceModelItem> rows) {
    if (modes->getOperatingModeSettings(this, rows))
        emit showDialogOperationMode();
}

void SmartWizardController::setOperatingMode() {
    emit setCurrentStateInprogress(QStringLiteral("OPERATING MODE"));
    SmartWizardOperatingMode *modes = stages.modes;
    if (!modes)
        return;
    // The dialog has closed: the recorder row and the checked mode are copied here.
    const SmartWizardDeviceModelItem recorder = model->item(modes->getRecorderRow());
    const int chosen = modes->chosenMode();
    startJob([this, modes, recorder, chosen] { setOperatingModeThread(modes, recorder, chosen); });
}

void SmartWizardController::setOperatingModeThread(SmartWizardOperatingMode *modes,
                                                   SmartWizardDeviceModelItem recorder, int chosenMode) {
    int row = -1;
    VSDK_Result result{};
    void *handle = modes->setOperatingModeSettings(this, recorder, chosenMode, &row, &result);
    if (result.code != VSDK_ERR_REBOOT || !handle)
        return;
    const auto loginId = VSDK_LoginId(reinterpret_cast<uintptr_t>(handle));
    recorder.status = SmartWizardDeviceModel::REBOOTING;
    QMetaObject::invokeMethod(this, "updateItem", Qt::QueuedConnection,
                              Q_ARG(SmartWizardDeviceModelItem, recorder));
    VSDK_Result reboot{};
    VSDK_rebootDevice(loginId, &reboot);
    qDebug().noquote() << "Start rebooting " + recorder.mac;
    VSDK_Result out{};
    VSDK_logout(loginId, &out);
    rebootThread(recorder);
}

// --- IP channels -------------------------------------------------------------------------

void SmartWizardController::getDigitalChannels() {
    QVector<SmartWizardDeviceModelItem> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        SmartWizardDeviceModelItem item = model->item(row);
        if (item.checked) {
            item.status = SmartWizardDeviceModel::GET_DIGITAL_SETTINGS;
            QMetaObject::invokeMethod(this, "updateItem", Qt::QueuedConnection,
                                      Q_ARG(SmartWizardDeviceModelItem, item));
        }
        rows.append(item);
    }
    SmartWizardDigitChannelModel *channels = stages.channels;
    if (!channels)
        return;
    channels->setDeviceModel(model.get());
    startJob([this, channels, rows] { getDigitalChannelsThread(channels, rows); });
}

void SmartWizardController::getDigitalChannelsThread(SmartWizardDigitChannelModel *channels,
                                                     QVector<SmartWizardDeviceModelItem> rows) {
    if (channels->getDigitalChannelSettings(this, rows)) {
        qDebug() << "getDigitalChannelSettings true";
        emit showDialogDigitalChannels();
        return;
    }
    qDebug() << "swDigitChannelModel->getDigitalChannelSettings error";
    for (SmartWizardDeviceModelItem item : rows) {
        if (!item.checked)
            continue;
        item.status = SmartWizardDeviceModel::WRITE_CONFIG_ERROR;
        QMetaObject::invokeMethod(this, "updateItem", Qt::QueuedConnection,
                                  Q_ARG(SmartWizardDeviceModelItem, item));
    }
}

void SmartWizardController::setDigitalChannelSettings() {
    emit setCurrentStateInprogress(QStringLiteral("GET DIGITAL SETTINGS"));
    SmartWizardDigitChannelModel *channels = stages.channels;
    if (!channels)
        return;
    // The dialog has closed: its assignments and names are copied here.
    SmartWizardDigitChannelModel::WriteInput input = channels->writeInput();
    startJob([this, channels, input] { channels->setDigitalChannelSettingsThread(this, input); });
}

// --- stages still to come ----------------------------------------------------------------
