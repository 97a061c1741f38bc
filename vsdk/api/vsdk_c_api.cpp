// The plain-C wrapper: converts the C records and calls the VSDK_ functions;
// plays with a window get a decoder of their own that draws into it.
//
// Locks: windowLock guards windowDecoders; alarmLock guards cAlarmCallbacks and
// the key counter. Neither is held across a VSDK_ call, except that the alarm
// adapter runs under the alarm list's lock and takes alarmLock inside it.
#include "vsdk/api/VSDK_C.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/window_sink.h"
#include "vsdk/api/VSDK.h"

namespace {

std::mutex windowLock;
// Only plays with a window get an entry: the first frame of type 1 adds it and closeWindowDecoder
// removes it. Id 0 is never stored, because a failed creation returns before the insert.
std::unordered_map<uint64_t, int> windowDecoders; // play handle -> decoder id

struct CAlarmEntry {
    VSDK_C_AlarmCallback callback = nullptr;
    void *userData = nullptr;
};
std::mutex alarmLock;
// The key, not the address of an entry, travels through the VSDK layer as user data. An alarm that
// arrives after its entry was erased therefore finds nothing instead of following a dangling
// pointer.
std::map<uint64_t, CAlarmEntry> cAlarmCallbacks;
// Starts at 1 because VSDK_C_unregisterAlarmCallback uses key 0 for "no match".
uint32_t nextAlarmKey = 1;

// Building a std::string from a null pointer is undefined, so an absent C text becomes an empty
// one.
std::string text(const char *s) {
    return s ? std::string(s) : std::string();
}

// Keeps exceptions from the body, such as a failed allocation or lock, from crossing the C
// boundary. Unlike exportCall it has no result record to fill, so the caller sees only the
// fallback.
template <class T, class Body> T guarded(T fallback, Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// Works in place on tightly packed pixels of 3 bytes, so the buffer must be writable and hold
// width * height * 3 bytes. Two pixels R0 G0 B0 R1 G1 B1 become B0 G0 R0 B1 G1 R1.
void drawFrameToWindow(uint8_t *picture, int width, int height, void *window) {
    // The window wants blue first.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < pixels; ++i)
        std::swap(picture[i * 3], picture[i * 3 + 2]);
    platform::drawToWindow(window, picture, width, height);
}

void drawDecodedFrame(const uint8_t *rgb, int64_t size, int32_t width, int32_t height, void *window) {
    // The product is computed in 64 bits so that large dimensions do not overflow int. A 1920 x
    // 1080 picture needs 6220800 bytes; a shorter one is dropped, since the copy below reads
    // exactly that many.
    if (!rgb || width <= 0 || height <= 0 || size < int64_t(width) * height * 3)
        return;
    // The decoder's picture is only lent; the swap works on our copy.
    thread_local std::vector<uint8_t> picture;
    // Each decoding thread has its own buffer, so no lock is needed, and assign reuses its
    // capacity while the picture size stays the same.
    picture.assign(rgb, rgb + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    drawFrameToWindow(picture.data(), width, height, window);
}

// Stands in for the caller's frame callback when a play has a window. The play functions pass the
// window as user data, which is how it arrives here and goes on to drawDecodedFrame. Exceptions
// end here so that none reaches the code delivering the frame.
void frameCallbackAdapter(uint64_t playHandle, const VSDK_FrameInfo *frame, void *window) {
    try {
        if (!frame || frame->isAudio)
            return;
        int decoder = 0;
        bool created = false;
        {
            // Lookup and insert share one locked section, so two threads cannot both create a
            // decoder for the same play.
            std::lock_guard<std::mutex> l(windowLock);
            const auto it = windowDecoders.find(playHandle);
            if (it != windowDecoders.end()) {
                decoder = it->second;
            } else if (frame->frameType == 1) {
                VSDK_DecoderInfo info;
                info.frameCallback = drawDecodedFrame;
                info.userData = window;
                decoder = VSDK_createDecoder(&info, nullptr);
                // No entry has been stored yet, so the next frame of type 1 tries again.
                if (decoder == 0)
                    return;
                windowDecoders[playHandle] = decoder;
                created = true;
            }
        }
        if (decoder == 0)
            return; // nothing before the first key frame
        // Only the call that created the decoder initialises it, with the size, codec and extra
        // data of that first frame, and it must do so before sending the packet below. Later
        // frames reuse the decoder as it is.
        if (created)
            VSDK_initDecoder(decoder, frame->width, frame->height, frame->codecId, frame->extraData,
                             static_cast<int>(frame->extraDataSize));
        // The frame is lent to us as const, so the decoder gets a record of our own and changes to
        // its fields do not reach the sender's.
        VSDK_FrameInfo copy = *frame;
        VSDK_sendPacketDecoder(decoder, &copy);
    } catch (...) {
    }
}

// The entry is taken out under the lock and the decoder closed after it. Of two concurrent stops
// only one finds the entry, so an id is closed once. Plays without a window have no entry and
// return early.
void closeWindowDecoder(uint64_t playHandle) {
    int decoder = 0;
    {
        std::lock_guard<std::mutex> l(windowLock);
        const auto it = windowDecoders.find(playHandle);
        if (it == windowDecoders.end())
            return;
        decoder = it->second;
        windowDecoders.erase(it);
    }
    VSDK_closeDecoder(decoder);
}

// Here key is a number from nextAlarmKey carried in a pointer, so it is converted back and must
// never be dereferenced.
void alarmCallbackAdapter(VSDK_LoginId loginId, int channel, int alarmType, std::string eventJson,
                          void *key) {
    CAlarmEntry entry;
    {
        std::lock_guard<std::mutex> l(alarmLock);
        const auto it = cAlarmCallbacks.find(reinterpret_cast<uintptr_t>(key));
        if (it == cAlarmCallbacks.end())
            return;
        // Copied so that the caller's code runs without alarmLock, which is not recursive: a
        // callback that came back into this wrapper's alarm functions would block on it.
        entry = it->second;
    }
    // A registration with a null callback is accepted and simply skipped here. The event text
    // belongs to this call's eventJson, so the callback must copy it to keep it.
    if (entry.callback)
        entry.callback(loginId, channel, alarmType, eventJson.c_str(), entry.userData);
}

} // namespace

// Needs no guarded: nothing is converted here, and VSDK_init already catches exceptions through
// exportCall.
VSDK_API bool VSDK_C_init(VSDK_Result *result) {
    return VSDK_init(result);
}

VSDK_API bool VSDK_C_cleanup(VSDK_Result *result) {
    return VSDK_cleanup(result);
}

VSDK_API bool VSDK_C_login(VSDK_C_LoginInfo *info, VSDK_Result *result) {
    return guarded(false, [&] {
        // With no record to convert, the bad argument is reported here instead of by VSDK_login.
        if (!info) {
            if (result)
                *result = VSDK_Result{VSDK_ERR_BAD_ARGUMENT, 0, 0};
            return false;
        }
        VSDK_LoginInfo login;
        login.loginId = info->loginId;
        login.sdkType = info->sdkType;
        login.connectStr = text(info->connectStr);
        login.userName = text(info->userName);
        login.password = text(info->password);
        login.extraConnection = info->flag;
        const bool ok = VSDK_login(&login, result);
        // Both fields are copied back whether or not the login succeeded, so the caller must go by
        // the return value.
        info->loginId = login.loginId;
        info->sdkType = login.sdkType;
        return ok;
    });
}

VSDK_API bool VSDK_C_logout(VSDK_LoginId loginId, VSDK_Result *result) {
    return VSDK_logout(loginId, result);
}

VSDK_API bool VSDK_C_getChannelsInfo(VSDK_LoginId loginId, VSDK_C_ChannelsInfo *info, VSDK_Result *result) {
    return guarded(false, [&] {
        std::vector<VSDK_ChannelInfo> channels;
        // A null info is forwarded as a null list, which leaves the handling of that case to
        // VSDK_getChannelsInfo.
        const bool ok = VSDK_getChannelsInfo(loginId, info ? &channels : nullptr, result);
        if (info) {
            // The C record takes at most 100 channels: with 130 found, the first 100 are copied
            // and count is 100.
            const size_t n = std::min<size_t>(channels.size(), 100);
            for (size_t i = 0; i < n; ++i) {
                // Leaves room for the terminator: a name of 70 bytes keeps its first 63 and gets
                // the zero at index 63.
                const size_t length = std::min<size_t>(channels[i].name.size(), 63);
                std::memcpy(info->names[i], channels[i].name.data(), length);
                info->names[i][length] = '\0';
            }
            info->count = static_cast<int32_t>(n);
        }
        return ok;
    });
}

VSDK_API bool VSDK_C_getArchiveAvailable(VSDK_LoginId loginId, bool *available, VSDK_Result *result) {
    return VSDK_getArchiveAvailable(loginId, available, result);
}

VSDK_API bool VSDK_C_archiveSearch(VSDK_LoginId loginId, VSDK_C_ArchiveSearchInfo *info,
                                   VSDK_Result *result) {
    return guarded(false, [&] {
        if (!info)
            return VSDK_archiveSearch(loginId, nullptr, result);
        VSDK_ArchiveSearchInfo search;
        search.channel = info->channel;
        search.start = info->start;
        search.end = info->end;
        search.recordType = info->recordType;
        const bool ok = VSDK_archiveSearch(loginId, &search, result);
        // Records past the first 1440 are left out, and count gives the number copied, not the
        // number found.
        const size_t n = std::min<size_t>(search.records.size(), 1440);
        for (size_t i = 0; i < n; ++i) {
            // Begin 90 and end 120 give (120 << 32) | 90 = 515396075610. The casts through
            // uint32_t matter: a negative begin minute would otherwise be sign-extended and
            // overwrite the end minute.
            const VSDK_ArchiveRecord &r = search.records[i];
            // Begin minute in the low half, end minute in the high half.
            info->entries[i].value = (static_cast<uint64_t>(static_cast<uint32_t>(r.endMinute)) << 32) |
                                     static_cast<uint32_t>(r.beginMinute);
            info->entries[i].recordType = r.recordType;
        }
        info->count = static_cast<int32_t>(n);
        return ok;
    });
}

VSDK_API bool VSDK_C_liveVideoPlay(VSDK_LoginId loginId, VSDK_C_LivePlayInfo *info, VSDK_Result *result) {
    return guarded(false, [&] {
        if (!info)
            return VSDK_liveVideoPlay(loginId, nullptr, result);
        VSDK_LivePlayInfo play;
        play.channel = info->channel;
        play.stream = info->stream;
        // A window takes precedence: the adapter replaces the caller's callback and the window
        // replaces its userData, so neither of the caller's values is used.
        play.callback = info->window ? frameCallbackAdapter : info->callback;
        play.userData = info->window ? info->window : info->userData;
        const bool ok = VSDK_liveVideoPlay(loginId, &play, result);
        // The stop call needs this handle, and for a play with a window it is also the key in
        // windowDecoders.
        info->playHandle = play.playHandle;
        return ok;
    });
}

VSDK_API bool VSDK_C_liveVideoStop(VSDK_LoginId loginId, uint64_t playHandle, VSDK_Result *result) {
    return guarded(false, [&] {
        // The play is stopped before its decoder is closed: a frame of type 1 arriving after the
        // entry is gone would create a new decoder. The close is done even when the stop reports
        // failure.
        const bool ok = VSDK_liveVideoStop(loginId, playHandle, result);
        closeWindowDecoder(playHandle);
        return ok;
    });
}

VSDK_API bool VSDK_C_archiveVideoPlay(VSDK_LoginId loginId, VSDK_C_ArchivePlayInfo *info,
                                      VSDK_Result *result) {
    return guarded(false, [&] {
        if (!info)
            return VSDK_archiveVideoPlay(loginId, nullptr, result);
        VSDK_ArchivePlayInfo play;
        play.channel = info->channel;
        play.stream = info->stream;
        // Same choice as for live plays, so recorded and live pictures reach a window by the same
        // path.
        play.callback = info->window ? frameCallbackAdapter : info->callback;
        play.userData = info->window ? info->window : info->userData;
        play.start = info->start;
        play.end = info->end;
        play.recordType = info->recordType;
        const bool ok = VSDK_archiveVideoPlay(loginId, &play, result);
        info->playHandle = play.playHandle;
        return ok;
    });
}

VSDK_API bool VSDK_C_archiveVideoStop(VSDK_LoginId loginId, uint64_t playHandle, VSDK_Result *result) {
    return guarded(false, [&] {
        // Stop first and close second, for the same reason as in VSDK_C_liveVideoStop.
        const bool ok = VSDK_archiveVideoStop(loginId, playHandle, result);
        closeWindowDecoder(playHandle);
        return ok;
    });
}

VSDK_API bool VSDK_C_archiveVideoPlayControl(VSDK_LoginId loginId, uint64_t playHandle, int *command,
                                             VSDK_Result *result) {
    return VSDK_archiveVideoPlayControl(loginId, playHandle, command, result);
}

// A decoder made here is not entered in windowDecoders, so stopping a play does not close it; the
// caller does that with VSDK_C_closeDecoder. The info record is a by-value parameter, and its
// address is valid only during this call.
VSDK_API int VSDK_C_createDecoder(VSDK_DecoderInfo info, VSDK_Result *result) {
    return VSDK_createDecoder(&info, result);
}

VSDK_API int VSDK_C_initDecoder(int decoderId, int width, int height, int codec, const uint8_t *extraData,
                                int extraSize) {
    return VSDK_initDecoder(decoderId, width, height, codec, extraData, extraSize);
}

VSDK_API int VSDK_C_sendPacketDecoder(int decoderId, VSDK_FrameInfo frame) {
    return VSDK_sendPacketDecoder(decoderId, &frame);
}

VSDK_API bool VSDK_C_closeDecoder(int decoderId) {
    return VSDK_closeDecoder(decoderId);
}

VSDK_API bool VSDK_C_registerAlarmCallback(VSDK_C_AlarmCallback callback, void *userData,
                                           VSDK_Result *result) {
    return guarded(false, [&] {
        uint64_t key;
        {
            std::lock_guard<std::mutex> l(alarmLock);
            key = nextAlarmKey++;
            // Stored before the registration below, so an alarm that arrives at once already finds
            // its entry. The lock is released first because the adapter takes alarmLock under the
            // alarm list's lock; holding it here would reverse that order and could deadlock.
            cAlarmCallbacks[key] = CAlarmEntry{callback, userData};
        }
        return VSDK_registerAlarmCallback(alarmCallbackAdapter, reinterpret_cast<void *>(key), result);
    });
}

VSDK_API bool VSDK_C_unregisterAlarmCallback(VSDK_C_AlarmCallback callback, void *userData,
                                             VSDK_Result *result) {
    return guarded(false, [&] {
        uint64_t key = 0;
        {
            std::lock_guard<std::mutex> l(alarmLock);
            // The C caller never sees the key, so the entry is found by its callback and userData
            // together. If the same pair was registered twice, the lowest key matches first and
            // one call removes one registration.
            for (const auto &entry : cAlarmCallbacks) {
                if (entry.second.callback == callback && entry.second.userData == userData) {
                    key = entry.first;
                    break;
                }
            }
        }
        if (key == 0)
            return false;
        const bool ok =
            VSDK_unregisterAlarmCallback(alarmCallbackAdapter, reinterpret_cast<void *>(key), result);
        // Erased only after the VSDK layer has been asked to drop the key, so alarms delivered
        // until then still find their entry. As in registration, the lock is not held across that
        // call.
        std::lock_guard<std::mutex> l(alarmLock);
        cAlarmCallbacks.erase(key);
        return ok;
    });
}
