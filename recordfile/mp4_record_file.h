#pragma once
// MP4 record file: the writer and reader over the record-file slots; files the own
// reader cannot use go to the demux road.
#include "base_record_file.h"
#include "demux.h"
#include "mp4_reader.h"
#include "mp4_writer.h"

class CZVMP4RecordFile : public CBaseRecordFile {
public:
    CZVMP4RecordFile();
    ~CZVMP4RecordFile() override;

    int Open(const char *path, int mode, const char *password, bool checkPassword, const uint8_t *backInfo,
             bool protect) override;
    // Writing: -1 when the file could not be finished (a write failed); it can be
    // read as far as it reached the disk, and repaired.
    int Close() override;
    int ReadFrame(uint8_t *buffer, uint32_t &size) override;
    int WriteFrame(uint8_t *frame, uint32_t &size, const uint8_t *trailer) override;
    int SeekByTime(uint64_t timeUs) override;
    int GetTimeRange(uint64_t &beginUs, uint64_t &endUs) override;
    int GetKeyFrameCount() override;
    int SeekByKeyFrameIndex(int n) override;

    bool onDemuxRoad() const { return onDemuxRoad_; }
    // A recording cut before its Close (a crash, a full disk) made whole where it lies:
    // 0 repaired or already whole, -1 not one of ours or not repairable.
    static int Repair(const char *path) { return recordfile::CMp4Writer::Repair(path); }
    recordfile::CMp4Writer &writer() { return writer_; }

private:
    recordfile::CMp4Writer writer_;
    recordfile::CMp4Reader reader_;
    recordfile::DemuxReader demux_{recordfile::DemuxContainer::Mp4};
    bool writing_ = false;
    bool reading_ = false;
    bool onDemuxRoad_ = false;
};
