// The set-up wizard's part of the application object: its device model, proxy and
// controller for the run, and their QML registrations.
#include "MainController/MainController.h"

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
    qRegisterMetaType<SmartWizardDeviceModelItem>("SmartWizardDeviceModelItem");
    qmlRegisterUncreatableType<SmartWizardDeviceModel>(
        "SmartWizardDeviceEnum", 1, 0, "SmartWizardDeviceEnum",
        QStringLiteral("Cannot create an instance of "
                       "SmartWizardDeviceEnum.SmartWizardDeviceEnum"));
    if (!currentEngine)
        return;
    QQmlContext *root = currentEngine->rootContext();
    wizardOperatingMode.setQmlContext(root);
    if (wizardProxyModel)
        QQmlEngine::setObjectOwnership(wizardProxyModel.get(), QQmlEngine::CppOwnership);
    if (wizardController)
        QQmlEngine::setObjectOwnership(wizardController.get(), QQmlEngine::CppOwnership);
    root->setContextProperty(QStringLiteral("proxySmartWizardDeviceModel"), wizardProxyModel.get());
    root->setContextProperty(QStringLiteral("smartWizardController"), wizardController.get());
    root->setContextProperty(QStringLiteral("swShowDevicesQrcodeModel"), &wizardQrCodes);
    root->setContextProperty(QStringLiteral("smartWizardOperatingModeModel"), &wizardOperatingMode);
    QQmlEngine::setObjectOwnership(&wizardDigitChannels, QQmlEngine::CppOwnership);
    root->setContextProperty(QStringLiteral("smartWizardDigitCannelsController"), &wizardDigitChannels);
    // The operating-mode dialog's table.
    root->setContextProperty(QStringLiteral("hvrModeModel"), &wizardOperatingMode.operatingModeModel());
}
