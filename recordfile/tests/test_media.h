#pragma once
// Test helpers: temporary folders, outside tools with time limits, clips made by
// ffmpeg and cut into frames with frame headers.
#include "base_record_file.h"
#include "frame_head.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rftest {

// A fresh folder under /tmp, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// Runs a shell command under a 60 s limit; stdout text, exit status in *status.
std::string run(const std::string &cmd, int *status = nullptr);
std::vector<uint8_t> readFile(const std::string &path);
void writeFile(const std::string &path, const std::vector<uint8_t> &data);

struct Frame {
    std::vector<uint8_t> bytes; // header + payload
    ZVFrameHead &head() { return *reinterpret_cast<ZVFrameHead *>(bytes.data()); }
    const ZVFrameHead &head() const { return *reinterpret_cast<const ZVFrameHead *>(bytes.data()); }
    uint8_t *payload() { return bytes.data() + 40; }
};

// Frames read one after another until the reader says no more (at most limit).
std::vector<Frame> readAll(CBaseRecordFile &r, size_t limit = 100000);
// The value of name=value in ffprobe's output (up to the line's end or a '|').
std::string field(const std::string &text, const std::string &name);

Frame makeFrame(uint8_t kind, uint8_t codec, uint64_t time_us, const std::vector<uint8_t> &payload,
                uint32_t number = 0);
// An audio frame: blocks of data behind voice-frame heads.
Frame makeAudioFrame(uint8_t codec, uint64_t time_us, const std::vector<uint8_t> &data, uint32_t block_data,
                     uint32_t sample_rate = 8000);

// Annex B stream cut into access units (one slice per picture, no B frames).
std::vector<Frame> cutAnnexB(const std::vector<uint8_t> &stream, bool hevc, uint64_t first_us, uint32_t fps,
                             uint16_t width, uint16_t height);
// A clip made by ffmpeg: seconds of testsrc at fps, cut into frames.
std::vector<Frame> makeClip(const TempDir &dir, bool hevc, int frames, uint32_t fps, uint64_t first_us,
                            int gop = 10);
// Raw A-law (or mu-law) from ffmpeg's sine source.
std::vector<uint8_t> makeG711(const TempDir &dir, double seconds, bool mulaw = false);

struct Packet {
    int stream;
    uint32_t size;
    bool key;
    std::string hash; // MD5 of the data, as ffprobe gives it
    int64_t dts;
};
std::vector<Packet> probePackets(const std::string &file);
std::string md5(const uint8_t *p, size_t n);

// A clip made by ffmpeg's encoders with their defaults (tests/clips.py): the files it
// wrote (base + ".mp4", "-fast.mp4", "-frag.mp4", ".avi" as the streams allow) and its
// packets as the frames a device sends, in decode order with their presentation times
// from first_us on, audio between them by time.
struct Clip {
    std::string base;
    std::vector<Frame> frames;
    size_t video_frames = 0;
    std::vector<int64_t> pts_us; // of the video frames, in decode order, from 0
};
// args: the script's options ("--video x264-high --frames 250 --audio aac").
Clip makeEncodedClip(const TempDir &dir, const std::string &name, const std::string &args, uint64_t first_us);
// The python the build found, and the path of a script of this folder.
std::string python();
std::string script(const std::string &name);

// Runs body(folder) in a child process with a private mount namespace, where folder is a
// tmpfs of kib KiB; the child's exit status (body's answer), or -1 when such a folder
// cannot be made here (not root, no namespaces), with *why saying so.
int onSmallDisk(int kib, int (*body)(const std::string &folder, void *user), void *user, std::string *why);

} // namespace rftest
