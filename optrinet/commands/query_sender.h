#pragma once
// The request of a named query on a search channel (command kind 5): a bare
// RequestHeader {Name, SessionID} as a JSON body, or for the binary configuration
// get (1058) the header alone with the command id and channel in extra1 and extra2.
#include <cstdint>
#include <string>

#include "core/conn/socket_interface.h"

// True when the connection took the whole frame.
bool SendNamedQuery(ISocketInterface *connection, uint32_t sessionId, int32_t sequence, int32_t messageId,
                    const std::string &name);
bool SendBinaryConfigGet(ISocketInterface *connection, uint32_t sessionId, int32_t sequence,
                         int32_t commandId, int32_t channel);
