/*
 * Keeps the current settings tree and hands it to the model that QML sees as settingsTreeModel.
 */
#include "Settings/SettingsManager.h"

#include <QDebug>
#include <QQmlContext>
#include <QtQml>

bool SettingsManager::loadSettings(std::shared_ptr<SettingsRoot> root) {
    // The manager keeps its own share of the root before the other is moved into the model, so
    // root() returns the same tree the model was given.
    m_root = root;
    qDebug() << "!-----------------------loadSettings";
    m_model.setRoot(std::move(root));
    qDebug() << "!-----------------------model resetting";
    qDebug() << "_model " << m_model.rowCount();
    qDebug() << "this->model " << m_model.rowCount();
    return true;
}

void SettingsManager::registerQmlTypes(QQmlContext *context) {
    qRegisterMetaType<SettingsType::Enum>("SettingsType::Enum");
    qmlRegisterUncreatableMetaObject(
        SettingsType::staticMetaObject, "VSDKDeviceSettings", 1, 0, "SettingsType",
        QStringLiteral("Cannot create an instance of VSDKDeviceSettings.SettingsType"));
    qRegisterMetaType<SettingsMenuItem>("SettingsMenuItem");
    qRegisterMetaType<SettingsSection>("SettingsSection");
    qRegisterMetaType<SettingsItem>("SettingsItem");
    // The property is a plain pointer to a member, so this manager must outlive the context's use
    // of it.
    if (context)
        context->setContextProperty(QStringLiteral("settingsTreeModel"), &m_model);
}
