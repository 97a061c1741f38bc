#pragma once
// The import and export window's entry point: hands the work to the tree manager and
// reports the result to the QML pages.
#include <QObject>
#include <QString>

namespace DeviceTree {
class Manager;
}

class ImportExportDevicesController : public QObject {
    Q_OBJECT
public:
    ImportExportDevicesController(DeviceTree::Manager *manager, QObject *parent);

    Q_INVOKABLE void exportDevices(const QString &file);
    Q_INVOKABLE void importDevice(const QString &file, bool merge);
    Q_INVOKABLE void openFileFolder();

    QString lastFile() const { return m_file; }

signals:
    void status(bool success);

private:
    DeviceTree::Manager *m_manager;
    QString m_file;
};
