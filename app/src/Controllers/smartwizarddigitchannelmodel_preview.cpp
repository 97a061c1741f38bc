// The IP-channel dialog's preview of the selected row: an analog row plays the recorder's
// channel, an IP row the first stream-capable channel of the camera chosen for it.
#include "Controllers/smartwizarddigitchannelmodel.h"

#include <QtDebug>

SmartWizardDigitChannelModel::PreviewTarget SmartWizardDigitChannelModel::previewTarget(int channel) const {
    PreviewTarget target;
    if (channel < 0)
        return target;
    const QVector<SmartWizardDeviceModelItem> rows = deviceRows();
    const int analog = analogCount();
    if (channel < analog) {
        const int recorder = recorderRow;
        if (recorder < 0 || recorder >= rows.size())
            return target;
        target.device = rows.at(recorder);
        target.deviceChannel = channel;
        target.key = channel;
        target.found = true;
        return target;
    }
    const int k = channel - analog;
    if (k >= cameraIndex.size() || cameraList.isEmpty())
        return target;
    int chosen = cameraIndex.at(k);
    if (chosen < 0) {
        if (k != 0)
            return target; // only the first IP row falls back to the first camera
        chosen = 0;
    }
    if (chosen >= cameraList.size())
        return target;
    const QString label = cameraList.at(chosen).toString();
    for (const SmartWizardDeviceModelItem &row : rows)
        if (row.checked && row.ip == label) {
            target.device = row;
            target.deviceChannel = 0;
            target.key = k;
            target.found = true;
            break;
        }
    return target;
}

void SmartWizardDigitChannelModel::playTarget(const PreviewTarget &target,
                                              const WizardPreviews::Request &request) {
    if (!target.found)
        return; // no device for the row: nothing is shown
    qDebug().noquote() << "item.ip = " << target.device.ip;
    const VSDK_LoginInfo info = wizardLoginInfo(target.device);
    // The dialog has one view: the first element only.
    WizardPreviews::Request first = request;
    first.outputs.resize(1);
    previews.start(first, info, {target.deviceChannel}, target.key);
}

void SmartWizardDigitChannelModel::play(int channel, QVariantList views, int videoType) {
    const PreviewTarget target = previewTarget(channel);
    const WizardPreviews::Request request = previews.request(views, videoType);
    previews.run([this, target, request] { playTarget(target, request); });
}

void SmartWizardDigitChannelModel::playThread(int channel, QVariantList views, int videoType) {
    playTarget(previewTarget(channel), previews.request(views, videoType));
}

void SmartWizardDigitChannelModel::stopAllVideo() {
    previews.stopAll();
}
