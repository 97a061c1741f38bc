"""A fake LAN of Optrinet devices answering the search broadcast (UDP 36125).

  lan_responder.py --key <44 chars> [--port 36125] [--netns-pid <pid>]
                                    prints "PORT <n>" once bound; with --netns-pid it
                                    first joins that process's network namespace

Every search request (a 20-byte header, headFlag 0xFF, message id 1530) is answered,
to the sender's address and port, for each device below, twice (a device heard on
two ways is still one device): a frame with message id 1531, header byte 3 the
device's encryption flag, and a scrambled reply envelope {"Name": "NetWork.NetCommon",
"NetWork.NetCommon": {...}, "Ret": 100, "SessionID": "0x00000000"} with its zero byte.
A third device answers with Ret 101 and must not be listed.

A network-configuration request (1532, a scrambled NetCommonConfig object and its
zero byte) is answered by every device with 1533 {"Name": "", "Ret": <ret>} (ret 100
unless set), or not at all with "configret never".

Commands on stdin (each answers one line):
  configret <n>|never       the Ret of the configuration answers
  last                      -> OK <header byte 2> <dataLength> <body text hex> of the last 1532
"""

import asyncio
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from optrinet_device import HEADER, scramble  # noqa: E402

DEVICES = [
    # (MAC, encrypts, Ret)
    ('00:12:31:aa:00:01', 1, 100),
    ('00:12:31:aa:00:02', 0, 100),
    ('00:12:31:aa:00:03', 0, 101),
]


def record(mac, index):
    return {'HostName': 'cam%d' % index, 'HostIP': '0x%08X' % (0x0A000000 + index), 'Submask': '0x00FFFFFF',
            'GateWay': '0x0100000A', 'HttpPort': 80, 'TCPPort': 34567, 'SSLPort': 8443, 'UDPPort': 34568,
            'TCPMaxConn': 10, 'MonMode': 'TCP', 'MaxBps': 0, 'TransferPlan': 'Quality', 'UseHSDownLoad': False,
            'MAC': mac, 'SN': 'SN%04d' % index, 'ChannelNum': 4, 'DeviceType': 1, 'UserName': 'admin',
            'PassWd': '', 'KernelVer': 'k', 'WebVer': 'w', 'AlgorithmVer': 'a', 'ModelVer': 'm', 'SubIP': '0x00000000',
            'IPV6Addr': '', 'Customer': 'c', 'PlatformVersion': 'p', 'Param2': ''}


class Responder(asyncio.DatagramProtocol):
    def __init__(self, key):
        self.key = key
        self.transport = None
        self.config_ret = 100
        self.last_config = None

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, addr):
        if len(data) < 20 or data[0] != 0xFF:
            return
        msg_id = struct.unpack_from('<H', data, 14)[0]
        if msg_id == 1532:
            length = struct.unpack_from('<I', data, 16)[0]
            self.last_config = (data[2], length, scramble(data[20:], self.key).split(b'\0', 1)[0])
            if self.config_ret is not None:
                body = scramble(json.dumps({'Name': '', 'Ret': self.config_ret}).encode(), self.key) + b'\0'
                self.transport.sendto(HEADER.pack(0xFF, 0, 0, 0, 0, 0, 0, 0, 1533, len(body)) + body, addr)
            return
        if msg_id != 1530:
            return
        for index, (mac, encrypts, ret) in enumerate(DEVICES, 1):
            doc = {'Name': 'NetWork.NetCommon', 'NetWork.NetCommon': record(mac, index), 'Ret': ret,
                   'SessionID': '0x00000000'}
            body = scramble(json.dumps(doc).encode(), self.key) + b'\0'
            reply = HEADER.pack(0xFF, 0, 0, encrypts, 0, 0, 0, 0, 1531, len(body)) + body
            for _ in range(2):
                self.transport.sendto(reply, addr)


def join_netns(pid):
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    with open('/proc/%d/ns/net' % pid) as ns:
        if libc.setns(ns.fileno(), 0x40000000) != 0:  # CLONE_NEWNET
            raise OSError(ctypes.get_errno(), 'setns')


async def main():
    key = sys.argv[sys.argv.index('--key') + 1].encode()
    port = int(sys.argv[sys.argv.index('--port') + 1]) if '--port' in sys.argv else 36125
    loop = asyncio.get_running_loop()
    transport, responder = await loop.create_datagram_endpoint(lambda: Responder(key),
                                                               local_addr=('0.0.0.0', port), allow_broadcast=True)
    print('PORT %d' % port, flush=True)
    lines = asyncio.Queue()
    loop.add_reader(sys.stdin.fileno(), lambda: lines.put_nowait(sys.stdin.readline()))
    while True:
        line = await lines.get()
        words = line.split()
        if not line or words == ['quit']:
            break
        if not words:
            continue
        if words[0] == 'configret':
            responder.config_ret = None if words[1] == 'never' else int(words[1])
            print('OK', flush=True)
        elif words[0] == 'last' and responder.last_config:
            p2, length, text = responder.last_config
            print('OK %d %d %s' % (p2, length, text.hex()), flush=True)
        else:
            print('ERR ' + words[0], flush=True)
    transport.close()


if __name__ == '__main__':
    if '--netns-pid' in sys.argv:
        join_netns(int(sys.argv[sys.argv.index('--netns-pid') + 1]))
    asyncio.run(main())
