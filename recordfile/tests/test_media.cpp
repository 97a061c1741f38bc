/*
 * Makes the input for the record file tests and the means to judge their output. Frames are either
 * built from given bytes or cut from clips that ffmpeg or a Python script encodes; makeFrame fills
 * the common head fields in both cases, and callers then overwrite what differs. Outside tools go
 * through run, leave their results in a TempDir, and are read back with readFile. For checking,
 * probePackets lists the packets of a media file with hashes in the form md5 returns. onSmallDisk
 * runs a function on a tiny file system to bring about a full disk.
 */
#include "test_media.h"

#include <openssl/evp.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace rftest {

// Ends at the first non-zero return or at limit frames, so an error looks the same as the end of
// the file.
std::vector<Frame> readAll(CBaseRecordFile &r, size_t limit) {
    std::vector<Frame> out;
    std::vector<uint8_t> buf(recordfile::kMaxFrameSize);
    while (out.size() < limit) {
        // Carries the room in and the frame's size out. Without the reset, a frame larger than the
        // one before would find too little room.
        uint32_t size = uint32_t(buf.size());
        if (r.ReadFrame(buf.data(), size) != 0)
            break;
        Frame f;
        f.bytes.assign(buf.begin(), buf.begin() + size);
        out.push_back(std::move(f));
    }
    return out;
}

// The value runs to the next newline or bar, or to the end of the text: in "a=1|b=22", b gives 22.
// A missing name and an empty value both return "". The first match counts, so name must not be
// the tail of an earlier one.
std::string field(const std::string &text, const std::string &name) {
    const size_t at = text.find(name + "=");
    if (at == std::string::npos)
        return "";
    const size_t from = at + name.size() + 1;
    return text.substr(from, text.find_first_of("\n|", from) - from);
}

// mkdtemp replaces the X characters in tmpl, which is why it is a local array and not a literal.
TempDir::TempDir() {
    char tmpl[] = "/tmp/recordfile-test-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
}

// Takes everything in the folder with it, so files must be read before the object goes out of
// scope.
TempDir::~TempDir() {
    run("rm -rf '" + dir_ + "'");
}

// Returns standard output only; a caller who wants the error text adds 2>&1. The command stops
// after 60 seconds. If popen fails, status is left untouched, so callers set it to -1 beforehand.
std::string run(const std::string &cmd, int *status) {
    // popen's own shell parses the line before the inner sh does, so each single quote in cmd is
    // written as '\'' : close the quote, add an escaped one, open again. That keeps quoted
    // arguments such as 'pass:pass word' whole.
    const std::string full = "timeout 60 sh -c '" + [&] {
        std::string q;
        for (char c : cmd)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q;
    }() + "'";
    FILE *p = popen(full.c_str(), "r");
    if (!p)
        return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    // A command ended by a signal has no exit code and is reported as -1.
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// A file that cannot be opened gives an empty vector, which is how a failed tool shows up in the
// callers.
std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The stream closes on return, so the file can be opened at once.
void writeFile(const std::string &path, const std::vector<uint8_t> &data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

// Lays out a 40-byte head, zeroed first, and the payload behind it. Audio gets no picture size or
// frame rate here; its callers fill in the audio fields.
Frame makeFrame(uint8_t kind, uint8_t codec, uint64_t time_us, const std::vector<uint8_t> &payload,
                uint32_t number) {
    Frame f;
    f.bytes.assign(40, 0);
    f.bytes.insert(f.bytes.end(), payload.begin(), payload.end());
    // head() gives a view into bytes, so it is taken after the payload went in: the insert may
    // move the storage.
    ZVFrameHead &h = f.head();
    std::memcpy(h.tag, "ZVFm", 4);
    h.kind = kind;
    h.codec = codec;
    h.number = number;
    h.length = uint32_t(payload.size());
    h.timeUs = h.time2Us = time_us;
    if (kind != 'A') {
        h.u.video.width = 160;
        h.u.video.height = 120;
        h.frameRate = 25;
    }
    return f;
}

// Puts a 4-byte head before each block: 0, 1, then half the data length, low byte first. For 160
// bytes that is 00 01 50 00. Data short of a full block at the end is left out. block_data must be
// above 0, or the loop would not advance.
Frame makeAudioFrame(uint8_t codec, uint64_t time_us, const std::vector<uint8_t> &data, uint32_t block_data,
                     uint32_t sample_rate) {
    std::vector<uint8_t> payload;
    for (size_t off = 0; off + block_data <= data.size(); off += block_data) {
        payload.push_back(0);
        payload.push_back(1);
        payload.push_back(uint8_t((block_data / 2) & 0xFF));
        payload.push_back(uint8_t((block_data / 2) >> 8));
        payload.insert(payload.end(), data.begin() + long(off), data.begin() + long(off + block_data));
    }
    Frame f = makeFrame('A', codec, time_us, payload);
    ZVFrameHead &h = f.head();
    h.u.sampleRate = sample_rate;
    h.frameRate = 1;
    h.bitsPerSample = 16;
    // Counts the 4-byte head too: 164 for 160 bytes of data.
    h.blockSize = uint16_t(block_data + 4);
    return f;
}

// Splits an H.264 or H.265 byte stream into one frame per picture. It first notes where each unit
// starts, then gathers units until one arrives that must belong to the next picture. Times follow
// from the frame count, so the stream may hold no reordered pictures, and fps must not be 0.
std::vector<Frame> cutAnnexB(const std::vector<uint8_t> &s, bool hevc, uint64_t first_us, uint32_t fps,
                             uint16_t width, uint16_t height) {
    // NAL start positions (at the first zero of the start code).
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            // A 4-byte start code matches at its second zero, so the start moves back by one. In
            // 00 00 00 01 65 the match is at 1 and the start at 0.
            starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    std::vector<Frame> frames;
    std::vector<uint8_t> au;
    bool have_vcl = false, key = false;
    // Closes the current picture, if there is one. The time is computed from the frame count and
    // not by adding steps, so rounding does not build up: at 30 frames a second, frame 3 is at
    // 100000 and not at 99999.
    auto flush = [&] {
        if (au.empty())
            return;
        Frame f = makeFrame(key ? 'I' : 'P', hevc ? 7 : 1, first_us + uint64_t(frames.size()) * 1000000 / fps,
                            au, uint32_t(frames.size() + 1));
        f.head().u.video.width = width;
        f.head().u.video.height = height;
        f.head().frameRate = uint8_t(fps);
        frames.push_back(std::move(f));
        au.clear();
        have_vcl = key = false;
    };
    for (size_t k = 0; k < starts.size(); ++k) {
        // A unit ends where the next start code begins, the last one at the end of the stream.
        const size_t b = starts[k], e = k + 1 < starts.size() ? starts[k + 1] : s.size();
        size_t h = b;
        while (s[h] == 0)
            ++h;
        ++h; // past the 01
        if (h >= e)
            continue;
        // H.264 keeps the type in the low five bits of the first byte, so 0x65 is 5. H.265 keeps
        // it in bits 1 to 6, so 0x26 is 19.
        const int type = hevc ? (s[h] >> 1) & 0x3F : s[h] & 0x1F;
        const bool vcl = hevc ? type < 32 : (type >= 1 && type <= 5);
        const bool param = hevc ? (type >= 32 && type <= 35) : (type == 7 || type == 8 || type == 9);
        // A slice or parameter set that follows a slice opens the next picture, so SPS, PPS, IDR,
        // P gives two frames, the first with three units. This takes one slice per picture for
        // granted. Other units, such as SEI, open nothing and join the picture being gathered.
        if ((vcl && have_vcl) || (param && have_vcl))
            flush();
        if (vcl) {
            have_vcl = true;
            // Type 5 is the H.264 IDR slice; 16 to 23 is the H.265 range for random access
            // pictures.
            if (hevc ? (type >= 16 && type <= 23) : type == 5)
                key = true;
        }
        // Every unit behind a 4-byte start code, as the record files store them.
        au.insert(au.end(), {0, 0, 0, 1});
        au.insert(au.end(), s.begin() + long(h), s.begin() + long(e));
    }
    // No unit follows the last picture to close it, so it is closed here.
    flush();
    return frames;
}

// Encodes a test picture with a key frame every gop frames. If ffmpeg fails there is no file, and
// the result is empty.
std::vector<Frame> makeClip(const TempDir &dir, bool hevc, int frames, uint32_t fps, uint64_t first_us,
                            int gop) {
    const std::string out = dir.path(hevc ? "clip.h265" : "clip.h264");
    std::ostringstream cmd;
    cmd << "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=" << fps << " -frames:v " << frames
        << " -pix_fmt yuv420p ";
    // No B-frames, so that decode order is display order and the even times of cutAnnexB hold.
    // x264 runs without sliced threads to keep one slice per picture.
    if (hevc)
        cmd << "-c:v libx265 -x265-params log-level=error:info=0:keyint=" << gop << ":min-keyint=" << gop
            << ":bframes=0:repeat-headers=1 -f hevc ";
    else
        cmd << "-c:v libx264 -g " << gop << " -bf 0 -x264-params threads=1:sliced-threads=0 -f h264 ";
    cmd << out;
    run(cmd.str());
    return cutAnnexB(readFile(out), hevc, first_us, fps, 160, 120);
}

// Raw G.711 without a file header, one byte per sample on one channel: half a second gives 4000
// bytes.
std::vector<uint8_t> makeG711(const TempDir &dir, double seconds, bool mulaw) {
    const std::string out = dir.path(mulaw ? "tone.ulaw" : "tone.alaw");
    std::ostringstream cmd;
    cmd << "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t " << seconds << " -ac 1 -f "
        << (mulaw ? "mulaw " : "alaw ") << out;
    run(cmd.str());
    return readFile(out);
}

// The fields are read in the order ffprobe prints them, stream, dts, size, flags, hash. A K among
// the flags marks a key packet.
std::vector<Packet> probePackets(const std::string &file) {
    const std::string out =
        run("ffprobe -v error -show_data_hash MD5 -show_entries packet=stream_index,dts,size,flags,data_hash "
            "-of csv=p=0 '" +
            file + "'");
    std::vector<Packet> packets;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string idx, dts, size, flags, hash;
        std::getline(l, idx, ',');
        std::getline(l, dts, ',');
        std::getline(l, size, ',');
        std::getline(l, flags, ',');
        std::getline(l, hash, ',');
        if (idx.empty()) { // a side-data line carries the hash of the packet before it
            // On such a line the hash lands in the second column, hence the look at dts. It is
            // taken only if the packet has none yet.
            if (!packets.empty() && packets.back().hash.empty() && dts.rfind("MD5:", 0) == 0)
                packets.back().hash = dts;
            continue;
        }
        if (size.empty())
            continue;
        packets.push_back({std::atoi(idx.c_str()), uint32_t(std::strtoul(size.c_str(), nullptr, 10)),
                           flags.find('K') != std::string::npos, hash, std::atoll(dts.c_str())});
    }
    return packets;
}

// Same form as ffprobe's data_hash, the prefix and lower-case hex, so the strings compare
// directly.
std::string md5(const uint8_t *p, size_t n) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(p, n, d, &len, EVP_md5(), nullptr);
    std::string hex = "MD5:";
    char b[3];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        hex += b;
    }
    return hex;
}

// An environment variable may name another interpreter; unset or empty falls back to python3.
std::string python() {
    const char *p = std::getenv("VELMORAN_PYTHON");
    return p && *p ? p : "python3";
}

std::string script(const std::string &name) {
    // Beside this file, wherever the program runs from (a compiler cache may hand the
    // compiler a relative path, and __FILE__ with it).
    return std::string(RECORDFILE_TEST_SCRIPTS) + "/" + name;
}

// The script leaves a video stream, an audio stream and a text index; the index lines give the
// sizes by which the streams are cut into frames. If the script fails, or the index asks for more
// bytes than a stream has, the clip comes back without frames.
Clip makeEncodedClip(const TempDir &dir, const std::string &name, const std::string &args,
                     uint64_t first_us) {
    Clip clip;
    clip.base = dir.path(name);
    int status = -1;
    run(python() + " " + script("clips.py") + " " + dir.path("") + " " + name + " " + args + " 2>&1",
        &status);
    if (status != 0)
        return clip;
    const auto video = readFile(clip.base + ".ves"), audio = readFile(clip.base + ".aes");
    // args goes to the script as it stands and is searched here as well, so codec, rate and size
    // in the frame heads follow the same text. Without the options, 25 frames a second and 160x120
    // apply.
    const bool hevc = args.find("x265") != std::string::npos, mjpeg = args.find("mjpeg") != std::string::npos;
    const int fps = [&] {
        const size_t at = args.find("--fps ");
        return at == std::string::npos ? 25 : std::atoi(args.c_str() + at + 6);
    }();
    uint16_t width = 160, height = 120;
    if (const size_t at = args.find("--size "); at != std::string::npos)
        std::sscanf(args.c_str() + at + 7, "%hux%hu", &width, &height);
    std::vector<Frame> vs, as;
    std::vector<int64_t> vdts;
    const auto index = readFile(clip.base + ".frames");
    std::istringstream lines(std::string(index.begin(), index.end()));
    std::string line;
    // Running offsets into the two streams, whose frames lie back to back without separators.
    size_t vat = 0, aat = 0;
    while (std::getline(lines, line)) {
        std::istringstream l(line);
        char kind = 0;
        size_t size = 0;
        int64_t pts = 0, dts = 0;
        int key = 0;
        // A video line is V, size, pts, dts, key; an audio line ends after pts.
        l >> kind >> size >> pts;
        if (kind == 'V') {
            l >> dts >> key;
            if (vat + size > video.size())
                return Clip{};
            Frame f = makeFrame(key ? 'I' : 'P',
                                mjpeg  ? 4
                                : hevc ? 7
                                       : 1,
                                first_us + uint64_t(pts),
                                {video.begin() + long(vat), video.begin() + long(vat + size)},
                                uint32_t(vs.size() + 1));
            f.head().u.video.width = width;
            f.head().u.video.height = height;
            f.head().frameRate = uint8_t(fps);
            vs.push_back(std::move(f));
            vdts.push_back(dts);
            clip.pts_us.push_back(pts);
            vat += size;
        } else if (kind == 'A') {
            if (aat + size > audio.size())
                return Clip{};
            const std::vector<uint8_t> data(audio.begin() + long(aat), audio.begin() + long(aat + size));
            // An ADTS frame opens with twelve set bits, as in FF F1. Audio without them goes
            // through makeAudioFrame as a single block.
            const bool aac = data.size() >= 2 && data[0] == 0xFF && (data[1] & 0xF0) == 0xF0;
            Frame f = aac ? makeFrame('A', 10, first_us + uint64_t(pts), data)
                          : makeAudioFrame(1, first_us + uint64_t(pts), data, uint32_t(size));
            f.head().u.sampleRate = aac ? 16000 : 8000;
            f.head().frameRate = 1;
            f.head().bitsPerSample = 16;
            if (aac)
                f.head().blockSize = uint16_t(size);
            as.push_back(std::move(f));
            aat += size;
        }
    }
    clip.video_frames = vs.size();
    // Audio goes in where its time falls among the video frames' decode times; the first
    // frame is the first key frame, as a recording starts.
    size_t a = 0;
    for (size_t v = 0; v < vs.size(); ++v) {
        // The test on v keeps audio from going before the first video frame. With decode times 0
        // and 40000 and audio at 0, 20000 and 40000, the order is video, three audio, video.
        while (v && a < as.size() && int64_t(as[a].head().timeUs - first_us) <= vdts[v])
            clip.frames.push_back(std::move(as[a++]));
        clip.frames.push_back(std::move(vs[v]));
    }
    // Audio later than the last decode time goes at the end.
    while (a < as.size())
        clip.frames.push_back(std::move(as[a++]));
    return clip;
}

// Runs body in a child process on a tmpfs of kib KiB. The result is the low 8 bits of what body
// returns, -1 with a reason in why if the disk could not be set up, or 254 if the child was
// killed. What body changes in memory, user included, stays in the child; only the exit code comes
// back.
int onSmallDisk(int kib, int (*body)(const std::string &folder, void *user), void *user, std::string *why) {
    if (::geteuid() != 0) {
        if (why)
            *why = "a tmpfs in a private mount namespace needs root";
        return -1;
    }
    char tmpl[] = "/tmp/recordfile-disk-XXXXXX";
    if (!mkdtemp(tmpl)) {
        if (why)
            *why = "no folder for the tmpfs";
        return -1;
    }
    const std::string folder = tmpl;
    // Through this pipe the child says whether the mount worked, so a failed set-up is not
    // mistaken for a result of body.
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        ::close(ready[0]);
        char ok = 0;
        const std::string options = "size=" + std::to_string(kib) + "k";
        // The order matters: first an own mount namespace, then private propagation for the whole
        // tree, so that the tmpfs mounted last does not appear in the rest of the system.
        if (::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0)
            ok = 1;
        (void)!::write(ready[1], &ok, 1);
        ::close(ready[1]);
        if (!ok)
            _exit(255);
        // _exit skips the exit handlers and stream buffers copied from the parent, which would
        // otherwise run or be written twice.
        _exit(body(folder, user) & 0xFF);
    }
    ::close(ready[1]);
    char ok = 0;
    // If the child dies before writing, the read returns 0, as the parent's own write end is
    // already closed.
    const bool told = child > 0 && ::read(ready[0], &ok, 1) == 1;
    ::close(ready[0]);
    int status = 0;
    // Once the child is gone, its namespace and the tmpfs go too, and the parent removes the empty
    // folder underneath.
    if (child > 0)
        waitpid(child, &status, 0);
    ::rmdir(folder.c_str());
    if (!told || !ok) {
        if (why)
            *why = "no private mount namespace with a tmpfs here";
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

} // namespace rftest
