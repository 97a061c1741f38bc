#include "core/session/device_dispatch.h"

#include "core/proto/frame_header.h"
#include "core/session/dvr_device.h"

int DispatchDeviceMessage(int, int, char *frame, int length, void *session) {
    if (!frame || length < int(OptrinetFrameHeader::kSize) || uint8_t(frame[0]) != OptrinetFrameHeader::kHeadFlag)
        return -1;
    auto *device = static_cast<CDvrDevice *>(session);
    if (!device || device->device_AddRef() <= 0)
        return -1;
    // Frames reach channels once the channel classes route them; until then a frame
    // (the login reply, keep-alive answers) is dropped here.
    device->device_DecRef();
    return 1;
}

int OnDeviceSocketEvent(int, int, int role, int channel, void *session) {
    auto *device = static_cast<CDvrDevice *>(session);
    if (!device)
        return 1;
    // The shared download and playback connection reported: the slot lets go of it;
    // a channel still using it keeps it until that channel closes.
    if (role == 3)
        device->DropDownloadConnection();
    device->ReportEvent(role, channel);
    return 1;
}
