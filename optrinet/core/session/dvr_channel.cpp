/*
 * Counts a channel's references; at zero the object deletes itself and cannot be revived.
 */
#include "core/session/dvr_channel.h"

#include "core/util/qdtools.h"

int32_t CDvrChannel::channel_AddRef() {
    return AtomicIncrementUnlessDead(&refs_);
}

int32_t CDvrChannel::channel_DecRef() {
    const int32_t left = AtomicDecrement(&refs_);
    if (left == 0)
        delete this;
    return left < 0 ? 0 : left;
}
