/*
 * Turns one search reply body into the record the waiting caller expects and hands it to the
 * channel's callback. ParseSearchReply presets the status, cuts out the text and the base name,
 * then picks a path by query kind; kind 5 goes on by message id and name to a registered reader or
 * a fixed layout. The builders fill a local buffer, set the status and end in Call, so the buffer
 * lives until the callback returns. No state is kept between replies.
 */
#include "commands/search_reply.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/sdk/sdk_errors.h"
#include "exchange/exchange_al.h"
#include "exchange/message_records.h"
#include "exchange/name_tables.h"
#include "exchange/text_fields.h"

namespace {

// The status the callback sees where nothing sets another: raw bodies, an empty people-counting
// message and the record information. ChannelTitles and LogSearch take the same 100 as the
// device's success code.
constexpr int32_t kStatusPreset = 100;

int32_t ReadRet(const std::string &text) {
    DefaultResponse reply{};
    TExchangeAL<DefaultResponse>::fromJson(text, &reply);
    return reply.Ret;
}

int32_t Call(const SearchChannelView &v, void *record, int32_t length, int32_t *status) {
    return v.callback(v.channel, static_cast<char *>(record), length, status, v.user);
}

// The buffer starts zeroed, so what the reader does not write reaches the caller as zero. An
// encodeChannel of 0 means no copying, which suits channel 0: its values already sit at element 0.
int32_t RegisteredRow(const SearchChannelView &v, const std::string &text, const SearchRecordRow &row,
                      const std::string &member, int32_t *status, int64_t encodeChannel = 0) {
    std::vector<uint8_t> record(size_t(row.recordSize), 0);
    row.reader(text, member, record.data());
    *status = ReadRet(text);
    if (encodeChannel)
        SpreadEncodeAbilityChannel(record.data(), encodeChannel);
    return Call(v, record.data(), row.recordSize, status);
}

// With base Record, channel 3 reads "Record.[3]"; channel -1 reads "Record.[ff]" when the row is
// allSuffixed and plain "Record" otherwise.
int32_t ChannelRow(const SearchChannelView &v, const std::string &text, const std::string &base,
                   const ChannelRecordReaders &r, int32_t *status) {
    const bool all = v.channelNo == -1;
    std::string member = base;
    if (!all) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".[%" PRId64 "]", v.channelNo);
        member += suffix;
        if (r.oneBareOnIpc && v.deviceType == 2)
            member = base;
    } else if (r.allSuffixed) {
        member += ".[ff]";
    }
    const int32_t handed = all ? r.allSize : r.oneSize;
    // The buffer takes the larger of the two sizes, while Call reports oneSize: with oneSize 100
    // and oneParsedSize 160, the reader has room for 160 bytes and the caller is told of 100.
    const int32_t parsed = all ? r.allSize : std::max(r.oneSize, r.oneParsedSize);
    std::vector<uint8_t> record(size_t(parsed), 0);
    (all ? r.all : r.one)(text, member, record.data());
    *status = ReadRet(text);
    return Call(v, record.data(), handed, status);
}

int32_t AbilityOrInfo(const SearchChannelView &v, const std::string &text, const std::string &base,
                      int32_t *status) {
    const SearchRecordRow *row = FindSearchRecordReader(v.messageId, base);
    if (!row)
        return -1; // no row for the name: nothing handed over
    std::string member = base;
    int64_t spread = 0;
    if (v.messageId == 1360 && v.channelNo != -1 && (base == "MotionArea" || base == "EncodeCapability")) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".[%" PRId64 "]", v.channelNo);
        const std::string named = base + suffix;
        if (base == "MotionArea")
            member = named;
        else {
            // The suffixed member is read only if the reply holds that name, otherwise the bare
            // one. Either way element 0 is then copied to the channel's element, so for channel 5
            // a bare "EncodeCapability" still fills element 5.
            if (text.find(named) != std::string::npos)
                member = named;
            spread = v.channelNo;
        }
    }
    return RegisteredRow(v, text, *row, member, status, spread);
}

// Hands over 32 titles of 64 bytes in both cases. With a status other than 100 whatever was read
// is replaced by CAM01 to CAM32, and the status still carries the device's code.
int32_t ChannelTitles(const SearchChannelView &v, const std::string &text, int32_t *status) {
    char titles[32][64] = {};
    if (const SearchRecordRow *row = FindSearchRecordReader(1048, "ChannelTitle"))
        row->reader(text, "ChannelTitle", titles);
    *status = ReadRet(text);
    for (int i = 0; i < 32; ++i) {
        if (*status == 100)
            FieldToLocal(titles[i], sizeof titles[i]);
        else
            std::snprintf(titles[i], sizeof titles[i], "CAM%02d", i + 1);
    }
    return Call(v, titles, kChannelTitlesSize, status);
}

int32_t PeopleCounting(const SearchChannelView &v, const std::string &text, int32_t length, int32_t *status) {
    if (length == 0)
        return Call(v, nullptr, 0, status);
    // The buffer is a full page whatever the message length; only the reported size varies. A
    // 500-byte message reports 500, a 50000-byte one 38916.
    std::vector<uint8_t> page(size_t(kPeopleCountingPageSize), 0);
    if (const SearchRecordRow *row = FindSearchRecordReader(1630, "OPCPCData"))
        row->reader(text, getOperationName(18), page.data());
    *status = ReadRet(text);
    // The length is the message's, which a device can make longer than the page.
    return Call(v, page.data(), std::min(length, kPeopleCountingPageSize), status);
}

// The record is three 64-byte texts at 0, 64 and 128, then Begin at 192 and End at 196, 200 bytes
// in all.
int32_t UpgradeInformation(const SearchChannelView &v, const std::string &text, const std::string &base,
                           int32_t *status) {
    UpgradeInfo info{};
    uint32_t session = 0;
    TExchangeAL<UpgradeInfo>::parseReply(text, base, &session, status, &info);
    uint8_t record[kUpgradeInfoRecordSize] = {};
    CopyUtf8Field(reinterpret_cast<char *>(record), 64, info.Serial);
    CopyUtf8Field(reinterpret_cast<char *>(record + 64), 64, info.Hardware);
    CopyUtf8Field(reinterpret_cast<char *>(record + 128), 64, info.Vendor);
    std::memcpy(record + 192, &info.Begin, 4);
    std::memcpy(record + 196, &info.End, 4);
    return Call(v, record, kUpgradeInfoRecordSize, status);
}

// Selects by the request's message id, not by anything in the reply. A result of -1 from here can
// mean that no row was found and the callback never ran. SearchReplyHasRow lists the same ids, so
// a case added here needs its counterpart there.
int32_t NamedQuery(const SearchChannelView &v, const char *body, int32_t length, const std::string &text,
                   const std::string &base, int32_t *status) {
    switch (v.messageId) {
    case 1042: {
        if (const ChannelRecordReaders *readers = FindChannelRecordReader(base))
            return ChannelRow(v, text, base, *readers, status);
        const SearchRecordRow *row =
            getConfigValue(base.c_str()) >= 0 ? FindSearchRecordReader(1042, base) : nullptr;
        return row ? RegisteredRow(v, text, *row, base, status) : -1;
    }
    case 1360:
        return indexOfName(AbilityNames, base.c_str()) >= 0 ? AbilityOrInfo(v, text, base, status) : -1;
    case 1020:
        return indexOfName(SystemInfoNames, base.c_str()) >= 0 ? AbilityOrInfo(v, text, base, status) : -1;
    case 1452: {
        SDK_SYSTEM_TIME now{};
        uint32_t session = 0;
        TExchangeAL<SDK_SYSTEM_TIME>::parseReply(text, base, &session, status, &now);
        return Call(v, &now, int32_t(sizeof now), status);
    }
    case 1525:
        return UpgradeInformation(v, text, base, status);
    case 1630:
        return PeopleCounting(v, text, length, status);
    case 1048:
        return ChannelTitles(v, text, status);
    case 1058:
    case 1470:
    case 1472:
    case 1474:
    case 1542:
    case 1544:
        // The body goes on as bytes with the message's own length, not as the text cut at a zero
        // byte, so binary content stays complete.
        return Call(v, const_cast<char *>(body), length, status);
    default:
        return -1;
    }
}

// The named replies read into records; the others go through as they came (a
// binary body, the account lists that their caller reads) or are not answered.
bool ReadIntoRecord(int32_t messageId, int32_t length) {
    switch (messageId) {
    case 1042:
    case 1360:
    case 1020:
    case 1452:
    case 1525:
    case 1048:
        return true;
    case 1630:
        return length > 0; // an empty message ends the pages
    default:
        return false;
    }
}

// The status is the number of files, not the device's Ret, and no files means a null record of
// length 0. Num comes from the reply, so it is held between 0 and kCapacity before it sizes the
// buffer.
int32_t FileSearch(const SearchChannelView &v, const std::string &text, int32_t *status) {
    auto list = std::make_unique<FileList>();
    std::memset(list.get(), 0, sizeof *list);
    uint32_t session = 0;
    TExchangeAL<FileList>::parseMessage(text, getOperationName(9), &session, list.get());
    int32_t count = std::max(0, std::min(list->Num, FileList::kCapacity));
    const bool pictures = v.queryKind == 18;
    // A file record holds the channel at 0, length at 4, name at 8, begin at 116 and end at 148. A
    // picture record holds the channel at 0, name at 4, time at 112 and length at 144; its
    // remaining bytes stay zero. Entry 2 starts at 360 or at 1264.
    const size_t width = size_t(pictures ? kPictureInfoRecordSize : kOptrinetFileRecordSize);
    std::vector<uint8_t> records(width * size_t(count), 0);
    const int32_t channel = int32_t(uint64_t(v.channelNo) & 0xFFFFFFFFu);
    for (int32_t i = 0; i < count; ++i) {
        const FileListEntry &e = list->Files[i];
        uint8_t *r = records.data() + width * size_t(i);
        std::memcpy(r, &channel, 4);
        char name[sizeof e.FileName];
        // The name may fill its field without a terminator, so strnlen stops at the field's end.
        CopyUtf8Field(name, sizeof name, std::string(e.FileName, strnlen(e.FileName, sizeof e.FileName)));
        if (pictures) {
            std::memcpy(r + 4, name, sizeof name);
            std::memcpy(r + 112, &e.BeginTime, sizeof e.BeginTime);
            std::memcpy(r + 112, &e.EndTime, sizeof e.EndTime); // one time field: the end time stays
            std::memcpy(r + 144, &e.FileLength, 4);
        } else {
            std::memcpy(r + 4, &e.FileLength, 4);
            std::memcpy(r + 8, name, sizeof name);
            std::memcpy(r + 116, &e.BeginTime, sizeof e.BeginTime);
            std::memcpy(r + 148, &e.EndTime, sizeof e.EndTime);
        }
    }
    *status = count;
    return Call(v, count ? records.data() : nullptr, int32_t(width) * count, status);
}

// The whole LogList is handed over however few entries it holds. Num doubles as the status: the
// entry count when Ret is 100, otherwise the SDK error code made from Ret, so Num is a count only
// after success.
int32_t LogSearch(const SearchChannelView &v, const std::string &text, int32_t *status) {
    auto list = std::make_unique<LogList>();
    std::memset(list.get(), 0, sizeof *list);
    uint32_t session = 0;
    int32_t ret = 0;
    TExchangeAL<LogList>::parseReply(text, getOperationName(10), &session, &ret, list.get());
    list->Num = std::max(0, std::min(list->Num, LogList::kCapacity));
    if (ret == 100) {
        for (int32_t i = 0; i < list->Num; ++i)
            FieldToLocal(list->Logs[i].Data, sizeof list->Logs[i].Data);
    } else {
        list->Num = DevRetToSdkError(ret);
    }
    *status = list->Num;
    return Call(v, list.get(), int32_t(sizeof *list), status);
}

int32_t RecordInformation(const SearchChannelView &v, const std::string &text, int32_t *status) {
    uint8_t record[kRecordStorageInfoSize] = {};
    if (const SearchRecordRow *row = FindSearchRecordReader(1640, "OPNetSerach"))
        row->reader(text, getOperationName(22), record);
    return Call(v, record, kRecordStorageInfoSize, status); // the status stays at its preset
}

} // namespace

std::string SearchBaseName(const std::string &name) {
    const size_t p = name.find('[');
    if (p == std::string::npos || p == 0)
        return name;
    // In "Record.[3]" the bracket is at 7, so the first 6 characters stay and the dot goes with
    // the suffix.
    return name.substr(0, p - 1);
}

bool SearchReplyHasRow(int32_t messageId, const std::string &baseName) {
    if (messageId == 1042 && FindChannelRecordReader(baseName))
        return true;
    switch (messageId) {
    case 1042:
    case 1360:
    case 1020:
        return FindSearchRecordReader(messageId, baseName) != nullptr;
    case 1452:
    case 1525:
    case 1630:
    case 1048:
    case 1058:
    case 1470:
    case 1472:
    case 1474:
    case 1542:
    case 1544:
        return true;
    default:
        return false;
    }
}

void SpreadEncodeAbilityChannel(uint8_t *record, int64_t channel) {
    if (!record || channel <= 0 || channel >= 32)
        return;
    // For channel 5 the words at 8, 136 and 264 go to 28, 156 and 284, and the block at 596 goes
    // to 976. Channel 31's block ends at 596 + 32 * 76 = 3028, exactly kEncodeAbilitySize, so a
    // higher channel would write past the record.
    const size_t n = size_t(channel);
    // MaxEncodePowerPerChannel, ImageSizePerChannel, ExImageSizePerChannel: 32 words.
    for (size_t offset : {size_t(8), size_t(136), size_t(264)})
        std::memcpy(record + offset + 4 * n, record + offset, 4);
    // ExImageSizePerChannelEx: 32 blocks of 76 bytes.
    std::memcpy(record + 596 + 76 * n, record + 596, 76);
}

int32_t ParseSearchReply(const SearchChannelView &v, const char *body, int32_t length) {
    int32_t status = kStatusPreset;
    if (!v.callback)
        return -1;
    if (!body || length < 0)
        length = 0;
    // The text ends at the first zero byte or at length, so a body without a terminator is not
    // read past its end. length itself stays unchanged for the raw bodies, which report it.
    const std::string text = body ? std::string(body, strnlen(body, size_t(length))) : std::string();
    const std::string base = SearchBaseName(v.name);
    switch (v.queryKind) {
    case 5:
        // Only answers read into a record must be whole JSON; raw bodies skip the check because
        // they may be binary.
        if (ReadIntoRecord(v.messageId, length) && !ReplyReadsWhole(text)) {
            // What read before the fault is no answer: no record, only the code.
            status = OPTRINET_BAD_REPLY;
            return Call(v, nullptr, 0, &status);
        }
        return NamedQuery(v, body, length, text, base, &status);
    case 0:
    case 18:
        return FileSearch(v, text, &status);
    case 1:
        return LogSearch(v, text, &status);
    case 17:
        return RecordInformation(v, text, &status);
    case 16:
    case 20:
    case 21:
        return Call(v, const_cast<char *>(body), length, &status);
    default:
        return -1;
    }
}
