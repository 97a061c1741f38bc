/*
 * Carries media messages and media frames over one link under its current protection: plain,
 * scrambled, or sealed with keys from an SRP exchange. Request is the path for a question and its
 * answer: it sends through SendMsg, reads through RecvMsg and, when SRP is called for, lets RunSrp
 * agree on keys, switch protect_mode_ and send the caller's message again under seal. SendMsg,
 * SendSealedFrame and SendRaw build their bytes in the shared out_ without a lock, so they need
 * one sending thread at a time. The first SendMsg on a fresh link picks the protection mode, which
 * makes the order of the first calls matter.
 */
#include "net/media_socket.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/last_error.h"
#include "base/log.h"
#include "proto/media_cipher.h"
#include "proto/media_seal.h"
#include "proto/scramble.h"
#include "srp6/login_block.h"

namespace zvnet {
namespace {

// Free bytes kept ahead of the message in out_. A sealed message puts its outer header at the end
// of this room, and a first message may put its text prefix there, so neither has to move the
// body.
constexpr size_t kFrontRoom = 80;
constexpr size_t kFirstBufferSize = 1104;
constexpr uint32_t kErrDeviceBusy50 = ZVNetENoRight;
constexpr uint32_t kErrDeviceBusy51 = ZVNetERequestRefused;

// Shared by the links of the whole process, unlike seal_counter_, which belongs to one wrapper.
// SendSealedFrame adds 1 to the value it fetches, so the first frame is numbered 1.
std::atomic<uint32_t> g_frame_seq{0};

// Turns two acks into the thread's error state for callers that look there. Other acks leave the
// last error as it was and have to be read from the reply.
void NoteAck(uint16_t ack) {
    if (ack == 50)
        set_last_error(kErrDeviceBusy50);
    else if (ack == 51)
        set_last_error(kErrDeviceBusy51);
}

// Overwrites the ack in the raw header bytes, so that a result decided on this side reaches the
// caller through reply.header().ack like one sent by the device.
void SetAck(MediaMsgBuffer &m, uint16_t ack) {
    wr16(m.head + 2, ack);
}

} // namespace

ZVSyncSocketWrapper::ZVSyncSocketWrapper(const media_login_source *conn, const char *name)
    : SyncSocket(name), conn_(conn) {}

// Killing the socket here makes the base destructor's own KillSocket find nothing to do; that
// destructor then closes the descriptor parked by this call.
ZVSyncSocketWrapper::~ZVSyncSocketWrapper() {
    srp_.reset();
    KillSocket(269);
}

// Splits the bytes when both chunk_len and chunk_pause_ms are positive, sleeping after each piece
// but the last. With n = 2500 and chunk_len = 1000 it sends 1000, 1000 and 500 with two pauses.
// Over UDP each piece is a datagram of its own. Zero bytes count as success, and a failed piece
// ends the call with the earlier pieces already sent.
int ZVSyncSocketWrapper::SendBuffer(const uint8_t *p, size_t n, int chunk_len, int chunk_pause_ms) {
    auto one = [this](const uint8_t *d, size_t len) { return tcp_ ? Send(d, len) : SendTo(d, len); };
    if (chunk_len > 0 && chunk_pause_ms > 0 && n > size_t(chunk_len)) {
        while (n > size_t(chunk_len)) {
            if (!one(p, size_t(chunk_len)))
                return 0;
            p += chunk_len;
            n -= size_t(chunk_len);
            std::this_thread::sleep_for(std::chrono::milliseconds(chunk_pause_ms));
        }
    }
    return n ? one(p, n) : 1;
}

// Lays the message out once in out_ and protects it in place, then hands it to SendBuffer. The
// steps depend on their order: the size must include the login extension before the header is
// written, and the header and body must be complete before they are scrambled or sealed.
int ZVSyncSocketWrapper::SendMsg(const uint8_t *head_in, const uint8_t *payload, bool login_extension,
                                 int chunk_len, int chunk_pause_ms, bool p2p, const char *p2p_text) {
    if (!head_in)
        return 0;
    MediaMsgHead h = MediaMsgHead::Read(head_in);
    const size_t hl = h.head_len();
    const size_t payload_len = h.size;
    if (payload_len && !payload)
        return 0;
    // Must be read before SendBuffer runs, because Send and SendTo clear first_send_.
    const bool first = first_send_ != 0;
    bool add_ext = false;
    std::string prefix;
    if (first) {
        // A link's first message sets the mode from its own two low flag bits, replacing whatever
        // mode was left from an earlier link. Flags of 0 give plain, and 1, 2 or 3 give scrambled;
        // a sealed mode can come later, from RunSrp or set_protect_mode.
        protect_mode_ = (h.flags & 3) ? kProtectScrambled : kProtectPlain;
        if (login_extension) {
            add_ext = true;
            h.size += kLoginExtensionLen;
        }
        if (p2p && p2p_text && *p2p_text)
            prefix = BuildP2pDebugPrefix(p2p_text);
    }
    const int mode = protect_mode_;
    if (mode != kProtectPlain && mode != kProtectScrambled && mode != kProtectOfb && mode != kProtectGcm)
        return 0;
    const uint64_t inner_len = uint64_t(hl) + h.size;
    // Counts the worst-case sealing overhead in whatever mode is active, so the largest message
    // accepted does not change when a link goes from plain to sealed. The sum is 64-bit, so adding
    // the parts cannot wrap.
    if (inner_len + SealFrontRoom(kProtectOfb) + kGcmOverhead > kMediaMsgMaxSize + kMediaHeadLen)
        return 0;
    // Advances in plain and scrambled modes too, and is not taken back when sealing or sending
    // fails, so a number once used for a seal is not handed out again by a retry.
    ++seal_counter_;
    const bool sealed = mode == kProtectOfb || mode == kProtectGcm;
    // The inner message travels unscrambled inside the seal, so its header must not carry the bits
    // that RecvMsg reads as scrambling. Flags of 7 become 4.
    if (sealed)
        h.flags &= uint8_t(~3u);
    const size_t seal_len = mode == kProtectOfb ? kOfbSealLen : mode == kProtectGcm ? kGcmSealLen : 0;
    const size_t need = kFrontRoom + seal_len + size_t(inner_len) + SealBackRoom(mode);

    out_.Clear();
    // Reserve reports success as 0, the reverse of the methods of this class.
    if (out_.Reserve(need < kFirstBufferSize ? kFirstBufferSize : need) != 0)
        return 0;
    uint8_t *base = out_.data();
    uint8_t *inner = base + kFrontRoom + seal_len;
    h.Write(inner);
    // The extra header words are copied straight from the caller, since Write fills in the fixed
    // part of the header.
    std::memcpy(inner + kMediaHeadLen, head_in + kMediaHeadLen, hl - kMediaHeadLen);
    if (payload_len)
        std::memcpy(inner + hl, payload, payload_len);
    if (add_ext)
        WriteLoginExtension(inner + hl + payload_len);

    uint8_t *start = inner;
    size_t total = size_t(inner_len);
    if (mode == kProtectScrambled) {
        // The first two bytes stay readable: a receiver takes the header length and the scramble
        // bits from byte 0 before it can decode anything. Header and body are encoded as two
        // separate ranges, and RecvMsg decodes them as the same two, so the split must stay equal
        // on both sides.
        MediaScrambleEncode(inner + 2, hl - 2);
        MediaScrambleEncode(inner + hl, h.size);
    } else if (sealed) {
        // Points at the place of the outer header, so that header, seal block and inner message
        // lie back to back and the seal functions can work without moving the body. The total they
        // return covers the outer parts as well, and 0 means failure.
        start = base + kFrontRoom - kMediaHeadLen;
        const SealKeys keys = srp_.keys();
        total = mode == kProtectOfb ? SealOfb(start, size_t(inner_len), seal_counter_, keys)
                                    : SealGcm(start, size_t(inner_len), seal_counter_, keys);
        if (total == 0)
            return 0;
    }
    if (!prefix.empty()) {
        // A prefix is built for a link's first message, whose mode is plain or scrambled, so the
        // room here is the full 80 bytes. A longer prefix is left out and the message goes without
        // it.
        const size_t room = size_t(start - base);
        if (prefix.size() <= room) {
            start -= prefix.size();
            std::memcpy(start, prefix.data(), prefix.size());
            total += prefix.size();
        }
    }
    return SendBuffer(start, total, chunk_len, chunk_pause_ms);
}

// Opens the sealed body in place, then moves the inner message to the front of m, so the caller
// sees an ordinary message and cannot tell from its layout that it came sealed.
int ZVSyncSocketWrapper::OpenSealed(MediaMsgBuffer &m, bool *flag) {
    const MediaMsgHead h = m.header();
    const size_t hl = h.head_len();
    uint8_t *body = m.payload();
    const SealKeys keys = srp_.keys();
    OpenedInner in;
    if (protect_mode_ == kProtectOfb) {
        const OpenStatus st = OpenOfb(m.head, hl, body, h.size, keys, in);
        if (st == OpenStatus::kBadBlock) {
            DebugPrint("===zv srp error:size:%d, main:%d, sub:%d, seq:%d\n",
                       h.size >= 4 ? int(rd32(body)) : 0, int(h.main), int(h.sub), int(h.seq));
            return 0;
        }
        if (st == OpenStatus::kInnerRange) {
            DebugPrint("======srp receive device msghead error\n");
            return 0;
        }
        if (st != OpenStatus::kOk)
            return 0;
    } else {
        const OpenStatus st = OpenGcm(m.head, hl, body, h.size, keys, in);
        if (st == OpenStatus::kInnerRange) {
            DebugPrint("======srp receive device msghead error\n");
            return 0;
        }
        if (st != OpenStatus::kOk) {
            DebugPrint("======aes256 msg decrypt failed\n");
            return 0;
        }
        // Written after a successful GCM opening. In OFB mode the caller's value is left as it
        // was, so it should be set before the call.
        if (flag)
            *flag = in.flag;
    }
    const uint8_t *inner = body + in.offset;
    const size_t inner_hl = MediaHeadLength(inner[0]);
    if (!m.overflow) {
        // Head and inline area are one run of bytes, so a single move restores the whole inner
        // message. Source and target may overlap, which rules out memcpy.
        std::memmove(m.head, inner, in.length);
    } else {
        // With a separate body buffer the message has to be split: header to m.head, payload to
        // the start of the overflow. An inner length shorter than its header would wrap to a huge
        // value and fail the check below. Afterwards overflow_len still holds the outer size, so
        // the payload length must be taken from the header.
        const size_t inner_payload = in.length - inner_hl;
        if (inner_payload > m.overflow_len) {
            DebugPrint("======srp receive device msghead error\n");
            return 0;
        }
        std::memmove(m.head, inner, inner_hl);
        std::memmove(m.overflow, inner + inner_hl, inner_payload);
    }
    return 1;
}

// Reads one whole message, undoes scrambling and passes sealed ones to OpenSealed. After a 0 over
// TCP the stream may stand in the middle of a message, so a further read would not start at a
// header.
int ZVSyncSocketWrapper::RecvMsg(MediaMsgBuffer &m, bool *flag) {
    m.Clear();
    if (tcp_) {
        if (!Recv(m.head, kMediaHeadLen))
            return 0;
        const size_t hl = MediaHeadLength(m.head[0]);
        const size_t extra = hl - kMediaHeadLen;
        // The extra header words go right behind the fixed head, which lets the header be decoded
        // later as one range.
        if (extra && !Recv(m.inline_area, extra))
            return 0;
        const bool scrambled = (m.head[0] & 3) == kFlagsScrambled;
        uint32_t size = rd32(m.head + 8);
        if (scrambled) {
            // The whole header range is one scrambled range: decode all of it to learn size.
            uint8_t copy[268];
            std::memcpy(copy, m.head, hl);
            MediaScrambleDecode(copy + 2, hl - 2);
            size = rd32(copy + 8);
        }
        if (size > kMediaMsgMaxSize) {
            const MediaMsgHead h = MediaMsgHead::Read(m.head);
            DebugPrint("**************Msgbuf is not big enough, and data is too big(%d), type:%d, sub "
                       "type:%d, size:%d, "
                       "seq:%d\n",
                       int(size), int(h.main), int(h.sub), int(size), int(h.seq));
            return 0;
        }
        uint8_t *dst = m.inline_area + extra;
        // The extra words already take part of the inline area, so with 4 of them a body stays
        // inline up to kInline - 4 bytes. A larger body goes wholly into its own allocation while
        // the header words stay inline.
        if (extra + size > MediaMsgBuffer::kInline) {
            m.overflow = static_cast<uint8_t *>(std::calloc(size, 1));
            if (!m.overflow)
                return 0;
            m.overflow_len = size;
            dst = m.overflow;
        }
        if (!Recv(dst, size))
            return 0;
        if (scrambled) {
            MediaScrambleDecode(m.head + 2, hl - 2);
            MediaScrambleDecode(dst, size);
        }
    } else {
        // Over UDP the message has to fit in the head and inline area, as no overflow is allocated
        // here. RecvFrom reports an oversized datagram as length 0, which the next length check
        // turns into a failure.
        int n = int(kMediaHeadLen + MediaMsgBuffer::kInline);
        if (!RecvFrom(m.head, &n))
            return 0;
        if (size_t(n) < kMediaHeadLen)
            return 0;
        const size_t hl = MediaHeadLength(m.head[0]);
        if (hl > size_t(n))
            return 0;
        const bool scrambled = (m.head[0] & 3) == kFlagsScrambled;
        if (scrambled)
            MediaScrambleDecode(m.head + 2, hl - 2);
        const uint32_t size = rd32(m.head + 8);
        // The message must lie within the datagram.
        if (uint64_t(hl) + size > uint64_t(n))
            return 0;
        if (scrambled)
            MediaScrambleDecode(m.head + hl, size);
    }
    // Tested after descrambling, because the main code lies in the encoded range. A message with
    // another main code, or one read in an unsealed mode, is handed over as it came.
    if (m.header().main != kSealedMain)
        return 1;
    if (protect_mode_ == kProtectOfb || protect_mode_ == kProtectGcm)
        return OpenSealed(m, flag);
    return 1;
}

// Returns 1 when a reply was obtained, which may well be a refusal, so the caller must still look
// at its ack. Messages that need no SRP take one exchange; the rest go through RunSrp, whose last
// reply ends up in the same buffer.
int ZVSyncSocketWrapper::Request(const uint8_t *head, const uint8_t *payload, MediaMsgBuffer &reply, bool p2p,
                                 const char *p2p_text, bool *flag) {
    if (!head)
        return 0;
    const MediaMsgHead h = MediaMsgHead::Read(head);
    const bool login = IsLoginMain(h.main);
    media_login_info info;
    const bool have = conn_ && conn_->read_media_login(info);
    const bool sealed_conn = have && (info.protect_mode == kProtectOfb || info.protect_mode == kProtectGcm);

    auto exchange = [&](const uint8_t *hd, const uint8_t *pl, bool ext) {
        // Taken before the exchange, since receiving clears first_recv_. The first reply on a link
        // then sets the mode from its flag bits, which scrambling leaves readable, so the device
        // has the last word over what SendMsg chose.
        const bool first_recv = first_recv_ != 0;
        if (!SendMsg(hd, pl, ext, 0, 0, p2p, p2p_text) || !RecvMsg(reply, flag))
            return false;
        if (first_recv)
            protect_mode_ = (reply.head[0] & 3) ? kProtectScrambled : kProtectPlain;
        NoteAck(reply.header().ack);
        return true;
    };

    // A link that has finished its own SRP exchange stays sealed: running the exchange
    // again would zero the keys the link is sealed with. A fresh link of the same
    // wrapper (nothing sent on it yet) has no exchange of its own: the keys left from
    // the last link do not hold for it.
    const bool own_srp_done = first_send_ == 0 &&
                              (protect_mode_ == kProtectOfb || protect_mode_ == kProtectGcm) &&
                              srp_.key_len_selector == protect_mode_;
    if (!conn_ || (!login && !sealed_conn) || (!login && own_srp_done))
        return exchange(head, payload, false) ? 1 : 0;

    // Outside a login the connection's own mode is used; a login takes the mode from the device's
    // answer instead.
    int after_mode = info.protect_mode;
    if (login) {
        // First without the credentials: a device that wants SRP answers 10000.
        std::string blank(payload ? reinterpret_cast<const char *>(payload) : "", payload ? h.size : 0);
        // Zeroes the leading part of the copy and keeps the rest. A 100-byte payload with a sub
        // code other than 621 loses bytes 0 to 71 and keeps 72 to 99; a shorter one than the limit
        // is cleared whole.
        const size_t wipe = h.sub == 621 ? 512 : 72;
        std::memset(&blank[0], 0, blank.size() < wipe ? blank.size() : wipe);
        if (!exchange(head, reinterpret_cast<const uint8_t *>(blank.data()), true))
            return 0;
        const MediaMsgHead r = reply.header();
        if (r.ack != kAckSrpDemanded)
            return 1;
        // The SRP messages of a login go out unscrambled, whatever mode the first exchange settled
        // on.
        protect_mode_ = kProtectPlain;
        if (r.size < 8)
            return 0;
        after_mode = int(rd32(reply.payload() + 4));
    }
    if (!have)
        return 0;
    const int rc = RunSrp(info, after_mode, head, payload, reply, flag);
    // Kept for the devices' sake: their credential refusals after SRP come as 11/12.
    const uint16_t ack = reply.header().ack;
    if (ack == 11)
        SetAck(reply, 10004);
    else if (ack == 12)
        SetAck(reply, 10005);
    return rc;
}

// Runs the two SRP steps, then sends the caller's message under the new keys. A device's refusal
// of a step returns 1 with its ack in the reply; a lost link or malformed answer returns 0.
int ZVSyncSocketWrapper::RunSrp(const media_login_info &info, int after_mode, const uint8_t *head,
                                const uint8_t *payload, MediaMsgBuffer &reply, bool *flag) {
    if (after_mode != kProtectOfb && after_mode != kProtectGcm)
        return 0;
    if (!srp_.begin(SrpIdentity(info.user), info.password, "1024"))
        return 0;
    const MediaMsgHead caller = MediaMsgHead::Read(head);
    // Gives -1 when sending or receiving fails, 0 when the device refuses and 1 to go on. The
    // callers map -1 to 0 and 0 to 1.
    auto step = [&](uint16_t sub, const std::string &body) -> int {
        MediaMsgHead q;
        q.main = kSrpMain;
        q.sub = sub;
        q.size = uint32_t(body.size());
        q.seq = caller.seq;
        uint8_t hd[kMediaHeadLen];
        q.Write(hd);
        if (!SendMsg(hd, reinterpret_cast<const uint8_t *>(body.data()), false) || !RecvMsg(reply, nullptr))
            return -1;
        const MediaMsgHead r = reply.header();
        if (r.ack != 0) {
            NoteAck(r.ack);
            return 0;
        }
        return 1;
    };
    int st = step(10001, BuildSrpClientHello(srp_.a_text(), srp_.identity()));
    if (st <= 0)
        return st < 0 ? 0 : 1;
    std::string b_text, salt_text, m1;
    const MediaMsgHead ch = reply.header();
    if (!ParseSrpChallenge(reply.payload(), ch.size, b_text, salt_text))
        return 0;
    const srp_challenge challenge = srp_.process_challenge(b_text, salt_text, m1);
    if (challenge == srp_challenge::refused) {
        // A challenge no honest device sends fails the login as a wrong proof does.
        SetAck(reply, 10002);
        return 0;
    }
    if (challenge != srp_challenge::proof)
        return 0;
    st = step(10002, BuildSrpClientProof(m1));
    if (st <= 0)
        return st < 0 ? 0 : 1;
    std::string m2;
    const MediaMsgHead pr = reply.header();
    // The device has to prove that it knows the password as well. Failing that, the reply gets ack
    // 10002 on this side and the new mode is not switched on.
    if (!ParseSrpServerProof(reply.payload(), pr.size, m2) || !srp_.verify_server_proof(m2)) {
        SetAck(reply, 10002);
        return 0;
    }
    // Set once both proofs hold, and before the resend, so that the caller's message is the first
    // one sealed. Request later compares the two fields to see that this link has finished its
    // exchange.
    protect_mode_ = after_mode;
    srp_.key_len_selector = after_mode;
    if (!SendMsg(head, payload, false) || !RecvMsg(reply, flag))
        return 0;
    NoteAck(reply.header().ack);
    return 1;
}

// Reads one pack. Over TCP the fixed head tells how much more head and data to read; over UDP the
// datagram must be exactly as long as its head says, with no spare bytes.
int ZVSyncSocketWrapper::RecvPackedMsg(MediaPackRecord &pack) {
    if (tcp_) {
        if (!Recv(pack.raw, kPackHeadLen))
            return 0;
        const MediaPackHead h = pack.head();
        const size_t hl = h.head_len();
        if (hl > kPackHeadLen && !Recv(pack.raw + kPackHeadLen, hl - kPackHeadLen))
            return 0;
        if (h.pack_size > kPackMaxData)
            return 0;
        if (!Recv(pack.raw + hl, h.pack_size))
            return 0;
    } else {
        int n = int(kPackDatagramMax);
        if (!RecvFrom(pack.raw, &n) || size_t(n) < kPackHeadLen)
            return 0;
        const MediaPackHead h = pack.head();
        if (size_t(n) != h.head_len() + h.pack_size || h.pack_size > kPackMaxData)
            return 0;
    }
    const MediaPackHead h = pack.head();
    if (!PackIsValid(h)) {
        DebugPrint("***Invalid pack PackType:%d, PackNum:%d, PackNo:%d, PackSize:%d***\n", 0, int(h.pack_num),
                   int(h.pack_no), int(h.pack_size));
        return 0;
    }
    return 1;
}

// Reads one sealed frame message from a stream and leaves the frame inside a.area, described by
// frame_offset and bytes. length receives the encrypted size even if decryption then fails, and
// stays 0 for an unencrypted frame.
int ZVSyncSocketWrapper::RecvFrame(FrameAssembler &a, uint16_t *inner_main, uint32_t *length) {
    if (length)
        *length = 0;
    uint8_t head[kMediaHeadLen];
    if (!Recv(head, kMediaHeadLen))
        return 0;
    const MediaMsgHead h = MediaMsgHead::Read(head);
    if (h.main != kSealedMain)
        return 0;
    // Checked before anything is allocated for it.
    if (h.size > kMediaMsgMaxSize || h.size <= kGcmSealLen)
        return 0;
    a.frame_offset = 0;
    if (!a.EnsureArea(h.size))
        return 0;
    if (!Recv(a.area, h.size))
        return 0;
    uint8_t *body = a.area;
    const uint32_t block = rd32(body);
    // The inner message starts at this offset in the body, so it must lie past the seal block and
    // before the end.
    if (block < kGcmSealLen || block >= h.size)
        return 0;
    const uint32_t enc = rd32(body + 8);
    const size_t inner_at = block;
    size_t inner_avail = h.size - block;
    if (enc != 0) {
        if (length)
            *length = enc;
        // Keeps the encrypted range inside what was received: with block 200 and enc 5000 the body
        // must hold at least 5200 bytes.
        if (enc <= kGcmOverhead || uint64_t(block) + enc > h.size) {
            DebugPrint("======aes256 frame decrypt failed\n");
            return 0;
        }
        const size_t key_len = srp_.key_len_selector == 4 ? 32 : 1024;
        // Both headers are passed along as additional ranges, in the order SendSealedFrame uses.
        // They must be the bytes as received, or decryption fails.
        const size_t n = open_frames_.Decrypt(srp_.key_area, key_len, body + block, enc, body + block,
                                              h.size - block, {{head, kMediaHeadLen}, {body, kGcmSealLen}});
        if (n == 0) {
            DebugPrint("======aes256 frame decrypt failed\n");
            return 0;
        }
        // The plaintext stays where it was decrypted: no second pass over the frame.
        inner_avail = n;
    }
    if (inner_avail < kMediaHeadLen)
        return 0;
    const MediaMsgHead inner = MediaMsgHead::Read(body + inner_at);
    if (uint64_t(kMediaHeadLen) + inner.size > inner_avail)
        return 0;
    if (inner.main != 0 && inner.size < kFrameHeadLen) {
        // A control notice of the stream (end of range, reposition, heartbeat) may come
        // without a frame: its marker is all there is.
        if (inner_main)
            *inner_main = inner.main;
        a.frame_offset = inner_at + kMediaHeadLen;
        a.bytes = 0;
        return 1;
    }
    if (inner.size < kFrameHeadLen)
        return 0;
    const uint8_t *frame = body + inner_at + kMediaHeadLen;
    // The frame head gives its own payload length, which may be less than the inner message holds;
    // bytes beyond it are ignored. A length of 1000 gives 1040 bytes with the 40-byte head.
    const uint32_t payload_len = rd32(frame + 12);
    if (uint64_t(kFrameHeadLen) + payload_len > inner.size)
        return 0;
    if (inner_main)
        *inner_main = inner.main;
    a.frame_offset = inner_at + kMediaHeadLen;
    a.bytes = size_t(payload_len) + kFrameHeadLen;
    return 1;
}

// Cuts a frame into numbered packs, each sent with one call. With a slot of S bytes, a frame of 2S
// + 10 becomes packs 0, 1 and 2 of S, S and 10 bytes. The count must fit in 16 bits, and bytes
// past the length named in the frame head are not sent.
int ZVSyncSocketWrapper::SendPackedFrame(const uint8_t *frame, size_t frame_len) {
    if (!frame || frame_len < kFrameHeadLen)
        return 0;
    const uint64_t t = uint64_t(rd32(frame + 12)) + kFrameHeadLen;
    if (t > frame_len || (t + kPackSlotSmall - 1) / kPackSlotSmall > 0xffff)
        return 0;
    MediaPackHead ph;
    ph.pack_num = uint16_t((t + kPackSlotSmall - 1) / kPackSlotSmall);
    ph.frame_no = rd32(frame + 8);
    uint8_t pack[kPackHeadLen + kPackSlotSmall];
    size_t off = 0;
    for (uint16_t i = 0; i < ph.pack_num; ++i) {
        const size_t n = size_t(t - off) < kPackSlotSmall ? size_t(t - off) : kPackSlotSmall;
        ph.pack_no = i;
        ph.pack_size = uint16_t(n);
        ph.Write(pack);
        std::memcpy(pack + kPackHeadLen, frame + off, n);
        if (!Send(pack, kPackHeadLen + n))
            return 0;
        off += n;
    }
    return 1;
}

// Builds outer header, seal block, inner header and frame in one buffer, the layout RecvFrame
// expects. Without encryption the length field in the seal block is 0, which tells the receiver to
// read the inner message as it stands.
int ZVSyncSocketWrapper::SendSealedFrame(const uint8_t *frame, size_t frame_len, bool encrypt) {
    if (!frame || frame_len < kFrameHeadLen)
        return 0;
    const uint64_t t = uint64_t(rd32(frame + 12)) + kFrameHeadLen;
    if (t > frame_len || t + kMediaHeadLen + kGcmSealLen + kGcmOverhead > kMediaMsgMaxSize)
        return 0;
    const size_t inner_len = kMediaHeadLen + size_t(t);
    out_.Clear();
    if (out_.Reserve(2 * kMediaHeadLen + kGcmSealLen + size_t(t) + kGcmOverhead) != 0)
        return 0;
    uint8_t *outer = out_.data();
    uint8_t *seal = outer + kMediaHeadLen;
    uint8_t *inner = seal + kGcmSealLen;
    MediaMsgHead ih;
    ih.size = uint32_t(t);
    ih.seq = g_frame_seq.fetch_add(1) + 1;
    ih.Write(inner);
    std::memcpy(inner + kMediaHeadLen, frame, size_t(t));
    ++seal_counter_;
    const uint32_t enc = encrypt ? uint32_t(inner_len + kGcmOverhead) : 0;
    WriteGcmSealHeader(seal, seal_counter_, enc, uint32_t(protect_mode_));
    MediaMsgHead oh;
    oh.main = kSealedMain;
    oh.size = uint32_t(kGcmSealLen + inner_len + (encrypt ? kGcmOverhead : 0));
    oh.seq = seal_counter_;
    // Has to come before Encrypt, which takes the finished outer header and seal block as
    // additional ranges.
    oh.Write(outer);
    if (encrypt) {
        const size_t key_len = srp_.key_len_selector == 4 ? 32 : 1024;
        if (seal_frames_.Encrypt(srp_.key_area, key_len, inner, inner_len, inner, inner_len + kGcmOverhead,
                                 {{outer, kMediaHeadLen}, {seal, kGcmSealLen}}) == 0)
            return 0;
    }
    const size_t total = kMediaHeadLen + oh.size;
    return tcp_ ? Send(outer, total) : SendTo(outer, total);
}

// Sends the bytes unprotected and leaves seal_counter_ alone, joining header and data so that they
// leave in one call. It still clears first_send_, so a SendMsg after it keeps the current mode
// instead of choosing one. Nothing to send counts as success.
int ZVSyncSocketWrapper::SendRaw(const uint8_t *head16, const uint8_t *data, size_t len) {
    if (!data && len)
        return 0;
    const size_t total = (head16 ? kMediaHeadLen : 0) + len;
    if (total == 0)
        return 1;
    out_.Clear();
    if (out_.Reserve(total) != 0)
        return 0;
    if (head16)
        std::memcpy(out_.data(), head16, kMediaHeadLen);
    if (len)
        std::memcpy(out_.data() + (head16 ? kMediaHeadLen : 0), data, len);
    return Send(out_.data(), total);
}

} // namespace zvnet
