#pragma once
// The library's one SDK object, composed with its feature managers: the managers are
// made by the SDK object's constructor, each handed its services, and owned by it;
// the exports reach them here by their own types. Made at the first export call.
#include "commands/dev_control.h"
#include "commands/device_config.h"
#include "core/sdk/sdk_manager.h"
#include "streams/playback.h"
#include "streams/real_play.h"
#include "streams/subscriptions.h"
#include "streams/talk_manager.h"
#include "streams/wb_list.h"

class COptrinetLibrary {
public:
    static COptrinetLibrary &Instance();
    COptrinetLibrary(const COptrinetLibrary &) = delete;
    COptrinetLibrary &operator=(const COptrinetLibrary &) = delete;

    CSdkManager &Sdk() { return sdk_; }
    Cdeviceconfig &DeviceConfig() { return *config_; }
    CRealPlay &RealPlay() { return *realPlay_; }
    CPlayBack &PlayBack() { return *playBack_; }
    CDevControl &DevControl() { return *devControl_; }
    CAlarmDeal &AlarmDeal() { return *alarm_; }
    CTalkManager &Talk() { return *talk_; }
    CFacePictureDeal &FacePicture() { return *facePicture_; }
    CFaceCompareDeal &FaceCompare() { return *faceCompare_; }
    CBlackWhiteListDeal &BlackWhiteList() { return *blackWhiteList_; }
    CCarPlateDeal &CarPlate() { return *carPlate_; }
    CFaceMonitorDeal &FaceMonitor() { return *faceMonitor_; }

private:
    COptrinetLibrary();
    SdkFeatures Make(ISdkServices &sdk);

    // The SDK object's managers by their types; set while sdk_ is made, so declared
    // before it.
    Cdeviceconfig *config_ = nullptr;
    CRealPlay *realPlay_ = nullptr;
    CPlayBack *playBack_ = nullptr;
    CDevControl *devControl_ = nullptr;
    CAlarmDeal *alarm_ = nullptr;
    CTalkManager *talk_ = nullptr;
    CFacePictureDeal *facePicture_ = nullptr;
    CFaceCompareDeal *faceCompare_ = nullptr;
    CBlackWhiteListDeal *blackWhiteList_ = nullptr;
    CCarPlateDeal *carPlate_ = nullptr;
    CFaceMonitorDeal *faceMonitor_ = nullptr;
    CSdkManager sdk_;
};
