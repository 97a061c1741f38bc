// The IP-channel pages of a recorder: their models as context properties.
#include "SettingsController/SettingsController.h"

#include <QQmlContext>

void SettingsController::registerIpChannelPages(QQmlContext *context) {
    context->setContextProperty(QStringLiteral("modelChannelList"), &m_digitChannelList);
    context->setContextProperty(QStringLiteral("digitSearchDeviceList"), &m_digitSearchDeviceList);
    context->setContextProperty(QStringLiteral("digitConnectList"), &m_digitConnectList);
    DigitalChannelConnectList::registerTypes();
}
