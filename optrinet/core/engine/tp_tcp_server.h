#pragma once
// A listening TCP socket on the engine with its accepted connections, each known by
// an id of the engine's accepted-connection counter.
//
// Threads: the accept thread runs AcceptLoop and ITPListener::OnConnect; the
// engine's workers and deal thread the IOCPListener calls; Listen, Stop, Send,
// CloseClient and CheckIdle run on their callers' threads. The map lock is given
// up before a connection's own locks or its handle are touched.
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/engine/tp_object.h"

// One accepted connection.
class CConnClientData {
public:
    virtual ~CConnClientData();
    std::atomic<int32_t> refCount{1};
    TPSocket socket = kInvalidTPSocket;
    uint32_t peerAddress = 0;        // network order
    uint16_t peerPort = 0;           // host order
    QDTools::CMyReadWriteMutex lock; // guards connected
    int32_t connId = 0;
    std::atomic<uint32_t> lastRecv{0};
    bool connected = true;
    CPerIoData *io = nullptr;
    CPerHandleData *handle = nullptr;
    // The receive waiting for room: set and taken under lock in read mode.
    std::atomic<CPerIoData *> parked{nullptr};

    std::mutex queueMutex; // guards sendIdle and queue
    bool sendIdle = true;
    std::deque<std::pair<int, CAutoBuffer *>> queue;
    std::atomic<bool> inDeal{false};
};

class TPTCPServer : public ITPObject, public IOCPListener {
public:
    explicit TPTCPServer(ITPListener *listener, int engineId = 0);
    ~TPTCPServer() override;

    // Closes one connection on request: nothing is reported.
    virtual int CloseClient(int connId);
    // Ends the accept thread and every connection: nothing is reported.
    virtual int Stop();
    // Stop, then waits until no engine thread is inside this object any more (a
    // worker may still be closing a connection it took out of the map itself).
    // Owners call it before anything the listener calls reaches goes.
    void StopAndWait();
    // address null or empty: every local address; port 0 takes a free one.
    virtual int Listen(const char *address, int port);
    // 1, or -1: unknown or closed connection, full queue, failed post. Consumes the
    // caller's reference on the buffer.
    virtual int Send(int connId, int tag, CAutoBuffer *buffer);
    // Closes the first connection idle for longer than the idle time-out (at most
    // one per call) and reports it through ITPListener::OnClose.
    virtual int CheckIdle();

    // Marks a connection lost, closes it and reports it through ITPListener::OnClose,
    // once, whoever sees the loss first.
    void DropClient(int connId);

    // The port the listening socket is bound to, 0 when not listening.
    int LocalPort();
    // Ids of the connections in the map, in order.
    std::vector<int> ConnectionIds();

protected:
    virtual int AcceptLoop(int listenFd, int wakeFd);
    virtual int OnAccept(TPSocket socket, int connId, const char *address, int port);

    void OnRecv(int engineId, int connId, CAutoBuffer *buffer, uint32_t bytes, int ok) override;
    int OnDeal(int engineId, int connId, char *scratch, int scratchSize) override;
    void OnClose(int engineId, int connId) override;
    void OnSend(int engineId, int connId, int tag, int ok) override;

private:
    CConnClientData *Find(int connId); // with a reference, or null
    static void Release(CConnClientData *c);
    void Shut(CConnClientData *c); // detaches and closes an entry already out of the map
    void JoinLate();
    struct CallGuard; // counts an engine thread inside the object

    std::atomic<int> calls_{0};

    std::mutex listenMutex_; // guards listenSocket_, accept_, wakeFd_ and the late_ fields
    TPSocket listenSocket_ = kInvalidTPSocket;
    int wakeFd_ = -1; // the accept thread's stop signal
    std::thread accept_;
    std::thread late_; // an accept thread that stopped its own server
    TPSocket lateListenSocket_ = kInvalidTPSocket;
    int lateWakeFd_ = -1;

    QDTools::CMyReadWriteMutex mapLock_;
    std::map<int, CConnClientData *> clients_; // guarded by mapLock_; one reference each
};
