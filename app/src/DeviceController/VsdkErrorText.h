#pragma once
#include "vsdk/api/VSDK_types.h"

#include <QString>

// The translated message of a failed VSDK call, chosen by its result code.
QString vsdkErrorText(const VSDK_Result &result);
// The message id behind it (for logs and tests).
const char *vsdkErrorTextId(int code);

// The SDK types the RTSP backend serves (8, and 16 beside it). It plays the streams the
// cloud hands out, so a local device of these types has nothing to show.
bool isRtspFamily(int sdkType);
// What a local device of the RTSP family is refused with.
QString rtspCloudOnlyText();
