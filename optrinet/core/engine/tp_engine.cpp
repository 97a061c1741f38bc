#include "core/engine/tp_engine.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/util/library_log.h"
#include "core/util/qdtools.h"
#include "core/util/settings.h"
#include "platform/sync.h"

namespace {

struct Engine {
    std::mutex startMutex;                            // serialises start and stop
    std::shared_ptr<platform::IoCompletionPort> port; // atomic access; null while stopped
    std::vector<std::thread> workers;
    std::thread deal;
    platform::ManualResetEvent dealStop;

    QDTools::CMyReadWriteMutex listLock; // guards handles and listGeneration
    std::vector<CPerHandleData *> handles;
    uint64_t listGeneration = 0;

    // The handle whose OnDeal runs now (deal thread), so that a detach can wait
    // for it without the deal pass holding the list's lock over the call.
    std::mutex dealMutex;
    std::condition_variable dealDone;
    CPerHandleData *dealing = nullptr;       // guarded by dealMutex
    IOCPListener *dealingListener = nullptr; // guarded by dealMutex
    std::atomic<std::thread::id> dealThread{};

    std::mutex wakeMutex;
    std::condition_variable wakeCv;
    std::atomic<uint64_t> dataSeq{0};
    std::atomic<bool> dealSleeping{false};

    std::atomic<uint32_t> udpPort{10000};
    std::atomic<int32_t> acceptCounter{0};
};

Engine &engine() {
    static Engine *e = new Engine; // outlives every static owner that stops it late
    return *e;
}

std::shared_ptr<platform::IoCompletionPort> currentPort() {
    return std::atomic_load(&engine().port);
}

bool addRefUnlessDead(std::atomic<int32_t> &count) {
    return AtomicIncrementUnlessDead(&count) > 0;
}

// The byte count of a posted completion that asks a worker to start a receive.
constexpr uint32_t kStartReceive = 0xFFFFFFFFu;

void handleCompletion(const platform::IocpCompletion &c) {
    auto *handle = reinterpret_cast<CPerHandleData *>(c.key);
    auto *io = static_cast<CPerIoData *>(c.overlapped);
    const int32_t op = io->operation.load();
    if (c.ok && c.bytes == kStartReceive) {
        // A receive parked by the deal thread; the references travel with it.
        if (op == kIoRecv && PostRecvToIOCP(handle->socket, io) > 0)
            return;
    } else if (c.ok) {
        const bool datagram = io->mode.load() == kIoModeDatagram;
        if (c.bytes == 0 && !datagram && (op == kIoRecv || op == kIoSend)) {
            QDTools::CReadWriteMutexLock lock(handle->lock, true);
            if (handle->listener)
                handle->listener->OnClose(handle->engineId, handle->connId);
        } else if (op == kIoRecv) {
            {
                QDTools::CReadWriteMutexLock lock(handle->lock, false);
                if (handle->listener)
                    handle->listener->OnRecv(handle->engineId, handle->connId, io->buffer, c.bytes, 1);
            }
            WakeDealThread();
        } else if (op == kIoSend) {
            QDTools::CReadWriteMutexLock lock(handle->lock, false);
            io->done += int32_t(c.bytes);
            if (io->done < io->total) {
                // The rest of a partial send goes out before anything queued behind it.
                io->wsabuf.buf += c.bytes;
                io->wsabuf.len -= c.bytes;
                if (PostSendToIOCP(handle->socket, io) > 0)
                    return; // the references travel with the operation
            }
            if (handle->listener)
                handle->listener->OnSend(handle->engineId, handle->connId, io->tag, 1);
        }
    } else if (c.error == platform::kIocpOperationAborted) {
        if (++io->abortCount == 1) {
            QDTools::CReadWriteMutexLock lock(handle->lock, false);
            if (handle->listener && op == kIoRecv)
                handle->listener->OnRecv(handle->engineId, handle->connId, io->buffer, 0, 0);
            else if (handle->listener && op == kIoSend)
                handle->listener->OnSend(handle->engineId, handle->connId, io->tag, 0);
        }
    } else if (op == kIoRecv && io->mode.load() == kIoModeStream) {
        // A reset or broken stream ends the connection as a close does; left alone it
        // would count as connected until the idle check, or for ever without one.
        QDTools::CReadWriteMutexLock lock(handle->lock, true);
        if (handle->listener)
            handle->listener->OnClose(handle->engineId, handle->connId);
    } else if (op == kIoSend) {
        // The receive side reports the loss; the queue moves on (or is let go).
        QDTools::CReadWriteMutexLock lock(handle->lock, false);
        if (handle->listener)
            handle->listener->OnSend(handle->engineId, handle->connId, io->tag, 0);
    }
    ReleasePerIo(io);
    ReleasePerHandle(handle);
}

void workerLoop(std::shared_ptr<platform::IoCompletionPort> port) {
    pthread_setname_np(pthread_self(), "optrinet-io");
    for (;;) {
        platform::IocpCompletion c;
        if (!port->get(c, platform::kInfinite))
            continue;
        if (c.ok && c.key == 0)
            return; // the stop signal
        if (!c.ok && c.error == platform::kIocpInvalidHandle)
            return; // the port was closed
        if (!c.key || !c.overlapped)
            continue;
        handleCompletion(c);
    }
}

void dealLoop() {
    pthread_setname_np(pthread_self(), "optrinet-deal");
    Engine &e = engine();
    QDTools::ZeroedBytes scratch = QDTools::MakeZeroedBytes(kTPScratchSize);
    e.dealThread.store(std::this_thread::get_id());
    std::vector<CPerHandleData *> pass;
    while (!e.dealStop.isSet()) {
        const uint64_t seq = e.dataSeq.load();
        bool moved = false;
        // The pass walks a copy: the calls below reach the host's callbacks, which
        // may open or close sockets, and run with no engine lock held.
        pass.clear();
        {
            QDTools::CReadWriteMutexLock lock(e.listLock, true);
            for (CPerHandleData *h : e.handles)
                if (addRefUnlessDead(h->refCount))
                    pass.push_back(h);
        }
        for (CPerHandleData *h : pass) {
            IOCPListener *listener;
            {
                std::lock_guard<std::mutex> l(e.dealMutex);
                listener = h->listener;
                e.dealing = listener ? h : nullptr;
                e.dealingListener = listener;
            }
            if (listener && listener->OnDeal(h->engineId, h->connId, scratch.get(), kTPScratchSize) == 0)
                moved = true;
            {
                std::lock_guard<std::mutex> l(e.dealMutex);
                e.dealing = nullptr;
                e.dealingListener = nullptr;
            }
            e.dealDone.notify_all();
            ReleasePerHandle(h);
        }
        if (moved)
            continue;
        e.dealSleeping.store(true);
        {
            std::unique_lock<std::mutex> lock(e.wakeMutex);
            const auto woken = [&] { return e.dataSeq.load() != seq || e.dealStop.isSet(); };
            // With no connection at all there is nothing to cut until a worker brings
            // data (which wakes this thread): a host that never uses a device pays for
            // no wake-up, where the idle pass every 10 ms cost a stream's client a
            // twentieth of its processor time.
            if (pass.empty()) {
                e.wakeCv.wait(lock, woken);
            } else {
                const uint32_t sleepMs = OptrinetSettings().dealIdleSleepMs.load();
                e.wakeCv.wait_for(lock, std::chrono::milliseconds(sleepMs), woken);
            }
        }
        e.dealSleeping.store(false);
    }
    scratch.reset();
    e.dealThread.store(std::thread::id());
    // "The processing thread exits"; the log is UTF-8 throughout.
    OptrinetLog::Write("退出处理线程\n");
}

} // namespace

CPerIoData::~CPerIoData() {
    ReleaseAutoBuffer(buffer);
}

void ReleasePerIo(CPerIoData *io) {
    if (io && io->refCount.fetch_sub(1) == 1)
        delete io;
}

void ReleasePerHandle(CPerHandleData *handle) {
    if (handle && handle->refCount.fetch_sub(1) == 1)
        delete handle;
}

int StartTPEngine() {
    Engine &e = engine();
    std::lock_guard<std::mutex> lock(e.startMutex);
    if (currentPort())
        return 1;
    std::shared_ptr<platform::IoCompletionPort> port(platform::IoCompletionPort::create());
    if (!port)
        return -1;
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    try {
        for (unsigned i = 0; i < processors + 1; ++i)
            e.workers.emplace_back(workerLoop, port);
        e.dealStop.reset();
        e.deal = std::thread(dealLoop);
    } catch (...) {
        for (size_t i = 0; i < e.workers.size(); ++i)
            port->post(0, 0, nullptr);
        for (std::thread &t : e.workers)
            t.join();
        e.workers.clear();
        port->close();
        return -1;
    }
    std::atomic_store(&e.port, port);
    return 1;
}

int StopTPEngine() {
    Engine &e = engine();
    if (OnTPDealThread()) {
        // The deal thread cannot join itself; the engine keeps running.
        OptrinetLog::Write("StopTPEngine refused on the deal thread\n");
        return -1;
    }
    std::lock_guard<std::mutex> lock(e.startMutex);
    std::shared_ptr<platform::IoCompletionPort> port = currentPort();
    if (!port)
        return 1;
    for (size_t i = 0; i < e.workers.size(); ++i)
        port->post(0, 0, nullptr);
    for (std::thread &t : e.workers)
        t.join();
    e.workers.clear();
    // Closed before it is let go: a socket closed meanwhile without the port (it found
    // none) closes its number only once the port has taken it out of its set.
    const std::vector<platform::IocpCompletion> left = port->close();
    std::atomic_store(&e.port, std::shared_ptr<platform::IoCompletionPort>());
    // Whatever was still in flight is let go here; no listener hears of it.
    for (const platform::IocpCompletion &c : left) {
        if (c.key && c.overlapped) {
            ReleasePerIo(static_cast<CPerIoData *>(c.overlapped));
            ReleasePerHandle(reinterpret_cast<CPerHandleData *>(c.key));
        }
    }
    e.dealStop.set();
    { std::lock_guard<std::mutex> wake(e.wakeMutex); }
    e.wakeCv.notify_all();
    if (e.deal.joinable())
        e.deal.join();
    return 1;
}

bool OnTPDealThread() {
    return engine().dealThread.load() == std::this_thread::get_id();
}

bool TPEngineRunning() {
    return currentPort() != nullptr;
}

int TPEngineWorkerCount() {
    Engine &e = engine();
    std::lock_guard<std::mutex> lock(e.startMutex);
    return int(e.workers.size());
}

int AddSocketToIOCP(TPSocket socket, CPerHandleData *handle) {
    std::shared_ptr<platform::IoCompletionPort> port = currentPort();
    if (!port || socket == kInvalidTPSocket || !handle)
        return -1;
    if (!port->associate(int(socket), reinterpret_cast<uintptr_t>(handle)))
        return -1;
    Engine &e = engine();
    QDTools::CReadWriteMutexLock lock(e.listLock, true);
    e.handles.push_back(handle);
    ++e.listGeneration;
    return 1;
}

int RemoveHandleAndClose(TPSocket socket, CPerHandleData *handle) {
    Engine &e = engine();
    {
        QDTools::CReadWriteMutexLock lock(e.listLock, true);
        const auto end = std::remove(e.handles.begin(), e.handles.end(), handle);
        if (end != e.handles.end()) {
            e.handles.erase(end, e.handles.end());
            ++e.listGeneration;
        }
    }
    if (socket != kInvalidTPSocket) {
        if (std::shared_ptr<platform::IoCompletionPort> port = currentPort()) {
            port->closeSocket(int(socket));
        } else {
            ::shutdown(int(socket), SHUT_RDWR);
            ::close(int(socket));
        }
    }
    return 1;
}

int PostRecvToIOCP(TPSocket socket, CPerIoData *io) {
    std::shared_ptr<platform::IoCompletionPort> port = currentPort();
    if (!port || socket == kInvalidTPSocket || !io)
        return -1;
    bool ok = false;
    if (io->mode.load() == kIoModeDatagram)
        ok = port->recvFrom(int(socket), io->wsabuf.buf, io->wsabuf.len, &io->peer, io);
    else
        ok = port->recv(int(socket), io->wsabuf.buf, io->wsabuf.len, io);
    return ok ? 1 : -1;
}

int PostSendToIOCP(TPSocket socket, CPerIoData *io) {
    std::shared_ptr<platform::IoCompletionPort> port = currentPort();
    if (!port || socket == kInvalidTPSocket || !io)
        return -1;
    bool ok = false;
    if (io->mode.load() == kIoModeDatagram)
        ok = port->sendTo(int(socket), io->wsabuf.buf, io->wsabuf.len, io->peer, io);
    else
        ok = port->send(int(socket), io->wsabuf.buf, io->wsabuf.len, io);
    return ok ? 1 : -1;
}

bool PostIo(TPSocket socket, CPerHandleData *handle, CPerIoData *io) {
    if (!handle || !io)
        return false;
    if (!addRefUnlessDead(io->refCount))
        return false;
    if (!addRefUnlessDead(handle->refCount)) {
        ReleasePerIo(io);
        return false;
    }
    const int posted =
        io->operation.load() == kIoSend ? PostSendToIOCP(socket, io) : PostRecvToIOCP(socket, io);
    if (posted > 0)
        return true;
    ReleasePerIo(io);
    ReleasePerHandle(handle);
    return false;
}

bool MakeRecvRecords(TPSocket socket, int engineId, int connId, IOCPListener *listener, int32_t mode,
                     CPerHandleData **handle, CPerIoData **io) {
    CAutoBuffer *buffer = MakeEmptyAutoBuffer(kTPRecvBufferSize);
    auto *record = buffer ? new (std::nothrow) CPerIoData : nullptr;
    auto *h = record ? new (std::nothrow) CPerHandleData : nullptr;
    if (!h) {
        delete record;
        delete buffer;
        return false;
    }
    buffer->AddRef();
    record->buffer = buffer;
    record->wsabuf.buf = buffer->GetData();
    record->wsabuf.len = uint32_t(buffer->GetSize());
    record->operation = kIoRecv;
    record->mode = mode;
    h->socket = socket;
    h->engineId = engineId;
    h->connId = connId;
    h->listener = listener;
    *handle = h;
    *io = record;
    return true;
}

CPerIoData *MakeSendIo(CAutoBuffer *buffer, int tag, int32_t mode, const sockaddr_in *to) {
    if (!buffer)
        return nullptr;
    auto *io = new (std::nothrow) CPerIoData;
    if (!io)
        return nullptr;
    buffer->AddRef();
    io->buffer = buffer;
    io->wsabuf.buf = buffer->GetData();
    io->wsabuf.len = uint32_t(buffer->GetSize());
    io->operation = kIoSend;
    io->mode = mode;
    io->total = buffer->GetSize();
    io->tag = tag;
    if (to)
        io->peer = *to;
    return io;
}

void DetachSocket(TPSocket socket, CPerHandleData *handle, CPerIoData *io) {
    if (handle) {
        RemoveHandleAndClose(socket, handle);
        {
            // Waits for a call into the owner that is still running.
            QDTools::CReadWriteMutexLock lock(handle->lock, true);
            std::lock_guard<std::mutex> l(engine().dealMutex);
            handle->listener = nullptr;
        }
        // And for the deal thread's turn of it, unless this is that turn.
        if (!OnTPDealThread()) {
            Engine &e = engine();
            std::unique_lock<std::mutex> l(e.dealMutex);
            e.dealDone.wait(l, [&] { return e.dealing != handle; });
        }
        ReleasePerHandle(handle);
    } else if (socket != kInvalidTPSocket) {
        ::shutdown(int(socket), SHUT_RDWR);
        ::close(int(socket));
    }
    if (io) {
        io->operation = kIoNone;
        io->mode = kIoModeNone;
        ReleasePerIo(io);
    }
}

void WaitOutDealOf(IOCPListener *listener) {
    if (!listener || OnTPDealThread())
        return;
    Engine &e = engine();
    std::unique_lock<std::mutex> l(e.dealMutex);
    e.dealDone.wait(l, [&] { return e.dealingListener != listener; });
}

bool PostRecvFromWorker(CPerHandleData *handle, CPerIoData *io) {
    std::shared_ptr<platform::IoCompletionPort> port = currentPort();
    if (!port || !handle || !io || !addRefUnlessDead(io->refCount))
        return false;
    if (!addRefUnlessDead(handle->refCount)) {
        ReleasePerIo(io);
        return false;
    }
    if (port->post(kStartReceive, reinterpret_cast<uintptr_t>(handle), io))
        return true;
    ReleasePerIo(io);
    ReleasePerHandle(handle);
    return false;
}

void WakeDealThread() {
    Engine &e = engine();
    e.dataSeq.fetch_add(1);
    if (e.dealSleeping.load()) {
        { std::lock_guard<std::mutex> lock(e.wakeMutex); }
        e.wakeCv.notify_one();
    }
}

int32_t NextAcceptedConnectionId() {
    return engine().acceptCounter.fetch_add(1) + 1;
}

uint16_t NextLocalUdpPort() {
    uint32_t cur = engine().udpPort.load();
    uint32_t next;
    do {
        next = cur + 1;
        if (next >= 20000)
            next = 10000;
    } while (!engine().udpPort.compare_exchange_weak(cur, next));
    return uint16_t(next);
}
