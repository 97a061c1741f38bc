#pragma once
// The client's settings object and its file config.dat: Base64 text of a scrambled
// block (MD5 pad + XOR) sealed for the current user, around the indented JSON text
// {"config_encrypted": bool, "config": {...}}. Older forms (unsealed, without the
// Base64 layer, plain JSON, the flat form) are still read; a save writes the current one.
#include "Config/ConfigHooks.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRect>
#include <QString>
#include <QWindow>

#include <memory>

class ConfigWriter;

class Config : public QObject, public DevicePickerHooks {
    Q_OBJECT
    Q_PROPERTY(QString language READ getLanguage WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(
        QRect windowGeometry READ getWindowGeometry WRITE setWindowGeometry NOTIFY windowGeometryChanged)
    Q_PROPERTY(
        QWindow::Visibility windowState READ getWindowState WRITE setWindowState NOTIFY windowStateChanged)
    Q_PROPERTY(int searchTime_s READ getSearchTime_s WRITE setSearchTime_s NOTIFY searchTime_sChanged)
    Q_PROPERTY(QString snapshotsPath READ getSnapshotsPath WRITE setSnapshotsPath NOTIFY snapshotsPathChanged)
    Q_PROPERTY(bool showWizard READ getShowWizard WRITE setShowWizard NOTIFY showWizardChanged)
    Q_PROPERTY(bool showLiveView READ getShowLiveView WRITE setShowLiveView NOTIFY showLiveViewChanged)
    Q_PROPERTY(bool showPreview READ getShowPreview WRITE setShowPreview NOTIFY showPreviewChanged)
    Q_PROPERTY(bool highQuality READ getHighQuality WRITE setHighQuality NOTIFY highQualityChanged)
    Q_PROPERTY(bool acceleration READ getAcceleration WRITE setAcceleration NOTIFY accelerationChanged)
    Q_PROPERTY(int videoPageChannelLimit READ getVideoPageChannelLimit WRITE setVideoPageChannelLimit NOTIFY
                   videoPageChannelLimitChanged)
    Q_PROPERTY(bool isMainMenuCollapsed READ getIsMainMenuCollapsed WRITE setIsMainMenuCollapsed NOTIFY
                   mainMenuChanged)
    Q_PROPERTY(bool isMyDeviceMenuCollapsed READ getIsMyDeviceMenuCollapsed WRITE setIsMyDeviceMenuCollapsed
                   NOTIFY myDeviceMenuChanged)
    Q_PROPERTY(int devicePicker READ getDevicePicker WRITE setDevicePicker NOTIFY devicePickerChanged)
    Q_PROPERTY(
        int windowLogHeight READ getWindowLogHeight WRITE setWindowLogHeight NOTIFY windowLogHeightChanged)
    // The main window's split: the device tree's width in pixels (0: not set yet).
    Q_PROPERTY(
        int deviceTreeWidth READ getDeviceTreeWidth WRITE setDeviceTreeWidth NOTIFY deviceTreeWidthChanged)

public:
    static constexpr const char *currentVersion = "0.0.4";
    static constexpr const char *defaultServerVersion = "24.10.10";

    explicit Config(QObject *parent = nullptr);
    ~Config() override;

    // The owners of the arrays and the snapshot default; not owned. Null restores
    // the built-in pass-through host.
    void setHost(ConfigHost *host);
    ConfigHost &host() const { return *activeHost; }

    bool loadFromFile(const QString &path);
    bool loadFromString(const QString &text);
    // Sealed here; writer: written on the writer's thread (false only when the content
    // cannot be sealed); none, written before the call returns.
    bool saveToFile(const QString &path, ConfigWriter *writer = nullptr);
    void createBackupConfig(const QString &version);
    bool fromJson(const QJsonObject &object);
    // The complete file content in the scrambled Base64 form (before sealing).
    QByteArray toJson();
    bool importLegacySettings();

    static QByteArray scramble(const QByteArray &plain);
    static QByteArray descramble(const QByteArray &bytes);
    static bool isBase64(const QString &text);

    // Held by loadFromFile and saveToFile; other threads that write the update
    // fields take it too.
    QMutex &lock() { return configLock; }

    QString getLanguage() const { return language; }
    QRect getWindowGeometry() const { return windowGeometry; }
    QWindow::Visibility getWindowState() const { return static_cast<QWindow::Visibility>(windowState); }
    // The values of a new configuration the workers fall back on when made without one.
    static constexpr int defaultSearchTime_s = 6;
    static constexpr int defaultVideoPageChannelLimit = 4;
    int getSearchTime_s() const { return searchTime_s; }
    QString getSnapshotsPath() const { return snapshotsPath; }
    bool getShowWizard() const { return showWizard; }
    bool getShowLiveView() const { return showLiveView; }
    bool getShowPreview() const { return showPreview; }
    bool getHighQuality() const { return highQuality; }
    bool getAcceleration() const { return acceleration; }
    int getVideoPageChannelLimit() const { return videoPageChannelLimit; }
    bool getIsMainMenuCollapsed() const { return isMainMenuCollapsed; }
    bool getIsMyDeviceMenuCollapsed() const { return isMyDeviceMenuCollapsed; }
    int getDevicePicker() const { return devicePicker; }
    int getWindowLogHeight() const { return windowLogHeight; }
    int getDeviceTreeWidth() const { return deviceTreeWidth; }

    void setLanguage(const QString &value);
    void setWindowGeometry(const QRect &value);
    void setWindowState(QWindow::Visibility value);
    void setSearchTime_s(int value);
    void setSnapshotsPath(const QString &value);
    void setShowWizard(bool value);
    void setShowLiveView(bool value);
    void setShowPreview(bool value);
    void setHighQuality(bool value);
    void setAcceleration(bool value);
    void setVideoPageChannelLimit(int value);
    void setIsMainMenuCollapsed(bool value) { isMainMenuCollapsed = value; }
    void setIsMyDeviceMenuCollapsed(bool value) { isMyDeviceMenuCollapsed = value; }
    void setDevicePicker(int value);
    void setWindowLogHeight(int value);
    void setDeviceTreeWidth(int value);

    // Direct writes without a signal, for the subsystems that emit it themselves.
    void storeDevicePicker(int value) { devicePicker = value; }
    void resetDevicePicker() override;

    // Update-check state (no properties).
    QDate getNextUpdate() const { return nextUpdate; }
    void setNextUpdate(const QDate &value) { nextUpdate = value; }
    QString getUrlUpdate() const { return urlUpdate; }
    void setUrlUpdate(const QString &value) { urlUpdate = value; }
    QString getServerVersion() const { return serverVersion; }
    void setServerVersion(const QString &value) { serverVersion = value; }

    QString getConfigPath() const { return configPath; }
    bool isConfigEncrypted() const { return configEncrypted; }

    // What the last loadFromFile found that the user must hear of; nothing is lost in
    // any of these cases, but settings may not be read or saved until it is mended.
    struct LoadNotice {
        enum Kind {
            Unreadable,    // the file is not a configuration; kept as path
            Refused,       // sealed for another user, or altered; kept as path
            NotKept,       // unreadable or refused, and no copy could be made: never written this run
            KeyNotPrivate, // the key file path may be read by others (mode)
            KeyUnusable,   // the key file cannot be used (detail)
        } kind;
        QString path;
        QString detail;
    };
    QList<LoadNotice> loadNotices() const { return notices; }
    // The notices as one translated message, empty when there are none.
    static QString noticeText(const QList<LoadNotice> &notices);

signals:
    void languageChanged(QString value);
    void windowGeometryChanged(QRect value);
    void windowStateChanged(QWindow::Visibility value);
    void searchTime_sChanged(int value);
    void snapshotsPathChanged(QString value);
    void showWizardChanged(bool value);
    void showLiveViewChanged(bool value);
    void showPreviewChanged(bool value);
    void highQualityChanged(bool value);
    void accelerationChanged(bool value);
    void videoPageChannelLimitChanged(int value);
    void mainMenuChanged(bool value);
    void myDeviceMenuChanged(bool value);
    void devicePickerChanged(int value);
    void windowLogHeightChanged(int value);
    void deviceTreeWidthChanged(int value);

private:
    QByteArray plainText();
    // Copies path aside as <name>_<tag>_<time>.<ext> (mode 0600, never over a file);
    // a copy of the same bytes already there is taken instead. Empty on failure.
    QString keepAside(const QString &path, const QByteArray &bytes, const char *tag);
    // loadFromString; readable false when the text is no configuration at all.
    bool readText(const QString &text, bool &readable);

    QString language;
    QRect windowGeometry;
    int windowState = 0;
    int searchTime_s = defaultSearchTime_s;
    QString snapshotsPath;
    bool showWizard = true;
    bool showLiveView = true;
    bool showPreview = false;
    bool highQuality = false;
    bool acceleration = true;
    int videoPageChannelLimit = defaultVideoPageChannelLimit;
    QDate nextUpdate;
    QString urlUpdate;
    QString configPath;
    QString serverVersion;
    bool isMainMenuCollapsed = true;
    bool isMyDeviceMenuCollapsed = true;
    bool configEncrypted = false;
    int devicePicker = -1;
    int windowLogHeight = 0;
    int deviceTreeWidth = 0;
    QMutex configLock;
    QList<LoadNotice> notices; // of the last loadFromFile
    QString unsavedPath;       // a file that could not be kept aside: never written

    std::unique_ptr<ConfigHost> ownHost;
    ConfigHost *activeHost = nullptr;
};
