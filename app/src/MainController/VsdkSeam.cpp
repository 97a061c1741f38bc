#include "MainController/VsdkSeam.h"

#pragma weak VSDK_init
#pragma weak VSDK_InitCloud
#pragma weak VSDK_registerDisconnectCallback
#pragma weak VSDK_unregisterDisconnectCallback
#pragma weak VSDK_cleanup

namespace VsdkSeam {

bool available() { return &VSDK_init != nullptr && &VSDK_cleanup != nullptr; }

bool init() { return &VSDK_init ? VSDK_init(nullptr) : false; }

bool initCloud(const char *accessCode) { return &VSDK_InitCloud ? VSDK_InitCloud(accessCode) : false; }

bool registerDisconnectCallback(VSDK_DisconnectCallback callback, void *userData) {
    return &VSDK_registerDisconnectCallback ? VSDK_registerDisconnectCallback(callback, userData, nullptr) : false;
}

bool unregisterDisconnectCallback(VSDK_DisconnectCallback callback, void *userData) {
    return &VSDK_unregisterDisconnectCallback ? VSDK_unregisterDisconnectCallback(callback, userData, nullptr)
                                              : false;
}

bool cleanup() { return &VSDK_cleanup ? VSDK_cleanup(nullptr) : false; }

} // namespace VsdkSeam
