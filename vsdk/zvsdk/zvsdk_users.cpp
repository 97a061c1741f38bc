// The users page (505): accounts shown as users and as one group each, their
// rights as permission names, and the account changes the device allows.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "vsdk/api/result_guard.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvsdk_names.h"
#include "vsdk/zvsdk/zvsdk_params.h"

using vsdk::zv::fieldText;
using vsdk::zv::putFieldText;
using vsdk::zv::readU32;
using vsdk::zv::writeApplied;
using vsdk::zv::writeU32;
using vsdk::zv::zvnetExports;

namespace {

// Page-505 entry.
constexpr size_t kHaveUserAt = 35, kUserStatusAt = 36, kRightsAt = 40, kPasswordAt = 80, kNameAt = 112;
// Width of the name and password fields. The password fills bytes 80 to 111 of an entry and the
// name follows directly at 112, so a longer write would run into the next field.
constexpr size_t kTextWidth = 32;
constexpr size_t kTextLimit = 31; // a zero byte ends the text inside its field
// From 40 the rights block reaches exactly to the password at 80. Inside it, four 4-byte masks
// from 4 end at the flags at 20, and four flag bytes end at 24.
constexpr size_t kRightsSize = 40;
// Rights block.
constexpr size_t kSetRightAt = 0, kMasksAt = 4, kFlagsAt = 20, kStreamAt = 24, kRoleAt = 25;
constexpr int kChannelMaskBits = 32;
constexpr int kFirstChannelKey = 9, kChannelKeys = 4; // keys 9 to 12
constexpr int kStreamBits[7] = {0, 1, 2, 3, 5, 6, 7}; // keys 13 to 19; bit 4 is never set
constexpr int kFirstStreamKey = 13, kFirstRoleKey = 20, kLastKey = 22;

using Entry = std::array<uint8_t, vsdk::zv::kUserEntrySize>;

// Parses like std::stoi (leading white space, sign, digits, the rest ignored)
// without throwing: false when no digits lead or the number leaves the int range.
bool parseChannelNumber(const std::string &text, long long &out) {
    const char *begin = text.c_str();
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old ERANGE would make a good
    // number fail. "12x" gives 12, while "" and "x" are refused.
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    out = v;
    return true;
}

// The first entry whose name matches over at most 32 bytes.
Entry *findUser(std::vector<Entry> &list, const std::string &name) {
    // The comparison stops at a zero byte or after 32 bytes, so a full field without an ending
    // zero is not overrun. The returned pointer holds until the list is changed.
    for (auto &e : list)
        if (std::strncmp(reinterpret_cast<const char *>(e.data() + kNameAt), name.c_str(), kTextWidth) == 0)
            return &e;
    return nullptr;
}

} // namespace

// The two callbacks store the page head and append the entries to userList. This method does not
// clear the list, so a caller that reloads must do so first.
bool ZvsdkInterface::queryUserPage() {
    vsdk::zv::ZvParamBlock users;
    users.type = vsdk::zv::kPageUsers;
    users.headSize = vsdk::zv::kUserHeadSize;
    users.headCallback = &ZvsdkInterface::userListHeaderCallback;
    users.elementSize = vsdk::zv::kUserEntrySize;
    users.elementCallback = &ZvsdkInterface::userListItemCallback;
    users.user = this;
    return zvnetExports().queryParam(connection(), &users) != 0;
}

void ZvsdkInterface::userListHeaderCallback(const void *head, void *backend) {
    if (!head || !backend)
        return;
    auto *self = static_cast<ZvsdkInterface *>(backend);
    // The head is kept because the page writes in ModifyUser, ModifyGroup and changePassword send
    // it along with the changed entry.
    std::memcpy(self->userPageHead.data(), head, self->userPageHead.size());
}

void ZvsdkInterface::userListItemCallback(const void *entry, void *backend) {
    if (!entry || !backend)
        return;
    auto *self = static_cast<ZvsdkInterface *>(backend);
    self->userList.emplace_back();
    std::memcpy(self->userList.back().data(), entry, vsdk::zv::kUserEntrySize);
}

std::vector<std::string> ZvsdkInterface::rightsToPermissionNames(const uint8_t *rights, int channelCount) {
    const auto &table = zvsdkPermissionNames();
    std::vector<std::string> names;
    // Bits 0 to 8 of this word stand for the permission keys 0 to 8, one to one.
    const uint32_t general = readU32(rights + kSetRightAt);
    for (int k = 0; k < kFirstChannelKey; ++k)
        if (general & (1u << k))
            names.push_back(table.at(k));
    // Channels 32 and up have no bit of their own in the masks.
    const int channels = std::min(std::max(channelCount, 0), kChannelMaskBits);
    // Each channel key has a flag byte and a mask, and a zero flag hides its mask. With the flag
    // set, mask 5 and four channels, the names for channels 0 and 2 come out.
    for (int i = 0; i < kChannelKeys; ++i) {
        if (!rights[kFlagsAt + i])
            continue;
        const uint32_t mask = readU32(rights + kMasksAt + 4 * i);
        for (int n = 0; n < channels; ++n)
            if (mask & (1u << n))
                names.push_back(table.at(kFirstChannelKey + i) + std::to_string(n));
    }
    // The bit number comes from kStreamBits, since bit 4 is left out: key 16 is bit 3, but key 17
    // is bit 5.
    for (int i = 0; i < 7; ++i)
        if (rights[kStreamAt] & (1u << kStreamBits[i]))
            names.push_back(table.at(kFirstStreamKey + i));
    for (int b = 0; b < 3; ++b)
        if (rights[kRoleAt] & (1u << b))
            names.push_back(table.at(kFirstRoleKey + b));
    return names;
}

// The reverse of rightsToPermissionNames. A name that matches no key is passed over; a channel
// name without a usable number makes the whole call fail.
bool ZvsdkInterface::permissionNamesToRights(const std::vector<std::string> &names, uint8_t *rights) {
    const auto &table = zvsdkPermissionNames();
    // Built apart from the caller's block, so a false return leaves rights untouched. It starts at
    // zero, so a right that is not named is withdrawn.
    uint8_t block[kRightsSize] = {};
    for (const std::string &name : names) {
        bool done = false;
        // Runs up to key 9, so that key's bare name, without a channel number, sets bit 9 here and
        // does not reach the channel loop, which would refuse it.
        for (int k = 0; k <= kFirstChannelKey && !done; ++k) {
            if (name == table.at(k)) {
                writeU32(block + kSetRightAt, readU32(block + kSetRightAt) | 1u << k);
                done = true;
            }
        }
        for (int i = 0; i < kChannelKeys && !done; ++i) {
            const std::string &prefix = table.at(kFirstChannelKey + i);
            if (name.compare(0, prefix.size(), prefix) != 0)
                continue;
            // Set before the number is read: once the prefix fits, the name belongs to this key. A
            // number of 3 sets bit 3 and the flag, 40 changes nothing and is no error, and a
            // missing number fails the call.
            done = true;
            long long n = 0;
            if (!parseChannelNumber(name.substr(prefix.size()), n))
                return false;
            if (n < 0 || n >= kChannelMaskBits)
                continue; // no bit of the masks names that channel
            uint8_t *mask = block + kMasksAt + 4 * i;
            writeU32(mask, readU32(mask) | 1u << n);
            block[kFlagsAt + i] = 1;
        }
        for (int k = kFirstStreamKey; k <= kLastKey && !done; ++k) {
            if (name != table.at(k))
                continue;
            done = true;
            if (k < kFirstRoleKey)
                block[kStreamAt] |= static_cast<uint8_t>(1u << kStreamBits[k - kFirstStreamKey]);
            else
                block[kRoleAt] |= static_cast<uint8_t>(1u << (k - kFirstRoleKey));
        }
    }
    std::memcpy(rights, block, kRightsSize);
    return true;
}

bool ZvsdkInterface::FillUserPermissionsManager(VSDK_UserPermissionsManager *manager, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    if (!manager)
        return false;
    // The item callback appends, so without this a second call would list the accounts twice.
    userList.clear();
    if (!queryUserPage() || userList.empty())
        return false;
    const int channels = cachedDeviceInfo().channelCount;
    for (const Entry &e : userList) {
        const std::string name = fieldText(e.data() + kNameAt, kTextWidth);
        // The device has no groups of its own here: each account gets one named like it in
        // capitals, with the same rights. ModifyGroup lower-cases the name it receives before it
        // searches.
        std::string group = name;
        for (char &c : group)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::vector<std::string> rights = rightsToPermissionNames(e.data() + kRightsAt, channels);
        manager->groups.push_back(VSDK_GroupInfo{group, "", rights});
        VSDK_UserInfo user;
        user.name = name;
        // The client shows and re-sends the account's password; it is never traced.
        user.password = fieldText(e.data() + kPasswordAt, kTextWidth);
        user.groupName = group;
        user.rights = rights;
        user.enabled = e[kHaveUserAt] != 0;
        manager->users.push_back(std::move(user));
    }
    const auto &table = zvsdkPermissionNames();
    const int listed = std::min(std::max(channels, 0), kChannelMaskBits);
    // Lists what the client may choose from: channel keys once per channel, the others once. With
    // four channels that makes 19 plain names and 16 channel names, 35 together.
    for (int k = 0; k <= kLastKey; ++k) {
        if (k < kFirstChannelKey || k >= kFirstChannelKey + kChannelKeys) {
            manager->allRights.push_back(table.at(k));
            continue;
        }
        for (int n = 0; n < listed; ++n)
            manager->allRights.push_back(table.at(k) + std::to_string(n));
    }
    return true;
}

bool ZvsdkInterface::ModifyUser(const std::string &userName, const std::string &password, VSDK_UserInfo *user,
                                VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!user)
        return false;
    // Searches the list loaded earlier and does not query the device, so an account is found after
    // FillUserPermissionsManager or changePassword has filled it.
    Entry *found = findUser(userList, userName);
    if (!found)
        return false;
    // Changes go into a copy, so the cached entry still shows the device's state if a check or the
    // write fails.
    Entry copy = *found;
    // An empty password argument means that the one in the user record is used.
    const std::string &newPassword = password.empty() ? user->password : password;
    // Cut to its field, it would become a password the user never typed.
    if (newPassword.size() > kTextLimit) {
        vsdk::vsdkLog("ZvsdkInterface::ModifyUser() password longer than the device keeps");
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    if (!permissionNamesToRights(user->rights, copy.data() + kRightsAt)) {
        vsdk::vsdkLog("ZvsdkInterface::ModifyUser() malformed permission name");
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    copy[kHaveUserAt] = user->enabled ? 1 : 0;
    copy[kUserStatusAt] = 0;
    // A long name is cut to 31 bytes, unlike the password, which is refused above.
    putFieldText(copy.data() + kNameAt, kTextWidth, user->name.substr(0, kTextLimit));
    putFieldText(copy.data() + kPasswordAt, kTextWidth, newPassword);
    const std::vector<std::vector<uint8_t>> element{std::vector<uint8_t>(copy.begin(), copy.end())};
    if (!writeApplied(vsdk::zv::writePage(connection(), vsdk::zv::kPageUsers, userPageHead.data(), element,
                                          configWaitMs())))
        return false;
    // Searched again rather than written through found, which is valid just as long as userList
    // stays unchanged. The search uses the old name, because the cached entry still bears it.
    if (Entry *again = findUser(userList, userName))
        *again = copy;
    return true;
}

bool ZvsdkInterface::ModifyGroup(const std::string &groupName, VSDK_GroupInfo *group, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!group)
        return false;
    // Undoes the capitals that FillUserPermissionsManager gave the group name, so it can be
    // compared with the account names.
    std::string name = groupName;
    for (char &c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Entry *found = findUser(userList, name);
    if (!found)
        return false;
    // A group is its account's entry, so the rights alone are replaced; name, password and enabled
    // state go back as they were.
    Entry copy = *found;
    if (!permissionNamesToRights(group->rights, copy.data() + kRightsAt)) {
        vsdk::vsdkLog("ZvsdkInterface::ModifyGroup() malformed permission name");
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    const std::vector<std::vector<uint8_t>> element{std::vector<uint8_t>(copy.begin(), copy.end())};
    return writeApplied(vsdk::zv::writePage(connection(), vsdk::zv::kPageUsers, userPageHead.data(), element,
                                            configWaitMs()));
}

bool ZvsdkInterface::changePassword(VSDK_LoginInfoInternalPtr info, std::string newPassword,
                                    VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!info)
        return false;
    // Checked before the account list is loaded, so a password that does not fit costs no request
    // to the device.
    if (newPassword.size() > kTextLimit) {
        vsdk::vsdkLog("ZvsdkInterface::changePassword() password longer than the device keeps");
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // Loads the page just when nothing is cached. This also fetches the page head, which the write
    // below needs.
    if (userList.empty() && !queryUserPage())
        return false;
    Entry *found = findUser(userList, info->userName);
    if (!found)
        return false;
    // The device receives the full entry, so rights and name are carried over from the cached one
    // and the password field alone differs.
    Entry copy = *found;
    putFieldText(copy.data() + kPasswordAt, kTextWidth, newPassword);
    const std::vector<std::vector<uint8_t>> element{std::vector<uint8_t>(copy.begin(), copy.end())};
    if (!writeApplied(vsdk::zv::writePage(connection(), vsdk::zv::kPageUsers, userPageHead.data(), element,
                                          configWaitMs())))
        return false;
    vsdk::vsdkLog("Password changed: ");
    return true;
}
