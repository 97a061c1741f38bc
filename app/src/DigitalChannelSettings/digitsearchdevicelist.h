#pragma once
// The cameras the recorder finds in its own network, for the IP-channel editor
// ("digitSearchDeviceList"), the temporary settings its address dialog exchanges with it,
// and that dialog's "Auto IP": a free address in the gateway's network of one of the
// PC's interfaces. Everything but the jobs belongs to the GUI thread.
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <QAbstractTableModel>
#include <QFutureSynchronizer>
#include <QNetworkAddressEntry>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The temporary settings of the edited entry.
struct DigitTempSettings {
    QString ipAdress;
    QString submask;
    QString gatwey;
    QString userName;
    QString password;
    QString macAdress;
    int port = 0;
};

// The default gateway of the kernel's default route that leaves through the adapter
// holding localAddress; empty when there is none.
QString getDefaultGateway(QString localAddress);

class DigitSearchDeviceList : public QAbstractTableModel {
    Q_OBJECT
    Q_PROPERTY(QString tempIpAdress READ tempIpAdress WRITE setTempIpAdress NOTIFY ipadressChanged)
    Q_PROPERTY(QString tempSubmask READ tempSubmask WRITE setTempSubmask NOTIFY submaskChanged)
    Q_PROPERTY(QString tempGatwey READ tempGatwey WRITE setTempGatwey NOTIFY gatweyChanged)
    Q_PROPERTY(QString tempUserName READ tempUserName WRITE setTempUserName)
    Q_PROPERTY(QString tempPassword READ tempPassword WRITE setTempPassword)
    Q_PROPERTY(QString tempMacAdress READ tempMacAdress WRITE setTempMacAdress)
    Q_PROPERTY(int tempPort READ tempPort WRITE setTempPort)
public:
    enum Roles { Index1Role = 257, ProtocolRole, MacAdressRole, IpAdressRole, DevicePortRole };

    // ui: the main window's waits and messages of the page.
    DigitSearchDeviceList(std::function<VSDK_LoginId()> loginId, UiChannel &ui, QObject *parent = nullptr);
    explicit DigitSearchDeviceList(std::function<VSDK_LoginId()> loginId = {}, QObject *parent = nullptr)
        : DigitSearchDeviceList(std::move(loginId), UiChannel::program(), parent) {}
    ~DigitSearchDeviceList() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString tempIpAdress() const { return m_temp ? m_temp->ipAdress : QString(); }
    void setTempIpAdress(const QString &v) {
        if (m_temp)
            m_temp->ipAdress = v;
    }
    QString tempSubmask() const { return m_temp ? m_temp->submask : QString(); }
    void setTempSubmask(const QString &v) {
        if (m_temp)
            m_temp->submask = v;
    }
    QString tempGatwey() const { return m_temp ? m_temp->gatwey : QString(); }
    void setTempGatwey(const QString &v) {
        if (m_temp)
            m_temp->gatwey = v;
    }
    QString tempUserName() const { return m_temp ? m_temp->userName : QString(); }
    void setTempUserName(const QString &v) {
        if (m_temp)
            m_temp->userName = v;
    }
    QString tempPassword() const { return m_temp ? m_temp->password : QString(); }
    void setTempPassword(const QString &v) {
        if (m_temp)
            m_temp->password = v;
    }
    QString tempMacAdress() const { return m_temp ? m_temp->macAdress : QString(); }
    void setTempMacAdress(const QString &v) {
        if (m_temp)
            m_temp->macAdress = v;
    }
    int tempPort() const { return m_temp ? m_temp->port : 0; }
    void setTempPort(int v) {
        if (m_temp)
            m_temp->port = v;
    }

    Q_INVOKABLE void refreshModel();
    Q_INVOKABLE void searchDeviceDeviceList();
    Q_INVOKABLE void delete_pDigitDepiceList();
    Q_INVOKABLE void newTempSettings();
    Q_INVOKABLE QString getDeviceName(int deviceId) const;
    Q_INVOKABLE QString getIpAdress(int deviceId) const;
    Q_INVOKABLE QString getMacAdress(int deviceId) const;
    Q_INVOKABLE QString getSubmask(int deviceId) const;
    Q_INVOKABLE QString getGateway(int deviceId) const;
    Q_INVOKABLE int getPort(int deviceId) const;
    Q_INVOKABLE int getDeviceType(int deviceId) const;
    Q_INVOKABLE int getDeviceProtocol(int deviceId) const;
    Q_INVOKABLE void updateTempSettings() { emit updateSettingsTemp(); }
    Q_INVOKABLE void findFreeIP();
    // The factory credentials of the client's settings, for a camera picked from the list.
    Q_INVOKABLE QString factoryUserName() const;
    Q_INVOKABLE QString factoryPassword() const;

    // The free-address search itself (a pool thread; tests call it on their own).
    void findFreeIPNow();
    // ip holds the network prefix on entry; a free address of the gateway's network on
    // return, or unchanged when every candidate answered or none exists.
    void pingIp(QString &ip, QNetworkAddressEntry &entry, QString &gateway);
    // True when the address answered, and also when no echo could be sent at all: an
    // address we could not test is never proposed as free.
    static bool ping(QString ip);
    static QString ipToString(unsigned ip, bool lowByteFirst);
    // Test seam: the raw numbers the candidates are drawn from (unset: the seeded generator).
    static void setRandomSource(std::function<quint32()> source);

    void waitForJobs() { m_jobs.waitForFinished(); }

signals:
    void updateSettingsTemp();
    void updateDialogChangeIP();
    void ipadressChanged();
    void submaskChanged();
    void gatweyChanged();

private:
    UiChannel &ui;
    const VSDK_DigitalChannelSearchDevice *device(int deviceId) const;
    void replaceDevices(std::vector<VSDK_DigitalChannelSearchDevice> devices);
    void storeFreeAddress(const QString &ip, const QString &mask, const QString &gateway);

    std::unique_ptr<std::vector<VSDK_DigitalChannelSearchDevice>> m_devices;
    std::unique_ptr<DigitTempSettings> m_temp;
    std::function<VSDK_LoginId()> m_loginId;
    QFutureSynchronizer<void> m_jobs;
};
