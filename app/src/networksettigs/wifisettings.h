#pragma once
// The Wi-Fi settings of the open device ("wifiSettings") and the list of the networks its
// last read or scan found ("wifiScan"). The record is touched on the GUI thread only: the
// pool tasks work on a copy and hand it back queued, so a binding or a click never meets
// a half-written record.
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <QAbstractListModel>
#include <QFutureSynchronizer>
#include <QObject>
#include <QString>

#include <functional>

class WifiSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isWIFIenable READ isWIFIenable WRITE setWIFIenable NOTIFY isWIFIenableChanged)
    Q_PROPERTY(bool isDHCPenable READ isDHCPenable WRITE setDHCPenable NOTIFY isDHCPenableChanged)
    Q_PROPERTY(QString wifiIPadress READ wifiIPadress WRITE setWifiIPadress NOTIFY wifiIPadressChanged)
    Q_PROPERTY(QString subnetMask READ subnetMask WRITE setSubnetMask NOTIFY subnetMaskChanged)
    Q_PROPERTY(
        QString defaultGateway READ defaultGateway WRITE setDefaultGateway NOTIFY defaultGatewayChanged)
    Q_PROPERTY(QString networkTitle READ networkTitle WRITE setNetworkTitle NOTIFY networkTitleChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)

public:
    // loginId is asked on the GUI thread when a task starts.
    WifiSettings(std::function<VSDK_LoginId()> loginId, UiChannel &ui, QObject *parent = nullptr);
    explicit WifiSettings(std::function<VSDK_LoginId()> loginId, QObject *parent = nullptr)
        : WifiSettings(std::move(loginId), UiChannel::program(), parent) {}
    ~WifiSettings() override;

    bool isWIFIenable() const { return m_record.enabled; }
    bool isDHCPenable() const { return m_record.dhcp; }
    QString wifiIPadress() const;
    QString subnetMask() const;
    QString defaultGateway() const;
    QString networkTitle() const;
    QString password() const;
    void setWIFIenable(bool value) { m_record.enabled = value; }
    void setDHCPenable(bool value) { m_record.dhcp = value; }
    void setWifiIPadress(const QString &text);
    void setSubnetMask(const QString &text);
    void setDefaultGateway(const QString &text);
    void setNetworkTitle(const QString &text);
    void setPassword(const QString &text);

    Q_INVOKABLE void getWifiSettings();
    Q_INVOKABLE void setWifiSettings();
    Q_INVOKABLE void wifiScan();

    const VSDK_WifiSettings &record() const { return m_record; }
    VSDK_WifiSettings &record() { return m_record; }
    // The number of networks found, bounded to the 32 entries of the record.
    int networkCount() const;
    void waitForJobs() { m_jobs.waitForFinished(); }

signals:
    void isWIFIenableChanged();
    void isDHCPenableChanged();
    void wifiIPadressChanged();
    void subnetMaskChanged();
    void defaultGatewayChanged();
    void networkTitleChanged();
    void passwordChanged();
    void refreshWIFI();

private:
    UiChannel &ui; // the main window's waits and messages
    void storeAddress(int field, uint8_t (&bytes)[4], const QString &text);

    std::function<VSDK_LoginId()> m_loginId;
    VSDK_WifiSettings m_record;
    unsigned m_invalid = 0;
    bool m_readFailed = false; // the record is what a failed read left
    QFutureSynchronizer<void> m_jobs;
};

class ScanWifi : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { SsidRole = Qt::UserRole + 1, RssiRole };
    explicit ScanWifi(WifiSettings &settings, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE bool isIndexHighlighted(int index) const { return index == m_highlighted; }
    Q_INVOKABLE void setHighlightedIndex(int value);
    Q_INVOKABLE void clearModel();

public slots:
    void refreshWIFIList();

private:
    WifiSettings &m_settings;
    int m_rows = 0;
    int m_highlighted = -1;
};
