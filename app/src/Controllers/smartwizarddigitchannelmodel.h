#pragma once
// The wizard's IP-channel stage on the one checked recorder: its channels as the dialog's
// table (analog rows first, then one row per IP channel with a camera choice), the read,
// and the write of the channel entries and names, with each chosen camera's own name.
// The table and the invokables belong to the GUI thread; the jobs run on the pool on what
// the controller copied on the GUI thread and report rows by queued "updateItem" calls.
#include "Controllers/smartwizarddevicemodel.h"
#include "Controllers/wizardpreviews.h"
#include "vsdk/api/VSDK_types.h"

#include <QAbstractTableModel>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QVector>

#include <atomic>
#include <vector>

class SmartWizardRowReports;

class SmartWizardDigitChannelModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles { ChannelNumberRole = 257, CameraIpRole, ChannelNameRole, IsAnalogChannelRole };

    SmartWizardDigitChannelModel() = default;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void setDigitalCameraIndex(int row, int cameraIndex);
    Q_INVOKABLE int getDigitalCameraIndex(int row) const;
    Q_INVOKABLE QVariantList getDigitalCameralist() const { return cameraList; }
    Q_INVOKABLE bool setChannelName(int modelIndex, QString newChannelName);

    void setDeviceModel(QAbstractItemModel *deviceModel) { this->deviceModel = deviceModel; }

    // The read: true when the dialog can be shown. Fills the table while no view shows it.
    bool getDigitalChannelSettings(SmartWizardRowReports *controller);
    bool getDigitalChannelSettings(SmartWizardRowReports *controller,
                                   const QVector<SmartWizardDeviceModelItem> &rows);

    // What the write takes from the dialog, copied on the GUI thread after it closed.
    struct WriteInput {
        QVector<SmartWizardDeviceModelItem> rows;
        int recorderRow = -1;
        uint8_t analogChannels = 0;
        int ipChannels = 0;
        QVector<int> cameraIndex;
        QVariantList cameraList;
        std::vector<VSDK_ChannelInfo> channelNames;
    };
    WriteInput writeInput() const;

    // The write and the naming of one camera's channel.
    void setDigitalChannelSettingsThread(SmartWizardRowReports *controller);
    void setDigitalChannelSettingsThread(SmartWizardRowReports *controller, WriteInput input);
    static void setCameraChannelNameThread(SmartWizardRowReports *controller, SmartWizardDeviceModelItem row,
                                           QString name);

    // Four dotted decimal numbers 0..255; false (bytes untouched) for anything else.
    static bool parseAddress(const QString &text, uint8_t out[4]);

private:
    void writeRecorder(SmartWizardRowReports *controller, WriteInput in, QList<QFuture<void>> &naming);
    QVector<SmartWizardDeviceModelItem> deviceRows() const;
    int analogCount() const { return config.channelOffset; }

    std::atomic<int> recorderRow{-1};
    QPointer<QAbstractItemModel> deviceModel;
    VSDK_DigitalChannelDecorderConfig config;
    QVector<int> cameraIndex;
    QVariantList cameraList;
    std::vector<VSDK_ChannelInfo> channelNames;

    // --- previews (smartwizarddigitchannelmodel_preview.cpp)
public:
    // GUI thread: the device and channel of the row and the views are taken here, the
    // start runs on the pool; a stop voids a start still under way.
    Q_INVOKABLE void play(int channel, QVariantList views, int videoType);
    Q_INVOKABLE void stopAllVideo();
    // Calling thread: the row's device looked up and its preview started, as one job.
    void playThread(int channel, QVariantList views, int videoType);
    WizardPreviews &getPreviews() { return previews; }

private:
    struct PreviewTarget {
        bool found = false;
        SmartWizardDeviceModelItem device;
        int deviceChannel = 0;
        int key = 0;
    };
    PreviewTarget previewTarget(int channel) const;
    void playTarget(const PreviewTarget &target, const WizardPreviews::Request &request);
    WizardPreviews previews;
};
