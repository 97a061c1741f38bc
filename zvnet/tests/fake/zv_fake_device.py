"""A fake ZV device on the media port, for the tests. Listens on loopback only and
prints "PORT <n>" once it is ready.

  zv_fake_device.py [--user U] [--password P] [--srp 0|2|4] [--wire 0|1] [--port N]

--srp 0: plain logins with credentials are checked directly; a credential-free
         login is answered with ack 11.
--srp 2|4: logins are answered with ack 10000 naming that mode, then SRP-6a, then
         a sealed login with the credentials.
--wire: the device's replies before sealing are plain (0) or scrambled (1).
--lowercase-proof: the device proof goes out in lowercase hex (right value, wrong form).
--short-relogin: logins after the first are answered with a 100-byte device block.
Every accepted login gets its own session word at byte 160 of its reply; once one
was given, a task link's open must carry the word of a login whose link is up, or it
is refused with result 1 (logged as "stale").
--forged-b zero|n|2n: the challenge carries B = 0, N or 2N (all 0 mod N), which a
         client must refuse before it sends its proof; a proof that comes all the
         same is answered with ack 66, so the client's status tells the two apart.

Requests after login (main codes of this fake):
  1200 echo: the reply carries the request payload.
  1301 packs: u32 count, u32 payload length, u32 big slots [, u32 distinct] ->
       reply, then count frames as packs, an I frame first, then P frames
       (cycling over "distinct" prepared ones).
  1302 sealed frames: u32 count, u32 payload length, u32 encrypt, u32 flag,
       u32 distinct -> reply, then count sealed frames (cycling over "distinct"
       prepared ones so a long run costs no device time).
  1201 never answered; 1202 answered with ack 50; 1203 answered with garbage;
  1204 the device closes the link; 1205 the count of heartbeats (main 32) received.
  1303 talk: u32 count, u32 kind (1 packs, 2 sealed encrypted, 3 sealed clear) ->
       reply, then reads count frames from the client and answers main 1304 with
       the SHA-1 of each frame (ZVFrameHead and payload).
  101  PTZ: the 44-byte block decoded into the --log (ptz_requests.py); a channel of
       1000 + n is answered with result n.
  1206 the log of the messages received after login, as JSON [[main, sub, size], ...].
  1207 (without --dev-type) a device report: u16 main (890 or 891), u16 report type, the report bytes ->
       reply, then the report as a message of that main with the type as sub.
  890 sub 611 (with --dev-type): the channel status reply, one 312-byte record a channel.
  890 sub 610 (with --dev-type): the all-status reply of 2220 bytes.
  1207 sub S (with --dev-type): pushes the device report S (reports.py), as a message of main 891.

--dev-type T --channels N [--analog A] [--alarm-chns] [--page-control W] [--fast-kind K]
[--control-bit2 W]: the login reply is a 1232-byte device information record of that device
type and channel count (K the fast-playback kind at 282, W "ControlBit2" at 500).

The stream tasks' own links (live preview 71, record play 121 with 122, 124 and 32,
talk 141, 142, 143 and 145) are answered by media_tasks.py, with its options --log,
--clip, --clip265, --clip4k, --audio, --frames, --fps, --rate, --lead-ms, --preview-reply-ms, --bulk,
--scenario, --after, --times, --clear-frames, --talk-encrypt and --talk-keep. The short task links (snapshot 306, thumbnails 811
and 812, picture fetch 277, timing 721, log 328, backup 415, import 414, smart alarms
71 of stream type 5, alarm parameters 282) are answered by job_tasks.py. Record download
(131) and firmware upgrade (5139, 729, 5140, 730) links are answered by transfer_tasks.py
with its --dl-* and --up-* options.

The device's request tables (see requests.py): parameter pages (211 and the
default-page mains), temporary parameters (1600), record and picture searches
(111, 112), remote tests (303 one report, 309 and 374 reports until stopped, 211
sub 723 with an item area, 367, 426 thumbnail delete), JSON pages (1500 query, 1501 set, 429 reports)
and parameter writes (216, 1502 list form, 1503 raw bytes).
"""

import argparse
import asyncio
import hashlib
import json
import os
import signal
import socket
import struct
import sys

import zvproto as z
import job_tasks as jt
import media_tasks as mt
import transfer_tasks as tt
import ptz_requests
import requests_table as rt
import reports


class Conn:
    def __init__(self, cfg, reader, writer):
        self.cfg = cfg
        self.r = reader
        self.w = writer
        self.mode = cfg.wire  # 0, 1, or 2/4 once sealed
        self.keys = None
        self.srp = None
        self.counter = 0
        self.logged_in = False
        self.first = True
        self.heartbeats = 0
        self.log = []  # (main, sub, size) of every message after login
        self.tasks = []
        self.word = None  # the session word of this link's login

    async def read_msg(self):
        head = await self.r.readexactly(16)
        flags = head[0]
        extra = await self.r.readexactly(z.head_len(flags) - 16)
        whole_head = head + extra
        scrambled = (flags & 3) == 2
        if scrambled:
            whole_head = whole_head[:2] + z.scramble_decode(whole_head[2:])
        h = z.unpack_head(whole_head)
        if h['size'] > z.MAX_SIZE:
            raise ConnectionError('oversized')
        payload = await self.r.readexactly(h['size'])
        if scrambled:
            payload = z.scramble_decode(payload)
        if h['main'] == z.SEALED_MAIN:
            inner = z.open_sealed(self.mode, self.keys, whole_head, payload)
            h = z.unpack_head(inner)
            payload = inner[z.head_len(inner[0]):]
        return h, payload

    def reply(self, req, payload=b'', ack=0, main=None, sub=None):
        main = req['main'] if main is None else main
        sub = req['sub'] if sub is None else sub
        if self.mode in (2, 4):
            inner = z.pack_head(0, ack, main, sub, len(payload), req['seq']) + payload
            self.counter += 1
            msg = z.seal(self.mode, self.keys, self.counter, inner)
        else:
            msg = z.build_msg(self.mode, main, sub, ack, req['seq'], payload)
        self.w.write(msg)

    def login_reply(self):
        if getattr(self.cfg, 'dev_type', None) is None:
            if self.word is not None:
                z.end_session(self.w, self.word)
            # --short-relogin: logins after the first reply with a block that ends
            # before the word, so the client must not keep the last one.
            short = getattr(self.cfg, 'short_relogin', False) and z.SESSIONS['issued']
            self.word = z.new_session(self.w, 0 if short else None)
            return z.device_info(0)[:100] if short else z.device_info(self.word)
        return reports.device_info(self.cfg)

    async def on_login(self, h, payload):
        cfg = self.cfg
        login = z.parse_login(payload)
        if self.mode in (2, 4):
            ok = login['user'] == cfg.user and login['password'] == cfg.password
            if ok:
                self.logged_in = True
                self.reply(h, self.login_reply())
            else:
                self.reply(h, ack=11)
            return
        if cfg.srp in (2, 4):
            self.reply(h, struct.pack('<II', 0, cfg.srp), ack=z.SRP_MAIN)
            return
        if not login['user']:
            self.reply(h, ack=11)
        elif login['user'] == cfg.user and login['password'] == cfg.password:
            self.logged_in = True
            self.reply(h, self.login_reply())
        else:
            self.reply(h, ack=10)

    async def on_srp(self, h, payload):
        if h['sub'] == 10001:
            a_text, identity = z.parse_hello(payload)
            self.srp = z.SrpDevice(self.cfg.user, self.cfg.password)
            ch = self.srp.challenge(a_text, identity)
            if ch is None:
                self.reply(h, ack=10001)
                return
            forged_b = getattr(self.cfg, 'forged_b', None)  # parsers of derived fakes may lack it
            if forged_b:
                forged = {'zero': 0, 'n': 1, '2n': 2}[forged_b] * self.srp.ver.N
                ch = (z.bn2hex(forged), ch[1])
            self.reply(h, z.srp_challenge_payload(*ch))
        elif h['sub'] == 10002 and self.srp and getattr(self.cfg, 'forged_b', None):
            self.reply(h, ack=66)
        elif h['sub'] == 10002 and self.srp:
            m2 = self.srp.proof(z.parse_client_proof(payload))
            if m2 is None:
                self.reply(h, ack=10001)
                return
            if self.cfg.lowercase_proof:
                m2 = m2.lower()
            self.reply(h, z.srp_proof_payload(m2))
            self.mode = self.cfg.srp
            self.keys = self.srp.keys()
            # The proof shows the password: a task link may go on without a login.
            self.logged_in = True
        else:
            self.reply(h, ack=10002)

    async def stream(self, prepared, count):
        """Sends count items cycling over prepared, from a blocking thread: a long
        stream then costs the device a few large sends instead of event-loop turns."""
        # Everything the transport still holds must be out before the thread sends.
        await self.w.drain()
        for _ in range(20000):
            if self.w.transport.get_write_buffer_size() == 0:
                break
            await asyncio.sleep(0.001)
        fd = self.w.get_extra_info('socket').fileno()
        group = b''.join(prepared)

        def run():
            s = socket.socket(fileno=os.dup(fd))
            try:
                s.setblocking(True)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
                full, rest = divmod(count, len(prepared))
                for _ in range(full):
                    s.sendall(group)
                if rest:
                    s.sendall(b''.join(prepared[:rest]))
            finally:
                s.setblocking(False)  # the file status is shared with the event loop's socket
                s.close()

        await asyncio.get_running_loop().run_in_executor(None, run)

    async def on_packs(self, h, payload):
        count, plen, big = struct.unpack_from('<III', payload, 0)
        distinct = struct.unpack_from('<I', payload, 12)[0] if len(payload) >= 16 else count
        distinct = max(1, min(distinct, count or 1))
        self.reply(h)
        prepared = []
        for i in range(distinct):
            body = bytes([(i + k) & 0xFF for k in range(256)]) * (plen // 256) + bytes(plen % 256)
            frm = z.frame('I' if i == 0 else 'P', i + 1, body)
            prepared.append(b''.join(z.packs(frm, i + 1, big=bool(big))))
        await self.stream(prepared, count)

    async def on_sealed_frames(self, h, payload):
        count, plen, encrypt, flag, distinct = struct.unpack_from('<IIIII', payload, 0)
        self.reply(h)
        distinct = max(1, min(distinct, count or 1))
        prepared = []
        for i in range(distinct):
            body = hashlib.sha256(bytes([i])).digest() * (plen // 32 + 1)
            frm = z.frame('I' if i == 0 else 'P', i + 1, body[:plen])
            prepared.append(z.sealed_frame(self.keys, i + 1, frm, bool(encrypt), self.mode, flag, i + 1))
        await self.stream(prepared, count)

    async def read_frame(self, kind):
        if kind == 1:
            frm = b''
            while True:
                ph = await self.r.readexactly(12)
                flags, ptype, num, fno, no, size = struct.unpack('<BBHIHH', ph)
                await self.r.readexactly(4 * (flags >> 2))
                frm += await self.r.readexactly(size)
                if no + 1 == num:
                    return frm
        head = await self.r.readexactly(16)
        h = z.unpack_head(head)
        body = await self.r.readexactly(h['size'])
        F, _cnt, E = struct.unpack_from('<III', body, 0)
        if E:
            part = body[F:F + E]
            inner = z.AESGCM(self.keys.key_area[:32]).decrypt(part[-28:-16], part[:-28] + part[-16:],
                                                                head + body[:272])
        else:
            inner = body[F:]
        return inner[16:16 + z.unpack_head(inner)['size']]

    async def on_talk(self, h, payload):
        count, kind = struct.unpack_from('<II', payload, 0)
        self.reply(h)
        await self.w.drain()
        digests = b''
        for _ in range(count):
            digests += hashlib.sha1(await self.read_frame(kind)).digest()
        self.reply(h, digests, main=1304, sub=0)

    async def run(self):
        while True:
            h, payload = await self.read_msg()
            if self.cfg.mute:
                continue
            if self.logged_in and getattr(self.cfg, 'dev_type', None) is not None and h['main'] in (890, 1207):
                self.log.append([h['main'], h['sub'], h['size']])
                for sub, body in reports.answer(self.cfg, h['main'], h['sub']):
                    self.reply(h, body, main=891 if h['main'] == 1207 else 890, sub=sub)
                await self.w.drain()
                continue
            main = h['main']
            if jt.claims(h, payload):
                # Snapshot, thumbnail, picture, timing, log, backup, import and alarm links.
                await jt.serve(self, h, payload)
                return
            if main in mt.TASK_MAINS:
                # The link belongs to its task from here on.
                await mt.serve(self, h, payload)
                return
            if main in tt.MAINS:
                await tt.serve(self, h, payload)
                return
            if main in z.LOGIN_MAINS:
                await self.on_login(h, payload)
            elif main == z.SRP_MAIN:
                await self.on_srp(h, payload)
            elif not self.logged_in:
                self.reply(h, ack=1)
            if self.logged_in and main not in z.LOGIN_MAINS and main not in (z.SRP_MAIN, 32, 1206):
                self.log.append([main, h['sub'], h['size']])
            if main in z.LOGIN_MAINS or main == z.SRP_MAIN or not self.logged_in:
                await self.w.drain()
                continue
            if main == 1200:
                self.reply(h, payload)
            elif main == 1301:
                await self.on_packs(h, payload)
            elif main == 1302:
                await self.on_sealed_frames(h, payload)
            elif main == 1303:
                await self.on_talk(h, payload)
            elif main == ptz_requests.PTZ_MAIN:
                ptz_requests.answer(self, h, payload)
            elif main == 32:
                self.heartbeats += 1
                self.reply(h)
            elif main == 1201:
                pass  # never answered
            elif main == 1202:
                self.reply(h, ack=50)
            elif main == 1203:
                self.w.write(z.pack_head(0, 0, 1203, 0, 0x7FFFFFFF, h['seq']) + os.urandom(48))  # garbage: an impossible size
            elif main == 1204:
                return  # the device drops the link
            elif main == 1205:
                self.reply(h, struct.pack('<I', self.heartbeats))
            elif main == 1206:
                self.reply(h, json.dumps(self.log).encode())
            elif main == 1207:
                report_main, report_type = struct.unpack_from('<HH', payload, 0)
                self.reply(h)
                self.reply({'main': report_main, 'sub': report_type, 'seq': 0}, bytes(payload[4:]))
            elif not await rt.answer(self, h, payload):
                self.reply(h, ack=2)
            await self.w.drain()


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--user', default='admin')
    ap.add_argument('--password', default='secret')
    ap.add_argument('--srp', type=int, default=4, choices=(0, 2, 4))
    ap.add_argument('--wire', type=int, default=1, choices=(0, 1))
    ap.add_argument('--host', default='127.0.0.1')
    ap.add_argument('--port', type=int, default=0, help='listening port (0: any free one)')
    ap.add_argument('--mute', action='store_true', help='read everything, answer nothing')
    ap.add_argument('--lowercase-proof', action='store_true', help='send the device proof in lowercase hex')
    ap.add_argument('--short-relogin', action='store_true',
                    help='logins after the first get a 100-byte device block (session word 0)')
    mt.add_arguments(ap)  # the stream tasks
    ap.add_argument('--forged-b', choices=('zero', 'n', '2n'), help='send a challenge whose B is 0 mod N')
    jt.add_options(ap)
    reports.add_options(ap)
    tt.add_options(ap)  # record download and firmware upgrade (transfer_tasks.py)
    cfg = ap.parse_args()
    if not (cfg.host.startswith('127.') or cfg.host == '::1'):
        sys.exit('loopback only')

    async def handle(reader, writer):
        c = Conn(cfg, reader, writer)
        try:
            await c.run()
        except (asyncio.IncompleteReadError, ConnectionError, z.OpenError, struct.error):
            pass
        finally:
            if c.word is not None:
                z.end_session(writer, c.word)
            writer.close()
            try:
                await writer.wait_closed()
            except (ConnectionError, OSError):
                pass

    server = await asyncio.start_server(handle, cfg.host, cfg.port)
    print('PORT %d' % server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    async with server:
        await stop.wait()


if __name__ == '__main__':
    asyncio.run(main())
