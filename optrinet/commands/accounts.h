#pragma once
// The device's accounts: the read of all rights, groups and users into one record
// (command 21), the records of the account changes (commands 22 to 28) and the JSON
// bodies those changes go out as. Texts in the records are in the local code page,
// at most 31 characters and their zero byte; the device speaks UTF-8.
#include <cstdint>
#include <string>

#include "core/session/sync_records.h"

constexpr int32_t kAccountText = 32;
constexpr int32_t kAccountRights = 128;
constexpr int32_t kAccountGroups = 50;
constexpr int32_t kAccountUsers = 60;

struct AccountGroupRecord {
    int32_t rightCount;
    char memo[kAccountText];
    char name[kAccountText];
    char rights[kAccountRights][kAccountText];
};
static_assert(sizeof(AccountGroupRecord) == 4164, "the group record's 4164 bytes");

struct AccountUserRecord {
    int32_t rightCount;
    char rights[kAccountRights][kAccountText];
    char group[kAccountText];
    char memo[kAccountText];
    char name[kAccountText];
    char password[kAccountText];
    uint8_t reserved;
    uint8_t sharable;
    uint8_t spare[2];
};
static_assert(sizeof(AccountUserRecord) == 4232, "the user record's 4232 bytes");

struct AccountsRecord {
    int32_t rightCount;
    char rights[kAccountRights][kAccountText];
    int32_t groupCount;
    AccountGroupRecord groups[kAccountGroups];
    int32_t userCount;
    AccountUserRecord users[kAccountUsers];
};
static_assert(sizeof(AccountsRecord) == 466228, "the accounts record's 466228 bytes");

// The reply texts the account read fetches them in.
constexpr int32_t kRightsTextSize = 4096;
constexpr int32_t kGroupsTextSize = 208200;
constexpr int32_t kUsersTextSize = 253920;

enum AccountListKind : int32_t { kAccountListRights = 0, kAccountListGroups = 1, kAccountListUsers = 2 };

struct UserConfig;
// A device's user (UTF-8) into a zeroed record: texts in the local code page, cut
// between characters to 31 bytes; rights and password as given, 128 rights at most.
void FillUserRecord(const UserConfig &user, AccountUserRecord *record);
// A device's UTF-8 text into a 32-byte field in the local code page, cut the same way.
void StoreLocalText(char *field, const std::string &utf8);

// The search channels' reader of the queried user ("NetWork.getUser": the name and
// the user's account record, with the reserved flag left 0). Registered once, when
// the command hooks go in.
void RegisterAccountReaders();

// One account-list reply text into its entries (kind 0: right names of 32 bytes, 1:
// AccountGroupRecord, 2: AccountUserRecord; at most 128, 50 or 60): the number of
// entries written, -1 for a missing text or destination, -10010 for an empty text or
// one that does not read whole (nothing written), or the device's refusal (a reply
// without a usable Ret is -11000).
int32_t ParseAccountLists(int32_t kind, const char *text, int32_t length, void *destination);

// The JSON body of an account change (messages 1476 to 1488) from the caller's
// record; false for any other message id or a record shorter than its layout.
// Names, memos and groups go out in UTF-8; an added user's password as its fold.
bool BuildAccountRequest(const ConfigSetOpenInfo &info, uint32_t sessionId, std::string *text);
