#pragma once
// The device-level commands that need no session: PTZ, the newer zoom and focus
// commands, and the device's own snapshot. Each makes one synchronous ZVNet request.
namespace zvwrapper {

class device_connection;

int ptz_control(device_connection &connection, const char *json);
int new_ptz_control(device_connection &connection, const char *json);
int capture_picture_from_device(device_connection &connection, const char *json);

} // namespace zvwrapper
