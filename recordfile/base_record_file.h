#pragma once
// Abstract base of the record files: the slots every writer and reader offers, the
// frame-stream defaults, the day-change split test and the stream-frame normaliser.
#include "frame_head.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace recordfile {
constexpr size_t kBackInfoSize = 512;

// Record-file results.
enum RecordResult : int {
    kOk = 0,
    kSplit = 2,
    kFail = -1,
    kNotThisLayout = -2,
    kAccessDenied = -3,
    kPasswordNeeded = -4,
    kForeignContainer = -5,
    kFirstFrameUnverified = -7,
    kCipherFailed = -8,
    kLaterFrameUnverified = -9,
};
} // namespace recordfile

class CBaseRecordFile {
public:
    CBaseRecordFile();
    virtual ~CBaseRecordFile();
    CBaseRecordFile(const CBaseRecordFile &) = delete;
    CBaseRecordFile &operator=(const CBaseRecordFile &) = delete;

    // mode 0 writing, 1 reading; backInfo: 512 bytes or null (writing only).
    virtual int Open(const char *path, int mode, const char *password, bool checkPassword,
                     const uint8_t *backInfo, bool protect);
    virtual int Close();
    // size in: capacity of buffer; out: bytes placed.
    virtual int ReadFrame(uint8_t *buffer, uint32_t &size);
    // size in: bytes of frame; out: bytes written. trailer: null or a block whose u32 at
    // offset 4 is its own length, written in place of the frame's last bytes.
    virtual int WriteFrame(uint8_t *frame, uint32_t &size, const uint8_t *trailer);
    virtual int SeekByTime(uint64_t timeUs);
    virtual int GetTimeRange(uint64_t &beginUs, uint64_t &endUs);
    virtual int GetKeyFrameCount();
    virtual int SeekByKeyFrameIndex(int n);

    bool IsSplitTime(uint64_t timeUs);
    // Puts every H.264/H.265 NAL unit behind a 4-byte start code, then WriteFrame.
    int InputFrame(uint8_t *frame, uint32_t &size);

    // The 2,097,192-byte buffer the player's normalising writes build frames in; made on
    // first use, null when it cannot be had. InputFrame uses it too.
    uint8_t *workBuffer();

    const uint8_t *backInfo() const { return backInfo_; }
    bool backInfoPresent() const { return backInfoPresent_; }

protected:
    bool openStream(const char *path, int mode);
    void closeStream();
    void resetSplitState();
    void setupBackInfo(const uint8_t *backInfo);

    FILE *stream_ = nullptr;
    uint8_t mode_ = 0;
    bool waitingForKeyFrame_ = true;
    uint64_t beginTimeUs_ = 0;
    uint64_t endTimeUs_ = 0;

    int splitCalls_ = 0;
    int splitLastHour_ = 0;
    int splitLastDay_ = 0;
    bool splitInitialised_ = false;

    bool backInfoPresent_ = false;
    uint8_t backInfo_[recordfile::kBackInfoSize] = {};

private:
    std::unique_ptr<uint8_t[]> mergeBuffer_;
};

namespace recordfile {
enum class RecordFileKind { None, Private, Avi, Mp4 };
// Class by the first three characters after the file name's last '.', case-sensitive;
// None for a name without '.'.
RecordFileKind recordFileKindFor(const char *fileName);
// A new, unopened record file of the kind the name asks for; null for a name without '.'.
std::unique_ptr<CBaseRecordFile> CreateRecordFile(const char *fileName);
// Removes a record file that is not to be kept (a failed or stopped write) with what its
// writer keeps beside it while writing (an MP4's journal); 0 when the file is gone.
int RemoveRecordFile(const char *fileName);
} // namespace recordfile
