#pragma once
// The system's own record format: frames as they travel behind a file header, a key
// frame index at the end, optional AES-256-CBC frame encryption.
#include "base_record_file.h"
#include "record_crypto.h"

#include <string>
#include <vector>

class CZVPrivateRecordFile : public CBaseRecordFile {
public:
    CZVPrivateRecordFile();
    ~CZVPrivateRecordFile() override;

    int Open(const char *path, int mode, const char *password, bool checkPassword, const uint8_t *backInfo,
             bool protect) override;
    // Writing: -1 when a write failed (a full disk) or the index could not be written;
    // the frames before the failure are read by scanning.
    int Close() override;
    int ReadFrame(uint8_t *buffer, uint32_t &size) override;
    int WriteFrame(uint8_t *frame, uint32_t &size, const uint8_t *trailer) override;
    int SeekByTime(uint64_t timeUs) override;
    int GetTimeRange(uint64_t &beginUs, uint64_t &endUs) override;
    int GetKeyFrameCount() override;
    int SeekByKeyFrameIndex(int n) override;

    struct IndexEntry {
        uint64_t timeUs;
        uint64_t offset;      // the key point's frame record
        uint64_t decodeFirst; // the frame itself for 'I', the last 'I' before it for 'V'
        uint64_t reserved;
    };
    const std::vector<IndexEntry> &index() const { return index_; }

private:
    void reset();
    int ReadHeader(const char *password, bool checkPassword);
    bool DeriveKey(bool reading);
    int ReadIndex();
    int ResolveIndex();
    int ScanFrames(uint64_t from);
    bool WriteIndex();
    bool seekTo(uint64_t offset);
    bool readAt(uint64_t offset, uint8_t *out, size_t n);
    uint16_t checkValue(uint8_t kind, const uint8_t *payload, uint32_t length);
    int readFrameInner(uint8_t *buffer, uint32_t &size);

    uint8_t header_[40] = {};
    uint32_t infoSize_ = 16;
    uint64_t dataStart_ = 56;
    uint64_t fileSize_ = 0;
    std::vector<IndexEntry> index_;
    uint64_t writePos_ = 56;
    uint64_t dataEnd_ = 0; // reading: where the last whole frame ends
    bool writeFailed_ = false;
    uint64_t pendingSeek_ = 0;
    uint64_t lastIOffset_ = 0;
    uint32_t lastINumber_ = 0;
    bool haveLastI_ = false;
    bool markArmed_ = false; // next frame returned gets flags bit 0
    bool beginsWithIV_ = false;
    uint8_t keyMaterial_[recordfile::kKeyMaterialSize] = {};
    bool keyReady_ = false;
    uint8_t salt_[recordfile::kSaltSize] = {};
    std::string password_;
    uint8_t lastKind_ = '0';
    uint16_t pChain_ = 0;
    uint8_t trailer_[11] = {};
};
