#pragma once
// The IP cameras the open recorder knows ("digitConnectList"): those attached to its IP
// channels and those it finds in its network, each known to the cloud as a camera, with
// its firmware code and whether that firmware is the newest; the list exports as CSV.
// The list belongs to the GUI thread; the refresh job gathers on the pool and hands the
// sorted items over by a queued call.
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <QAbstractTableModel>
#include <QFutureSynchronizer>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class DigitalChannelConnectItem {
    Q_GADGET
public:
    enum DeviceType { CameraOnDvr = 0, CameraInLan = 1, DvrInLan = 2 };
    Q_ENUM(DeviceType)

    QString login;
    QString password;
    QString ipAdress;
    QString macAdress;
    int port = 0;
    int protocol = 0;
    int udid = 0;
    bool hasCredentials = false;
    int channel = -1;
    QString firmware;
    quint32 ipValue = 0;
    int deviceType = CameraInLan;
    bool actualFirmware = false;
};
Q_DECLARE_METATYPE(DigitalChannelConnectItem *)

class DigitalChannelConnectList : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles {
        Index1Role = 257,
        ProtocolRole,
        MacAdressRole,
        IpAdressRole,
        DevicePortRole,
        HasCredentialsRole,
        ChannelRole,
        FirmwareRole,
        DeviceTypeRole,
        ActualFirmwareRole
    };

    // ui: the main window's waits and messages of the page.
    DigitalChannelConnectList(std::function<VSDK_LoginId()> loginId, UiChannel &ui,
                              QObject *parent = nullptr);
    explicit DigitalChannelConnectList(std::function<VSDK_LoginId()> loginId = {}, QObject *parent = nullptr)
        : DigitalChannelConnectList(std::move(loginId), UiChannel::program(), parent) {}
    ~DigitalChannelConnectList() override;
    // The metatype of item pointers and the QML enum "FoundDeviceType" 1.0.
    static void registerTypes();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void refreshModel();
    // The rows as Csv lines (mode 0600, replacing the file whole); false when it
    // cannot be written.
    Q_INVOKABLE bool exportCSV(QString filename);
    Q_INVOKABLE QString getIpAdress(int deviceId) const;
    Q_INVOKABLE QString getMacAdress(int deviceId) const;
    Q_INVOKABLE int getPort(int deviceId) const;
    Q_INVOKABLE int getDeviceProtocol(int deviceId) const;
    Q_INVOKABLE int getUDID(int deviceId) const;
    Q_INVOKABLE QString getLogin(int deviceId) const;
    Q_INVOKABLE QString getPassword(int deviceId) const;
    Q_INVOKABLE bool hasCredentials(int deviceId) const;
    Q_INVOKABLE bool isFirmwareActual(int deviceId) const;

    // The firmware code of a probe: empty below cloud protocol 2.
    static QString firmwareCode(const VSDK_GeneralDeviceInfo &info);
    // True when the camera's firmware date is not older than the newest one's; a text
    // that is no date is older than every date.
    static bool firmwareIsActual(const std::string &deviceDate, const std::string &latestDate);
    // The refresh job's gathering (a pool thread).
    static std::vector<DigitalChannelConnectItem> gather(VSDK_LoginId loginId, UiChannel &ui);

    const std::vector<DigitalChannelConnectItem> &items() const { return m_items; }
    void waitForJobs() { m_jobs.waitForFinished(); }

private:
    UiChannel &ui;
    Q_INVOKABLE void onRefreshDone();
    const DigitalChannelConnectItem *item(int deviceId) const;

    std::vector<DigitalChannelConnectItem> m_items;
    std::vector<DigitalChannelConnectItem> m_arrived; // the last job's items, until onRefreshDone
    std::function<VSDK_LoginId()> m_loginId;
    QFutureSynchronizer<void> m_jobs;
};
