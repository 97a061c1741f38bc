#pragma once
// Holds the current settings menu and its model for the life of the client.
#include "Settings/SettingsTreeModel.h"

#include <QObject>

#include <memory>

class QQmlContext;

class SettingsManager : public QObject {
    Q_OBJECT
public:
    explicit SettingsManager(QObject *parent = nullptr) : QObject(parent) {}

    bool loadSettings(std::shared_ptr<SettingsRoot> root);
    // The QML enum of the node kinds and the context property "settingsTreeModel".
    void registerQmlTypes(QQmlContext *context);

    SettingsTreeModel &model() { return m_model; }
    std::shared_ptr<SettingsRoot> root() const { return m_root; }

private:
    std::shared_ptr<SettingsRoot> m_root;
    SettingsTreeModel m_model;
};
