#pragma once
// Plays the sound of one tile: queued A-law packets (an 8-byte header, then one
// G.711 A-law byte per sample, 8000 Hz mono: what the device layer and the cloud
// players deliver) are expanded to 16-bit PCM and pushed to the default audio output.
//
// init and release run only while the thread is stopped (under the decoder's mutex);
// addPacket and clear come from the frame-callback or GUI thread; the write to the
// output runs on this thread outside the queue mutex, so producers never wait for it.
#include <QAudioFormat>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QAudioOutput;
class QIODevice;
struct AVPacket;

class AudioThread : public QThread {
public:
    static constexpr int headerSize = 8;
    static constexpr int bufferBytes = 32000;  // the output's buffer: two seconds
    static constexpr int blockSamples = 32000; // expansion buffer, in samples

    AudioThread();
    ~AudioThread() override;

    void init();
    void startThread();
    void stopThread();
    void release();
    // Takes the packet (frees it when it is not queued).
    void addPacket(AVPacket *packet);
    void clear();
    bool hasOutputDevice() const;
    int queuedPackets() const;
    // An output that could be opened: packets are queued only then.
    bool outputOpen() const { return opened.load(); }

    // G.711 A-law to linear: count bytes of in to count samples of out.
    static void expandALaw(const uchar *in, int count, qint16 *out);

    // Expands count A-law bytes in pieces of the buffer's size and writes each piece
    // until accepted. write answers the bytes taken (0: full, retry; negative: failed);
    // the block ends early on a failed write or when keepGoing answers false.
    // Returns the bytes written.
    using Writer = std::function<qint64(const char *, qint64)>;
    static qint64 playBlock(const uchar *alaw, int count, std::vector<qint16> &buffer, const Writer &write,
                            const std::function<bool()> &keepGoing);

protected:
    void run() override;

private:
    bool keepPlaying() const;

    QAudioFormat format;
    std::unique_ptr<QAudioOutput> output;
    QIODevice *device = nullptr; // owned by output
    std::atomic<bool> opened{false};

    mutable std::mutex queueMutex; // guards queue and running
    std::condition_variable queueCondition;
    std::deque<AVPacket *> queue;
    bool running = false;

    std::vector<qint16> samples; // this thread's expansion buffer
};
