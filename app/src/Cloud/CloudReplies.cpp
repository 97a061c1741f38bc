/*
 * Copies the cloud's parsed JSON replies into the structures the rest of the program uses. Each
 * reader takes its fields by name through the helpers of CloudJson.h, and the checks made here
 * report a wrong shape by throwing ReadError, which no reader catches. Readers of lists append to
 * the output without clearing it, so the caller passes empty lists. readDevice serves both the
 * account's devices and those nested in view presets, and readFirmwareInfo gets its version text
 * from splitVersion.
 */
#include "Cloud/CloudReplies.h"

#include "Cloud/CloudJson.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace Cloud {

using nlohmann::json;

namespace {

const json &arrayOf(const json &object, const char *name) {
    const json &value = member(object, name);
    // Without this check a loop over the result would still run on other types: nlohmann iterates
    // an object's values and treats a number or a string as a single element. An empty array
    // passes and gives no entries.
    if (!value.is_array())
        throw ReadError(std::string("'") + name + "' is not an array");
    return value;
}

// A decimal text as strtol reads it (leading blanks and a sign, stops at the first
// other character); no digits or a value outside int32 fails.
int32_t leadingDecimal(const std::string &text) {
    const char *begin = text.c_str();
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would make a good number
    // fail.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // The explicit bounds matter where long has 64 bits: 3000000000 fits there without ERANGE but
    // not in int32. "12abc" gives 12, and an empty text fails because end stays at begin.
    if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        throw ReadError("Not a decimal number: " + text);
    return static_cast<int32_t>(value);
}

// A device of "user_devices" (full) or of a view preset's "device", which lacks the
// time zone and two camera flags.
VSDK_CLOUD_userDevice readDevice(const json &entry, bool full) {
    // One malformed device or camera fails the whole device list, since the error passes through
    // readDeviceList.
    if (!entry.is_object())
        throw ReadError("Device entry is not an object");
    VSDK_CLOUD_userDevice device;
    device.hwid = asInteger(member(entry, "device_hwid"));
    device.name = textOf(entry, "device_name");
    device.login = textOf(entry, "device_login");
    device.password = textOf(entry, "device_password");
    device.udid = number32Of(entry, "device_udid");
    device.type = number32Of(entry, "device_type");
    device.channelCount = number32Of(entry, "device_channels");
    device.isOnline = boolOf(entry, "is_online");
    device.isCredentialsValid = boolOf(entry, "is_credentials_valid");
    // For a preset's device the time zone, like the two camera flags below, keeps the value the
    // structure starts with.
    if (full)
        device.timezone = number32Of(entry, "device_timezone");
    for (const json &c : arrayOf(entry, "device_cameras")) {
        if (!c.is_object())
            throw ReadError("Camera entry is not an object");
        VSDK_CLOUD_camera camera;
        camera.id = asIntegerU32(member(c, "camera_id"));
        camera.channel = number32Of(c, "camera_channel");
        camera.name = textOf(c, "camera_name");
        camera.isActive = boolOf(c, "camera_is_active");
        camera.isArmed = boolOf(c, "camera_is_armed");
        camera.hasCloudRecording = boolOf(c, "camera_has_cloud_recording");
        camera.hasCloudStreaming = boolOf(c, "camera_has_cloud_streaming");
        if (full) {
            camera.hasCloudSnapshots = boolOf(c, "camera_has_cloud_snapshots");
            camera.usesHlsStorage = boolOf(c, "camera_uses_hls_storage");
        }
        device.cameras.push_back(std::move(camera));
    }
    return device;
}

// Parts as a line reader cuts a text at a delimiter: empty parts inside count, a
// delimiter at the end gives no empty last part.
std::vector<std::string> splitLines(const std::string &text, char delimiter) {
    // "a//b" gives "a", "" and "b"; "a/" gives only "a"; an empty text gives no parts, so callers
    // must check before using back().
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, delimiter))
        parts.push_back(part);
    return parts;
}

} // namespace

void readLoginReply(const json &reply, VSDK_CLOUD_tokenInfo &out) {
    out.shortToken = textOf(reply, "short_token");
    out.shortTokenValidTill = asInteger(member(reply, "short_token_valid_till"));
    out.longToken = textOf(reply, "long_token");
    out.longTokenValidTill = asInteger(member(reply, "long_token_valid_till"));
}

// Leaves the long token and its expiry as they are in out, so a renewed short token can be read
// into the existing token record.
void readShortToken(const json &reply, VSDK_CLOUD_tokenInfo &out) {
    out.shortToken = textOf(reply, "short_token");
    out.shortTokenValidTill = asInteger(member(reply, "short_token_valid_till"));
}

void readAccessReply(const json &reply, CloudAccessReply &out) {
    // Read into a local first, so a ReadError halfway leaves out untouched.
    CloudAccessReply read;
    read.serverAddress = textOf(reply, "server_addr");
    read.serverPort = asInteger32(member(reply, "server_port"));
    out = std::move(read);
}

void readProbeReply(const json &reply, VSDK_GeneralDeviceInfo &out) {
    // Starts from a copy of out, so fields this reply does not carry survive, and out changes only
    // once every read has succeeded.
    VSDK_GeneralDeviceInfo read = out;
    // The device type arrives as text, unlike the numbers below, and may have other characters
    // after its digits.
    read.deviceType = leadingDecimal(textOf(reply, "device_type"));
    read.udid = asInteger32(member(reply, "device_udid"));
    read.deviceModel = textOf(reply, "device_model");
    read.firmwareDate = textOf(reply, "firmware_date");
    read.firmwareBoard = textOf(reply, "firmware_board");
    read.firmwareStamp = textOf(reply, "firmware_stamp");
    read.cloudProtocol = asInteger32(member(reply, "cloud_protocol"));
    read.cloudModuleName = textOf(reply, "cloud_module_name");
    read.cloudModuleIsLatest = boolOf(reply, "cloud_module_is_latest");
    out = std::move(read);
}

void readDeviceList(const json &reply, VSDK_CLOUD_userDeviceList &out) {
    out.groupId = number32Of(reply, "cameras_group_id");
    out.groupName = textOf(reply, "cameras_group_name");
    out.rootGroupId = number32Of(reply, "cameras_group_root_id");
    out.groupFullPath = textOf(reply, "cameras_group_full_path");
    for (const json &g : arrayOf(reply, "cameras_groups")) {
        VSDK_CLOUD_cameraGroup group;
        group.id = number32Of(g, "id"); // the cloud's int32, sign-extended
        group.name = textOf(g, "name");
        out.cameraGroups.push_back(std::move(group));
    }
    for (const json &d : arrayOf(reply, "user_devices"))
        out.userDevices.push_back(readDevice(d, true));
    for (const json &s : arrayOf(reply, "shared_access")) {
        VSDK_CLOUD_sharedCamera shared;
        shared.cameraId = number32Of(s, "camera_id");
        shared.deviceTimezoneName = textOf(s, "device_tzname");
        shared.cameraName = textOf(s, "camera_name");
        shared.isOnline = boolOf(s, "is_online");
        shared.isCredentialsValid = boolOf(s, "is_credentials_valid");
        shared.shareLive = boolOf(s, "share_live");
        shared.shareArchive = boolOf(s, "share_archive");
        out.sharedCameras.push_back(std::move(shared));
    }
    for (const json &p : arrayOf(reply, "view_presets")) {
        VSDK_CLOUD_viewPreset preset;
        preset.id = number32Of(p, "view_preset_id");
        preset.name = textOf(p, "view_preset_name");
        for (const json &e : arrayOf(p, "view_preset_devices")) {
            VSDK_CLOUD_viewPresetDevice entry;
            entry.cameraPosition = number32Of(e, "camera_position");
            // The device sits one level down, under "device", and is read in the short form.
            entry.device = readDevice(member(e, "device"), false);
            preset.devices.push_back(std::move(entry));
        }
        out.viewPresets.push_back(std::move(preset));
    }
}

// Keeps the order of "data", so with an empty out each value's index is its position in the reply.
void readTimeline(const json &reply, std::vector<int32_t> &out) {
    for (const json &entry : arrayOf(reply, "data"))
        out.push_back(asInteger32(member(entry, "v")));
}

void readFragments(const json &reply, std::vector<CloudVideoFragment> &out) {
    for (const json &entry : arrayOf(reply, "data")) {
        CloudVideoFragment fragment;
        fragment.id = asIntegerU64(member(entry, "id"));
        // In milliseconds: CloudPlaybackThread::chooseFragment divides it by 1000. That method
        // also needs the fragments in ascending date order, and the order of the reply is kept
        // here as it comes.
        fragment.duration = asInteger32(member(entry, "duration"));
        fragment.isMotion = boolOf(entry, "is_motion");
        fragment.videoDate = textOf(entry, "video_date");
        fragment.videoUrl = textOf(entry, "video_url");
        out.push_back(std::move(fragment));
    }
}

void readFirmwareInfo(const json &reply, VSDK_FirmwareVersionInfo &out) {
    // The reply is itself the array. The test for empty must come before front(), which is
    // undefined on an empty array; entries after the first are ignored.
    if (!reply.is_array() || reply.empty())
        throw ReadError("No firmware entry");
    const json &entry = reply.front();
    out.id = asInteger32(member(entry, "id"));
    out.date = textOf(entry, "date");
    out.url = textOf(entry, "url");
    // Derived from the address just stored, so the url has to be read first.
    out.version = splitVersion(out.url);
    out.hash = textOf(entry, "hash");
}

// Takes the last path part, drops its first three dotted pieces, joins the rest again and cuts 14
// characters off the front. For "a/x.y.z.12345678901234V5.R1" the joined text is
// "12345678901234V5.R1" and the result "V5.R1".
std::string splitVersion(const std::string &url) {
    const std::vector<std::string> parts = splitLines(url, '/');
    if (parts.empty())
        return {};
    const std::vector<std::string> dotted = splitLines(parts.back(), '.');
    // Also covers a last part that is empty, which splits into no pieces at all.
    if (dotted.size() <= 3)
        return {};
    std::string joined;
    for (size_t i = 3; i < dotted.size(); ++i) {
        if (i > 3)
            joined += '.';
        joined += dotted[i];
    }
    // substr throws when its start lies beyond the end, so a joined text of 14 characters or fewer
    // gives an empty version instead.
    return joined.size() > 14 ? joined.substr(14) : std::string();
}

} // namespace Cloud
