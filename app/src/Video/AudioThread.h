#pragma once
// Plays the sound of one tile: queued A-law packets (one G.711 A-law byte per sample,
// 8000 Hz mono) are expanded to 16-bit PCM and pushed to the default audio output. A
// device's packet is a run of blocks, each behind a 4-byte voice head; the cloud
// players' packets carry an 8-byte header area in front of the samples.
//
// The output is made, fed and stopped on this thread, which runs an event loop for it:
// Qt's audio output drives timers of its own, which work only on a thread with an event
// loop and only from that thread. init and release run only while the thread is stopped
// (under the decoder's mutex); addPacket and clear come from the frame-callback or GUI
// thread and only queue or drop: producers never wait for the output or for this thread.
#include <QAudioFormat>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class QAudioOutput;
class QIODevice;
class QTimer;
struct AVPacket;

class AudioThread : public QThread {
public:
    static constexpr int headerSize = 8;       // the header area of a packet without voice heads
    static constexpr int voiceHeadSize = 4;    // 00 01, then the u16 LE count of 16-bit words of data
    static constexpr int bufferBytes = 32000;  // the output's buffer: two seconds
    static constexpr int blockSamples = 32000; // expansion buffer, in samples
    // The queue's bound: four seconds of 8 kHz A-law behind the output's two. A device
    // that sends sound faster than it plays loses its oldest packets, counted.
    static constexpr qint64 maxQueuedBytes = 32000;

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
    // Packets dropped at the queue's bound since construction.
    quint64 droppedPackets() const { return droppedCount.load(); }
    // An output that could be opened (once it could not, packets are dropped). The thread
    // opens it as it starts: this waits (a few seconds at most) until it knows.
    bool outputOpen() const;

    // Moves the A-law bytes of a packet to its start and answers their count: the data
    // of each block when the packet is a whole run of blocks behind equal voice heads,
    // else what follows the header area.
    static int unpackALaw(uchar *data, int size);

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
    enum class Output { Opening, Open, Failed };
    // On this thread: writes what the output takes now, from the packet being played
    // and then from the queue; true when bytes wait for room in the output.
    // The output's whole life on this thread: opened, fed by its loop, stopped.
    void playOutput();
    bool feed(QAudioOutput &out, QIODevice &device);
    AVPacket *takePacket();
    void dropPlaying();
    bool keepPlaying() const;

    QAudioFormat format;

    mutable std::mutex queueMutex; // guards queue, queueBytes, running, state, waker and ended
    mutable std::condition_variable queueCondition; // the state left Opening
    std::deque<AVPacket *> queue;
    qint64 queueBytes = 0;
    std::atomic<quint64> droppedCount{0};
    bool running = false;
    bool ended = false; // run() has made its last write
    Output state = Output::Opening;
    QTimer *waker = nullptr;             // the pump, on this thread while its loop runs
    std::atomic<bool> wakePosted{false}; // one wake in the loop's queue at a time

    // This thread's own: the packet being played and its expanded piece.
    AVPacket *playing = nullptr;
    int alawAt = 0;               // A-law bytes of playing already expanded
    int alawBytes = 0;            // A-law bytes of playing, at the start of its data
    qint64 pcmAt = 0, pcmEnd = 0; // bytes of samples written and expanded
    std::vector<qint16> samples;  // this thread's expansion buffer
};
