/*
 * Turns a type number into a new instance of its class, owned by the caller, and tells which types
 * go into the registry.
 */
#include "instance/instance_factory.h"

#include "instance/group_talk.h"
#include "instance/stream_play.h"

std::unique_ptr<CPlayInstance> MakePlayInstance(unsigned type) {
    switch (type) {
    case ZVPLAY_LOCAL_FILE:
        return std::make_unique<CLocalFilePlay>();
    case ZVPLAY_NET_FILE:
        return std::make_unique<CNetFilePlay>();
    case ZVPLAY_NET_STREAM:
        return std::make_unique<CNetStreamPlay>();
    case ZVPLAY_DUAL_TALK:
        return std::make_unique<CDualTalk>();
    case ZVPLAY_SYNC_PLAY:
        return std::make_unique<CSyncPlay>();
    case ZVPLAY_DECODE:
        return std::make_unique<CDecodePlay>();
    case ZVPLAY_LOCAL_FILE_THUMBNAIL:
        return std::make_unique<CLocalFileThumbnail>();
    // The type is unsigned, so a negative number passed in becomes a large one and ends here too.
    default:
        return nullptr;
    }
}

bool EntersInstanceRegistry(unsigned type) {
    return type == ZVPLAY_LOCAL_FILE || type == ZVPLAY_NET_FILE || type == ZVPLAY_NET_STREAM;
}
