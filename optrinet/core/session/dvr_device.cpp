/*
 * Keeps the state of one device session: its main connection, its sub-connections by role and
 * slot, and the tables that file open channels by type. FileChannel gives a table its own
 * reference to a channel, GetChannel lends another to whoever delivers a frame, and CloseChannel
 * returns the table's and closes the connection that is no longer needed. Each table has its own
 * lock, the sub-connections share subConnLock_, and the login, talk format, build time and bind
 * fields share fieldsLock_. The session counts its own references too, and when it is destroyed it
 * cuts surviving channels off from itself.
 */
#include "core/session/dvr_device.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/crypto/scrambler.h"
#include "core/proto/frame_header.h"
#include "core/util/library_log.h"
#include "core/util/settings.h"
#include "exchange/exchange_al.h"

namespace {

constexpr uint16_t kKeepAliveId = 1006;

// The sub-connection role that serves an array channel type (0: none of its own).
int32_t RoleOfType(int32_t type) {
    switch (type) {
    case kChannelMedia:
        return 1;
    case kChannelFacePicture:
        return 4;
    case kChannelFaceCompare:
        return 5;
    case kChannelWbList:
        return 6;
    case kChannelCarPlate:
        return 7;
    case kChannelFaceMonitor:
        return 8;
    // Download and playback also land here: they share role 3, which CloseChannel handles apart.
    // SubConnection returns null for role 0.
    default:
        return 0;
    }
}

void Detach(ISocketInterface *c) {
    // The callbacks go first, so that a close made on our side is not reported as a lost
    // connection.
    c->SetCallbacks(nullptr, nullptr, nullptr, nullptr);
    c->Close();
}

} // namespace

// Takes over the main connection. The two unnamed strings are not used.
CDvrDevice::CDvrDevice(int32_t loginPath, const DeviceLoginInfo &info,
                       std::unique_ptr<ISocketInterface> connection, const char *address,
                       const char *p2pIdentifier, int32_t port, const char *, const char *,
                       OptrinetDeviceEventCallback eventCallback, void *eventUser, int32_t socketKind)
    : loginPath_(loginPath), socketKind_(socketKind), main_(std::move(connection)), port_(port),
      eventCallback_(eventCallback), eventUser_(eventUser), loginInfo_(info) {
    if (address)
        std::snprintf(address_, sizeof address_, "%s", address);
    openedWith_ = p2pIdentifier ? p2pIdentifier : "";
    // Only login path 1 fills the P2P fields, and there the port passed in is also kept as the
    // local P2P port.
    if (loginPath_ == 1) {
        p2pIdentifier_ = openedWith_;
        p2pLocalPort_ = port;
    }
}

CDvrDevice::~CDvrDevice() {
    // Every table entry holds its own reference: dropping it leaves a channel that
    // an opener still holds alive until the opener lets go.
    for (ArrayTable *t : {&media_, &download_, &playback_, &facePicture_, &faceCompare_, &wbList_, &carPlate_,
                          &faceMonitor_}) {
        for (CDvrChannel *&c : t->slots) {
            if (c) {
                // Orphan comes before the release: a channel that outlives this session must no
                // longer hold a pointer to it.
                c->Orphan();
                c->channel_DecRef();
            }
            c = nullptr;
        }
    }
    for (ListTable *t : {&search_, &configSet_}) {
        // No null test is needed here, since FileChannel refuses null before it adds to a list.
        for (CDvrChannel *c : t->channels) {
            c->Orphan();
            c->channel_DecRef();
        }
        t->channels.clear();
    }
    for (SingleTable *t : {&upgrade_, &alarm_, &control_, &transSerial_, &talk_, &upload_}) {
        if (t->channel) {
            t->channel->Orphan();
            t->channel->channel_DecRef();
        }
        t->channel = nullptr;
    }
    // Connections go after the channels. A reset gives up only the slot's share, so a connection
    // that someone still holds lives on until they release it.
    for (auto *a :
         {&subMedia_, &subFacePicture_, &subFaceCompare_, &subWbList_, &subCarPlate_, &subFaceMonitor_})
        for (auto &c : *a)
            c.reset();
    subDownload_.reset();
    subTalk_.reset();
    if (main_) {
        OptrinetLog::Write("delete tcp socket!\n");
        main_.reset();
    }
}

// Returns 0 once the count has reached zero; the caller must then leave the session alone and owes
// no device_DecRef.
int32_t CDvrDevice::device_AddRef() {
    return AtomicIncrementUnlessDead(&refs_);
}

int32_t CDvrDevice::device_DecRef() {
    const int32_t left = AtomicDecrement(&refs_);
    if (left == 0) {
        OptrinetLog::Write("CDvrDevice::device_DecRef delete device object! LifeCount = 0\n");
        // No member may be touched after this line, which is why the result is a constant.
        delete this;
        return 0;
    }
    return left < 0 ? 0 : left;
}

// A null result tells callers that the type is not kept by channel number, and they go on to try
// the lists and then the single slots.
CDvrDevice::ArrayTable *CDvrDevice::Array(int32_t type) {
    switch (type) {
    case kChannelMedia:
        return &media_;
    case kChannelDownload:
        return &download_;
    case kChannelPlayback:
        return &playback_;
    case kChannelFacePicture:
        return &facePicture_;
    case kChannelFaceCompare:
        return &faceCompare_;
    case kChannelWbList:
        return &wbList_;
    case kChannelCarPlate:
        return &carPlate_;
    case kChannelFaceMonitor:
        return &faceMonitor_;
    default:
        return nullptr;
    }
}

CDvrDevice::SingleTable *CDvrDevice::Single(int32_t type) {
    switch (type) {
    case kChannelUpgrade:
        return &upgrade_;
    case kChannelAlarm:
        return &alarm_;
    case kChannelControl:
        return &control_;
    case kChannelTransSerial:
        return &transSerial_;
    case kChannelTalk:
        return &talk_;
    case kChannelUpload:
        return &upload_;
    default:
        return nullptr;
    }
}

// The caller must hold subConnLock_ for as long as it uses the returned array. Roles 2 and 3 give
// null because each has one connection of its own and no slots.
std::array<std::shared_ptr<ISocketInterface>, CDvrDevice::kSlots> *CDvrDevice::SubArray(int32_t role) {
    switch (role) {
    case 1:
        return &subMedia_;
    case 4:
        return &subFacePicture_;
    case 5:
        return &subFaceCompare_;
    case 6:
        return &subWbList_;
    case 7:
        return &subCarPlate_;
    case 8:
        return &subFaceMonitor_;
    default:
        return nullptr;
    }
}

// Finds an open channel and adds a reference that the caller must return with channel_DecRef. The
// index is a slot number for array types and a request sequence for the lists; single types ignore
// it.
CDvrChannel *CDvrDevice::GetChannel(int32_t type, int32_t index, int32_t queryKind) {
    CDvrChannel *found = nullptr;
    if (ArrayTable *t = Array(type)) {
        QDTools::CReadWriteMutexLock lock(t->lock, false);
        // The cast turns a negative index into a huge one, -1 into 4294967295, so a single
        // comparison rejects both ends of the range.
        if (uint32_t(index) < uint32_t(kSlots))
            found = t->slots[size_t(index)];
        // The reference is taken while the table is still locked. After unlocking, a CloseChannel
        // on another thread could release the last one before we add ours.
        if (found && found->channel_AddRef() == 0)
            found = nullptr;
        return found;
    }
    if (type == kChannelSearch || type == kChannelConfigSet) {
        ListTable &t = type == kChannelSearch ? search_ : configSet_;
        QDTools::CReadWriteMutexLock lock(t.lock, false);
        for (CDvrChannel *c : t.channels) {
            // Config-set channels match by sequence alone. If two entries match, the one filed
            // first is returned.
            if (c->GetSequence() == index && (type == kChannelConfigSet || c->GetQueryKind() == queryKind)) {
                found = c;
                break;
            }
        }
        if (found && found->channel_AddRef() == 0)
            found = nullptr;
        return found;
    }
    if (SingleTable *t = Single(type)) {
        QDTools::CReadWriteMutexLock lock(t->lock, false);
        found = t->channel;
        if (found && found->channel_AddRef() == 0)
            found = nullptr;
    }
    return found;
}

// Makes a channel reachable for incoming frames. The table adds its own reference to the opener's,
// so a new channel goes from 1 to 2. False means null, an unknown type, a number out of range, an
// occupied slot or a dying channel, and the count is then unchanged.
bool CDvrDevice::FileChannel(CDvrChannel *channel) {
    if (!channel)
        return false;
    const int32_t type = channel->GetType();
    if (ArrayTable *t = Array(type)) {
        const int32_t n = channel->GetChannelNo();
        QDTools::CReadWriteMutexLock lock(t->lock, true);
        // channel_AddRef stands last, so that a refusal for range or an occupied slot leaves no
        // stray reference behind.
        if (uint32_t(n) >= uint32_t(kSlots) || t->slots[size_t(n)] || channel->channel_AddRef() == 0)
            return false;
        t->slots[size_t(n)] = channel;
        return true;
    }
    if (type == kChannelSearch || type == kChannelConfigSet) {
        ListTable &t = type == kChannelSearch ? search_ : configSet_;
        QDTools::CReadWriteMutexLock lock(t.lock, true);
        if (channel->channel_AddRef() == 0)
            return false;
        t.channels.push_back(channel);
        return true;
    }
    if (SingleTable *t = Single(type)) {
        QDTools::CReadWriteMutexLock lock(t->lock, true);
        // As with the arrays, the slot is tested before the reference is taken.
        if (t->channel || channel->channel_AddRef() == 0)
            return false;
        t->channel = channel;
        return true;
    }
    return false;
}

// Takes the channel out of its table and returns the table's reference; the opener's own stays
// with the opener. The entry is removed before any connection is closed, so later frames no longer
// find the channel.
void CDvrDevice::CloseChannel(CDvrChannel *channel) {
    if (!channel)
        return;
    const int32_t type = channel->GetType();
    const int32_t n = channel->GetChannelNo();
    CDvrChannel *taken = nullptr;
    if (type == kChannelDownload || type == kChannelPlayback) {
        {
            // CloseDownloadIfUnused locks these two in the same order, playback and then download.
            // Reversing it in one place could deadlock two closing threads.
            QDTools::CReadWriteMutexLock playbackLock(playback_.lock, true);
            QDTools::CReadWriteMutexLock downloadLock(download_.lock, true);
            ArrayTable &own = type == kChannelDownload ? download_ : playback_;
            // The slot is cleared only if it holds this very channel, so a second close cannot
            // evict a successor with the same number.
            if (uint32_t(n) < uint32_t(kSlots) && own.slots[size_t(n)] == channel) {
                taken = channel;
                own.slots[size_t(n)] = nullptr;
            }
        }
        // Released outside the locks, because this may destroy the channel and run its destructor.
        if (taken)
            taken->channel_DecRef();
        // This has to follow the clearing of the slot, or the channel being closed would itself
        // count as a user of the connection.
        CloseDownloadIfUnused();
        return;
    }
    if (ArrayTable *t = Array(type)) {
        {
            QDTools::CReadWriteMutexLock lock(t->lock, true);
            if (uint32_t(n) < uint32_t(kSlots) && t->slots[size_t(n)] == channel) {
                taken = channel;
                t->slots[size_t(n)] = nullptr;
            }
        }
        if (taken)
            taken->channel_DecRef();
        // The copied pointer keeps the connection alive while it is closed without subConnLock_
        // held.
        const std::shared_ptr<ISocketInterface> sub =
            uint32_t(n) < uint32_t(kSlots) ? SubConnection(RoleOfType(type), n) : nullptr;
        if (sub)
            Detach(sub.get()); // the object stays in its slot for the next open
        return;
    }
    if (type == kChannelSearch || type == kChannelConfigSet) {
        ListTable &t = type == kChannelSearch ? search_ : configSet_;
        {
            QDTools::CReadWriteMutexLock lock(t.lock, true);
            for (auto it = t.channels.begin(); it != t.channels.end(); ++it) {
                if (*it == channel) {
                    taken = channel;
                    t.channels.erase(it);
                    // The erase invalidates the iterator, so the loop must stop here.
                    break;
                }
            }
        }
        if (taken)
            taken->channel_DecRef();
        return;
    }
    if (SingleTable *t = Single(type)) {
        {
            QDTools::CReadWriteMutexLock lock(t->lock, true);
            // The control slot is cleared whichever control channel it holds.
            if (t->channel == channel || (type == kChannelControl && t->channel)) {
                // The occupant is taken, not the argument: for control the two may differ, and the
                // reference to return belongs to the one in the slot.
                taken = t->channel;
                t->channel = nullptr;
            }
        }
        if (taken)
            taken->channel_DecRef();
        if (type == kChannelTalk) {
            std::lock_guard<std::mutex> l(subConnLock_);
            if (subTalk_)
                subTalk_->Close(); // callbacks stay: its close is reported
        }
    }
}

// All downloads and playbacks of a session share one connection, so it is closed only when both
// tables are empty.
void CDvrDevice::CloseDownloadIfUnused() {
    {
        QDTools::CReadWriteMutexLock playbackLock(playback_.lock, false);
        QDTools::CReadWriteMutexLock downloadLock(download_.lock, false);
        for (CDvrChannel *c : playback_.slots)
            if (c)
                return;
        for (CDvrChannel *c : download_.slots)
            if (c)
                return;
    }
    std::shared_ptr<ISocketInterface> last;
    {
        std::lock_guard<std::mutex> l(subConnLock_);
        // Swapping under the lock lets one thread win: if two closes both find the tables empty,
        // the first gets the connection and the second gets null. Closing then happens without the
        // lock.
        last.swap(subDownload_);
    }
    if (last)
        Detach(last.get());
}

// The control slot: one control exchange of a session at a time; the control
// channel lets it go when it closes.
bool CDvrDevice::AcquireControlSlot() {
    std::unique_lock<std::mutex> l(controlSlotLock_);
    // The predicate is checked again after each wake-up, so a spurious one does not grant the
    // slot. On a timeout the result is false and the caller must not release a slot it never got.
    if (!controlSlotFree_.wait_for(l, std::chrono::milliseconds(OptrinetSettings().controlSlotWaitMs.load()),
                                   [this] { return !controlBusy_; }))
        return false;
    controlBusy_ = true;
    return true;
}

void CDvrDevice::ReleaseControlSlot() {
    {
        std::lock_guard<std::mutex> l(controlSlotLock_);
        controlBusy_ = false;
    }
    // One wake-up is enough, since only one waiter can take the slot.
    controlSlotFree_.notify_one();
}

// Closes the connections but leaves the channels filed in their tables; those go through
// CloseChannel or the destructor.
int32_t CDvrDevice::CloseAll() {
    if (main_)
        Detach(main_.get());
    std::vector<std::shared_ptr<ISocketInterface>> subs;
    std::shared_ptr<ISocketInterface> shared;
    {
        // Pointers are only copied under the lock and closed after it, so that closing does not
        // block threads that need subConnLock_.
        std::lock_guard<std::mutex> l(subConnLock_);
        for (auto *a :
             {&subMedia_, &subFacePicture_, &subFaceCompare_, &subWbList_, &subCarPlate_, &subFaceMonitor_})
            for (auto &c : *a)
                if (c)
                    subs.push_back(c);
        if (subTalk_)
            subs.push_back(subTalk_);
        shared = subDownload_;
    }
    // The slots keep their objects until the session goes: only closed here.
    for (const std::shared_ptr<ISocketInterface> &c : subs)
        Detach(c.get());
    if (shared)
        Detach(shared.get());
    return 0;
}

int32_t CDvrDevice::GetParam(int32_t kind, uint32_t *out) {
    if (!out)
        return -1;
    // Any other kind still returns 0 and leaves *out as it was, so the caller should initialise
    // it.
    if (kind == kParamSessionId)
        *out = sessionId_.load();
    return 0;
}

// What value points to depends on the kind: a uint32_t for the session id, an OptrinetTalkFormat
// for the talk format. Unknown kinds, and null for these two, change nothing and still return 0.
int32_t CDvrDevice::SetParam(int32_t kind, const void *value) {
    if (kind == kParamSessionId && value) {
        uint32_t id;
        std::memcpy(&id, value, sizeof id);
        sessionId_.store(id);
    } else if (kind == kParamTalkFormat && value) {
        std::lock_guard<std::mutex> l(fieldsLock_);
        std::memcpy(&talkFormat_, value, sizeof talkFormat_);
    } else if (kind == kParamKeepAliveTick) {
        // Here the pointer serves only as a flag and is not read: non-null ticks the
        // sub-connections as well.
        return SetParamFlag(kind, value != nullptr);
    }
    return 0;
}

// The main connection is ticked in either case; the shared download and talk connections only when
// flag is true.
int32_t CDvrDevice::SetParamFlag(int32_t kind, bool flag) {
    if (kind != kParamKeepAliveTick)
        return 0;
    if (main_)
        main_->HeartbeatTick();
    if (flag) {
        // DownloadConnection locks subConnLock_ itself, so it has to run before the guard below;
        // the mutex is not recursive and the thread would block on itself.
        std::shared_ptr<ISocketInterface> shared = DownloadConnection();
        if (shared)
            shared->HeartbeatTick();
        std::lock_guard<std::mutex> l(subConnLock_);
        if (subTalk_)
            subTalk_->HeartbeatTick();
    }
    return 0;
}

// Builds the keep-alive frame and gives it to the main connection together with its timing. The
// session id is written into the JSON text and the header at this point, so the id must be set
// first, and a later change needs another call.
void CDvrDevice::SendKeepAlive(int32_t periodSeconds, int32_t idleTimeoutSeconds) {
    RequestHeader request{};
    request.Name = "KeepAlive";
    request.SessionID = sessionId_.load();
    std::string text;
    TExchangeAL<RequestHeader>::toJson(&request, &text);
    std::vector<char> body(text.begin(), text.end());
    body.push_back('\0'); // the terminator travels and is counted
    // ScramblePayload is given no length, so the terminator has to be in place before this call.
    ScramblePayload(body.data());
    OptrinetFrameHeader header;
    header.sessionId = request.SessionID;
    header.messageId = kKeepAliveId;
    const std::string frame = BuildOptrinetFrame(header, body.data(), body.size());
    if (main_)
        main_->SetHeartbeat(frame.data(), int(frame.size()), periodSeconds, idleTimeoutSeconds);
}

int32_t CDvrDevice::getChannelNum() const {
    std::lock_guard<std::mutex> l(fieldsLock_);
    return loginInfo_.ChannelNum;
}

int32_t CDvrDevice::getDigChannelNum() const {
    std::lock_guard<std::mutex> l(fieldsLock_);
    // The channels beyond the video inputs: 16 in all with 4 inputs gives 12. Both numbers are
    // read under one lock, so they come from the same state.
    return loginInfo_.ChannelNum - loginInfo_.VideoInChannel;
}

DeviceLoginInfo CDvrDevice::LoginInfo() const {
    std::lock_guard<std::mutex> l(fieldsLock_);
    return loginInfo_;
}

void CDvrDevice::SetLoginInfo(const DeviceLoginInfo &info) {
    std::lock_guard<std::mutex> l(fieldsLock_);
    loginInfo_ = info;
}

// Also shifts the result of getDigChannelNum, which subtracts this count.
void CDvrDevice::SetVideoInChannel(int32_t count) {
    std::lock_guard<std::mutex> l(fieldsLock_);
    loginInfo_.VideoInChannel = count;
}

void CDvrDevice::SetBuildTime(const SDK_SYSTEM_TIME &time) {
    std::lock_guard<std::mutex> l(fieldsLock_);
    buildTime_ = time;
}

SDK_SYSTEM_TIME CDvrDevice::BuildTime() const {
    std::lock_guard<std::mutex> l(fieldsLock_);
    return buildTime_;
}

void CDvrDevice::SetBindAddress(const char *address, int32_t port) {
    std::lock_guard<std::mutex> l(fieldsLock_);
    // Null is stored as an empty string, and an address too long for the buffer is cut with its
    // terminator kept.
    std::snprintf(bindAddress_, sizeof bindAddress_, "%s", address ? address : "");
    bindPort_ = port;
}

OptrinetTalkFormat CDvrDevice::TalkFormat() const {
    std::lock_guard<std::mutex> l(fieldsLock_);
    return talkFormat_;
}

// Runs the opener's callback on the reporting thread with no lock taken here. A session opened
// without a callback ignores the event.
void CDvrDevice::ReportEvent(int32_t role, int32_t channel) {
    if (eventCallback_)
        eventCallback_(this, role, channel, eventUser_);
}

// The returned pointer keeps the connection alive even if its slot is replaced meanwhile. Roles 2
// and 3 ignore the channel number; an unknown role or a number out of range gives null.
std::shared_ptr<ISocketInterface> CDvrDevice::SubConnection(int32_t role, int32_t channel) {
    std::lock_guard<std::mutex> l(subConnLock_);
    if (role == 2)
        return subTalk_;
    if (role == 3)
        return subDownload_;
    auto *a = SubArray(role);
    if (!a || uint32_t(channel) >= uint32_t(kSlots))
        return nullptr;
    return (*a)[size_t(channel)];
}

// Replaces a slot's connection; null empties it. Role 3 is refused because SubArray has nothing
// for it: SetDownloadConnection serves that one. On false the connection passed in is released.
bool CDvrDevice::SetSubConnection(int32_t role, int32_t channel,
                                  std::shared_ptr<ISocketInterface> connection) {
    std::shared_ptr<ISocketInterface> old;
    {
        std::lock_guard<std::mutex> l(subConnLock_);
        if (role == 2) {
            old = std::move(subTalk_);
            subTalk_ = std::move(connection);
        } else {
            auto *a = SubArray(role);
            if (!a || uint32_t(channel) >= uint32_t(kSlots))
                return false;
            old = std::move((*a)[size_t(channel)]);
            (*a)[size_t(channel)] = std::move(connection);
        }
    }
    return true; // the old object goes here, outside the lock
}

std::shared_ptr<ISocketInterface> CDvrDevice::DownloadConnection() {
    std::lock_guard<std::mutex> l(subConnLock_);
    return subDownload_;
}

void CDvrDevice::SetDownloadConnection(std::shared_ptr<ISocketInterface> connection) {
    std::lock_guard<std::mutex> l(subConnLock_);
    // After the swap the parameter holds the old connection and gives it up only after the guard
    // has unlocked.
    subDownload_.swap(connection);
}

void CDvrDevice::DropDownloadConnection() {
    // Declared outside the inner block so that the release comes after the unlock. Nothing is
    // closed explicitly here, since a channel may still hold the connection.
    std::shared_ptr<ISocketInterface> mine;
    {
        std::lock_guard<std::mutex> l(subConnLock_);
        mine.swap(subDownload_);
    }
}
