#pragma once
// The IP channels of the recorder whose settings are open ("modelChannelList"): one row
// per channel entry, the entry being edited (currentConfiguration) with its getters and
// setters, and the read and write-then-re-read jobs. The list and config belong to the
// GUI thread; the jobs work on their own records and hand them over by a queued call.
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <QAbstractListModel>
#include <QFutureSynchronizer>
#include <QString>

#include <functional>

class DigitlChannelList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int currentConfiguration READ currentConfiguration WRITE setCurrentConfiguration NOTIFY
                   currentConfigurationChanged)
    Q_PROPERTY(bool isDigitCamera READ isDigitCamera NOTIFY isDigitCameraChanged)
public:
    enum Roles { ChannelNumberRole = 257, StatusRole, ProtocolRole, IpAdressRole, PortRole };

    // loginId: the login of the device whose settings are open, read on the GUI thread.
    // ui: the main window's waits and messages of the page.
    DigitlChannelList(std::function<VSDK_LoginId()> loginId, UiChannel &ui, QObject *parent = nullptr);
    explicit DigitlChannelList(std::function<VSDK_LoginId()> loginId = {}, QObject *parent = nullptr)
        : DigitlChannelList(std::move(loginId), UiChannel::program(), parent) {}
    ~DigitlChannelList() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int currentConfiguration() const { return m_currentConfiguration; }
    void setCurrentConfiguration(int value);
    bool isDigitCamera() const;

    Q_INVOKABLE void getDigitalChannelSettings();
    Q_INVOKABLE void setDigitalChannelSettings();
    Q_INVOKABLE void showNewPage(int pageId, bool data) { emit showPage(pageId, data); }

    Q_INVOKABLE QString digitConfigName() const;
    Q_INVOKABLE void setDigitConfigName(QString configName);
    Q_INVOKABLE int digitConfigProtocol() const;
    Q_INVOKABLE void setDigitConfigProtocol(int protocol);
    Q_INVOKABLE int digitStreamType() const;
    Q_INVOKABLE void setDigitStreamType(int stream);
    Q_INVOKABLE QString digitIpAdress() const;
    // Refuses (returns false, keeps the address) a text that is neither empty nor four
    // numbers 0..255.
    Q_INVOKABLE bool setDigitIpAdress(QString ipAdress);
    Q_INVOKABLE int digitPort() const;
    Q_INVOKABLE void setDigitPort(int port);
    Q_INVOKABLE QString digitUserName() const;
    Q_INVOKABLE void setDigitUserName(QString userName);
    Q_INVOKABLE QString digitPassword() const;
    Q_INVOKABLE void setDigitPassword(QString password);
    Q_INVOKABLE void setDigitChannelEnable();
    // False, and the entry unchanged, when there is no current entry or the address is refused.
    Q_INVOKABLE bool addNewDevice(QString login, QString password, QString adress, int protocol, int port,
                                  QString confName, int stream);
    Q_INVOKABLE void deleteDevice();
    Q_INVOKABLE void refreshModel();

    const VSDK_DigitalChannelDecorderConfig &config() const { return m_config; }
    // An empty text gives 0.0.0.0; false for anything but four decimal numbers 0..255.
    static bool parseAddress(const QString &text, uint8_t out[4]);
    static QString dotted(const uint8_t address[4]);
    // Waits for the jobs still running (tests, shutdown).
    void waitForJobs() { m_jobs.waitForFinished(); }

signals:
    void currentConfigurationChanged();
    void isDigitCameraChanged();
    void showPage(int pageId, bool data);

private:
    UiChannel &ui;
    VSDK_DigitalChannelEntry *current();
    const VSDK_DigitalChannelEntry *current() const;
    void replaceConfig(VSDK_DigitalChannelDecorderConfig config);
    VSDK_LoginId loginId() const { return m_loginId ? m_loginId() : 0; }

    VSDK_DigitalChannelDecorderConfig m_config;
    int m_currentConfiguration = -1;
    std::function<VSDK_LoginId()> m_loginId;
    QFutureSynchronizer<void> m_jobs;
};
