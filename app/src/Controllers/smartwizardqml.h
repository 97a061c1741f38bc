#pragma once
// The wizard page's QML: its types, and the objects of one wizard as the context
// properties its windows and dialogs read.
class QQmlContext;
class ProxySmartWizardDeviceModel;
class SmartWizardController;
class SmartWizardDigitChannelModel;
class SmartWizardOperatingMode;
class SwShowDeviceQrCode;

struct SmartWizardQmlObjects {
    SmartWizardController *controller = nullptr;
    ProxySmartWizardDeviceModel *proxy = nullptr;
    SwShowDeviceQrCode *qrCodes = nullptr;
    SmartWizardOperatingMode *modes = nullptr;
    SmartWizardDigitChannelModel *channels = nullptr;
};

// The types always; the objects only with a root context.
void registerSmartWizardQml(QQmlContext *root, const SmartWizardQmlObjects &objects);
