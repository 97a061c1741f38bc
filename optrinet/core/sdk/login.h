#pragma once
// The connect-and-login step of every login path, the login reply reader and the
// answer to a device that registered itself.
#include <cstddef>
#include <cstdint>

#include "core/conn/socket_interface.h"
#include "core/session/dvr_device.h"
#include "core/session/session_host.h"

// The longest user name a login takes.
constexpr size_t kLoginUserMax = 64;

// Message ids of the login exchange.
constexpr uint16_t kLoginRequestId = 1000;
constexpr uint16_t kLoginReplyId = 1001;

// Connects, sends the login request and reads the reply; the session or null with
// the reason in *error (0 on success). The session comes listed in the host, with one
// reference for the caller to drop.
CDvrDevice *try_connect_dvr(ISessionHost &host, int32_t loginPath, const char *address, int32_t port,
                            const char *userUtf8, const char *password, OptrinetDeviceEventCallback callback,
                            void *owner, int32_t *error, int32_t timeoutMs, int32_t attempts,
                            const char *bindAddress, int32_t bindPort, int32_t socketKind);

// Unscrambles the body in place and reads the reply; Ret. Outputs keep what they
// held for members the reply does not carry.
int32_t ParseLoginReply(char *frame, int32_t length, int32_t *channelNum, uint32_t *sessionId,
                        int32_t *deviceType, int32_t *extraChannel, int32_t *smartDevType);

// Answers a device-initiated request on its connection: Ret 100 accepted, else 101.
bool sendActiveRigResponse(ISocketInterface *connection, uint32_t sessionId, bool accepted,
                           uint16_t answerId);

// Hands the connection's events and messages to the session.
void AttachSession(ISocketInterface *connection, CDvrDevice *device);
