/*
 * Cuts a byte stream into frames. Each input call appends a block to one growing buffer, and each
 * frame request scans from the read offset for a header, waits until header and payload are both
 * there, and fills the parser's one frame record. The payload is not copied: it points into the
 * buffer, so a frame holds only until the next input call, the next frame found or the destroy
 * call. Callers feed a block, then ask for frames until they get null. Control entries can make
 * creation fail or refuse input blocks.
 */
#include "platform/optrivision/optrivision.h"
#include "platform/standin/standin_support.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char *kControl = "VELMORAN_OPTRIVISION_CONTROL";

uint32_t Le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

struct Parser {
    std::vector<uint8_t> buffer; // grows to the largest frame, then stays
    size_t begin = 0;            // first byte not yet handed out
    // One past the last byte fed; buffer.size() may be larger and is not the fill level.
    size_t end = 0;
    OPTRIVISION_ParsedFrame frame{};
    uint32_t refuseEvery = 0; // fail.2: every n-th block is refused, 0 never
    uint32_t fed = 0;
};

} // namespace

OPTRIVISION_API void *OPTRIVISION_CreateParser(int32_t mode) {
    if (!standin::controlText(kControl, "fail.1").empty()) {
        standin::appendJournal(kControl, "create failed");
        return nullptr;
    }
    auto *p = new (std::nothrow) Parser;
    if (!p)
        return nullptr;
    const std::string refuse = standin::controlText(kControl, "fail.2");
    if (!refuse.empty())
        p->refuseEvery = uint32_t(std::strtoul(refuse.c_str(), nullptr, 10));
    const std::string line = "create " + std::to_string(mode);
    standin::appendJournal(kControl, line.c_str());
    return p;
}

OPTRIVISION_API int32_t OPTRIVISION_InputData(void *handle, const void *data, int32_t length) {
    auto *p = static_cast<Parser *>(handle);
    if (!p || length < 0 || (length > 0 && !data))
        return -1;
    // With refuseEvery 3 the third, sixth and ninth blocks are refused. A zero ends the test
    // early, so nothing is counted or divided by zero.
    if (p->refuseEvery && ++p->fed % p->refuseEvery == 0) {
        p->begin = p->end = 0; // what was buffered goes with it: the cut frame is lost
        return -1;
    }
    // The frame handed out last is done with: move what is left to the front.
    if (p->begin > 0) {
        // memmove, as the two ranges can overlap: begin 100 and end 1000 moves 900 bytes down by
        // 100.
        std::memmove(p->buffer.data(), p->buffer.data() + p->begin, p->end - p->begin);
        p->end -= p->begin;
        p->begin = 0;
    }
    if (p->buffer.size() < p->end + size_t(length))
        p->buffer.resize(p->end + size_t(length));
    if (length > 0)
        std::memcpy(p->buffer.data() + p->end, data, size_t(length));
    p->end += size_t(length);
    return 0;
}

OPTRIVISION_API const OPTRIVISION_ParsedFrame *OPTRIVISION_GetNextFrame(void *handle) {
    auto *p = static_cast<Parser *>(handle);
    if (!p)
        return nullptr;
    const uint8_t *b = p->buffer.data();
    // Up to three trailing bytes stay buffered, so a magic split between two blocks is still
    // found.
    while (p->end - p->begin >= 4) {
        const uint8_t *h = b + p->begin;
        if (Le32(h) != OPTRIVISION_MAGIC) {
            ++p->begin; // garbage between frames
            continue;
        }
        if (p->end - p->begin < OPTRIVISION_HEADER_SIZE)
            return nullptr;
        const uint32_t length = Le32(h + 24);
        // Checked before waiting for the payload; otherwise a garbage length would leave the
        // parser waiting for bytes that never come.
        if (length > OPTRIVISION_MAX_FRAME_LENGTH) {
            ++p->begin; // no frame is that long: look for the next header
            continue;
        }
        if (p->end - p->begin < OPTRIVISION_HEADER_SIZE + size_t(length))
            return nullptr;
        OPTRIVISION_ParsedFrame &f = p->frame;
        f = OPTRIVISION_ParsedFrame{};
        f.data = h + OPTRIVISION_HEADER_SIZE;
        f.length = length;
        f.mediaType = h[4];
        f.subtype = h[5];
        f.encodeType = h[6];
        f.year = Le16(h + 8);
        f.month = h[10];
        f.day = h[11];
        f.hour = h[12];
        f.minute = h[13];
        f.second = h[14];
        f.frameRate = h[15];
        f.width = Le16(h + 16);
        f.height = Le16(h + 18);
        f.timeStamp = Le32(h + 20);
        p->begin += OPTRIVISION_HEADER_SIZE + length;
        return &f;
    }
    return nullptr;
}

OPTRIVISION_API void OPTRIVISION_DestroyParser(void *handle) {
    if (!handle)
        return;
    delete static_cast<Parser *>(handle);
    standin::appendJournal(kControl, "destroy");
}
