"""The port query service of a P2P device, for the tunnel tests: what a mapping of the
device's port 50000 reaches. Listens on loopback only and prints "PORT <n>" once ready.

  p2p_port_query.py --media-port N [--first-byte B] [--silent]

A query is 8 bytes (byte 0 = 1, the rest 0); the answer is 16 bytes: byte 0 = B
(1 when the device answers), the device's media port as a little-endian u16 at
offset 8, zeros elsewhere. Each connection gets one answer and is closed. A query
whose first byte is not 1 is answered with 16 zero bytes. --silent reads the query and
never answers (the link stays open until the peer closes it).
"""

import argparse
import asyncio
import signal
import struct
import sys


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--host', default='127.0.0.1')
    ap.add_argument('--media-port', type=int, required=True)
    ap.add_argument('--first-byte', type=int, default=1)
    ap.add_argument('--silent', action='store_true')
    cfg = ap.parse_args()
    if not (cfg.host.startswith('127.') or cfg.host == '::1'):
        sys.exit('loopback only')

    async def handle(reader, writer):
        try:
            query = await reader.readexactly(8)
            if cfg.silent:
                await reader.read()
                return
            if query[0] == 1:
                answer = bytes([cfg.first_byte]) + bytes(7) + struct.pack('<H', cfg.media_port) + bytes(6)
            else:
                answer = bytes(16)
            writer.write(answer)
            await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        finally:
            writer.close()

    server = await asyncio.start_server(handle, cfg.host, 0)
    print('PORT %d' % server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    async with server:
        await stop.wait()


if __name__ == '__main__':
    asyncio.run(main())
