// The LAN search of new devices and the logins of each found one: the search thread's
// callback only posts to the GUI thread; every found device gets a login job with the
// typed and the factory pairs, whose result comes back by a queued addItem.
#include "Controllers/smartwizardcontroller.h"

#include "Controllers/smartwizardcontroller_jobs.h"
#include "vsdk/api/VSDK.h"

#include <QtDebug>

using SmartWizardJobs::post;

// --- search ------------------------------------------------------------------------------

void SmartWizardController::stopScanThen(std::function<void()> then) {
    // Counted before the job is queued, so vsdkCallback drops the running scan's events from the
    // moment a stop is asked for, not only once the lane reaches it.
    ++stopsPending;
    scanLane.start([this, then = std::move(then)] {
        VSDK_search_stopScan(nullptr);
        // The count falls before then() runs; otherwise the events of a scan started by then()
        // could be dropped as those of the stopped one.
        --stopsPending;
        if (then)
            then();
    });
}

void SmartWizardController::search(QString login, QString password) {
    // The lane job keeps its own copy of the number, so a failed start that is reported after a
    // newer search has begun is ignored by onScanBegun.
    const quint64 number = searchNumber + 1; // written on the GUI thread only
    stopScanThen([this, number] {
        VSDK_Search_ScanParams params;
        params.callback = &SmartWizardController::vsdkCallback;
        params.userData = this;
        params.flag = true;
        const bool started = VSDK_search_startScan(&params, nullptr);
        post(this, [this, number, started] { onScanBegun(number, started); });
    });
    // Raised only after stopScanThen has raised stopsPending, while vsdkCallback reads the number
    // first and the stop count second. An event of the old scan that already sees the new number
    // therefore also sees the pending stop and is dropped; with the two swapped it could pass for
    // a find of the new search.
    ++searchNumber; // what the earlier search still has on its way is dropped on arrival
    model->clear();
    {
        QMutexLocker credentialsLocker(&credentialsLock);
        typedLogin = login;
        typedPassword = password;
    }
    // The page searches from now on, though the scan may wait its turn on the lane.
    setSearching(true);
}

void SmartWizardController::onScanBegun(quint64 number, bool started) {
    // A scan that could not start ends the search: the page does not wait for it.
    if (!started && isCurrentSearch(number))
        onScanFinished();
}

void SmartWizardController::clean() {
    stopScanThen(nullptr);
    // The new number also makes logins still running for the old rows end without effect; their
    // results would otherwise put rows back into the cleared model.
    ++searchNumber;
    model->clear();
}

void SmartWizardController::vsdkCallback(VSDK_Search_ScanEvent event, VSDK_Search_DeviceInfo *device,
                                         void *userData) {
    auto *controller = static_cast<SmartWizardController *>(userData);
    if (!controller)
        return;
    // A search's stop returns after its last callback: while one is still out, the event is
    // the stopped scan's; else the number read here is the one of the search it belongs to.
    const quint64 number = controller->searchNumber.load();
    if (controller->stopsPending.load() > 0)
        return;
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
        // The fields are copied here because the posted lambda runs later on the GUI thread and
        // must not depend on the SDK's device pointer.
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
        // WAITING is not a final status, so the row counts as in progress until its login result
        // replaces it.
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
    // The row goes in before its login starts, so the result finds it by MAC. A device announced
    // twice is not doubled: its row returns to WAITING and a second login job runs.
    addItem(item);
    // The pairs are copied here: a later search may change the typed pair meanwhile.
    const Credentials attempts = attemptList(typedLogin, typedPassword, defaultCredentials);
    const quint64 number = searchNumber.load();
    startJob([this, item, attempts, number] {
        const SmartWizardDeviceModelItem result = loginResult(item, attempts);
        // The number is compared on the GUI thread when the result arrives, since a new search may
        // begin while the login is still under way.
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
    // Logins can outlast the scan: pending stays true while some row has no final status, and
    // updateItem recomputes it as the remaining results come in.
    pending = model->isAnyInProgress();
    pendingMirror = pending;
    emit pendingChanged();
}

void SmartWizardController::addItem(SmartWizardDeviceModelItem item) {
    // The MAC is a row's identity; a device that comes back with another IP still updates its old
    // row.
    if (model->containsMac(item))
        updateItem(std::move(item));
    else
        model->appendItem(std::move(item));
}

void SmartWizardController::updateItem(SmartWizardDeviceModelItem item) {
    model->updateItem(std::move(item));
    // During a scan more rows may still come, so pending is left alone here and onScanFinished
    // works it out once.
    if (searching)
        return;
    pending = model->isAnyInProgress();
    pendingMirror = pending;
    qDebug() << "m_pending = " << pending;
    if (!closing)
        emit pendingChanged();
}

void SmartWizardController::postItem(const SmartWizardDeviceModelItem &item) {
    // The call goes by name, so updateItem must stay invokable through Qt's meta-object system and
    // the item type must be a registered metatype.
    QMetaObject::invokeMethod(this, "updateItem", Qt::QueuedConnection,
                              Q_ARG(SmartWizardDeviceModelItem, item));
}

// --- logins ------------------------------------------------------------------------------

SmartWizardController::Credentials SmartWizardController::attemptList(const QString &typedLogin,
                                                                      const QString &typedPassword,
                                                                      const Credentials &defaults) {
    Credentials attempts;
    // An empty login means nothing was typed, and a password typed without one is ignored. With a
    // typed login and two defaults the list has three pairs, the typed one first.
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
    // Only a credentials rejection moves on to the next pair; success or a failed connection ends
    // the loop. If the second of three pairs works, the item keeps that pair and the third is not
    // tried. If all are rejected it keeps the last pair and WRONG_LOGIN_OR_PASSWORD; an empty list
    // returns the item as it came.
    for (const auto &pair : attempts) {
        item.login = pair.first;
        item.password = pair.second;
        bool rejected = false;
        // checkConnection calls back before it returns, so the lambda may capture locals by
        // reference and rejected is set when it is read below.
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
    // Below protocol 2 the id is empty. Otherwise udid 7, board A1, module M2, stamp S3 and date
    // 2030-11-07 give U.7.B.A1.C.M2.S.S3.D.20301107.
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
    // The result code decides, not the returned bool. Whatever is not a credentials error is shown
    // as CONNECTION_TIMEOUT.
    if (result.code != VSDK_SUCCESS) {
        item.status = result.code == VSDK_ERR_LOGIN_CREDENTIALS
                          ? SmartWizardDeviceModel::WRONG_LOGIN_OR_PASSWORD
                          : SmartWizardDeviceModel::CONNECTION_TIMEOUT;
        if (callback)
            callback(std::move(item), VSDK_Error(result.code));
        return;
    }
    item.status = SmartWizardDeviceModel::NO_ERRORS;
    // The id is copied out because info is rewritten below for the general request, while the
    // logout still needs this login.
    const VSDK_LoginId loginId = info.loginId;
    bool dhcp = false;
    // Each call gets a cleared result, so a code left by the previous call cannot be taken for its
    // own.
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
    // After a good login the code handed over is the logout's; the row's status was settled by the
    // login alone.
    if (callback)
        callback(std::move(item), VSDK_Error(result.code));
}
