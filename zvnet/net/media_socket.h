#pragma once
// Blocking media-port link of a task thread: whole media messages under the
// connection's protection mode, the SRP-6a login, and media frames as packs or as
// sealed frame messages.
#include <cstddef>
#include <cstdint>

#include "net/frame_assembler.h"
#include "net/media_login_source.h"
#include "net/sync_socket.h"
#include "proto/byte_buffer.h"
#include "proto/media_cipher.h"
#include "proto/media_msg.h"
#include "srp6/zv_srp6_client.h"

namespace zvnet {

class ZVSyncSocketWrapper : public SyncSocket {
public:
    // conn is not owned and may be null (the LAN search has none).
    explicit ZVSyncSocketWrapper(const media_login_source *conn = nullptr, const char *name = nullptr);
    ~ZVSyncSocketWrapper() override;

    // head: the header with its extra words; payload: the header's size bytes.
    int SendMsg(const uint8_t *head, const uint8_t *payload, bool login_extension, int chunk_len = 0,
                int chunk_pause_ms = 0, bool p2p = false, const char *p2p_text = nullptr);
    int RecvMsg(MediaMsgBuffer &m, bool *flag = nullptr);
    int Request(const uint8_t *head, const uint8_t *payload, MediaMsgBuffer &reply, bool p2p = false,
                const char *p2p_text = nullptr, bool *flag = nullptr);
    int RecvPackedMsg(MediaPackRecord &pack);
    // inner_main, when given, receives the inner message's main code.
    int RecvFrame(FrameAssembler &a, uint16_t *inner_main, uint32_t *length);
    // frame: a 40-byte ZVFrameHead and its payload, frame_len bytes in all.
    int SendPackedFrame(const uint8_t *frame, size_t frame_len);
    int SendSealedFrame(const uint8_t *frame, size_t frame_len, bool encrypt);
    int SendRaw(const uint8_t *head16, const uint8_t *data, size_t len);

    int protect_mode() const { return protect_mode_; }
    void set_protect_mode(int mode) { protect_mode_ = mode; }
    uint32_t seal_counter() const { return seal_counter_; }
    zv_srp6_client &srp() { return srp_; }

private:
    int SendBuffer(const uint8_t *p, size_t n, int chunk_len, int chunk_pause_ms);
    int OpenSealed(MediaMsgBuffer &m, bool *flag);
    int RunSrp(const media_login_info &info, int after_mode, const uint8_t *head, const uint8_t *payload,
               MediaMsgBuffer &reply, bool *flag);

    uint32_t seal_counter_ = 0;
    const media_login_source *conn_;
    int protect_mode_ = kProtectScrambled;
    zv_srp6_client srp_;
    ByteBuffer out_;
    // Frames are opened by the receiving thread and sealed by the sending one.
    GcmCipher open_frames_;
    GcmCipher seal_frames_;
};

} // namespace zvnet
