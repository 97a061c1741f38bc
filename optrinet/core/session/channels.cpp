/*
 * Implements the channel objects that stand between a device session and the caller's callbacks.
 * Incoming data reaches OnData or OnDataEx, is parsed, reassembled or converted where the channel
 * needs it, and goes to the callback with the stored user pointer. Requests the other way, such as
 * pause, locate or talk audio, go out through the channel senders on the device's connections.
 * Stream, download and upgrade channels guard their callbacks with a gate that Close shuts before
 * the device drops the channel. The upgrade and upload channels each run a thread, which Close and
 * the destructor stop.
 */
#include "core/session/channels.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <pthread.h>

#include "core/proto/frame_header.h"
#include "core/session/channel_senders.h"
#include "core/session/dvr_device.h"
#include "core/util/settings.h"
#include "core/util/text_convert.h"
#include "exchange/exchange_al.h"
#include "exchange/json_reader.h"
#include "exchange/local_search.h"

namespace {

// Null until something registers them. They are atomic so that registration and use may happen on
// different threads; the parsers are loaded once into a local, so the pointer tested is the
// pointer called.
std::atomic<QueryRequestSender> g_query{nullptr};
std::atomic<ConfigSetRequestSender> g_configSet{nullptr};
std::atomic<ControlRequestSender> g_control{nullptr};
std::atomic<SearchReplyParser> g_searchParser{nullptr};
std::atomic<CdvrFaceBlackAndWhiteListChannel::ImportRecordParser> g_importParser{nullptr};

// The body need not be terminated: the text ends at the first zero byte or at length, whichever
// comes first. Null or a length of 0 or less gives an empty string, which the parsers then get as
// their input.
std::string BodyText(const char *body, int32_t length) {
    if (!body || length <= 0)
        return std::string();
    return std::string(body, strnlen(body, size_t(length)));
}

// The reply's "Ret", or preset when the reply has none.
int32_t RetOf(const char *body, int32_t length, int32_t preset) {
    Json::Value root;
    Json::Reader().parse(BodyText(body, length), root, true);
    // Reading through a const reference picks the lookup that does not insert a missing member.
    // The type test comes first, since a lookup by name is meant for objects only.
    const Json::Value &read = root;
    if (root.type() != Json::objectValue || read["Ret"].isNull())
        return preset;
    return read["Ret"].asInt();
}

// Gives 0 without a device, so the senders can be called without a check of their own.
uint32_t SessionIdOf(CDvrDevice *device) {
    uint32_t id = 0;
    if (device)
        device->GetParam(CDvrDevice::kParamSessionId, &id);
    return id;
}

// Null without a device; the senders then return a failure instead of using the connection.
ISocketInterface *MainOf(CDvrDevice *device) {
    return device ? device->MainConnection() : nullptr;
}

// Days from 1970-01-01 in the Gregorian calendar. Years are counted from March, which puts the
// leap day at the end. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
// 146097 + 135080 is 719468, so the result is 0.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Reads in the machine's byte order; memcpy allows any offset, aligned or not.
uint32_t ReadU32(const char *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One UTF-8 text field converted in place, zero-padded, cut to its size less one.
void ConvertField(char *field, size_t size) {
    std::vector<char> in(field, field + size);
    // The field may be full to its last byte, so the converter gets a copy with a terminator
    // behind it.
    in.push_back('\0');
    std::vector<char> out(size, '\0');
    Utf8ToLocal(in.data(), out.data(), size);
    std::memcpy(field, out.data(), size);
    field[size - 1] = '\0';
}

} // namespace

// The three pointers are stored one after another, not as one step, so a reader on another thread
// may meet a mix of old and new during the call.
void SetChannelRequestSenders(QueryRequestSender query, ConfigSetRequestSender configSet,
                              ControlRequestSender control) {
    g_query.store(query);
    g_configSet.store(configSet);
    g_control.store(control);
}
QueryRequestSender GetQueryRequestSender() {
    return g_query.load();
}
ConfigSetRequestSender GetConfigSetRequestSender() {
    return g_configSet.load();
}
ControlRequestSender GetControlRequestSender() {
    return g_control.load();
}
void SetSearchReplyParser(SearchReplyParser parser) {
    g_searchParser.store(parser);
}

// Seconds on a plain calendar with no time zone or daylight saving applied. It is meant for
// differences and for the way back through CalendarTime.
int64_t CalendarSeconds(const SDK_SYSTEM_TIME &t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + int64_t(t.hour) * 3600 + int64_t(t.minute) * 60 +
           t.second;
}

// The inverse of CalendarSeconds, so an offset may be added in between. Fields of the result that
// are not assigned here stay zero.
SDK_SYSTEM_TIME CalendarTime(int64_t seconds) {
    // Rounds towards the earlier day, so rest is never negative. For -1 second, days is -1 and
    // rest 86399, which gives 23:59:59 on 1969-12-31.
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rest = seconds - days * 86400;
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp + (mp < 10 ? 3 : -9);
    SDK_SYSTEM_TIME t{};
    // The computed year starts in March, so January and February belong to the next calendar year.
    t.year = int32_t(yoe + era * 400 + (m <= 2));
    t.month = int32_t(m);
    t.day = int32_t(d);
    t.hour = int32_t(rest / 3600);
    t.minute = int32_t(rest / 60 % 60);
    t.second = int32_t(rest % 60);
    return t;
}

// Pass-through.

CStreamChannel::CStreamChannel(CDvrDevice *device, int32_t type, int32_t channelNo,
                               const ChannelOpenInfo &info)
    : CDvrChannel(device, type, channelNo), callback_(info.callback), user_(info.user) {}

// The one way to a stream callback. After Close has shut the gate the data is refused with -1, and
// a successful Enter must be paired with Leave, whether or not there is a callback to run.
int32_t CStreamChannel::Call(char *data, int32_t length, void *extra) {
    if (!gate_.Enter())
        return -1;
    const int32_t r = callback_ ? callback_(this, data, length, extra, user_) : -1;
    gate_.Leave();
    return r;
}

int32_t CStreamChannel::OnData(char *data, int32_t length) {
    return Call(data, length, nullptr);
}

// The gate is shut before the device lets the channel go, so no new callback starts during the
// removal. The exchange lets one caller through to CloseChannel; a repeated close returns false.
bool CStreamChannel::Close() {
    gate_.Shut();
    if (!open_.exchange(false))
        return false;
    if (CDvrDevice *d = Device())
        d->CloseChannel(this);
    return true;
}

CDvrMediaChannel::CDvrMediaChannel(CDvrDevice *device, int32_t type, const ShortOpenInfo &info)
    : CStreamChannel(device, type, info.channel, info), streamType_(info.kind), combine_(info.values[0]) {}

// Repeats the stream type and combine value kept from the opening, with action 3 to pause and 4 to
// resume. The result 1 says that the channel was open, not that the request went out.
int32_t CDvrMediaChannel::Pause(bool pause) {
    QDTools::CReadWriteMutexLock lock(lock_, true);
    if (!open_.load())
        return 0;
    CDvrDevice *d = Device();
    SendMonitorClaim(MainOf(d), SessionIdOf(d), GetChannelNo(), streamType_, combine_, pause ? 3 : 4);
    return 1;
}

CDvrTalkChannel::CDvrTalkChannel(CDvrDevice *device, int32_t type, const ShortOpenInfo &info)
    : CStreamChannel(device, type, info.channel, info) {}

// The action number is ignored: every call means one block of audio. Audio travels on a
// sub-connection, not on the main one.
int32_t CDvrTalkChannel::Control(int32_t, void *argument) {
    const auto *block = static_cast<const TalkAudioBlock *>(argument);
    CDvrDevice *d = Device();
    if (!block || !d)
        return 0;
    // The shared pointer keeps the sub-connection alive during the send. When there is none,
    // SendTalkData fails on the null pointer and the result is 0.
    const std::shared_ptr<ISocketInterface> sub = d->SubConnection(2, 0);
    return SendTalkData(sub.get(), SessionIdOf(d), GetChannelNo(), block->data, block->length) ? 1 : 0;
}

void CdvrFaceBlackAndWhiteListChannel::SetImportRecordParser(ImportRecordParser parser) {
    g_importParser.store(parser);
}

// Message 2123 reaches the callback as a parsed record in the extra argument with length 0; 2125,
// 2135 and 2137 pass the whole frame, header included. Other messages give -1 without a callback.
int32_t CdvrFaceBlackAndWhiteListChannel::OnDataEx(char *frame, int32_t length, int32_t messageId) {
    if (messageId == 2123) {
        std::vector<char> record;
        if (ImportRecordParser parse = g_importParser.load()) {
            const int32_t bodyLength = length - int32_t(OptrinetFrameHeader::kSize);
            if (bodyLength > 0)
                parse(frame + OptrinetFrameHeader::kSize, size_t(bodyLength), &record);
        }
        // The record is a local buffer, so the callback may use it only until it returns. Extra is
        // null when no parser is registered or it produced nothing.
        return Call(frame, 0, record.empty() ? nullptr : record.data());
    }
    if (messageId == 2125 || messageId == 2135 || messageId == 2137)
        return Call(frame, length, nullptr);
    return -1;
}

// Face monitor.

CDvrFaceMonitorChannel::CDvrFaceMonitorChannel(CDvrDevice *device, int32_t type, const ShortOpenInfo &info)
    : CStreamChannel(device, type, info.channel, info), info_(info), buffer_(kBufferSize, '\0') {}

// Converts the text fields of a face message to the local encoding. The words at 168 and 172 tell
// whether the first and the second section are present, and the first section's layout number
// selects where its texts lie.
void CDvrFaceMonitorChannel::ConvertTexts(uint32_t firstLength) {
    char *b = buffer_.data();
    // Only what the first frame brought is converted; each field must lie inside it.
    auto convert = [&](uint32_t offset, uint32_t size) {
        // The sum is taken in 64 bits so that it cannot wrap. The last field below, with the first
        // section present, starts at 3328 + 1128 = 4456 and is converted only if the first frame
        // brought at least 4840 bytes.
        if (uint64_t(offset) + size <= firstLength)
            ConvertField(b + offset, size);
    };
    const bool section0 = ReadU32(b + 168) != 0;
    if (section0 && firstLength >= kHeadSize + 8) {
        const uint32_t layout = ReadU32(b + kHeadSize + 4);
        if (layout == 78) {
            convert(kHeadSize + 2780, 64);
            convert(kHeadSize + 2848, 64);
            convert(kHeadSize + 2916, 64);
        } else if (layout == 81) {
            convert(kHeadSize + 2768, 64);
        }
    }
    if (ReadU32(b + 172) != 0) {
        // The second section begins at a fixed offset behind the first one, or directly after the
        // head when there is no first section.
        const uint32_t s1 = section0 ? 3328 : kHeadSize;
        convert(s1 + 140, 64);
        convert(s1 + 72, 36);
        convert(s1 + 204, 64);
        convert(s1 + 1128, 384);
    }
}

// Puts one message together from a first frame (marker 0xF1) and its continuations (0xFD), then
// delivers it in one call. Until it is complete, and for frames that are dropped, the result is 1.
// An expected_ of 0 means that no message is in progress.
int32_t CDvrFaceMonitorChannel::OnData(char *frame, int32_t length) {
    if (!frame || length < int32_t(OptrinetFrameHeader::kSize))
        return 1;
    const OptrinetFrameHeader h = OptrinetFrameHeader::Read(reinterpret_cast<const uint8_t *>(frame));
    const char *body = frame + OptrinetFrameHeader::kSize;
    // The header's length is not relied on beyond the bytes received; the check above keeps the
    // subtraction from wrapping.
    const uint32_t bodyLength =
        std::min<uint32_t>(h.dataLength, uint32_t(length) - uint32_t(OptrinetFrameHeader::kSize));
    if (h.param1 == 0xF1) {
        // dirty_ is how far the buffer has been written, so only that much is cleared. The
        // clearing matters: length words that a short first frame leaves out then read as 0, not
        // as those of the message before.
        std::memset(buffer_.data(), 0, dirty_);
        collected_ = 0;
        expected_ = 0;
        dirty_ = 0;
        if (bodyLength > kBufferSize)
            return 1;
        std::memcpy(buffer_.data(), body, bodyLength);
        collected_ = dirty_ = bodyLength;
        // The total is the head plus the seven section lengths at 168 to 192. A 64-bit sum holds
        // seven 32-bit values without wrapping, so the size check below sees the true total.
        uint64_t sum = kHeadSize;
        for (uint32_t off = 168; off <= 192; off += 4)
            sum += ReadU32(buffer_.data() + off);
        if (sum > kBufferSize) {
            collected_ = 0; // too large: this message and its continuations are dropped
            return 1;
        }
        expected_ = sum;
        ConvertTexts(bodyLength);
    } else if (h.param1 == 0xFD) {
        if (expected_ == 0)
            return 1; // no message in progress
        if (uint64_t(collected_) + bodyLength > kBufferSize) {
            collected_ = 0;
            expected_ = 0;
            return 1;
        }
        std::memcpy(buffer_.data() + collected_, body, bodyLength);
        collected_ += bodyLength;
        // Remembered apart from collected_, which goes back to 0 after delivery or an overflow,
        // while the bytes stay in the buffer until the next first frame.
        dirty_ = std::max(dirty_, collected_);
    } else {
        return 1; // an unknown marker adds nothing and delivers nothing
    }
    if (expected_ == 0 || collected_ < expected_)
        return 1;
    // Exactly the announced size is delivered, even if more bytes arrived. The data lies in the
    // channel's own buffer, which the next first frame clears, so a callback that needs it longer
    // has to copy it.
    const int32_t r = Call(buffer_.data(), int32_t(expected_), &info_);
    collected_ = 0;
    expected_ = 0;
    return r;
}

// Alarm, configuration set, search.

CDvrAlarmChannel::CDvrAlarmChannel(CDvrDevice *device, int32_t type, const ShortOpenInfo &info)
    : CDvrChannel(device, type, info.channel), callback_(info.callback), user_(info.user), kind_(info.kind) {}

int32_t CDvrAlarmChannel::OnData(char *body, int32_t length) {
    if (!callback_)
        return -1;
    SDK_ALARM_INFO alarm;
    // Fields that the message does not fill read as zero in the callback. The record lives on the
    // stack and is valid during the call only.
    std::memset(&alarm, 0, sizeof alarm);
    uint32_t sessionId = 0;
    TExchangeAL<SDK_ALARM_INFO>::parseMessage(BodyText(body, length), "AlarmInfo", &sessionId, &alarm);
    return callback_(this, reinterpret_cast<char *>(&alarm), int32_t(sizeof alarm), nullptr, user_);
}

bool CDvrAlarmChannel::Close() {
    if (CDvrDevice *d = Device())
        d->CloseChannel(this);
    return true;
}

CDvrConfigChannel::CDvrConfigChannel(CDvrDevice *device, int32_t type, const ConfigSetOpenInfo &info,
                                     int32_t sequence)
    : CDvrChannel(device, type, info.channel, sequence), info_(info) {}

// The callback gets the reply's Ret as a 4-byte integer in the data argument, whereas the control
// channel passes such a code in extra.
int32_t CDvrConfigChannel::OnData(char *body, int32_t length) {
    if (!info_.callback)
        return 0;
    DefaultResponse reply{};
    TExchangeAL<DefaultResponse>::fromJson(BodyText(body, length), &reply);
    int32_t ret = reply.Ret;
    return info_.callback(this, reinterpret_cast<char *>(&ret), 4, nullptr, info_.user);
}

bool CDvrConfigChannel::Close() {
    if (CDvrDevice *d = Device())
        d->CloseChannel(this);
    return true;
}

CDvrSearchChannel::CDvrSearchChannel(CDvrDevice *device, int32_t type, const QueryOpenInfo &info,
                                     int32_t sequence)
    : CDvrChannel(device, type, int32_t(info.channel), sequence, info.queryKind), info_(info) {}

// Parsing is left to the registered function, which gets the channel itself and so can reach its
// query details; without one the reply is dropped with 0.
int32_t CDvrSearchChannel::OnData(char *body, int32_t length) {
    if (SearchReplyParser parse = g_searchParser.load())
        return parse(this, body, length);
    return 0;
}

bool CDvrSearchChannel::Close() {
    if (CDvrDevice *d = Device())
        d->CloseChannel(this);
    return true;
}

// Cuts a bracketed index and the character before it: "Abc.[0]" has its bracket at 4 and gives
// "Abc". The case of a bracket at position 0 is separate because 0 - 1 would wrap and return the
// whole name.
std::string CDvrSearchChannel::GetConfigBaseName() const {
    const size_t bracket = info_.name.find('[');
    if (bracket == std::string::npos)
        return info_.name;
    return info_.name.substr(0, bracket == 0 ? 0 : bracket - 1);
}

// Control.

CDvrControlChannel::CDvrControlChannel(CDvrDevice *device, int32_t type, const ControlOpenInfo &info)
    : CDvrChannel(device, type, info.channel), info_(info) {}

CDvrControlChannel::~CDvrControlChannel() {
    ReleaseSlot();
}

// The exchange makes this give the slot back once at most, although both Close and the destructor
// call it.
void CDvrControlChannel::ReleaseSlot() {
    if (holdsSlot_.exchange(false))
        if (CDvrDevice *d = Device())
            d->ReleaseControlSlot();
}

// The kind given at the opening decides the shape of the callback: a result code in extra, the
// reply as received, or a converted record. 100 is the code used when the reply carries none.
int32_t CDvrControlChannel::OnData(char *body, int32_t length) {
    if (!info_.callback)
        return 0;
    switch (info_.kind) {
    case 4: {
        // Only the code is of interest here, so data is null and the length 0.
        int32_t ret = RetOf(body, length, 100);
        return info_.callback(this, nullptr, 0, &ret, info_.user);
    }
    case 5: {
        int32_t flag = 1;
        const bool empty = length <= 0;
        return info_.callback(this, empty ? nullptr : body, empty ? 0 : length, &flag, info_.user);
    }
    case 6:
    case 8:
        return info_.callback(this, body, length, nullptr, info_.user);
    case 13: {
        std::vector<char> block;
        int32_t ret = ReadLocalSearchReply(body, length, &block);
        return info_.callback(this, block.data(), int32_t(block.size()), &ret, info_.user);
    }
    case 16: {
        MusicFileList list;
        std::memset(&list, 0, sizeof list);
        uint32_t sessionId = 0;
        int32_t ret = RetOf(body, length, 100);
        TExchangeAL<MusicFileList>::parseMessage(BodyText(body, length), "OPMusicFileQuery", &sessionId,
                                                 &list);
        if (ret == 100) {
            // Action is used as the number of names in the reply. It is limited to 0 to 8 so that
            // a wrong number from the device cannot lead the loop beyond the list.
            const int32_t n = std::min<int32_t>(std::max<int32_t>(list.Action, 0), 8);
            for (int32_t i = 0; i < n; ++i) {
                char local[20] = {};
                // One byte longer than the name, so that a name using all 20 bytes is still
                // terminated for the conversion.
                char utf8[21] = {};
                std::memcpy(utf8, list.FileName[i], sizeof list.FileName[i]);
                Utf8ToLocal(utf8, local, sizeof local);
                std::memcpy(list.FileName[i], local, sizeof local);
            }
        }
        return info_.callback(this, reinterpret_cast<char *>(&list), int32_t(sizeof list), &ret, info_.user);
    }
    case 23:
    case 24:
    case 25:
    case 26:
        // The body is passed as data and as extra alike, and the callback's result is not handed
        // on.
        info_.callback(this, body, length, body, info_.user);
        return 0;
    default: {
        int32_t ret = 100;
        // An empty reply counts as success, so the parser is asked only when there is text.
        if (length > 0 && body && body[0] != '\0') {
            DefaultResponse reply{};
            TExchangeAL<DefaultResponse>::fromJson(BodyText(body, length), &reply);
            ret = reply.Ret;
        }
        return info_.callback(this, nullptr, 0, &ret, info_.user);
    }
    }
}

bool CDvrControlChannel::Close() {
    if (CDvrDevice *d = Device())
        d->CloseChannel(this);
    ReleaseSlot();
    return true;
}

// Download and playback.

CDvrDownLoadChannel::CDvrDownLoadChannel(CDvrDevice *device, int32_t type, const PlaybackOpenInfo &info,
                                         std::shared_ptr<ISocketInterface> connection)
    : CDvrChannel(device, type, int32_t(ReadU32(reinterpret_cast<const char *>(info.entry)))),
      callback_(info.callback), user_(info.user), playMode_(info.values[0]), downloadFlag_(info.values[1]),
      startValue_(info.values[2]), connection_(std::move(connection)) {
    // The entry is copied because later stop, pause and locate requests all name the file and
    // times from it, after the caller's own may be gone.
    std::memcpy(entry_, info.entry, sizeof entry_);
}

// Covers a channel that is destroyed without a Close: the device is still told to stop sending.
CDvrDownLoadChannel::~CDvrDownLoadChannel() {
    if (open_.load() && SendStop())
        open_.store(false);
}

// The stop goes over the main connection, not over the one that carries the stream. It is request
// type 1: action 1 for playback and 10 for download.
bool CDvrDownLoadChannel::SendStop() {
    CDvrDevice *d = Device();
    return SendPlayBackClaim(MainOf(d), SessionIdOf(d), entry_, 1, downloadFlag_ != 0, playMode_, 0);
}

// Length 0 is the end of the stream and -1 an interruption; both are reported to the callback. For
// -1 the callback's result is replaced by -1.
int32_t CDvrDownLoadChannel::OnData(char *body, int32_t length) {
    // The device ended the stream: no stop is due. Marked before the callback, so a
    // Close that follows what the callback reported never sends one.
    if (length == 0)
        open_.store(false);
    if (!callback_ || !gate_.Enter())
        return -1;
    int32_t r;
    if (length == -1) {
        callback_(this, nullptr, -1, nullptr, user_);
        r = -1;
    } else {
        r = callback_(this, body, length, nullptr, user_);
    }
    gate_.Leave();
    return r;
}

bool CDvrDownLoadChannel::Close() {
    gate_.Shut();
    // A stream the device ended itself needs no stop, but the channel still leaves
    // its table: its slot (a playback slot refuses a second channel) opens again.
    if (open_.exchange(false))
        SendStop();
    if (CDvrDevice *d = Device())
        d->CloseChannel(this);
    return true;
}

// Differs from Close when the stop cannot be sent: the channel then stays open and in its table,
// and 0 tells the caller that it may try again.
int32_t CDvrDownLoadChannel::Stop() {
    if (!open_.load() || !SendStop())
        return 0;
    open_.store(false);
    if (CDvrDevice *d = Device())
        d->CloseChannel(this);
    return 1;
}

int32_t CDvrDownLoadChannel::Pause(bool pause) {
    if (!open_.load())
        return 0;
    CDvrDevice *d = Device();
    return SendPlayBackPause(MainOf(d), SessionIdOf(d), entry_, pause, playMode_, Download()) ? 1 : 0;
}

// Returns 1 when the request was sent, 0 when the channel is closed, the action is unknown or the
// send failed, and -1 for a locate argument that cannot be used.
int32_t CDvrDownLoadChannel::Control(int32_t action, void *argument) {
    if (!open_.load())
        return 0;
    CDvrDevice *d = Device();
    ISocketInterface *main = MainOf(d);
    const uint32_t sessionId = SessionIdOf(d);
    const bool download = downloadFlag_ != 0;
    switch (action) {
    case 0:
        return SendPlayBackClaim(main, sessionId, entry_, 0, download, playMode_, startValue_) ? 1 : 0;
    case 2: {
        const auto *locate = static_cast<const LocateRequest *>(argument);
        if (!locate)
            return -1;
        SDK_SYSTEM_TIME start, end;
        std::memcpy(&start, entry_ + kEntryStartOffset, sizeof start);
        std::memcpy(&end, entry_ + kEntryEndOffset, sizeof end);
        // Calendar arithmetic on seconds: an entry over a month end and an offset of
        // more than a day both land on the right time.
        int64_t offset = locate->value;
        // The value is a share of the recording from 1 to 99, or else a number of seconds from its
        // start. For an hour-long entry from 10:00:00, 25 percent gives 3600 * 25 / 100 = 900
        // seconds, so 10:15:00.
        if (locate->isPercent) {
            if (locate->value < 1 || locate->value > 99)
                return -1;
            // An entry whose end lies before its start counts as having no length, which makes the
            // locate go to its start.
            const int64_t duration = std::max<int64_t>(CalendarSeconds(end) - CalendarSeconds(start), 0);
            offset = duration * locate->value / 100;
        }
        const SDK_SYSTEM_TIME moved = CalendarTime(CalendarSeconds(start) + offset);
        return SendPlayBackClaim(main, sessionId, entry_, 2, download, playMode_, 0, &moved) ? 1 : 0;
    }
    case 3:
    case 4:
        // For these two actions the argument is the number itself stored in the pointer, so it
        // must not be dereferenced.
        return SendPlayBackClaim(main, sessionId, entry_, action, download, playMode_,
                                 int32_t(reinterpret_cast<intptr_t>(argument)))
                   ? 1
                   : 0;
    default:
        return 0;
    }
}

// Upgrade.

CDvrUpgradeChannel::CDvrUpgradeChannel(CDvrDevice *device, int32_t type, const UpgradeOpenInfo &info)
    : CDvrChannel(device, type, info.channel), callback_(info.upgradeCallback), user_(info.user),
      path_(info.filePath, strnlen(info.filePath, sizeof info.filePath)), fileSize_(info.fileSize) {}

CDvrUpgradeChannel::~CDvrUpgradeChannel() {
    StopSender();
}

void CDvrUpgradeChannel::Notify(int32_t total, int32_t done, int32_t state) {
    if (!callback_ || !gate_.Enter())
        return;
    callback_(this, total, done, state, user_);
    gate_.Leave();
}

// Starts the sender thread, once per channel: 0 is returned when it was started before, when the
// channel is closing or when no thread could be made.
int32_t CDvrUpgradeChannel::Control(int32_t, void *) {
    if (stop_.isSet() || sender_.Started())
        return 0;
    // The sender holds a reference of its own: a close from its own progress callback
    // cannot join it (the library joins it later), and the channel must outlive it.
    if (channel_AddRef() == 0)
        return 0;
    if (!sender_.Start([this] {
            Sender();
            channel_DecRef();
        })) {
        // The thread never ran, so the reference taken for it is given back here.
        channel_DecRef();
        return 0;
    }
    return 1;
}

// Sorts the device's replies: 100 acknowledges a packet, 1 to 99 is progress reported in state 4,
// and 512 to 514 is a failure. lastCode_ is stored before the event is set, so that the woken
// sender reads the code belonging to this reply.
int32_t CDvrUpgradeChannel::OnData(char *body, int32_t length) {
    DefaultResponse reply{};
    TExchangeAL<DefaultResponse>::fromJson(BodyText(body, length), &reply);
    const int32_t ret = reply.Ret;
    if (ret == 100) {
        lastCode_.store(0);
        reply_.set();
    } else if (ret >= 512 && ret <= 514) {
        lastCode_.store(ret);
        reply_.set();
        Notify(0, 0, 3);
    } else if (ret == 515) {
        Notify(0, 0, 2);
    } else if (ret == 524) {
        Notify(0, 0, 5);
    } else if (ret >= 1 && ret <= 99) {
        Notify(0, ret, 4);
    }
    return -1;
}

// Sends the file in packets of up to 32768 bytes and waits for an acknowledgement after each one.
// A file of 70000 bytes goes out as 32768, 32768 and 4464 bytes with indices 0 to 2, followed by
// the end packet with index 3.
void CDvrUpgradeChannel::Sender() {
    pthread_setname_np(pthread_self(), "optrinet-upgrd");
    CDvrDevice *d = Device();
    const uint32_t sessionId = SessionIdOf(d);
    std::vector<char> buffer(32768);
    FILE *file = std::fopen(path_.c_str(), "rb");
    if (!file)
        return;
    int32_t index = 0;
    uint32_t sent = 0;
    while (!stop_.isSet()) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        if (got == 0) {
            SendUpgradeData(MainOf(d), index, sessionId, nullptr, -1);
            endPending_.store(false);
            break;
        }
        const int32_t r = SendUpgradeData(MainOf(d), index, sessionId, buffer.data(), int32_t(got));
        if (r == -3) { // the connection is full: the same packet again shortly
            // The file position goes back by what was just read and index is unchanged, so the
            // next round reads and sends the very same packet.
            std::fseek(file, -long(got), SEEK_CUR);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (r < 0) {
            std::fclose(file);
            Notify(0, 0, 3);
            return;
        }
        sent += uint32_t(got);
        ++index;
        // From here until the end packet is sent, a Close has to send it in the sender's place.
        if (sent == fileSize_)
            endPending_.store(true);
        Notify(int32_t(fileSize_), int32_t(sent), 0);
        const bool acknowledged = reply_.wait(OptrinetSettings().upgradeAckWaitMs.load());
        reply_.reset();
        // Closing sets the reply event merely to wake this wait, so the stop is looked at before
        // the event is taken for an acknowledgement.
        if (stop_.isSet())
            break;
        if (!acknowledged || lastCode_.load() != 0) {
            std::fclose(file);
            Notify(0, 0, 3);
            return;
        }
    }
    std::fclose(file);
}

// The stop is set before the event, so a sender woken by the event finds it and leaves its loop.
void CDvrUpgradeChannel::StopSender() {
    stop_.set();
    reply_.set(); // wakes a sender waiting for its acknowledgement
    sender_.Join();
}

// Wakes the sender before shutting the gate and joining it, so that closing need not sit out the
// acknowledgement timeout.
bool CDvrUpgradeChannel::Close() {
    stop_.set();
    reply_.set();
    // A report waiting for its turn goes away; one in progress on another thread ends
    // first (the sender then stops at its next look at the stop).
    gate_.Shut();
    StopSender();
    // All data went out but the end packet did not, so it is sent now. This comes after the stop
    // of the sender, and the exchange keeps it from being sent twice by repeated closes.
    if (endPending_.exchange(false)) {
        CDvrDevice *d = Device();
        SendUpgradeData(MainOf(d), 0, SessionIdOf(d), nullptr, -1);
    }
    if (CDvrDevice *d = Device())
        d->CloseChannel(this);
    return true;
}

// Transparent serial.

CTransChannel::CTransChannel(CDvrDevice *device, int32_t type, const KindOpenInfo &info)
    : CDvrChannel(device, type, info.channel) {
    if (info.kind == 0 || info.kind == 1)
        slots_[info.kind] = {info.kindCallback, info.kindUser};
}

int32_t CTransChannel::OnDataEx(char *body, int32_t length, int32_t kind) {
    if (kind != 0 && kind != 1)
        return 0;
    Slot slot;
    {
        QDTools::CReadWriteMutexLock lock(lock_, true);
        // The slot is copied under the lock and called outside it, so a callback may attach or
        // remove callbacks without blocking on lock_.
        slot = slots_[kind];
    }
    if (slot.callback)
        slot.callback(reinterpret_cast<int64_t>(Device()), kind, body, length, slot.user);
    return 0;
}

// An existing callback of the same kind is replaced, whereas CUploadChannel::AddKind refuses a
// duplicate.
bool CTransChannel::AttachCallback(const KindOpenInfo &info) {
    if ((info.kind != 0 && info.kind != 1) || !info.kindCallback)
        return false;
    QDTools::CReadWriteMutexLock lock(lock_, true);
    slots_[info.kind] = {info.kindCallback, info.kindUser};
    return true;
}

// 2 means that no callback is left on the channel, even if this kind had none; 1 that this one was
// removed and the other remains; 0 that there was nothing to remove.
int32_t CTransChannel::RemoveCallback(int32_t kind) {
    if (kind != 0 && kind != 1)
        return 0;
    QDTools::CReadWriteMutexLock lock(lock_, true);
    const bool had = slots_[kind].callback != nullptr;
    slots_[kind] = Slot{};
    if (!slots_[0].callback && !slots_[1].callback)
        return 2;
    return had ? 1 : 0;
}

bool CTransChannel::Close() {
    if (CDvrDevice *d = Device())
        d->CloseChannel(this);
    return true;
}

// Upload.

CUploadChannel::CUploadChannel(CDvrDevice *device, int32_t type, const KindOpenInfo &info)
    : CDvrChannel(device, type, info.channel) {
    kinds_[info.kind] = {info.kindCallback, info.kindUser};
    // Started last, with the first kind already registered, since the worker uses the members from
    // its first moment.
    worker_.Start([this] { Worker(); }); // without one nothing is delivered
}

// The worker is stopped before the queue and the kinds it reads are cleared.
CUploadChannel::~CUploadChannel() {
    StopWorker();
    QDTools::CReadWriteMutexLock lock(lock_, true);
    queue_.clear();
    kinds_.clear();
}

// Queues a copy of the data and returns, so a slow callback does not hold up the caller. 0 means
// that the kind has no callback or memory ran out; during a stop the data is dropped with 1.
int32_t CUploadChannel::OnDataEx(char *data, int32_t length, int32_t kind) {
    if (stopping_.load())
        return 1;
    {
        QDTools::CReadWriteMutexLock lock(lock_, true);
        auto it = kinds_.find(kind);
        if (it == kinds_.end() || !it->second.first)
            return 0;
        try {
            queue_.push_back(Item{kind, std::vector<char>(data, data + std::max(length, 0))});
        } catch (const std::bad_alloc &) {
            return 0;
        }
    }
    // Set after the item is in the queue, so a worker that sees the flag also finds the item.
    pending_.store(true);
    wake_.notify_one();
    return 1;
}

// Delivers the queued items one at a time in their order of arrival. The callback is looked up
// under the lock but called without it, so it may add or remove kinds. An item whose kind was
// removed in the meantime is dropped.
void CUploadChannel::Worker() {
    pthread_setname_np(pthread_self(), "optrinet-upload");
    while (!stopping_.load()) {
        // Cleared before the queue is looked at: an item added after that look sets it again, and
        // the wait below then returns at once.
        pending_.store(false);
        Item item{};
        bool have = false;
        std::pair<OptrinetKindCallback, void *> target{nullptr, nullptr};
        {
            QDTools::CReadWriteMutexLock lock(lock_, true);
            if (!queue_.empty()) {
                item = std::move(queue_.front());
                queue_.pop_front();
                have = true;
                auto it = kinds_.find(item.kind);
                if (it != kinds_.end())
                    target = it->second;
            }
        }
        if (have && target.first) {
            // A reference of the call's own: the callback may let the last other one go.
            if (channel_AddRef() == 0)
                continue; // being destroyed on another thread, which stops this one
            target.first(reinterpret_cast<int64_t>(Device()), item.kind, item.data.data(),
                         int32_t(item.data.size()), target.second);
            if (channel_DecRef() == 0)
                return; // destroyed from inside its callback: nothing of it is left
            continue;
        }
        if (!have) {
            std::unique_lock<std::mutex> l(wakeLock_);
            // The producer notifies without holding wakeLock_, so a notification can fall between
            // the test and the wait; the 10 ms limit bounds the delay this can cause.
            wake_.wait_for(l, std::chrono::milliseconds(10),
                           [this] { return stopping_.load() || pending_.load(); });
        }
    }
}

bool CUploadChannel::AddKind(const KindOpenInfo &info) {
    QDTools::CReadWriteMutexLock lock(lock_, true);
    if (kinds_.count(info.kind))
        return false;
    kinds_[info.kind] = {info.kindCallback, info.kindUser};
    return true;
}

// 2 tells the caller that the last kind is gone, 1 that others remain, 0 that this kind was not
// registered. Items already queued for the kind are left for the worker to drop.
int32_t CUploadChannel::RemoveKind(int32_t kind) {
    QDTools::CReadWriteMutexLock lock(lock_, true);
    if (!kinds_.erase(kind))
        return 0;
    return kinds_.empty() ? 2 : 1;
}

void CUploadChannel::StopWorker() {
    {
        // The flag changes under the lock of the wait, so the worker cannot test it, miss the
        // change and then go to sleep past the notification.
        std::lock_guard<std::mutex> l(wakeLock_);
        stopping_.store(true);
    }
    wake_.notify_all();
    worker_.Join(); // from inside the worker's own callback, joined later by the library
}

// The worker is stopped before the device drops the channel; items still in the queue are not
// delivered.
bool CUploadChannel::Close() {
    StopWorker();
    if (CDvrDevice *d = Device())
        d->CloseChannel(this);
    return true;
}
