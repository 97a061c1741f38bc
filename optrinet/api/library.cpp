/*
 * Builds the library's single SDK object on first use and links it to its feature managers.
 * Instance constructs the singleton, whose constructor gives sdk_ a callback to Make. Make creates
 * the managers on the services it receives, notes plain pointers for the accessors and returns the
 * ownership in SdkFeatures, so those pointers are good only while the managers live.
 */
#include "api/library.h"

COptrinetLibrary &COptrinetLibrary::Instance() {
    // The language initialises a local static once, even with several threads calling. A manager's
    // constructor must not call Instance, as re-entering the initialisation is undefined.
    static COptrinetLibrary library;
    return library;
}

COptrinetLibrary::COptrinetLibrary() : sdk_([this](ISdkServices &sdk) { return Make(sdk); }) {}

// In this order; the configuration manager first, as device control and playback
// run their configuration requests through it.
SdkFeatures COptrinetLibrary::Make(ISdkServices &sdk) {
    auto config = std::make_unique<Cdeviceconfig>(sdk);
    auto realPlay = std::make_unique<CRealPlay>(sdk);
    auto playBack = std::make_unique<CPlayBack>(sdk, *config);
    auto devControl = std::make_unique<CDevControl>(sdk, *config);
    auto alarm = std::make_unique<CAlarmDeal>(sdk);
    auto talk = std::make_unique<CTalkManager>(sdk);
    auto facePicture = std::make_unique<CFacePictureDeal>(sdk);
    auto faceCompare = std::make_unique<CFaceCompareDeal>(sdk);
    auto blackWhiteList = std::make_unique<CBlackWhiteListDeal>(sdk);
    auto carPlate = std::make_unique<CCarPlateDeal>(sdk);
    auto faceMonitor = std::make_unique<CFaceMonitorDeal>(sdk);
    // Taken before the moves below, which leave the unique_ptrs null but the managers at the same
    // addresses.
    config_ = config.get();
    realPlay_ = realPlay.get();
    playBack_ = playBack.get();
    devControl_ = devControl.get();
    alarm_ = alarm.get();
    talk_ = talk.get();
    facePicture_ = facePicture.get();
    faceCompare_ = faceCompare.get();
    blackWhiteList_ = blackWhiteList.get();
    carPlate_ = carPlate.get();
    faceMonitor_ = faceMonitor.get();
    SdkFeatures features;
    features.config = std::move(config);
    features.realPlay = std::move(realPlay);
    features.playBack = std::move(playBack);
    features.devControl = std::move(devControl);
    features.alarm = std::move(alarm);
    features.talk = std::move(talk);
    features.facePicture = std::move(facePicture);
    features.faceCompare = std::move(faceCompare);
    features.blackWhiteList = std::move(blackWhiteList);
    features.carPlate = std::move(carPlate);
    features.faceMonitor = std::move(faceMonitor);
    return features;
}
