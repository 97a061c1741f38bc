// Channel opening: the channel checks, the sub-connection claims of directly
// connected devices and the connect-backs of actively registered ones, and the
// filing rules of each table.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/conn/connect_socket.h"
#include "core/sdk/login.h"
#include "core/sdk/sdk_errors.h"
#include "core/session/channel_senders.h"
#include "core/session/channels.h"
#include "core/session/device_dispatch.h"
#include "core/session/dvr_device.h"
#include "core/util/settings.h"

namespace {

// Failure codes that OpenChannel leaves for GetOpenError. This one covers a socket that could not
// be made as well as a connect that failed.
constexpr int32_t kErrConnect = -11202;
// Also used when the request of a connect-back did go out but the device did not connect back in
// time.
constexpr int32_t kErrClaimNotSent = -11203;
constexpr int32_t kErrRet122 = -11204;
constexpr int32_t kErrRefused = -11502;
// Passed to Connect as it stands; the openWaitMs setting shortens the claim waits, not this.
constexpr int32_t kConnectTimeoutMs = 5000;
constexpr int kFaceCompareBuffers = 2097152;
constexpr int32_t kActionRequest = 5;

// How one channel type uses its sub-connection: role picks the slot table. Directly connected
// devices use waitMs, actively registered ones use backWaitMs and answerId.
struct SubType {
    int32_t role;
    int32_t waitMs;     // the claim reply's
    int32_t backWaitMs; // the connect-back's
    uint16_t answerId;  // the answer to the device's connect-back claim
};

// Download and playback share role 3 and therefore one connection. A new type needs an entry here,
// a case in both claim switches and one in the building switch of OpenOnSubConnection; without a
// claim case nothing is sent and the open fails.
SubType SubTypeOf(int32_t type) {
    switch (type) {
    case kChannelMedia:
        return {1, 5000, 5000, 1414};
    case kChannelDownload:
    case kChannelPlayback:
        return {3, 8000, 10000, 1425};
    case kChannelTalk:
        return {2, 2000, 5000, 1435};
    case kChannelFacePicture:
        return {4, 5000, 5000, 2101};
    case kChannelFaceCompare:
        return {5, 5000, 5000, 2110};
    case kChannelWbList:
        return {6, 5000, 5000, 2105};
    case kChannelCarPlate:
        return {7, 5000, 5000, 2105}; // the device expects the list's answer here
    case kChannelFaceMonitor:
        return {8, 5000, 5000, 2139};
    default:
        return {0, 0, 0, 0};
    }
}

// The callbacks go first, so that nothing the close sets off can call back into the session. Null
// is accepted, because a failed open may have no connection yet.
void Detach(ISocketInterface *c) {
    if (!c)
        return;
    c->SetCallbacks(nullptr, nullptr, nullptr, nullptr);
    c->Close();
}

// Playback and download carry no channel field of their own here: the number is the first four
// bytes of the entry record, copied out with memcpy so that alignment does not matter. The other
// sub-connection types use the short form.
int32_t ChannelOf(int32_t type, const ChannelOpenInfo *info) {
    if (type == kChannelDownload || type == kChannelPlayback) {
        int32_t n;
        std::memcpy(&n, static_cast<const PlaybackOpenInfo *>(info)->entry, sizeof n);
        return n;
    }
    return static_cast<const ShortOpenInfo *>(info)->channel;
}

} // namespace

// A nonzero setting replaces the type's wait altogether: with 300 set, both 5000 and 10000 become
// 300. With 0 the type's own time stands.
int32_t CDvrDevice::ClaimWaitMs(int32_t ms) const {
    const uint32_t shortened = OptrinetSettings().openWaitMs.load();
    return shortened ? int32_t(shortened) : ms;
}

void CDvrDevice::BindAddress(char *out, size_t size, int32_t *port) const {
    std::lock_guard<std::mutex> l(fieldsLock_);
    std::snprintf(out, size, "%s", bindAddress_);
    *port = bindPort_;
}

bool CDvrDevice::HasChannel(int32_t type, const ChannelOpenInfo *info) {
    if (type != kChannelMedia || !info)
        return false;
    // GetChannel hands out a reference, which is given back at once; only the fact that a channel
    // was there is kept.
    CDvrChannel *c = GetChannel(kChannelMedia, static_cast<const ShortOpenInfo *>(info)->channel, 0);
    if (!c)
        return false;
    c->channel_DecRef();
    return true;
}

// Sorts the types by how they reach the device: over a sub-connection, by a listed request,
// through the control slot, or over a single table. A null info, an unknown type or a media
// channel already open returns null without touching claimResult_, so no code is left for those
// cases.
CDvrChannel *CDvrDevice::OpenChannel(int32_t type, ChannelOpenInfo *info, int32_t option) {
    if (!info || HasChannel(type, info))
        return nullptr;
    switch (type) {
    case kChannelMedia:
    case kChannelDownload:
    case kChannelPlayback:
    case kChannelTalk:
    case kChannelFacePicture:
    case kChannelFaceCompare:
    case kChannelWbList:
    case kChannelCarPlate:
    case kChannelFaceMonitor:
        return OpenOnSubConnection(type, info);
    case kChannelSearch:
    case kChannelConfigSet:
        return OpenListChannel(type, info, option);
    case kChannelControl:
        return OpenControl(static_cast<ControlOpenInfo *>(info));
    case kChannelAlarm: {
        auto &form = *static_cast<ShortOpenInfo *>(info);
        // A subscription that never reached the device would leave a channel that
        // never hears an alarm.
        if (!SendAlarmSubscribe(main_.get(), sequence_.load(), sessionId_.load(), true)) {
            claimResult_.store(kErrClaimNotSent);
            return nullptr;
        }
        // If the allocation fails, FileOpened gets null and passes it on. An alarm channel already
        // in the table is replaced, not refused.
        return FileOpened(new (std::nothrow) CDvrAlarmChannel(this, type, form));
    }
    case kChannelUpgrade:
        return FileOpened(new (std::nothrow)
                              CDvrUpgradeChannel(this, type, *static_cast<UpgradeOpenInfo *>(info)));
    case kChannelTransSerial:
    case kChannelUpload:
        return OpenKindChannel(type, static_cast<KindOpenInfo *>(info));
    default:
        return nullptr;
    }
}

// Checks the channel number, then under claimLock_ gets a connection and has the device accept it,
// and last builds and files the channel. Directly connected devices are called from here; for
// accepted sockets the device is asked over the main connection to connect back.
CDvrChannel *CDvrDevice::OpenOnSubConnection(int32_t type, ChannelOpenInfo *info) {
    const SubType sub = SubTypeOf(type);
    const int32_t n = ChannelOf(type, info);
    // The slot arrays have 64 entries, so 0 to 63 is the outer bound for every type but talk,
    // which has a single slot. Most types must also fit the login's count: with ChannelNum 16 and
    // ExtraChannel 4, channel 19 passes and 20 is refused, while face compare, car plate and face
    // monitor may still use 20.
    if (type != kChannelTalk) {
        const DeviceLoginInfo login = LoginInfo();
        const bool countChecked =
            type != kChannelFaceCompare && type != kChannelCarPlate && type != kChannelFaceMonitor;
        if (n < 0 || n > 63 || (countChecked && n >= login.ChannelNum + login.ExtraChannel))
            return nullptr;
    }
    const bool shared = sub.role == 3;
    // Strict types report a refusal as kErrRefused, and they close their connection when the
    // channel cannot be allocated.
    const bool strict = !shared && type != kChannelTalk; // types 1 and 21 to 26
    const int32_t slotNo = type == kChannelTalk ? 0 : n;
    const uint32_t sid = sessionId_.load();
    // Both views of info are set up here, but only the one that fits the type may be read:
    // playInfo for download and playback, shortInfo for the rest.
    auto *shortInfo = static_cast<ShortOpenInfo *>(info);
    auto *playInfo = static_cast<PlaybackOpenInfo *>(info);

    // Opens of one session claim one after the other: they share the claim event
    // and the claim results.
    std::lock_guard<std::mutex> claim(claimLock_);

    // Besides keeping the connection alive during the open, this reference is passed to the
    // download or playback channel, which makes it one of the users of the shared connection.
    std::shared_ptr<ISocketInterface> sharedConn;
    std::shared_ptr<ISocketInterface> held; // the slot's connection, while conn is used
    ISocketInterface *conn = nullptr;
    // Ends an open that got as far as a connection. With detach the callbacks are removed before
    // closing, without it they stay. Code 0 leaves claimResult_ as it is. The slot is not emptied
    // here, so a later open may find the same connection object and connect it again.
    auto fail = [&](int32_t code, bool detach) -> CDvrChannel * {
        if (detach)
            Detach(conn);
        else if (conn)
            conn->Close();
        if (code)
            claimResult_.store(code);
        return nullptr;
    };
    // The session itself goes along as the last argument. This is done before Connect and before
    // any claim, so the answer that ends the wait has a way in.
    auto attach = [&](ISocketInterface *c) {
        c->SetCallbacks(&OnDeviceSocketEvent, &DispatchDeviceMessage, &DispatchAlarmCenterMessage, this);
    };

    if (socketKind_ != kOptrinetSocketAccepted) {
        // 1. The slot's connection, made when the slot is empty.
        if (shared) {
            sharedConn = DownloadConnection();
            if (!sharedConn) {
                sharedConn = std::shared_ptr<ISocketInterface>(SocketFactory(socketKind_));
                if (!sharedConn)
                    return fail(kErrConnect, false);
                sharedConn->SetRole(3);
                sharedConn->SetChannel(n);
                SetDownloadConnection(sharedConn);
            }
            conn = sharedConn.get();
        } else {
            // An existing connection is reused, and held keeps it alive even if the slot is
            // replaced or emptied while this open waits for its answer.
            held = SubConnection(sub.role, slotNo);
            conn = held.get();
            if (!conn) {
                std::shared_ptr<ISocketInterface> made = SocketFactory(socketKind_);
                if (!made)
                    return fail(kErrConnect, false);
                made->SetRole(sub.role);
                made->SetChannel(slotNo);
                if (type == kChannelFaceCompare)
                    made->SetBufferSize(kFaceCompareBuffers);
                held = made;
                conn = made.get();
                SetSubConnection(sub.role, slotNo, std::move(made));
            }
        }
        // 2, 3. Callbacks and connect.
        attach(conn);
        char bind[64];
        int32_t bindPort = 0;
        BindAddress(bind, sizeof bind, &bindPort);
        // Also called on a connection taken from the slot. A result of 0 or less is a failure, and
        // 2 means it was connected already.
        const int connected = conn->Connect(bind, bindPort, address_, port_, kConnectTimeoutMs);
        // A connection that failed to connect is taken out of its slot, so the next open starts
        // with a new one.
        if (connected <= 0) {
            conn->SetCallbacks(nullptr, nullptr, nullptr, nullptr);
            conn = nullptr;
            if (shared) {
                std::shared_ptr<ISocketInterface> mine;
                {
                    // The slot is cleared only if it still holds this connection, since another
                    // may have been put there meanwhile. Swapping into mine, declared outside the
                    // lock, means that a last reference is released after subConnLock_ is free.
                    std::lock_guard<std::mutex> l(subConnLock_);
                    if (subDownload_ == sharedConn)
                        mine.swap(subDownload_);
                }
                sharedConn.reset();
            } else {
                SetSubConnection(sub.role, slotNo, nullptr);
            }
            claimResult_.store(kErrConnect);
            return nullptr;
        }
        // 4 to 7. The claim, unless the shared connection was up already.
        if (!(shared && connected == 2)) {
            // The reset must come before the send: done afterwards, it could wipe out an answer
            // that arrived at once, and the wait would run to its end.
            claimEvent_.reset(); // a late answer to an earlier claim is not this one's
            bool sent = false;
            switch (type) {
            case kChannelMedia:
                sent = SendMonitorSubClaim(conn, sid, n, shortInfo->kind, shortInfo->values[0]);
                break;
            case kChannelDownload:
            case kChannelPlayback:
                sent = SendPlayBackSubClaim(conn, sid, playInfo->entry, playInfo->values[1] != 0,
                                            playInfo->values[2]);
                break;
            case kChannelTalk: {
                const OptrinetTalkFormat format = TalkFormat();
                // Talk also sends the session's audio format, copied out beforehand so that
                // fieldsLock_ is not held during the send.
                sent = SendTalkSubClaim(conn, sid, shortInfo->channel, &format);
                break;
            }
            case kChannelFacePicture:
                sent = SendFacePictureSubClaim(conn, sid, *shortInfo);
                break;
            case kChannelFaceCompare:
                sent = SendFaceCompareSubClaim(conn, sid, *shortInfo);
                break;
            case kChannelWbList:
                sent = SendWbListSubClaim(conn, sid, n, shortInfo->kind);
                break;
            case kChannelCarPlate:
                sent = SendCarPlateSubClaim(conn, sid, shortInfo->kind);
                break;
            case kChannelFaceMonitor:
                sent = SendFaceMonitorSubClaim(conn, sid, *shortInfo);
                break;
            default:
                break;
            }
            // A claim that never left cannot be answered: no channel, for every type.
            if (!sent)
                return fail(kErrClaimNotSent, type != kChannelTalk);
            // claimLock_ stays held during this wait, so other sub-connection opens of the session
            // queue behind it, for up to 8000 ms with playback unless the setting says otherwise.
            const bool answered = claimEvent_.wait(uint32_t(ClaimWaitMs(sub.waitMs)));
            claimEvent_.reset();
            // Talk has a result field of its own. Its failure passes code 0, so claimResult_ is
            // left alone, and the callbacks stay on the connection.
            if (type == kChannelTalk) {
                if (!answered || talkClaimResult_.load() != kOptrinetRetOk)
                    return fail(0, false);
            } else {
                const int32_t ret = claimResult_.load();
                // The timeout is tested before the result, because without an answer claimResult_
                // may still hold the value of an earlier open.
                if (!answered)
                    return fail(OPTRINET_TIMEOUT, true);
                // The device's own code is replaced by one of ours: an answer of 122 leaves -11204
                // for GetOpenError, and any other refusal leaves the strict or the shared code.
                if (ret == 122)
                    return fail(kErrRet122, true);
                if (ret != kOptrinetRetOk)
                    return fail(strict ? kErrRefused : OPTRINET_OPEN_CHANNEL_ERROR, true);
            }
        }
    } else {
        // Connect-back: the device opens the connection to our server.
        if (shared)
            sharedConn = DownloadConnection();
        // A shared connection that already exists is used again without asking the device; only
        // its callbacks and channel number are set anew.
        if (shared && sharedConn) {
            conn = sharedConn.get();
            attach(conn);
            conn->SetRole(3);
            conn->SetChannel(n);
        } else {
            ISocketInterface *main = main_.get();
            // Event and flag are both prepared before the request leaves, so a device that
            // connects back at once is not missed. The flag stays 1 until the wait is over.
            claimEvent_.reset();
            waiting.store(1);
            bool sent = false;
            switch (type) {
            case kChannelMedia:
                sent = SendMonitorClaim(main, sid, n, shortInfo->kind, shortInfo->values[0], kActionRequest);
                break;
            case kChannelDownload:
            case kChannelPlayback:
                sent = SendPlayBackClaim(main, sid, playInfo->entry, 5, playInfo->values[1] != 0,
                                         playInfo->values[0], playInfo->values[2]);
                break;
            case kChannelTalk:
                sent = SendTalkClaim(main, sid, shortInfo->channel, 3, nullptr);
                break;
            case kChannelFacePicture:
                sent = SendFacePictureControl(main, sid, n, kActionRequest);
                break;
            case kChannelFaceCompare:
                sent = SendFaceCompareControl(main, sid, n, kActionRequest);
                break;
            case kChannelWbList:
                sent = SendWbListControl(main, sid, n, kActionRequest);
                break;
            case kChannelCarPlate:
                sent = SendCarPlateControl(main, sid, kActionRequest);
                break;
            case kChannelFaceMonitor:
                sent = SendFaceMonitorControl(main, sid, n, n, kActionRequest);
                break;
            default:
                break;
            }
            // A request that could not be sent skips the wait and fails at once.
            const bool answered = sent && claimEvent_.wait(uint32_t(ClaimWaitMs(sub.backWaitMs)));
            claimEvent_.reset();
            waiting.store(0);
            // Neither an unsent request nor a device that did not connect back
            // gives a channel with no connection under it.
            if (!answered) {
                // Here a shared open has no connection to close. For the other types, a connection
                // left in the slot by an earlier open is detached and closed.
                held = shared ? nullptr : SubConnection(sub.role, slotNo);
                conn = held.get();
                return fail(kErrClaimNotSent, true);
            }
            // 5. The slot's connection of kind 3, bound to the connection the device opened.
            if (shared) {
                sharedConn = std::shared_ptr<ISocketInterface>(SocketFactory(kOptrinetSocketAccepted));
                if (!sharedConn)
                    return fail(OPTRINET_NO_MEMORY, false);
                sharedConn->SetRole(3);
                sharedConn->SetChannel(n);
                SetDownloadConnection(sharedConn);
                conn = sharedConn.get();
            } else {
                // The slot may still hold the object of an earlier open; it is then bound to the
                // new incoming connection instead of being replaced.
                held = SubConnection(sub.role, slotNo);
                conn = held.get();
                if (!conn) {
                    std::shared_ptr<ISocketInterface> made = SocketFactory(kOptrinetSocketAccepted);
                    if (!made)
                        return fail(OPTRINET_NO_MEMORY, false);
                    made->SetRole(sub.role);
                    made->SetChannel(slotNo);
                    if (type == kChannelFaceCompare)
                        made->SetBufferSize(kFaceCompareBuffers);
                    held = made;
                    conn = made.get();
                    SetSubConnection(sub.role, slotNo, std::move(made));
                }
            }
            attach(conn);
            auto *back = dynamic_cast<CconnectSocket *>(conn);
            auto *mainAccepted = dynamic_cast<CconnectSocket *>(main);
            if (back) {
                // pendingSubConnection belongs to pendingLock_, which is held across Attach so
                // that the number cannot change before it is used. The server socket is taken from
                // the main connection, or is null if that is of another class.
                QDTools::CReadWriteMutexLock pending(pendingLock_, false);
                back->Attach(mainAccepted ? mainAccepted->GetServerSocket() : nullptr, pendingSubConnection);
            }
            // The answer goes out on the sub-connection, so Attach has to come first. Its message
            // number depends on the type, for example 1414 for media and 1425 for playback.
            sendActiveRigResponse(conn, sid, true, sub.answerId);
        }
    }

    // Building and filing.
    CDvrChannel *channel = nullptr;
    switch (type) {
    case kChannelMedia:
        channel = new (std::nothrow) CDvrMediaChannel(this, type, *shortInfo);
        break;
    case kChannelDownload:
    case kChannelPlayback:
        channel = new (std::nothrow) CDvrDownLoadChannel(this, type, *playInfo, sharedConn);
        break;
    case kChannelTalk:
        channel = new (std::nothrow) CDvrTalkChannel(this, type, *shortInfo);
        break;
    case kChannelFacePicture:
        channel = new (std::nothrow) CDvrFacePictureChannel(this, type, *shortInfo);
        break;
    case kChannelFaceCompare:
        channel = new (std::nothrow) CDvrFaceCompareResultChannel(this, type, *shortInfo);
        break;
    case kChannelWbList:
        channel = new (std::nothrow) CdvrFaceBlackAndWhiteListChannel(this, type, *shortInfo);
        break;
    case kChannelCarPlate:
        channel = new (std::nothrow) CDvrCarLicensePlateChannel(this, type, *shortInfo);
        break;
    case kChannelFaceMonitor:
        channel = new (std::nothrow) CDvrFaceMonitorChannel(this, type, *shortInfo);
        break;
    default:
        break;
    }
    // Shared and talk opens leave their connection up and set no code here.
    if (!channel)
        return strict ? fail(OPTRINET_NO_MEMORY, true) : nullptr;
    return FileOpened(channel);
}

// Opens a channel that needs no sub-connection: an installed sender issues the request, and the
// channel remembers the sequence number it went out with.
CDvrChannel *CDvrDevice::OpenListChannel(int32_t type, ChannelOpenInfo *info, int32_t option) {
    ListTable &table = type == kChannelSearch ? search_ : configSet_;
    const uint32_t sid = sessionId_.load();
    if (type == kChannelSearch) {
        auto &form = *static_cast<QueryOpenInfo *>(info);
        // Any other query kind is refused before a request is sent.
        switch (form.queryKind) {
        case 0:
        case 1:
        case 5:
        case 16:
        case 17:
        case 18:
        case 20:
        case 21:
            break;
        default:
            return nullptr;
        }
        if (form.queryKind == 0 || form.queryKind == 18) {
            const DeviceLoginInfo login = LoginInfo();
            // As an unsigned number a negative channel becomes huge and fails the check: -1 turns
            // into 4294967295. The value 255 passes whatever the device's channel count is.
            const uint32_t n = uint32_t(form.channel);
            if (n != 255 && n >= uint32_t(login.ChannelNum + login.ExtraChannel))
                return nullptr;
        }
        QueryRequestSender send = GetQueryRequestSender();
        if (!send)
            return nullptr;
        // The list lock is held from the request until the channel is listed, so the
        // reply's lookup finds it.
        QDTools::CReadWriteMutexLock lock(table.lock, true);
        const int32_t sequence = sequence_.load();
        if (!send(this, form, sequence, sid))
            return nullptr;
        auto *channel = new (std::nothrow) CDvrSearchChannel(this, type, form, sequence);
        if (!channel)
            return nullptr;
        // The number moves on only when the channel exists: a request sent with 7 leaves 8 for the
        // next, while a failed open leaves 7.
        sequence_.store(sequence + 1);
        channel->channel_AddRef(); // the list's
        table.channels.push_back(channel);
        return channel;
    }
    auto &form = *static_cast<ConfigSetOpenInfo *>(info);
    ConfigSetRequestSender send = GetConfigSetRequestSender();
    // Only kind 5 can be opened, and only once a sender has been installed.
    if (form.kind != 5 || !send)
        return nullptr;
    // Held from the request to the listing for the same reason as with a search.
    QDTools::CReadWriteMutexLock lock(table.lock, true);
    const int32_t sequence = sequence_.load();
    if (!send(this, form, sequence, sid, option))
        return nullptr;
    auto *channel = new (std::nothrow) CDvrConfigChannel(this, type, form, sequence);
    if (!channel)
        return nullptr;
    sequence_.store(sequence + 1);
    // The list's own reference; the one the channel was built with goes to the caller.
    channel->channel_AddRef();
    table.channels.push_back(channel);
    return channel;
}

// Runs one control exchange under the session's control slot. Until a channel exists, each failure
// after the slot was taken must give it back here; from then on the channel's end does so, and a
// second release here would be one too many.
CDvrChannel *CDvrDevice::OpenControl(ControlOpenInfo *info) {
    ISocketInterface *main = main_.get();
    const uint32_t sid = sessionId_.load();
    // Kind 1, action 1: the referenced channel stops itself.
    if (info->kind == 1 && info->value2 == 1) {
        // For this action entry is a pointer to an open channel. For the other actions of kind 1
        // it points to a playback entry record, so the two cases must not be mixed.
        auto *target = static_cast<CDvrChannel *>(info->entry);
        if (!target || (target->GetType() != kChannelDownload && target->GetType() != kChannelPlayback))
            return nullptr;
        if (!AcquireControlSlot())
            return nullptr;
        // Only a return of 1 counts as stopped. On success no request is sent from here; the
        // control channel built at the end takes over the slot.
        if (static_cast<CDvrDownLoadChannel *>(target)->Stop() != 1) {
            ReleaseControlSlot();
            return nullptr;
        }
    } else {
        if (info->kind < 0 || info->kind > 26)
            return nullptr;
        // The record behind entry is copied further down, so it must be there.
        if (info->kind == 1 && !info->entry)
            return nullptr;
        if (!AcquireControlSlot())
            return nullptr;
        // Filed before its request goes out: an answer that comes at once finds it.
        auto *fresh = new (std::nothrow) CDvrControlChannel(this, kChannelControl, *info);
        if (!fresh) {
            ReleaseControlSlot();
            return nullptr;
        }
        CDvrChannel *channel = FileOpened(fresh);
        if (!channel)
            return nullptr; // its end gave the slot back
        bool sent = false;
        switch (info->kind) {
        case 0:
            sent =
                SendMonitorClaim(main, sid, info->channel, int32_t(info->param), info->value1, info->value2);
            break;
        case 1: {
            uint8_t entry[kPlaybackEntrySize];
            std::memcpy(entry, info->entry, sizeof entry);
            sent = SendPlayBackClaim(main, sid, entry, info->value2, info->param != 0, info->value1,
                                     info->value5);
            break;
        }
        case 4: {
            // With value1 at 0 the request carries the session's talk format; with any other value
            // it carries none.
            const OptrinetTalkFormat format = TalkFormat();
            sent = SendTalkClaim(main, sid, info->channel, info->value1 == 0 ? 0 : info->value1,
                                 info->value1 == 0 ? &format : nullptr);
            break;
        }
        case 17:
            sent = SendFacePictureControl(main, sid, info->channel, info->value2);
            break;
        case 18:
            sent = SendFaceCompareControl(main, sid, info->channel, info->value2);
            break;
        case 19:
            sent = SendWbListControl(main, sid, info->channel, info->value2);
            break;
        case 20:
            sent = SendCarPlateControl(main, sid, info->value2);
            break;
        case 22:
            // Only the low 32 bits of param are sent: 0x100000005 goes out as 5.
            sent = SendFaceMonitorControl(main, sid, info->channel, int32_t(info->param & 0xFFFFFFFF),
                                          info->value2);
            break;
        default:
            // Kinds without a case of their own depend on the installed sender. With none
            // installed, sent stays false and the channel is taken down again.
            if (ControlRequestSender send = GetControlRequestSender())
                sent = send(this, *info, sid);
            break;
        }
        if (!sent) {
            channel->Close(); // leaves the table and gives the slot back
            // Close took away the table's reference; this gives up the one meant for the caller.
            channel->channel_DecRef();
            return nullptr;
        }
        return channel;
    }
    auto *channel = new (std::nothrow) CDvrControlChannel(this, kChannelControl, *info);
    if (!channel) {
        ReleaseControlSlot();
        return nullptr;
    }
    return FileOpened(channel);
}

// Serial and upload channels are shared: a second open joins the existing channel and returns the
// same pointer with one more reference, so each opener has its own to give back.
CDvrChannel *CDvrDevice::OpenKindChannel(int32_t type, KindOpenInfo *info) {
    SingleTable &t = *Single(type);
    {
        QDTools::CReadWriteMutexLock lock(t.lock, true);
        if (CDvrChannel *existing = t.channel) {
            const bool attached = type == kChannelTransSerial
                                      ? static_cast<CTransChannel *>(existing)->AttachCallback(*info)
                                      : static_cast<CUploadChannel *>(existing)->AddKind(*info);
            // A count of 0 means the channel is already being destroyed, so it must not be handed
            // out.
            if (!attached || existing->channel_AddRef() == 0)
                return nullptr;
            return existing;
        }
    }
    // Built after the block above has released the table lock, because FileOpened takes that lock
    // itself.
    CDvrChannel *channel =
        type == kChannelTransSerial
            ? static_cast<CDvrChannel *>(new (std::nothrow) CTransChannel(this, type, *info))
            : static_cast<CDvrChannel *>(new (std::nothrow) CUploadChannel(this, type, *info));
    return FileOpened(channel);
}

// Puts the channel in its table with a reference of the table's own and returns it with the
// caller's reference untouched. A taken slot is refused for playback only: a second download on
// channel 3 replaces the first, a second playback on 3 returns null.
CDvrChannel *CDvrDevice::FileOpened(CDvrChannel *channel) {
    if (!channel)
        return nullptr;
    const int32_t type = channel->GetType();
    CDvrChannel *old = nullptr;
    if (ArrayTable *t = Array(type)) {
        const int32_t n = channel->GetChannelNo();
        {
            QDTools::CReadWriteMutexLock lock(t->lock, true);
            // The unsigned comparison also catches negative numbers. The lock is released before
            // the refused channel is let go, since ending a channel must not happen under a table
            // lock.
            if (uint32_t(n) >= uint32_t(kSlots) || (type == kChannelPlayback && t->slots[size_t(n)])) {
                lock.Unlock();
                channel->Orphan(); // it never was in a table: its end sends nothing
                channel->channel_DecRef();
                return nullptr;
            }
            // The replaced channel loses only the table's reference; whoever else holds one can go
            // on using it.
            old = t->slots[size_t(n)];
            channel->channel_AddRef(); // the table's
            t->slots[size_t(n)] = channel;
        }
    } else if (SingleTable *t = Single(type)) {
        QDTools::CReadWriteMutexLock lock(t->lock, true);
        old = t->channel;
        channel->channel_AddRef();
        t->channel = channel;
    } else {
        // A type with neither kind of table cannot be filed here, so the channel's first reference
        // is dropped and the open fails.
        channel->channel_DecRef();
        return nullptr;
    }
    // Done after the table lock is released, as this may be the last reference and end the old
    // channel.
    if (old)
        old->channel_DecRef();
    return channel;
}
