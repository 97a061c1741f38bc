/*
 * Passes import and export requests to the tree manager and signals the outcome; without a
 * manager, the outcome is failure.
 */
#include "DeviceTree/DeviceTree_ImportExportDevicesController.h"

#include "DeviceTree/DeviceTree_Manager.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

ImportExportDevicesController::ImportExportDevicesController(DeviceTree::Manager *manager, QObject *parent)
    : QObject(parent), m_manager(manager) {}

void ImportExportDevicesController::exportDevices(const QString &file) {
    const bool ok = m_manager && m_manager->saveSelectedDevices(file);
    // Stored before the signal, so a slot that reads lastFile() gets this path, even after a
    // failed export.
    m_file = file;
    emit status(ok);
}

void ImportExportDevicesController::importDevice(const QString &file, bool merge) {
    emit status(m_manager && m_manager->loadDeviceFromFile(file, merge));
}

void ImportExportDevicesController::openFileFolder() {
    if (m_file.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_file).absolutePath()));
}
