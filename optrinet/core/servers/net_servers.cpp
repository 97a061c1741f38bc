/*
 * Runs the two servers that devices connect to: one passes alarm reports to the application, the
 * other turns devices that register themselves into sessions. The registration dispatcher queues
 * message 1008, and one thread checks the account, has the host make the session and calls the
 * application. Other frames are matched by session id and either offer their connection to a
 * waiting session or go to the session's own dispatcher. devices_ blocks a second registration of
 * a device ID, while sessions_ holds a reference on each session.
 */
#include "core/servers/net_servers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <openssl/crypto.h>
#include <pthread.h>

#include "core/crypto/digest.h"
#include "core/crypto/scrambler.h"
#include "core/proto/frame_header.h"
#include "core/sdk/login.h"
#include "core/session/device_dispatch.h"
#include "core/session/dvr_device.h"
#include "core/session/session_host.h"
#include "core/util/library_log.h"
#include "core/util/settings.h"
#include "exchange/name_tables.h"
#include "exchange/server_records.h"

namespace {

constexpr uint16_t kRegistration = 1008;
// Messages by which a connection offers itself to an existing session; the dispatcher accepts them
// from a connection that has no owner yet.
constexpr uint16_t kClaims[] = {1413, 1424, 1434, 2100, 2104, 2109, 2138, 2200};
constexpr int32_t kEncryptNone = 0;
constexpr int32_t kEncryptMd5 = 1;

bool FrameChecked(const char *frame, int length) {
    return frame && length >= int(OptrinetFrameHeader::kSize) &&
           uint8_t(frame[0]) == OptrinetFrameHeader::kHeadFlag;
}

// Cut to the field with its terminator.
template <size_t N> void CopyText(char (&field)[N], const std::string &text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

std::string BodyText(const char *body, int32_t length) {
    return length > 0 ? std::string(body, strnlen(body, size_t(length))) : std::string();
}

// CRYPTO_memcmp takes a time that does not depend on where the contents differ. It reads the same
// number of bytes from both, so the sizes are compared first.
bool SameSecret(const std::string &a, const std::string &b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The registering device's account against the one the application set; the
// password in the form its EncryptType names.
bool AccountMatches(const std::string &user, const std::string &password, int32_t encryptType) {
    std::string wantUser, wantPassword;
    if (!OptrinetSettings().ActiveAccount(&wantUser, &wantPassword))
        return false;
    bool ok = SameSecret(user, wantUser);
    if (encryptType == kEncryptMd5) {
        char fold[9] = {};
        PasswordHashFold(fold, wantPassword.c_str());
        // In this mode the received password is compared with an eight-character fold of the
        // configured one. The comparison stands before "&& ok" so that it runs even when the user
        // name differs.
        ok = SameSecret(password, std::string(fold, 8)) && ok;
        OPENSSL_cleanse(fold, sizeof fold);
    } else if (encryptType == kEncryptNone) {
        ok = SameSecret(password, wantPassword) && ok;
    } else {
        ok = false; // a scheme we cannot check
    }
    OPENSSL_cleanse(&wantPassword[0], wantPassword.size());
    return ok;
}

} // namespace

// The base.

int32_t CNetServerBase::AddRef() {
    const int32_t n = AtomicIncrementUnlessDead(&refs_);
    // A result of 1 would mean the count had been 0, so it is reported as 0, which callers take as
    // a refusal.
    return n > 1 ? n : 0;
}

int32_t CNetServerBase::Release() {
    const int32_t n = AtomicDecrement(&refs_);
    if (n == 0)
        delete this;
    return n;
}

void CNetServerBase::SetCallback(void *callback, void *user) {
    std::lock_guard<std::mutex> l(callbackLock_);
    callback_ = reinterpret_cast<NetServerCallback>(callback);
    user_ = user;
}

NetServerCallback CNetServerBase::Callback(void **user) {
    std::lock_guard<std::mutex> l(callbackLock_);
    *user = user_;
    return callback_;
}

bool CNetServerBase::Listen(int32_t port, OptrinetPacketCallback dispatch) {
    if (socket_.Listen(nullptr, port, 0) < 0)
        return false;
    // The dispatcher gets this back as a void pointer and casts it to CNetServer, so it has to be
    // converted to that type first; a pointer to another base could hold a different address.
    socket_.SetCallbacks(nullptr, dispatch, nullptr, static_cast<CNetServer *>(this));
    return true;
}

// The alarm centre.

void CAlarmCenterSvr::OnMessage(int32_t, int32_t, const char *body, int32_t length) {
    void *user;
    NetServerCallback cb = Callback(&user);
    if (!cb)
        return;
    AlarmCenterMsg msg{};
    TExchangeAL<AlarmCenterMsg>::fromJson(BodyText(body, length), &msg);
    AlarmCenterInfo info{};
    info.Address = msg.Address;
    info.Channel = msg.Channel;
    info.Type = msg.Type;
    info.Status = msg.Status;
    info.StartTime = msg.StartTime;
    CopyText(info.Event, msg.Event);
    CopyText(info.SerialID, msg.SerialID);
    CopyText(info.Descrip, msg.Descrip);
    // The handle is the address of the listening socket, not a session. info lives on this stack,
    // so the application has to copy what it wants to keep.
    cb(reinterpret_cast<int64_t>(&socket_), reinterpret_cast<char *>(&info), int32_t(sizeof info), user);
}

bool CAlarmCenterSvr::Start(int32_t port) {
    return Listen(port, &DispatchAlarmCenterMessage);
}

// Active registration.

CActiveConnect::CActiveConnect(ISessionHost &host) : host_(host) {}

// The thread ends first, so no registration makes a new session, then the listening stops, then
// the sessions go. Their map is swapped out under the lock and worked through without it. Where
// Logout does not return 0 the connections are closed here, and device_DecRef gives back the
// reference AddSession took.
CActiveConnect::~CActiveConnect() {
    stop_.set();
    if (thread_.joinable())
        thread_.join();
    socket_.StopListen();
    std::map<uint32_t, CDvrDevice *> sessions;
    {
        std::lock_guard<std::mutex> l(sessionsLock_);
        sessions.swap(sessions_);
    }
    {
        QDTools::CReadWriteMutexLock l(devicesLock_, true);
        devices_.clear();
    }
    // Their connections live on this socket: none may outlast it.
    for (auto &entry : sessions) {
        if (host_.Logout(entry.second) != 0)
            entry.second->CloseAll();
        entry.second->device_DecRef();
    }
}

bool CActiveConnect::Start(int32_t port) {
    if (!Listen(port, &DispatchActiveRegistrationMessage))
        return false;
    if (!thread_.joinable())
        thread_ = std::thread(&CActiveConnect::RegistrationThread, this);
    return true;
}

int32_t CActiveConnect::QueueRegistration(const DASLoginInfo &login, int32_t connId) {
    // The values go into Item by position, so its field order matters. The entry is queued before
    // work_ is set; the other way round the thread could find the queue empty and leave the entry
    // waiting.
    Item item{connId,           login.UserName,           login.PassWord, login.DeviceID, login.EncryptType,
              login.DeviceType, int32_t(login.ChannelNum)};
    {
        std::lock_guard<std::mutex> l(queueLock_);
        queue_.push_back(std::move(item));
    }
    work_.set();
    return 1;
}

// The map is keyed by device ID, so the handle has to be searched for. Removing the entry lets
// that device ID register again.
bool CActiveConnect::RemoveDevice(int64_t handle) {
    QDTools::CReadWriteMutexLock l(devicesLock_, true);
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        if (it->second == handle) {
            devices_.erase(it);
            return true;
        }
    }
    return false;
}

void CActiveConnect::RemoveDevice(CDvrDevice *device) {
    RemoveDevice(reinterpret_cast<int64_t>(device));
}

// The map's reference is taken before the slot changes, and a replaced session is released after
// the lock. Adding the same session twice stays balanced: from a count of 1 the first call gives
// 2, the second goes to 3 and back to 2.
void CActiveConnect::AddSession(uint32_t sessionId, CDvrDevice *device) {
    if (!device || device->device_AddRef() <= 0)
        return;
    CDvrDevice *old = nullptr;
    {
        std::lock_guard<std::mutex> l(sessionsLock_);
        CDvrDevice *&slot = sessions_[sessionId];
        old = slot;
        slot = device;
    }
    if (old)
        old->device_DecRef();
}

void CActiveConnect::RemoveSession(uint32_t sessionId) {
    CDvrDevice *old = nullptr;
    {
        std::lock_guard<std::mutex> l(sessionsLock_);
        auto it = sessions_.find(sessionId);
        if (it == sessions_.end())
            return;
        old = it->second;
        sessions_.erase(it);
    }
    old->device_DecRef();
}

CDvrDevice *CActiveConnect::FindSession(uint32_t sessionId) {
    // The reference is taken under the lock, so RemoveSession cannot release the session between
    // the lookup and the count. The caller gives it back with device_DecRef.
    std::lock_guard<std::mutex> l(sessionsLock_);
    auto it = sessions_.find(sessionId);
    if (it == sessions_.end() || it->second->device_AddRef() <= 0)
        return nullptr;
    return it->second;
}

void CActiveConnect::RegistrationThread() {
    pthread_setname_np(pthread_self(), "optrinet-reg");
    while (!stop_.isSet()) {
        if (!work_.isSet()) {
            // Waiting on stop_ lets the destructor end the pause at once; a new registration may
            // wait up to 50 ms to be seen.
            stop_.wait(50);
            continue;
        }
        // Reset before the queue is read, so a later push still sets it. It is set again after
        // each item to look for more: with two items queued, two passes take them and a third
        // finds the queue empty and leaves the event reset.
        work_.reset();
        Item item;
        {
            std::lock_guard<std::mutex> l(queueLock_);
            if (queue_.empty())
                continue;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        Register(item);
        OPENSSL_cleanse(&item.PassWord[0], item.PassWord.size());
        work_.set();
    }
}

void CActiveConnect::Refuse(int32_t connId, std::unique_ptr<ISocketInterface> connection) {
    // The reply goes out while the connection is still registered. The static_cast below relies on
    // Register having checked the type.
    sendActiveRigResponse(connection.get(), 0, false, 1009);
    socket_.UnregisterConnection(connId, static_cast<CconnectSocket *>(connection.get()));
    connection.reset(); // the TCP connection itself stays with the listening socket
    AtomicIncrement(&refusals_);
}

void CActiveConnect::Register(Item &item) {
    void *user;
    NetServerCallback cb = Callback(&user);
    if (!cb)
        return;
    // Its connection became a session's meanwhile (a repeated registration).
    if (socket_.AttachedUser(item.connId, nullptr))
        return;
    std::unique_ptr<ISocketInterface> connection = SocketFactory(kOptrinetSocketAccepted);
    auto *accepted = dynamic_cast<CconnectSocket *>(connection.get());
    if (!accepted)
        return;
    accepted->Attach(&socket_, item.connId);
    if (!AccountMatches(item.UserName, item.PassWord, item.EncryptType)) {
        OptrinetLog::Write("CActiveConnect: registration refused, account does not match\n");
        Refuse(item.connId, std::move(connection));
        return;
    }
    bool taken;
    {
        // This check and the insert further down take the lock separately; no other registration
        // comes between them because both run on the one registration thread.
        QDTools::CReadWriteMutexLock l(devicesLock_, false);
        taken = devices_.count(item.DeviceID) != 0;
    }
    if (taken) {
        Refuse(item.connId, std::move(connection));
        return;
    }
    DeviceLoginInfo login;
    login.DeviceType = item.DeviceType;
    login.ChannelNum = item.ChannelNum;
    login.ExtraChannel = 0;
    login.VideoInChannel = 0;
    login.SmartDevType = 0;
    const uint32_t sessionId = NextSessionId();
    _OPTRINET_DEVICEINFO info;
    std::memset(&info, 0, sizeof info);
    // The peer of this very connection (another device may have connected since).
    const std::string peer = socket_.PeerAddress(item.connId);
    const int64_t handle = host_.AcceptActiveDevice(std::move(connection), login, sessionId, &info, this);
    if (handle <= 0)
        return;
    {
        // Filed before the callback: a loss reported meanwhile finds the entry.
        QDTools::CReadWriteMutexLock l(devicesLock_, true);
        devices_[item.DeviceID] = handle;
    }
    ActiveRegistrationInfo record;
    std::memset(&record, 0, sizeof record);
    // An ID that does not fit with its terminator leaves the field empty instead of being cut,
    // unlike PeerAddress below.
    if (item.DeviceID.size() < sizeof record.DeviceID)
        std::memcpy(record.DeviceID, item.DeviceID.data(), item.DeviceID.size());
    record.DeviceInfo = info;
    CopyText(record.PeerAddress, peer);
    // Runs on the registration thread with no lock held here, so a slow callback delays the
    // registrations still queued.
    cb(handle, reinterpret_cast<char *>(&record), int32_t(sizeof record), user);
}

int DispatchActiveRegistrationMessage(int engineId, int connId, char *frame, int length, void *user) {
    if (!FrameChecked(frame, length))
        return -1;
    auto *base = static_cast<CNetServer *>(user);
    // Holds the server for the length of the call; each way out from here on has to call Release.
    if (!base || base->AddRef() <= 0)
        return -1;
    auto *server = static_cast<CActiveConnect *>(base);
    const OptrinetFrameHeader h = OptrinetFrameHeader::Read(reinterpret_cast<const uint8_t *>(frame));
    char *body = frame + OptrinetFrameHeader::kSize;
    const int32_t bodyLength = length - int32_t(OptrinetFrameHeader::kSize);
    void *owner = nullptr;
    if (h.messageId == kRegistration) {
        // A connection that already carries a session does not register again.
        if (server->Socket().AttachedUser(connId, &owner)) {
            base->Release();
            return 1;
        }
        ScramblePayloadBounded(body, size_t(bodyLength));
        DASLoginInfo login{};
        TExchangeAL<DASLoginInfo>::fromJson(BodyText(body, bodyLength), &login);
        server->QueueRegistration(login, connId);
    } else if (std::find(std::begin(kClaims), std::end(kClaims), h.messageId) != std::end(kClaims)) {
        ScramblePayloadBounded(body, size_t(bodyLength));
        if (CDvrDevice *session = server->FindSession(h.sessionId)) {
            // A claim comes on a new connection: one that already belongs to
            // another session cannot claim for this one.
            const bool attached = server->Socket().AttachedUser(connId, &owner);
            if (session->waiting.load() && (!attached || owner == session)) {
                {
                    QDTools::CReadWriteMutexLock l(session->PendingLock(), true);
                    // Stored before the event is set, so whoever waits for the claim finds the
                    // connection id.
                    session->pendingSubConnection = connId;
                }
                session->ClaimEvent().set();
            }
            session->device_DecRef();
        }
    } else if (CDvrDevice *session = server->FindSession(h.sessionId)) {
        // Only the session's own connections speak for it.
        if (server->Socket().AttachedUser(connId, &owner) && owner == session)
            DispatchDeviceMessage(engineId, connId, frame, length, session);
        session->device_DecRef();
    }
    base->Release();
    return 1;
}

// Null stands for an unknown kind, a failed allocation or a registration server asked for without
// a host; the alarm centre does not use the host.
CNetServer *MakeNetServer(int32_t kind, ISessionHost *host) {
    switch (kind) {
    case kNetServerAlarmCenter:
        return new (std::nothrow) CAlarmCenterSvr;
    case kNetServerActiveRegistration:
        return host ? new (std::nothrow) CActiveConnect(*host) : nullptr;
    default:
        return nullptr;
    }
}
