/*
 * Carries one media connection over TCP, from resolving and login to numbered requests and
 * subscriptions. Incoming bytes pass from on_read to parse_buffer, which cuts out whole messages,
 * removes their protection and gives them to dispatch; that finds the login step, pending request
 * or subscription they belong to. Outgoing messages are numbered and protected by pack, then
 * queued so that one write runs at a time. protect_mode_ is shared by both directions and is
 * settled during login. close either ends the link or, when a refusal asked for another login
 * form, connects again. The maps, queue and counters have no lock, so the calls must come from one
 * thread.
 */
#include "media/conn_media.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/last_error.h"
#include "base/log.h"
#include "proto/media_seal.h"
#include "proto/scramble.h"
#include "srp6/login_block.h"

namespace zvnet {
namespace {

// start_read wants at least this much free space. With less, it asks the buffer for kGrowStep,
// which is twice as much.
constexpr size_t kReadRoom = 65536;
constexpr size_t kGrowStep = 131072;
constexpr uint16_t kHeartbeatMain = 32;

// Lookup of a reply by main code: to a pending request, a subscription, or either.
enum class route { pending_then_sub, sub_only, pending_only, device_report };

route RouteOf(uint16_t main, uint16_t sub) {
    switch (main) {
    case 111:
    case 112:
    case 429:
        return route::pending_then_sub;
    // The one main code that is split by its sub code: 211 with 723 may answer a request or a
    // subscription, other subs answer a request. Codes not listed here count as request replies
    // too.
    case 211:
        return sub == 723 ? route::pending_then_sub : route::pending_only;
    case 301:
    case 302:
    case 303:
    case 309:
    case 321:
    case 323:
    case 327:
    case 331:
    case 333:
    case 336:
    case 337:
    case 338:
    case 339:
    case 365:
    case 366:
    case 367:
    case 369:
    case 374:
    case 403:
    case 412:
    case 413:
    case 419:
    case 420:
    case 421:
    case 422:
    case 425:
    case 426:
    case 427:
    case 436:
    case 438:
    case 626:
    case 710:
        return route::sub_only;
    case 890:
    case 891:
        return route::device_report;
    default:
        return route::pending_only;
    }
}

} // namespace

// Hands out a shared pointer because the handlers hold the object through shared_from_this while
// an operation is outstanding.
std::shared_ptr<conn_media> conn_media::create(conn_media_owner *owner, boost::asio::io_context &io,
                                               media_conn_settings settings) {
    return std::shared_ptr<conn_media>(new conn_media(owner, io, settings));
}

conn_media::conn_media(conn_media_owner *owner, boost::asio::io_context &io, media_conn_settings s)
    : owner_(owner), io_(io), settings_(s), resolver_(io), socket_(io), read_timer_(io) {}

conn_media::~conn_media() {
    srp_.reset();
}

// Goes silent once stop has run, so a last status must be sent before stop is called, as close
// does.
void conn_media::status(unsigned code, const boost::system::error_code &ec, const char *text) {
    if (!closing_ && owner_)
        owner_->on_media_status(code, ec, text);
}

void conn_media::start(const media_conn_desc &desc) {
    if (desc.media_disabled) {
        status(160);
        return;
    }
    desc_ = desc;
    if (desc_.tunnel_type_24) {
        char text[255];
        // Gives "conn_media, dbg_msg:9000 login". The prefix is made here but sent after the
        // connect, ahead of the login.
        std::snprintf(text, sizeof text, "%s, dbg_msg:%s", "conn_media", "9000 login");
        p2p_prefix_ = BuildP2pDebugPrefix(text);
    }
    // Runs from before the resolve, so a resolve or connect that hangs is ended by the silence
    // limit as well.
    arm_timer();
    auto self = shared_from_this();
    resolver_.async_resolve(
        desc_.ip, std::to_string(desc_.port),
        [self](const boost::system::error_code &ec, boost::asio::ip::tcp::resolver::results_type results) {
            if (self->closing_)
                return;
            self->silent_ticks_ = 0;
            if (ec)
                return self->close(ec, "on_resolve err");
            self->endpoints_ = results;
            self->do_connect();
        });
}

// Used for the first connect and again by close for the second login form, each time with the
// endpoints already resolved.
void conn_media::do_connect() {
    status(0);
    silent_ticks_ = 0;
    auto self = shared_from_this();
    boost::asio::async_connect(
        socket_, endpoints_,
        [self](const boost::system::error_code &ec, const boost::asio::ip::tcp::endpoint &) {
            if (self->closing_)
                return;
            self->silent_ticks_ = 0;
            if (ec) {
                // A failed connect gives the owner two statuses: 2 here, then 3 from close.
                self->status(2, ec);
                return self->close(ec, "on_resolve err");
            }
            self->status(1);
            // Nothing has been read yet. The call with zero bytes enters on_read in state 0, which
            // sends the login and then starts the real reading.
            self->read_state_ = 0;
            self->read_in_progress_ = true;
            self->on_read({}, 0);
        });
}

void conn_media::arm_timer() {
    timer_armed_ = true;
    read_timer_.expires_after(std::chrono::milliseconds(settings_.tick_ms));
    auto self = shared_from_this();
    read_timer_.async_wait([self](const boost::system::error_code &ec) { self->on_timer(ec); });
}

void conn_media::on_timer(const boost::system::error_code &ec) {
    if (ec || closing_)
        return;
    timer_armed_ = false;
    ++silent_ticks_;
    ++heartbeat_ticks_;
    // The limit counts whole ticks and is exceeded on the tick after it: with a limit of 5, the
    // sixth silent tick gets here. Before the first heartbeat has gone out that ends the link.
    // Afterwards the count starts over, and the link ends when more than two heartbeats are
    // unanswered.
    if (silent_ticks_ > uint32_t(settings_.silent_ticks_max)) {
        silent_ticks_ = 0;
        if (!heartbeat_sent_ || unanswered_heartbeats_ > 2)
            return close(boost::asio::error::timed_out, "read timer time out");
        if (unanswered_heartbeats_ > 1 && log_enabled(gEnableLoginStatus))
            LogPrintTimestamped("%s warn:recv_timeout, count:%d\n", desc_.log_dev.c_str(),
                                unanswered_heartbeats_);
    }
    // The count runs during login too, but a heartbeat is sent only when the login has been
    // accepted.
    if (heartbeat_ticks_ > uint32_t(settings_.heartbeat_ticks)) {
        heartbeat_ticks_ = 0;
        if (link_state_ == 1) {
            MediaMsgHead h;
            h.main = kHeartbeatMain;
            ByteBuffer b;
            if (pack(h, nullptr, b, true))
                write(std::move(b));
        }
    }
    arm_timer();
}

// Builds one wire message in out and returns its sequence number, the key under which a reply is
// matched. Zero means failure, and the callers then write nothing.
uint32_t conn_media::pack(const MediaMsgHead &hin, const uint8_t *payload, ByteBuffer &out, bool heartbeat) {
    MediaMsgHead h = hin;
    const size_t hl = h.head_len();
    // Added in 64 bits, so a size near the 32-bit limit cannot wrap round and pass the check.
    const uint64_t inner_len = uint64_t(hl) + h.size;
    if (inner_len > kMediaMsgMaxSize || (h.size && !payload))
        return 0;
    const int mode = protect_mode_;
    if (mode != kProtectPlain && mode != kProtectScrambled && mode != kProtectOfb && mode != kProtectGcm)
        return 0;
    h.seq = ++msg_counter_;
    const bool sealed = mode == kProtectOfb || mode == kProtectGcm;
    // The sealed modes need room before and after the inner message. The inner message is built at
    // its final place, so that sealing works within the one buffer.
    const size_t front = sealed ? SealFrontRoom(mode) : 0;
    out.Clear();
    if (out.Reserve(front + size_t(inner_len) + SealBackRoom(mode)) != 0)
        return 0;
    uint8_t *inner = out.data() + front;
    // The two low flag bits tell the receiver whether the message is scrambled; parse_buffer tests
    // the same bits.
    if (mode == kProtectPlain)
        h.flags &= uint8_t(~3u);
    else if (mode == kProtectScrambled)
        h.flags = uint8_t((h.flags & ~3u) | kFlagsScrambled);
    h.Write(inner);
    if (h.size)
        std::memcpy(inner + hl, payload, h.size);
    size_t total = size_t(inner_len);
    if (mode == kProtectScrambled) {
        // The first two bytes stay readable, since the receiver takes header length and flags from
        // byte 0 before it can decode anything. Header and payload are two separate ranges and are
        // decoded as such.
        MediaScrambleEncode(inner + 2, hl - 2);
        MediaScrambleEncode(inner + hl, h.size);
    } else if (sealed) {
        // Separate from the message number, and raised before each sealing so that successive
        // messages are sealed under different values.
        ++seal_counter_;
        total = mode == kProtectOfb ? SealOfb(out.data(), size_t(inner_len), seal_counter_, srp_.keys())
                                    : SealGcm(out.data(), size_t(inner_len), seal_counter_, srp_.keys());
        if (total == 0)
            return 0;
    }
    out.Commit(total);
    // Lets the write handler recognise a heartbeat without looking into a message that may be
    // scrambled or sealed.
    out.marker = heartbeat ? 1 : 0;
    return h.seq;
}

// Two overlapping writes could mix their bytes on the socket, so a message waits in the queue
// while one is under way.
void conn_media::write(ByteBuffer buf) {
    write_queue_.push_back(std::move(buf));
    if (!write_in_progress_)
        do_write();
}

void conn_media::do_write() {
    if (write_queue_.empty())
        return;
    write_in_progress_ = true;
    // The buffer stays at the head of the queue until the handler runs, because the socket reads
    // from its memory until then.
    ByteBuffer &front = write_queue_.front();
    auto self = shared_from_this();
    boost::asio::async_write(socket_, boost::asio::buffer(front.read_ptr(), front.unread()),
                             [self](const boost::system::error_code &ec, size_t) {
                                 self->write_in_progress_ = false;
                                 // Also the way back into close after the socket was shut for a
                                 // reconnect. The flag cleared just above tells close that this
                                 // write is over.
                                 if (ec || self->closing_ || !self->socket_.is_open())
                                     return self->close(ec, "on_write err");
                                 const bool hb = self->write_queue_.front().marker != 0;
                                 self->write_queue_.pop_front();
                                 if (hb) {
                                     // Counted when the write has finished, not when the heartbeat
                                     // was queued. Any received data sets the count back to zero.
                                     ++self->unanswered_heartbeats_;
                                     self->heartbeat_sent_ = true;
                                     if (log_enabled(gEnableLoginStatus))
                                         LogPrintTimestamped("%s send main:32(heatbeat)\n",
                                                             self->desc_.log_dev.c_str());
                                 }
                                 self->do_write();
                             });
}

bool conn_media::send_simple(uint16_t main, uint16_t sub, const std::string &payload) {
    MediaMsgHead h;
    h.main = main;
    h.sub = sub;
    h.size = uint32_t(payload.size());
    ByteBuffer b;
    if (!pack(h, reinterpret_cast<const uint8_t *>(payload.data()), b))
        return false;
    write(std::move(b));
    return true;
}

bool conn_media::send_first_login() {
    // State 2 sends a long login without credentials and waits for the device to demand the SRP
    // exchange. State 1 sends the credentials in the long form and state 0 in the short form.
    if (login_state_ == 2)
        return send_login_block(false, true);
    status(100);
    return send_login_block(true, login_state_ == 1);
}

bool conn_media::send_login_block(bool with_credentials, bool long_form) {
    std::string block = BuildLoginBlock(desc_.reply_word160, desc_.oem_type_int, desc_.login_flag_byte,
                                        with_credentials ? desc_.user : std::string(),
                                        with_credentials ? desc_.password : std::string(), long_form);
    // The block comes with a header of its own. It is read back and passed to pack, which gives it
    // a number and the protection in force.
    const MediaMsgHead h = MediaMsgHead::Read(reinterpret_cast<const uint8_t *>(block.data()));
    ByteBuffer b;
    const bool ok = pack(h, reinterpret_cast<const uint8_t *>(block.data()) + kMediaHeadLen, b) != 0;
    // pack has its copy by now, and this text may hold the user name and password, so it is
    // overwritten before either way out.
    std::fill(block.begin(), block.end(), '\0');
    if (!ok)
        return false;
    write(std::move(b));
    return true;
}

void conn_media::on_read(const boost::system::error_code &ec, size_t n) {
    // Cleared before anything else, because close looks at it to decide whether a reconnect still
    // has to wait.
    read_in_progress_ = false;
    silent_ticks_ = 0;
    if (closing_)
        return;
    if (ec)
        return close(ec, "start session error");
    switch (read_state_) {
    case -1:
        return;
    case 0:
        if (!p2p_prefix_.empty()) {
            ByteBuffer b;
            // Put into the queue as it is, without header or protection. The queue keeps the
            // order, so it arrives before the login.
            if (b.Append(p2p_prefix_.data(), p2p_prefix_.size()) != 0)
                return close({}, "packer p2p_zv_dbg_msg error");
            write(std::move(b));
        }
        if (!send_first_login())
            return close({}, "packer error");
        break;
    case 32:
        // Any bytes from the device count as an answer, not just a heartbeat reply.
        unanswered_heartbeats_ = 0;
        recv_.Commit(n);
        // False also stands for a refused login. If the refusal asked for the other login form,
        // this close leads to a new connect and not to the end.
        if (!parse_buffer())
            return close({}, "unpacker error");
        if (closing_)
            return;
        break;
    default:
        read_state_ = -1;
        return;
    }
    start_read();
}

void conn_media::start_read() {
    if (closing_ || !socket_.is_open())
        return;
    // Room is made before the read starts, since the socket writes into this memory until the read
    // completes.
    if (recv_.free_space() < kReadRoom && recv_.Reserve(kGrowStep) != 0)
        return close({}, "resize recv buffer error");
    read_in_progress_ = true;
    read_state_ = 32;
    auto self = shared_from_this();
    socket_.async_read_some(boost::asio::buffer(recv_.write_ptr(), recv_.free_space()),
                            [self](const boost::system::error_code &ec, size_t n) { self->on_read(ec, n); });
}

// Handles each complete message in the buffer and leaves an incomplete tail for the next read.
// False makes the caller close the link; a link stopped by a callback gives true, as there is
// nothing left to close.
bool conn_media::parse_buffer() {
    while (recv_.unread() >= kMediaHeadLen) {
        uint8_t *m = recv_.read_ptr();
        const size_t hl = MediaHeadLength(m[0]);
        if (recv_.unread() < hl)
            break;
        const bool scrambled = (m[0] & 3) == kFlagsScrambled;
        uint32_t size = rd32(m + 8);
        if (scrambled) {
            // The whole header range is one scrambled range: decode a copy to learn size.
            uint8_t copy[268];
            // The received bytes stay as they are, because an incomplete message is examined again
            // after the next read and must still be scrambled then.
            std::memcpy(copy, m, hl);
            MediaScrambleDecode(copy + 2, hl - 2);
            size = rd32(copy + 8);
        }
        const uint64_t total = uint64_t(hl) + size;
        // Checked before waiting for the rest, so a huge announced size ends the link instead of
        // filling the buffer.
        if (total > kMediaMsgMaxSize)
            return false;
        if (recv_.unread() < total)
            break;
        if (scrambled) {
            // The message is complete and will be consumed in this pass, so decoding it in place
            // happens once.
            MediaScrambleDecode(m + 2, hl - 2);
            MediaScrambleDecode(m + hl, size);
        }
        MediaMsgHead h = MediaMsgHead::Read(m);
        const uint8_t *payload = m + hl;
        if (h.main == kSealedMain && (protect_mode_ == kProtectOfb || protect_mode_ == kProtectGcm)) {
            OpenedInner in;
            uint8_t *body = m + hl;
            const OpenStatus st = protect_mode_ == kProtectOfb
                                      ? OpenOfb(m, hl, body, h.size, srp_.keys(), in)
                                      : OpenGcm(m, hl, body, h.size, srp_.keys(), in);
            if (st != OpenStatus::kOk) {
                if (st == OpenStatus::kDigest)
                    DebugPrint("======srp digest error\n");
                else if (st == OpenStatus::kDecrypt)
                    DebugPrint("======aes256 msg decrypt failed\n");
                else if (protect_mode_ == kProtectGcm)
                    DebugPrint("======aes256 receive device msghead error\n");
                else
                    DebugPrint("======srp receive device msghead error\n");
                return false;
            }
            const uint8_t *inner = body + in.offset;
            // The inner header replaces the outer one, so dispatch matches on the number and codes
            // that were sealed.
            h = MediaMsgHead::Read(inner);
            payload = inner + h.head_len();
        }
        const bool ok = dispatch(h, payload);
        if (closing_)
            return true;
        if (!ok)
            return false;
        // Done after dispatch, because the payload pointer given to the handlers points into this
        // buffer.
        recv_.Consume(size_t(total));
    }
    return true;
}

void conn_media::complete(const std::shared_ptr<timeout_task> &t, const MediaMsgHead *h,
                          const uint8_t *payload) {
    if (t->kind == request_kind::subscription) {
        if (!t->handler || (t->live && !t->live->load()))
            return;
        // Keeps the task reachable while its handler runs. A subscription without keep has already
        // left the map, yet the handler may remove it or end the link, and both look here to clear
        // its live flag.
        delivering_.push_back(t);
        // A destructor does the removal so that it also happens when the handler throws.
        struct pop {
            std::vector<std::shared_ptr<timeout_task>> &v;
            ~pop() { v.pop_back(); }
        } popped{delivering_};
        t->handler(h, payload);
        return;
    }
    // A promise takes one value, so whichever comes first of reply, timeout and cancel wins.
    if (t->done)
        return;
    t->done = true;
    if (t->timer)
        t->timer->cancel();
    // The result is 0 for a cancel or an unlisted error, 2 for ack 50, and for ack 0 the handler's
    // own value, or 1 without a handler.
    uint32_t result = 0;
    if (h) {
        if (h->ack == 0)
            result = t->handler ? t->handler(h, payload) : 1;
        else if (h->ack == 50)
            result = 2;
    }
    t->result.set_value(result);
}

// Tests the login and SRP codes first, and these are the two that can return false and so end the
// link. Replies carry the number of their request: for main 111 and number 7, pending_ is searched
// for 7 and then subscriptions_.
bool conn_media::dispatch(const MediaMsgHead &h, const uint8_t *payload) {
    if (log_enabled(gEnableLoginStatus))
        LogPrintTimestamped("%s recv main:%u, sub:%u, size:%u, ack:%u, seq:%u, reconnect:%d, err:%d\n",
                            desc_.log_dev.c_str(), h.main, h.sub, h.size, h.ack, h.seq,
                            int(desc_.auto_reconnect), 0);
    if (IsLoginMain(h.main))
        return on_login_reply(h, payload);
    if (h.main == kSrpMain)
        return on_srp(h, payload);
    // Nothing to do: on_read has already reset the count of unanswered heartbeats.
    if (h.main == kHeartbeatMain)
        return true;
    const route r = RouteOf(h.main, h.sub);
    if (r == route::device_report) {
        if (owner_ && owner_->login_state() == 1 && !owner_->stopped())
            owner_->on_device_report(h.sub, payload, h.size);
        return true;
    }
    if (closing_ || !owner_)
        return true;
    if (r != route::sub_only) {
        auto it = pending_.find(h.seq);
        if (it != pending_.end()) {
            auto t = it->second;
            // Removed before the handler runs, so the handler is free to send or cancel requests
            // without disturbing this lookup.
            pending_.erase(it);
            complete(t, &h, payload);
            return true;
        }
    }
    if (r != route::pending_only || (h.main == 211 && h.sub == 723)) {
        auto it = subscriptions_.find(h.seq);
        if (it != subscriptions_.end()) {
            auto t = it->second;
            // Without keep the subscription ends with its first report.
            if (!t->keep)
                subscriptions_.erase(it);
            complete(t, &h, payload);
        }
    }
    return true; // a reply that matches nothing is dropped
}

bool conn_media::on_login_reply(const MediaMsgHead &h, const uint8_t *payload) {
    // Until the mode is settled the client follows the device: the flags of its login reply choose
    // scrambled or plain for what is sent next.
    if (!mode_fixed_)
        protect_mode_ = (h.flags & 3) ? kProtectScrambled : kProtectPlain;
    if (h.ack == 0) {
        mode_fixed_ = true;
        // The reply must have at least 8 bytes, because the mark is read from bytes 6 and 7, and
        // no more than the device information can hold.
        if (h.size > kDeviceInfoMax || h.size < 8 || payload[6] != kMakerMark[0] ||
            payload[7] != kMakerMark[1])
            return false;
        // From here on the timer sends heartbeats and send_request accepts work.
        link_state_ = 1;
        if (!desc_.remote_terminal_info.empty()) {
            // A fixed block of 324 bytes: its own length in the first four, then the text, cut to
            // 63 bytes so that a zero byte follows it.
            std::string info(324, '\0');
            wr32(reinterpret_cast<uint8_t *>(&info[0]), 324);
            std::memcpy(&info[4], desc_.remote_terminal_info.data(),
                        std::min<size_t>(desc_.remote_terminal_info.size(), 63));
            send_simple(439, 0, info);
        }
        if (!closing_ && owner_ && !owner_->stopped())
            owner_->on_media_login(payload, h.size, protect_mode_);
        return true;
    }
    if (h.ack == kAckSrpDemanded && login_state_ == 2) {
        // A second demand no longer matches state 2 and is refused below as 10002.
        login_state_ = 1;
        if (h.size < 8)
            return false;
        // The protection the device wants is just noted here. on_srp accepts it after the server
        // proof has been verified.
        requested_mode_ = int(rd32(payload + 4));
        if (!srp_.begin(SrpIdentity(desc_.user), desc_.password, "1024"))
            return false;
        return send_simple(kSrpMain, 10001, BuildSrpClientHello(srp_.a_text(), srp_.identity()));
    }
    refuse(h.ack == kAckSrpDemanded ? 10002 : h.ack, payload, h.size);
    return false;
}

bool conn_media::on_srp(const MediaMsgHead &h, const uint8_t *payload) {
    if (h.ack != 0) {
        refuse(h.ack, payload, h.size);
        return false;
    }
    if (h.sub == 10001) {
        std::string b, s, m1;
        if (!ParseSrpChallenge(payload, h.size, b, s))
            return false;
        switch (srp_.process_challenge(b, s, m1)) {
        case srp_challenge::proof:
            return send_simple(kSrpMain, 10002, BuildSrpClientProof(m1));
        case srp_challenge::refused:
            // A challenge no honest device sends fails the login as a wrong proof does.
            refuse(10002, payload, h.size);
            return false;
        case srp_challenge::failed:
            break;
        }
        return false;
    }
    if (h.sub == 10002) {
        std::string m2;
        if (!ParseSrpServerProof(payload, h.size, m2) || !srp_.verify_server_proof(m2) ||
            (requested_mode_ != kProtectOfb && requested_mode_ != kProtectGcm)) {
            refuse(10002, payload, h.size);
            return false;
        }
        // These settings come before the login below, so that pack seals the credentials. Fixing
        // the mode keeps the flags of the login reply from changing it back.
        protect_mode_ = requested_mode_;
        mode_fixed_ = true;
        srp_.key_len_selector = requested_mode_;
        return send_login_block(true, false);
    }
    return false;
}

// Turns the device's ack into an owner status, for example 10 into 102 and 50 into 106, with 105
// for acks not listed. The callers return false afterwards, so the link is closed or connected
// again.
void conn_media::refuse(uint16_t ack, const uint8_t *payload, uint32_t size) {
    unsigned code = 105;
    switch (ack) {
    case 3:
        code = 150;
        break;
    case 10:
        code = 102;
        break;
    case 11:
    case 12:
        if (login_state_ == 2) {
            // Kept for the devices' sake: they ask for the plain login this way.
            login_state_ = 0;
            // No status is given here. The close that follows sees the flag and connects again,
            // and state 0 then sends the short login with credentials.
            reconnect_requested_ = true;
            return;
        }
        code = ack == 11 ? 103 : 104;
        break;
    case 13:
        code = 107;
        break;
    case 14:
        code = 110;
        break;
    case 15:
        code = 111;
        break;
    case 16:
        code = 112;
        break;
    case 18:
        // Passed on as a device report, and without a login status.
        if (owner_ && owner_->login_state() == 1 && !closing_)
            owner_->on_device_report(113, payload, size);
        return;
    case 50:
        code = 106;
        break;
    case 66:
        code = 108;
        break;
    case 10001:
    case 10002:
    case 10004:
    case 10005:
        login_state_ = 1;
        code = 104;
        break;
    default:
        break;
    }
    status(code);
}

void conn_media::close(const boost::system::error_code &ec, const char *text) {
    if (closing_)
        return;
    if (reconnect_requested_) {
        boost::system::error_code ignored;
        socket_.close(ignored);
        // Each outstanding handler fails on the closed socket and calls close again, and the last
        // one gets past this line. Clearing the queue or buffer earlier would take memory from a
        // running operation.
        if (read_in_progress_ || write_in_progress_)
            return; // the outstanding completion fails on the closed socket and comes back here
        reconnect_requested_ = false;
        unanswered_heartbeats_ = 0;
        silent_ticks_ = heartbeat_ticks_ = 0;
        heartbeat_sent_ = false;
        // Part of a message from the old socket must not stand in front of the first reply on the
        // new one.
        recv_.Clear();
        recv_.Reserve(kGrowStep);
        write_queue_.clear();
        read_state_ = -1;
        auto self = shared_from_this();
        // Posted, so that the handler now running returns before the new connect begins.
        boost::asio::post(io_, [self] {
            if (!self->closing_)
                self->do_connect();
        });
        return;
    }
    // Set before the callbacks below, so that a request they try to send is turned down with 0.
    link_state_ = 2;
    cancel_all();
    status(3, ec, text);
    stop();
}

void conn_media::cancel_all() {
    // The maps are moved out first, because a handler may remove or cancel entries while the loops
    // run.
    auto pending = std::move(pending_);
    auto subs = std::move(subscriptions_);
    pending_.clear();
    subscriptions_.clear();
    for (auto &p : pending)
        complete(p.second, nullptr, nullptr);
    for (auto &p : subs) {
        auto &t = p.second;
        if (t->handler && (!t->live || t->live->load())) {
            MediaMsgHead empty;
            empty.main = t->main;
            // Only the main code is filled in and the payload is null, so a subscription handler
            // must accept that as its last report.
            t->handler(&empty, nullptr); // one empty report
        }
        if (t->live)
            t->live->store(false);
    }
    // A callback ended the link while its reply was being delivered: the rest of that
    // reply goes nowhere.
    for (auto &t : delivering_)
        if (t->live)
            t->live->store(false);
}

void conn_media::stop() {
    if (closing_ && !socket_.is_open())
        return;
    // Runs while the owner is still set, and its callbacks may use it. After this function nothing
    // reaches the owner.
    cancel_all();
    closing_ = true;
    owner_ = nullptr;
    boost::system::error_code ignored;
    resolver_.cancel();
    socket_.close(ignored);
    read_timer_.cancel();
    srp_.reset();
}

// The promise gets 0 when nothing could be sent, 1 at once for a message without a reply, and the
// sequence number for a subscription, which remove_subscription takes later. Other requests get
// their value from complete or from the timeout.
void conn_media::send_request(std::promise<uint32_t> result, uint16_t main, uint16_t sub, std::string payload,
                              request_kind kind, int timeout_ms, reply_handler handler, bool keep,
                              std::shared_ptr<std::atomic<bool>> live) {
    if (link_state_ != 1 || closing_ || !socket_.is_open()) {
        result.set_value(0);
        return;
    }
    MediaMsgHead h;
    h.main = main;
    h.sub = sub;
    h.size = uint32_t(payload.size());
    ByteBuffer b;
    const uint32_t seq = pack(h, reinterpret_cast<const uint8_t *>(payload.data()), b);
    if (!seq) {
        result.set_value(0);
        return;
    }
    if (kind == request_kind::no_reply) {
        write(std::move(b));
        result.set_value(1);
        return;
    }
    auto t = std::make_shared<timeout_task>();
    LogPrint(log_info, log_cat_http_cli, "===[ip:null, this:%p]: create timeout_task\n",
             static_cast<void *>(t.get()));
    t->seq = seq;
    t->kind = kind;
    t->main = main;
    t->keep = keep;
    t->handler = std::move(handler);
    if (kind == request_kind::subscription) {
        t->live = live ? std::move(live) : std::make_shared<std::atomic<bool>>(true);
        // Registered before the write, so that the reply finds its entry however soon it comes.
        subscriptions_[seq] = t;
        write(std::move(b));
        result.set_value(seq);
        return;
    }
    t->result = std::move(result);
    t->timer = std::make_unique<boost::asio::steady_timer>(io_);
    t->timer->expires_after(
        std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : settings_.default_request_timeout_ms));
    // Weak references, so that a waiting timer keeps neither the connection nor the task alive.
    std::weak_ptr<conn_media> weak = shared_from_this();
    std::weak_ptr<timeout_task> wt = t;
    t->timer->async_wait([weak, wt](const boost::system::error_code &ec) {
        auto task = wt.lock();
        if (ec || !task || task->done)
            return;
        // A timeout gives 0 without calling the handler. With the entry erased, a reply that comes
        // later matches nothing and is dropped.
        task->done = true;
        task->result.set_value(0);
        if (auto self = weak.lock())
            self->pending_.erase(task->seq);
    });
    pending_[seq] = t;
    write(std::move(b));
}

void conn_media::remove_subscription(uint32_t seq) {
    auto it = subscriptions_.find(seq);
    if (it != subscriptions_.end()) {
        it->second->live->store(false);
        subscriptions_.erase(it);
    }
    // The subscription may be removed from inside its own handler, when a task without keep is no
    // longer in the map. Only subscriptions are put in this list, and send_request gives each of
    // them a live flag.
    for (auto &t : delivering_)
        if (t->seq == seq)
            t->live->store(false);
}

} // namespace zvnet
