#pragma once
#include "vsdk/api/VSDK_types.h"

#include <QString>

// The translated message of a failed VSDK call, chosen by its result code.
QString vsdkErrorText(const VSDK_Result &result);
// The message id behind it (for logs and tests).
const char *vsdkErrorTextId(int code);
