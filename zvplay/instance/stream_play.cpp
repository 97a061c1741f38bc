#include "instance/stream_play.h"

CNetStreamPlay::~CNetStreamPlay() = default;

int CNetStreamPlay::ClearFlagEx(int) {
    return 0;
}

bool CNetStreamPlay::PopNextFrame(uint8_t *&frame) {
    frame = nullptr;
    return false;
}

CNetFilePlay::~CNetFilePlay() = default;
CDecodePlay::~CDecodePlay() = default;
CLocalFilePlay::~CLocalFilePlay() = default;
CLocalFileThumbnail::~CLocalFileThumbnail() = default;

bool CLocalFilePlay::PopNextFrame(uint8_t *&frame) {
    return CNetStreamPlay::PopNextFrame(frame);
}
