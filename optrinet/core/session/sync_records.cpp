/*
 * Completes the wait record of a synchronous request: the outcome is stored first and the event
 * set last.
 */
#include "core/session/sync_records.h"

#include <cstring>

#include "core/sdk/sdk_errors.h"

int32_t CopyReplyToContext(SyncReplyContext *context, const char *data, int32_t length) {
    if (!context || !context->IsValid())
        return -1;
    int32_t result = 1;
    if (length >= 0 && context->buffer && length <= context->capacity && (data || length == 0)) {
        if (length > 0)
            std::memcpy(context->buffer, data, size_t(length));
        context->ret = 0;
        if (context->resultLength)
            *context->resultLength = length;
    } else {
        context->ret = OPTRINET_DEV_VER_NOMATCH;
        result = -1;
    }
    // Set after a failed copy as well, since the opener waits on this event and reads ret only
    // afterwards.
    context->replyEvent.set();
    return result;
}
