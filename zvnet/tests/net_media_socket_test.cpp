// The blocking media socket wrapper against the Python fake device (SRP-6a with
// python3-srp, every protection mode both ways, packs and sealed frames), and its
// receive paths on socket pairs for the malformed cases.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include "net/frame_assembler.h"
#include "net/media_socket.h"
#include "net/sync_socket.h"
#include "net_fake_device.h"
#include "proto/media_cipher.h"
#include "proto/media_seal.h"
#include "proto/scramble.h"
#include "srp6/login_block.h"
#include "wait_until.h"

using namespace zvnet;

namespace {

// Hands out whatever credentials the test last put in info. The wrapper gets it as a raw pointer,
// so the tests declare a TestConn before the Link that uses it.
struct TestConn : media_login_source {
    media_login_info info;
    bool read_media_login(media_login_info &out) const override {
        out = info;
        return true;
    }
};

// The flags have to be set before head_len() is asked, because flag 0x08 adds two words to the
// header: 24 bytes instead of 16.
std::vector<uint8_t> Head(uint16_t main, uint32_t size, uint32_t seq = 1, uint8_t flags = 2,
                          uint16_t sub = 0) {
    MediaMsgHead h;
    h.flags = flags;
    h.main = main;
    h.sub = sub;
    h.size = size;
    h.seq = seq;
    std::vector<uint8_t> b(h.head_len(), 0);
    h.Write(b.data());
    return b;
}

std::vector<uint8_t> U32s(std::initializer_list<uint32_t> v) {
    std::vector<uint8_t> out(v.size() * 4);
    size_t i = 0;
    for (uint32_t x : v)
        wr32(out.data() + 4 * i++, x);
    return out;
}

class Link {
public:
    explicit Link(uint16_t port, const media_login_source *conn, const char *name = "test")
        : w(std::make_unique<ZVSyncSocketWrapper>(conn, name)) {
        // The chain stops at the first step that fails and leaves ok false. The last argument of
        // Socket selects TCP, and the timeouts keep a silent device from hanging the test.
        ok = w->Socket("127.0.0.1", port, "127.0.0.1", 1) && w->Connect_(3000) && w->SetRecvTimeout(5000) &&
             w->SetSendTimeout(5000);
    }
    std::unique_ptr<ZVSyncSocketWrapper> w;
    bool ok = false;
};

// Logs in through the wrapper; returns the reply's ack, or -1 when the request failed.
int Login(ZVSyncSocketWrapper &w, MediaMsgBuffer &reply, const std::string &user, const std::string &pw,
          bool scrambled = true) {
    // The block is a whole message, 16 header bytes and then the payload, which is why Request
    // gets p and p + 16. Its first byte holds the flags, where 2 stands for a scrambled message.
    std::string block = BuildLoginBlock(0, 0, 0, user, pw, false);
    if (scrambled)
        block[0] = 2;
    const auto *p = reinterpret_cast<const uint8_t *>(block.data());
    // Even a failed request can leave an ack in reply: the proof tests read 10002 from it after a
    // -1.
    if (!w.Request(p, p + 16, reply))
        return -1;
    return reply.header().ack;
}

void Sha1(const uint8_t *p, size_t n, uint8_t out[20]) {
    unsigned len = 0;
    EVP_Digest(p, n, out, &len, EVP_sha1(), nullptr);
}

// Builds a 40-byte frame head with the kind at 4, the number at 8 and the payload length at 12.
// Payload byte i is i * 31 + seed modulo 256, so seed 1 gives 1, 32, 63.
std::vector<uint8_t> MakeFrame(char kind, uint32_t number, size_t payload, unsigned seed) {
    std::vector<uint8_t> f(40 + payload);
    f[4] = uint8_t(kind);
    wr32(f.data() + 8, number);
    wr32(f.data() + 12, uint32_t(payload));
    for (size_t i = 0; i < payload; ++i)
        f[40 + i] = uint8_t(i * 31 + seed);
    return f;
}

} // namespace

class NetFakeDevice : public ::testing::TestWithParam<std::tuple<int, int>> {};

// Every combination of the device's wire mode before sealing and its sealing mode.
TEST_P(NetFakeDevice, LoginThenEchoAndFramesBothWays) {
    const int srp = std::get<0>(GetParam());
    const int wire = std::get<1>(GetParam());
    zvtest::FakeDevice dev({"--srp", std::to_string(srp), "--wire", std::to_string(wire)});
    ASSERT_TRUE(dev.ok());
    TestConn conn;
    conn.info = {"admin", "secret", 0};
    // A device without SRP gets the login as it is from a wrapper without a connection.
    Link link(dev.port(), srp ? &conn : nullptr);
    ASSERT_TRUE(link.ok);
    auto reply = std::make_unique<MediaMsgBuffer>();
    ASSERT_EQ(Login(*link.w, *reply, "admin", "secret"), 0);
    const uint8_t *info = reply->payload();
    EXPECT_EQ(info[6], 'Z');
    EXPECT_EQ(info[7], 'V');
    EXPECT_EQ(rd32(info + 160), 0x12345678u);
    EXPECT_EQ(link.w->protect_mode(), srp ? srp : wire);

    // Echo: our request opened by the device, its reply opened by us.
    auto echo = [&](ZVSyncSocketWrapper &w, bool request) {
        // The sizes cover an empty body, small ones and one too large for the inline buffer, which
        // must then sit in overflow.
        for (size_t n : {0u, 1u, 777u, 150000u}) {
            std::vector<uint8_t> body(n);
            // Mixing in the high byte keeps the pattern from repeating every 256 bytes: byte 0 is
            // 0 but byte 256 is 1, so data shifted by a whole block would show.
            for (size_t i = 0; i < n; ++i)
                body[i] = uint8_t(i ^ (i >> 8));
            // The sequence number depends on the size (40, 41, 817, 150040), so the reply to
            // another request cannot be taken for this one.
            auto h = Head(1200, uint32_t(n), 40 + uint32_t(n), wire ? 2 : 0);
            if (request) {
                ASSERT_TRUE(w.Request(h.data(), body.data(), *reply)) << n;
            } else {
                ASSERT_TRUE(w.SendMsg(h.data(), body.data(), false)) << n;
                ASSERT_TRUE(w.RecvMsg(*reply)) << n;
            }
            const MediaMsgHead r = reply->header();
            EXPECT_EQ(r.ack, 0) << n;
            EXPECT_EQ(r.main, 1200) << n;
            EXPECT_EQ(r.seq, 40 + n);
            ASSERT_EQ(r.size, n);
            if (n) {
                EXPECT_EQ(0, std::memcmp(reply->payload(), body.data(), n)) << n;
            }
            EXPECT_EQ(reply->overflow != nullptr, n > MediaMsgBuffer::kInline);
        }
    };
    echo(*link.w, false);
    if (srp == 0)
        return;
    // A task's own link: the first request on a sealed connection runs SRP itself.
    conn.info.protect_mode = srp;
    Link task(dev.port(), &conn, "task");
    ASSERT_TRUE(task.ok);
    echo(*task.w, true);
    EXPECT_EQ(task.w->protect_mode(), srp);
    if (srp != 4)
        return;
    ZVSyncSocketWrapper &tw = *task.w;
    // Sealed frames from the device, encrypted and clear, with the flag of byte 28.
    FrameAssembler a;
    for (uint32_t encrypt : {1u, 0u}) {
        auto h = Head(1302, 20, 3, 0);
        // Asks for five frames of 5000 bytes, which arrive as 5040 with the frame head. An
        // encrypted one reports 16 + 5040 + 28 = 5084 received bytes, a clear one 0.
        auto args = U32s({5, 5000, encrypt, 1, 5});
        ASSERT_TRUE(tw.Request(h.data(), args.data(), *reply));
        for (int i = 0; i < 5; ++i) {
            uint16_t inner_main = 99;
            uint32_t len = 0;
            ASSERT_EQ(tw.RecvFrame(a, &inner_main, &len), 1) << i;
            EXPECT_EQ(inner_main, 0);
            EXPECT_EQ(len, encrypt ? 16 + 5040 + 28 : 0u);
            EXPECT_EQ(a.frame_length(), 5040u);
            EXPECT_EQ(rd32(a.frame() + 8), uint32_t(i + 1));
            EXPECT_EQ(a.frame()[4], i == 0 ? 'I' : 'P');
            if (!encrypt) {
                // A clear frame starts behind the 272-byte seal header and the 16-byte inner
                // header, at offset 288 of the buffer.
                EXPECT_EQ(a.frame_offset, 272u + 16u);
            }
        }
    }
    // Frames to the device: packs, sealed encrypted and sealed clear; the device
    // answers with the SHA-1 of every frame it rebuilt.
    for (uint32_t kind : {1u, 2u, 3u}) {
        auto h = Head(1303, 8, 4, 0);
        // Announces three frames and their form, so the device knows how to read what follows: 1
        // for packs, 2 for sealed and encrypted, 3 for sealed but clear.
        auto args = U32s({3, kind});
        ASSERT_TRUE(tw.Request(h.data(), args.data(), *reply));
        std::vector<uint8_t> want;
        for (uint32_t i = 0; i < 3; ++i) {
            // With the head, the frames are 1439, 5439 and 9439 bytes long. None fills a whole
            // number of 1400-byte or 8192-byte pack slots, so the short last pack is tested too.
            auto f = MakeFrame(i ? 'P' : 'I', i + 1, 1399 + i * 4000, kind);
            uint8_t d[20];
            Sha1(f.data(), f.size(), d);
            want.insert(want.end(), d, d + 20);
            ASSERT_TRUE(kind == 1 ? tw.SendPackedFrame(f.data(), f.size())
                                  : tw.SendSealedFrame(f.data(), f.size(), kind == 2));
        }
        ASSERT_TRUE(tw.RecvMsg(*reply));
        ASSERT_EQ(reply->header().main, 1304);
        ASSERT_EQ(reply->header().size, 60u);
        EXPECT_EQ(0, std::memcmp(reply->payload(), want.data(), 60)) << kind;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, NetFakeDevice,
                         ::testing::Values(std::make_tuple(0, 0), std::make_tuple(0, 1),
                                           std::make_tuple(2, 0), std::make_tuple(2, 1),
                                           std::make_tuple(4, 0), std::make_tuple(4, 1)));

TEST(NetSrpLogin, WrongCredentialsAreRefused) {
    zvtest::FakeDevice dev({"--srp", "4"});
    ASSERT_TRUE(dev.ok());
    struct Case {
        const char *user, *pw;
    } cases[] = {{"admin", "wrong"}, {"intruder", "secret"}, {"admin", ""}};
    for (const Case &c : cases) {
        TestConn conn;
        conn.info = {c.user, c.pw, 0};
        Link link(dev.port(), &conn);
        ASSERT_TRUE(link.ok);
        auto reply = std::make_unique<MediaMsgBuffer>();
        // A failed request (-1) is accepted here as well as a refusal from the device; what counts
        // is that no login succeeds and mode 4 is not reached.
        const int ack = Login(*link.w, *reply, c.user, c.pw);
        EXPECT_NE(ack, 0) << c.user << "/" << c.pw;
        EXPECT_NE(link.w->protect_mode(), 4);
    }
}

TEST(NetSrpLogin, LowercaseDeviceProofIsRefused) {
    zvtest::FakeDevice dev({"--srp", "2", "--lowercase-proof"});
    ASSERT_TRUE(dev.ok());
    TestConn conn;
    conn.info = {"admin", "secret", 0};
    Link link(dev.port(), &conn);
    ASSERT_TRUE(link.ok);
    auto reply = std::make_unique<MediaMsgBuffer>();
    EXPECT_EQ(Login(*link.w, *reply, "admin", "secret"), -1);
    EXPECT_EQ(reply->header().ack, 10002);
    EXPECT_NE(link.w->protect_mode(), 2);
}

// B = 0 (mod N) would let a device fix the session key: the wrapper sends no proof
// and answers as for a wrong device proof (the fake answers a proof with ack 66).
TEST(NetSrpLogin, ChallengeWithBZeroModNIsRefusedBeforeTheProof) {
    // N and 2N are 0 modulo N just as zero is, so a plain comparison of B with 0 would let two of
    // the three through.
    for (const char *forged : {"zero", "n", "2n"}) {
        SCOPED_TRACE(forged);
        zvtest::FakeDevice dev({"--srp", "4", "--forged-b", forged});
        ASSERT_TRUE(dev.ok());
        TestConn conn;
        conn.info = {"admin", "secret", 0};
        Link link(dev.port(), &conn);
        ASSERT_TRUE(link.ok);
        auto reply = std::make_unique<MediaMsgBuffer>();
        EXPECT_EQ(Login(*link.w, *reply, "admin", "secret"), -1);
        EXPECT_EQ(reply->header().ack, 10002);
        EXPECT_NE(link.w->protect_mode(), 4);
    }
}

TEST(NetSrpLogin, PlainDeviceAnswersTheCredentialFreeRequest) {
    zvtest::FakeDevice dev({"--srp", "0", "--wire", "1"});
    ASSERT_TRUE(dev.ok());
    TestConn conn;
    conn.info = {"admin", "secret", 0};
    Link link(dev.port(), &conn);
    ASSERT_TRUE(link.ok);
    auto reply = std::make_unique<MediaMsgBuffer>();
    // Through a wrapper with a connection, a login goes out without credentials first.
    EXPECT_EQ(Login(*link.w, *reply, "admin", "secret"), 11);
    // A wrapper without a connection sends the login as it is.
    Link bare(dev.port(), nullptr);
    ASSERT_TRUE(bare.ok);
    EXPECT_EQ(Login(*bare.w, *reply, "admin", "secret"), 0);
    EXPECT_EQ(Login(*bare.w, *reply, "admin", "nope"), 10);
}

TEST(NetPacks, FramesFromTheDeviceAreReassembled) {
    zvtest::FakeDevice dev({"--srp", "0", "--wire", "0"});
    ASSERT_TRUE(dev.ok());
    Link link(dev.port(), nullptr);
    ASSERT_TRUE(link.ok);
    auto reply = std::make_unique<MediaMsgBuffer>();
    ASSERT_EQ(Login(*link.w, *reply, "admin", "secret", false), 0);
    for (uint32_t big : {0u, 1u}) {
        auto h = Head(1301, 12, 2, 0);
        auto args = U32s({4, 20000, big});
        ASSERT_TRUE(link.w->Request(h.data(), args.data(), *reply));
        // Frame numbers start at 1 again in each round, so each round gets its own assembler.
        FrameAssembler a;
        MediaPackRecord pack;
        int frames = 0;
        // 20040 bytes need 15 packs of 1400 or 3 of 8192, so four frames take at most 60 packs.
        // The bound of 100 ends the loop if a frame stays incomplete.
        for (int i = 0; i < 100 && frames < 4; ++i) {
            ASSERT_TRUE(link.w->RecvPackedMsg(pack));
            if (a.AddPacket(pack)) {
                ++frames;
                EXPECT_EQ(a.frame_length(), 20040u);
                EXPECT_EQ(rd32(a.frame() + 8), uint32_t(frames));
                EXPECT_EQ(a.frame()[40 + 1], uint8_t(frames - 1 + 1));
            }
        }
        EXPECT_EQ(frames, 4);
    }
}

// --- socket-pair cases: the wrapper reads what a test writes.
class NetPair : public ::testing::Test {
protected:
    void SetUp() override { Open(SOCK_STREAM); }
    // The socket pair stands in for the network: SOCK_STREAM for TCP, and SOCK_DGRAM for UDP
    // because it keeps message boundaries. The wrapper is given one end and no connection, so it
    // sends messages without an SRP login. A test may call this again to go on with a fresh
    // wrapper.
    void Open(int type) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, type, 0, sv), 0);
        peer_ = sv[1];
        w_ = std::make_unique<ZVSyncSocketWrapper>(nullptr, "pair");
        w_->AttachHandle(sv[0], type == SOCK_STREAM);
        w_->SetRecvTimeout(2000);
    }
    void TearDown() override {
        if (peer_ >= 0)
            close(peer_);
    }
    void Put(const std::vector<uint8_t> &b) {
        ASSERT_EQ(write(peer_, b.data(), b.size()), ssize_t(b.size()));
    }
    // A message is already in this end's buffer when SendMsg returns, so a non-blocking read is
    // enough, and an empty result means that nothing was waiting. On a stream pair, messages that
    // are not taken one by one run together.
    std::vector<uint8_t> Take() {
        std::vector<uint8_t> b(65536);
        const ssize_t n = recv(peer_, b.data(), b.size(), MSG_DONTWAIT);
        b.resize(n > 0 ? size_t(n) : 0);
        return b;
    }
    int peer_ = -1;
    std::unique_ptr<ZVSyncSocketWrapper> w_;
};

TEST_F(NetPair, LoginExtensionOnlyOnTheFirstMessage) {
    auto h = Head(31, 80, 1, 0);
    std::vector<uint8_t> p(80, 0);
    ASSERT_TRUE(w_->SendMsg(h.data(), p.data(), true));
    auto first = Take();
    ASSERT_EQ(first.size(), 16u + 80 + 272);
    // The header counts the extension, 80 + 272 = 352. The second message goes out without it, as
    // 16 + 80 = 96 bytes.
    EXPECT_EQ(MediaMsgHead::Read(first.data()).size, 352u);
    EXPECT_EQ(0, std::memcmp(first.data() + 96 + 4, "TEDD", 4));
    ASSERT_TRUE(w_->SendMsg(h.data(), p.data(), true));
    EXPECT_EQ(Take().size(), 96u);
}

TEST_F(NetPair, DebugPrefixOnlyWhenItFitsTheFrontRoom) {
    auto h = Head(31, 0, 1, 0);
    ASSERT_TRUE(w_->SendMsg(h.data(), nullptr, false, 0, 0, true, std::string(70, 'x').c_str()));
    EXPECT_EQ(Take().size(), 16u);
    Open(SOCK_STREAM);
    ASSERT_TRUE(w_->SendMsg(h.data(), nullptr, false, 0, 0, true, std::string(60, 'x').c_str()));
    auto b = Take();
    // The prefix is an 8-byte tag, a 4-byte length and 60 characters with their terminator: 8 + 4
    // + 61 = 73, where the length word counts the terminator. The 70 characters above would need
    // 83 bytes, and that message goes out without a prefix.
    ASSERT_EQ(b.size(), 16u + 73);
    EXPECT_EQ(0, std::memcmp(b.data(), "ZVP2PMSG", 8));
    EXPECT_EQ(rd32(b.data() + 8), 61u);
    EXPECT_EQ(b[12 + 60], 0);
}

TEST_F(NetPair, ScrambledHeaderWithExtraWordsGivesTheRightSize) {
    // Header with two extra words, scrambled as one 22-byte range.
    auto h = Head(700, 5, 3, 0x08 | 2);
    std::memcpy(h.data() + 16, "ABCDEFGH", 8);
    std::vector<uint8_t> payload = {'h', 'e', 'l', 'l', 'o'};
    // The first two bytes stay clear, so the reader can take the flags from them and learn that
    // the header has 24 bytes before it decodes the other 22. The payload is scrambled as a range
    // of its own.
    MediaScrambleEncode(h.data() + 2, 22);
    MediaScrambleEncode(payload.data(), 5);
    h.insert(h.end(), payload.begin(), payload.end());
    Put(h);
    auto m = std::make_unique<MediaMsgBuffer>();
    ASSERT_TRUE(w_->RecvMsg(*m));
    EXPECT_EQ(m->header().main, 700);
    EXPECT_EQ(m->header().size, 5u);
    EXPECT_EQ(0, std::memcmp(m->inline_area, "ABCDEFGH", 8));
    EXPECT_EQ(0, std::memcmp(m->payload(), "hello", 5));
}

TEST_F(NetPair, OversizedMessagesAndFramesAreRefusedBeforeAllocating) {
    auto m = std::make_unique<MediaMsgBuffer>();
    // Just the header is written, so the refusal has to come from its size field and not from
    // reading a body.
    Put(Head(700, kMediaMsgMaxSize + 1, 1, 0));
    EXPECT_FALSE(w_->RecvMsg(*m));
    FrameAssembler a;
    Open(SOCK_STREAM);
    // Adding a 16-byte header to this size wraps to 0 in 32 bits, so a limit checked after such a
    // sum would pass. Capacity 0 shows that no buffer was made for it.
    Put(Head(kSealedMain, 0xFFFFFFF0u, 1, 0));
    EXPECT_FALSE(w_->RecvFrame(a, nullptr, nullptr));
    EXPECT_EQ(a.capacity, 0u);
}

TEST_F(NetPair, SealedFrameLengthsAreCheckedAgainstTheBody) {
    // The body has 338 bytes: a 272-byte seal header, a 16-byte inner header and a 50-byte frame.
    // The good row fills this exactly with 40 + 10; the others break a limit, such as a payload of
    // 11, which needs 51 of the 50 bytes.
    struct Case {
        const char *what;
        uint32_t block, enc, inner_size, frame_payload;
        bool ok;
    } cases[] = {
        {"clear frame", 272, 0, 40 + 10, 10, true},
        {"block past body", 5000, 0, 50, 10, false},
        {"block below seal header", 100, 0, 50, 10, false},
        {"inner size past body", 272, 0, 5000, 10, false},
        {"inner smaller than a frame head", 272, 0, 20, 0, false},
        {"frame payload past inner", 272, 0, 50, 11, false},
        {"encrypted part past body", 272, 9000, 50, 10, false},
    };
    for (const Case &c : cases) {
        // A refused message may leave bytes unread in the stream, and they would be taken for the
        // next header, so every case gets a new pair.
        Open(SOCK_STREAM);
        std::vector<uint8_t> body(272 + 16 + 50, 0);
        WriteGcmSealHeader(body.data(), 1, c.enc, 4);
        // Has to come after the seal header is written, because it replaces that header's first
        // word with the case's value.
        wr32(body.data(), c.block);
        MediaMsgHead in;
        in.size = c.inner_size;
        in.Write(body.data() + 272);
        body[272 + 16 + 4] = 'I';
        wr32(body.data() + 272 + 16 + 12, c.frame_payload);
        auto msg = Head(kSealedMain, uint32_t(body.size()), 1, 0);
        msg.insert(msg.end(), body.begin(), body.end());
        Put(msg);
        FrameAssembler a;
        EXPECT_EQ(w_->RecvFrame(a, nullptr, nullptr), c.ok ? 1 : 0) << c.what;
    }
}

TEST_F(NetPair, UdpPackMustMatchItsDatagram) {
    Open(SOCK_DGRAM);
    MediaPackHead ph;
    ph.pack_num = 1;
    ph.pack_size = 100;
    std::vector<uint8_t> d(12 + 100);
    ph.Write(d.data());
    Put(d);
    MediaPackRecord pack;
    EXPECT_TRUE(w_->RecvPackedMsg(pack));
    // The pack still says 100 bytes, but 101 now follow its 12-byte head. The extra byte is
    // removed again further down, so that there the index is the sole error.
    d.push_back(0);
    Put(d);
    EXPECT_FALSE(w_->RecvPackedMsg(pack));
    ph.pack_no = 1; // index not below the count
    d.pop_back();
    ph.Write(d.data());
    Put(d);
    EXPECT_FALSE(w_->RecvPackedMsg(pack));
}

TEST_F(NetPair, UdpMessageIsBoundedByTheDatagram) {
    Open(SOCK_DGRAM);
    auto m = std::make_unique<MediaMsgBuffer>();
    auto d = Head(700, 100, 1, 0);
    // The header announces 100 bytes and the datagram ends after 40. The rest cannot follow in
    // another datagram, so the receive must fail and not wait for more.
    d.resize(16 + 40);
    Put(d);
    EXPECT_FALSE(w_->RecvMsg(*m));
    d = Head(700, 40, 1, 0);
    d.resize(16 + 40, 7);
    Put(d);
    EXPECT_TRUE(w_->RecvMsg(*m));
}

TEST_F(NetPair, KillSocketEndsABlockedReceive) {
    // Without a timeout, nothing but KillSocket can end the receive. rc starts at -1, so the 0
    // checked below must have come from RecvMsg.
    w_->SetRecvTimeout(0);
    std::atomic<int> rc{-1};
    std::thread t([&] {
        auto m = std::make_unique<MediaMsgBuffer>();
        rc = w_->RecvMsg(*m);
    });
    // The kill has to meet a receive that is already waiting; killed earlier, the thread could
    // fail just because it found no socket.
    ASSERT_TRUE(testsupport::wait_threads_idle()) << "the receive never blocked";
    const int fd = w_->handle();
    w_->KillSocket(1);
    t.join();
    EXPECT_EQ(rc.load(), 0);
    EXPECT_EQ(w_->handle(), -1);
    // The killed descriptor stays reserved (shut down, not closed) while a call on it
    // may still be running, so a new descriptor cannot take its number meanwhile.
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    char byte = 0;
    // A recv of 0 bytes shows that the descriptor is shut down, while F_GETFD above succeeds
    // because it is still open.
    EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), 0);
    // The owner's next socket releases it.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    close(sv[1]);
    ASSERT_TRUE(w_->AttachHandle(sv[0], 1));
    // The new pair got its numbers while fd was still open, so neither can equal fd, and an error
    // here means that fd itself was closed.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST(NetSyncSocket, FreeUdpPortCanBeBound) {
    const uint16_t port = GetFreeLocalUdpPort();
    ASSERT_NE(port, 0);
    SyncSocket s("udp");
    ASSERT_TRUE(s.Socket("127.0.0.1", port, "127.0.0.1", 0));
    EXPECT_TRUE(s.Bind("127.0.0.1", port));
}

TEST(NetSyncSocket, ConnectTimesOutAndRefusalFails) {
    SyncSocket s("tcp");
    const uint16_t port = GetFreeLocalUdpPort(); // nothing listens on it over TCP, most likely
    ASSERT_TRUE(s.Socket("127.0.0.1", port, "127.0.0.1", 1));
    EXPECT_FALSE(s.Connect_(500));
    EXPECT_FALSE(s.Socket("no such host.invalid", 1, nullptr, 1));
}

// --- reassembly rules
namespace {

// Cuts frames into packs and hands them straight to the assembler, with no socket, so that a test
// can drop, repeat or falsify single packs.
struct PackFeed {
    FrameAssembler a;
    int Add(uint32_t frame_no, uint16_t num, uint16_t no, const std::vector<uint8_t> &frame,
            size_t slot = 1400, uint16_t size_override = 0) {
        MediaPackRecord r{};
        MediaPackHead h;
        h.flags = slot == 8192 ? 1 : 0;
        h.pack_num = num;
        h.frame_no = frame_no;
        h.pack_no = no;
        const size_t off = size_t(no) * slot;
        // An index past the frame's end gives a pack without data. Pack 2 of a 3040-byte frame
        // starts at 2800 and holds the last 240 bytes.
        const size_t n = off < frame.size() ? std::min(slot, frame.size() - off) : 0;
        h.pack_size = size_override ? size_override : uint16_t(n);
        h.Write(r.raw);
        if (n)
            std::memcpy(r.raw + 12, frame.data() + off, n);
        return a.AddPacket(r);
    }
    int AddFrame(uint32_t no, const std::vector<uint8_t> &f, int skip = -1) {
        // Rounded up, 5040 bytes give (5040 + 1399) / 1400 = 4 packs. The function returns the
        // result of the last pack it fed, which is 1 when that pack completes the frame.
        const uint16_t num = uint16_t((f.size() + 1399) / 1400);
        int rc = 0;
        for (uint16_t i = 0; i < num; ++i)
            if (int(i) != skip)
                rc = Add(no, num, i, f);
        return rc;
    }
};

} // namespace

TEST(NetFrameAssembler, LostKeyFramePackDropsUntilTheNextKeyFrame) {
    PackFeed p;
    EXPECT_EQ(p.AddFrame(1, MakeFrame('I', 1, 5000, 1)), 1);
    EXPECT_EQ(p.AddFrame(2, MakeFrame('P', 2, 5000, 1)), 1);
    EXPECT_EQ(p.AddFrame(3, MakeFrame('I', 3, 5000, 1), 2), 0); // a pack lost
    // Frame 3 is merely incomplete at this point; its loss is noticed when a pack of a later frame
    // arrives.
    EXPECT_FALSE(p.a.waiting_for_key_frame);
    EXPECT_EQ(p.AddFrame(4, MakeFrame('P', 4, 5000, 1)), 0); // its first pack sets the wait
    EXPECT_TRUE(p.a.waiting_for_key_frame);
    EXPECT_EQ(p.AddFrame(5, MakeFrame('P', 5, 5000, 1)), 0);
    // A 'V' frame ends the wait as an 'I' frame does and is recorded as the key frame.
    EXPECT_EQ(p.AddFrame(6, MakeFrame('V', 6, 5000, 1)), 1);
    EXPECT_EQ(p.a.key_frame_number, 6u);
    EXPECT_EQ(p.AddFrame(7, MakeFrame('P', 7, 5000, 1)), 1);
}

TEST(NetFrameAssembler, LostPFramePackSetsNoWait) {
    PackFeed p;
    EXPECT_EQ(p.AddFrame(1, MakeFrame('I', 1, 5000, 1)), 1);
    EXPECT_EQ(p.AddFrame(2, MakeFrame('P', 2, 5000, 1), 1), 0);
    EXPECT_EQ(p.AddFrame(3, MakeFrame('P', 3, 5000, 1)), 1);
}

TEST(NetFrameAssembler, BadPacksAreNotCounted) {
    auto f = MakeFrame('I', 1, 3000, 2); // 3 packs
    PackFeed p;
    EXPECT_EQ(p.Add(1, 3, 0, f), 0);
    EXPECT_EQ(p.Add(1, 3, 0, f), 0); // a repeat does not stand in for pack 1
    EXPECT_EQ(p.Add(1, 3, 1, f), 0);
    EXPECT_EQ(p.Add(1, 9, 5, f), 0);             // index beyond the frame's count
    EXPECT_EQ(p.Add(1, 3, 2, f, 1400, 1401), 0); // more data than the slot
    // Packs 0 and 1 were counted once each. The repeat, the index 5 and the 1401-byte pack left
    // the count alone, so the real pack 2 can still complete the frame.
    EXPECT_EQ(p.a.remaining, 1);
    EXPECT_EQ(p.Add(1, 3, 2, f), 1);
    EXPECT_EQ(0, std::memcmp(p.a.frame(), f.data(), f.size()));
}

TEST(NetFrameAssembler, ShortFrameIsNotDeliveredAndControlPackEndsIt) {
    auto f = MakeFrame('I', 1, 3000, 2);
    wr32(f.data() + 12, 5000); // claims more payload than its packs carry
    PackFeed p;
    EXPECT_EQ(p.AddFrame(1, f), 0);
    // All three packs arrive, yet the head claims 40 + 5000 bytes and they carry 3040. The frame
    // is withheld, and since it was a key frame the wait begins.
    EXPECT_TRUE(p.a.waiting_for_key_frame);
    EXPECT_EQ(p.AddFrame(2, MakeFrame('I', 2, 10, 2)), 1);
    MediaPackRecord ctl{};
    // A 1 in the second byte makes this a control pack. It delivers nothing and starts the wait
    // again, although frame 2 had just been delivered.
    ctl.raw[1] = 1;
    EXPECT_EQ(p.a.AddPacket(ctl), 0);
    EXPECT_TRUE(p.a.waiting_for_key_frame);
    // Big slots.
    PackFeed q;
    auto g = MakeFrame('I', 9, 20000, 3);
    // 20040 bytes give 3 packs of 8192, and Add sets flag 1 for this slot size.
    const uint16_t num = uint16_t((g.size() + 8191) / 8192);
    int rc = 0;
    for (uint16_t i = 0; i < num; ++i)
        rc = q.Add(9, num, i, g, 8192);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(0, std::memcmp(q.a.frame(), g.data(), g.size()));
}
