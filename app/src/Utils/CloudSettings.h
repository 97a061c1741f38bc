#pragma once
// The two cloud secrets are settings with built-in defaults, so a deployment can
// change them without a new build. They live in the per-user settings store
// (organisation = branding projectName, application "Velmoran", group "cloud").
#include <QString>

namespace Utils {

// The code the client hands to VSDK_InitCloud: the stored setting, else the
// environment variable VELMORAN_CLOUD_ACCESS_CODE, else the built-in default
// (the VSDK layer's own default, so the cloud switch turns on out of the box).
QString cloudAccessCode();

// The application key of every cloud login, registration and relay request:
// 32 lower-case hexadecimal digits. A stored value of another shape is ignored.
QString cloudApplicationKey();

// Hands cloudAccessCode() to the VSDK layer and turns its cloud switch on with it:
// one setting decides both sides. False when the layer refused the code.
bool initCloudSwitch();

// Points the cloud client at the stored "apiServer" origin and the firmware server's
// "updateFirmWaresUrl" address (group "cloud") where they are set, so a deployment (or a
// test's fakes) can move them; else the built-in ones. "requestTimeout_ms" (positive)
// replaces the requests' 30-second time-out.
void applyCloudServer();

} // namespace Utils
