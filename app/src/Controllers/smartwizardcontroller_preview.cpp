// The preview window of a device row: one camera per view, channel i in view i, all on
// one login with the row's pair.
#include "Controllers/smartwizardcontroller.h"

#include "vsdk/api/VSDK.h"

#include <QtDebug>

SmartWizardDeviceModelItem SmartWizardController::previewItem(int proxyRow) const {
    return model->item(sourceRow(proxyRow)); // a default record for a row that is not there
}

void SmartWizardController::play(int row, QVariantList views, int videoType) {
    // The proxy and the views belong to the GUI thread: both are read here, not in the job.
    SmartWizardDeviceModelItem item = previewItem(row);
    WizardPreviews::Request request = previews.request(views, videoType);
    startJob([this, item, request] { playDevice(item, request); });
}

void SmartWizardController::playThread(int row, QVariantList views, int videoType) {
    playDevice(previewItem(row), previews.request(views, videoType));
}

void SmartWizardController::playDevice(SmartWizardDeviceModelItem item, WizardPreviews::Request request) {
    previews.stopAll(request.number); // the previous preview ends before the new login
    // One connection per view.
    const VSDK_LoginInfo info = wizardLoginInfo(item, uint8_t(request.outputs.size()));
    QVector<int> channels;
    for (int i = 0; i < int(request.outputs.size()); ++i)
        channels.append(i);
    previews.start(request, info, channels, 0);
    // Always true: the window's button comes back whatever the device did.
    emit playSuccess(true);
}

void SmartWizardController::stop() {
    previews.stopAll();
}
