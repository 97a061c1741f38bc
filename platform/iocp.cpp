/*
 * Runs socket receives and sends over epoll and hands their results out as queued completions.
 * start tries an operation on the calling thread; one that would block waits in its socket's list
 * until the reactor thread sees the socket ready and drains the list. Results from both threads,
 * and those of post, meet in one queue that get takes from. Where locks nest, the map lock comes
 * before a socket lock, and a socket lock before the queue lock. close stops the reactor before it
 * collects what is left, and the destructor calls it too.
 */
#include "platform/iocp.h"

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Takes one failure from the counter if any is left. A failed exchange reloads n, so when two
// threads race for a counter of 1, one gets true, the other sees 0, and the value does not drop
// below 0.
bool takeFault(std::atomic<int> &counter) {
    int n = counter.load();
    while (n > 0) {
        if (counter.compare_exchange_weak(n, n - 1))
            return true;
    }
    return false;
}

// Cannot equal a socket's tag: the low half of that is a descriptor, which is never negative and
// so never all ones.
constexpr uint64_t kWakeTag = ~uint64_t(0);

// A first-in first-out list that keeps its storage. Receives and completions pass
// through one or two at a time, and a deque would get and free a block every few of
// them; this allocates only when the backlog is longer than it ever was.
template <typename T> class KeptFifo {
public:
    bool empty() const { return head_ == items_.size(); }
    // front and pop_front need a list that is not empty; neither checks.
    T &front() { return items_[head_]; }
    void push_back(const T &item) { items_.push_back(item); }
    // Usually only head_ moves. With 100 items stored, the 64th pop meets both conditions (64 * 2
    // >= 100), erases 64 and shifts 36 down; with 200 stored that waits until head_ is 100. An
    // erase therefore never shifts more items than it removes.
    void pop_front() {
        if (++head_ == items_.size()) {
            clear();
        } else if (head_ >= 64 && head_ * 2 >= items_.size()) {
            // A backlog that never empties: the served front goes, the storage stays.
            items_.erase(items_.begin(), items_.begin() + std::ptrdiff_t(head_));
            head_ = 0;
        }
    }
    void clear() {
        items_.clear();
        head_ = 0;
    }
    // Iteration starts at head_, so items already served are not seen again.
    typename std::vector<T>::const_iterator begin() const { return items_.begin() + std::ptrdiff_t(head_); }
    typename std::vector<T>::const_iterator end() const { return items_.end(); }

private:
    std::vector<T> items_;
    size_t head_ = 0;
};

// buffer, from and overlapped point to the caller's memory, which must stay valid until the
// completion is queued; to is a copy, so the caller's address may go at once.
struct PendingOp {
    enum Kind { Recv, RecvFrom, Send, SendTo } kind;
    char *buffer;
    uint32_t length;
    sockaddr_in *from;
    sockaddr_in to;
    IocpOverlapped *overlapped;
};

// Shared, so a thread that found the socket just before it left the map can still lock the mutex
// and read closed.
struct Socket {
    std::mutex mutex; // guards closed, recvs, sends and every syscall on fd
    int fd = -1;
    uintptr_t key = 0;
    // Tells this registration from a later one that got the same descriptor number.
    uint32_t id = 0;
    bool closed = false;
    KeptFifo<PendingOp> recvs;
    KeptFifo<PendingOp> sends;
};

} // namespace

void IocpFaults::clear() {
    create = 0;
    associate = 0;
    post = 0;
    recv = 0;
    send = 0;
    sendChunk = 0;
}

// One set of counters for the whole process: a fault set here hits whichever port makes the next
// matching call.
IocpFaults &iocpFaults() {
    static IocpFaults faults;
    return faults;
}

struct IoCompletionPort::Impl {
    int epfd = -1;
    int wakefd = -1;
    // Runs on a bare pointer to this Impl and must be joined before the Impl goes; destroying a
    // joinable std::thread ends the process.
    std::thread reactor;
    std::atomic<bool> stopping{false};

    std::mutex mapMutex; // guards sockets and nextId
    std::unordered_map<int, std::shared_ptr<Socket>> sockets;
    uint32_t nextId = 1;

    std::mutex queueMutex; // guards queue and closed
    std::condition_variable queueCv;
    KeptFifo<IocpCompletion> queue;
    bool closed = false;

    ~Impl() {
        if (epfd >= 0)
            ::close(epfd);
        if (wakefd >= 0)
            ::close(wakefd);
    }

    // The map lock is released on return, so the socket may be closed before the caller locks it;
    // callers must check closed under the socket's own mutex.
    std::shared_ptr<Socket> find(int fd) {
        std::lock_guard<std::mutex> lock(mapMutex);
        auto it = sockets.find(fd);
        return it == sockets.end() ? nullptr : it->second;
    }

    void complete(bool ok, uint32_t bytes, uintptr_t key, IocpOverlapped *ov, uint32_t error) {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            queue.push_back(IocpCompletion{ok, bytes, key, ov, error});
        }
        // Notified after the queue lock is released, so the woken thread does not run straight
        // into it. One completion needs one waiter.
        queueCv.notify_one();
    }

    // One try at the operation (socket mutex held). True when it finished, with its
    // completion queued; false when the socket is not ready yet.
    bool attempt(Socket &s, PendingOp &op) {
        for (;;) {
            ssize_t n = -1;
            switch (op.kind) {
            case PendingOp::Recv:
                n = ::recv(s.fd, op.buffer, op.length, 0);
                break;
            case PendingOp::RecvFrom: {
                socklen_t len = sizeof(sockaddr_in);
                n = ::recvfrom(s.fd, op.buffer, op.length, 0, reinterpret_cast<sockaddr *>(op.from),
                               op.from ? &len : nullptr);
                break;
            }
            case PendingOp::Send:
            case PendingOp::SendTo: {
                uint32_t len = op.length;
                // With a chunk of 300, a send of 1000 bytes completes with at most 300; the rest
                // is not queued but left to the caller, as with any short send.
                const uint32_t chunk = iocpFaults().sendChunk.load();
                if (chunk > 0 && len > chunk)
                    len = chunk;
                // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE completion instead of a
                // SIGPIPE.
                if (op.kind == PendingOp::Send)
                    n = ::send(s.fd, op.buffer, len, MSG_NOSIGNAL);
                else
                    n = ::sendto(s.fd, op.buffer, len, MSG_NOSIGNAL,
                                 reinterpret_cast<const sockaddr *>(&op.to), sizeof(op.to));
                break;
            }
            }
            if (n >= 0) {
                complete(true, uint32_t(n), s.key, op.overlapped, 0);
                return true;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return false;
            complete(false, 0, s.key, op.overlapped, uint32_t(errno));
            return true;
        }
    }

    // Needs the socket mutex. It goes on until the list is empty or the socket would block,
    // because edge-triggered epoll does not report again what was left unread.
    static void drain(Impl &impl, Socket &s, KeptFifo<PendingOp> &ops) {
        while (!ops.empty() && impl.attempt(s, ops.front()))
            ops.pop_front();
    }

    // True means the record will come out as a completion, even if the system call failed at once;
    // false means it never will.
    bool start(int fd, PendingOp op, bool isRecv) {
        std::shared_ptr<Socket> s = find(fd);
        if (!s)
            return false;
        // Held over both the attempt and the push. If the socket turns ready in between, the
        // reactor waits here and then finds the operation in the list; otherwise that edge would
        // be lost.
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->closed)
            return false;
        KeptFifo<PendingOp> &ops = isRecv ? s->recvs : s->sends;
        // Later operations wait behind earlier ones, so the order on the socket holds.
        if (!ops.empty() || !attempt(*s, op))
            ops.push_back(op);
        return true;
    }

    void run() {
        epoll_event events[64];
        while (!stopping.load()) {
            const int n = epoll_wait(epfd, events, 64, -1);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < n; ++i) {
                const uint64_t tag = events[i].data.u64;
                // The wake event carries no work: the loop condition reads stopping on the next
                // round.
                if (tag == kWakeTag)
                    continue;
                const int fd = int(uint32_t(tag));
                std::shared_ptr<Socket> s = find(fd);
                // A socket closed meanwhile (its number perhaps reused) is skipped.
                if (!s || s->id != uint32_t(tag >> 32))
                    continue;
                std::lock_guard<std::mutex> lock(s->mutex);
                if (s->closed)
                    continue;
                const uint32_t ev = events[i].events;
                // Errors and hang-ups drain both lists, so waiting operations finish with the
                // socket's error or end of stream. EPOLLRDHUP concerns receives only, since the
                // peer may still be reading.
                if (ev & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP))
                    drain(*this, *s, s->recvs);
                if (ev & (EPOLLOUT | EPOLLERR | EPOLLHUP))
                    drain(*this, *s, s->sends);
            }
        }
    }
};

IoCompletionPort::IoCompletionPort(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<IoCompletionPort> IoCompletionPort::create() {
    if (takeFault(iocpFaults().create))
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->epfd = epoll_create1(EPOLL_CLOEXEC);
    impl->wakefd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // No thread runs yet, so the Impl destructor alone cleans up, closing whichever of the two
    // descriptors was opened.
    if (impl->epfd < 0 || impl->wakefd < 0)
        return nullptr;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeTag;
    if (epoll_ctl(impl->epfd, EPOLL_CTL_ADD, impl->wakefd, &ev) != 0)
        return nullptr;
    // The Impl keeps its address when the unique_ptr is moved into the port, so the thread may
    // hold this pointer.
    Impl *raw = impl.get();
    try {
        impl->reactor = std::thread([raw] {
            pthread_setname_np(pthread_self(), "iocp-reactor");
            raw->run();
        });
    } catch (...) {
        return nullptr;
    }
    return std::unique_ptr<IoCompletionPort>(new IoCompletionPort(std::move(impl)));
}

// The list close returns is dropped here. A caller that has to release its records must call close
// itself first.
IoCompletionPort::~IoCompletionPort() {
    close();
}

bool IoCompletionPort::associate(int fd, uintptr_t key) {
    if (fd < 0 || takeFault(iocpFaults().associate))
        return false;
    {
        std::lock_guard<std::mutex> lock(impl_->queueMutex);
        if (impl_->closed)
            return false;
    }
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    auto s = std::make_shared<Socket>();
    s->fd = fd;
    s->key = key;
    // Held from the epoll registration to the emplace. An event can fire as soon as the socket is
    // added, and the reactor's find then waits for the map entry instead of missing it.
    std::lock_guard<std::mutex> lock(impl_->mapMutex);
    // A descriptor joins once; a second call fails and leaves the first key in place.
    if (impl_->sockets.count(fd))
        return false;
    s->id = impl_->nextId++;
    if (impl_->nextId == 0)
        impl_->nextId = 1;
    epoll_event ev{};
    // Both directions are registered once, edge-triggered. An edge that finds no waiting operation
    // may be ignored, because start always tries the socket when its list is empty.
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    // Id in the high half, descriptor in the low: id 3 and descriptor 7 give 0x0000000300000007.
    ev.data.u64 = (uint64_t(s->id) << 32) | uint32_t(fd);
    if (epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, fd, &ev) != 0)
        return false;
    impl_->sockets.emplace(fd, std::move(s));
    return true;
}

bool IoCompletionPort::post(uint32_t bytes, uintptr_t key, IocpOverlapped *overlapped) {
    if (takeFault(iocpFaults().post))
        return false;
    {
        // The check and the push share one lock, so a post is either refused or in the queue
        // before close marks the port and later empties it.
        std::lock_guard<std::mutex> lock(impl_->queueMutex);
        if (impl_->closed)
            return false;
        impl_->queue.push_back(IocpCompletion{true, bytes, key, overlapped, 0});
    }
    impl_->queueCv.notify_one();
    return true;
}

bool IoCompletionPort::recv(int fd, char *buffer, uint32_t length, IocpOverlapped *overlapped) {
    if (takeFault(iocpFaults().recv))
        return false;
    return impl_->start(fd, PendingOp{PendingOp::Recv, buffer, length, nullptr, {}, overlapped}, true);
}

bool IoCompletionPort::recvFrom(int fd, char *buffer, uint32_t length, sockaddr_in *from,
                                IocpOverlapped *overlapped) {
    if (takeFault(iocpFaults().recv))
        return false;
    return impl_->start(fd, PendingOp{PendingOp::RecvFrom, buffer, length, from, {}, overlapped}, true);
}

bool IoCompletionPort::send(int fd, const char *data, uint32_t length, IocpOverlapped *overlapped) {
    if (takeFault(iocpFaults().send))
        return false;
    // The const_cast only fits the shared record type; a Send operation just reads the buffer.
    return impl_->start(
        fd, PendingOp{PendingOp::Send, const_cast<char *>(data), length, nullptr, {}, overlapped}, false);
}

bool IoCompletionPort::sendTo(int fd, const char *data, uint32_t length, const sockaddr_in &to,
                              IocpOverlapped *overlapped) {
    if (takeFault(iocpFaults().send))
        return false;
    return impl_->start(
        fd, PendingOp{PendingOp::SendTo, const_cast<char *>(data), length, nullptr, to, overlapped}, false);
}

bool IoCompletionPort::get(IocpCompletion &out, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(impl_->queueMutex);
    // closed is part of the condition, or a waiter without a limit would sleep on after close.
    auto ready = [this] { return impl_->closed || !impl_->queue.empty(); };
    if (timeoutMs == kInfinite)
        impl_->queueCv.wait(lock, ready);
    else if (!impl_->queueCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    // Tested before the queue: once the port is closed, completions still queued belong to the
    // list that close returns. out is filled and the result is true, so callers must look at
    // error.
    if (impl_->closed) {
        out = IocpCompletion{false, 0, 0, nullptr, kIocpInvalidHandle};
        return true;
    }
    out = impl_->queue.front();
    impl_->queue.pop_front();
    return true;
}

void IoCompletionPort::closeSocket(int fd) {
    if (fd < 0)
        return;
    std::shared_ptr<Socket> s;
    {
        std::lock_guard<std::mutex> lock(impl_->mapMutex);
        auto it = impl_->sockets.find(fd);
        if (it != impl_->sockets.end()) {
            s = it->second;
            // Out of the map first, so no new operation finds the socket; a thread that already
            // holds it is stopped by closed below.
            impl_->sockets.erase(it);
        }
    }
    if (!s) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        return;
    }
    std::lock_guard<std::mutex> lock(s->mutex);
    s->closed = true;
    // Removed explicitly because closing a number does not end its epoll registration while a
    // duplicate of the descriptor is open.
    epoll_ctl(impl_->epfd, EPOLL_CTL_DEL, fd, nullptr);
    for (auto *ops : {&s->recvs, &s->sends}) {
        for (const PendingOp &op : *ops)
            impl_->complete(false, 0, s->key, op.overlapped, kIocpOperationAborted);
        ops->clear();
    }
    // Closed while the socket lock is held: no operation can reach a reused number.
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

std::vector<IocpCompletion> IoCompletionPort::close() {
    {
        std::lock_guard<std::mutex> lock(impl_->queueMutex);
        // Only the first call collects anything; later ones, the destructor's included, get an
        // empty list.
        if (impl_->closed)
            return {};
        impl_->closed = true;
    }
    impl_->queueCv.notify_all();
    // Set before the write, so the woken reactor sees it. Nothing reads the eventfd, so it stays
    // readable and epoll_wait cannot block again.
    impl_->stopping = true;
    const uint64_t one = 1;
    if (::write(impl_->wakefd, &one, sizeof one) < 0) {
        // The counter cannot overflow here; the reactor wakes on the first write.
    }
    if (impl_->reactor.joinable())
        impl_->reactor.join();

    std::vector<IocpCompletion> left;
    {
        // The map stays locked until every socket has left the set: a closeSocket
        // that finds its socket gone closes the number only after that.
        std::lock_guard<std::mutex> mapLock(impl_->mapMutex);
        for (auto &entry : impl_->sockets) {
            Socket &s = *entry.second;
            std::lock_guard<std::mutex> lock(s.mutex);
            // Stops a start that found the socket before the map was cleared. The descriptor is
            // not closed and remains the caller's.
            s.closed = true;
            epoll_ctl(impl_->epfd, EPOLL_CTL_DEL, s.fd, nullptr);
            for (auto *ops : {&s.recvs, &s.sends}) {
                for (const PendingOp &op : *ops)
                    left.push_back(IocpCompletion{false, 0, s.key, op.overlapped, kIocpOperationAborted});
                ops->clear();
            }
        }
        impl_->sockets.clear();
    }
    // Last, so what a racing start queued before its socket was marked is caught too.
    std::lock_guard<std::mutex> lock(impl_->queueMutex);
    // Finished completions go in front of the aborted ones, in the order they were queued.
    left.insert(left.begin(), impl_->queue.begin(), impl_->queue.end());
    impl_->queue.clear();
    return left;
}

} // namespace platform
