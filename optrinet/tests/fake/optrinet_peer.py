"""A peer of the Optrinet socket layer for the tests, driven line by line on stdin.

  optrinet_peer.py device [--host 127.0.0.1|::1]   listens; prints "PORT <n>"
  optrinet_peer.py client --port P                 connects to the library's server on demand
  optrinet_peer.py udp                             a UDP socket on 127.0.0.1; prints "PORT <n>"
  optrinet_peer.py oracle                          MD5, password fold and scrambler only

Frames follow the protocol's byte table: a 20-byte little-endian header
  0 headFlag 0xFF | 1 version | 2 param1 | 3 param2 | 4 sessionId u32 | 8 sequence u32 |
  12 channel | 13 endFlag | 14 messageId u16 | 16 dataLength u32
then dataLength body bytes. JSON bodies are scrambled: each byte not equal to the key
character at its position (the 44-character key, restarting at every body) is XORed
with it, up to the first zero byte.

Every command answers one line, "OK ..." or "ERR ...". Connections are numbered
from 0 in the order they were made. Commands:
  key <44 chars>                    the scrambler key
  accept [timeout_ms]               waits for a connection            -> OK <i>
  connect                           (client) connects                 -> OK <i>
  frame <i> <msgId> <hexbody> [seq] [chan] [end] [session] [p1] [p2]
  json <i> <msgId> <hextext> [seq]  scrambled text with its zero byte counted
  raw <i> <hex>                     bytes as they are
  pieces <i> <hex> <cut,cut,...>    the bytes in pieces cut at those offsets, 30 ms apart
  flood <i> <count> <bodysize> [msgId]  count frames at once
  readframe <i> [timeout_ms]        -> OK <msgId> <seq> <session> <hexbody> | ERR timeout | ERR closed
  readjson <i> [timeout_ms]         the same with the body unscrambled up to its zero byte
  count <i> <ms> [max]              frames read during ms (or up to max) -> OK <n> [msgId,...]
  eof <i> [timeout_ms]              waits for the library's close      -> OK closed | ERR open
  close <i> | reset <i>             ends a connection (reset: with an RST)
  unlisten | relisten               stops listening (connects are refused) | listens again
  peername <i>                      (client) the local address and port -> OK <ip> <port>
  udpsend <port> <hex>              (udp) a datagram to 127.0.0.1:port
  udprecv [timeout_ms]              (udp) -> OK <srcport> <hex> | ERR timeout
  md5 <hex> | fold <hex> | scramble <hex>   (any mode) the oracles
"""

import hashlib
import select
import socket
import struct
import sys
import time

HEADER = struct.Struct('<BBBBIIBBHI')
FOLD = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'


def scramble(data, key):
    out = bytearray(data)
    k = 0
    for i, c in enumerate(out):
        if c == 0:
            break
        if c != key[k]:
            out[i] = c ^ key[k]
        k = (k + 1) % len(key)
    return bytes(out)


def unhex(text):
    return b'' if text in ('', '-') else bytes.fromhex(text)


def fold(password):
    d = hashlib.md5(password).digest()
    return ''.join(FOLD[(d[2 * i] + d[2 * i + 1]) % 62] for i in range(8))


def frame(msg_id, body, seq=0, chan=0, end=0, session=0, p1=0, p2=0):
    return HEADER.pack(0xFF, 0, p1, p2, session, seq, chan, end, msg_id, len(body)) + body


class Peer:
    def __init__(self, mode, host, port):
        self.mode = mode
        self.host = host
        self.port = port
        self.key = b''
        self.conns = []
        self.pending = {}
        self.listener = None
        self.udp = None
        if mode == 'device':
            self.listen()
            print('PORT %d' % self.port, flush=True)
        elif mode == 'udp':
            self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.udp.bind(('127.0.0.1', 0))
            print('PORT %d' % self.udp.getsockname()[1], flush=True)
        else:
            print('PORT 0', flush=True)

    def listen(self):
        family = socket.AF_INET6 if ':' in self.host else socket.AF_INET
        s = socket.socket(family, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((self.host, self.port))
        s.listen(8)
        self.port = s.getsockname()[1]
        self.listener = s

    def add(self, c):
        c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.conns.append(c)
        # A bytearray: appending a large frame's pieces stays linear.
        self.pending[len(self.conns) - 1] = bytearray()
        return len(self.conns) - 1

    def read_exact(self, i, n, deadline):
        c = self.conns[i]
        while len(self.pending[i]) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                return None, 'timeout'
            r, _, _ = select.select([c], [], [], left)
            if not r:
                continue
            try:
                chunk = c.recv(1 << 20)
            except (ConnectionResetError, OSError):
                chunk = b''
            if not chunk:
                return None, 'closed'
            self.pending[i] += chunk
        data = bytes(self.pending[i][:n])
        del self.pending[i][:n]
        return data, None

    def read_frame(self, i, timeout_ms):
        deadline = time.monotonic() + timeout_ms / 1000.0
        head, err = self.read_exact(i, 20, deadline)
        if err:
            return None, err
        fields = HEADER.unpack(head)
        body, err = self.read_exact(i, fields[9], deadline)
        if err:
            return None, err
        return (fields, body), None

    def run(self, words):
        cmd = words[0]
        arg = words[1:]
        if cmd == 'key':
            self.key = arg[0].encode()
            return 'OK'
        if cmd == 'md5':
            return 'OK ' + hashlib.md5(unhex(arg[0] if arg else '')).hexdigest()
        if cmd == 'fold':
            return 'OK ' + fold(unhex(arg[0] if arg else ''))
        if cmd == 'scramble':
            return 'OK ' + scramble(unhex(arg[0] if arg else ''), self.key).hex()
        if cmd == 'accept':
            timeout = int(arg[0]) / 1000.0 if arg else 5.0
            r, _, _ = select.select([self.listener], [], [], timeout)
            if not r:
                return 'ERR timeout'
            c, _ = self.listener.accept()
            return 'OK %d' % self.add(c)
        if cmd == 'connect':
            c = socket.create_connection(('127.0.0.1', self.port), timeout=5)
            c.settimeout(None)
            return 'OK %d' % self.add(c)
        if cmd == 'peername':
            name = self.conns[int(arg[0])].getsockname()
            return 'OK %s %d' % (name[0], name[1])
        if cmd == 'frame':
            i, msg_id = int(arg[0]), int(arg[1])
            body = unhex(arg[2]) if len(arg) > 2 else b''
            extra = [int(x) for x in arg[3:]]
            data = frame(msg_id, body, *extra)
            self.conns[i].sendall(data)
            return 'OK %d' % len(data)
        if cmd == 'json':
            i, msg_id = int(arg[0]), int(arg[1])
            text = unhex(arg[2])
            seq = int(arg[3]) if len(arg) > 3 else 0
            data = frame(msg_id, scramble(text, self.key) + b'\0', seq)
            self.conns[i].sendall(data)
            return 'OK %d' % len(data)
        if cmd == 'raw':
            self.conns[int(arg[0])].sendall(unhex(arg[1]))
            return 'OK'
        if cmd == 'pieces':
            i, data = int(arg[0]), unhex(arg[1])
            cuts = [int(x) for x in arg[2].split(',')] if len(arg) > 2 else []
            start = 0
            for cut in cuts + [len(data)]:
                self.conns[i].sendall(data[start:cut])
                start = cut
                time.sleep(0.03)
            return 'OK'
        if cmd == 'flood':
            i, count, size = int(arg[0]), int(arg[1]), int(arg[2])
            msg_id = int(arg[3]) if len(arg) > 3 else 1412
            block = b''.join(frame(msg_id, bytes([n % 251]) * size, n) for n in range(min(count, 16)))
            per = min(count, 16)
            sent = 0
            try:
                while sent + per <= count:
                    self.conns[i].sendall(block)
                    sent += per
                for n in range(sent, count):
                    self.conns[i].sendall(frame(msg_id, bytes([n % 251]) * size, n))
            except OSError as e:
                return 'ERR %s' % e.__class__.__name__
            return 'OK'
        if cmd in ('readframe', 'readjson'):
            got, err = self.read_frame(int(arg[0]), int(arg[1]) if len(arg) > 1 else 5000)
            if err:
                return 'ERR ' + err
            fields, body = got
            if cmd == 'readjson':
                body = scramble(body, self.key)
                body = body.split(b'\0', 1)[0]
            return 'OK %d %d %d %s' % (fields[8], fields[5], fields[4], body.hex() or '-')
        if cmd == 'count':
            i, ms = int(arg[0]), int(arg[1])
            most = int(arg[2]) if len(arg) > 2 else None
            deadline = time.monotonic() + ms / 1000.0
            ids = []
            while most is None or len(ids) < most:
                left = int((deadline - time.monotonic()) * 1000)
                if left <= 0:
                    break
                got, err = self.read_frame(i, left)
                if err:
                    break
                ids.append(str(got[0][8]))
            return 'OK %d %s' % (len(ids), ','.join(ids))
        if cmd == 'eof':
            i = int(arg[0])
            deadline = time.monotonic() + (int(arg[1]) if len(arg) > 1 else 5000) / 1000.0
            while time.monotonic() < deadline:
                _, err = self.read_exact(i, len(self.pending[i]) + 1, deadline)
                if err == 'closed':
                    return 'OK closed'
            return 'ERR open'
        if cmd == 'close':
            self.conns[int(arg[0])].close()
            return 'OK'
        if cmd == 'reset':
            c = self.conns[int(arg[0])]
            c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
            c.close()
            return 'OK'
        if cmd == 'unlisten':
            self.listener.close()
            self.listener = None
            return 'OK'
        if cmd == 'relisten':
            self.listen()
            return 'OK'
        if cmd == 'udpsend':
            self.udp.sendto(unhex(arg[1]), ('127.0.0.1', int(arg[0])))
            return 'OK'
        if cmd == 'udprecv':
            r, _, _ = select.select([self.udp], [], [], (int(arg[0]) if arg else 5000) / 1000.0)
            if not r:
                return 'ERR timeout'
            data, src = self.udp.recvfrom(65536)
            return 'OK %d %s' % (src[1], data.hex() or '-')
        return 'ERR unknown ' + cmd


def main():
    args = sys.argv[1:]
    mode = args[0]
    host = '127.0.0.1'
    port = 0
    if '--host' in args:
        host = args[args.index('--host') + 1]
    if '--port' in args:
        port = int(args[args.index('--port') + 1])
    peer = Peer(mode, host, port)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == 'quit':
            break
        try:
            answer = peer.run(words)
        except Exception as e:  # a test's mistake shows as its answer, not as a hang
            answer = 'ERR %s %s' % (e.__class__.__name__, e)
        print(answer, flush=True)


if __name__ == '__main__':
    main()
