/*
 * Converts device accounts between the caller's fixed-size records and the device's JSON. Reading
 * goes from GetAccounts, which fetches three reply texts in turn, through ParseAccountLists, which
 * checks each text and fills at most as many entries as the record has room for. Changing goes
 * through BuildAccountRequest, which checks the record's length against its message id and then
 * writes the JSON body. A separate reader, registered for the search channels, fills the record of
 * one queried user.
 */
#include "commands/accounts.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "commands/device_config.h"
#include "commands/set_config.h"
#include "core/crypto/digest.h"
#include "core/sdk/sdk_errors.h"
#include "core/session/dvr_device.h"
#include "core/util/text_convert.h"
#include "exchange/exchange_al.h"
#include "exchange/message_records.h"
#include "exchange/record_registry.h"
#include "exchange/text_fields.h"
#include "mappings/parsed_reply.h"

namespace {

// A text as given, cut between characters to the field (31 bytes and the zero byte).
void StoreText(char *field, const std::string &text) {
    // Clearing all 32 bytes first gives the text its zero byte and leaves nothing old behind a
    // shorter one.
    std::memset(field, 0, kAccountText);
    std::memcpy(field, text.data(), Utf8FitLength(text.data(), text.size(), size_t(kAccountText - 1)));
}

int32_t StoreRights(char (*rights)[kAccountText], const std::vector<std::string> &names) {
    // The count returned is that of the names stored, so a reply with 130 rights gives 128. Slots
    // past it are not touched; the callers pass records that are already zeroed.
    const int32_t n = int32_t(std::min(names.size(), size_t(kAccountRights)));
    for (int32_t i = 0; i < n; ++i)
        StoreText(rights[i], names[size_t(i)]);
    return n;
}

// The first capacity entries of the reply's list into zeroed records; none when the
// device refused (ret is not 100).
template <typename List, typename Record, typename Fill>
int32_t StoreEntries(const std::string &reply, const char *member, void *destination, int32_t capacity,
                     int32_t *ret, Fill fill) {
    List list;
    uint32_t session = 0;
    TExchangeAL<List>::parseReply(reply, member, &session, ret, &list);
    if (*ret != kOptrinetRetOk)
        return 0;
    // For the rights list Record is char[32], so out steps from name to name in 32-byte strides;
    // for groups and users it steps by whole structs.
    auto *out = static_cast<Record *>(destination);
    const int32_t n = int32_t(std::min(list.size(), size_t(capacity)));
    for (int32_t i = 0; i < n; ++i) {
        // The fill functions write just the rights that came, so the unused slots and spare bytes
        // get their zeros here. Entries from n on keep what the caller's buffer held.
        std::memset(&out[i], 0, sizeof out[i]);
        fill(list[size_t(i)], out[i]);
    }
    return n;
}

// A field of the caller's record: up to its zero byte, never past its width.
std::string FieldText(const char *field) {
    return std::string(field, strnlen(field, kAccountText));
}

std::vector<std::string> RightsOf(int32_t count, const char (*rights)[kAccountText]) {
    std::vector<std::string> names;
    // The count comes from the caller's record: -5 becomes 0 and 500 becomes 128, which keeps the
    // loop inside the array.
    const int32_t n = std::max(0, std::min(count, kAccountRights));
    for (int32_t i = 0; i < n; ++i)
        names.push_back(FieldText(rights[i]));
    return names;
}

template <typename T> T RecordAt(const ConfigSetOpenInfo &info, size_t offset) {
    // Copied out because the caller's pointer is a plain byte address and need not be aligned for
    // the struct.
    T record;
    std::memcpy(&record, static_cast<const uint8_t *>(info.data) + offset, sizeof record);
    return record;
}

GroupConfig GroupOf(const AccountGroupRecord &r) {
    GroupConfig g;
    g.AuthorityList = RightsOf(r.rightCount, r.rights);
    g.Memo = TextToUtf8(r.memo, kAccountText);
    g.Name = TextToUtf8(r.name, kAccountText);
    return g;
}

// The password goes as given here; the add path replaces it by its fold.
UserConfig UserOf(const AccountUserRecord &r) {
    UserConfig u;
    u.AuthorityList = RightsOf(r.rightCount, r.rights);
    u.Group = TextToUtf8(r.group, kAccountText);
    u.Memo = TextToUtf8(r.memo, kAccountText);
    u.Name = TextToUtf8(r.name, kAccountText);
    u.Password = FieldText(r.password);
    u.Reserved = r.reserved != 0;
    u.Sharable = r.sharable != 0;
    return u;
}

// The least length a message's record may have, 0 for an id that is no account change. The two
// modify messages put the 32-byte current name before the record: 32 + 4164 = 4196 for a group and
// 32 + 4232 = 4264 for a user.
size_t RecordSize(int32_t messageId) {
    switch (messageId) {
    case 1476:
    case 1480:
        return sizeof(AccountGroupRecord);
    case 1478:
        return kAccountText + sizeof(AccountGroupRecord);
    case 1482:
    case 1486:
        return sizeof(AccountUserRecord);
    case 1484:
        return kAccountText + sizeof(AccountUserRecord);
    case 1488:
        return 3 * kAccountText;
    default:
        return 0;
    }
}

constexpr int32_t kQueriedUserRecordSize = 4264;
static_assert(kQueriedUserRecordSize == kAccountText + sizeof(AccountUserRecord),
              "the queried user's record");

// The queried name (32) and the user's account record, filled as the account read
// fills it, but with the reserved flag left 0.
void ReadQueriedUser(const std::string &text, const std::string &member, void *bytes) {
    const ModifyUserConfig user = mapping::Parsed<ModifyUserConfig>(text, member);
    char name[kAccountText] = {};
    StoreLocalText(name, user.Name);
    // make_unique zeroes the record, which FillUserRecord relies on for the unused rights and
    // spare bytes. The memcpy calls below then place it at offset 32, whatever the alignment of
    // the output.
    auto account = std::make_unique<AccountUserRecord>();
    FillUserRecord(user.User, account.get());
    account->reserved = 0;
    uint8_t *out = static_cast<uint8_t *>(bytes);
    std::memcpy(out, name, sizeof name);
    std::memcpy(out + sizeof name, account.get(), sizeof *account);
}

} // namespace

// The conversion cuts between characters.
void StoreLocalText(char *field, const std::string &utf8) {
    std::memset(field, 0, kAccountText);
    Utf8ToLocal(utf8.c_str(), field, kAccountText);
}

// The password is stored byte for byte, while group, memo and name are converted to the local code
// page.
void FillUserRecord(const UserConfig &u, AccountUserRecord *r) {
    StoreLocalText(r->group, u.Group);
    StoreLocalText(r->memo, u.Memo);
    StoreLocalText(r->name, u.Name);
    StoreText(r->password, u.Password);
    r->reserved = u.Reserved ? 1 : 0;
    r->sharable = u.Sharable ? 1 : 0;
    r->rightCount = StoreRights(r->rights, u.AuthorityList);
}

int32_t ParseAccountLists(int32_t kind, const char *text, int32_t length, void *destination) {
    // Tested before the pointers, so a null text of length 0 gives OPTRINET_BAD_REPLY and not -1.
    if (length == 0)
        return OPTRINET_BAD_REPLY; // nothing came: no list, not an empty one
    if (!text || !destination || length < 0)
        return -1;
    // The text ends at its first zero byte or at length, whichever comes first, so it need not be
    // terminated.
    const std::string reply(text, strnlen(text, size_t(length)));
    if (!ReplyReadsWhole(reply))
        return OPTRINET_BAD_REPLY;
    int32_t ret = 0;
    int32_t stored = 0;
    switch (kind) {
    case kAccountListRights:
        stored = StoreEntries<AuthorityList, char[kAccountText]>(
            reply, "AuthorityList", destination, kAccountRights, &ret,
            [](const std::string &name, char(&field)[kAccountText]) { StoreText(field, name); });
        break;
    case kAccountListGroups:
        stored = StoreEntries<GroupConfigList, AccountGroupRecord>(
            reply, "Groups", destination, kAccountGroups, &ret,
            [](const GroupConfig &g, AccountGroupRecord &r) {
                StoreLocalText(r.name, g.Name);
                StoreLocalText(r.memo, g.Memo);
                r.rightCount = StoreRights(r.rights, g.AuthorityList);
            });
        break;
    case kAccountListUsers:
        stored = StoreEntries<UserConfigList, AccountUserRecord>(
            reply, "Users", destination, kAccountUsers, &ret,
            [](const UserConfig &u, AccountUserRecord &r) { FillUserRecord(u, &r); });
        break;
    default:
        return -1;
    }
    if (ret != kOptrinetRetOk) {
        // A missing or unmapped Ret is no answer, never an empty list.
        const int32_t code = DevRetToSdkError(ret);
        // The result must be negative here, since callers read 0 and above as a number of entries;
        // a code that is not negative is therefore replaced.
        return code < 0 ? code : OPTRINET_DEV_VER_NOMATCH;
    }
    return stored;
}

bool BuildAccountRequest(const ConfigSetOpenInfo &info, uint32_t sessionId, std::string *text) {
    const size_t need = RecordSize(info.messageId);
    // The sign is tested before the cast, which would turn -1 into a huge size and pass the
    // comparison. A longer record is accepted and its extra bytes are ignored.
    if (!need || !info.data || info.dataLength < 0 || size_t(info.dataLength) < need)
        return false;
    switch (info.messageId) {
    case 1476: {
        const GroupConfig g = GroupOf(RecordAt<AccountGroupRecord>(info, 0));
        TExchangeAL<GroupConfig>::buildRequest(sessionId, &g, "Group", text);
        return true;
    }
    case 1478: {
        ModifyGroupConfig m;
        m.GroupName = TextToUtf8(static_cast<const char *>(info.data), kAccountText);
        m.Group = GroupOf(RecordAt<AccountGroupRecord>(info, kAccountText));
        TExchangeAL<ModifyGroupConfig>::toJson(&m, text);
        return true;
    }
    case 1480:
    case 1486: {
        DeleteAccountRequest d{};
        d.SessionID = sessionId;
        // Both deletions send only a name, but it lies at offset 36 in the group record (4 + 32)
        // and at 4164 in the user record (4 + 4096 + 32 + 32).
        const size_t nameAt =
            info.messageId == 1480 ? offsetof(AccountGroupRecord, name) : offsetof(AccountUserRecord, name);
        d.Name = TextToUtf8(static_cast<const char *>(info.data) + nameAt, kAccountText);
        TExchangeAL<DeleteAccountRequest>::toJson(&d, text);
        return true;
    }
    case 1482: {
        const AccountUserRecord user = RecordAt<AccountUserRecord>(info, 0);
        UserConfig u = UserOf(user);
        // The device keeps only the fold of a new user's password.
        char folded[kAccountText] = {};
        // The fold is taken over the password's bytes as the caller gave them, with no conversion
        // to UTF-8 first.
        const std::string plain = FieldText(user.password);
        PasswordHashFold(folded, plain.c_str());
        u.Password = folded;
        TExchangeAL<UserConfig>::buildRequest(sessionId, &u, "User", text);
        return true;
    }
    case 1484: {
        ModifyUserConfig m;
        m.Name = TextToUtf8(static_cast<const char *>(info.data), kAccountText);
        m.User = UserOf(RecordAt<AccountUserRecord>(info, kAccountText));
        TExchangeAL<ModifyUserConfig>::toJson(&m, text);
        return true;
    }
    case 1488: {
        // Three 32-byte fields in a row: user name at 0, current password at 32, new password at
        // 64. Only the name is converted to UTF-8.
        const char *fields = static_cast<const char *>(info.data);
        ModifyPasswordRequest p{};
        p.SessionID = sessionId;
        p.UserName = TextToUtf8(fields, kAccountText);
        p.PassWord = FieldText(fields + kAccountText);
        p.NewPassWord = FieldText(fields + 2 * kAccountText);
        p.EncryptType = 1; // "MD5"
        TExchangeAL<ModifyPasswordRequest>::toJson(&p, text);
        return true;
    }
    default:
        return false;
    }
}

// Runs the three queries one after the other and stops at the first failure, returning its code.
// Lists read before the failure stay in the buffer with their counts, so the record is complete
// only when 0 is returned. Each query is given the full timeoutMs.
int32_t Cdeviceconfig::GetAccounts(CDvrDevice *device, void *buffer, int32_t timeoutMs) {
    if (!buffer)
        return OPTRINET_BAD_ARGUMENT;
    auto *out = static_cast<AccountsRecord *>(buffer);
    const DeviceLoginInfo login = device->LoginInfo();
    struct Step {
        int32_t messageId;
        int32_t textSize;
        int32_t kind;
        void *entries;
        int32_t *count;
    };
    const Step steps[] = {
        {1470, kRightsTextSize, kAccountListRights, out->rights, &out->rightCount},
        {1474, kGroupsTextSize, kAccountListGroups, out->groups, &out->groupCount},
        {1472, kUsersTextSize, kAccountListUsers, out->users, &out->userCount},
    };
    std::vector<char> text;
    for (const Step &s : steps) {
        // Sized and zeroed anew for each step, so no part of the previous reply can be read as
        // this one.
        text.assign(size_t(s.textSize), '\0');
        // Starts at 0 for each query: if no length is reported, the parse sees an empty text and
        // fails instead of returning an empty list.
        uint32_t returned = 0;
        QueryRequest q;
        q.messageId = s.messageId;
        q.channel = -1;
        q.data = text.data();
        q.size = s.textSize;
        q.returnedSize = &returned;
        q.timeoutMs = timeoutMs;
        q.channelCount = login.ChannelNum;
        q.deviceType = login.DeviceType;
        const int32_t r = Query(device, q);
        if (r < 0)
            return r;
        const int32_t n = ParseAccountLists(s.kind, text.data(), int32_t(returned), s.entries);
        if (n < 0)
            return n;
        *s.count = n;
    }
    return 0;
}

void RegisterAccountReaders() {
    // The size registered must equal the 32 + 4232 bytes ReadQueriedUser writes; the static_assert
    // above ties the two together.
    RegisterSearchRecordReader(1042, "NetWork.getUser", kQueriedUserRecordSize, ReadQueriedUser);
}
