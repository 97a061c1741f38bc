#include "commands/session_hooks.h"

#include "commands/accounts.h"
#include "commands/query_sender.h"
#include "commands/request_senders.h"
#include "commands/search_reply.h"
#include "commands/set_config.h"
#include "core/session/channels.h"
#include "core/session/dvr_device.h"
#include "mappings/record_readers.h"
#include "mappings/record_writers.h"

namespace {

constexpr int32_t kNamedQuery = 5;

bool SendQuery(CDvrDevice *device, const QueryOpenInfo &info, int32_t sequence, uint32_t sessionId) {
    if (!device)
        return false;
    if (info.queryKind != kNamedQuery)
        return SendSearchRequest(device->MainConnection(), sessionId, sequence, info);
    // Sent even when no row reads its answer: the device still answers, nothing is
    // handed over, and the waiting get ends with its timeout, as for a silent device.
    if (info.messageId == 1058)
        return SendBinaryConfigGet(device->MainConnection(), sessionId, sequence, info.commandId,
                                   int32_t(info.channel));
    return SendNamedQuery(device->MainConnection(), sessionId, sequence, info.messageId, info.name);
}

bool SendSet(CDvrDevice *device, const ConfigSetOpenInfo &info, int32_t sequence, uint32_t sessionId,
             int32_t channelCount) {
    return SendSetConfig(device, info, sequence, sessionId, channelCount);
}

int32_t ParseReply(CDvrSearchChannel *channel, char *body, int32_t length) {
    const QueryOpenInfo &info = channel->Info();
    SearchChannelView view;
    view.channel = channel;
    view.callback = info.callback;
    view.user = info.user;
    view.channelNo = info.channel;
    view.queryKind = info.queryKind;
    view.messageId = info.messageId;
    view.deviceType = info.deviceType;
    view.name = info.name;
    const int32_t result = ParseSearchReply(view, body, length);
    // A named query nobody waits for (timeout 0) is over with its answer, also when
    // no row read it and so no callback let its channel go.
    if (info.queryKind == kNamedQuery && !info.user && channel->Device())
        channel->Device()->CloseChannel(channel);
    if (result != 0)
        channel->CDvrChannel::OnData(body, length); // the byte count
    return result;
}

} // namespace

void InstallCommandHooks() {
    SetChannelRequestSenders(SendQuery, SendSet, SendControlRequest);
    SetSearchReplyParser(ParseReply);
    RegisterConfigurationReaders();
    RegisterAccountReaders();
    RegisterConfigurationWriters();
}
