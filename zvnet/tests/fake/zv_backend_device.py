"""A fake ZV device as the client's ZV backend meets it at login: the media-port
login with a chosen outcome, the device information block of the login reply, the
system-information page 502 and the users page 505. Listens on loopback only and
prints "PORT <n>" once it is ready.

  zv_backend_device.py [--host H] [--port N] [--user U] [--password P] [--srp 0|2|4] [--wire 0|1]
                       [--login-ack N] [--stall-login] [--login-delay-ms N [--delay-from K]]
                       [--kind N] [--channels N] [--analog N]
                       [--camera-version T] [--recorder-version T]
                       [--alarm-word N] [--caps-word N] [--user-key N] [--mac T]
                       [--users JSON] [--refuse-page N ...]
                       [--dev-flags N] [--reports FILE] [--log FILE] [--mute-file FILE]

--login-ack N: the login with credentials is answered with device result N
               (0: the credentials are checked, a wrong pair gets result 12).
--stall-login: the login with credentials is never answered (logged as
               {"task": "login-stalled"} when it comes).
--login-delay-ms N: the K-th login with credentials (--delay-from, default 1) and every
               later one is answered N ms late (each logged as {"task": "login-delayed"}
               when it comes, {"task": "login-answered"} when it is answered).
--users: [[name, rights word, password], ...] for page 505 (default: the login user
         with rights 3).
--refuse-page N: a query of page N is answered with device result 2.
The configuration pages and their writes are zv_param_pages.py's (--param-pages,
--write-answer, --short-page, --fail-search).
Record download (131) and firmware upgrade (5139, 729, 5140, 730) links are answered
by transfer_tasks.py with its options (--dl-*, --up-*).
The stream tasks' own links (live preview 71, record play 121) are answered by
media_tasks.py with its options (--clip, --clip265, --frames, --fps, --rate, ...);
the smart alarm subscription the login opens (71 of stream type 5) and the other
short task links by job_tasks.py with its options (--alarm-frames, --refuse, ...).
--dev-flags N: byte 247 of the device information (bit 2: 616-byte alarm records).
--reports FILE: on SIGUSR1 the device reads FILE, a JSON object {"device": [...],
         "smart": [...]} of report descriptions (zv_reports.py), and sends the device
         reports on every logged-in connection that read page 505 and the smart
         reports on every open smart-alarm subscription; then it logs {"pushed": n}.
--log FILE: JSON lines of the task links (job_tasks.py), of the acknowledgements
         the client sends (main 890) and of every push.
--mute-file FILE: while FILE exists the device still answers logins and keep-alives
         (main 32) but nothing else: every other message it reads is logged as
         {"task": "muted", "main", "sub", "record"} and left unanswered (a device that went
         silent to queries after the login).
--apply-user-writes: an accepted write of page 505 changes the stored users, and
         the login user's new password is the one later logins must give; every
         login attempt is logged as {"task": "login", "ok": ...}.

Layouts (little-endian):
  device information (1232 bytes): u64 device type at 0 (device class in bits 40
  to 43), camera firmware text at 8, MAC text at 80, u32 user key at 160, channel
  count byte at 166, analog channel count byte at 245, u32 alarm word at 416, u32
  capability word at 432, flags byte at 247, recorder firmware text at 588.
  page 502 (700 bytes): u32 700 at 0, MAC text at 81 (36 bytes).
  page 505: a 48-byte head (u32 48 first), then 272-byte entries: u32 272 at 0,
  account enabled byte at 35, u32 rights word at 40, password at 80 (32 bytes),
  user name at 112 (32 bytes).
  A page reply: u32 length of what follows, the head (its own u32 length first),
  then, for a list, u32 list length and per element u32 stride and the element.
"""

import argparse
import asyncio
import json
import os
import signal
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvproto as z  # noqa: E402
import requests_table as rt  # noqa: E402
import zv_fake_device as zfd  # noqa: E402
import job_tasks as jt  # noqa: E402
import media_tasks as mt  # noqa: E402
import transfer_tasks as tt  # noqa: E402
import zv_param_pages as pp  # noqa: E402
import zv_reports as zr  # noqa: E402

DEV_INFO_SIZE = 1232
SYSTEM_INFO_SIZE = 700
USER_HEAD_SIZE = 48
USER_ENTRY_SIZE = 272


def put_text(buf, at, width, text):
    raw = text.encode()[:width]
    buf[at:at + len(raw)] = raw


def device_info(cfg):
    d = bytearray(DEV_INFO_SIZE)
    d[0:4] = b'DEV1'
    d[5] = cfg.kind & 0x0F
    d[6:8] = z.MAKER_MARK
    put_text(d, 8, 72, cfg.camera_version)
    put_text(d, 80, 36, cfg.mac)
    struct.pack_into('<I', d, 160, cfg.user_key)
    d[166] = cfg.channels & 0xFF
    d[245] = cfg.analog & 0xFF
    d[247] = cfg.dev_flags & 0xFF
    struct.pack_into('<I', d, 416, cfg.alarm_word)
    struct.pack_into('<I', d, 432, cfg.caps_word)
    put_text(d, 588, 64, cfg.recorder_version)
    return bytes(d)


def system_info(cfg):
    p = bytearray(SYSTEM_INFO_SIZE)
    struct.pack_into('<I', p, 0, SYSTEM_INFO_SIZE)
    put_text(p, 81, 35, cfg.mac)
    return bytes(p)


def user_entry(name, rights, password):
    e = bytearray(USER_ENTRY_SIZE)
    struct.pack_into('<I', e, 0, USER_ENTRY_SIZE)
    e[35] = 1
    struct.pack_into('<I', e, 40, rights)
    put_text(e, 80, 31, password)
    put_text(e, 112, 32, name)
    return bytes(e)


def page_reply(head, elements=None):
    body = head
    if elements is not None:
        items = b''.join(struct.pack('<I', len(e)) + e for e in elements)
        body += struct.pack('<I', len(items)) + items
    return struct.pack('<I', len(body)) + body


MAIN_LINKS = set()  # logged-in connections that read the users page
LOGINS = [0]  # logins with credentials so far


class BackendConn(zfd.Conn):
    async def on_login(self, h, payload):
        cfg = self.cfg
        login = z.parse_login(payload)
        if self.mode not in (2, 4):
            if cfg.srp in (2, 4):
                self.reply(h, struct.pack('<II', 0, cfg.srp), ack=z.SRP_MAIN)
                return
            if not login['user']:
                self.reply(h, ack=11)  # the client then logs in with its credentials
                return
        if cfg.stall_login:
            mt.log(cfg, {'task': 'login-stalled'})
            return
        LOGINS[0] += 1
        if cfg.login_delay_ms and LOGINS[0] >= cfg.delay_from:
            mt.log(cfg, {'task': 'login-delayed', 'n': LOGINS[0]})
            await asyncio.sleep(cfg.login_delay_ms / 1000.0)
            mt.log(cfg, {'task': 'login-answered', 'n': LOGINS[0]})
        if cfg.apply_user_writes:
            mt.log(cfg, {'task': 'login', 'ok': login['user'] == cfg.user and login['password'] == cfg.password})
        if cfg.login_ack:
            self.reply(h, ack=cfg.login_ack)
        elif login['user'] == cfg.user and login['password'] == cfg.password:
            self.logged_in = True
            self.reply(h, device_info(cfg))
        else:
            self.reply(h, ack=12)

    def answer_page(self, h):
        cfg = self.cfg
        page = h['sub']
        if page in cfg.refuse_page:
            self.reply(h, ack=2)
        elif page == 502:
            self.reply(h, page_reply(system_info(cfg)))
        elif page == 505:
            MAIN_LINKS.add(self)
            head = struct.pack('<II', USER_HEAD_SIZE, len(cfg.users)) + bytes(USER_HEAD_SIZE - 8)
            self.reply(h, page_reply(head, [user_entry(*u) for u in cfg.users]))
        else:
            return False
        return True

    def apply_users(self, payload):
        parsed = pp.parse_write(505, payload)
        if not parsed:
            return
        cfg = self.cfg
        for e in parsed[1]:
            if len(e) < 144:
                continue
            name = e[112:144].split(b'\0', 1)[0].decode('utf-8', 'replace')
            password = e[80:112].split(b'\0', 1)[0].decode('utf-8', 'replace')
            cfg.users = [(n, r, password if n == name else p) for n, r, p in cfg.users]
            if name == cfg.user:
                cfg.password = password

    def push_reports(self, reports):
        for kind, data in reports:
            self.reply({'main': 890, 'sub': kind, 'seq': 0}, data)

    async def run(self):
        try:
            await self.serve()
        finally:
            MAIN_LINKS.discard(self)

    def muted(self, h, payload):
        if not self.cfg.mute_file or not os.path.exists(self.cfg.mute_file):
            return False
        if h['main'] in z.LOGIN_MAINS or h['main'] in (z.SRP_MAIN, 32):
            return False
        mt.log(self.cfg, {'task': 'muted', 'main': h['main'], 'sub': h['sub'], 'record': payload.hex()})
        return True

    async def serve(self):
        while True:
            h, payload = await self.read_msg()
            main = h['main']
            if self.muted(h, payload):
                continue
            if jt.claims(h, payload):
                # The login's smart alarm subscription, not a preview.
                MAIN_LINKS.discard(self)
                await jt.serve(self, h, payload)
                return
            if main in mt.TASK_MAINS:
                # The link belongs to its task from here on.
                MAIN_LINKS.discard(self)
                await mt.serve(self, h, payload)
                return
            if main in tt.MAINS:
                MAIN_LINKS.discard(self)
                await tt.serve(self, h, payload)
                return
            if main == 890 and self.logged_in:
                # Acknowledgements of device reports need no answer.
                mt.log(self.cfg, {'task': 'ack', 'main': main, 'sub': h['sub'], 'size': h['size']})
                continue
            if main in z.LOGIN_MAINS:
                await self.on_login(h, payload)
            elif main == z.SRP_MAIN:
                await self.on_srp(h, payload)
            elif not self.logged_in:
                self.reply(h, ack=1)
            elif main == 32:
                self.reply(h)
            elif main == 216 and h['sub'] == 505 and self.cfg.apply_user_writes:
                pp.answer(self, h, payload, page_reply)
                self.apply_users(payload)
            elif pp.answer(self, h, payload, page_reply):
                pass
            elif main == 211 and self.answer_page(h):
                pass
            elif not await rt.answer(self, h, payload):
                self.reply(h, ack=2)
            await self.w.drain()


async def push(cfg):
    """Sends the reports of the --reports file (read now) to the client."""
    with open(cfg.reports) as f:
        script = json.load(f)
    device = [zr.pack_device(d) for d in script.get('device', [])]
    smart = [zr.pack_smart(d) for d in script.get('smart', [])]
    for conn in list(MAIN_LINKS):
        conn.push_reports(device)
        await conn.w.drain()
    sent = await jt.push_smart(smart)
    mt.log(cfg, {'pushed': len(device), 'links': len(MAIN_LINKS), 'smart': len(smart), 'alarm_links': sent})


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--user', default='admin')
    ap.add_argument('--password', default='secret')
    ap.add_argument('--srp', type=int, default=0, choices=(0, 2, 4))
    ap.add_argument('--wire', type=int, default=1, choices=(0, 1))
    ap.add_argument('--host', default='127.0.0.1')
    ap.add_argument('--port', type=int, default=0, help='listening port (0: any free one)')
    ap.add_argument('--login-ack', type=int, default=0)
    ap.add_argument('--stall-login', action='store_true')
    ap.add_argument('--login-delay-ms', type=int, default=0)
    ap.add_argument('--delay-from', type=int, default=1)
    ap.add_argument('--kind', type=int, default=1)
    ap.add_argument('--channels', type=int, default=8)
    ap.add_argument('--analog', type=int, default=4)
    ap.add_argument('--camera-version', default='')
    ap.add_argument('--recorder-version', default='')
    ap.add_argument('--alarm-word', type=lambda v: int(v, 0), default=0)
    ap.add_argument('--caps-word', type=lambda v: int(v, 0), default=0)
    ap.add_argument('--user-key', type=lambda v: int(v, 0), default=0x12345678)
    ap.add_argument('--mac', default='00:11:22:33:44:55')
    ap.add_argument('--users', default=None)
    ap.add_argument('--refuse-page', type=int, action='append', default=[])
    mt.add_arguments(ap)
    tt.add_options(ap)  # record download and firmware upgrade (transfer_tasks.py)
    ap.add_argument('--dev-flags', type=lambda v: int(v, 0), default=0)
    ap.add_argument('--reports', default='')
    ap.add_argument('--apply-user-writes', action='store_true')
    ap.add_argument('--mute-file', default='')
    jt.add_options(ap)
    pp.add_options(ap)
    cfg = ap.parse_args()
    if not (cfg.host.startswith('127.') or cfg.host == '::1'):
        sys.exit('loopback only')
    cfg.mute = False
    cfg.lowercase_proof = False
    cfg.users = [tuple(u) for u in json.loads(cfg.users)] if cfg.users else [(cfg.user, 3, cfg.password)]
    pp.setup(cfg)
    mt.preload(cfg)

    async def handle(reader, writer):
        try:
            await BackendConn(cfg, reader, writer).run()
        except (asyncio.IncompleteReadError, ConnectionError, z.OpenError, struct.error):
            pass
        finally:
            writer.close()

    server = await asyncio.start_server(handle, cfg.host, cfg.port)
    print('PORT %d' % server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    loop.add_signal_handler(signal.SIGUSR1, lambda: asyncio.ensure_future(push(cfg)))
    async with server:
        await stop.wait()


if __name__ == '__main__':
    asyncio.run(main())
