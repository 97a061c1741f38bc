// The tile's sound: A-law expansion against Python's audioop and ffmpeg's decoder,
// the block writer's pieces and failures, playback into a private PulseAudio null
// sink recorded with parec, and a machine with no sound server.
#include "test_app.h"
#include "video_test_support.h"

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>

using namespace videotest;

namespace {

std::vector<int16_t> expanded(const std::vector<uint8_t> &alaw) {
    std::vector<int16_t> out(alaw.size());
    AudioThread::expandALaw(alaw.data(), int(alaw.size()), out.data());
    return out;
}

std::vector<int16_t> samplesOf(const std::vector<uint8_t> &bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

std::vector<uint8_t> allCodes() {
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i)
        codes[size_t(i)] = uint8_t(i);
    return codes;
}

// Every A-law code expands as Python's audioop and ffmpeg's pcm_alaw decoder expand it.
TEST(AudioALaw, MatchesAudioopAndFfmpeg) {
    TempDir dir;
    const auto codes = allCodes();
    {
        std::ofstream out(dir / "codes.alaw", std::ios::binary);
        out.write(reinterpret_cast<const char *>(codes.data()), long(codes.size()));
    }
    const auto ours = expanded(codes);

    const char *python = std::getenv("VELMORAN_PYTHON");
    const auto py =
        mediatest::run({python ? python : "/usr/bin/python3", "-W", "ignore", "-c",
                        "import audioop,sys;sys.stdout.buffer.write(audioop.alaw2lin(bytes(range(256)),2))"});
    ASSERT_TRUE(py.succeeded()) << py.errorTail;
    EXPECT_EQ(ours, samplesOf(std::vector<uint8_t>(py.output.begin(), py.output.end())));

    mediatest::makeMedia({"-f", "alaw", "-ar", "8000", "-ac", "1", "-i", dir / "codes.alaw", "-f", "s16le",
                          dir / "codes.pcm"});
    EXPECT_EQ(ours, samplesOf(mediatest::readFile(dir / "codes.pcm")));

    EXPECT_EQ(ours[0xD5], 8);
    EXPECT_EQ(ours[0x55], -8);
    EXPECT_EQ(ours[0xAA], 32256);
    EXPECT_EQ(ours[0x2A], -32256);
}

// A block longer than the expansion buffer goes out in pieces; a short write is
// continued, a full output retried, a failed write or a stop ends the block.
TEST(AudioALaw, BlockWriterPiecesAndFailures) {
    std::vector<uint8_t> alaw(AudioThread::blockSamples + 8000);
    for (size_t i = 0; i < alaw.size(); ++i)
        alaw[i] = uint8_t(i * 37 + i / 300);
    const auto expected = expanded(alaw);
    std::vector<qint16> buffer(static_cast<size_t>(AudioThread::blockSamples));

    std::vector<uint8_t> sink;
    int calls = 0;
    auto accepting = [&](const char *data, qint64 size) -> qint64 {
        ++calls;
        if (calls % 5 == 0)
            return 0; // full for a moment
        const qint64 n = std::min<qint64>(size, 7001);
        sink.insert(sink.end(), data, data + n);
        return n;
    };
    EXPECT_EQ(AudioThread::playBlock(alaw.data(), int(alaw.size()), buffer, accepting, [] { return true; }),
              qint64(alaw.size()) * 2);
    EXPECT_EQ(samplesOf(sink), expected);

    sink.clear();
    int failing = 0;
    auto failsLater = [&](const char *data, qint64 size) -> qint64 {
        if (++failing == 3)
            return -1;
        const qint64 n = std::min<qint64>(size, 1000);
        sink.insert(sink.end(), data, data + n);
        return n;
    };
    EXPECT_EQ(AudioThread::playBlock(alaw.data(), int(alaw.size()), buffer, failsLater, [] { return true; }),
              2000);
    EXPECT_EQ(failing, 3) << "no write after the failed one";

    int checks = 0;
    auto neverTakes = [](const char *, qint64) -> qint64 { return 0; };
    EXPECT_EQ(AudioThread::playBlock(alaw.data(), int(alaw.size()), buffer, neverTakes,
                                     [&] { return ++checks < 4; }),
              0);
    EXPECT_EQ(checks, 4) << "a stop ends a block the output does not take";
}

// A device's audio payload: the blocks of data, each behind its voice head (00 01 and
// the little-endian count of 16-bit words of the block's data).
std::vector<uint8_t> voiceBlocks(const std::vector<uint8_t> &alaw, size_t blockData) {
    std::vector<uint8_t> p;
    for (size_t at = 0; at < alaw.size(); at += blockData) {
        const size_t n = std::min(blockData, alaw.size() - at);
        p.insert(p.end(), {0x00, 0x01, uint8_t(n / 2), uint8_t(n / 2 >> 8)});
        p.insert(p.end(), alaw.begin() + long(at), alaw.begin() + long(at + n));
    }
    return p;
}

// The A-law packets of a camera, one byte per sample: the cloud players' (an 8-byte
// header area first) or, with voiceEvery n, every n-th packet as a device sends it (two
// blocks behind voice heads).
std::vector<std::vector<uint8_t>> audioPackets(const std::vector<uint8_t> &alaw, size_t samplesPerPacket,
                                               size_t voiceEvery = 0) {
    std::vector<std::vector<uint8_t>> packets;
    for (size_t at = 0; at < alaw.size(); at += samplesPerPacket) {
        const size_t n = std::min(samplesPerPacket, alaw.size() - at);
        const std::vector<uint8_t> part(alaw.begin() + long(at), alaw.begin() + long(at + n));
        if (voiceEvery > 0 && packets.size() % voiceEvery == 0 && n % 4 == 0) {
            packets.push_back(voiceBlocks(part, n / 2));
            continue;
        }
        std::vector<uint8_t> p(8, 0xEE); // header bytes are skipped unread
        p.insert(p.end(), part.begin(), part.end());
        packets.push_back(std::move(p));
    }
    return packets;
}

MediaPacket audioPacket(const std::vector<uint8_t> &bytes) {
    MediaPacket p;
    p.data = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
    p.isAudio = 1;
    p.codecId = 27;
    return p;
}

// What a packet plays: every block's data behind its voice head, or what follows the
// 8-byte header area; a run that is not a whole number of equal voice heads is taken
// as header area and samples.
TEST(AudioALaw, PacketLayouts) {
    std::vector<uint8_t> tone(320);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = uint8_t(i * 37 + 11);
    const std::vector<uint8_t> first(tone.begin(), tone.begin() + 160);
    auto cut = [](const std::vector<uint8_t> &v, size_t from) {
        return std::vector<uint8_t>(v.begin() + long(from), v.end());
    };
    std::vector<uint8_t> cloud(8, 0);
    cloud.insert(cloud.end(), tone.begin(), tone.end());
    std::vector<uint8_t> unequal = voiceBlocks(first, 80);
    unequal[84 + 2] = 41; // the second head tells another size
    std::vector<uint8_t> ragged = voiceBlocks(first, 160);
    ragged.push_back(0xD5);
    const struct {
        const char *name;
        std::vector<uint8_t> packet;
        std::vector<uint8_t> plays;
    } cases[] = {
        {"the cloud's header area", cloud, tone},
        {"one voice block", voiceBlocks(tone, 320), tone},
        {"four voice blocks", voiceBlocks(tone, 80), tone},
        {"heads of unequal blocks", unequal, cut(unequal, 8)},
        {"not a whole number of blocks", ragged, cut(ragged, 8)},
        {"a voice head of no data", {0x00, 0x01, 0x00, 0x00, 0xD5, 0xD5, 0xD5, 0xD5, 0x55}, {0x55}},
        {"no more than the header area", std::vector<uint8_t>(8, 0x55), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packet = c.packet;
        const int n = AudioThread::unpackALaw(packet.data(), int(packet.size()));
        ASSERT_EQ(n, int(c.plays.size()));
        EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + n), c.plays);
    }
}

// A PulseAudio daemon of the test's own, with a null sink of the output's format,
// in a temporary runtime folder; stopped with the object.
class PulseServer {
public:
    bool start(QString &reason) {
        if (!dir.isValid()) {
            reason = "no temporary folder";
            return false;
        }
        const QString run = dir.filePath("run");
        QDir().mkpath(run);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        socket = dir.filePath("native");
        QFile conf(clientConfig());
        if (conf.open(QIODevice::WriteOnly))
            conf.write("autospawn = no\n");
        conf.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.path());
        env.insert("XDG_RUNTIME_DIR", run);
        env.insert("PULSE_RUNTIME_PATH", run);
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("PULSE_CLIENTCONFIG", clientConfig());
        daemon.setProcessEnvironment(env);
        daemon.setProcessChannelMode(QProcess::MergedChannels);
        daemon.start("pulseaudio",
                     {"-n", "--daemonize=no", "--exit-idle-time=20", // ends by itself should the test die
                      "--use-pid-file=no", "--log-target=stderr", "-L",
                      "module-null-sink sink_name=velmoran_null format=s16le rate=8000 channels=1", "-L",
                      "module-native-protocol-unix auth-anonymous=1 socket=" + socket});
        if (!daemon.waitForStarted(5000)) {
            reason = "pulseaudio cannot be started: " + daemon.errorString();
            return false;
        }
        for (int i = 0; i < 200 && daemon.state() == QProcess::Running; ++i) {
            if (QFileInfo::exists(socket) && pactl({"info"}))
                return true;
            QThread::msleep(50);
        }
        reason = "pulseaudio did not come up: " + QString::fromLocal8Bit(daemon.readAll().right(2000));
        return false;
    }
    ~PulseServer() {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            if (!daemon.waitForFinished(5000)) {
                daemon.kill();
                daemon.waitForFinished(5000);
            }
        }
    }
    QString server() const { return "unix:" + socket; }
    QString clientConfig() const { return dir.filePath("client.conf"); }
    QProcessEnvironment clientEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", server());
        env.insert("PULSE_CLIENTCONFIG", clientConfig());
        env.insert("HOME", dir.path());
        return env;
    }
    bool pactl(const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(clientEnvironment());
        p.start("pactl", args);
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QTemporaryDir dir;

private:
    QProcess daemon;
    QString socket;
};

// Sound reaches the default output: the null sink's monitor records exactly ffmpeg's
// decode of the A-law sent, every sample of it, whether a packet came as a device
// sends it (voice heads) or as the cloud players do (header area). Switching sound off
// drops what is queued; sound sent far faster than it plays stays within the queue's bound.
TEST(AudioPlayback, ReachesThePulseAudioNullSink) {
    PulseServer pulse;
    QString reason;
    if (!pulse.start(reason))
        GTEST_SKIP() << reason.toStdString();
    // Before Qt Multimedia first looks for a sound server.
    qputenv("PULSE_SERVER", pulse.server().toLocal8Bit());
    qputenv("PULSE_CLIENTCONFIG", pulse.clientConfig().toLocal8Bit());
    testApp();

    TempDir dir;
    // Longer than the output's two-second buffer, which fills before playback starts.
    mediatest::makeAlaw(dir / "tone.alaw", 2.5);
    const auto alaw = mediatest::readFile(dir / "tone.alaw");
    ASSERT_EQ(alaw.size(), 20000u);
    mediatest::makeMedia(
        {"-f", "alaw", "-ar", "8000", "-ac", "1", "-i", dir / "tone.alaw", "-f", "s16le", dir / "tone.pcm"});
    const auto expected = samplesOf(mediatest::readFile(dir / "tone.pcm"));

    QProcess recorder;
    recorder.setProcessEnvironment(pulse.clientEnvironment());
    const std::string recording = dir / "recorded.raw";
    recorder.start("parec",
                   {"--device=velmoran_null.monitor", "--format=s16le", "--rate=8000", "--channels=1",
                    "--raw", "--latency-msec=20", QString::fromStdString(recording)});
    ASSERT_TRUE(recorder.waitForStarted(5000));
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(QString::fromStdString(recording)).size() > 0; }, 5000))
        << "parec records nothing";

    VelmoranH264Decoder decoder;
    EXPECT_TRUE(decoder.audioThread().hasOutputDevice());
    decoder.init(320, 240, AVCodecID(27), nullptr, 0);
    EXPECT_TRUE(decoder.audioThread().outputOpen());
    const auto packets = audioPackets(alaw, 400, 2);
    decoder.addPacket(audioPacket(packets[0])); // sound still off: dropped
    EXPECT_EQ(decoder.audioThread().queuedPackets(), 0);
    decoder.setAudioEnabled(true);
    for (const auto &p : packets)
        decoder.addPacket(audioPacket(p));

    // Find the tone by a stretch of its own samples, then wait for the whole of it.
    // The monitor misses the first milliseconds of a new stream (the sink had already
    // rendered silence that far ahead); from 50 ms on every sample must be there.
    const size_t probe = 400;
    size_t at = 0;
    std::vector<int16_t> recorded;
    const bool complete = spinUntil(
        [&] {
            recorded = samplesOf(mediatest::readFile(recording));
            const auto found = std::search(recorded.begin(), recorded.end(), expected.begin() + long(probe),
                                           expected.begin() + long(probe + 64));
            at = size_t(found - recorded.begin());
            return found != recorded.end() && at + (expected.size() - probe) <= recorded.size();
        },
        10000);
    recorder.terminate();
    recorder.waitForFinished(5000);
    ASSERT_TRUE(complete) << "the tone is not in the recording of " << recorded.size() << " samples";
    EXPECT_TRUE(std::equal(expected.begin() + long(probe), expected.end(), recorded.begin() + long(at)));
    EXPECT_EQ(decoder.audioThread().queuedPackets(), 0);

    // Five seconds at once: the buffer takes two, the rest waits in the queue until
    // sound goes off; what comes afterwards is taken again.
    std::vector<uint8_t> longer;
    for (int i = 0; i < 5; ++i)
        longer.insert(longer.end(), alaw.begin(), alaw.end());
    const auto many = audioPackets(longer, 800);
    for (const auto &p : many)
        decoder.addPacket(audioPacket(p));
    EXPECT_TRUE(
        spinUntil([&] { return decoder.audioThread().queuedPackets() < int(many.size()) - 5; }, 5000));
    EXPECT_GT(decoder.audioThread().queuedPackets(), 10);
    decoder.setAudioEnabled(false);
    EXPECT_EQ(decoder.audioThread().queuedPackets(), 0);
    decoder.addPacket(audioPacket(many[0]));
    EXPECT_EQ(decoder.audioThread().queuedPackets(), 0);
    decoder.setAudioEnabled(true);
    // More than the buffer holds, however far it has drained meanwhile: some must wait.
    for (size_t i = 0; i < 30 && i < many.size(); ++i)
        decoder.addPacket(audioPacket(many[i]));
    EXPECT_GE(decoder.audioThread().queuedPackets(), 1);

    // A device that sends sound far faster than it plays, a minute at once: the queue
    // keeps at most its four seconds, the newest, and counts what it let go of.
    const std::vector<uint8_t> minute(8000 * 60, 0xD5);
    const auto flood = audioPackets(minute, 800);
    const quint64 droppedBefore = decoder.audioThread().droppedPackets();
    int most = 0;
    for (const auto &p : flood) {
        decoder.addPacket(audioPacket(p));
        most = std::max(most, decoder.audioThread().queuedPackets());
    }
    const int bound = int(AudioThread::maxQueuedBytes / qint64(flood.front().size()));
    EXPECT_LE(most, bound);
    EXPECT_GE(decoder.audioThread().droppedPackets() - droppedBefore, flood.size() - size_t(bound) - 10)
        << "about all but the last four seconds (and what the output took meanwhile)";
    decoder.stop(); // ends the block in the middle of the wait
    EXPECT_EQ(decoder.audioThread().queuedPackets(), 0);
}

// No sound server at all: nothing is queued, nothing crashes.
TEST(AudioPlayback, NoSoundServer) {
    QTemporaryDir home;
    QFile conf(home.filePath("client.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("autospawn = no\n");
    conf.close();
    qputenv("PULSE_SERVER", ("unix:" + home.filePath("none/native")).toLocal8Bit());
    qputenv("PULSE_CLIENTCONFIG", conf.fileName().toLocal8Bit());
    testApp();
    LogCapture log;
    VelmoranH264Decoder decoder;
    decoder.setAudioEnabled(true);
    decoder.init(320, 240, AVCodecID(27), nullptr, 0);
    EXPECT_FALSE(decoder.audioThread().outputOpen());
    const std::vector<uint8_t> bytes(808, 0xD5);
    for (int i = 0; i < 20; ++i)
        decoder.addPacket(audioPacket(bytes));
    EXPECT_EQ(decoder.audioThread().queuedPackets(), 0);
    AVPacket *direct = av_packet_alloc();
    ASSERT_EQ(av_new_packet(direct, 808), 0);
    decoder.audioThread().addPacket(direct); // the output is not open: dropped and freed
    EXPECT_EQ(decoder.audioThread().queuedPackets(), 0);
    decoder.stop();
    EXPECT_GE(log.count("Audio output cannot be opened"), 1);
}

} // namespace
