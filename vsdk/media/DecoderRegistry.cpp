/*
 * Lends video decoders to C callers by number. The exported functions at the end forward to the
 * one registry and turn an exception into a failure value; the registry finds the id under its
 * lock and keeps that lock while it works on the decoder. An id must come from createDecoder
 * before the other calls can use it, and after closing it is simply unknown.
 */
#include "vsdk/media/DecoderRegistry.h"

#include <exception>

#include "vsdk/media/VSDK_decoder.h"
#include "vsdk/media/media_log.h"

DecoderRegistry &DecoderRegistry::instance() {
    static DecoderRegistry registry;
    return registry;
}

// Runs at process exit, because instance() keeps the registry in a function-local static.
DecoderRegistry::~DecoderRegistry() {
    closeAll();
}

FFmpegVideoDecoder *DecoderRegistry::findLocked(int id) {
    auto it = decoders.find(id);
    return it == decoders.end() ? nullptr : it->second.get();
}

// The decoder is built before the lock is taken, so a throwing constructor leaves map and counter
// untouched. The counter is raised first: the first id is 1, which leaves 0 for the export's
// failure answer.
int DecoderRegistry::createDecoder(const VSDK_DecoderInfo &info) {
    auto decoder = std::make_shared<FFmpegVideoDecoder>(info);
    std::lock_guard<std::mutex> lock(decoderMutex);
    const int32_t id = ++lastDecoderId;
    decoders.emplace(id, std::move(decoder));
    return id;
}

bool DecoderRegistry::initDecoder(int id, int width, int height, int codec, const uint8_t *extraData,
                                  int extraSize) {
    std::lock_guard<std::mutex> lock(decoderMutex);
    FFmpegVideoDecoder *decoder = findLocked(id);
    if (!decoder || decoder->onDecodeThread())
        return false;
    decoder->init(width, height, codec, extraData, extraSize);
    return true;
}

// True means that the id was known; how the packet fared is not reported.
bool DecoderRegistry::sendPacketDecoder(int id, const VSDK_FrameInfo &frame) {
    std::lock_guard<std::mutex> lock(decoderMutex);
    FFmpegVideoDecoder *decoder = findLocked(id);
    if (!decoder)
        return false;
    decoder->sendPacket(frame);
    return true;
}

bool DecoderRegistry::closeDecoder(int id) {
    std::lock_guard<std::mutex> lock(decoderMutex);
    auto it = decoders.find(id);
    if (it == decoders.end())
        return false;
    if (it->second->onDecodeThread())
        return false;
    // Stopped while the map still owns it, then erased.
    it->second->stop();
    decoders.erase(it);
    return true;
}

void DecoderRegistry::closeAll() {
    std::lock_guard<std::mutex> lock(decoderMutex);
    for (auto &entry : decoders)
        entry.second->stop();
    decoders.clear();
}

bool DecoderRegistry::contains(int id) {
    std::lock_guard<std::mutex> lock(decoderMutex);
    return findLocked(id) != nullptr;
}

namespace {

// Keeps exceptions from crossing the C boundary. Building the log text can itself throw, hence the
// inner try: under noexcept an escaping exception would end the process.
template <class T, class Body> T decoderCall(T fallback, Body &&body) noexcept {
    try {
        return body();
    } catch (const std::exception &e) {
        try {
            vsdk::media::mediaLog(std::string("decoder call failed: ") + e.what());
        } catch (...) {
        }
    } catch (...) {
    }
    return fallback;
}

} // namespace

VSDK_API int VSDK_createDecoder(VSDK_DecoderInfo *info, VSDK_Result *) {
    return decoderCall(0, [&] { return info ? DecoderRegistry::instance().createDecoder(*info) : 0; });
}

VSDK_API int VSDK_initDecoder(int decoderId, int width, int height, int codec, const uint8_t *extraData,
                              int extraSize) {
    return decoderCall(0, [&] {
        return DecoderRegistry::instance().initDecoder(decoderId, width, height, codec, extraData, extraSize)
                   ? 1
                   : 0;
    });
}

VSDK_API int VSDK_sendPacketDecoder(int decoderId, VSDK_FrameInfo *frame) {
    return decoderCall(0, [&] {
        // A null frame thus tests whether an id is still open.
        if (!frame) // nothing to queue, but the id answers as usual
            return DecoderRegistry::instance().contains(decoderId) ? 1 : 0;
        return DecoderRegistry::instance().sendPacketDecoder(decoderId, *frame) ? 1 : 0;
    });
}

VSDK_API bool VSDK_closeDecoder(int decoderId) {
    return decoderCall(false, [&] { return DecoderRegistry::instance().closeDecoder(decoderId); });
}
