// The set-up wizard's part of the application object: its device model, proxy and
// controller for the run, and their QML registrations.
#include "MainController/MainController.h"

#include "Controllers/smartwizardqml.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>

void MainController::createSmartWizard() {
    // A controller of an earlier run first waits for its own jobs.
    wizardController.reset();
    wizardDeviceModel = std::make_shared<SmartWizardDeviceModel>();
    wizardProxyModel = std::make_shared<ProxySmartWizardDeviceModel>();
    wizardProxyModel->setSourceModel(wizardDeviceModel.get());
    wizardProxyModel->setDynamicSortFilter(true);
    wizardProxyModel->setSortRole(SmartWizardDeviceModel::MacRole);
    wizardController = std::make_shared<SmartWizardController>(
        wizardDeviceModel, wizardProxyModel,
        SmartWizardController::StageModels{&wizardOperatingMode, &wizardDigitChannels, &treeManager,
                                           &wizardQrCodes, &uiChannel});
}

void MainController::initSmartWizard() {
    // Fresh, unlinked objects in this object's own members; the controller keeps
    // working on the model and proxy it was made with.
    wizardDeviceModel = std::make_shared<SmartWizardDeviceModel>();
    wizardProxyModel = std::make_shared<ProxySmartWizardDeviceModel>();
}

void MainController::registerSmartWizardQmlTypes() {
    registerSmartWizardQml(currentEngine ? currentEngine->rootContext() : nullptr,
                           {wizardController.get(), wizardProxyModel.get(), &wizardQrCodes,
                            &wizardOperatingMode, &wizardDigitChannels});
}
