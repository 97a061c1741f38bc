"""A fake Optrinet device for the login tests (asyncio), driven line by line on stdin.

  optrinet_device.py [--host 127.0.0.x]     listens; prints "PORT <n>"

Frames follow the protocol's byte table: a 20-byte little-endian header
  0 headFlag 0xFF | 1 version | 2 param1 | 3 param2 | 4 sessionId u32 | 8 sequence u32 |
  12 channel | 13 endFlag | 14 messageId u16 | 16 dataLength u32
then dataLength body bytes. JSON bodies are scrambled: each byte not equal to the key
character at its position (the 44-character key, restarting at every body) is XORed
with it, up to the first zero byte.

The login request (1000) carries its JSON text without a terminator: dataLength is
the text's length, every other header field 0. Its body is {"EncryptType": "MD5",
"LoginType": "DEVIP-Web", "PassWord": <8-character fold>, "UserName": ...}; the fold
of a password: MD5, then for i in 0..7 the character (d[2i] + d[2i+1]) % 62 of
0-9A-Za-z. The reply (1001) is a scrambled JSON text with its zero byte counted.
The keep-alive (1006) is {"Name": "KeepAlive", "SessionID": "0x.."} with its zero
byte counted and the session id in the header; the device answers 1007.

Commands (each answers one line, "OK ..." or "ERR ..."):
  key <44 chars>            the scrambler key
  password <hex>            the password the login's fold is checked against
  ret <n>                   the Ret of the next login replies (default 100)
  reply <hex>|-             the exact reply text (- goes back to the built one)
  delay <ms>|never          answer the login late, or never
  logins                    -> OK <count> <problems or "-"> <user hex or "-">
  keepalives                -> OK <count> <problems or "-">
  conns                     -> OK <connections accepted so far> <open now>
  drop                      closes every connection
  wait_keepalives <n> <ms>  -> OK <count> once n keep-alives came, or ERR timeout

Channels: every other frame is recorded (its body unscrambled up to the first zero
byte unless the id travels raw). Claims on a new connection (1413, 1424, 1434,
2100, 2104, 2109, 2138, 2200) are answered with id + 1 and a {"Name", "Ret",
"SessionID"} body; the connection is remembered under the claim's id.
  claimret <id> <ret>|never   the Ret of the answers to that claim (default 100)
  count <id>                -> OK <frames of that id received so far>
  last <id>                 -> OK <channel> <sequence> <endFlag> <dataLength> <body hex> of the last one
  push <claim id>|main <id> <channel> <endFlag> <param1> <hex>|- [raw]
                            sends a frame on the connection of that claim (the newest)
                            or on the newest main connection; the body is scrambled
                            up to its first zero byte unless raw
"""

import asyncio
import hashlib
import json
import struct
import sys

HEADER = struct.Struct('<BBBBIIBBHI')
FOLD = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'
SESSION_ID = 0x12
CLAIMS = {1413: 'OPMonitor', 1424: 'OPPlayBack', 1434: 'OPTalk', 2100: 'OPFaceImage', 2104: 'OPFaceWbList',
          2109: 'OPFaceCompare', 2138: 'OPFaceMonitor', 2200: 'NULL'}


def scramble(data, key):
    out = bytearray(data)
    k = 0
    for i, c in enumerate(out):
        if c == 0:
            break
        if key and c != key[k]:
            out[i] = c ^ key[k]
        if key:
            k = (k + 1) % len(key)
    return bytes(out)


def fold(password):
    d = hashlib.md5(password).digest()
    return ''.join(FOLD[(d[2 * i] + d[2 * i + 1]) % 62] for i in range(8))


def frame(msg_id, body, session=0):
    return HEADER.pack(0xFF, 0, 0, 0, session, 0, 0, 0, msg_id, len(body)) + body


class Device:
    def __init__(self):
        self.key = b''
        self.password = b''
        self.ret = 100
        self.reply_text = None
        self.delay = 0
        self.never = False
        self.logins = 0
        self.login_problems = []
        self.last_user = None
        self.keepalives = 0
        self.keepalive_problems = []
        self.accepted = 0
        self.writers = set()
        self.keepalive_seen = asyncio.Event()
        self.claim_ret = {}
        self.received = {}
        self.claimed = {}
        self.main_writer = None

    def login_reply(self):
        if self.reply_text is not None:
            text = self.reply_text
        else:
            text = json.dumps({'Ret': self.ret, 'SessionID': '0x%08X' % SESSION_ID, 'ChannelNum': 4,
                               'DeviceType': 'NVS', 'AliveInterval': 20, 'ExtraChannel': 1,
                               'SmartDevType': 3}).encode()
        return frame(1001, scramble(text, self.key) + b'\0', SESSION_ID)

    def check_login(self, head, body):
        problems = []
        flag, version, p1, p2, session, seq, chan, end, msg_id, length = head
        if (flag, version, p1, p2, session, seq, chan, end) != (0xFF, 0, 0, 0, 0, 0, 0, 0):
            problems.append('header')
        if length != len(body) or b'\0' in body:
            problems.append('terminator')
        try:
            doc = json.loads(scramble(body, self.key).decode())
        except ValueError:
            self.login_problems = ['json']
            return
        if doc.get('EncryptType') != 'MD5' or doc.get('LoginType') != 'DEVIP-Web':
            problems.append('types')
        if doc.get('PassWord') != fold(self.password):
            problems.append('fold')
        if sorted(doc) != ['EncryptType', 'LoginType', 'PassWord', 'UserName']:
            problems.append('members')
        self.last_user = doc.get('UserName', '').encode()
        self.login_problems = problems

    def check_keepalive(self, head, body):
        problems = []
        if head[4] != SESSION_ID:
            problems.append('session')
        if not body.endswith(b'\0') or head[9] != len(body):
            problems.append('terminator')
        try:
            doc = json.loads(scramble(body, self.key).split(b'\0', 1)[0].decode())
            if doc != {'Name': 'KeepAlive', 'SessionID': '0x%08X' % SESSION_ID}:
                problems.append('body')
        except ValueError:
            problems.append('json')
        self.keepalive_problems = problems

    async def serve(self, reader, writer):
        self.accepted += 1
        self.writers.add(writer)
        try:
            while True:
                head = HEADER.unpack(await reader.readexactly(20))
                body = await reader.readexactly(head[9])
                if head[8] == 1000:
                    self.main_writer = writer
                    self.logins += 1
                    self.check_login(head, body)
                    if self.never:
                        continue
                    if self.delay:
                        await asyncio.sleep(self.delay / 1000.0)
                    writer.write(self.login_reply())
                    await writer.drain()
                elif head[8] not in (1006,):
                    await self.on_frame(head, body, writer)
                elif head[8] == 1006:
                    self.keepalives += 1
                    self.check_keepalive(head, body)
                    self.keepalive_seen.set()
                    writer.write(frame(1007, scramble(b'{"Name":"KeepAlive","Ret":100}', self.key) + b'\0',
                                       SESSION_ID))
                    await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        finally:
            self.writers.discard(writer)
            writer.close()

    async def on_frame(self, head, body, writer):
        msg_id = head[8]
        text = body if msg_id in (1432, 1522) else scramble(body, self.key)
        self.received.setdefault(msg_id, []).append((head, text.split(b'\0', 1)[0]))
        if msg_id in CLAIMS:
            self.claimed[msg_id] = writer
            ret = self.claim_ret.get(msg_id, 100)
            if ret is None:
                return
            text = json.dumps({'Name': CLAIMS[msg_id], 'Ret': ret, 'SessionID': '0x%08X' % SESSION_ID}).encode()
            writer.write(frame(msg_id + 1, scramble(text, self.key) + b'\0', SESSION_ID))
            await writer.drain()

    async def push(self, arg):
        writer = self.main_writer if arg[0] == 'main' else self.claimed.get(int(arg[0]))
        if writer is None:
            return 'ERR no connection'
        msg_id, channel, end, param1 = (int(x) for x in arg[1:5])
        body = b'' if arg[5] == '-' else bytes.fromhex(arg[5])
        if 'raw' not in arg[6:]:
            body = scramble(body, self.key)
        writer.write(HEADER.pack(0xFF, 0, param1, 0, SESSION_ID, 0, channel, end, msg_id, len(body)) + body)
        await writer.drain()
        return 'OK'

    async def wait_keepalives(self, count, ms):
        loop = asyncio.get_running_loop()
        deadline = loop.time() + ms / 1000.0
        while self.keepalives < count:
            left = deadline - loop.time()
            if left <= 0:
                return 'ERR timeout'
            self.keepalive_seen.clear()
            try:
                await asyncio.wait_for(self.keepalive_seen.wait(), left)
            except asyncio.TimeoutError:
                pass
        return 'OK %d' % self.keepalives

    async def run(self, words):
        cmd, arg = words[0], words[1:]
        if cmd == 'key':
            self.key = arg[0].encode()
        elif cmd == 'password':
            self.password = bytes.fromhex(arg[0]) if arg and arg[0] != '-' else b''
        elif cmd == 'ret':
            self.ret = int(arg[0])
        elif cmd == 'reply':
            self.reply_text = None if arg[0] == '-' else bytes.fromhex(arg[0])
        elif cmd == 'delay':
            self.never = arg[0] == 'never'
            self.delay = 0 if self.never else int(arg[0])
        elif cmd == 'logins':
            user = self.last_user.hex() if self.last_user else '-'
            return 'OK %d %s %s' % (self.logins, ','.join(self.login_problems) or '-', user or '-')
        elif cmd == 'keepalives':
            return 'OK %d %s' % (self.keepalives, ','.join(self.keepalive_problems) or '-')
        elif cmd == 'conns':
            return 'OK %d %d' % (self.accepted, len(self.writers))
        elif cmd == 'drop':
            for w in list(self.writers):
                w.close()
        elif cmd == 'claimret':
            self.claim_ret[int(arg[0])] = None if arg[1] == 'never' else int(arg[1])
        elif cmd == 'count':
            return 'OK %d' % len(self.received.get(int(arg[0]), []))
        elif cmd == 'last':
            got = self.received.get(int(arg[0]))
            if not got:
                return 'ERR none'
            head, text = got[-1]
            return 'OK %d %d %d %d %s' % (head[6], head[5], head[7], head[9], text.hex() or '-')
        elif cmd == 'push':
            return await self.push(arg)
        elif cmd == 'wait_keepalives':
            return await self.wait_keepalives(int(arg[0]), int(arg[1]))
        else:
            return 'ERR unknown ' + cmd
        return 'OK'


async def main():
    host = '127.0.0.1'
    if '--host' in sys.argv:
        host = sys.argv[sys.argv.index('--host') + 1]
    device = Device()
    server = await asyncio.start_server(device.serve, host, 0)
    print('PORT %d' % server.sockets[0].getsockname()[1], flush=True)
    loop = asyncio.get_running_loop()
    lines = asyncio.Queue()
    loop.add_reader(sys.stdin.fileno(), lambda: lines.put_nowait(sys.stdin.readline()))
    while True:
        line = await lines.get()
        if not line or line.strip() == 'quit':
            break
        words = line.split()
        if not words:
            continue
        try:
            answer = await device.run(words)
        except Exception as e:  # a test's mistake shows as its answer, not as a hang
            answer = 'ERR %s %s' % (e.__class__.__name__, e)
        print(answer, flush=True)
    server.close()


if __name__ == '__main__':
    asyncio.run(main())
