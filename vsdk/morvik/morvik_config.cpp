// MorvikInterface: users, groups and passwords; network, DNS, Wi-Fi, DHCP and MAC.
// Every write is read-modify-write on the device's own record, so fields the VSDK
// record does not carry keep the device's values.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

#include "vsdk/morvik/MorvikInterface.h"
#include "vsdk/morvik/morvik_exports.h"
#include "vsdk/morvik/morvik_record_bytes.h"
#include "vsdk/util/vsdk_log.h"

using vsdk::vsdkLog;
using vsdk::morvik::morvikExports;

using vsdk::morvik::addressWaitMs;
using vsdk::morvik::clampCount;
using vsdk::morvik::fieldText;
using vsdk::morvik::lastMorvikError;
using vsdk::morvik::putI32;
using vsdk::morvik::readI32;
using vsdk::morvik::replyWaitMs;

namespace {

// Text slots are 32 bytes wide, and the record sizes follow from that. A group is 4 (count) + 32 +
// 32 + 200 * 32 = 6468 bytes. The modify records put one more name in front: 32 + 6468 = 6500 and
// 32 + 6632 = 6664. Changing a width or a maximum therefore means recomputing each size and offset
// built on it.
constexpr size_t kName = 32;
constexpr size_t kPasswordField = 128;
constexpr size_t kGroupSize = 6468;
constexpr size_t kUserSize = 6632;
constexpr size_t kModifyGroupSize = 6500;
constexpr size_t kModifyUserSize = 6664;
constexpr size_t kPasswordRecordSize = 288;
// The rights list comes first, 4 + 200 * 32 = 6404. The group table starts there with its own
// count, and the users follow at 6404 + 4 + 50 * 6468 = 329808.
constexpr size_t kGroupsAt = 6404;
constexpr size_t kUsersAt = 329808;
constexpr int32_t kMaxRights = 200;
constexpr int32_t kMaxGroups = 50;
constexpr int32_t kMaxUsers = 60;
constexpr size_t kEncryptBuffer = 100;
// The old password is the device's form as read; the device keeps at most this much.
constexpr size_t kOldPasswordTaken = 95;

constexpr size_t kNetSize = 144;
constexpr size_t kNetMacAt = 109;
constexpr size_t kDnsSize = 8;
// Five entries of 33 bytes share this record. The DHCP methods use byte 0 of the first entry, the
// Wi-Fi methods byte 0 of the third.
constexpr size_t kDhcpSize = 165;
constexpr size_t kDhcpEntry = 33;
constexpr size_t kWifiSize = 284;
// A 4-byte count and 32 entries of 140 bytes: 4 + 32 * 140 = 4484.
constexpr size_t kApListSize = 4484;
constexpr size_t kApEntry = 140;
constexpr int32_t kMaxAps = 32;

// Each number picks the record a getDevConfig or setDevConfig call carries, so it must go with a
// buffer of that record's size. NetCommon serves both the IP address methods and the MAC.
enum Command : uint32_t {
    Rights = 1,
    AddUserCmd = 2,
    ModifyUserCmd = 3,
    DeleteUserCmd = 4,
    AddGroupCmd = 5,
    ModifyGroupCmd = 6,
    DeleteGroupCmd = 7,
    PasswordCmd = 8,
    NetCommon = 20,
    NetDhcp = 37,
    NetDns = 43,
    NetWifi = 66,
    WifiApList = 67,
};

// As much of the text as fits; a text that fills the field has no terminator.
void putText(uint8_t *at, size_t width, const std::string &text) {
    // Bytes after a short text are not touched, so the target must be zeroed beforehand for the
    // text to end inside its field.
    std::memcpy(at, text.data(), std::min(width, text.size()));
}

// Count and names come as separate pointers because the two layouts differ: a group keeps its
// names at offset 68, a user right after the count at offset 4.
std::vector<std::string> rightsAt(const uint8_t *countAt, const uint8_t *namesAt) {
    std::vector<std::string> out;
    // A count of 500 from the device is cut to 200, which keeps the loop inside the 6400 bytes of
    // name slots.
    const int32_t n = clampCount(readI32(countAt), kMaxRights);
    for (int32_t i = 0; i < n; ++i)
        out.push_back(fieldText(namesAt + kName * static_cast<size_t>(i), kName));
    return out;
}

// Counterpart of rightsAt. The stored count is the number of slots filled, so rights beyond the
// 200th are left out of both.
void putRights(uint8_t *countAt, uint8_t *namesAt, const std::vector<std::string> &rights) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(rights.size(), kMaxRights));
    putI32(countAt, n);
    for (int32_t i = 0; i < n; ++i)
        putText(namesAt + kName * static_cast<size_t>(i), kName, rights[static_cast<size_t>(i)]);
}

// Builds the record that the group commands share, in the layout FillUserPermissionsManager reads
// back: count at 0, description at 4, name at 36, rights at 68. The description precedes the name,
// and swapping the two would still look like a valid record.
std::vector<uint8_t> groupRecord(const VSDK_GroupInfo &group) {
    std::vector<uint8_t> r(kGroupSize, 0);
    putRights(r.data(), r.data() + 68, group.rights);
    putText(r.data() + 4, kName, group.description);
    putText(r.data() + 36, kName, group.name);
    return r;
}

// Writes through a pointer so that ModifyUser can place the record 32 bytes into a larger one. The
// caller supplies kUserSize zeroed bytes from r on. With withPassword false the 128-byte password
// field stays zero.
void fillUserRecord(uint8_t *r, const VSDK_UserInfo &user, bool withPassword) {
    putRights(r, r + 4, user.rights);
    putText(r + 6404, kName, user.groupName);
    putText(r + 6436, kName, user.description);
    putText(r + 6468, kName, user.name);
    if (withPassword)
        putText(r + 6500, kPasswordField, user.password);
}

// The device's form of a plain password.
std::string deviceForm(const std::string &plain) {
    char buffer[kEncryptBuffer] = {};
    MORVIK_EncryptPassword(buffer, plain.c_str());
    // The string is built up to the first zero byte, so the last byte is forced to zero and the
    // result holds at most 99 characters.
    buffer[kEncryptBuffer - 1] = '\0';
    return buffer;
}

// Layout is user at 0, old password at 32, new password at 160, ending at 160 + 128 = 288. Both
// passwords must already be in the device's form, as nothing is converted here.
std::vector<uint8_t> passwordRecord(const std::string &user, const std::string &oldForm,
                                    const std::string &newForm) {
    std::vector<uint8_t> r(kPasswordRecordSize, 0);
    // One byte less than the field: at most 31 characters are copied, and byte 31 stays zero as
    // the terminator.
    putText(r.data(), kName - 1, user);
    putText(r.data() + 32, kPasswordField, oldForm);
    putText(r.data() + 160, kPasswordField, newForm);
    return r;
}

// 31 characters pass and 32 do not, which leaves room for the terminator that putText does not
// add.
bool fitsName(const std::string &text) {
    return text.size() <= kName - 1;
}

// A set's answer: above 0 taken, -11401 taken but the device must reboot.
enum class SetAnswer { Done, Reboot, TimedOut, Failed };

// Turns the raw answer into the cases the network setters act on. Zero and unlisted negative codes
// become Failed. TimedOut is kept apart because the setters differ: setDeviceIpInfo goes on after
// it, setDhcpState and setWIFIsettings report an error.
SetAnswer answerOf(int32_t rc) {
    if (rc > 0)
        return SetAnswer::Done;
    if (rc == MORVIK_ERR_REBOOT)
        return SetAnswer::Reboot;
    if (rc == MORVIK_ERR_NO_ANSWER)
        return SetAnswer::TimedOut;
    return SetAnswer::Failed;
}

} // namespace

// ------------------------------------------------------------------ users and groups

bool MorvikInterface::FillUserPermissionsManager(VSDK_UserPermissionsManager *manager, VSDK_Result *result) {
    if (!manager) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // A full user table ends at 329812 + 60 * 6632 = 727732, so kRightsSize has to be at least
    // that for the capped loops below to stay inside the buffer.
    std::vector<uint8_t> rights(kRightsSize, 0);
    int32_t returned = 0;
    if (morvikExports().getDevConfig(loginHandle, Rights, -1, rights.data(), kRightsSize, &returned, 1000) <=
        0)
        return false;
    const uint8_t *r = rights.data();
    for (const auto &name : rightsAt(r, r + 4))
        manager->allRights.push_back(name);
    // Capped at 50 groups, the last entry ends exactly where the user count begins.
    const int32_t groups = clampCount(readI32(r + kGroupsAt), kMaxGroups);
    for (int32_t i = 0; i < groups; ++i) {
        // The 4 skips the table's count. Group 2, for example, starts at 6404 + 4 + 2 * 6468 =
        // 19344.
        const uint8_t *g = r + kGroupsAt + 4 + kGroupSize * static_cast<size_t>(i);
        VSDK_GroupInfo group;
        group.name = fieldText(g + 36, kName);
        group.description = fieldText(g + 4, kName);
        group.rights = rightsAt(g, g + 68);
        manager->groups.push_back(std::move(group));
    }
    const int32_t users = clampCount(readI32(r + kUsersAt), kMaxUsers);
    for (int32_t i = 0; i < users; ++i) {
        // Same scheme as the groups: user 1 starts at 329808 + 4 + 6632 = 336444.
        const uint8_t *u = r + kUsersAt + 4 + kUserSize * static_cast<size_t>(i);
        VSDK_UserInfo user;
        user.name = fieldText(u + 6468, kName);
        user.password = fieldText(u + 6500, kPasswordField); // the device's form, as ModifyUser needs it
        user.description = fieldText(u + 6436, kName);
        user.groupName = fieldText(u + 6404, kName);
        user.rights = rightsAt(u, u + 4);
        user.enabled = false;
        manager->users.push_back(std::move(user));
    }
    return true;
}

// The password travels inside the user record here, whereas ModifyUser leaves that field zero and
// sends a separate password command.
bool MorvikInterface::AddUser(VSDK_UserInfo *user, VSDK_Result *result) {
    if (!user) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> r(kUserSize, 0);
    fillUserRecord(r.data(), *user, true);
    return morvikExports().setDevConfig(loginHandle, AddUserCmd, 0, r.data(), kUserSize, 1000) > 0;
}

// The delete command takes the same full record as AddUser, not a bare name. An entry taken from
// FillUserPermissionsManager already has the fields that go into it.
bool MorvikInterface::DeleteUser(VSDK_UserInfo *user, VSDK_Result *result) {
    if (!user) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> r(kUserSize, 0);
    fillUserRecord(r.data(), *user, true);
    return morvikExports().setDevConfig(loginHandle, DeleteUserCmd, 0, r.data(), kUserSize, 1000) > 0;
}

bool MorvikInterface::AddGroup(VSDK_GroupInfo *group, VSDK_Result *result) {
    if (!group) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    const auto r = groupRecord(*group);
    return morvikExports().setDevConfig(loginHandle, AddGroupCmd, 0, r.data(), kGroupSize, 1000) > 0;
}

// The first 32 bytes name the group to change and the record after them holds its new contents, so
// a rename passes the old name in groupName and the new one in group->name.
bool MorvikInterface::ModifyGroup(const std::string &groupName, VSDK_GroupInfo *group, VSDK_Result *result) {
    if (!group) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> r(kModifyGroupSize, 0);
    putText(r.data(), kName, groupName);
    const auto g = groupRecord(*group);
    std::memcpy(r.data() + 32, g.data(), kGroupSize);
    return morvikExports().setDevConfig(loginHandle, ModifyGroupCmd, 0, r.data(), kModifyGroupSize, 1000) > 0;
}

bool MorvikInterface::DeleteGroup(VSDK_GroupInfo *group, VSDK_Result *result) {
    if (!group) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    const auto r = groupRecord(*group);
    return morvikExports().setDevConfig(loginHandle, DeleteGroupCmd, 0, r.data(), kGroupSize, 1000) > 0;
}

// Works in two steps: the account record goes first without a password, then a password command
// follows if a new one was given. user->password must hold the device's form as
// FillUserPermissionsManager read it, because it serves as the old password.
bool MorvikInterface::ModifyUser(const std::string &userName, const std::string &password,
                                 VSDK_UserInfo *user, VSDK_Result *result) {
    if (!user) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // A text cut to its field would rename or regroup another account than meant.
    if (!fitsName(userName) || !fitsName(user->name) || !fitsName(user->description) ||
        !fitsName(user->groupName))
        return false;
    // Rights are matched by name too, so one overlong entry refuses the whole change before
    // anything is sent.
    for (const auto &right : user->rights)
        if (!fitsName(right))
            return false;
    std::vector<uint8_t> r(kModifyUserSize, 0);
    putText(r.data(), kName, userName);
    // Offset 32 skips the name of the account being changed. The new name, if any, sits inside the
    // record that starts here.
    fillUserRecord(r.data() + 32, *user, false);
    // The password field ends at 6500 + 128 = 6628, so these are the two bytes right behind it.
    // fillUserRecord does not set them, and only this command fills them in.
    r[32 + 6628] = 0;
    r[32 + 6629] = 1;
    const int32_t modified =
        morvikExports().setDevConfig(loginHandle, ModifyUserCmd, 0, r.data(), kModifyUserSize, replyWaitMs());
    // An empty password means no change, and so does the device's form handed back as it was read.
    // The record's own answer then decides the result.
    if (password.empty() || password == user->password)
        return modified > 0;
    // Only the new password goes through deviceForm. The old one is already in that form, and
    // converting it again would give a text the device does not hold. An old form of 120
    // characters is sent as its first 95.
    const auto record =
        passwordRecord(userName, user->password.substr(0, kOldPasswordTaken), deviceForm(password));
    const int32_t rc =
        morvikExports().setDevConfig(loginHandle, PasswordCmd, 0, record.data(), kPasswordRecordSize, 1000);
    if (rc != 1) {
        setResult(result, VSDK_ERR_PASSWORD, lastMorvikError());
        return false;
    }
    setResult(result, VSDK_SUCCESS);
    return true;
}

// Changes the password of the account in info. Unlike ModifyUser it starts from two plain
// passwords, so both are converted. info is only read and still holds the old password afterwards.
bool MorvikInterface::changePassword(VSDK_LoginInfoInternalPtr info, std::string newPassword,
                                     VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    const auto record = passwordRecord(info->userName, deviceForm(info->password), deviceForm(newPassword));
    const int32_t rc =
        morvikExports().setDevConfig(loginHandle, PasswordCmd, 0, record.data(), kPasswordRecordSize, 1000);
    if (rc == 1) {
        setResult(result, VSDK_SUCCESS);
        vsdkLog("Password changed: ");
        return true;
    }
    vsdkLog("set new password failed with code " + std::to_string(rc));
    setResult(result, VSDK_ERR_PASSWORD, lastMorvikError());
    return false;
}

// ------------------------------------------------------------------ network

namespace {

// A read into a zeroed buffer; the library's answer, with the size it returned.
int32_t readRecord(int32_t login, uint32_t command, int32_t channel, std::vector<uint8_t> &buffer,
                   int32_t waitMs, uint32_t *returned = nullptr) {
    // Clearing first means that a short answer leaves zeros behind it, not bytes from an earlier
    // read. The buffer's size is also the size asked for, so callers must size it for the record
    // beforehand.
    std::fill(buffer.begin(), buffer.end(), 0);
    int32_t got = 0;
    const int32_t rc = morvikExports().getDevConfig(login, command, channel, buffer.data(),
                                                    static_cast<uint32_t>(buffer.size()), &got, waitMs);
    // A negative size becomes 0. Cast directly, -1 would turn into 4294967295 and look like a huge
    // record.
    if (returned)
        *returned = got < 0 ? 0u : static_cast<uint32_t>(got);
    return rc;
}

// Sends the whole buffer and returns the raw answer, which callers pass through answerOf to tell a
// reboot or a time-out from a failure.
int32_t writeRecord(int32_t login, uint32_t command, int32_t channel, const std::vector<uint8_t> &buffer,
                    int32_t waitMs) {
    return morvikExports().setDevConfig(login, command, channel, buffer.data(),
                                        static_cast<uint32_t>(buffer.size()), waitMs);
}

// Returns false so that a caller can report and leave in one statement. The library's last error
// is fetched here, so no further device call should come between the failure and this one.
bool failWith(VSDK_Result *result, int32_t code) {
    BaseSdkInterface::setResult(result, code, lastMorvikError());
    return false;
}

// Touches the flag alone, so a code already stored in the result stays.
void setRebootFlag(VSDK_Result *result) {
    if (result)
        result->flag = 1;
}

} // namespace

bool MorvikInterface::getDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // Both records are read before info is written, so a failure at either leaves the caller's
    // values as they were. The two error codes tell which read failed.
    std::vector<uint8_t> net(kNetSize), dns(kDnsSize);
    if (readRecord(loginHandle, NetCommon, 0, net, replyWaitMs()) <= 0)
        return failWith(result, VSDK_ERR_NETWORK_SETTINGS_1);
    if (readRecord(loginHandle, NetDns, 0, dns, replyWaitMs()) <= 0)
        return failWith(result, VSDK_ERR_NETWORK_SETTINGS_2);
    // Addresses are copied as four bytes in the device's order, with no conversion.
    // setDeviceIpInfo writes them back to the same offsets, so both methods have to change
    // together.
    std::memcpy(info->address, net.data() + 64, 4);
    std::memcpy(info->mask, net.data() + 68, 4);
    std::memcpy(info->gateway, net.data() + 72, 4);
    std::memcpy(info->dns1, dns.data(), 4);
    std::memcpy(info->dns2, dns.data() + 4, 4);
    return true;
}

// Writes DNS first and the address last, so the DNS step is over before the device can move to
// another address. Only Failed stops the sequence. A time-out lets it go on, since a device that
// has just changed its address may be unable to answer on the old one.
bool MorvikInterface::setDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    bool reboot = false;
    std::vector<uint8_t> dns(kDnsSize);
    readRecord(loginHandle, NetDns, 0, dns, addressWaitMs()); // both fields are overwritten
    std::memcpy(dns.data(), info->dns1, 4);
    std::memcpy(dns.data() + 4, info->dns2, 4);
    SetAnswer a = answerOf(writeRecord(loginHandle, NetDns, 0, dns, addressWaitMs()));
    if (a == SetAnswer::Failed)
        return failWith(result, VSDK_ERR_NETWORK_SETTINGS_1);
    // The reboot is only remembered here. Carrying it out now would cut off the address write that
    // follows.
    reboot = a == SetAnswer::Reboot;
    std::vector<uint8_t> net(kNetSize);
    // This read has to succeed, unlike the DNS one: just 12 of the 144 bytes are replaced below,
    // and writing back an empty buffer would send zeros for the rest, the MAC text included.
    if (readRecord(loginHandle, NetCommon, 0, net, addressWaitMs()) <= 0)
        return failWith(result, VSDK_ERR_NETWORK_SETTINGS_1);
    std::memcpy(net.data() + 64, info->address, 4);
    std::memcpy(net.data() + 68, info->mask, 4);
    std::memcpy(net.data() + 72, info->gateway, 4);
    a = answerOf(writeRecord(loginHandle, NetCommon, 0, net, addressWaitMs()));
    if (a == SetAnswer::Failed)
        return failWith(result, VSDK_ERR_NETWORK_SETTINGS_1);
    reboot = reboot || a == SetAnswer::Reboot;
    // One reboot covers both writes. The flag tells the caller that the device was asked to
    // restart.
    if (reboot) {
        morvikExports().controlDvr(loginHandle, 0, addressWaitMs());
        setRebootFlag(result);
    }
    return true;
}

bool MorvikInterface::getDhcpState(bool *enabled, VSDK_Result *result) {
    if (!enabled) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> dhcp(kDhcpSize);
    if (readRecord(loginHandle, NetDhcp, 0, dhcp, configWaitMs()) <= 0)
        return failWith(result, VSDK_ERR_NETCFG_READ);
    *enabled = dhcp[0] != 0;
    return true;
}

// Changes one byte and sends the other 164 back as read, which preserves the entry the Wi-Fi
// methods keep at offset 66. A time-out counts as a failure here.
bool MorvikInterface::setDhcpState(bool enabled, VSDK_Result *result) {
    const int32_t wait = configWaitMs();
    std::vector<uint8_t> dhcp(kDhcpSize);
    if (readRecord(loginHandle, NetDhcp, 0, dhcp, wait) <= 0)
        return failWith(result, VSDK_ERR_NETCFG_READ);
    dhcp[0] = enabled ? 1 : 0;
    const SetAnswer a = answerOf(writeRecord(loginHandle, NetDhcp, 0, dhcp, wait));
    if (a == SetAnswer::Done)
        return true;
    if (a == SetAnswer::Reboot) { // the caller decides on the reboot
        setRebootFlag(result);
        return true;
    }
    return failWith(result, VSDK_ERR_DHCP_WRITE);
}

bool MorvikInterface::getMacAddress(std::string *mac, VSDK_Result *result) {
    if (!mac) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> net(kNetSize);
    uint32_t returned = 0;
    // The full 144 bytes are required. With a shorter answer the MAC field could still be zeros,
    // and an empty text would be returned as a success.
    if (readRecord(loginHandle, NetCommon, 0, net, configWaitMs(), &returned) <= 0 || returned != kNetSize)
        return failWith(result, VSDK_ERR_NETWORK_SETTINGS_1); // the caller shows errors only for a code
    // The field runs from 109 to 141, inside the 144-byte record.
    const std::string text = fieldText(net.data() + kNetMacAt, 32);
    std::cout << "\nMorvikInterface::getMacAddress mac " << text << "\n";
    *mac = text;
    return true;
}

// ------------------------------------------------------------------ Wi-Fi
// The VSDK record carries every field of the device's Wi-Fi record, so the write
// builds the record from it alone.

namespace {

// Text fields go across whole, as wide in both records.
template <size_t N> void textField(char (&to)[N], const uint8_t *from) {
    // The width comes from the destination array, so resizing such a field in the VSDK struct
    // changes how many record bytes are read. A text that fills the field arrives without a
    // terminator.
    std::memcpy(to, from, N);
}

// Overload for fixed arrays, chosen by its two arguments. It copies all N bytes including those
// after the terminator, where the std::string version stops at the end of the text.
template <size_t N> void putText(uint8_t *to, const char (&from)[N]) {
    std::memcpy(to, from, N);
}

} // namespace

// Fills the network table by the device's own numbering: entry i goes to slot i. The count covers
// skipped entries too, so a caller should clear the table first to be able to recognise them.
bool MorvikInterface::wifiScan(VSDK_WifiSettings *settings, VSDK_Result *result) {
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> list(kApListSize);
    if (readRecord(loginHandle, WifiApList, -1, list, replyWaitMs()) <= 0)
        return failWith(result, VSDK_ERR_WIFI_SCAN);
    // 32 is the number of entries the list can hold, and settings->networks needs as many slots.
    const int32_t count = clampCount(readI32(list.data()), kMaxAps);
    settings->networkCount = count;
    for (int32_t i = 0; i < count; ++i) {
        // Entry 3 starts at 4 + 3 * 140 = 424.
        const uint8_t *e = list.data() + 4 + kApEntry * static_cast<size_t>(i);
        // The channel decides. With three entries and channel 0 in the second, networkCount is 3
        // and slot 1 is not written.
        if (readI32(e + 40) <= 0)
            continue; // a hidden entry leaves its slot as it was
        VSDK_WifiNetwork &n = settings->networks[i];
        textField(n.name, e);
        n.reserved = readI32(e + 32);
        n.signalLevel = readI32(e + 36);
        n.channel = readI32(e + 40);
        textField(n.netType, e + 44);
        textField(n.encrypType, e + 76);
        textField(n.auth, e + 108);
    }
    return true;
}

// Gathers three reads into one struct: the Wi-Fi record, the DHCP byte and, when Wi-Fi is on, a
// scan. Fields are filled as the reads succeed, so a false return can leave the first part of
// settings already updated.
bool MorvikInterface::getWIFIsettings(VSDK_WifiSettings *settings, VSDK_Result *result) {
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> wifi(kWifiSize), dhcp(kDhcpSize);
    if (readRecord(loginHandle, NetWifi, 0, wifi, replyWaitMs()) <= 0)
        return failWith(result, VSDK_ERR_WIFI_SETTINGS);
    settings->enabled = wifi[0] != 0;
    textField(settings->networkName, wifi.data() + 1);
    settings->channel = readI32(wifi.data() + 40);
    textField(settings->netType, wifi.data() + 44);
    textField(settings->encrypType, wifi.data() + 76);
    textField(settings->auth, wifi.data() + 108);
    settings->keyType = readI32(wifi.data() + 140);
    textField(settings->password, wifi.data() + 144);
    std::memcpy(settings->address, wifi.data() + 272, 4);
    std::memcpy(settings->mask, wifi.data() + 276, 4);
    std::memcpy(settings->gateway, wifi.data() + 280, 4);
    if (readRecord(loginHandle, NetDhcp, 0, dhcp, replyWaitMs()) <= 0) {
        vsdkLog("Get wifi DHCP state failed");
        return failWith(result, VSDK_ERR_WIFI_SETTINGS);
    }
    // The third DHCP entry, at 2 * 33 = 66. getDhcpState reads byte 0 of the same record, so the
    // two states are independent.
    settings->dhcp = dhcp[2 * kDhcpEntry] != 0;
    // With Wi-Fi off no scan is made, and networkCount and the network slots keep what the caller
    // passed in.
    if (!settings->enabled)
        return true;
    return wifiScan(settings, result); // a failed scan reaches the caller as 59
}

// Sends the Wi-Fi record first, then changes the DHCP byte by read-modify-write, because that
// record also holds the other entries. Offsets mirror getWIFIsettings and must stay in step with
// it.
bool MorvikInterface::setWIFIsettings(VSDK_WifiSettings *settings, VSDK_Result *result) {
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> wifi(kWifiSize), dhcp(kDhcpSize); // padding stays zero
    wifi[0] = settings->enabled ? 1 : 0;
    putText(wifi.data() + 1, settings->networkName);
    putI32(wifi.data() + 40, settings->channel);
    putText(wifi.data() + 44, settings->netType);
    putText(wifi.data() + 76, settings->encrypType);
    putText(wifi.data() + 108, settings->auth);
    putI32(wifi.data() + 140, settings->keyType);
    putText(wifi.data() + 144, settings->password);
    std::memcpy(wifi.data() + 272, settings->address, 4);
    std::memcpy(wifi.data() + 276, settings->mask, 4);
    std::memcpy(wifi.data() + 280, settings->gateway, 4);
    SetAnswer a = answerOf(writeRecord(loginHandle, NetWifi, -1, wifi, replyWaitMs()));
    // Unlike setDeviceIpInfo, a time-out is treated as an error here, so the DHCP step runs only
    // after the device has confirmed the Wi-Fi record.
    if (a != SetAnswer::Done && a != SetAnswer::Reboot)
        return failWith(result, VSDK_ERR_WIFI_SETTINGS);
    bool reboot = a == SetAnswer::Reboot;
    // From here on the Wi-Fi record is already on the device, and a failure below does not undo
    // it.
    if (readRecord(loginHandle, NetDhcp, 0, dhcp, replyWaitMs()) <= 0) {
        vsdkLog("Get wifi DHCP state failed");
        return failWith(result, VSDK_ERR_WIFI_SETTINGS);
    }
    dhcp[2 * kDhcpEntry] = settings->dhcp ? 1 : 0;
    a = answerOf(writeRecord(loginHandle, NetDhcp, -1, dhcp, replyWaitMs()));
    if (a != SetAnswer::Done && a != SetAnswer::Reboot) {
        vsdkLog("Set wifi DHCP state failed");
        return failWith(result, VSDK_ERR_WIFI_SETTINGS);
    }
    reboot = reboot || a == SetAnswer::Reboot;
    // Held back until both records are written, since a restart between them would lose the DHCP
    // change.
    if (reboot) {
        morvikExports().controlDvr(loginHandle, 0, replyWaitMs());
        setRebootFlag(result);
    }
    return true;
}
