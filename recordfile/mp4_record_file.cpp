/*
 * Gives one object two uses: recording frames to an MP4 or playing one back. Open sets one of
 * three flags, for writing, for the own reader or for the demuxer, and the other methods test
 * these flags to choose where a call goes. Close clears the flags and runs at the start of Open,
 * so an object can be opened again without closing it first.
 */
#include "mp4_record_file.h"

using namespace recordfile;

CZVMP4RecordFile::CZVMP4RecordFile() = default;

CZVMP4RecordFile::~CZVMP4RecordFile() {
    Close();
}

int CZVMP4RecordFile::Open(const char *path, int mode, const char *, bool, const uint8_t *, bool) {
    Close();
    if (!path)
        return kFail;
    mode_ = uint8_t(mode);
    waitingForKeyFrame_ = true;
    beginTimeUs_ = endTimeUs_ = 0;
    resetSplitState();
    if (mode == 0) {
        const int rc = writer_.Open(path);
        writing_ = rc == 0;
        return rc;
    }
    const int rc = reader_.Open(path);
    if (rc == 0) {
        reading_ = true;
        return kOk;
    }
    reader_.Close();
    // Only -1 and -2 lead on to the demuxer; another failure code goes back to the caller
    // unchanged.
    if (rc != -1 && rc != -2)
        return rc;
    if (!demuxAvailable())
        return kFail;
    // Set before the attempt, so that Close also closes the demuxer after a failed open.
    onDemuxRoad_ = true;
    return demux_.Open(path) ? kOk : kFail;
}

int CZVMP4RecordFile::Close() {
    // The result is kept rather than returned at once, because the flags and the base class must
    // be closed down whatever Finish reports.
    const int finished = writing_ ? writer_.Finish() : 0;
    if (reading_)
        reader_.Close();
    if (onDemuxRoad_)
        demux_.Close();
    writing_ = reading_ = onDemuxRoad_ = false;
    const int closed = CBaseRecordFile::Close();
    return finished != 0 ? kFail : closed;
}

int CZVMP4RecordFile::WriteFrame(uint8_t *frame, uint32_t &size, const uint8_t *) {
    if (!writing_ || !frame || size < 40)
        return kFail;
    // The header must not promise more payload than we were given.
    if (uint64_t(rd32(frame + 12)) + 40 > size)
        return kFail;
    // Frames ahead of the first 'I' frame, audio included, are dropped with kOk, so the caller
    // just goes on feeding.
    if (waitingForKeyFrame_) {
        if (frame[4] != 'I')
            return kOk;
        waitingForKeyFrame_ = false;
        beginTimeUs_ = rd64(frame + 16);
    }
    if (writer_.WriteFrame(frame) != 0)
        return kFail;
    endTimeUs_ = rd64(frame + 16);
    // kSplit comes with a frame that has been written, not refused.
    return IsSplitTime(endTimeUs_) ? kSplit : kOk;
}

int CZVMP4RecordFile::ReadFrame(uint8_t *buffer, uint32_t &size) {
    if (onDemuxRoad_)
        return demux_.ReadFrame(buffer, size);
    if (!reading_)
        return kFail;
    return reader_.ReadFrame(buffer, size);
}

int CZVMP4RecordFile::SeekByTime(uint64_t timeUs) {
    if (onDemuxRoad_)
        return demux_.SeekByTime(timeUs);
    if (!reading_)
        return kFail;
    return reader_.SeekTime(int64_t(timeUs));
}

int CZVMP4RecordFile::GetTimeRange(uint64_t &beginUs, uint64_t &endUs) {
    if (onDemuxRoad_)
        return demux_.GetTimeRange(beginUs, endUs);
    if (writing_) {
        beginUs = beginTimeUs_;
        endUs = endTimeUs_;
        return kOk;
    }
    if (!reading_)
        return kFail;
    int64_t b = 0, e = 0;
    const int rc = reader_.GetTimeRange(b, e);
    beginUs = uint64_t(b);
    endUs = uint64_t(e);
    return rc;
}

int CZVMP4RecordFile::GetKeyFrameCount() {
    if (onDemuxRoad_)
        return 0;
    return reading_ ? reader_.KeyFrameCount() : kFail;
}

int CZVMP4RecordFile::SeekByKeyFrameIndex(int n) {
    if (onDemuxRoad_)
        return demux_.Seek(n);
    return reading_ ? reader_.SeekKeyFrame(n) : kFail;
}
