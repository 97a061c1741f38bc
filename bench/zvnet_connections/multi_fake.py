#!/usr/bin/env python3
"""The fake ZV device on many loopback addresses at once: 127.0.0.2 .. 127.0.0.(1+N),
all on one port, served by one asyncio loop. Prints "PORT <n>" once all are bound.

Usage: multi_fake.py N [--srp 0|2|4]
"""
import argparse
import asyncio
import os
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "zvnet", "tests", "fake"))
import zv_fake_device as dev  # noqa: E402


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("count", type=int)
    ap.add_argument("--srp", type=int, default=4, choices=(0, 2, 4))
    a = ap.parse_args()
    cfg = argparse.Namespace(user="admin", password="secret", srp=a.srp, wire=1, host="127.0.0.2",
                             mute=False, lowercase_proof=False)

    async def handle(reader, writer):
        try:
            await dev.Conn(cfg, reader, writer).run()
        except Exception:
            pass
        finally:
            writer.close()

    first = await asyncio.start_server(handle, "127.0.0.2", 0, backlog=512)
    port = first.sockets[0].getsockname()[1]
    servers = [first]
    for i in range(1, a.count):
        servers.append(await asyncio.start_server(handle, "127.0.0.%d" % (2 + i), port, backlog=64))
    print("PORT %d" % port, flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    await stop.wait()
    for s in servers:
        s.close()


if __name__ == "__main__":
    asyncio.run(main())
