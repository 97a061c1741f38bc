#pragma once
// The wizard's device list: one row per device the LAN search found, the proxy the
// wizard page shows, and the row record that jobs send back by queued calls.
// Everything here belongs to the GUI thread.
#include "vsdk/api/VSDK_types.h"

#include <QAbstractTableModel>
#include <QMetaType>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariantList>
#include <QVector>

struct SmartWizardDeviceModelItem {
    bool checked = false;
    int deviceType = 0; // 1 recorder, 2 camera (3, 4 cameras too; 5 counts as a recorder)
    bool dhcp = false;
    QString ip;
    QString mac; // the row's key, compared case-insensitively
    QString netmask;
    QString gateway;
    QString dns1;
    QString dns2;
    int status = 0;
    int port = 0;
    int udid = 1;
    QString login;
    QString password;
    QString firmwareId;
    bool inProgress = true;
};
Q_DECLARE_METATYPE(SmartWizardDeviceModelItem)

// The login record of a row: its SDK type, "ip:port" and pair; connections: the count
// handed to the backend.
VSDK_LoginInfo wizardLoginInfo(const SmartWizardDeviceModelItem &item, uint8_t connections = 1);

class SmartWizardDeviceModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum SmartWizardDeviceStatusCode {
        NO_ERRORS = 0,
        REBOOTING = 1,
        CONNECTION_TIMEOUT = 2,
        FILE_NOT_FOUND = 3,
        WAITING = 4,
        APPLYING_STATIC_IP = 5,
        RESETTING = 6,
        APPLYING_DHCP = 7,
        CHANGING_PASSWORD = 8,
        SETING_TIME = 9,
        FORMAT_STORAGE = 10,
        GET_DIGITAL_SETTINGS = 11,
        SET_WRITE_MODE = 12,
        STORAGE_NOT_FOUND = 13,
        SET_MOTION_DETECTION = 14,
        GET_OPERATION_MODE = 15,
        GET_MOTION_SETTINGS = 16,
        WRONG_LOGIN_OR_PASSWORD = 101,
        FIRMWARE_NOT_FOUND = 200,
        FIRMWARE_SERVICE_IS_NOT_REACHABLE = 201,
        FIRMWARE_DOWNLOADING = 202,
        FIRMWARE_UPLOADING = 203,
        FIRMWARE_FAILED = 204,
        FIRMWARE_UPGRADING = 205,
        WRITE_CONFIG_ERROR = 206,
        NOT_SUPPORTED = 900,
    };
    Q_ENUM(SmartWizardDeviceStatusCode)

    enum SmartWizardDeviceRoles {
        CheckedRole = Qt::UserRole + 1,
        IpRole,
        MacRole,
        StatusRole,
        DHCPRole,
        TypeRole,
        isVisible,
    };
    Q_ENUM(SmartWizardDeviceRoles)

    explicit SmartWizardDeviceModel(QObject *parent = nullptr);

    // A status that ends a row's work, and one of those that counts as a failure.
    static bool isFinalStatus(int status);
    static bool isErrorStatus(int status);
    // Recorders take the one-recorder rule and are hidden in the cameras-only mode.
    static bool isRecorderType(int deviceType) { return deviceType == 1 || deviceType == 5; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void updateItem(SmartWizardDeviceModelItem item);
    void setItem(int row, SmartWizardDeviceModelItem item);
    void setStatus(int row, int status);
    int appendItem(SmartWizardDeviceModelItem item);
    bool containsMac(const SmartWizardDeviceModelItem &item) const;
    void clear();
    SmartWizardDeviceModelItem item(int row) const;
    QVariantList networkConfig(int row) const;
    bool isAnyInProgress() const;
    bool isAnyChecked() const;
    int checkedCount(int deviceType) const;
    void select(int row, bool checked);
    void selectAll(bool checked);

    bool getIsShowDVR() const { return isShowDVR; }
    void setIsShowDVR(bool value) { isShowDVR = value; }
    bool getShowDVR() const { return showDVR; }
    void setShowDVR(bool value) { showDVR = value; }

private:
    int rowOfMac(const QString &mac) const;
    bool validRow(int row) const { return row >= 0 && row < rows.size(); }

    QVector<SmartWizardDeviceModelItem> rows;
    bool isShowDVR = true;
    bool showDVR = false;
};

class ProxySmartWizardDeviceModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ProxySmartWizardDeviceModel(QObject *parent = nullptr) : QSortFilterProxyModel(parent) {}

    void setShowOnlyChecked(bool value);
    // The rows filtered again: the source's mode changed.
    void refilter() { invalidateFilter(); }
    bool getShowOnlyChecked() const { return showOnlyChecked; }
    Q_INVOKABLE void sortByRole(int role, Qt::SortOrder order);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    bool showOnlyChecked = false;
};
