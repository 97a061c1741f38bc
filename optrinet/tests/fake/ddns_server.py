"""A fake DDNS server (asyncio), driven line by line on stdin.

  ddns_server.py                 listens on 127.0.0.1; prints "PORT <n>"

A request is a 16-byte header of four big-endian u32 values (201, 1044 by account
or 1042 by device identifier, the XML text's length, 0) and the XML text. The reply
is a header of four big-endian u32 values (201, 1045, the total length with the
header, a count word) and the XML text of the reply.

Commands (each answers one line, "OK ..." or "ERR ..."):
  reply <count word> <xml hex> [split]   how the next requests are answered (split:
                                         the reply in two sends, the header alone first)
  silent                                 read requests, answer nothing
  close                                  close each connection without an answer
  last                                   -> OK <w0> <w1> <w2> <w3> <xml hex> of the last request
"""

import asyncio
import struct
import sys

WORDS = struct.Struct('>IIII')


class Server:
    def __init__(self):
        self.mode = 'close'
        self.count_word = 1
        self.xml = b''
        self.split = False
        self.last = None

    async def serve(self, reader, writer):
        try:
            head = WORDS.unpack(await reader.readexactly(16))
            xml = await reader.readexactly(head[2])
            self.last = head + (xml,)
            if self.mode == 'reply':
                reply = WORDS.pack(201, 1045, 16 + len(self.xml), self.count_word)
                if self.split:
                    writer.write(reply)
                    await writer.drain()
                    await asyncio.sleep(0.05)
                    writer.write(self.xml)
                else:
                    writer.write(reply + self.xml)
                await writer.drain()
            elif self.mode == 'silent':
                await reader.read()
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        finally:
            writer.close()

    def run(self, words):
        cmd, arg = words[0], words[1:]
        if cmd == 'reply':
            self.mode = 'reply'
            self.count_word = int(arg[0])
            self.xml = bytes.fromhex(arg[1]) if arg[1] != '-' else b''
            self.split = 'split' in arg[2:]
        elif cmd in ('silent', 'close'):
            self.mode = cmd
        elif cmd == 'last':
            if self.last is None:
                return 'ERR none'
            return 'OK %d %d %d %d %s' % (self.last[:4] + (self.last[4].hex() or '-',))
        else:
            return 'ERR unknown ' + cmd
        return 'OK'


async def main():
    server = Server()
    listener = await asyncio.start_server(server.serve, '127.0.0.1', 0)
    print('PORT %d' % listener.sockets[0].getsockname()[1], flush=True)
    loop = asyncio.get_running_loop()
    lines = asyncio.Queue()
    loop.add_reader(sys.stdin.fileno(), lambda: lines.put_nowait(sys.stdin.readline()))
    while True:
        line = await lines.get()
        if not line or line.strip() == 'quit':
            break
        words = line.split()
        if words:
            print(server.run(words), flush=True)
    listener.close()


if __name__ == '__main__':
    asyncio.run(main())
