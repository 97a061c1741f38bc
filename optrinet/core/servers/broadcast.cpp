/*
 * Turns the UDP datagrams of a broadcast socket back into whole frames, kept apart by sender
 * address. OnData appends each datagram to its sender's buffer; OnDealData takes a complete frame
 * out and passes it to the callback. Both work on the sender list under lock_, and the bytes
 * between consumed and filled are the ones not yet handed on.
 */
#include "core/servers/broadcast.h"

#include <cstring>
#include <new>

#include "core/proto/frame_header.h"

CBroadcast::CBroadcast() : socket_(this) {}

CBroadcast::~CBroadcast() {
    socket_.Close();
}

void CBroadcast::SetCallback(Callback callback, void *user) {
    QDTools::CReadWriteMutexLock l(lock_, true);
    callback_ = callback;
    user_ = user;
}

int CBroadcast::Start(const char *localAddress, int localPort, int destinationPort) {
    return socket_.OpenBind(localAddress, localPort, "255.255.255.255", destinationPort);
}

int CBroadcast::Send(const void *data, int length) {
    CAutoBuffer *buffer = data ? MakeAutoBuffer(length, data, true) : nullptr;
    if (!buffer)
        return -1;
    buffer->AddRef();
    return socket_.Send(AtomicIncrement(&sendTag_), buffer);
}

int CBroadcast::Close() {
    return socket_.Close();
}

int CBroadcast::OnData(int, int, const char *data, int length, const char *peer) {
    if (length <= 0 || !data)
        return 1;
    const char *from = peer ? peer : "";
    QDTools::CReadWriteMutexLock l(lock_, true);
    SenderBuffer *b = nullptr;
    for (auto &s : senders_) {
        if (std::strncmp(s->address, from, sizeof s->address) == 0) {
            b = s.get();
            break;
        }
    }
    if (!b) {
        std::unique_ptr<SenderBuffer> made(new (std::nothrow) SenderBuffer);
        if (!made)
            return 1;
        std::memset(made.get(), 0, sizeof *made);
        // Copies at most 15 characters into the zeroed field, so the address stays terminated; a
        // dotted IPv4 address needs no more.
        std::strncpy(made->address, from, sizeof made->address - 1);
        b = made.get();
        senders_.push_back(std::move(made));
    }
    if (b->filled + length <= kSenderBufferSize) {
        std::memcpy(b->data + b->filled, data, size_t(length));
        b->filled += length;
    } else if ((b->filled - b->consumed) + length < kSenderBufferSize) {
        // Moves the unread bytes to the front to reuse the space already handed on. With filled
        // 16000, consumed 15000 and 1000 new bytes, 17000 exceeds 16384, so the 1000 unread bytes
        // move down and filled ends at 2000.
        const int32_t left = b->filled - b->consumed;
        std::memmove(b->data, b->data + b->consumed, size_t(left));
        b->filled = left;
        b->consumed = 0;
        std::memcpy(b->data + b->filled, data, size_t(length));
        b->filled += length;
    } // else: it does not fit even after compaction and is dropped
    return 1;
}

// Hands on at most one frame per call and returns 0 for it, or 1 when no sender has a complete
// one. Senders are tried in list order, and a partial frame does not hold up the next sender.
int CBroadcast::OnDealData(int, int, char *scratch, int scratchSize) {
    int64_t n = 0;
    Callback cb;
    void *user;
    {
        QDTools::CReadWriteMutexLock l(lock_, true);
        for (auto &s : senders_) {
            SenderBuffer &b = *s;
            const int32_t unconsumed = b.filled - b.consumed;
            if (unconsumed < int32_t(OptrinetFrameHeader::kSize))
                continue;
            const uint8_t *head = reinterpret_cast<const uint8_t *>(b.data + b.consumed);
            const int64_t size =
                int64_t(OptrinetFrameHeader::kSize) + OptrinetFrameHeader::ReadDataLength(head);
            // A frame that fits neither the deal buffer nor the sender's own buffer
            // can never be handed on: that sender starts over.
            if (size >= scratchSize || size > kSenderBufferSize) {
                b.filled = 0;
                b.consumed = 0;
                continue;
            }
            if (unconsumed < size)
                continue;
            std::memcpy(scratch, b.data + b.consumed, size_t(size));
            b.consumed += int32_t(size);
            n = size;
            break;
        }
        // Copied under the lock, so the callback and its user value belong together when the call
        // is made after the release.
        cb = callback_;
        user = user_;
    }
    if (n == 0)
        return 1;
    if (cb)
        cb(this, scratch, int(n), nullptr, user);
    return 0;
}
