// The wizard controller's object: construction and end, the QML properties, the pool
// jobs it starts and waits for, the page's row operations and the close of a run.
#include "Controllers/smartwizardcontroller.h"

#include "Controllers/smartwizardcontroller_jobs.h"
#include "Utils/DeviceSettings.h"
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

using SmartWizardJobs::post;

SmartWizardController::SmartWizardController(std::shared_ptr<SmartWizardDeviceModel> model,
                                             std::shared_ptr<ProxySmartWizardDeviceModel> proxy,
                                             StageModels stages, QObject *parent)
    : QObject(parent), model(std::move(model)), stages(stages), proxy(std::move(proxy)) {
    const QString factoryUser = Utils::factoryUserName();
    // The order counts: login attempts go through the list in turn, the empty password before the
    // factory one.
    defaultCredentials = {{factoryUser, QString()}, {factoryUser, Utils::factoryPassword()}};
    // A single thread turns the pool into a queue, so a stop and the start asked after it cannot
    // overlap or swap.
    scanLane.setMaxThreadCount(1);
    emit searchingChanged();
}

SmartWizardController::~SmartWizardController() {
    // Raised before any wait, because the close loop and pauseUnlessStopping poll it to leave
    // early.
    stopping = true;
    // The scan lane's jobs reach this object: they end before it goes.
    scanLane.clear();
    // clear only drops jobs still queued; one already running has to be waited for.
    scanLane.waitForDone();
    dropFirmwareContexts(); // before the wait: a late upgrade callback may still start a job
    QMutexLocker locker(&jobsLock);
    // The wait releases jobsLock, which jobDone needs to lower the count. The loop checks again
    // after each wake-up, as a job may have been added meanwhile.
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
    // There is no equality check, so setting the same stage again still notifies QML.
    stageIndex = value;
    emit stageIndexChanged();
}

// --- jobs --------------------------------------------------------------------------------

void SmartWizardController::startJob(std::function<void()> job) {
    {
        // Counted on the calling thread before the job is queued; counted inside the job, it could
        // be missed by a destructor that sees 0 and goes on.
        QMutexLocker locker(&jobsLock);
        ++runningJobs;
    }
    QtConcurrent::run(QThreadPool::globalInstance(), [this, job = std::move(job)] {
        // The job must return normally: an exception would skip jobDone, and the destructor would
        // wait for a count that never reaches 0.
        job();
        jobDone();
    });
}

void SmartWizardController::jobDone() {
    QMutexLocker locker(&jobsLock);
    if (--runningJobs == 0)
        jobsEnded.wakeAll();
}

void SmartWizardController::startForChecked(std::function<void(SmartWizardDeviceModelItem)> job) {
    for (int row = 0; row < model->rowCount(); ++row) {
        // The row is copied before its job is queued, so later changes to the list do not reach
        // the job.
        const SmartWizardDeviceModelItem item = model->item(row);
        if (item.checked)
            startJob([job, item] { job(item); });
    }
}

bool SmartWizardController::pauseUnlessStopping(qint64 ms) {
    QElapsedTimer clock;
    clock.start();
    // Sleeps in slices of at most 50 ms so that a stop is noticed soon: 120 ms becomes roughly 50,
    // 50 and 20. True means the full time passed, false that the controller is ending.
    while (!stopping.load()) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return true;
        QThread::msleep(ulong(qMin<qint64>(left, 50)));
    }
    return false;
}

// --- close -------------------------------------------------------------------------------

void SmartWizardController::closeSmartWizard() {
    // The job closes the overlay by a call queued to the GUI thread, so even a very fast job
    // cannot do so before the overlay is requested below.
    startJob([this] { closeSmartWizardThread(); });
    ui().showUncanceledWait(qtTrId("wizards.common.awaiting_wizard_interrupt"), QString());
}

void SmartWizardController::closeSmartWizardThread() {
    post(this, [this] { closing = true; });
    // On the scan lane: after the stops and starts asked before it, never after a later one.
    stopScanThen(nullptr);
    scanLane.waitForDone();
    // Bounded: a row left in a status no job will change must not hold the overlay for ever.
    const int boundMs = Utils::wizardCloseWaitMs();
    QElapsedTimer clock;
    clock.start();
    // Each round sleeps, has the GUI thread recompute pending, and waits for that answer. With a
    // bound of 2500 ms the sleeps are about 1000, 1000 and 500, then the loop gives up with the
    // warning.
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
        // Limited because the GUI thread may be in the destructor, waiting for this job and unable
        // to run the queued check; an endless wait would lock both. A release that comes late only
        // shortens the next round's wait.
        checkedOnGui.tryAcquire(1, 5000);
    }
    post(this, [this] {
        // Makes login results still on their way from the ended search stale, so they cannot put
        // rows into the cleared list.
        ++searchNumber;
        model->clear();
        // From here the members return to their initial values, pending true included, so the next
        // run begins as on a new controller.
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
    // The page counts rows as sorted and filtered, the model counts all of them: with the second
    // of three unsorted rows hidden, page row 1 is model row 2.
    return proxy->mapToSource(proxy->index(proxyRow, 0)).row();
}

void SmartWizardController::select(int index, bool isSelected) {
    model->select(sourceRow(index), isSelected);
    hasChecked = model->isAnyChecked();
    // Evaluated after the selection, since the counts come from it. This can only keep the flag or
    // turn it off: once either checked count falls to 0 it goes off, and checking a row again does
    // not restore it.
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
        // This is a copy, so the new status reaches the list only through updateItem. The loop
        // runs over the model, so checked rows hidden by the proxy are included.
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
        // Any status but NO_ERRORS fails the test, so false does not by itself mean an error;
        // isItemErrors answers that. With no row checked the result is true.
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
    // The search starts before the user picks the mode: recorders it already listed
    // go (or come back) with the choice.
    if (proxy)
        proxy->refilter();
}

bool SmartWizardController::getShowDVR() {
    return model->getShowDVR();
}

void SmartWizardController::setShowDVR(bool show) {
    model->setShowDVR(show);
    emit showDVRChanged();
}

void SmartWizardController::closeSmartWizardWindow() {
    // Only signals QML; ending the run and resetting the list is the work of closeSmartWizard,
    // which is not called here.
    emit closeSmartWizardWindowSignal();
}
