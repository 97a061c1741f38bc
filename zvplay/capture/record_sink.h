#pragma once
// RecordSink: local recording of a stream instance into record files: the frames as they
// arrive (or as they are taken for decoding), a split by size at an 'I' frame, the day
// change the writer reports, a switch to another file at the next key frame, and a
// snapshot of the key frame that opens each file. A file that opens with a 'V' frame
// gets the last 'I' frame first. It holds no lock: it is guarded by its owner's instance
// lock, as the frame queue it records from is read under it. What the caller is to be
// told (messages 31 and 32, the day callback) waits for takeEvents, which the owner calls
// with no lock held.
#include "ZVPlay.h"

#include "base_record_file.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvplay {

class RecordSink {
public:
    bool recording() const { return recording_; }
    // Frames taken for decoding are recorded, not those that arrive.
    bool decodeSide() const { return decodeSide_; }

    // The older start: no size limit, no names kept; the back-info goes unless recording.
    void prepareStart();
    // The newer start: its size limit and back-info.
    void prepareStart(const ZVPlayRecordParam &param);
    enum class Open { Started, AlreadyRecording, Refused };
    // Opens the file (with picture as the snapshot template, and a password); a path
    // without an extension names no writer.
    Open open(const char *path, const char *picture, const char *password, bool decodeSide);
    // One frame into the record; lastKeyFrame, the last 'I' frame taken for decoding (or
    // null), goes in first when a file opens with a 'V' frame.
    void write(const uint8_t *frame, const uint8_t *lastKeyFrame);
    // Ends the recording; the file's time range as it stood before it closed. False when
    // the file could not be finished.
    bool stop(uint64_t &beginUs, uint64_t &endUs);
    // Start and stop leave the names and limits behind them.
    void forgetNames();
    // -1 for a switch already pending or a path without an extension.
    int requestSwitch(const ZVPlaySwitchRecordParam &param);
    void setDayCallback(ZVPlayMessageCallback callback, void *user);
    // The open file's time range; false when none is open.
    bool timeRange(uint64_t &beginUs, uint64_t &endUs);

    struct Events {
        int notCreated = 0, writeFailed = 0, dayChanges = 0;
        ZVPlayMessageCallback day = nullptr;
        void *dayUser = nullptr;
    };
    // Whether something waits to be told; read without the lock.
    bool eventsWaiting() { return events_.exchange(false); }
    // What waits, taken (under the instance lock).
    Events takeEvents();

private:
    // The file left behind is finished (or told as not finished); next, named name, takes
    // its place from its first key frame.
    void changeTo(std::unique_ptr<CBaseRecordFile> next, const std::string &name);
    void failed(int &counter) {
        ++counter;
        events_ = true;
    }

    bool recording_ = false;
    std::unique_ptr<CBaseRecordFile> writer_;
    bool decodeSide_ = false;
    bool newFile_ = true;
    uint64_t maxBytes_ = 0, writtenBytes_ = 0;
    std::string currentName_, currentPassword_, pictureTemplate_, pendingPicture_;
    std::vector<uint8_t> backInfo_; // 512 bytes or empty
    bool switchPending_ = false;
    std::string switchName_, switchPassword_;
    ZVPlayMessageCallback dayCallback_ = nullptr;
    void *dayUser_ = nullptr;
    int pendingNotCreated_ = 0, pendingWriteFailed_ = 0, pendingDayChanges_ = 0;
    std::atomic<bool> events_{false}; // something waits to be told
};

} // namespace zvplay
