/*
 * Makes one wizard's objects reachable from QML: the types are registered first, then each object
 * is set on the root context under the fixed name its pages look up. The mode stage also receives
 * the context itself, so it can publish its table there when its own registration is called.
 */
#include "Controllers/smartwizardqml.h"

#include "Controllers/smartwizardcontroller.h"
#include "Controllers/smartwizarddigitchannelmodel.h"
#include "Controllers/smartwizardoperatingmode.h"
#include "Controllers/swadddevicetotree.h"

#include <QQmlContext>
#include <QQmlEngine>

void registerSmartWizardQml(QQmlContext *root, const SmartWizardQmlObjects &objects) {
    qRegisterMetaType<SmartWizardDeviceModelItem>("SmartWizardDeviceModelItem");
    qmlRegisterUncreatableType<SmartWizardDeviceModel>(
        "SmartWizardDeviceEnum", 1, 0, "SmartWizardDeviceEnum",
        QStringLiteral("Cannot create an instance of "
                       "SmartWizardDeviceEnum.SmartWizardDeviceEnum"));
    // Without a context only the types are registered, and the objects are left untouched.
    if (!root)
        return;
    if (objects.modes)
        objects.modes->setQmlContext(root);
    // An explicit C++ ownership keeps the QML engine from garbage-collecting the object, even if
    // an invokable method hands it to a script.
    if (objects.proxy)
        QQmlEngine::setObjectOwnership(objects.proxy, QQmlEngine::CppOwnership);
    if (objects.controller)
        QQmlEngine::setObjectOwnership(objects.controller, QQmlEngine::CppOwnership);
    root->setContextProperty(QStringLiteral("proxySmartWizardDeviceModel"), objects.proxy);
    root->setContextProperty(QStringLiteral("smartWizardController"), objects.controller);
    root->setContextProperty(QStringLiteral("swShowDevicesQrcodeModel"), objects.qrCodes);
    root->setContextProperty(QStringLiteral("smartWizardOperatingModeModel"), objects.modes);
    if (objects.channels)
        QQmlEngine::setObjectOwnership(objects.channels, QQmlEngine::CppOwnership);
    root->setContextProperty(QStringLiteral("smartWizardDigitCannelsController"), objects.channels);
    // The operating-mode dialog's table.
    if (objects.modes)
        root->setContextProperty(QStringLiteral("hvrModeModel"), &objects.modes->operatingModeModel());
}
