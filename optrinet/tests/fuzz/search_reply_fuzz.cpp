// Random bodies into the search channels' reply handler, for every query kind and
// named-query message: the first bytes pick the channel's open information, the rest
// is the body. The callback touches every byte it is handed, so a record shorter
// than its count shows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "commands/accounts.h"
#include "commands/search_reply.h"
#include "mappings/record_readers.h"

namespace {

volatile uint8_t g_sink;

int32_t Touch(CDvrChannel *, char *record, int32_t length, void *status, void *) {
    if (!status || length < 0 || (!record && length != 0))
        std::abort();
    uint8_t x = uint8_t(*static_cast<int32_t *>(status));
    for (int32_t i = 0; i < length; ++i)
        x ^= uint8_t(record[i]);
    g_sink = x;
    return 1;
}

void Reader(const std::string &, const std::string &, void *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool registered = [] {
        RegisterSearchRecordReader(1360, "EncodeCapability", kEncodeAbilitySize, Reader);
        RegisterSearchRecordReader(1360, "MotionArea", 8, Reader);
        RegisterSearchRecordReader(1042, "Record", 1360, Reader);
        RegisterConfigurationReaders(); // the others, with the rebuilt records and the face capture
        RegisterAccountReaders();
        return true;
    }();
    (void)registered;
    if (size < 3)
        return 0;
    static const int32_t kinds[] = {0, 1, 5, 16, 17, 18, 20, 21, 5, 5, 5, 5, 5, 5, 5, 9};
    static const int32_t messages[] = {1042, 1360, 1020, 1452, 1525, 1630, 1048, 1058,
                                       1470, 1542, 1999, 1360, 1360, 1042, 1525, 1630};
    static const char *const names[] = {"Record.[3]",
                                        "EncodeCapability.[3]",
                                        "MotionArea",
                                        "OPTimeQuery",
                                        "OPSystemUpgrade",
                                        "",
                                        "ChannelTitle",
                                        "[x",
                                        "EncodeCapability.[40]",
                                        "SystemInfo",
                                        "Record.[ff]",
                                        "a[b",
                                        "NetLocalSearch",
                                        "NetWork.getUser",
                                        "Ability.SerialNo",
                                        "SmartFace.Common.[2]"};
    SearchChannelView v;
    v.callback = Touch;
    v.queryKind = kinds[data[0] & 15];
    v.messageId = messages[data[1] & 15];
    v.name = names[data[2] % 16];
    v.channelNo = int64_t(int8_t(data[2])) * 3;
    v.deviceType = data[1] >> 6;
    std::string body(reinterpret_cast<const char *>(data + 3), size - 3);
    ParseSearchReply(v, body.data(), int32_t(body.size()));
    // The account-list texts the account read hands on, into their full lists.
    static const std::unique_ptr<AccountsRecord> accounts(new AccountsRecord());
    void *const lists[] = {accounts->rights, accounts->groups, accounts->users};
    const int32_t kind = data[0] >> 6; // 3: no such list
    ParseAccountLists(kind, body.data(), int32_t(body.size()), kind < 3 ? lists[kind] : accounts.get());
    return 0;
}
