"""A fake Optrinet device that connects out (asyncio), driven line by line on stdin:
it registers with an active-registration server and reports alarms to an alarm
centre. Frames and the scrambler are those of optrinet_device.py.

  optrinet_active_device.py                 prints "PORT 0" (it listens nowhere)

The registration (1008) body: {"ChannelNum": "0x%08X", "DeviceID", "DeviceType",
"EncryptType", "PassWord", "UserName"}, scrambled, its zero byte counted, session id
0 in the header; PassWord is the 8-character fold when EncryptType is "MD5". The
server answers 1009 {"Name": "Login", "Ret", "SessionID": "0x%08X"} with that session
id in the header. A registered connection answers keep-alives (1006) with 1007, the
system-information query (1020, its request number in the sequence field) with 1021
{"Name": "SystemInfo", "Ret": 100, "SessionID", "SystemInfo": SYSTEM_INFO} under
the same sequence, and records every other frame.

Commands (each answers one line, "OK ..." or "ERR ..."):
  key <44 chars>                      the scrambler key
  connect <port> [local address]      -> OK <connection> (numbered from 0)
  register <connection> <device id> <user hex> <password hex> [MD5|NONE]
                                      -> OK <Ret> <session id>, or ERR
  alarm <port> <json hex> [count]     one connection, count (1) reports 1508; -> OK
  send <connection> <id> <session> <json hex>
                                      a frame on that connection
  close <connection>                  closes it
  peer <connection>                   -> OK <local address of that connection>
  frames <connection> <id>            -> OK <frames of that id received on it>
  answer <connection> <mode> [ret]    that connection's answers to 1020: normal,
                                      silent, noret, ret <n>, garbage (not JSON)
  text <connection> <id>              -> OK <hex of the last JSON text of that id>, or
                                      OK - before any
  closed <connection>                 -> OK 1 once the server closed it, else OK 0

The system-information answer is given only to a bare {"Name": "SystemInfo",
"SessionID"} query whose session id is the registered one; its record:
SYSTEM_INFO below.
"""

import asyncio
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from optrinet_device import HEADER, fold, frame, scramble  # noqa: E402

# A sanitizer build answers several times slower: waits grow by its factor.
TIME_FACTOR = max(1, int(os.environ.get('VELMORAN_TEST_TIME_FACTOR') or 1))

# What the device says of itself (keys and forms of the SystemInfo record).
SYSTEM_INFO = {'SoftWareVersion': 'V4.02.R11.PY', 'HardWareVersion': 'HW-2', 'WebVersion': 'W-1',
               'BuildTime': '2026-11-30 08:15:42', 'SerialNo': 'SN-PY', 'VideoInChannel': 4,
               'VideoOutChannel': 1, 'AlarmInChannel': 2, 'AlarmOutChannel': 1, 'TalkInChannel': 1,
               'TalkOutChannel': 1, 'ExtraChannel': 0, 'AudioInChannel': 4, 'CombineSwitch': 0,
               'DigChannel': 0, 'DeviceRunTime': '0x0000012C', 'HardWare': 'NVR-PY', 'UpdataTime': '',
               'UpdataType': '0x00000000', 'DeviceModel': 'PY-4', 'OnvifModel': '', 'PrivateProtocol': ''}


class Connection:
    def __init__(self, reader, writer):
        self.reader = reader
        self.writer = writer
        self.received = {}
        self.answers = asyncio.Queue()
        self.task = None
        self.texts = {}
        self.mode, self.mode_ret = 'normal', 100
        self.eof = False


class ActiveDevice:
    def __init__(self):
        self.key = b''
        self.conns = []

    async def pump(self, conn):
        try:
            while True:
                head = HEADER.unpack(await conn.reader.readexactly(20))
                body = await conn.reader.readexactly(head[9])
                msg_id = head[8]
                text = scramble(body, self.key).split(b'\0', 1)[0]
                conn.received[msg_id] = conn.received.get(msg_id, 0) + 1
                conn.texts[msg_id] = text
                if msg_id == 1009:
                    await conn.answers.put((head, text))
                elif msg_id == 1020:
                    await self.system_info(conn, head, text)
                elif msg_id == 1006:
                    reply = scramble(b'{"Name":"KeepAlive","Ret":100}', self.key) + b'\0'
                    conn.writer.write(frame(1007, reply, head[4]))
                    await conn.writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError):
            conn.eof = True

    async def system_info(self, conn, head, text):
        try:
            query = json.loads(text.decode())
        except (ValueError, UnicodeDecodeError):
            return
        if query != {'Name': 'SystemInfo', 'SessionID': '0x%08X' % head[4]} or head[4] == 0:
            return
        if conn.mode == 'silent':
            return
        if conn.mode == 'garbage':
            body = scramble(b'<html>not json</html>', self.key) + b'\0'
        else:
            doc = {'Name': 'SystemInfo', 'SessionID': '0x%08X' % head[4], 'SystemInfo': SYSTEM_INFO}
            if conn.mode != 'noret':
                doc['Ret'] = conn.mode_ret if conn.mode == 'ret' else 100
            body = self.body(doc)
        conn.writer.write(frame(1021, body, head[4], head[5]))
        await conn.writer.drain()

    async def open(self, port, local=None):
        reader, writer = await asyncio.open_connection('127.0.0.1', port,
                                                       local_addr=(local, 0) if local else None)
        conn = Connection(reader, writer)
        self.conns.append(conn)
        conn.task = asyncio.ensure_future(self.pump(conn))
        return len(self.conns) - 1, conn

    def body(self, doc):
        return scramble(json.dumps(doc, sort_keys=True).encode(), self.key) + b'\0'

    async def register(self, arg):
        conn, device_id = self.conns[int(arg[0])], arg[1]
        user, password = bytes.fromhex(arg[2]), bytes.fromhex(arg[3])
        encrypt = arg[4] if len(arg) > 4 else 'MD5'
        doc = {'ChannelNum': '0x%08X' % 4, 'DeviceID': device_id, 'DeviceType': 'NVS',
               'EncryptType': encrypt, 'UserName': user.decode(),
               'PassWord': fold(password) if encrypt == 'MD5' else password.decode()}
        conn.writer.write(frame(1008, self.body(doc)))
        await conn.writer.drain()
        try:
            head, text = await asyncio.wait_for(conn.answers.get(), 5 * TIME_FACTOR)
        except asyncio.TimeoutError:
            return 'ERR no answer'
        reply = json.loads(text.decode())
        if reply.get('Name') != 'Login' or reply.get('SessionID') != '0x%08X' % head[4]:
            return 'ERR answer %s' % text.decode()
        return 'OK %d %d' % (reply.get('Ret', -1), head[4])

    async def alarm(self, arg):
        port, text = int(arg[0]), bytes.fromhex(arg[1])
        count = int(arg[2]) if len(arg) > 2 else 1
        _, conn = await self.open(port)
        for _ in range(count):
            conn.writer.write(frame(1508, scramble(text, self.key) + b'\0'))
        await conn.writer.drain()
        return 'OK'

    async def run(self, words):
        cmd, arg = words[0], words[1:]
        if cmd == 'key':
            self.key = arg[0].encode()
        elif cmd == 'connect':
            index, _ = await self.open(int(arg[0]), arg[1] if len(arg) > 1 else None)
            return 'OK %d' % index
        elif cmd == 'register':
            return await self.register(arg)
        elif cmd == 'alarm':
            return await self.alarm(arg)
        elif cmd == 'send':
            conn = self.conns[int(arg[0])]
            body = scramble(bytes.fromhex(arg[3]), self.key) + b'\0'
            conn.writer.write(frame(int(arg[1]), body, int(arg[2])))
            await conn.writer.drain()
        elif cmd == 'close':
            conn = self.conns[int(arg[0])]
            conn.writer.close()
            conn.task.cancel()
        elif cmd == 'peer':
            return 'OK %s' % self.conns[int(arg[0])].writer.get_extra_info('sockname')[0]
        elif cmd == 'frames':
            return 'OK %d' % self.conns[int(arg[0])].received.get(int(arg[1]), 0)
        elif cmd == 'answer':
            conn = self.conns[int(arg[0])]
            conn.mode = arg[1]
            conn.mode_ret = int(arg[2]) if len(arg) > 2 else 100
        elif cmd == 'text':
            text = self.conns[int(arg[0])].texts.get(int(arg[1]))
            return 'OK %s' % (text.hex() if text else '-')
        elif cmd == 'closed':
            return 'OK %d' % (1 if self.conns[int(arg[0])].eof else 0)
        else:
            return 'ERR unknown ' + cmd
        return 'OK'


async def main():
    device = ActiveDevice()
    print('PORT 0', flush=True)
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


if __name__ == '__main__':
    asyncio.run(main())
