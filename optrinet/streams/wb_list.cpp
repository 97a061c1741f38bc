/*
 * Sends face list operations to a device and hands its answers to the session's callbacks. An
 * operation fills or copies a fixed-size record, turns its texts into UTF-8 where needed, appends
 * a picture if there is one and sends the result; the return value tells only whether it went out.
 * Answers reach OnListData in pieces, are put together in the subscription under its lock,
 * converted to the local code page and delivered after the lock is released. Notices raised by an
 * operation itself wait in a thread-local list until the manager's lock is free.
 */
#include "streams/wb_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "commands/frame.h"
#include "commands/request_senders.h"
#include "core/proto/frame_header.h"
#include "core/sdk/sdk_errors.h"
#include "core/session/dvr_channel.h"
#include "core/session/dvr_device.h"
#include "core/util/library_log.h"
#include "core/util/qdtools.h"
#include "core/util/text_convert.h"
#include "mappings/face_records.h"

namespace {

constexpr int32_t kNoSession = -11204;
constexpr int32_t kBadName = -11002;
constexpr int32_t kTooLarge = -11004;
constexpr int32_t kNotSent = OPTRINET_NO_BROADCAST_SOCKET; // -10007: nothing went out
constexpr int32_t kNameTooLong = OPTRINET_DEV_RET_101;     // -10009
constexpr int32_t kResultTooLarge = -16;
// Together with the next limit this makes three ranges for a type 6 picture: up to 2096995 bytes
// it is sent, from 2096996 to 2097024 the call returns kNotSent, and above that the callbacks also
// get a notice and the call returns kTooLarge.
constexpr long kListPictureMax = 2096995;
constexpr long kListPictureRefused = 2097024;
constexpr long kManagementPictureLimit = 2095084;
constexpr uint32_t kLargestFrame = 2097152;
constexpr int32_t kListRole = 6;
constexpr uint8_t kFirstPiece = 0xF1;
constexpr uint8_t kFurtherPiece = 0xFD;
constexpr size_t kListName = 24;
constexpr size_t kListLength = 20;
constexpr size_t kListResult = 88;
constexpr size_t kListGender = 92;
constexpr size_t kManagementLength = 116;
constexpr size_t kManagementResult = 92;

// Copied byte by byte, since a field in a char buffer need not be aligned for an int32_t. The
// value is taken in the host's byte order.
int32_t ReadI32(const char *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void WriteI32(char *p, int32_t v) {
    std::memcpy(p, &v, sizeof v);
}

// The text after the last path separator; one in the first position does not count.
// Both separators count: a path of this system has '/', a Windows caller's '\'.
std::string FileNameOf(const std::string &path) {
    // "/tmp/a_b_c.jpg" gives "a_b_c.jpg", while "/a.jpg" comes back whole, slash included.
    const size_t at = path.find_last_of("\\/");
    if (at == std::string::npos || at == 0)
        return path;
    return path.substr(at + 1);
}

std::string ToUtf8(const std::string &local, size_t room) {
    // The buffer starts zeroed, so a conversion that writes nothing gives an empty string. Callers
    // read an empty result from a non-empty text as a failed conversion.
    std::vector<char> out(room + 1, '\0');
    LocalToUtf8(local.c_str(), int(local.size()), out.data(), out.size());
    return std::string(out.data());
}

// A local text in a field of size bytes, zero-padded, cut to size - 1.
void PutText(char *field, size_t size, const std::string &text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// A UTF-8 field converted to the local code page when its local form is shorter
// than limit bytes; otherwise, and for an empty field, left as received.
void FieldToLocal(char *field, size_t size, size_t limit) {
    // A field filled to its last byte has no terminator, so its length is bounded by size here and
    // the text is copied into a string before conversion.
    const size_t n = strnlen(field, size);
    if (n == 0)
        return;
    std::string in(field, n);
    std::vector<char> out(4 * size + 8, '\0');
    Utf8ToLocal(in.c_str(), out.data(), out.size());
    const size_t m = std::strlen(out.data());
    // Being shorter than size leaves room for the terminating zero: a 36-byte field takes at most
    // 35 bytes of local text. An empty result keeps the received text rather than wiping the
    // field.
    if (m == 0 || m >= std::min(limit, size))
        return;
    // Cleared first, so that no tail of the longer UTF-8 form remains behind the local text.
    std::memset(field, 0, size);
    std::memcpy(field, out.data(), m);
}

// A local field converted to UTF-8 in place; false when the UTF-8 form has more than
// limit bytes (the field is then left as it was).
bool FieldToUtf8(char *field, size_t size, size_t limit) {
    const std::string local(field, strnlen(field, size));
    const std::string utf8 = ToUtf8(local, 4 * size + 8);
    // A text the local code page cannot give as UTF-8 is refused, not sent empty.
    if (utf8.size() > limit || (utf8.empty() && !local.empty()))
        return false;
    // Guards the terminator whatever limit the caller gives. With size 36 and limit 35 both tests
    // agree: 35 bytes fit, 36 are refused.
    if (utf8.size() > size - 1)
        return false;
    std::memset(field, 0, size);
    std::memcpy(field, utf8.data(), utf8.size());
    return true;
}

// The file open for reading with its length, or null.
FILE *OpenFile(const char *path, long *length) {
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return nullptr;
    // The length comes from seeking to the end. The last seek goes back to the start, because
    // Packet reads from the current position.
    if (std::fseek(f, 0, SEEK_END) != 0 || (*length = std::ftell(f)) < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// Closes the file on every way out of the operation that opened it. A null file is allowed, so the
// guard can be built before the open is checked.
struct FileCloser {
    FILE *f;
    ~FileCloser() {
        if (f)
            std::fclose(f);
    }
};

// record followed by the file's length bytes; empty when memory runs out or the
// file did not give them.
std::vector<char> Packet(const char *record, size_t recordSize, FILE *f, long length, bool *noMemory) {
    // An empty result has two causes, and noMemory tells them apart. A file that became shorter
    // after it was measured gives fewer bytes than length and ends up as the empty packet, so a
    // record never goes out announcing more data than follows it. With a 128-byte record and a
    // 1000-byte file the packet has 1128 bytes.
    std::vector<char> packet;
    *noMemory = false;
    try {
        packet.resize(recordSize + size_t(length));
    } catch (const std::bad_alloc &) {
        *noMemory = true;
        return packet;
    }
    std::memcpy(packet.data(), record, recordSize);
    if (length > 0 && std::fread(packet.data() + recordSize, 1, size_t(length), f) != size_t(length))
        packet.clear();
    return packet;
}

// Looks the connection up anew for each request instead of keeping it. Without a device the
// connection is null and the session id is 0.
struct Session {
    CDvrDevice *device;
    int32_t channelNo;
    std::shared_ptr<ISocketInterface> Connection() const {
        return device ? device->SubConnection(kListRole, channelNo) : nullptr;
    }
    uint32_t SessionId() const { return device ? device->SessionId() : 0; }
};

bool SendWbListConfig(const Session &s, const char *record) {
    // The shared pointer is kept until the return, so the raw pointer taken from it stays valid
    // during the send.
    const std::shared_ptr<ISocketInterface> held = s.Connection();
    ISocketInterface *c = held.get();
    if (!c)
        return false;
    FA_BLACKANDWHITELIST_CONFIG_S r;
    std::memcpy(&r, record, sizeof r);
    // The name is cut off here so that the field is a terminated string whatever the record held.
    r.WbFileName[sizeof r.WbFileName - 1] = '\0';
    std::string text;
    TExchangeAL<FA_BLACKANDWHITELIST_CONFIG_S>::buildRequest(s.SessionId(), &r, "SmartFace.WbListConfig",
                                                             &text);
    OptrinetHeader h;
    h.sessionId = s.SessionId();
    h.messageId = 2124;
    return SendFrame(c, BuildJsonFrame(h, text));
}

bool SendListData(const Session &s, int32_t messageId, const std::vector<char> &data) {
    // The temporary shared pointer lives until the end of this full expression, which keeps the
    // connection alive for the whole send.
    return SendRawPacket(s.Connection().get(), s.SessionId(), messageId, data.data(), int32_t(data.size()));
}

bool SendListManagement(const Session &s, const std::vector<char> &data) {
    return SendRawPacket(s.Connection().get(), 0, 2136, data.data(), int32_t(data.size()));
}

// One answer taken out of the subscription under its lock, delivered after it.
struct ListDelivery {
    bool management = false;
    std::vector<char> record;
    QDTools::ZeroedBytes buffer; // owns data when set
    // Points into buffer for an answer put together from pieces; null for a notice or for an
    // answer that is a record alone.
    char *data = nullptr;
    int32_t length = 0;
    std::vector<DealCallback> callbacks;
    int64_t handle = 0;
};

// With no lock of ours held: a callback may stop the session or change the callbacks.
void Run(ListDelivery &d) {
    // With no callbacks this does nothing, which lets OnListData call it after a piece that
    // completed no answer. The data and the record belong to the delivery, so a callback must copy
    // what it wants to keep.
    for (const DealCallback &c : d.callbacks)
        reinterpret_cast<OptrinetListFn>(c.fn)(d.handle, d.data, d.length, d.record.data(), c.user);
}

// The notices of an operation on this thread, delivered once the operation has let
// go of the manager's lock.
thread_local std::vector<ListDelivery> t_notices;

// A notice to every callback of the list: no data, a record.
void Notify(DealSubscription &sub, bool management, char *record) {
    ListDelivery d;
    d.management = management;
    // The record is copied because it sits on the operation's stack, which is gone by the time the
    // notice is delivered.
    d.record.assign(record, record + (management ? kManagementRecordSize : kListRecordSize));
    d.handle = sub.handle;
    {
        std::lock_guard<std::mutex> sl(sub.lock);
        // Only the list of callbacks is taken under the subscription's lock; calling them here
        // would run them with the manager's lock held.
        d.callbacks = management ? sub.managementCallbacks : sub.callbacks;
    }
    t_notices.push_back(std::move(d));
}

template <typename F> int32_t WithNotices(F f) {
    t_notices.clear();
    const int32_t r = f();
    std::vector<ListDelivery> notices;
    // The notices are moved out before any is run. A callback may start another operation on this
    // thread, and its clear() would otherwise empty the list being walked.
    notices.swap(t_notices);
    for (ListDelivery &d : notices)
        Run(d);
    return r;
}

// The gender code a picture's name implies: 1 with the character U+7537 in its
// local form, 2 without.
int32_t GenderOfName(const std::string &name) {
    char local[16] = {};
    Utf8ToLocal("\xE7\x94\xB7", local, sizeof local);
    // The test of local[0] matters: an empty string is found in every name, so a code page without
    // this character would otherwise give 1 for all of them.
    return local[0] && name.find(local) != std::string::npos ? 1 : 2;
}

// Builds the record from single arguments and picks the message by type: 1 to 5 go as a JSON
// configuration request, 6 and 7 as message 2122, and 8 as message 2134. A result of 1 means the
// request was sent, not that the device carried it out.
int32_t OperateOn(DealSubscription &sub, int32_t type, int32_t listMode, int32_t libIndex, int32_t fileIndex,
                  const char *path, int32_t gender) {
    const Session s{sub.device, sub.channelNo};
    char record[kListRecordSize] = {};
    WriteI32(record, type);
    WriteI32(record + 4, listMode);
    std::string name;
    // Type 1 uses no name and accepts a null path. The other types take the name from the path,
    // limited to 63 bytes in its local form.
    if (type != 1) {
        if (!path)
            return OPTRINET_FILE_ERROR;
        name = FileNameOf(path);
        if (name.size() >= 64)
            return kNameTooLong;
    }
    bool sent = false;
    switch (type) {
    case 1:
        sent = SendWbListConfig(s, record);
        break;
    case 2:
    case 3:
    case 4:
    case 5: {
        const std::string utf8 = ToUtf8(name, 256);
        if (utf8.empty() && !name.empty())
            return kNameTooLong; // not representable as UTF-8: never sent empty
        WriteI32(record + 12, libIndex);
        WriteI32(record + 16, fileIndex);
        // The name may use all the room behind offset 24, that is 128 - 24 = 104 bytes with the
        // terminator. It can run over offsets 88 and 92, as these types store no result or gender
        // there.
        PutText(record + kListName, kListRecordSize - kListName, utf8);
        sent = SendWbListConfig(s, record);
        break;
    }
    case 6: {
        // The name needs three parts joined by exactly two underscores, with a non-empty first
        // part and no underscore at the end: "a_b_c.jpg" passes, "_b_c.jpg" does not. The count is
        // tested first, so back() is never called on an empty name.
        const size_t first = name.find('_');
        if (std::count(name.begin(), name.end(), '_') != 2 || first == 0 || name.back() == '_')
            return kBadName;
        long length = 0;
        FileCloser file{OpenFile(path, &length)};
        if (!file.f)
            return OPTRINET_FILE_ERROR;
        if (length > kListPictureRefused) {
            // The notice carries the name in its local form, since it goes to the caller and not
            // to the device.
            PutText(record + kListName, 64, name);
            WriteI32(record + kListResult, kResultTooLarge);
            Notify(sub, false, record);
            return kTooLarge;
        }
        if (length < 1 || length > kListPictureMax)
            return kNotSent;
        // The last part is dropped together with its extension: "a_b_c.jpg" is stored as
        // "a_b.jpg". The new ending can make the name longer: 63 bytes with a one-byte last part
        // keep 61 and become 65, hence the check below.
        const std::string stored = name.substr(0, name.rfind('_')) + ".jpg";
        if (stored.size() > 63)
            return kNameTooLong;
        const std::string utf8 = ToUtf8(stored, 256);
        if (utf8.empty() || utf8.size() >= 64)
            return kNameTooLong;
        WriteI32(record + kListLength, int32_t(length));
        // A gender of 0 asks for it to be derived. The full name is searched, not the stored one,
        // which has lost its last part.
        WriteI32(record + kListGender, gender != 0 ? gender : GenderOfName(name));
        PutText(record + kListName, 64, utf8);
        bool noMemory = false;
        const std::vector<char> packet = Packet(record, sizeof record, file.f, length, &noMemory);
        if (noMemory)
            return OPTRINET_NO_MEMORY;
        sent = !packet.empty() && SendListData(s, 2122, packet);
        break;
    }
    case 7: {
        PutText(record + kListName, 64, name);
        sent = SendListData(s, 2122, std::vector<char>(record, record + sizeof record));
        break;
    }
    case 8: {
        long length = 0;
        FileCloser file{OpenFile(path, &length)};
        if (!file.f) {
            OptrinetLog::Write(std::string("fopen failed, pFile = ") + path + "\n");
            return OPTRINET_FILE_ERROR;
        }
        // An empty file and an oversized one both end here with kNotSent; this type raises no
        // notice.
        if (length < 1 || length > kListPictureMax)
            return kNotSent;
        WriteI32(record + kListLength, int32_t(length));
        WriteI32(record + kListGender, 1);
        PutText(record + kListName, 64, name);
        bool noMemory = false;
        const std::vector<char> packet = Packet(record, sizeof record, file.f, length, &noMemory);
        if (noMemory) {
            OptrinetLog::Write("start  IN_PICTURE_GET_FEATURE\n");
            return OPTRINET_NO_MEMORY;
        }
        sent = !packet.empty() && SendListData(s, 2134, packet);
        break;
    }
    default:
        return OPTRINET_BAD_ARGUMENT;
    }
    // A missing connection, a file that gave too few bytes and a failed send all come out as
    // kNotSent.
    return sent ? 1 : kNotSent;
}

int32_t OperateExOn(DealSubscription &sub, const char *callerRecord, const char *path) {
    const Session s{sub.device, sub.channelNo};
    // The conversion works on a copy: the caller's record keeps its local text, so
    // a retry does not encode it twice.
    char record[kListRecordSize];
    std::memcpy(record, callerRecord, sizeof record);
    const std::string local(record + kListName, strnlen(record + kListName, kListRecordSize - kListName));
    const std::string utf8 = ToUtf8(local, 4 * kListRecordSize);
    if (utf8.empty() && !local.empty())
        return OPTRINET_BAD_ARGUMENT;
    // Cut to the record's name field: the record stays 128 bytes.
    PutText(record + kListName, kListRecordSize - kListName, utf8);
    const int32_t type = ReadI32(record);
    bool sent = false;
    // Types 6 and 8 need a picture here: with a null path they fall through to the last branch and
    // are refused as a bad argument. Types 1 to 5 and 7 ignore the path.
    if ((type == 6 || type == 8) && path) {
        long length = 0;
        FileCloser file{OpenFile(path, &length)};
        if (!file.f)
            return OPTRINET_FILE_ERROR;
        if (length > kListPictureRefused) {
            WriteI32(record + kListResult, kResultTooLarge);
            Notify(sub, false, record);
            return kTooLarge;
        }
        if (length < 1 || length > kListPictureMax)
            return kNotSent;
        WriteI32(record + kListLength, int32_t(length));
        bool noMemory = false;
        const std::vector<char> packet = Packet(record, sizeof record, file.f, length, &noMemory);
        if (noMemory)
            return OPTRINET_NO_MEMORY;
        sent = !packet.empty() && SendListData(s, 2122, packet);
    } else if ((type >= 1 && type <= 5) || type == 7) {
        sent = SendWbListConfig(s, record);
    } else {
        return OPTRINET_BAD_ARGUMENT;
    }
    return sent ? 1 : kNotSent;
}

bool ManagementTypeKnown(int32_t t) {
    // Type 6 is left out because ManagementOn handles it before asking here.
    return (t >= 1 && t <= 5) || (t >= 7 && t <= 27) || t == 50 || (t >= 100 && t <= 103);
}

int32_t ManagementOn(DealSubscription &sub, char *callerRecord, const char *path) {
    const Session s{sub.device, sub.channelNo};
    // Converted in a copy, as OperateEx.
    char record[kManagementRecordSize];
    std::memcpy(record, callerRecord, sizeof record);
    const int32_t type = ReadI32(record);
    struct Text {
        size_t offset, size, limit;
    };
    if (type == 6) {
        // Offset, size and largest UTF-8 length of each text; each limit is one less than the
        // size. One text that does not fit refuses the whole operation before anything is sent.
        static const Text kTexts[] = {{324, 64, 63}, {256, 36, 35}, {724, 100, 99},
                                      {856, 32, 31}, {944, 36, 35}, {452, 12, 11}};
        for (const Text &t : kTexts)
            if (!FieldToUtf8(record + t.offset, t.size, t.limit))
                return OPTRINET_BAD_ARGUMENT;
        // Must follow the conversion above, so that the field at offset 16 receives the UTF-8 form
        // of the one at 256.
        std::memcpy(record + 16, record + 256, 36);
        const std::string tail(record + 1068, strnlen(record + 1068, 120));
        if (ToUtf8(tail, 1024).size() > 180)
            return OPTRINET_BAD_ARGUMENT;
        if (!path)
            return kNotSent;
    } else if (ManagementTypeKnown(type)) {
        // Each of these type pairs has its texts at its own offsets. The other known types are
        // sent with their texts as the caller gave them.
        if (type == 19 || type == 20) {
            if (!FieldToUtf8(record + 292, 64, 63) || !FieldToUtf8(record + 356, 36, 35))
                return OPTRINET_BAD_ARGUMENT;
        } else if (type == 101 || type == 102) {
            if (!FieldToUtf8(record + 16, 36, 35))
                return OPTRINET_BAD_ARGUMENT;
        }
    } else {
        return OPTRINET_BAD_ARGUMENT;
    }
    std::vector<char> packet;
    if (path) {
        long length = 0;
        FileCloser file{OpenFile(path, &length)};
        // A picture that cannot be read is not sent as if there were none.
        if (!file.f)
            return OPTRINET_FILE_ERROR;
        // The largest picture sent has 2095083 bytes. An empty file is accepted and gives a packet
        // of the record alone with length 0.
        if (length >= kManagementPictureLimit) {
            WriteI32(record + kManagementResult, kResultTooLarge);
            Notify(sub, true, record);
            return kTooLarge;
        }
        // The packet carries the length of the picture behind it; the caller's record
        // keeps it too.
        WriteI32(record + kManagementLength, int32_t(length));
        WriteI32(callerRecord + kManagementLength, int32_t(length));
        bool noMemory = false;
        packet = Packet(record, sizeof record, file.f, length, &noMemory);
        if (noMemory)
            return OPTRINET_NO_MEMORY;
        if (packet.empty())
            return kNotSent;
    } else {
        packet.assign(record, record + sizeof record);
    }
    return SendListManagement(s, packet) ? 1 : kNotSent;
}

// Answers.

void ConvertManagementRecord(char *r, int32_t type) {
    // This text is converted for every type; the ones in the table only for the types listed.
    FieldToLocal(r + 16, 36, 36);
    switch (type) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12: {
        static const size_t kTexts[][2] = {{324, 64},  {256, 36}, {388, 64}, {452, 12},
                                           {724, 100}, {856, 32}, {944, 36}, {1068, 120}};
        for (const auto &t : kTexts)
            FieldToLocal(r + t[0], t[1], t[1]);
        break;
    }
    default:
        break;
    }
}

// The entries of a further piece of a management answer, converted in the piece.
void ConvertManagementEntries(const char *record, char *piece, uint32_t n) {
    const int32_t type = ReadI32(record);
    uint64_t at = 0;
    if (type == 19 || type == 20) {
        // An entry is a fixed part followed by a tail, whose length is the last word of the fixed
        // part. For type 19 with a tail of 1000 bytes the next entry starts at 296 + 1000 = 1296.
        // The offset has 64 bits, so even the largest tail cannot wrap it; it just ends the loop.
        const uint32_t fixed = type == 19 ? 296 : 448;
        const int32_t count = ReadI32(record + 1244);
        for (int32_t i = 0; i < count && at + fixed <= n; ++i) {
            char *e = piece + at;
            const uint32_t tail = uint32_t(ReadI32(e + fixed - 4));
            if (type == 19) {
                FieldToLocal(e, 64, 64);
                FieldToLocal(e + 64, 36, 36);
            } else {
                FieldToLocal(e + 8, 64, 64);
                FieldToLocal(e + 72, 36, 36);
                FieldToLocal(e + 168, 80, 80);
                // The text behind the fixed part is touched only when all its 384 bytes lie within
                // the piece.
                if (tail > 0 && at + fixed + 384 <= n)
                    FieldToLocal(e + fixed, 384, 384);
            }
            at += uint64_t(fixed) + tail;
        }
    } else if (type == 100) {
        const int32_t count = ReadI32(record + 104);
        // Both the count and the bytes at hand bound the loop: with a count of 3 and 1200 bytes,
        // two entries are converted, as a third would need 1728.
        for (int32_t i = 0; i < count && at + 576 <= n; ++i, at += 576)
            FieldToLocal(piece + at + 8, 32, 32);
    }
}

void ConvertListConfigAnswer(char *record, char *data, uint32_t dataLength) {
    FieldToLocal(record + 24, 64, 64);
    const int32_t count = ReadI32(record + 8);
    // Entries are 80 bytes with the name at offset 12. The count comes from the device and is held
    // against the data: a count of 3 with 200 bytes converts two entries.
    for (int32_t i = 0; i < count && uint64_t(i + 1) * 80 <= dataLength; ++i)
        FieldToLocal(data + size_t(i) * 80 + 12, 64, 64);
}

void Deliver(DealSubscription &sub, bool management, char *data, int32_t length, char *record,
             size_t recordSize, ListDelivery *out) {
    // Runs with the subscription's lock held. Record and callbacks are copied so that Run can use
    // them after the lock is released.
    out->management = management;
    out->record.assign(record, record + recordSize);
    out->data = data;
    out->length = length;
    out->callbacks = management ? sub.managementCallbacks : sub.callbacks;
    out->handle = sub.handle;
}

void OnImportAnswer(DealSubscription &sub, const FA_ImprotFaceImageInfoCallback_s *answer,
                    ListDelivery *out) {
    // This answer comes already parsed, not in pieces. It is turned into a type 6 list record with
    // the name and the result, so callbacks see the same layout as in the notice of a refused
    // picture.
    char notice[kListRecordSize] = {};
    WriteI32(notice, 6);
    char local[64] = {};
    // One byte longer than the device's field, which may be full and without a terminator.
    char name[sizeof answer->FileName + 1] = {};
    std::memcpy(name, answer->FileName, strnlen(answer->FileName, sizeof answer->FileName));
    Utf8ToLocal(name, local, sizeof local);
    PutText(notice + kListName, 64, local);
    WriteI32(notice + kListResult, DevRetToResult(answer->Ret));
    Deliver(sub, false, nullptr, 0, notice, sizeof notice, out);
}

// One piece of a list or list-management answer (sub.lock held); a whole answer is
// left in out (out->callbacks non-empty or out->record set).
void OnPiece(DealSubscription &sub, const OptrinetFrameHeader &h, char *body, uint32_t n, ListDelivery *out) {
    const bool management = h.messageId == 2137;
    const uint32_t recordSize = management ? kManagementRecordSize : kListRecordSize;
    if (h.param1 == kFirstPiece) {
        // A body shorter than the record leaves the rest zero, so a missing length word reads as 0
        // and the record is delivered alone.
        std::vector<char> record(recordSize, '\0');
        std::memcpy(record.data(), body, std::min(n, recordSize));
        const int32_t type = ReadI32(record.data());
        const bool accepted = management            ? true
                              : h.messageId == 2135 ? type == 8
                                                    : (type >= 1 && type <= 5) || type == 7 || type == 27;
        // A refused type returns before the reset below, so an answer already in progress is kept.
        if (!accepted)
            return;
        if (management)
            ConvertManagementRecord(record.data(), type);
        const uint32_t dataLength =
            uint32_t(ReadI32(record.data() + (management ? kManagementLength : kListLength)));
        // A new accepted answer replaces an unfinished one, whose pieces are dropped.
        sub.buffer.reset();
        sub.expected = 0;
        if (dataLength == 0) {
            Deliver(sub, management, nullptr, 0, record.data(), record.size(), out);
            return;
        }
        // The device's length word: nothing larger than a frame is taken, and record +
        // length + 1 never wraps.
        if (dataLength > kLargestFrame)
            return;
        // Holds the record, the data and one more zero byte. For a 128-byte record with 1000 bytes
        // of data that is 1129 bytes; total becomes 1128, offset 128 and expected 1000.
        sub.buffer = QDTools::MakeZeroedBytes(size_t(recordSize) + dataLength + 1);
        if (!sub.buffer)
            return;
        std::memcpy(sub.buffer.get(), record.data(), recordSize);
        sub.recordSize = recordSize;
        sub.total = recordSize + dataLength;
        sub.offset = recordSize;
        sub.expected = dataLength;
        sub.answerId = h.messageId;
        return;
    }
    if (h.param1 != kFurtherPiece || !sub.buffer || sub.expected == 0 || sub.answerId != h.messageId)
        return; // no answer of this kind in progress
    // Bytes past the announced length are dropped: with 1000 expected, two pieces of 600 bytes are
    // taken as 600 and 400.
    const uint32_t take = std::min(n, sub.expected);
    if (management)
        ConvertManagementEntries(sub.buffer.get(), body, take);
    std::memcpy(sub.buffer.get() + sub.offset, body, take);
    sub.offset += take;
    sub.expected -= take;
    if (sub.expected > 0)
        return;
    std::vector<char> record(sub.buffer.get(), sub.buffer.get() + sub.recordSize);
    char *data = sub.buffer.get() + sub.recordSize;
    const uint32_t dataLength = sub.total - sub.recordSize;
    // These entries are converted once the answer is whole, while management entries were
    // converted piece by piece above.
    if (h.messageId == 2125)
        ConvertListConfigAnswer(record.data(), data, dataLength);
    Deliver(sub, management, data, int32_t(dataLength), record.data(), record.size(), out);
    // Passing on the ownership does not move the bytes, so the data pointer set by Deliver stays
    // valid. Expected is 0 by now, so a stray further piece is ignored.
    out->buffer = std::move(sub.buffer);
    sub.total = sub.offset = 0;
}

} // namespace

int32_t OnListData(CDvrChannel *channel, char *frame, int32_t length, void *extra, void *subscription) {
    auto *sub = static_cast<DealSubscription *>(subscription);
    if (!sub)
        return -1;
    ListDelivery delivery;
    {
        std::lock_guard<std::mutex> l(sub->lock);
        // Answers that arrive without a current handle or from another channel than the session's
        // are dropped.
        if (!sub->handle || channel != sub->channel || !frame)
            return 1;
        const OptrinetFrameHeader h = OptrinetFrameHeader::Read(reinterpret_cast<const uint8_t *>(frame));
        if (h.messageId == 2123) {
            if (extra)
                OnImportAnswer(*sub, static_cast<const FA_ImprotFaceImageInfoCallback_s *>(extra), &delivery);
        } else if ((h.messageId == 2125 || h.messageId == 2135 || h.messageId == 2137) &&
                   length >= int32_t(OptrinetFrameHeader::kSize)) {
            // The smaller of the announced and the received length counts. The length test above
            // keeps the subtraction from wrapping.
            const uint32_t bodyLength =
                std::min<uint32_t>(h.dataLength, uint32_t(length) - OptrinetFrameHeader::kSize);
            OnPiece(*sub, h, frame + OptrinetFrameHeader::kSize, bodyLength, &delivery);
        }
    }
    Run(delivery);
    return 1;
}

CBlackWhiteListDeal::CBlackWhiteListDeal(ISdkServices &sdk)
    : deal_(sdk, DealKind{kChannelWbList, 19, OnListData, false, false}) {
    InstallFaceRecordParsers();
}

int64_t CBlackWhiteListDeal::StartSession(CDvrDevice *device, int32_t channelNo) {
    return deal_.Start(device, channelNo, ShortOpenInfo());
}

int32_t CBlackWhiteListDeal::Operate(int64_t handle, int32_t type, int32_t listMode, int32_t libIndex,
                                     int32_t fileIndex, const char *path, int32_t gender) {
    // The manager's lock is held for the operation, so a stop cannot free the
    // session under it.
    return WithNotices([&] {
        return deal_.WithSubscription(handle, kNoSession, [&](DealSubscription &sub) {
            return OperateOn(sub, type, listMode, libIndex, fileIndex, path, gender);
        });
    });
}

int32_t CBlackWhiteListDeal::OperateEx(int64_t handle, const void *record, int32_t size, const char *path) {
    // The size must match exactly, as OperateExOn copies a whole record from the caller's memory.
    if (!record || size != kListRecordSize)
        return OPTRINET_BAD_ARGUMENT;
    return WithNotices([&] {
        return deal_.WithSubscription(handle, kNoSession, [&](DealSubscription &sub) {
            return OperateExOn(sub, static_cast<const char *>(record), path);
        });
    });
}

int32_t CBlackWhiteListDeal::ManagementData(int64_t handle, const void *record, int32_t size,
                                            const char *path) {
    if (!record || size != kManagementRecordSize)
        return OPTRINET_BAD_ARGUMENT;
    return WithNotices([&] {
        return deal_.WithSubscription(handle, kNoSession, [&](DealSubscription &sub) {
            // The const is cast away because ManagementOn writes the picture's length into the
            // caller's record at offset 116. When a path is given, the record must therefore be in
            // writable memory.
            return ManagementOn(sub, static_cast<char *>(const_cast<void *>(record)), path);
        });
    });
}
