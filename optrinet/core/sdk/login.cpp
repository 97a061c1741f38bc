/*
 * Opens a connection to a device, logs in over it and turns the result into a listed session, and
 * answers requests that a device starts itself. A login runs straight through: connect, send one
 * scrambled JSON frame, wait on the connection's reply event, parse a private copy of the reply,
 * then build the session. Until the session takes over the connection, a local owner holds it and
 * the failure paths give it up there. Callbacks are attached only after the session has its id, so
 * events reach a session that is ready for them.
 */
#include "core/sdk/login.h"

#include "core/conn/tcp_cli_socket.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "OptrinetAPI.h"
#include "core/crypto/digest.h"
#include "core/crypto/scrambler.h"
#include "core/proto/frame_header.h"
#include "core/sdk/net_server.h"
#include "core/sdk/sdk_errors.h"
#include "core/session/device_dispatch.h"
#include "core/util/library_log.h"
#include "core/util/settings.h"
#include "core/util/text_convert.h"
#include "exchange/exchange_al.h"
#include "exchange/message_records.h"

#include <openssl/crypto.h>

namespace {

constexpr int kLoginSendDelayMs = 50;

// The login request: header and scrambled JSON, no terminator.
std::string LoginFrame(const char *userUtf8, const char *password) {
    LoginRequest request{};
    request.UserName = userUtf8 ? userUtf8 : "";
    // Eight characters of hash plus a terminator; the request takes exactly the eight.
    char fold[9] = {};
    PasswordHashFold(fold, password);
    request.PassWord.assign(fold, 8);
    // A plain memset just before the end of a buffer's life may be optimised away, which is why
    // the password copies here are wiped with OPENSSL_cleanse.
    OPENSSL_cleanse(fold, sizeof fold);
    request.EncryptType = 1; // "MD5"
    request.LoginType = 2;   // "DEVIP-Web"
    std::string text;
    TExchangeAL<LoginRequest>::toJson(&request, &text);
    OPENSSL_cleanse(&request.PassWord[0], request.PassWord.size());
    // Scrambled in place through a bare pointer, so the string keeps its size and text.size()
    // below is still the body length.
    ScramblePayload(&text[0]);
    OptrinetFrameHeader header;
    header.messageId = kLoginRequestId;
    std::string frame = BuildOptrinetFrame(header, text.data(), text.size());
    OPENSSL_cleanse(&text[0], text.size());
    return frame;
}

// The callbacks are cleared before Close, so closing a connection that never became a session
// reports to nobody.
void Discard(std::unique_ptr<ISocketInterface> &connection) {
    connection->SetCallbacks(nullptr, nullptr, nullptr, nullptr);
    connection->Close();
    connection.reset();
}

} // namespace

void AttachSession(ISocketInterface *connection, CDvrDevice *device) {
    connection->SetCallbacks(OnDeviceSocketEvent, DispatchDeviceMessage, nullptr, device);
}

int32_t ParseLoginReply(char *frame, int32_t length, int32_t *channelNum, uint32_t *sessionId,
                        int32_t *deviceType, int32_t *extraChannel, int32_t *smartDevType) {
    if (!frame || length < int32_t(OptrinetFrameHeader::kSize))
        return OPTRINET_DEV_VER_NOMATCH;
    char *body = frame + OptrinetFrameHeader::kSize;
    const size_t bodyLength = size_t(length) - OptrinetFrameHeader::kSize;
    // The body may or may not end in a zero byte: strnlen stops at the first zero and never reads
    // past the received length.
    const std::string text(body, strnlen(body, bodyLength));
    std::string plain = text;
    if (!plain.empty())
        ScramblePayload(&plain[0]);
    // plain is never longer than the body it came from, so the copy stays inside the frame; bytes
    // from a terminator onwards are left as they were.
    std::memcpy(body, plain.data(), plain.size()); // unscrambled in place, as received
    LoginResponse reply{};
    TExchangeAL<LoginResponse>::fromJson(plain, &reply);
    // Only the members the reply carries are copied out: a device that leaves out
    // its counts keeps the session's defaults instead of zeros.
    Json::Value root;
    Json::Reader().parse(plain, root, false);
    // The const reference matters: operator[] on a const Json::Value yields null for a missing
    // key, where the non-const one would insert it. The object test comes first because a lookup
    // by name is not valid on an array or a plain value.
    const Json::Value &doc = root;
    const bool object = doc.type() == Json::objectValue;
    // A member that is present but JSON null counts as left out.
    auto has = [&](const char *key) { return object && !doc[key].isNull(); };
    if (channelNum && has("ChannelNum"))
        *channelNum = reply.ChannelNum;
    if (sessionId && has("SessionID"))
        *sessionId = reply.SessionID;
    if (deviceType && has("DeviceType"))
        *deviceType = reply.DeviceType;
    if (extraChannel && has("ExtraChannel"))
        *extraChannel = reply.ExtraChannel;
    if (smartDevType && has("SmartDevType"))
        *smartDevType = reply.SmartDevType;
    return has("Ret") ? reply.Ret : OPTRINET_DEV_VER_NOMATCH; // no result code: not a success
}

CDvrDevice *try_connect_dvr(ISessionHost &host, int32_t loginPath, const char *address, int32_t port,
                            const char *userUtf8, const char *password, OptrinetDeviceEventCallback callback,
                            void *owner, int32_t *error, int32_t timeoutMs, int32_t attempts,
                            const char *bindAddress, int32_t bindPort, int32_t socketKind) {
    // Lets the code below write err without testing whether the caller passed a pointer.
    int32_t scratch = 0;
    int32_t &err = error ? *error : scratch;
    err = 0;
    // Path 1 connects to this machine, path 0 to the given address; any other path leaves the
    // address empty. The session later receives both this address and the caller's own.
    char connectAddress[128] = {};
    if (loginPath == 1)
        std::snprintf(connectAddress, sizeof connectAddress, "127.0.0.1");
    else if (loginPath == 0)
        std::snprintf(connectAddress, sizeof connectAddress, "%s", address ? address : "");
    if (loginPath == 2)
        socketKind = kOptrinetSocketInert;
    std::unique_ptr<ISocketInterface> connection = SocketFactory(socketKind);
    if (!connection) {
        err = -1;
        return nullptr;
    }
    int result = -1;
    // At least one attempt is made even for zero or negative attempts. Only a negative result is
    // retried: with attempts 3 and results -1, -1, 5 the loop ends on the third. A zero also ends
    // the loop, but the test below counts it as a failed connect.
    for (int i = 0; i < (attempts > 0 ? attempts : 1); ++i) {
        result = connection->Connect(bindAddress, bindPort, connectAddress, port, timeoutMs);
        if (result >= 0)
            break;
    }
    if (result <= 0) {
        connection.reset();
        err = OPTRINET_CONNECT_FAILED;
        return nullptr;
    }

    const std::string frame = LoginFrame(userUtf8, password);
    std::this_thread::sleep_for(std::chrono::milliseconds(kLoginSendDelayMs));
    if (connection->Send(0, 0, frame.data(), int(frame.size())) < 0) {
        Discard(connection);
        err = OPTRINET_CONNECT_FAILED;
        return nullptr;
    }
    // A timeout of zero or less becomes a wait of 0 ms, which only looks at whether the reply is
    // already there.
    platform::ManualResetEvent *event = connection->GetReplyEvent();
    const bool replied = event && event->wait(uint32_t(timeoutMs > 0 ? timeoutMs : 0));
    // A manual-reset event stays signalled until it is reset, so it is cleared here whether or not
    // the wait succeeded.
    if (event)
        event->reset();
    int replyLength = 0;
    const char *stored = replied ? connection->GetLoginReply(&replyLength) : nullptr;
    if (!stored) {
        Discard(connection);
        err = OPTRINET_TIMEOUT;
        return nullptr;
    }
    // The parser unscrambles in place, so it gets a writable copy instead of the connection's
    // stored reply; a longer length is cut to the size of this array.
    char reply[CTcpCliSocket::kLoginReplyMax] = {};
    replyLength = replyLength > int(sizeof reply) ? int(sizeof reply) : replyLength;
    std::memcpy(reply, stored, size_t(replyLength));

    DeviceLoginInfo info; // a member the reply lacks keeps its default
    uint32_t sessionId = 0;
    const int32_t ret = ParseLoginReply(reply, replyLength, &info.ChannelNum, &sessionId, &info.DeviceType,
                                        &info.ExtraChannel, &info.SmartDevType);
    if (ret != kOptrinetRetOk) {
        Discard(connection);
        // The mismatch code is already an SDK error and passes unchanged; any other value is a
        // device result code and is translated.
        err = ret == OPTRINET_DEV_VER_NOMATCH ? OPTRINET_DEV_VER_NOMATCH : DevRetToSdkError(ret);
        return nullptr;
    }

    // Taken before the move empties the unique_ptr; the object itself stays where it is and only
    // its owner changes.
    ISocketInterface *main = connection.get();
    CDvrDevice *device =
        new (std::nothrow) CDvrDevice(loginPath, info, std::move(connection), connectAddress, address, port,
                                      userUtf8, password, callback, owner, socketKind);
    if (!device) { // the allocation failed before the connection was handed over
        Discard(connection);
        err = OPTRINET_NO_MEMORY;
        return nullptr;
    }
    device->SetParam(CDvrDevice::kParamSessionId, &sessionId);
    device->SendKeepAlive(20, 30);
    main->EnableIdleCheck(true);
    AttachSession(main, device);
    // The caller's reference for the rest of its login: a loss reported at once and a
    // logout from its callback cannot free the session under it.
    device->device_AddRef();
    host.AddDevice(device);
    return device;
}

bool sendActiveRigResponse(ISocketInterface *connection, uint32_t sessionId, bool accepted,
                           uint16_t answerId) {
    if (!connection)
        return false;
    DefaultResponse answer{};
    answer.SessionID = sessionId;
    answer.Ret = accepted ? kOptrinetRetOk : 101;
    // The id selects the name the device expects back; an id without a case keeps the default name
    // and is still sent.
    switch (answerId) {
    case 1009:
        answer.Name = "Login";
        break;
    case 1414:
        answer.Name = "OPMonitor";
        break;
    case 1425:
        answer.Name = "OPPlayBack";
        break;
    case 1435:
        answer.Name = "OPTalk";
        break;
    case 2101:
        answer.Name = "OPFaceImage";
        break;
    case 2105:
        answer.Name = "OPFaceWbList";
        break;
    case 2110:
        answer.Name = "OPFaceCompare";
        break;
    case 2139:
        answer.Name = "OPFaceMonitor";
        break;
    default:
        break;
    }
    std::string text;
    TExchangeAL<DefaultResponse>::toJson(&answer, &text);
    // The answer must stay below 180 bytes: 179 are sent, 180 are refused before anything is
    // logged or sent.
    if (text.size() >= 180)
        return false;
    char line[48];
    std::snprintf(line, sizeof line, "0x%x ", sessionId);
    // Logged before scrambling so that the text is readable; a session id of 255 appears as
    // "0xff".
    OptrinetLog::Write("sendActiveRigResponse " + std::string(line) + std::to_string(answerId) + " " + text +
                       "\n");
    ScramblePayload(&text[0]);
    OptrinetFrameHeader header;
    header.sessionId = sessionId;
    header.messageId = answerId;
    const std::string frame = BuildOptrinetFrame(header, text.data(), text.size());
    return connection->Send(0, 0, frame.data(), int(frame.size())) > 0;
}
