#pragma once
// The final page's list of QR codes, one per device the wizard added to the tree.
// The code carries login and password in clear because the mobile application reads
// them from it; it is never written to the log.
#include "Controllers/smartwizarddevicemodel.h"

#include <QAbstractListModel>
#include <QVector>

class SwShowDeviceQrCode : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { QrCodeRole = Qt::UserRole + 1 };

    explicit SwShowDeviceQrCode(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    // Replaces the list without model signals: the final page is made after it is set.
    void setDevices(QVector<SmartWizardDeviceModelItem> devices) { this->devices = std::move(devices); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString initQRCode(const SmartWizardDeviceModelItem &item) const;

private:
    QVector<SmartWizardDeviceModelItem> devices;
};
