/*
 * Sends the requests that carry no record: a JSON body with the name and session id, or a bare
 * header. Both take the session id and sequence from the caller, keep no state, and build nothing
 * without a connection.
 */
#include "commands/query_sender.h"

#include "commands/frame.h"
#include "exchange/exchange_al.h"

namespace {

OptrinetHeader QueryHeader(uint32_t sessionId, int32_t sequence, int32_t messageId) {
    OptrinetHeader header;
    header.sessionId = sessionId;
    header.sequence = uint32_t(sequence);
    header.messageId = uint16_t(messageId);
    return header;
}

} // namespace

bool SendNamedQuery(ISocketInterface *connection, uint32_t sessionId, int32_t sequence, int32_t messageId,
                    const std::string &name) {
    if (!connection)
        return false;
    RequestHeader request{};
    request.SessionID = sessionId;
    request.Name = name;
    std::string text;
    TExchangeAL<RequestHeader>::toJson(&request, &text);
    return SendFrame(connection, BuildJsonFrame(QueryHeader(sessionId, sequence, messageId), text));
}

bool SendBinaryConfigGet(ISocketInterface *connection, uint32_t sessionId, int32_t sequence,
                         int32_t commandId, int32_t channel) {
    if (!connection)
        return false;
    OptrinetHeader header = QueryHeader(sessionId, sequence, 1058);
    // Each value travels as its low byte, so channel -1 goes out as 255.
    SetHeaderExtras(header, uint8_t(commandId), uint8_t(channel));
    return SendFrame(connection, BuildEmptyFrame(header));
}
