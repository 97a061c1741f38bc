#pragma once
// Stand-in of the Optrinet family's frame parser library (OptrivisionAPI): the four
// calls OptrinetAPI makes, one C function per ordinal of the vendor library (ordinal
// in the comment), with the vendor's call shapes.
//
// Stream format (little-endian), a 28-byte header before each frame:
//   0 magic "OVF1" | 4 media type u8 (1 video, 2 audio) | 5 video subtype u8
//   (0 key, 1 predicted, 2 bi-predicted) | 6 encode type u8 | 7 reserved u8 |
//   8 year u16 | 10 month u8 | 11 day u8 | 12 hour u8 | 13 minute u8 | 14 second u8 |
//   15 frame rate u8 | 16 width u16 | 18 height u16 | 20 time stamp u32 |
//   24 frame length u32 (at most OPTRIVISION_MAX_FRAME_LENGTH)
// then the frame's bytes. Frames may be cut across fed blocks at any byte; bytes
// that do not start a header, and headers announcing a longer frame than the bound,
// are skipped up to the next magic. Nothing is allocated from an unchecked length.
//
// Failure injection and journal: VELMORAN_OPTRIVISION_CONTROL names a file of
// "key value" lines, read when a parser is created (never while it is fed):
//   journal <path>  one line per create ("create <mode>") and destroy ("destroy")
//   fail.1 <any>    the parser cannot be created (null)
//   fail.2 <n>      every n-th block fed to the parser is refused (-1) and dropped
//                   with what was buffered, as by a parser that lost input: the
//                   frame it belonged to is lost, parsing goes on at the next header
#include <cstdint>

#if defined(OPTRIVISION_BUILDING)
#define OPTRIVISION_API extern "C" __attribute__((visibility("default")))
#else
#define OPTRIVISION_API extern "C"
#endif

#define OPTRIVISION_MAGIC 0x3146564Fu // "OVF1"
#define OPTRIVISION_HEADER_SIZE 28u
#define OPTRIVISION_MAX_FRAME_LENGTH (8u * 1024 * 1024)

// One parsed frame, owned by the parser and valid until its next call.
struct OPTRIVISION_ParsedFrame {
    const uint8_t *data; // inside the parser's buffer
    uint64_t unused;
    uint32_t length;
    int32_t mediaType;
    int32_t subtype;
    int32_t encodeType;
    int32_t year, month, day, hour, minute, second;
    int32_t timeReserved;
    int32_t frameRate;
    int32_t width;  // 16-bit value
    int32_t height; // 16-bit value
    uint32_t timeStamp;
};

OPTRIVISION_API void *OPTRIVISION_CreateParser(int32_t mode); // 1: null failed
OPTRIVISION_API int32_t OPTRIVISION_InputData(void *parser, const void *data, int32_t length); // 2: 0, or -1
OPTRIVISION_API const OPTRIVISION_ParsedFrame *OPTRIVISION_GetNextFrame(void *parser); // 4: null for none
OPTRIVISION_API void OPTRIVISION_DestroyParser(void *parser);                          // 7
