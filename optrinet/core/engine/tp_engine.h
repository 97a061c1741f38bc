#pragma once
// The socket engine: one completion port with its workers (processors + 1), one
// deal thread that gives every bound socket a turn to cut and hand on a message,
// and the records the port's operations carry. The socket classes (tp_tcp_client.h,
// tp_tcp_server.h, tp_udp_client.h) sit on it; the engine never reads the bytes.
//
// Locks: the handle list's lock (write mode for adding and removing, and while the
// deal pass copies the list), each handle's lock (read mode around OnRecv and
// OnSend, write mode around OnClose and when its listener goes). The deal pass calls
// OnDeal with no lock held; an owner that detaches waits for the handle calls and
// the deal turn in progress, except for the turn it is called from, so a listener
// may close its own socket from such a call.
#include <atomic>
#include <cstdint>

#include <netinet/in.h>

#include "core/util/qdtools.h"
#include "platform/iocp.h"

using TPSocket = int64_t;
constexpr TPSocket kInvalidTPSocket = -1; // all bits set

// Results of the engine and the connections.
enum : int {
    kTPOk = 1,
    kTPAlready = 2,
    kTPFail = -1,
    kTPNotConnected = -2,
    kTPQueueFull = -3,
};

constexpr int32_t kTPRecvBufferSize = 1048576; // one receive in flight per socket, into this
constexpr int32_t kTPScratchSize = 1048576;    // the deal thread's scratch buffer
constexpr int32_t kTPSendQueueLimit = 1000;

// Called by the engine's threads; implemented by the socket classes.
class IOCPListener {
public:
    virtual ~IOCPListener() = default;
    virtual void OnRecv(int engineId, int connId, CAutoBuffer *buffer, uint32_t bytes, int ok) = 0;
    // The deal thread's turn: 0 when a message was handed on.
    virtual int OnDeal(int engineId, int connId, char *scratch, int scratchSize) = 0;
    // A receive or send finished with 0 bytes (or, on a stream, failed): the peer is gone.
    virtual void OnClose(int engineId, int connId) = 0;
    virtual void OnSend(int engineId, int connId, int tag, int ok) = 0;
};

// Implemented by the owners of the socket classes.
class ITPListener {
public:
    virtual ~ITPListener() = default;
    // peer: "" for TCP, the dotted source address for UDP.
    virtual int OnData(int engineId, int connId, const char *data, int length, const char *peer) = 0;
    // 0 when it handed a message on.
    virtual int OnDealData(int engineId, int connId, char *scratch, int scratchSize) = 0;
    virtual int OnSendData(int engineId, int connId, int tag) = 0;
    // Servers: a non-zero answer refuses the connection.
    virtual int OnConnect(int engineId, int connId, const char *peer, int port) = 0;
    virtual int OnClose(int engineId, int connId) = 0;
    virtual int OnDisconnect(int engineId, int connId) = 0;
    virtual int OnReconnect(int engineId, int connId) = 0;
    // Whether the owner can take a whole receive (kTPRecvBufferSize bytes) now. While
    // it cannot, the next receive waits and the peer is held back by TCP itself;
    // the deal thread starts it again once it has handed something on.
    virtual bool HasReceiveRoom(int /*engineId*/, int /*connId*/) { return true; }
};

enum : int32_t { kIoNone = 0, kIoRecv = 1, kIoSend = 2 };
enum : int32_t { kIoModeNone = 0, kIoModeStream = 1, kIoModeDatagram = 2 };

// One outstanding operation; the completion hands back its address.
struct CPerIoData : platform::IocpOverlapped {
    virtual ~CPerIoData();
    struct {
        uint32_t len = 0;
        char *buf = nullptr;
    } wsabuf;
    std::atomic<int32_t> operation{kIoNone}; // 0 once its owner let go of it
    std::atomic<int32_t> mode{kIoModeNone};
    CAutoBuffer *buffer = nullptr; // one reference held
    sockaddr_in peer{};            // datagram source (receive) or destination (send)
    int32_t peerLength = int32_t(sizeof(sockaddr_in));
    std::atomic<int32_t> refCount{1};
    int32_t total = 0; // send: bytes to send
    int32_t done = 0;  // send: bytes sent so far
    int32_t tag = 0;   // send: reported back through OnSendData
    int32_t abortCount = 0;
};

// One per socket on the port: the completion key.
struct CPerHandleData {
    virtual ~CPerHandleData() = default;
    TPSocket socket = kInvalidTPSocket;
    std::atomic<int32_t> refCount{1};
    int32_t engineId = 0;
    int32_t connId = 0;
    IOCPListener *listener = nullptr; // null once the owner detached; changed under lock
    QDTools::CMyReadWriteMutex lock;
};

void ReleasePerIo(CPerIoData *io);
void ReleasePerHandle(CPerHandleData *handle);

int StartTPEngine();
// -1 (nothing stopped) on the deal thread, which cannot wait for itself.
int StopTPEngine();
// Whether the caller is the engine's deal thread, where every message is handled.
bool OnTPDealThread();
bool TPEngineRunning();
int TPEngineWorkerCount();

int AddSocketToIOCP(TPSocket socket, CPerHandleData *handle);
// Always 1: the handle leaves the list; the socket is shut down and closed.
int RemoveHandleAndClose(TPSocket socket, CPerHandleData *handle);
int PostRecvToIOCP(TPSocket socket, CPerIoData *io);
int PostSendToIOCP(TPSocket socket, CPerIoData *io);

// Starts one operation with a reference on the record and on the handle for it
// (taken only while both live); false, with both references back, when it fails.
bool PostIo(TPSocket socket, CPerHandleData *handle, CPerIoData *io);

// A receive record over a fresh 1 MB buffer and a handle with the given listener.
// False (nothing left behind) when memory runs out.
bool MakeRecvRecords(TPSocket socket, int engineId, int connId, IOCPListener *listener, int32_t mode,
                     CPerHandleData **handle, CPerIoData **io);
// A send record over the buffer (taking its own reference); null when memory runs out.
CPerIoData *MakeSendIo(CAutoBuffer *buffer, int tag, int32_t mode, const sockaddr_in *to);
// The owner lets go of a socket: the handle leaves the list and its listener, the
// socket is closed, the receive record is let go; the owner's references are dropped.
void DetachSocket(TPSocket socket, CPerHandleData *handle, CPerIoData *io);
// Returns once the deal thread is out of the listener's turn (at once on that thread).
// A socket detached from inside its own deal turn was not waited for there: its owner
// calls this before it is destroyed, so the rest of that turn never reaches freed memory.
void WaitOutDealOf(IOCPListener *listener);

// Starts a parked receive from an engine worker (the caller's thread does no socket
// work): takes the references for it; false when it could not be handed over.
bool PostRecvFromWorker(CPerHandleData *handle, CPerIoData *io);

// New data is waiting: the deal thread, if it sleeps, wakes now.
void WakeDealThread();
// Takes the next accepted-connection id (the first is 1).
int32_t NextAcceptedConnectionId();
// Takes the next local UDP port: 10001 .. 19999, then 10000 and on.
uint16_t NextLocalUdpPort();
